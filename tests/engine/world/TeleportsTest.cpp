/*
 * Tests the teleport manager, which keeps one node per entity. Adding a node starts it at the
 * current level time and asks for a sound, and its target lies along a direction from the entity.
 * A node leaves through RemoveNode or when its entity is removed, which takes an entity service
 * update followed by a postal dispatch. Nodes exist only at run time, so saved and cloned levels
 * carry none.
 */
#include <string>
#include <vector>

#include "engine/core/Service.h"
#include "engine/render/Material.h"
#include "engine/world/GameRuntimeHooks.h"
#include "engine/world/LevelPaintSource.h"
#include "engine/world/Teleports.h"
#include "tests/engine/world/EntityFixture.h"

namespace WorldTest {
namespace {

// Stands in the sound service's slot and records what it is asked to play.
class SoundRecorder : public Service, public NamedSoundPlayer {
 public:
  SoundRecorder() : Service(ServiceId::SoundService, 0) {}
  // The node must start even though this reports that nothing was played.
  bool PlayNamedSound(const std::string& name) override {
    played.push_back(name);
    return false;  // "teleport1" is not in the game's table
  }
  std::vector<std::string> played;
};

class TeleportsTest : public EntityFixture {
 protected:
  void SetUp() override {
    EntityFixture::SetUp();
    teleports = dynamic_cast<TeleportManager*>(level->GetComponent(LevelComponent::Type::TeleportManager));
    ASSERT_NE(teleports, nullptr);
    level->OnLevelReady();
    AddModel("Portal");
  }
  // Kept out of SetUp, because one test needs the sound service to be absent.
  void AddSoundRecorder() {
    auto recorder = std::make_unique<SoundRecorder>();
    sound = recorder.get();
    manager.AddService(std::move(recorder));
  }

  SoundRecorder* sound = nullptr;
  TeleportManager* teleports = nullptr;
};

TEST_F(TeleportsTest, NodesFollowAddConfigureQueryAndEntityRemoval) {
  AddSoundRecorder();
  Entity* portal = AddEntity("Portal", Vec3F(4, 0, -2));
  Entity* other = AddEntity("Portal", Vec3F(0, 0, 0));
  // Time moves on before the node exists, so a start time of 1.5 cannot be confused with a default
  // of zero.
  Tick(1.5);

  TeleportNode* node = teleports->AddNode(portal);
  ASSERT_NE(node, nullptr);
  EXPECT_TRUE(node->m_Active);
  EXPECT_EQ(node->m_pEntity, portal);
  EXPECT_FLOAT_EQ(node->m_StartTime, 1.5f);
  EXPECT_EQ(sound->played, std::vector<std::string>{"teleport1"});
  // A started node has travelled nothing: the target is the entity itself.
  node->m_Direction = Vec3F(0, 1, 0);
  Vec3F target = node->GetTargetPosition();
  EXPECT_FLOAT_EQ(target.x, 4.0f);
  EXPECT_FLOAT_EQ(target.y, 0.0f);
  EXPECT_FLOAT_EQ(target.z, -2.0f);
  // The target is position plus direction times distance, so y becomes 0 + 1 * 3 = 3.
  node->m_Distance = 3.0f;
  EXPECT_FLOAT_EQ(node->GetTargetPosition().y, 3.0f);

  // Adding again replaces the node with a fresh one and starts it again.
  Tick(0.5);
  // Use the pointer from this call and not the earlier one, since the node was replaced. The start
  // time is 1.5 + 0.5 = 2, and the direction set above is gone.
  node = teleports->AddNode(portal);
  EXPECT_EQ(teleports->GetNodeCount(), 1u);
  EXPECT_FLOAT_EQ(node->m_Direction.y, 0.0f);
  EXPECT_FLOAT_EQ(node->m_StartTime, 2.0f);
  EXPECT_EQ(sound->played.size(), 2u);

  teleports->AddNode(other);
  EXPECT_EQ(teleports->FindNode(other)->m_pEntity, other);
  teleports->RemoveNode(other);
  EXPECT_EQ(teleports->FindNode(other), nullptr);
  teleports->RemoveNode(other);  // nothing left to remove

  // Removing the entity from the level takes its node out before anything else asks.
  portal->SetPendingDeletion();
  // Marking the entity removes nothing yet. The update takes it out of the level, and the dispatch
  // delivers the notice that makes the manager drop the node.
  entityService->OnUpdate();
  postal->Dispatch();
  EXPECT_EQ(teleports->GetNodeCount(), 0u);
}

TEST_F(TeleportsTest, RemovalNoticeGoesOnToLaterHandlers) {
  Entity* portal = AddEntity("Portal", Vec3F(0, 0, 0));
  teleports->AddNode(portal);
  int seen = 0;
  // This handler is added after the manager's, so it sees the message only if the manager lets it
  // pass. Returning false passes it on in turn.
  postal->AddHandler(MessageType::EntityRemoved, &seen, [](void* o, Message*) {
    ++*static_cast<int*>(o);
    return false;
  });
  portal->SetPendingDeletion();
  entityService->OnUpdate();
  postal->Dispatch();
  EXPECT_EQ(seen, 1);
  // The handler holds the address of a local variable, so it has to go before the test returns.
  postal->RemoveHandler(MessageType::EntityRemoved, &seen);
}

TEST_F(TeleportsTest, TargetOfAnEntityWithoutTransformIsTheOrigin) {
  AssetEntityModel* bare = AssetEntityModel::CreateNew("Bare");
  // The model gets a lighting property and no transform, so the node has no position to start
  // from.
  static_cast<EntityModel*>(bare->GetEntityModel())->SetProperty(new EntityModelLightingProperty);
  package->AddAsset(bare);
  Entity* marker = entities_->CreateEntityFromModel(static_cast<EntityModel*>(bare->GetEntityModel()));
  ASSERT_NE(marker, nullptr);
  TeleportNode* node = teleports->AddNode(marker);
  node->m_Direction = Vec3F(1, 0, 0);
  node->m_Distance = 2.0f;
  // Direction and distance are left out as well; otherwise x would be 2.
  EXPECT_FLOAT_EQ(node->GetTargetPosition().x, 0.0f);
}

TEST_F(TeleportsTest, WithoutASoundServiceTheNodeStartsSilently) {
  Entity* portal = AddEntity("Portal", Vec3F(0, 0, 0));
  EXPECT_TRUE(teleports->AddNode(portal)->m_Active);
}

TEST_F(TeleportsTest, TheDrawHookPreparesTheCloneMaterialOnceAndDrawsNothing) {
  // No renderer: the shader cannot be made, which is logged, and the material stays.
  StartLog();
  LevelPaintSource source(level.get());
  source.DrawTeleportClones();
  Material* material = teleports->GetCloneMaterial();
  ASSERT_NE(material, nullptr);
  EXPECT_EQ(material->shaderCodePath, "TeleportClone.fx");
  EXPECT_NE(LogText().find("[Material::SetShaderCodePath] CreateShaderData Failed[TeleportClone.fx]"),
            std::string::npos);
  // Drawing again succeeds and keeps the same material object, although its shader was never made.
  EXPECT_TRUE(teleports->Draw());
  EXPECT_EQ(teleports->GetCloneMaterial(), material);
}

TEST_F(TeleportsTest, TheRecordIsEmptyAndCopiesCarryNoNodes) {
  Entity* portal = AddEntity("Portal", Vec3F(0, 0, 0));
  teleports->AddNode(portal);
  // The node exists at the time of saving, so a count of zero in the loaded level means that it
  // was left out of the record.
  ASSERT_TRUE(level->Save("portal.lvl"));
  Level loaded(MakeGuid(8), "loaded");
  ASSERT_TRUE(loaded.Load("portal.lvl"));
  auto* copy = dynamic_cast<TeleportManager*>(loaded.GetComponent(LevelComponent::Type::TeleportManager));
  ASSERT_NE(copy, nullptr);
  EXPECT_EQ(copy->GetNodeCount(), 0u);
  // Clone hands over a new level that the caller must delete.
  std::unique_ptr<Level> clone(level->Clone(MakeGuid(9)));
  auto* cloned = dynamic_cast<TeleportManager*>(clone->GetComponent(LevelComponent::Type::TeleportManager));
  ASSERT_NE(cloned, nullptr);
  EXPECT_EQ(cloned->GetNodeCount(), 0u);
}

}  // namespace
}  // namespace WorldTest
