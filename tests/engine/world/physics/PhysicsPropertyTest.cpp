/*
 * Checks the property that holds a physics body's settings, both alone and attached to an entity
 * in a scene. The first tests cover its indexed values and its binary record, without any body.
 * The middle ones change values on a live entity and look at the scene's body afterwards: some
 * changes rebuild or remove it at once, while others are only stored or are refused. The last ones
 * copy the property and send a whole level through save, load, stepping and a second save.
 * Settings are addressed by number, so the order in the first test's table underlies the later
 * calls.
 */
#include <cstdio>

#include "tests/engine/world/physics/PhysicsTestSupport.h"

namespace PhysicsTest {
namespace {

using VT = EntityModelProperty::ValueType;
using RenderTest::ByteStream;
using RenderTest::Bytes;

class PhysicsPropertyTest : public PhysicsFixture {};

TEST_F(PhysicsPropertyTest, SixteenValuesWithTheirNamesTypesAndDefaults) {
  // A row's position here is the index given to the getters and setters. Later tests pass the bare
  // numbers, such as 4 for the mass and 0 for collision, so a value inserted in the middle would
  // silently redirect them.
  const struct {
    const char* name;
    VT::Enum type;
  } expected[] = {
      {"Collision Enable", VT::Bool}, {"Trigger Enable", VT::Bool},  {"Collision Group", VT::UInt},
      {"Target Collision Group", VT::UInt}, {"Mass", VT::Float},     {"Velocity", VT::Vec3F},
      {"AngularVelocity", VT::Vec3F}, {"Acceleration", VT::Vec3F},   {"LinearDamping", VT::Float},
      {"AngularDamping", VT::Float},  {"CanSleep", VT::Bool},        {"SleepEpsilon", VT::Float},
      {"IsStatic", VT::Bool},         {"Restitution", VT::Float},    {"Friction", VT::Float},
      {"IsMainChar", VT::Bool},
  };
  std::unique_ptr<EntityModelProperty> p(CreateEntityModelProperty(EntityModelProperty::Type::Physics));
  ASSERT_NE(dynamic_cast<EntityModelPhysicsProperty*>(p.get()), nullptr);
  EXPECT_EQ(p->GetTypeName(), "Physics");
  ASSERT_EQ(p->GetPropertyCount(), 16);
  for (int i = 0; i < 16; ++i) {
    EXPECT_EQ(p->GetPropertyName(i), expected[i].name) << i;
    EXPECT_EQ(p->GetPropertyType(i), expected[i].type) << i;
  }
  // One past the last index and one before the first: both must be answered with a placeholder.
  EXPECT_EQ(p->GetPropertyName(16), "Invalid");
  EXPECT_EQ(int(p->GetPropertyType(-1)), 0);
  bool b = false;
  uint32_t u = 0;
  float f = 0;
  // Each check needs the call to succeed and then compares the value it wrote. The variables start
  // at 0 or false, which none of the expected defaults equal at their first use.
  EXPECT_TRUE(p->GetValueBool(0, &b) && b);
  EXPECT_TRUE(p->GetValueUInt(3, &u) && u == 1u);
  EXPECT_TRUE(p->GetValueFloat(4, &f) && f == 10.0f);
  EXPECT_TRUE(p->GetValueFloat(8, &f) && f == 0.99f);
  EXPECT_TRUE(p->GetValueFloat(11, &f) && f == 1.0f);
  EXPECT_TRUE(p->GetValueFloat(14, &f) && f == 0.7f);
  // Another type's index is not answered.
  EXPECT_FALSE(p->GetValueFloat(0, &f));
  // Index 4 is the float mass, so neither a bool read nor an unsigned write may touch it.
  EXPECT_FALSE(p->GetValueBool(4, &b));
  EXPECT_FALSE(p->SetValueUInt(4, &u));
}

// The record of kind 8 as a file holds it: the mask, then the values in order.
Bytes PhysicsRecord(int values) {
  // The count selects a prefix of the sixteen values: 11 end with the sleep flag, 15 add the sleep
  // epsilon, static flag, restitution and friction, and 16 add the main character flag. What is
  // written differs from the defaults in the optional part, so a loaded value can be told from a
  // missing one.
  Bytes b;
  b.U32(0x5);
  const auto vec = [&](float x, float y, float z) { b.F32(x).F32(y).F32(z); };
  b.U8(1).U8(1).U32(4).U32(0x30).F32(2.5f);
  vec(1, 2, 3);
  vec(0, 0.5f, 0);
  vec(0, -9.8f, 0);
  b.F32(0.5f).F32(0.25f).U8(0);
  if (values > 11) b.F32(0.1f).U8(1).F32(0.3f).F32(0.2f);
  if (values > 15) b.U8(1);
  return b;
}

TEST_F(PhysicsPropertyTest, RecordsOfEachVersionLoadTheirValues) {
  // Versions 27 and 28 sit on either side of the step from 11 to 15 values. The sixteenth is only
  // bracketed, absent at 28 and present at 34.
  const struct {
    uint32_t version;
    int values;
  } cases[] = {{34, 16}, {28, 15}, {27, 11}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.version);
    ByteStream stream(PhysicsRecord(c.values).out, c.version);
    EntityModelPhysicsProperty p;
    ASSERT_TRUE(p.Load(stream));
    // Nothing left over shows that the version made the loader read as many values as the record
    // holds.
    EXPECT_EQ(stream.Left(), 0u);
    EXPECT_EQ(p.overrideMask, 5u);
    EXPECT_TRUE(p.m_TriggerEnable);
    EXPECT_EQ(p.m_CollisionGroup, 4u);
    EXPECT_EQ(p.m_TargetCollisionGroup, 0x30u);
    EXPECT_EQ(p.m_Mass, 2.5f);
    EXPECT_EQ(p.m_InitVelocity, Vec3F(1, 2, 3));
    EXPECT_EQ(p.m_InitAcceleration, Vec3F(0, -9.8f, 0));
    EXPECT_EQ(p.m_AngularDampingValue, 0.25f);
    EXPECT_FALSE(p.m_CanSleepValue);
    // Values the older record lacks keep their defaults: version 27 leaves the epsilon at 1.0,
    // while 28 and 34 read 0.1.
    EXPECT_EQ(p.m_SleepEpsilonValue, c.values > 11 ? 0.1f : 1.0f);
    EXPECT_EQ(p.m_IsStaticValue, c.values > 11);
    EXPECT_EQ(p.m_FrictionValue, c.values > 11 ? 0.2f : 0.7f);
    EXPECT_EQ(p.m_IsMainCharValue, c.values > 15);
  }
  // Saving writes the current record.
  ByteStream in(PhysicsRecord(16).out, 34);
  EntityModelPhysicsProperty p;
  ASSERT_TRUE(p.Load(in));
  ByteStream out;
  ASSERT_TRUE(p.Save(out));
  // Compares every byte, so the mask and the order of the values must survive the round trip too.
  EXPECT_EQ(out.data, PhysicsRecord(16).out);
}

TEST_F(PhysicsPropertyTest, ChangingASettingRebuildsTheBodyWhereTheEntityStands) {
  BodySpec spec;
  spec.velocity = Vec3F(1, 0, 0);
  Entity* e = AddBody("Rock", spec);
  Steps(10);
  // Differs from the initial velocity of (1, 0, 0), so the check below can tell a rebuilt body
  // from one that kept its motion.
  RigidOf(e).m_Velocity = Vec3F(0, 0, 5);
  const Vec3F stood = TransformOf(e)->translation;
  const float mass = 5.0f;
  ASSERT_TRUE(PhysicsPropertyOf(e)->SetValueFloat(4, &mass));
  ASSERT_NE(BodyOf(e), nullptr);
  EXPECT_EQ(scene->GetBodies().size(), 1u);
  // The body is looked up again after the change, since a pointer or reference from before the
  // rebuild may no longer be valid.
  EXPECT_EQ(RigidOf(e).m_Position, stood);
  EXPECT_EQ(RigidOf(e).m_Velocity, Vec3F(1, 0, 0));  // the motion so far is lost
  // The new mass has reached the body: 1 / 5 = 0.2.
  EXPECT_FLOAT_EQ(RigidOf(e).m_InvMass, 0.2f);
}

TEST_F(PhysicsPropertyTest, ANewMaskWaitsForTheNextRebuild) {
  Entity* e = AddBody("Rock", BodySpec{});
  PhysicsBody* body = BodyOf(e);
  const uint32_t mask = 6;
  ASSERT_TRUE(PhysicsPropertyOf(e)->SetValueUInt(3, &mask));
  // The same pointer and the old mask of 1 show that the setter stored 6 without rebuilding.
  EXPECT_EQ(BodyOf(e), body);
  EXPECT_EQ(body->m_Mask, 1u);
  const bool on = true;
  // Collision is already on, yet setting it again still rebuilds the body, and that picks up the
  // stored mask.
  PhysicsPropertyOf(e)->SetValueBool(0, &on);
  EXPECT_EQ(BodyOf(e)->m_Mask, 6u);
  // The trigger flag is only kept.
  PhysicsPropertyOf(e)->SetValueBool(1, &on);
  EXPECT_TRUE(PhysicsPropertyOf(e)->m_TriggerEnable);
}

TEST_F(PhysicsPropertyTest, CollisionOffMeansNoBody) {
  Entity* e = AddBody("Rock", BodySpec{});
  const bool off = false, on = true;
  PhysicsPropertyOf(e)->SetValueBool(0, &off);
  EXPECT_EQ(BodyOf(e), nullptr);
  EXPECT_TRUE(scene->GetBodies().empty());
  PhysicsPropertyOf(e)->SetValueBool(0, &on);
  EXPECT_NE(BodyOf(e), nullptr);
  EXPECT_EQ(scene->GetBodies().size(), 1u);
}

TEST_F(PhysicsPropertyTest, GroupsOutsideTheMaskAreRefusedWithAWarning) {
  WorldTest::StartLog();
  Entity* e = AddBody("Rock", BodySpec{});
  // The first number past the valid range of 0 to 31. The refusal must leave both the stored group
  // and the existing body as they were.
  const uint32_t group = 32;
  EXPECT_FALSE(PhysicsPropertyOf(e)->SetValueUInt(2, &group));
  EXPECT_EQ(PhysicsPropertyOf(e)->m_CollisionGroup, 0u);
  EXPECT_NE(BodyOf(e), nullptr);
  // A body asked for directly with such a group is not made.
  EXPECT_EQ(scene->CreateBody(e, e->GetSceneNode(), 40, 1, 1.0f, {}, {}, {}, 1, 1, false, 1, false, 0, 0, false),
            nullptr);
  const std::string log = WorldTest::LogText();
  EXPECT_NE(log.find("Collision group 32 is outside 0 to 31"), std::string::npos) << log;
  EXPECT_NE(log.find("Collision group 40 of [Rock] is outside 0 to 31"), std::string::npos) << log;
}

TEST_F(PhysicsPropertyTest, ADynamicBodyWithoutMassBecomesStaticWithAWarning) {
  WorldTest::StartLog();
  BodySpec spec;
  spec.mass = 0.0f;
  spec.acceleration = Vec3F(0, -10, 0);
  Entity* e = AddBody("Feather", spec);
  const RigidBody& rb = RigidOf(e);
  EXPECT_TRUE(rb.m_IsStatic);
  EXPECT_EQ(rb.m_InvMass, 0.0f);
  // With an acceleration of -10 a dynamic body would have moved within these steps.
  Steps(5);
  EXPECT_EQ(rb.m_Position, Vec3F());
  EXPECT_NE(WorldTest::LogText().find("Mass 0 of [Feather] has no inverse: the body is static"), std::string::npos);
}

TEST_F(PhysicsPropertyTest, CopiesTakeTheValuesButNeverTheBody) {
  Entity* e = AddBody("Rock", BodySpec{});
  EntityModelPhysicsProperty* p = PhysicsPropertyOf(e);
  p->m_FrictionValue = 0.3f;
  p->overrideMask = 0x10;
  std::unique_ptr<EntityModelProperty> clone(p->Clone(nullptr, nullptr));
  auto* c = static_cast<EntityModelPhysicsProperty*>(clone.get());
  EXPECT_EQ(c->m_FrictionValue, 0.3f);
  // A copied pointer would leave two properties claiming one body.
  EXPECT_EQ(c->m_pBody, nullptr);
  EXPECT_EQ(c->overrideMask, 0x10u);
  // A model's own property (no entity) hands over no mask.
  c->overrideMask = 0x3;
  EntityModelPhysicsProperty target;
  c->CopyTo(&target);
  // The mask 0x3 is not passed on, though the friction is. Cloning from the entity's property
  // above did carry 0x10 across.
  EXPECT_EQ(target.overrideMask, 0u);
  EXPECT_EQ(target.m_FrictionValue, 0.3f);
}

TEST_F(PhysicsPropertyTest, ALevelHoldingBodiesLoadsStepsAndSaves) {
  AddAssetService();
  AddGround(Vec3F(5, 0.5f, 5));
  BodySpec ball;
  ball.position = Vec3F(0.2f, 3, 0);
  ball.acceleration = Vec3F(0, -9.8f, 0);
  AddBody("Ball", ball);
  for (size_t i = 0; i < entities->GetEntityCount(); ++i) {
    auto* sg = static_cast<EntityModelSceneGraphProperty*>(
        entities->GetEntity(i)->GetModel()->GetProperty(EntityModelProperty::Type::SceneGraph));
    sg->ownTree = true;  // the tree travels in the level file
  }
  ASSERT_TRUE(level->Save("bodies.lvl"));

  Level loaded(MakeGuid(10), "loaded");
  WorldTest::StartLog();
  ASSERT_TRUE(loaded.Load("bodies.lvl")) << WorldTest::LogText();
  // Called before the bodies are looked up and the scene is stepped.
  loaded.OnLevelReady();
  auto* loadedScene = dynamic_cast<PhysicsScene*>(loaded.GetComponent(LevelComponent::Type::PhysicsScene));
  auto* loadedEntities = dynamic_cast<EntityManager*>(loaded.GetComponent(LevelComponent::Type::EntityManager));
  ASSERT_NE(loadedScene, nullptr);
  ASSERT_EQ(loadedScene->GetBodies().size(), 2u) << WorldTest::LogText();
  Entity* loadedBall = loadedEntities->FindEntityByName("Ball");
  ASSERT_NE(BodyOf(loadedBall), nullptr);
  EXPECT_EQ(BodyOf(loadedBall)->m_Shapes.size(), 1u);
  // Three seconds in all. Falling 2 units at 9.8 takes about 0.64 s, which leaves the rest for the
  // ball to settle.
  for (int i = 0; i < 300; ++i) {
    loadedEntities->Update();
    loadedScene->Advance(0.01f);
  }
  // The ball fell and came to rest on the ground.
  EXPECT_NEAR(RigidOf(loadedBall).m_Position.y, 1.0f, 0.05f);
  // Saved after stepping, so a level whose bodies have moved must also be written in a form that
  // loads.
  EXPECT_TRUE(loaded.Save("again.lvl"));
  Level again(MakeGuid(11), "again");
  ASSERT_TRUE(again.Load("again.lvl"));
  postal->ReleaseQueued();
}

}  // namespace
}  // namespace PhysicsTest
