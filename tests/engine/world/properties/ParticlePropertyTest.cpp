/*
 * Checks the particle property from its value table down to the saved bytes, and the emitter it
 * places in the scene for an entity. Values are mostly set by index and read back as fields, which
 * ties an index to its field. A property made by itself is enough for names, defaults and records;
 * the scene tests go through a model asset and an entity, whose property then has a holder node
 * and a particle manager. Settings are pulled, not pushed: the manager asks for them through its
 * holder's entity. The last two tests add the animation property and go through whole files.
 */
#include <string>
#include <vector>

#include "engine/asset/AssetPackage.h"
#include "engine/scene/GraphicsScene.h"
#include "engine/world/properties/AnimationProperty.h"
#include "engine/world/properties/ParticleProperty.h"
#include "tests/engine/world/EntityFixture.h"

namespace WorldTest {
namespace {

using PT = EntityModelProperty::Type;
using VT = EntityModelProperty::ValueType;

class ParticlePropertyTest : public EntityFixture {
 protected:
  EntityModelParticleProperty* ParticleOf(Entity* e) {
    return static_cast<EntityModelParticleProperty*>(e->GetModel()->GetProperty(PT::Particle));
  }
  GraphicsScene* Scene() { return dynamic_cast<GraphicsScene*>(level->GetComponent(LevelComponent::Type::GraphicsScene)); }
  // Compares addresses among the scene's top objects only, so a nested child is not found, and the
  // object must still be alive for the answer to mean anything.
  bool InScene(SceneObject* object) {
    for (const auto& top : Scene()->GetObjects())
      if (top.Get() == object) return true;
    return false;
  }
};

TEST_F(ParticlePropertyTest, ValuesHaveTheirNamesTypesAndDefaults) {
  EntityModelParticleProperty p;
  struct Case {
    int index;
    const char* name;
    VT::Enum type;
  };
  // The index is the value's number in the Get and Set calls and gives its place in a saved
  // record, so a reordering would break both. The space after "Particle Texture2" is part of the
  // name that is compared.
  const Case cases[] = {{0, "Particle Type", VT::Enum_},        {1, "Emit Delay", VT::Float},
                        {2, "Particle Duration", VT::Float},    {3, "Particle Texture", VT::TextureLocation},
                        {4, "Number of Emitters", VT::UInt},    {5, "Emitter Speed", VT::Float},
                        {6, "Emitter Speed Var", VT::Float},    {7, "Emitter Start Time", VT::Float},
                        {8, "Emitter Start Time Var", VT::Float}, {9, "Emitter Duration", VT::Float},
                        {10, "Emitter Duration Var", VT::Float}, {11, "Number of Max Particles", VT::UInt},
                        {12, "Particle Texture2 ", VT::TextureLocation}, {13, "Particle Scale", VT::Float},
                        {14, "Emitter Position Var", VT::Float}};
  ASSERT_EQ(p.GetPropertyCount(), 15);
  for (const Case& c : cases) {
    EXPECT_EQ(p.GetPropertyName(c.index), c.name);
    EXPECT_EQ(p.GetPropertyType(c.index), c.type) << c.name;
  }
  std::vector<std::string> names;
  ASSERT_TRUE(p.GetEnumNames(0, names));
  EXPECT_EQ(names, std::vector<std::string>{"Fire"});
  float f = 0;
  uint32_t u = 0;
  EXPECT_TRUE(p.GetValueFloat(1, &f));
  EXPECT_FLOAT_EQ(f, 0.001f);
  EXPECT_TRUE(p.GetValueUInt(11, &u));
  EXPECT_EQ(u, 500u);
  EXPECT_TRUE(p.GetValueUInt(4, &u));
  EXPECT_EQ(u, 1u);
  EXPECT_FALSE(p.GetValueFloat(4, &f)) << "a count is no float";
}

// The record of one version, byte by byte: mask, then the values it knew.
std::vector<uint8_t> ParticleRecord(uint32_t version) {
  Bytes b;
  // A location is written as a word of 4, a guid, the index and a 0. The guid is made from the
  // index, so the two textures differ in both.
  auto location = [&b](uint32_t index) {
    b.U32(4);
    AddGuid(b, MakeGuid(0x77, uint8_t(index)));
    b.I32(int32_t(index)).I32(0);
  };
  // The mask, then values 0 to 3 in the order of their indexes.
  b.U32(0x10).U32(0).F32(0.25f).F32(2.0f);
  location(1);
  // From version 30 on, values 4 to 12 follow: the emitter count, six floats for 5 to 10, the
  // particle limit and the second texture.
  if (version >= 30) {
    b.U32(7);
    for (float f : {1.0f, 2.0f, 3.0f, 4.0f, 5.0f, 6.0f}) b.F32(f);
    b.U32(800);
    location(2);
  }
  if (version >= 34) b.F32(1.5f).F32(3.0f);
  return b.out;
}

TEST_F(ParticlePropertyTest, RecordsOfOlderVersionsHoldAPrefix) {
  struct Case {
    uint32_t version;
    uint32_t emitters;
    int32_t texture2;
    float positionVar;
  };
  // Both sides of the steps at 30 and 34 are tried. Version 33 lacks values 13 and 14, so
  // emitterPositionVar stays 0; version 29 ends after the first texture, so the emitter count
  // stays 1 and the second texture's index -1.
  for (const Case& c : {Case{34, 7, 2, 3.0f}, Case{33, 7, 2, 0.0f}, Case{30, 7, 2, 0.0f}, Case{29, 1, -1, 0.0f}}) {
    ByteStream in(ParticleRecord(c.version), c.version);
    EntityModelParticleProperty loaded;
    ASSERT_TRUE(loaded.Load(in)) << c.version;
    // Nothing may be left over: a loader that skipped a value its version holds would leave bytes
    // here.
    EXPECT_EQ(in.Left(), 0u) << c.version;
    EXPECT_EQ(loaded.overrideMask, 0x10u);
    EXPECT_FLOAT_EQ(loaded.emitDelay, 0.25f) << c.version;
    EXPECT_EQ(loaded.texture.index, 1);
    EXPECT_EQ(loaded.emitterCount, c.emitters) << c.version;
    EXPECT_EQ(loaded.texture2.index, c.texture2) << c.version;
    EXPECT_FLOAT_EQ(loaded.emitterPositionVar, c.positionVar) << c.version;
  }
  // A current record comes back byte for byte.
  ByteStream in(ParticleRecord(34), 34);
  EntityModelParticleProperty loaded;
  ASSERT_TRUE(loaded.Load(in));
  ByteStream out({}, 34);
  ASSERT_TRUE(loaded.Save(out));
  EXPECT_EQ(out.data, ParticleRecord(34));
  // A record cut short fails the load.
  std::vector<uint8_t> cut = ParticleRecord(34);
  // Two bytes less leaves half of the last float, so the load gets through the other values and
  // must still report failure.
  cut.resize(cut.size() - 2);
  ByteStream shortIn(cut, 34);
  EntityModelParticleProperty broken;
  EXPECT_FALSE(broken.Load(shortIn));
}

TEST_F(ParticlePropertyTest, TheEmitterJoinsTheSceneFollowsTheEntityAndLeavesWithIt) {
  AddModel("Torch", {EntityModelParticleProperty::Create(nullptr)});
  Entity* torch = AddEntity("Torch", Vec3F(3, 1, 2));
  ASSERT_NE(torch, nullptr);
  EntityModelParticleProperty* p = ParticleOf(torch);
  ASSERT_NE(p, nullptr);
  ASSERT_NE(p->GetHolder(), nullptr);
  ASSERT_TRUE(p->IsAttached());
  TopSceneNode* holder = p->GetHolder();
  EXPECT_TRUE(InScene(holder));
  EXPECT_EQ(holder->ownerEntity, torch);
  ParticleManager* fire = p->GetParticleManager();
  ASSERT_NE(fire, nullptr);
  EXPECT_FLOAT_EQ(fire->GetEmitterPosition().x, 3.0f);

  // The fire reads this property's settings through its holder's entity.
  const uint32_t count = 12;
  // Set after the emitter was built, so the manager has to ask for the settings again rather than
  // keep those from the start.
  p->SetValueUInt(11, &count);
  ParticleEmitterSettings settings;
  ASSERT_TRUE(fire->GetEmitterSettings(settings));
  EXPECT_EQ(settings.maxParticles, 12u);
  EXPECT_EQ(settings.texture.Get(), nullptr) << "no texture asset at the default location";

  auto* t = static_cast<EntityModelTransformProperty*>(torch->GetModel()->GetProperty(PT::Transform));
  const Vec3F moved(-4, 0, 0);
  t->SetValueVec3F(1, &moved);
  entityService->OnUpdate();
  EXPECT_FLOAT_EQ(fire->GetEmitterPosition().x, -4.0f);

  // Holds the node past the entity's removal, so InScene compares the address of a live object and
  // not one that may have been freed or used again.
  RefPtr<TopSceneNode> keep(holder);
  torch->SetPendingDeletion();
  entityService->OnUpdate();
  EXPECT_FALSE(InScene(keep.Get()));
  postal->Dispatch();
}

// The settings come from the entity of the top node above the manager. The three cases break that
// chain in turn: no parent, a parent that is no top node, and a top node whose ownerEntity was not
// set.
TEST_F(ParticlePropertyTest, AnEmitterOutsideAnEntitysTopNodeHasNoSettings) {
  ParticleManager loose;
  ParticleEmitterSettings settings;
  EXPECT_FALSE(loose.GetEmitterSettings(settings));
  RefPtr<SceneNode> plain(new SceneNode);
  RefPtr<ParticleManager> child(new ParticleManager);
  plain->AddChild(RefPtr<SceneObject>(child.Get()));
  EXPECT_FALSE(child->GetEmitterSettings(settings));
  RefPtr<TopSceneNode> top(new TopSceneNode);
  RefPtr<ParticleManager> orphan(new ParticleManager);
  top->AddChild(RefPtr<SceneObject>(orphan.Get()));
  EXPECT_FALSE(orphan->GetEmitterSettings(settings)) << "a top node without an entity";
}

TEST_F(ParticlePropertyTest, TextureLocationsResolveThroughTheAssetManager) {
  auto* flame = new AssetTexture;
  flame->name = "Flame";
  flame->SetSourceTexture(RefPtr<SourceTexture>(new SourceTexture));
  package->AddAsset(flame);
  AddModel("Torch", {EntityModelParticleProperty::Create(nullptr)});
  Entity* torch = AddEntity("Torch", Vec3F(0, 0, 0));
  AssetLocation at = flame->GetLocation();
  ParticleOf(torch)->SetValueAssetLocation(3, &at);
  ParticleEmitterSettings settings = ParticleOf(torch)->GetEmitterSettings();
  EXPECT_EQ(settings.texture.Get(), flame->GetSourceTexture().Get());
  EXPECT_EQ(settings.texture2.Get(), nullptr);
}

TEST_F(ParticlePropertyTest, AnimationAndParticleKindsRoundTripThroughTheLevelFile) {
  auto* fire = EntityModelParticleProperty::Create(nullptr);
  auto* anim = EntityModelAnimationProperty::Create(nullptr);
  AddModel("Brazier", {fire, anim});
  Entity* e = AddEntity("Brazier", Vec3F(1, 2, 3));
  ASSERT_NE(e, nullptr);
  auto* p = ParticleOf(e);
  // Different from the defaults of 1 and 500, so a value lost on the way would show.
  const uint32_t emitters = 9, maxParticles = 4000;
  const float scale = 2.5f;
  const std::string sequence = "Burn";
  p->SetValueUInt(4, &emitters);
  p->SetValueUInt(11, &maxParticles);
  p->SetValueFloat(13, &scale);
  // Bit i stands for value i: 4, 11 and 13 give 0x2810, just the values set above.
  p->overrideMask = (1u << 4) | (1u << 11) | (1u << 13);
  auto* a = static_cast<EntityModelAnimationProperty*>(e->GetModel()->GetProperty(PT::Animation));
  a->SetValueString(1, &sequence);
  a->overrideMask = 1u << 1;
  ASSERT_TRUE(level->Save("brazier.lvl"));
  const std::vector<uint8_t> saved = ReadBytes("brazier.lvl");

  Level loaded(MakeGuid(8), "loaded");
  ASSERT_TRUE(loaded.Load("brazier.lvl"));
  auto* entities = dynamic_cast<EntityManager*>(loaded.GetComponent(LevelComponent::Type::EntityManager));
  ASSERT_EQ(entities->GetEntityCount(), 1u);
  Entity* back = entities->GetEntity(0);
  auto* q = ParticleOf(back);
  ASSERT_NE(q, nullptr);
  EXPECT_EQ(q->emitterCount, 9u);
  EXPECT_EQ(q->maxParticles, 4000u);
  EXPECT_FLOAT_EQ(q->scale, 2.5f);
  EXPECT_NE(q->GetParticleManager(), nullptr) << "built after the load";
  auto* b = static_cast<EntityModelAnimationProperty*>(back->GetModel()->GetProperty(PT::Animation));
  ASSERT_NE(b, nullptr);
  EXPECT_EQ(b->sequenceName, "Burn");
  // Saving the loaded level again must give the same bytes, which also covers values with no check
  // of their own, such as the masks.
  ASSERT_TRUE(loaded.Save("again.lvl"));
  EXPECT_EQ(ReadBytes("again.lvl"), saved);
}

TEST_F(ParticlePropertyTest, AnimationAndParticleKindsRoundTripThroughThePackageFile) {
  auto* fire = EntityModelParticleProperty::Create(nullptr);
  // Set on the model's property before AddModel, without an override mask, since here the model
  // itself is saved.
  const uint32_t emitters = 5;
  const float delay = 0.02f;
  fire->SetValueUInt(4, &emitters);
  fire->SetValueFloat(1, &delay);
  auto* anim = EntityModelAnimationProperty::Create(nullptr);
  const std::string sequence = "Flicker";
  const bool looping = true;
  anim->SetValueString(1, &sequence);
  anim->SetValueBool(3, &looping);
  AssetEntityModel* brazier = AddModel("Brazier", {fire, anim});
  ASSERT_TRUE(package->Save("models.apg"));

  AssetPackage loaded(1);
  ASSERT_TRUE(loaded.Load("models.apg"));
  bool stale = false;
  auto* back = dynamic_cast<AssetEntityModel*>(loaded.FindAsset(brazier->GetLocation(), stale));
  ASSERT_NE(back, nullptr);
  auto* model = static_cast<EntityModel*>(back->GetEntityModel());
  auto* p = static_cast<EntityModelParticleProperty*>(model->GetProperty(PT::Particle));
  auto* a = static_cast<EntityModelAnimationProperty*>(model->GetProperty(PT::Animation));
  ASSERT_TRUE(p && a);
  EXPECT_EQ(p->emitterCount, 5u);
  EXPECT_FLOAT_EQ(p->emitDelay, 0.02f);
  EXPECT_EQ(a->sequenceName, "Flicker");
  EXPECT_TRUE(a->loop);
}

}  // namespace
}  // namespace WorldTest
