/*
 * Runs entities through their life in a level: creation from model assets, naming, selection,
 * merging with the asset, saving and loading, picking and removal. EntityTest builds the services,
 * one asset package and a level whose EntityManager the tests drive directly or by posted
 * messages. Requests take effect when the postal service dispatches, and notices posted meanwhile
 * arrive with the next dispatch; flagged entities leave in the manager's update. RecorderProperty
 * and Record() write hooks and messages into two global lists, which SetUp() empties.
 * SceneGraphPropertyTest adds graph assets to this and looks at the nodes that entities put into
 * the level's scenes.
 */
#include <cmath>
#include <cstdio>
#include <sstream>
#include <string>
#include <vector>

#include "engine/asset/AssetPackage.h"
#include "engine/core/Stream.h"
#include "engine/scene/AssetMsg.h"
#include "engine/world/Entity.h"
#include "engine/world/EntityModelPropertyFactory.h"
#include "engine/world/EntityProperties.h"
#include "engine/world/UIScene.h"
#include "engine/scene/MeshObject.h"
#include "tests/engine/scene/SceneTestSupport.h"
#include "tests/engine/world/WorldTestSupport.h"

namespace WorldTest {
namespace {

using PT = EntityModelProperty::Type;

// Kind 12 stands for a property of a later layer: it records its hooks.
std::vector<std::string> g_events;

// It has no values of its own, so merging and copying have nothing to carry over, and what a test
// sees of it is its presence and the order of its hooks in g_events.
class RecorderProperty : public EntityModelProperty {
 public:
  Type::Enum GetType() const override { return Type::Animation; }
  void Update() override { g_events.push_back("update " + Name()); }
  void OnEntityRemoved() override { g_events.push_back("removed " + Name()); }
  std::string GetTypeName() const override { return "Animation"; }
  int GetPropertyCount() const override { return 0; }
  ValueType::Enum GetPropertyType(int) const override { return ValueType::None; }
  std::string GetPropertyName(int) const override { return "Invalid"; }
  // The copy gets its level and entity here, which is how Name() can answer for an instance. The
  // property held by an asset has no entity and would log "?".
  EntityModelProperty* Clone(Level* l, Entity* e) const override {
    auto* p = new RecorderProperty;
    p->level = l;
    p->entity = e;
    return p;
  }
  void CopyTo(EntityModelProperty*) const override {}
  std::string Name() const { return entity ? entity->GetName() : "?"; }
};

// Facts are copied out of a message while it is delivered, so a test can check them after the
// message and the entity it carried are gone.
struct Received {
  int32_t type;
  Guid entity;
  bool carriesEntity;
  // An entity that rides in its removal message is whole (model and properties) but
  // no longer in a level.
  bool wholeOutOfLevel = false;
};
std::vector<Received> g_received;

bool Record(void*, Message* m) {
  if (auto* e = dynamic_cast<EntityMsg*>(m)) {
    const EntityModel* model = e->entity ? e->entity->GetModel() : nullptr;
    const EntityModelProperty* recorder = model ? model->GetProperty(PT::Animation) : nullptr;
    // A model without a recorder yields false here even when it has left its level, so
    // wholeOutOfLevel can be expected only of entities whose model came from AddModel(name, true).
    const bool whole = recorder && !e->entity->GetLevel() && !model->GetLevel() && !recorder->level;
    g_received.push_back({m->GetType(), e->entityGuid, e->entity != nullptr, whole});
  }
  else
    g_received.push_back({m->GetType(), Guid{}, false});
  // Messages that are not an EntityMsg are still listed, with an empty Guid, so an unexpected one
  // shows up in the size of g_received.
  return false;
}

// Fixture for a level with a working EntityManager. Its level is not ticked: the tests advance it
// by calling Update() or OnUpdate() themselves.
class EntityTest : public WorldFixture {
 protected:
  void SetUp() override {
    WorldFixture::SetUp();
    RegisterEntityModelPropertyFactory();
    // Registers a maker for the recorder's kind beside the regular ones, so that this kind too can
    // be made from its number alone.
    RegisterEntityModelPropertyCreator(PT::Animation,
                                       [] { return static_cast<EntityModelProperty*>(new RecorderProperty); });
    AddAssetService();
    auto entities = std::make_unique<EntityService>();
    // The raw pointer has to be taken before the move, after which the unique_ptr is empty.
    entityService = entities.get();
    manager.AddService(std::move(entities));
    am = assetService->GetManager();
    am->CreatePackage("Models");
    // Whatever the set-up has queued so far goes out before Record() is registered, and so stays
    // out of g_received.
    postal->Dispatch();
    package = am->m_AssetPackageCont[0];
    for (int32_t t : {8, 9, 11, 12}) postal->AddHandler(t, this, &Record);
    g_events.clear();
    g_received.clear();
    // The EntityService must be in place by now, because the level's EntityManager joins it when
    // the default components are created.
    level = std::make_unique<Level>(MakeGuid(7), "test");
    level->CreateDefaultComponents();
    entities_ = dynamic_cast<EntityManager*>(level->GetComponent(LevelComponent::Type::EntityManager));
    ASSERT_NE(entities_, nullptr);
  }
  // The order matters: the handlers go first so that nothing more is recorded, then the level,
  // then the queued messages, which may still carry removed entities. The services are taken down
  // by the base class only after that.
  void TearDown() override {
    for (int32_t t : {8, 9, 11, 12}) postal->RemoveHandler(t, this);
    level.reset();
    postal->ReleaseQueued();
    WorldFixture::TearDown();
  }
  // An entity-model asset with a transform and, when asked, a recorder.
  AssetEntityModel* AddModel(const std::string& name, bool recorder = false) {
    AssetEntityModel* asset = AssetEntityModel::CreateNew(name);
    auto* model = static_cast<EntityModel*>(asset->GetEntityModel());
    // The model takes over the property given to it, so the new objects here are not deleted by
    // the test.
    model->SetProperty(new EntityModelTransformProperty);
    if (recorder) model->SetProperty(new RecorderProperty);
    package->AddAsset(asset);
    return asset;
  }
  static EntityModel* ModelOf(AssetEntityModel* asset) { return static_cast<EntityModel*>(asset->GetEntityModel()); }
  static EntityModelTransformProperty* TransformOf(EntityModel* m) {
    return static_cast<EntityModelTransformProperty*>(m->GetProperty(PT::Transform));
  }
  // Clears the record and dispatches once, so g_received then holds just what this dispatch
  // delivered. An answer posted by a handler during it needs a further Dispatch().
  void Deliver() {
    g_received.clear();
    postal->Dispatch();
  }

  EntityService* entityService = nullptr;
  AssetManager* am = nullptr;
  AssetPackage* package = nullptr;
  std::unique_ptr<Level> level;
  EntityManager* entities_ = nullptr;
};

// The two counts show both links a manager has to the outside: its entry in the service and its
// message handler. Destroying the components must undo both, or the service and the postal service
// would keep pointing at a manager that is gone.
TEST_F(EntityTest, ManagerJoinsAndLeavesTheServiceWithItsHandlers) {
  ASSERT_EQ(entityService->GetManagers().size(), 1u);
  EXPECT_EQ(entityService->GetManagers()[0], entities_);
  EXPECT_EQ(postal->HandlerCount(MessageType::DeleteEntityRequest), 1u);
  level->DestroyComponents();
  EXPECT_TRUE(entityService->GetManagers().empty());
  EXPECT_EQ(postal->HandlerCount(MessageType::DeleteEntityRequest), 0u);
}

TEST_F(EntityTest, UniqueNamesFillTheFirstFreeSuffix) {
  AssetEntityModel* crate = AddModel("Crate");
  entities_->AddEntity(ModelOf(crate), "Crate_0");
  entities_->AddEntity(ModelOf(crate), "Crate_2");
  // Names that only look like a number of the series take none of its numbers.
  for (const char* other : {"Crate_01", "Crate_1x", "Crate__1", "Crate_-1", "Crate1", "Box_1"})
    entities_->AddEntity(ModelOf(crate), other);
  // Numbers 0 and 2 are taken, so 1 is the first gap; the next call finds 0 to 2 taken and yields
  // 3.
  EXPECT_EQ(entities_->CreateEntityFromModel(ModelOf(crate))->GetName(), "Crate_1");
  EXPECT_EQ(entities_->CreateEntityFromModel(ModelOf(crate))->GetName(), "Crate_3");
  // Two entities and then six others fill slots 0 to 7, Crate_1 takes slot 8 and Crate_3 slot 9.
  EXPECT_EQ(entities_->FindEntityByName("Crate_3"), entities_->GetEntity(9));
  entities_->GetEntity(0)->SetName("renamed");  // a rename frees its number at once
  EXPECT_EQ(entities_->CreateEntityFromModel(ModelOf(crate))->GetName(), "Crate_0");
  EXPECT_EQ(entities_->CreateEntityFromModel(ModelOf(crate))->GetName(), "Crate_4");
  // The bare prefix with no number behind it is the name of no entity and must not match the
  // series.
  EXPECT_EQ(entities_->FindEntityByName("Crate_"), nullptr);
}

// Steps on a manager of "Crate" entities: "+" creates one under a unique name ("+*N"
// N of them), "=X"
// adds one named X, "rI:X" renames the entity in slot I, "-I.J" deletes the entities in
// slots I and J in one pass (the last entity fills each freed slot), "L" loads the
// manager's own record into it again, doubling every name. After each step every
// lookup by name and the unique name agree with a scan of the manager in its order.
struct NameCase {
  const char* steps;
  const char* nextUnique;
};

// Keeps a slow but plain model beside the manager: the two scans walk the entities in slot order,
// and their answers are the expected values for the manager's own lookups.
class EntityNames : public EntityTest, public testing::WithParamInterface<NameCase> {
 protected:
  // The first match wins, so among entities with the same name the one in the lowest slot is the
  // answer. A removal can change which one that is, as it moves the last entity forward.
  Entity* ScanByName(const std::string& name) const {
    for (size_t i = 0; i < entities_->GetEntityCount(); ++i)
      if (entities_->GetEntity(i)->GetName() == name) return entities_->GetEntity(i);
    return nullptr;
  }
  std::string ScanUnique() const {
    // The loop has no bound of its own; it ends because a finite number of entities cannot hold
    // every suffix.
    for (unsigned n = 0;; ++n) {
      char text[1000];
      std::snprintf(text, sizeof text, "%s_%u", "Crate", n);
      if (!ScanByName(text)) return text;
    }
  }
  void ExpectScanAnswers() const {
    // The fixed probes ask for names that may be absent or were removed earlier, which catches
    // entries left behind; the names now present are added below and catch lost ones.
    std::vector<std::string> probes = {"a", "b", "x", "Crate", "Crate_", "missing"};
    for (int n = 0; n < 8; ++n) probes.push_back("Crate_" + std::to_string(n));
    for (size_t i = 0; i < entities_->GetEntityCount(); ++i) probes.push_back(entities_->GetEntity(i)->GetName());
    for (const std::string& name : probes) EXPECT_EQ(entities_->FindEntityByName(name), ScanByName(name)) << name;
    EXPECT_EQ(entities_->MakeUniqueEntityName(crate), ScanUnique());
  }
  EntityModel* crate = nullptr;
};

TEST_P(EntityNames, AnswerAsAScanOfTheManagerInItsOrder) {
  crate = ModelOf(AddModel("Crate"));
  std::istringstream steps(GetParam().steps);
  std::string step;
  while (steps >> step) {
    SCOPED_TRACE(step);
    if (step[0] == '+') {
      // "+*130" has its count from the third character on and gives 130; a bare "+" is too short
      // for one and means 1.
      const int count = step.size() > 2 ? std::stoi(step.substr(2)) : 1;
      for (int n = 0; n < count; ++n) ASSERT_NE(entities_->CreateEntityFromModel(crate), nullptr);
    } else if (step[0] == '=') {
      entities_->AddEntity(crate, step.substr(1));
    } else if (step[0] == 'r') {
      // For "r0:Crate_7" the colon is at 2, so the slot is the one character "0" and the new name
      // is all that follows the colon.
      const size_t colon = step.find(':');
      entities_->GetEntity(std::stoul(step.substr(1, colon - 1)))->SetName(step.substr(colon + 1));
    } else if (step[0] == '-') {
      // The slots are turned into pointers before Update() runs, since each removal moves another
      // entity into the freed slot and the remaining numbers would then name the wrong ones.
      std::vector<Entity*> doomed;
      std::istringstream slots(step.substr(1));
      for (std::string slot; std::getline(slots, slot, '.');) doomed.push_back(entities_->GetEntity(std::stoul(slot)));
      for (Entity* e : doomed) e->SetPendingDeletion();
      entities_->Update();
      // Delivers the removal messages too, so the lookups that follow are checked once the removed
      // entities have been let go.
      Deliver();
    } else if (step == "L") {
      ByteStream out;
      // The version is set on the output and given again to the input, so that the record is read
      // in the same form in which it was written.
      out.SetVersion(34);
      ASSERT_TRUE(entities_->Save(out));
      ByteStream in(out.data, 34);
      ASSERT_TRUE(entities_->Load(in));
    }
    ExpectScanAnswers();
  }
  EXPECT_EQ(entities_->MakeUniqueEntityName(crate), GetParam().nextUnique);
}

// In the first case Crate_0 to Crate_2 exist and slot 1 goes; "+" refills Crate_1, so 3 comes
// next. In the second, Crate_1 exists twice and "+" makes Crate_0; deleting slot 0 leaves one
// Crate_1, so its number stays taken, "+" gives Crate_2 and 3 is next. With 200 entities and
// eleven removed, the numbers 0, 10, 20 and so on to 100 are free; five creations take 0 to 40,
// which leaves 50.
INSTANTIATE_TEST_SUITE_P(
    Steps, EntityNames,
    testing::Values(NameCase{"+ + + -1 +", "Crate_3"}, NameCase{"=Crate_1 =Crate_1 + -0 +", "Crate_3"},
                    NameCase{"=a =b =a =b -0 -0", "Crate_0"},
                    NameCase{"+ + + r0:Crate_7 r2:x + r1:Crate_0", "Crate_1"},
                    NameCase{"+ + =a L -0.1 +", "Crate_3"}, NameCase{"+ + + + + + -5 -0.1.2 r0:a r1:a -1", "Crate_0"},
                    NameCase{"=Crate_0 L L -0.1 r0:Crate_2 -0 -0 +", "Crate_1"},
                    NameCase{"+*130 -5.70 + +", "Crate_130"}, NameCase{"+*64 r63:b =Crate_64 +", "Crate_65"},
                    NameCase{"+*200 -0.10.20.30.40.50.60.70.80.90.100 +*5", "Crate_50"},
                    NameCase{"=Crate_511 =Crate_512 =Crate_9999998 -1 =Crate_512 =Crate_512 + -3 -0", "Crate_1"}));

// Enough names that removals reorder long runs of the index: every name still finds
// what a scan finds.
TEST_F(EntityTest, ManyRemovalsLeaveEveryNameFindableAsAScanFindsIt) {
  EntityModel* crate = ModelOf(AddModel("Crate"));
  std::vector<std::string> names;
  // 3001 is prime, so the 3000 products leave 3000 different remainders in a scattered order: e0,
  // e1917, e833 and so on.
  for (int i = 0; i < 3000; ++i) names.push_back("e" + std::to_string(i * 7919 % 3001));
  for (const std::string& name : names) entities_->AddEntity(crate, name);
  // Every third slot from 0 is flagged before the update, 1000 of 3000. Flagging moves nothing, so
  // the slot numbers hold through the loop.
  for (size_t i = 0; i < entities_->GetEntityCount(); i += 3) entities_->GetEntity(i)->SetPendingDeletion();
  entities_->Update();
  Deliver();
  ASSERT_EQ(entities_->GetEntityCount(), 2000u);
  // All the original names are asked for, including the 1000 removed ones, for which the scan
  // leaves null.
  for (const std::string& name : names) {
    Entity* scanned = nullptr;
    for (size_t i = 0; i < entities_->GetEntityCount() && !scanned; ++i)
      if (entities_->GetEntity(i)->GetName() == name) scanned = entities_->GetEntity(i);
    ASSERT_EQ(entities_->FindEntityByName(name), scanned) << name;
  }
}

TEST_F(EntityTest, CreateByNameSetsTheTransformAsTheInstancesOwn) {
  AssetEntityModel* crate = AddModel("Crate");
  Entity* e = entities_->CreateEntity("Crate", Vec3F(1, 2, 3), Vec3F(2, 2, 2), Vec3F(90, 0, 0));
  ASSERT_NE(e, nullptr);
  auto* t = TransformOf(e->GetModel());
  // Bit n of the mask marks value n as the entity's own: 7 = 1 + 2 + 4 covers orientation,
  // translation and scale.
  EXPECT_EQ(t->overrideMask, 7u);
  EXPECT_FLOAT_EQ(t->translation.y, 2.0f);
  EXPECT_FLOAT_EQ(t->scale.x, 2.0f);
  // The rotation is given in degrees: 90 about x becomes a quaternion with x and w both at sin 45
  // = cos 45 = 0.7071.
  EXPECT_NEAR(t->orientation.x, 0.7071068f, 1e-5f);
  EXPECT_NEAR(t->orientation.w, 0.7071068f, 1e-5f);
  EXPECT_EQ(e->GetModel()->parentLocation, crate->GetLocation());
  // The asset's own model is not touched, and its changes leave the entity's own values.
  EXPECT_FLOAT_EQ(TransformOf(ModelOf(crate))->translation.y, 0.0f);
  Vec3F far(100, 100, 100);
  TransformOf(ModelOf(crate))->SetValueVec3F(1, &far);
  // Changing the asset's property tells nobody; it is this message that lets the entities merge
  // with their model again. The translation must stay at 2 because its mask bit is set.
  PostMsg(AssetMsg::Create(crate->GetLocation(), MessageType::AssetModified));
  postal->Dispatch();
  EXPECT_FLOAT_EQ(t->translation.y, 2.0f);

  StartLog();
  // An unknown model name yields null and a log line, so callers have to check the result.
  EXPECT_EQ(entities_->CreateEntity("Barrel", Vec3F(), Vec3F(), Vec3F()), nullptr);
  EXPECT_NE(LogText().find("[EntityManager::CreateEntity] EntityModelName[Barrel] Not Exist"), std::string::npos);
}

TEST_F(EntityTest, DeletionMovesTheLastEntityInAndUpdatesItInTheSamePass) {
  AssetEntityModel* crate = AddModel("Crate", true);
  Entity* a = entities_->AddEntity(ModelOf(crate), "a");
  Entity* b = entities_->AddEntity(ModelOf(crate), "b");
  Entity* c = entities_->AddEntity(ModelOf(crate), "c");
  // The Guid is copied now, because b must not be read once its removal message has been
  // delivered.
  const Guid bGuid = b->GetGuid();
  Deliver();
  b->SetPendingDeletion();
  entityService->OnUpdate();
  // A flagged entity still gets its update before it is removed. c then moves from slot 2 to slot
  // 1, and the pass visits that slot again; without this c would miss one update.
  EXPECT_EQ(g_events, (std::vector<std::string>{"update a", "update b", "removed b", "update c"}));
  ASSERT_EQ(entities_->GetEntityCount(), 2u);
  EXPECT_EQ(entities_->GetEntity(0), a);
  EXPECT_EQ(entities_->GetEntity(1), c);
  Deliver();
  // The notices of the three additions were taken out by the Deliver() before the pass, so one
  // message is left, that of b.
  ASSERT_EQ(g_received.size(), 1u);
  EXPECT_EQ(g_received[0].type, MessageType::EntityRemoved);
  EXPECT_EQ(g_received[0].entity, bGuid);
  EXPECT_TRUE(g_received[0].carriesEntity);
  EXPECT_TRUE(g_received[0].wholeOutOfLevel);
}

// Scripts hand back addresses that the service must answer for without reading them.
TEST_F(EntityTest, TheServiceKnowsAnEntityAsLiveFromItsJoiningUntilItLeaves) {
  AssetEntityModel* crate = AddModel("Crate");
  std::vector<Entity*> made;
  for (int i = 0; i < 40; ++i) made.push_back(entities_->AddEntity(ModelOf(crate), "e" + std::to_string(i)));
  // An address that never was an entity stands for whatever a script might hand in.
  int stranger = 0;
  EXPECT_FALSE(entityService->IsLiveEntity(&stranger));
  for (size_t i = 0; i < made.size(); i += 3) made[i]->SetPendingDeletion();
  entityService->OnUpdate();
  // The removed ones still ride in their undelivered messages, so no address was reused.
  for (size_t i = 0; i < made.size(); ++i) EXPECT_EQ(entityService->IsLiveEntity(made[i]), i % 3 != 0) << i;
  Deliver();
  std::vector<Entity*> kept;
  for (size_t i = 0; i < entities_->GetEntityCount(); ++i) kept.push_back(entities_->GetEntity(i));
  // The loop flagged indices 0, 3 and so on up to 39, which are 14 of 40, so 26 stay.
  ASSERT_EQ(kept.size(), 26u);
  // Only addresses are compared: none is read after its manager is gone.
  level->DestroyComponents();
  for (Entity* e : kept) EXPECT_FALSE(entityService->IsLiveEntity(e));
}

TEST_F(EntityTest, SelectionRequestsAndTheirNotices) {
  AssetEntityModel* crate = AddModel("Crate");
  Entity* a = entities_->AddEntity(ModelOf(crate), "a");
  Entity* b = entities_->AddEntity(ModelOf(crate), "b");
  const Guid lvl = level->GetGuid();
  Deliver();
  // Four requests lead to two notices: the second one for a finds it already selected, and the one
  // with MakeGuid(99) names another level than this one, whose Guid is MakeGuid(7).
  PostMsg(EntityMsg::Create(MessageType::SelectEntityRequest, a->GetGuid(), lvl));
  PostMsg(EntityMsg::Create(MessageType::SelectEntityRequest, a->GetGuid(), lvl));
  PostMsg(EntityMsg::Create(MessageType::SelectEntityRequest, b->GetGuid(), MakeGuid(99)));
  PostMsg(EntityMsg::Create(MessageType::SelectEntityRequest, b->GetGuid(), lvl));
  Deliver();
  // The first dispatch carries out the requests and the second delivers the notices they caused.
  // g_received is not cleared in between, so it would also show notices that came too early.
  postal->Dispatch();
  ASSERT_EQ(g_received.size(), 2u);
  EXPECT_EQ(g_received[0].type, MessageType::EntitySelected);
  EXPECT_EQ(g_received[0].entity, a->GetGuid());
  EXPECT_EQ(g_received[1].entity, b->GetGuid());
  // The list keeps the order in which the entities were selected.
  EXPECT_EQ(entities_->GetSelection(), (std::list<Entity*>{a, b}));

  PostMsg(LevelGuidMsg::Create(MessageType::ClearEntitySelection, lvl));
  Deliver();
  postal->Dispatch();
  ASSERT_EQ(g_received.size(), 2u);
  EXPECT_EQ(g_received[0].type, MessageType::EntityDeselected);
  EXPECT_EQ(g_received[1].entity, b->GetGuid());
  EXPECT_TRUE(entities_->GetSelection().empty());

  PostMsg(EntityMsg::Create(MessageType::SelectEntityRequest, b->GetGuid(), lvl));
  // One dispatch selects b and the other takes its notice away, so that neither can appear in the
  // check after the deletion request.
  postal->Dispatch();
  postal->Dispatch();
  PostMsg(LevelGuidMsg::Create(MessageType::DeleteSelectedEntities, lvl));
  Deliver();
  postal->Dispatch();
  // Deleting the selection empties it without a deselection notice. b is merely flagged here; its
  // removal message would follow from the manager's next update.
  EXPECT_TRUE(g_received.empty());
  EXPECT_TRUE(entities_->GetSelection().empty());
  EXPECT_TRUE(b->IsPendingDeletion());
  EXPECT_FALSE(a->IsPendingDeletion());
}

TEST_F(EntityTest, RemovingTheModelAssetFlagsItsEntitiesOnly) {
  AssetEntityModel* crate = AddModel("Crate");
  AssetEntityModel* barrel = AddModel("Barrel");
  Entity* a = entities_->AddEntity(ModelOf(crate), "a");
  Entity* b = entities_->AddEntity(ModelOf(barrel), "b");
  // The entities are found by the location of their model asset, so b, made from another asset, is
  // left alone. The message sets the flag, and the update below does the removing.
  PostMsg(AssetMsg::Create(crate->GetLocation(), MessageType::AssetRemoved));
  postal->Dispatch();
  EXPECT_TRUE(a->IsPendingDeletion());
  EXPECT_FALSE(b->IsPendingDeletion());
  entityService->OnUpdate();
  EXPECT_EQ(entities_->GetEntityCount(), 1u);
}

TEST_F(EntityTest, MergeKeepsOverriddenValuesAndRemovesMissingProperties) {
  AssetEntityModel* crate = AddModel("Crate", true);
  Entity* e = entities_->AddEntity(ModelOf(crate), "a");
  auto* mine = TransformOf(e->GetModel());
  // An instance starts with an empty mask, so until a bit is set all its values follow the parent.
  EXPECT_EQ(mine->overrideMask, 0u);
  Vec3F own(5, 5, 5);
  mine->SetValueVec3F(1, &own);
  // Setting a value does not mark it, so the test does this by hand: 2 is bit 1, the translation.
  mine->overrideMask = 2;
  auto* parent = TransformOf(ModelOf(crate));
  Vec3F moved(1, 2, 3), bigger(4, 4, 4);
  parent->SetValueVec3F(1, &moved);
  parent->SetValueVec3F(2, &bigger);
  ModelOf(crate)->SetProperty(new EntityModelLightingProperty);
  // The parent's recorder goes; without removal the instance keeps its own.
  auto* parentModel = ModelOf(crate);
  // A second parent with the same location but no recorder, so that one call can show what happens
  // to a property which the parent lacks.
  std::unique_ptr<EntityModel> withoutRecorder(new EntityModel(parentModel->parentLocation, nullptr));
  withoutRecorder->SetProperty(parent->Clone(nullptr, nullptr));
  withoutRecorder->SetProperty(new EntityModelLightingProperty);
  // With false the merge adds and updates but removes nothing: Lighting arrives, the recorder
  // stays, the scale becomes 4 and the marked translation remains 5.
  e->GetModel()->InheritFrom(withoutRecorder.get(), false);
  EXPECT_NE(e->GetModel()->GetProperty(PT::Animation), nullptr);
  EXPECT_NE(e->GetModel()->GetProperty(PT::Lighting), nullptr);
  EXPECT_FLOAT_EQ(mine->translation.x, 5.0f);
  EXPECT_FLOAT_EQ(mine->scale.x, 4.0f);
  // With the bit cleared the translation follows the parent again and becomes 1, and passing true
  // drops the recorder that the parent lacks.
  mine->overrideMask = 0;
  e->GetModel()->InheritFrom(withoutRecorder.get(), true);
  EXPECT_EQ(e->GetModel()->GetProperty(PT::Animation), nullptr);
  EXPECT_FLOAT_EQ(mine->translation.x, 1.0f);
}

TEST_F(EntityTest, DuplicateAndLevelCopyKeepMasks) {
  AssetEntityModel* crate = AddModel("Crate");
  Entity* e = entities_->AddEntity(ModelOf(crate), "a");
  // 5 = 1 + 4 marks the orientation and the scale but not the translation, so a mask that was
  // reset or filled up would be noticed.
  TransformOf(e->GetModel())->overrideMask = 5;
  Entity* d = e->Duplicate(*entities_);
  // The duplicate is named after its model and not after the entity it copies: "a" gives Crate_0.
  EXPECT_EQ(d->GetName(), "Crate_0");
  EXPECT_EQ(TransformOf(d->GetModel())->overrideMask, 5u);
  EXPECT_NE(d->GetGuid(), e->GetGuid());

  Level copy(MakeGuid(8), "copy");
  copy.CreateDefaultComponents();
  auto* dest = dynamic_cast<EntityManager*>(copy.GetComponent(LevelComponent::Type::EntityManager));
  // Both the entity and its duplicate are copied. Names and masks carry over, while each copy gets
  // a Guid of its own and belongs to the other level.
  ASSERT_TRUE(entities_->CopyTo(dest));
  ASSERT_EQ(dest->GetEntityCount(), 2u);
  EXPECT_EQ(dest->GetEntity(0)->GetName(), "a");
  EXPECT_NE(dest->GetEntity(0)->GetGuid(), e->GetGuid());
  EXPECT_EQ(dest->GetEntity(0)->GetLevel(), &copy);
  EXPECT_EQ(TransformOf(dest->GetEntity(0)->GetModel())->overrideMask, 5u);
}

// One entity record: Guid, name, a model whose slots hold a transform in `slot`.
Bytes EntityRecord(const Guid& g, const std::string& name, const AssetLocation& parent, uint32_t slots,
                   uint32_t transformKind = 0) {
  Bytes b;
  AddGuid(b, g);
  b.Str(name);
  b.U32(parent.type);
  AddGuid(b, parent.guid);
  b.I32(parent.index).I32(parent.package);
  // A byte 1 says that the slot is filled; then come the property's kind and its mask. The nine
  // floats after it are the orientation in degrees, the translation (1, 2, 3) and the scale.
  b.U8(1).U32(transformKind).U32(2);  // mask: translation is the entity's own
  b.F32(90).F32(0).F32(0).F32(1).F32(2).F32(3).F32(1).F32(1).F32(1);
  // An empty slot takes a single zero byte, so with 15 slots 14 zeros follow the transform.
  for (uint32_t s = 1; s < slots; ++s) b.U8(0);
  return b;
}

TEST_F(EntityTest, LoadsAndSavesEntityRecordsByteForByte) {
  // No asset has this location. The entity must load all the same and keep the values of its
  // record.
  AssetLocation missing{3, MakeGuid(50), 0, 9};
  Bytes file;
  file.I32(1).Raw(EntityRecord(MakeGuid(1), "Door_0", missing, 15).out);
  ByteStream in(file.out, 34);
  ASSERT_TRUE(entities_->Load(in));
  EXPECT_EQ(in.Left(), 0u);
  ASSERT_EQ(entities_->GetEntityCount(), 1u);
  Entity* e = entities_->GetEntity(0);
  EXPECT_EQ(e->GetGuid(), MakeGuid(1));
  EXPECT_EQ(e->GetName(), "Door_0");
  auto* t = TransformOf(e->GetModel());
  ASSERT_NE(t, nullptr);
  EXPECT_EQ(t->overrideMask, 2u);
  EXPECT_FLOAT_EQ(t->translation.z, 3.0f);
  EXPECT_NEAR(t->orientation.x, 0.7071068f, 1e-5f);
  ByteStream out;
  out.SetVersion(34);
  ASSERT_TRUE(entities_->Save(out));
  // Equal bytes mean that the orientation, held as a quaternion in between, is written as 90
  // degrees again and that the location of the absent asset is kept.
  EXPECT_EQ(out.data, file.out);
}

TEST_F(EntityTest, ALevelFileWithEntitiesLoadsAndSavesTheSameBytes) {
  const AssetLocation missing{3, MakeGuid(60), 0, 9};
  Bytes b;
  b.U32(34).U32(0).U32(11);
  b.U32(0).U32(1).U32(2).F32(4.0f).F32(0.0f).U32(0).U32(3);
  // The entity list is a count of two followed by the records. The second has an empty name, which
  // must be kept as it is and not replaced by a generated one.
  b.U32(4).I32(2).Raw(EntityRecord(MakeGuid(61), "a", missing, 15).out).Raw(EntityRecord(MakeGuid(62), "", missing, 15).out);
  b.U32(5).Str("");
  b.U32(6).F32(1).F32(1).F32(1).F32(0.5f);
  b.U32(7).U32(0);
  AddGuid(b, MakeGuid(63));
  b.I32(-1).I32(-1).F32(0).F32(0).F32(0);
  b.U32(8).U32(9).U32(10).U8(0).U8(0).U8(0).U8(0).F32(0).F32(2).F32(1);
  WriteBytes("e.lvl", b.out);
  Level l(MakeGuid(64), "e");
  ASSERT_TRUE(l.Load("e.lvl"));
  auto* m = dynamic_cast<EntityManager*>(l.GetComponent(LevelComponent::Type::EntityManager));
  ASSERT_NE(m, nullptr);
  ASSERT_EQ(m->GetEntityCount(), 2u);
  EXPECT_EQ(m->GetEntity(1)->GetGuid(), MakeGuid(62));
  EXPECT_EQ(m->GetEntity(1)->GetLevel(), &l);
  ASSERT_TRUE(l.Save("out.lvl"));
  // A byte comparison of the whole file also covers the parts around the entities, which would
  // shift if a record were read or written with a wrong length.
  EXPECT_EQ(ReadBytes("out.lvl"), b.out);
}

TEST_F(EntityTest, OlderModelRecordsHoldFewerSlots) {
  // A record does not say how many slots it has, so the reader must know it from the version: 13
  // at version 19, 14 at 31 and 15 at 32.
  struct Case {
    uint32_t version, slots;
  } cases[] = {{19, 13}, {31, 14}, {32, 15}};
  for (const Case& c : cases) {
    Level l(MakeGuid(20 + c.version), "v");
    EntityManager m(&l);
    Bytes file;
    file.I32(1).Raw(EntityRecord(MakeGuid(2), "x", AssetLocation{3, MakeGuid(51), 0, 9}, c.slots).out);
    ByteStream in(file.out, c.version);
    EXPECT_TRUE(m.Load(in)) << c.version;
    // Reading too few slots would leave bytes here, and too many would run past the end of the
    // data.
    EXPECT_EQ(in.Left(), 0u) << c.version;
  }
}

TEST_F(EntityTest, DamagedEntityListsFailTheLoad) {
  StartLog();
  const AssetLocation parent{3, MakeGuid(52), 0, 9};
  // A count that promises more entities than the data holds.
  Bytes shortFile;
  // The count says a million but one record follows. The load fails when the data ends, and the
  // entity read before that stays in the manager, hence the count of 1 below.
  shortFile.I32(1000000).Raw(EntityRecord(MakeGuid(3), "x", parent, 15).out);
  ByteStream a(shortFile.out, 34);
  EXPECT_FALSE(entities_->Load(a));
  EXPECT_EQ(entities_->GetEntityCount(), 1u);
  // Kind 3 has no property.
  Bytes unknownKind;
  unknownKind.I32(1).Raw(EntityRecord(MakeGuid(4), "y", parent, 15, 3).out);
  ByteStream b(unknownKind.out, 34);
  EXPECT_FALSE(entities_->Load(b));
  EXPECT_NE(LogText().find("[EntityModel::Load] EntityPropertyType[3] has no creator"), std::string::npos);
  // A name length far past the end.
  Bytes longName;
  longName.I32(1);
  AddGuid(longName, MakeGuid(5));
  // The length claims 4294967280 characters with nothing behind it, so it has to be checked
  // against what is left before it is used.
  longName.U32(0xfffffff0u);
  ByteStream c(longName.out, 34);
  EXPECT_FALSE(entities_->Load(c));
  Bytes negative;
  negative.I32(-1);
  ByteStream d(negative.out, 34);
  EXPECT_FALSE(entities_->Load(d));
}

TEST_F(EntityTest, LoadMergesWithTheModelAssetAndRefusesOtherAssetKinds) {
  AssetEntityModel* crate = AddModel("Crate");
  Vec3F scale(3, 3, 3);
  TransformOf(ModelOf(crate))->SetValueVec3F(2, &scale);
  Vec3F asset(7, 7, 7);
  // The record has its own scale of 1 but marks just the translation. After the load the scale is
  // therefore the asset's 3, while the translation stays (1, 2, 3) and not 7.
  TransformOf(ModelOf(crate))->SetValueVec3F(1, &asset);
  ModelOf(crate)->SetProperty(new EntityModelLightingProperty);
  Bytes file;
  file.I32(1).Raw(EntityRecord(MakeGuid(6), "c", crate->GetLocation(), 15).out);
  ByteStream in(file.out, 34);
  ASSERT_TRUE(entities_->Load(in));
  auto* t = TransformOf(entities_->GetEntity(0)->GetModel());
  EXPECT_FLOAT_EQ(t->scale.x, 3.0f);        // follows the asset
  EXPECT_FLOAT_EQ(t->translation.x, 1.0f);  // its own
  // The record held no lighting property; it came in from the asset during the merge.
  EXPECT_NE(entities_->GetEntity(0)->GetModel()->GetProperty(PT::Lighting), nullptr);

  auto* material = AssetMaterial::CreateNew("Stone");
  package->AddAsset(material);
  StartLog();
  Bytes wrong;
  // The location leads to an existing asset, but to a material. Unlike a missing asset, which is
  // accepted, this makes the load fail, and the log gives the type that was found.
  wrong.I32(1).Raw(EntityRecord(MakeGuid(7), "d", material->GetLocation(), 15).out);
  ByteStream w(wrong.out, 34);
  EXPECT_FALSE(entities_->Load(w));
  EXPECT_NE(LogText().find("[Entity::Load] Asset Type does not match.[2]"), std::string::npos);
}

TEST_F(EntityTest, PropertyValuesAndRecords) {
  EntityModelCameraProperty camera;
  float fov = 0;
  ASSERT_TRUE(camera.GetValueFloat(0, &fov));
  EXPECT_NEAR(fov, 60.0f, 1e-3f);
  std::vector<std::string> names;
  EXPECT_TRUE(camera.GetEnumNames(3, names));
  EXPECT_EQ(names, (std::vector<std::string>{"Free", "Orbit"}));
  EXPECT_EQ(camera.GetPropertyName(9), "Invalid");

  // A version-26 directional light holds five values; the toon flag keeps its default.
  EntityModelDirectionalLightProperty light;
  Bytes rec;
  // In order: an empty mask, the intensity 0.5, the diffuse colour 1, 2, 3, a second colour 4, 5,
  // 6, the shadow flag, and a shadow map of 256 by 128.
  rec.U32(0).F32(0.5f).U8(1).U8(2).U8(3).U8(4).U8(5).U8(6).U8(1).I32(256).I32(128);
  ByteStream in(rec.out, 26);
  ASSERT_TRUE(light.Load(in));
  EXPECT_EQ(in.Left(), 0u);
  EXPECT_FLOAT_EQ(light.GetLight()->intensity, 0.5f);
  EXPECT_EQ(light.GetLight()->diffuseColor, (Color3{1, 2, 3}));
  EXPECT_TRUE(light.GetLight()->castShadow);
  EXPECT_EQ(light.GetLight()->shadowMapHeight, 128u);
  EXPECT_FALSE(light.GetDirectionalLight()->useToonShader);
  ByteStream out;
  ASSERT_TRUE(light.Save(out));
  // Saving writes the present form of the record: the old bytes and one more, 0, for the toon flag
  // that the old file did not have.
  EXPECT_EQ(out.data, Bytes().Raw(rec.out).U8(0).out);
}

TEST_F(EntityTest, LightsAreCopiedIntoTheirOwnHolderAndTheMaskOnlyFromEntities) {
  AssetEntityModel* lamp = AddModel("Lamp");
  auto* light = new EntityModelPointLightProperty;
  float radius = 12.0f;
  light->SetValueFloat(3, &radius);
  Color3 red{0, 0, 255};
  light->SetValueColor(1, &red);
  // 8 is bit 3, the radius. The asset's mask must not reach the entity, which starts with 0,
  // though the radius itself does.
  light->overrideMask = 8;
  ModelOf(lamp)->SetProperty(light);
  Entity* e = entities_->AddEntity(ModelOf(lamp), "lamp");
  auto* mine = static_cast<EntityModelPointLightProperty*>(e->GetModel()->GetProperty(PT::PointLight));
  EXPECT_EQ(mine->overrideMask, 0u);
  // Instance and asset must not share a light, or moving one lamp would move them all.
  EXPECT_NE(mine->GetLight(), light->GetLight());
  EXPECT_FLOAT_EQ(mine->GetPointLight()->radius, 12.0f);
  EXPECT_EQ(mine->GetLight()->diffuseColor, red);
  EXPECT_EQ(mine->GetHolder()->ownerEntity, e);
  EXPECT_TRUE(mine->IsAttached());
  auto* scene = dynamic_cast<GraphicsScene*>(level->GetComponent(LevelComponent::Type::GraphicsScene));
  // A single light in the scene: the one held by the asset's property is not attached to the
  // level.
  ASSERT_EQ(scene->GetLights().size(), 1u);
  EXPECT_EQ(scene->GetLights()[0], mine->GetLight());
  Vec3F at(1, 2, 3);
  e->GetModel()->GetProperty(PT::Transform)->SetValueVec3F(1, &at);
  // The new transform reaches the light during the manager's update.
  entities_->Update();
  EXPECT_FLOAT_EQ(mine->GetLight()->GetWorldPosition().z, 3.0f);
  mine->overrideMask = 8;
  // Copying from an entity keeps the mask, in contrast to making an entity from an asset.
  Entity* d = e->Duplicate(*entities_);
  EXPECT_EQ(d->GetModel()->GetProperty(PT::PointLight)->overrideMask, 8u);
}

// A kind of a later layer with as many float values as it is told.
class FloatsProperty : public RecorderProperty {
 public:
  FloatsProperty(Type::Enum kind, int count) : m_kind(kind), m_count(count) {}
  Type::Enum GetType() const override { return m_kind; }
  int GetPropertyCount() const override { return m_count; }
  ValueType::Enum GetPropertyType(int) const override { return ValueType::Float; }
  bool SetValueFloat(int i, const float* v) override {
    values.at(size_t(i)) = *v;
    return true;
  }
  // Prefilled with -1, which no record in the test contains, so that an untouched value can be
  // told from a loaded one. An index of 20 or more makes at() throw.
  std::vector<float> values = std::vector<float>(20, -1.0f);

 private:
  Type::Enum m_kind;
  int m_count;
};

// Each case gives the kind, its present number of values, a file version and how many values that
// version stored. Particle at version 33, for instance, stores 13 of 16: value 12 must be loaded,
// value 13 must stay -1, and the next byte must not be consumed.
TEST(PropertyRecord, OlderFilesHoldAPrefixOfTheValues) {
  struct Case {
    EntityModelProperty::Type::Enum kind;
    int count;
    uint32_t version;
    int inRecord;
  } cases[] = {
      {PT::Script, 3, 18, 1},   {PT::Script, 3, 19, 3},    {PT::Physics, 17, 27, 11},
      {PT::Physics, 17, 28, 15}, {PT::Physics, 17, 29, 17}, {PT::Particle, 16, 29, 4},
      {PT::Particle, 16, 33, 13}, {PT::Particle, 16, 34, 16}, {PT::Transform, 2, 10, 2},
  };
  for (const Case& c : cases) {
    FloatsProperty p(c.kind, c.count);
    Bytes rec;
    rec.U32(0);
    for (int i = 0; i < c.inRecord; ++i) rec.F32(float(i));
    rec.U8(0xee);  // what follows the record
    ByteStream in(rec.out, c.version);
    ASSERT_TRUE(p.Load(in)) << c.version;
    EXPECT_EQ(in.Left(), 1u) << int(c.kind) << " v" << c.version;
    EXPECT_FLOAT_EQ(p.values[size_t(c.inRecord - 1)], float(c.inRecord - 1));
    // With a complete record this index is one past the property's own count, but still inside the
    // 20 prefilled values.
    EXPECT_FLOAT_EQ(p.values[size_t(c.inRecord)], -1.0f);
  }
}

TEST_F(EntityTest, LightingFlagDecidesTheShadowTest) {
  AssetEntityModel* crate = AddModel("Crate");
  Entity* plain = entities_->AddEntity(ModelOf(crate), "a");
  // Added after the first entity was made and without a message to the entities, so plain has no
  // lighting property and lit has one. Without the property an entity casts a shadow.
  ModelOf(crate)->SetProperty(new EntityModelLightingProperty);
  Entity* lit = entities_->AddEntity(ModelOf(crate), "b");
  EXPECT_TRUE(EntityCastsDynamicShadow(plain));
  EXPECT_TRUE(EntityCastsDynamicShadow(lit));
  bool off = false;
  lit->GetModel()->GetProperty(PT::Lighting)->SetValueBool(0, &off);
  EXPECT_FALSE(EntityCastsDynamicShadow(lit));
  EXPECT_EQ(lit->GetModel()->FindPropertyByName("Lighting"), lit->GetModel()->GetProperty(PT::Lighting));
  // The lookup by name distinguishes upper and lower case.
  EXPECT_EQ(lit->GetModel()->FindPropertyByName("lighting"), nullptr);
}

// Adds graph assets and entities that show them. An entity gets its own copy of the asset's tree,
// so changes to the asset's tree have to be made before the entity is created.
class SceneGraphPropertyTest : public EntityTest {
 protected:
  AssetSceneGraph* AddGraph(const std::string& name) {
    auto* graph = new AssetSceneGraph;
    graph->name = name;
    RefPtr<TopSceneNode> root(new TopSceneNode);
    root->name = name;
    graph->SetSceneGraph(root);
    package->AddAsset(graph);
    return graph;
  }
  GraphicsScene* Scene() const {
    return dynamic_cast<GraphicsScene*>(level->GetComponent(LevelComponent::Type::GraphicsScene));
  }
  bool InScene(SceneObject* node) const {
    // Nodes are compared by address, so a rebuilt node with the same name does not count as the
    // old one.
    for (const auto& o : Scene()->GetObjects())
      if (o.Get() == node) return true;
    return false;
  }
  // An entity of a model with a transform and a scene graph of `graph`.
  Entity* MakeEntity(AssetSceneGraph* graph) {
    // A new model asset is made on each call, so two entities from here can share a graph but
    // never a model.
    AssetEntityModel* model = AddModel("Rock");
    ModelOf(model)->SetProperty(EntityModelSceneGraphProperty::Create(graph, nullptr));
    return entities_->AddEntity(ModelOf(model), "rock");
  }
  static EntityModelSceneGraphProperty* GraphOf(Entity* e) {
    return static_cast<EntityModelSceneGraphProperty*>(e->GetModel()->GetProperty(PT::SceneGraph));
  }
};

TEST_F(SceneGraphPropertyTest, ACutInsideItsOwnTreeFailsTheRecord) {
  // Mask, the graph location, helper and UI flags, then "own tree" and the tree:
  // a node holding one plain object.
  Bytes head;
  head.U32(0);
  SceneTest::AddLocation(head, 1, 0, -1, -1);
  head.U8(0).U8(0).U8(1);
  Bytes tree;
  SceneTest::AddObjectPart(tree, "root");
  tree.U32(1).U32(0);
  SceneTest::AddObjectPart(tree, "child");
  Bytes whole = head;
  whole.Raw(tree.out);
  {
    // The uncut record serves as the control: it must load to its last byte, so the failures below
    // come from the cuts alone.
    ByteStream in(whole.out, 34);
    EntityModelSceneGraphProperty property;
    ASSERT_TRUE(property.Load(in));
    EXPECT_EQ(in.Left(), 0u);
  }
  for (size_t cut : {size_t(1), size_t(30), tree.out.size() - 1}) {
    SCOPED_TRACE(cut);
    std::vector<uint8_t> bytes = whole.out;
    // The head stays whole and the cut falls into the tree: after its first byte, after 30 bytes,
    // or one byte before its end.
    bytes.resize(head.out.size() + cut);
    ByteStream in(bytes, 34);
    EntityModelSceneGraphProperty property;
    EXPECT_FALSE(property.Load(in));
  }
}

TEST_F(SceneGraphPropertyTest, EntityNodeFollowsItsTransformInTheScene) {
  Entity* e = MakeEntity(AddGraph("rock"));
  TopSceneNode* node = e->GetSceneNode();
  ASSERT_NE(node, nullptr);
  EXPECT_TRUE(InScene(node));
  EXPECT_EQ(node->ownerEntity, e);
  Vec3F at(4, 5, 6);
  // The node moves as soon as the value is set; no update comes between this and the check.
  e->GetModel()->GetProperty(PT::Transform)->SetValueVec3F(1, &at);
  EXPECT_FLOAT_EQ(node->GetWorldPosition().y, 5.0f);
  // The asset-held model has no level and shows nothing.
  EXPECT_EQ(Scene()->GetObjects().size(), 1u);
}

TEST_F(SceneGraphPropertyTest, AnEntityCreatedByNameStartsWhereItIsPlaced) {
  AssetEntityModel* model = AddModel("Rock");
  ModelOf(model)->SetProperty(EntityModelSceneGraphProperty::Create(AddGraph("rock"), nullptr));
  size_t made = 0;
  // The null pointer selects creation by name, the other creation by location. The latter takes no
  // scale, so the model's 1 remains, while the call by name passes 2.
  for (const AssetLocation* location : {static_cast<const AssetLocation*>(nullptr), &model->GetLocation()}) {
    SCOPED_TRACE(location ? "by location" : "by name");
    Entity* e = location ? entities_->CreateEntity(*location, Vec3F(4, 5, 6))
                         : entities_->CreateEntity("Rock", Vec3F(4, 5, 6), Vec3F(2, 2, 2), Vec3F(0, 0, 0));
    ASSERT_NE(e, nullptr);
    TopSceneNode* node = e->GetSceneNode();
    ASSERT_NE(node, nullptr);
    EXPECT_FLOAT_EQ(node->GetWorldPosition().y, 5.0f);
    EXPECT_FLOAT_EQ(node->transform.scale.x, location ? 1.0f : 2.0f);
    EXPECT_EQ(node->ownerEntity, e);
    EXPECT_TRUE(InScene(node));
    // The entities of both rounds stay in the level, so the scene holds one object after the first
    // and two after the second.
    EXPECT_EQ(Scene()->GetObjects().size(), ++made);
    // The asset's own tree is neither the entity's nor moved.
    TopSceneNode* own =
        static_cast<EntityModelSceneGraphProperty*>(ModelOf(model)->GetProperty(PT::SceneGraph))->GetSceneNode().Get();
    EXPECT_NE(own, node);
    EXPECT_FLOAT_EQ(own->transform.position.y, 0.0f);
  }
}

TEST_F(SceneGraphPropertyTest, OnlyAChangedLocationRebuildsTheNode) {
  AssetSceneGraph* graph = AddGraph("rock");
  Entity* e = MakeEntity(graph);
  // A rebuilt node is a fresh copy of the asset's tree, without this mark.
  e->GetSceneNode()->name = "marked";
  AssetLocation same = graph->GetLocation();
  // An equal location must leave the node alone, and with it the name that was changed on this
  // copy.
  GraphOf(e)->SetValueAssetLocation(0, &same);
  EXPECT_EQ(e->GetSceneNode()->name, "marked");
  AssetLocation otherPackage = same;
  otherPackage.package = 77;  // stale package index: the lookup still finds it by Guid
  GraphOf(e)->SetValueAssetLocation(0, &otherPackage);
  ASSERT_NE(e->GetSceneNode(), nullptr);
  EXPECT_EQ(e->GetSceneNode()->name, "rock");
  EXPECT_TRUE(InScene(e->GetSceneNode()));
  // The count stays 1, so the old node left the scene when the new one went in.
  EXPECT_EQ(Scene()->GetObjects().size(), 1u);
}

TEST_F(SceneGraphPropertyTest, RemovingTheGraphAssetEmptiesTheLocationAndTheScene) {
  AssetSceneGraph* graph = AddGraph("rock");
  Entity* e = MakeEntity(graph);
  const AssetLocation old = graph->GetLocation();
  // The model is notified directly, without the postal service, so the entity itself remains and
  // its emptied property can be read.
  e->GetModel()->OnAssetRemoveNotify(AssetMsg(old, MessageType::AssetRemoved));
  EXPECT_EQ(e->GetSceneNode(), nullptr);
  EXPECT_TRUE(Scene()->GetObjects().empty());
  EXPECT_EQ(GraphOf(e)->sceneGraph.type, 0u);
  // The location loses its type, its index and the old Guid, so it can no longer lead to the
  // removed asset.
  EXPECT_NE(GraphOf(e)->sceneGraph.guid, old.guid);
  EXPECT_EQ(GraphOf(e)->sceneGraph.index, -1);
}

TEST_F(SceneGraphPropertyTest, HelperFlagReachesTheNodeAndDeletionTakesItOut) {
  Entity* e = MakeEntity(AddGraph("rock"));
  bool helper = true;
  // Value 1 is the helper flag. It is passed on to the existing node at once, in both directions.
  GraphOf(e)->SetValueBool(1, &helper);
  EXPECT_TRUE(e->GetSceneNode()->HasFlag(SceneObject::Flag::Helper));
  helper = false;
  GraphOf(e)->SetValueBool(1, &helper);
  EXPECT_FALSE(e->GetSceneNode()->HasFlag(SceneObject::Flag::Helper));
  // Deletion detaches the node.
  e->SetPendingDeletion();
  entities_->Update();
  postal->Dispatch();
  EXPECT_TRUE(Scene()->GetObjects().empty());
}

// The level's UI scene is there without the game's UI service: an entity whose graph
// belongs on the screen puts its node there, and a copy of the level refills its own
// from its entities alone.
TEST_F(SceneGraphPropertyTest, AScreenEntityPutsItsNodeIntoTheLevelsUIScene) {
  AssetEntityModel* model = AddModel("Badge");
  auto* graph = EntityModelSceneGraphProperty::Create(AddGraph("badge"), nullptr);
  // Set before the model is used, so the entity's copy of the property has it from the start and
  // its node never enters the 3D scene.
  graph->isUI = true;
  ModelOf(model)->SetProperty(graph);
  Entity* e = entities_->AddEntity(ModelOf(model), "badge");
  auto* ui = dynamic_cast<UIScene*>(level->GetComponent(LevelComponent::Type::UIScene));
  ASSERT_NE(ui, nullptr);
  ASSERT_EQ(ui->GetUIObjects().size(), 1u);
  EXPECT_EQ(ui->GetUIObjects()[0].Get(), e->GetSceneNode());
  EXPECT_TRUE(Scene()->GetObjects().empty());

  std::unique_ptr<Level> copy(level->Clone(MakeGuid(8)));
  auto* copied = dynamic_cast<UIScene*>(copy->GetComponent(LevelComponent::Type::UIScene));
  ASSERT_NE(copied, nullptr);
  ASSERT_EQ(copied->GetUIObjects().size(), 1u);
  // The copied level shows a node of its own; sharing the first one would tie the two levels
  // together.
  EXPECT_NE(copied->GetUIObjects()[0].Get(), e->GetSceneNode());

  e->SetPendingDeletion();
  entities_->Update();
  // The node has left the UI scene after the update alone, before the removal message is
  // dispatched.
  EXPECT_TRUE(ui->GetUIObjects().empty());
}

// Setting the UI value it already has leaves the node where it is; a new value moves
// it to the end of the other scene. A re-attach would also move an unchanged node
// behind the later entity.
TEST_F(SceneGraphPropertyTest, OnlyAChangedUIValueMovesTheNode) {
  AssetSceneGraph* graph = AddGraph("rock");
  Entity* first = MakeEntity(graph);
  Entity* second = MakeEntity(graph);
  auto* ui = dynamic_cast<UIScene*>(level->GetComponent(LevelComponent::Type::UIScene));
  ASSERT_NE(ui, nullptr);
  TopSceneNode* node = first->GetSceneNode();
  // Writes one character per object in scene order, N for the watched node and o for the others,
  // with the 3D scene before the bar and the UI scene after it.
  auto where = [&] {
    std::string at;
    for (const auto& o : Scene()->GetObjects()) at += o.Get() == node ? "N" : "o";
    at += "|";
    for (const auto& o : ui->GetUIObjects()) at += o.Get() == node ? "N" : "o";
    return at;
  };
  struct Step {
    bool isUI;
    const char* where;
  };
  // From "No|" the first true moves the node to "o|N", and the later false brings it back behind
  // the second entity as "oN|". Each repeated value must leave the string as it was.
  for (const Step& step : {Step{false, "No|"}, Step{true, "o|N"}, Step{true, "o|N"}, Step{false, "oN|"},
                           Step{false, "oN|"}}) {
    SCOPED_TRACE(step.isUI);
    EXPECT_TRUE(GraphOf(first)->SetValueBool(2, &step.isUI));
    EXPECT_EQ(first->GetSceneNode(), node);
    EXPECT_EQ(where(), step.where);
  }
  EXPECT_TRUE(InScene(second->GetSceneNode()));
}

// The removal message may outlive the level: the entity it carries must not reach
// back into it.
TEST_F(SceneGraphPropertyTest, ARemovedEntityLeavesTheSceneBeforeItsMessageIsDelivered) {
  Entity* e = MakeEntity(AddGraph("rock"));
  e->SetPendingDeletion();
  entities_->Update();
  EXPECT_TRUE(Scene()->GetObjects().empty());
  // The level goes while the message still holds the entity. Delivering and releasing it
  // afterwards must work without the level's scene.
  level.reset();
  postal->Dispatch();
}

TEST_F(SceneGraphPropertyTest, PickingFindsTheNearestAndLeavesHelpersToThoseWhoAskForThem) {
  AssetSceneGraph* graph = AddGraph("quad");
  // Two triangles form a square from -1 to 1 at z = 0. They are added to the asset's tree before
  // the entities exist, so both get a copy.
  graph->GetSceneGraph()->AddChild(RefPtr<SceneObject>(
      new MeshObject(SceneTest::MakeTriangleMesh({{-1, -1, 0}, {1, -1, 0}, {1, 1, 0}, {-1, -1, 0}, {1, 1, 0}, {-1, 1, 0}}))));
  AssetEntityModel* model = AddModel("Quad");
  ModelOf(model)->SetProperty(EntityModelSceneGraphProperty::Create(graph, nullptr));
  Entity* nearOne = entities_->AddEntity(ModelOf(model), "near");
  Entity* farOne = entities_->AddEntity(ModelOf(model), "far");
  Vec3F z3(0, 0, 3), z8(0, 0, 8);
  nearOne->GetModel()->GetProperty(PT::Transform)->SetValueVec3F(1, &z3);
  farOne->GetModel()->GetProperty(PT::Transform)->SetValueVec3F(1, &z8);
  // The ray runs along +z and meets the squares at 3 and 8. At (0.2, 0.3) it is clear of the
  // diagonal that the two triangles share.
  const Ray ray{Vec3F(0.2f, 0.3f, 0), Vec3F(0, 0, 1), 100.0f};
  EXPECT_EQ(entities_->PickEntity(ray), nearOne);
  EXPECT_EQ(entities_->PickEntityByModel(ray, "Quad"), nearOne);
  EXPECT_EQ(entities_->PickEntityByModel(ray, "Rock"), nullptr);
  EXPECT_EQ(entities_->PickEntityExcludingModel(ray, "Rock"), nearOne);

  bool helper = true;
  GraphOf(nearOne)->SetValueBool(1, &helper);
  EXPECT_EQ(entities_->PickEntity(ray), nearOne);
  // The helper flag matters to this query, which passes over the near entity, while PickEntity()
  // above still returns it.
  EXPECT_EQ(entities_->PickEntityExcludingModel(ray, "Rock"), farOne);
  // A hidden node is passed over by PickEntity() as well, so the far entity comes forward.
  nearOne->GetSceneNode()->flags |= SceneObject::Flag::Hidden;
  EXPECT_EQ(entities_->PickEntity(ray), farOne);
  EXPECT_EQ(entities_->PickEntity(Ray{Vec3F(5, 5, 0), Vec3F(0, 0, 1), 100.0f}), nullptr);
}

TEST_F(SceneGraphPropertyTest, FrustumCollectsEntitiesWhoseNodeIsNotEntirelyOutside) {
  AssetSceneGraph* graph = AddGraph("quad");
  graph->GetSceneGraph()->AddChild(RefPtr<SceneObject>(
      new MeshObject(SceneTest::MakeTriangleMesh({{-1, -1, 0}, {1, -1, 0}, {1, 1, 0}}))));
  AssetEntityModel* model = AddModel("Quad");
  ModelOf(model)->SetProperty(EntityModelSceneGraphProperty::Create(graph, nullptr));
  // In turn: ahead of the camera, behind it, far off to the side, and ahead again at 50, within
  // the far plane at 100.
  const Vec3F places[] = {{0, 0, 10}, {0, 0, -10}, {1000, 0, 10}, {0, 0, 50}};
  std::vector<Entity*> made;
  for (const Vec3F& at : places) {
    made.push_back(entities_->AddEntity(ModelOf(model), "q"));
    made.back()->GetModel()->GetProperty(PT::Transform)->SetValueVec3F(1, &at);
  }
  // Hidden and helper nodes are collected too: the query looks at position alone, so a caller who
  // wants just visible entities has to filter the result.
  made[3]->GetSceneNode()->flags |= SceneObject::Flag::Hidden | SceneObject::Flag::Helper;
  CameraParams params;
  params.nearPlane = 1.0f;
  params.farPlane = 100.0f;
  params.fov = 1.0f;
  params.aspect = 1.0f;
  PlaneF planes[6];
  BuildFrustumPlanes(Mat4F::Identity(), params, planes);
  std::vector<Entity*> found;
  entities_->CollectEntitiesInFrustum(planes, found);
  EXPECT_EQ(found, (std::vector<Entity*>{made[0], made[3]}));
}

TEST_F(SceneGraphPropertyTest, EmittanceReachesEveryVisibleMeshAndKeepsExistingParameters) {
  AssetSceneGraph* graph = AddGraph("lamp");
  auto* withParam = new MeshObject(SceneTest::MakeTriangleMesh({{0, 0, 0}, {1, 0, 0}, {0, 1, 0}}));
  MaterialParam old;
  // This parameter already exists on the mesh, so it must be given the new value in place; the
  // intensity is absent and has to be added.
  old.name = "material_emittance";
  old.binding = MaterialParam::Binding::Float3;
  withParam->materialInstance.params.groups[0].push_back(old);
  auto* hidden = new MeshObject(SceneTest::MakeTriangleMesh({{0, 0, 0}, {1, 0, 0}, {0, 1, 0}}));
  hidden->flags |= SceneObject::Flag::Hidden;
  graph->GetSceneGraph()->AddChild(RefPtr<SceneObject>(withParam));
  graph->GetSceneGraph()->AddChild(RefPtr<SceneObject>(hidden));
  Entity* e = MakeEntity(graph);
  SetMaterialEmittance(e, Vec3F(0.1f, 0.2f, 0.3f), 2.5f);
  std::vector<MeshObject*> meshes;
  // The last argument brings in the hidden mesh as well, which is needed to check below that it
  // was left untouched.
  CollectMeshObjects(e->GetSceneNode(), meshes, true);
  ASSERT_EQ(meshes.size(), 2u);
  const auto& shown = meshes[0]->materialInstance.params.groups[0];
  // Two entries and not three: the existing one was reused and the intensity appended behind it.
  ASSERT_EQ(shown.size(), 2u);
  EXPECT_EQ(shown[0].name, "material_emittance");
  EXPECT_FLOAT_EQ(shown[0].value[2], 0.3f);
  EXPECT_EQ(shown[1].name, "material_emittance_intensity");
  EXPECT_EQ(shown[1].binding, uint32_t(MaterialParam::Binding::Float1));
  EXPECT_FLOAT_EQ(shown[1].value[0], 2.5f);
  EXPECT_TRUE(meshes[1]->materialInstance.params.groups[0].empty());
  // The asset's tree is not the entity's.
  EXPECT_EQ(withParam->materialInstance.params.groups[0].size(), 1u);
}

TEST_F(EntityTest, AnAssetCopyKeepsWhatItOverridesAndItsEntitiesStartWithNothingOverridden) {
  auto* light = new EntityModelPointLightProperty;
  // Bits 1 and 4 are set here and bits 0 and 2 on the transform, so a mask that was swapped or
  // dropped on the way would show.
  light->overrideMask = 0b10010;
  AssetEntityModel* lamp = AddModel("Lamp");
  ModelOf(lamp)->SetProperty(light);
  TransformOf(ModelOf(lamp))->overrideMask = 0b101;
  // The copy is not put into a package, so the test owns it through this pointer.
  std::unique_ptr<AssetEntityModel> copy(static_cast<AssetEntityModel*>(lamp->Clone()));
  ASSERT_NE(ModelOf(copy.get())->GetProperty(PT::PointLight), nullptr);
  EXPECT_EQ(TransformOf(ModelOf(copy.get()))->overrideMask, 0b101u);
  EXPECT_EQ(ModelOf(copy.get())->GetProperty(PT::PointLight)->overrideMask, 0b10010u);
  // Cloning an asset keeps the masks, while making an entity from that clone resets them: nothing
  // has been overridden on the new entity yet.
  Entity* e = entities_->AddEntity(ModelOf(copy.get()), "lamp");
  ASSERT_NE(e->GetModel()->GetProperty(PT::PointLight), nullptr);
  EXPECT_EQ(TransformOf(e->GetModel())->overrideMask, 0u);
  EXPECT_EQ(e->GetModel()->GetProperty(PT::PointLight)->overrideMask, 0u);
}

}  // namespace
}  // namespace WorldTest
