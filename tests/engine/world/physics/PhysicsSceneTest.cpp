#include <cmath>

#include "tests/engine/world/physics/PhysicsTestSupport.h"

namespace PhysicsTest {
namespace {

class PhysicsSceneTest : public PhysicsFixture {};

TEST_F(PhysicsSceneTest, SceneIsComponentOneAndJoinsTheServiceUntilRemoved) {
  EXPECT_EQ(scene->GetType(), LevelComponent::Type::PhysicsScene);
  ASSERT_EQ(physics->GetScenes().size(), 1u);
  EXPECT_EQ(physics->GetScenes()[0], scene);
  level->DestroyComponents();
  EXPECT_TRUE(physics->GetScenes().empty());
}

TEST_F(PhysicsSceneTest, TheServiceStepsEachSceneByItsLevelsFrameTime) {
  BodySpec spec;
  spec.velocity = Vec3F(1, 0, 0);
  Entity* e = AddBody("Rock", spec);
  level->SetFrozen(false);
  level->UpdateTimer();  // starts the level's clock
  counter += Platform::QueryPerformanceFrequency() / 40;  // 0.025 s
  level->UpdateTimer();
  ASSERT_TRUE(physics->OnUpdate());
  EXPECT_NEAR(RigidOf(e).m_Position.x, 0.02f, 1e-6f);
  EXPECT_NEAR(scene->m_Accumulator, 0.005f, 1e-6f);
}

TEST_F(PhysicsSceneTest, BodyTakesPoseSettingsAndTheShapesOfItsTree) {
  BodySpec spec;
  spec.kind = PhysicsShape::Type::OBB;
  spec.half = Vec3F(1, 2, 3);
  spec.position = Vec3F(4, 5, 6);
  spec.rotation = Vec3F(0, 90, 0);
  spec.mass = 4.0f;
  spec.group = 3;
  spec.mask = 0x28;
  Entity* e = AddBody("Crate_0", spec);
  PhysicsBody* body = BodyOf(e);
  ASSERT_NE(body, nullptr);
  ASSERT_EQ(body->m_Shapes.size(), 1u);
  EXPECT_EQ(body->m_Shapes[0]->m_pEntity, e);
  EXPECT_EQ(body->m_Group, 3);
  EXPECT_EQ(body->m_Mask, 0x28u);
  const RigidBody& rb = *body->m_pRigidBody;
  EXPECT_FLOAT_EQ(rb.m_InvMass, 0.25f);
  EXPECT_EQ(rb.m_Position, Vec3F(4, 5, 6));
  EXPECT_NEAR(rb.m_Orientation.y, 0.7071068f, 1e-5f);
  // The box keeps its size from the world scale; its inertia is that of a 2x4x6 box.
  auto* box = static_cast<PhysicsShapeOBB*>(body->m_Shapes[0]);
  ExpectNear(box->m_HalfExtents, Vec3F(1, 2, 3));
  EXPECT_NEAR(rb.m_InvInertiaLocal.m[0][0], 12.0f / (4.0f * (16 + 36)), 1e-5f);
  EXPECT_NEAR(rb.m_InvInertiaLocal.m[1][1], 12.0f / (4.0f * (36 + 4)), 1e-5f);
  EXPECT_NEAR(rb.m_InvInertiaLocal.m[2][2], 12.0f / (4.0f * (16 + 4)), 1e-5f);
  ExpectNear(box->m_LocalCorners[0], Vec3F(-1, 2, 3));
  ExpectNear(box->m_LocalCorners[7], Vec3F(1, -2, -3));
  // R maps the body's x axis to world -z for a quarter turn about y.
  EXPECT_NEAR(rb.m_Transform.m[2][0], -1.0f, 1e-5f);
  EXPECT_FLOAT_EQ(rb.m_Transform.m[1][3], 5.0f);
}

TEST_F(PhysicsSceneTest, RemovingTheEntityRemovesItsBody) {
  Entity* a = AddBody("A", BodySpec{});
  AddBody("B", BodySpec{});
  ASSERT_EQ(scene->GetBodies().size(), 2u);
  PhysicsBody* second = scene->GetBodies()[1];
  a->SetPendingDeletion();
  entities->Update();
  ASSERT_EQ(scene->GetBodies().size(), 1u);
  EXPECT_EQ(scene->GetBodies()[0], second);
}

// A mesh object that changes its collision kind deletes the shape its body took: the
// body goes on with the new shape, or with none.
TEST_F(PhysicsSceneTest, ABodyFollowsItsMeshObjectsNewCollisionKind) {
  AddGround();
  BodySpec spec;
  spec.position = Vec3F(0, 3, 0);
  spec.acceleration = Vec3F(0, -9.8f, 0);
  Entity* e = AddBody("Crate", spec);
  auto* mesh = static_cast<MeshObject*>(e->GetSceneNode()->children[0].Get());
  Steps(5);
  mesh->SetCollisionShape(PhysicsShape::Type::OBB, 0);
  Steps(300);
  const PhysicsBody* body = BodyOf(e);
  ASSERT_EQ(body->m_Shapes.size(), 1u);
  EXPECT_EQ(body->m_Shapes[0], mesh->GetCollisionShape());
  EXPECT_EQ(body->m_Shapes[0]->m_pEntity, e);
  ExpectNear(static_cast<const PhysicsShapeOBB*>(body->m_Shapes[0])->m_HalfExtents, Vec3F(0.5f, 0.5f, 0.5f));
  EXPECT_NEAR(RigidOf(e).m_Position.y, 1.0f, 0.05f) << "it rests on the ground as a box";
  mesh->SetCollisionShape(0, 0);
  Steps(100);
  EXPECT_TRUE(BodyOf(e)->m_Shapes.empty());
  EXPECT_LT(RigidOf(e).m_Position.y, 0.0f) << "nothing holds it up any more";
}

// Frames of one length; the body moves at 1 unit/s along x, so a step is 0.01.
struct AccumulatorCase {
  const char* name;
  float frame;
  int frames;
  int steps;
  float written;  // the interpolated x written back
};

TEST_F(PhysicsSceneTest, AccumulatorRunsWholeStepsAndInterpolatesTheRest) {
  const AccumulatorCase cases[] = {
      {"one and a half steps", 0.015f, 1, 1, 0.005f},
      // A long frame adds 0.25 s only; in floats that is 24 steps and just under one left.
      {"a long frame", 0.5f, 1, 24, 0.25f - 0.01f},
      {"many small frames", 0.001f, 1000, 100, 0.99f},
      {"exactly one step", 0.01f, 3, 3, 0.02f},
  };
  for (const AccumulatorCase& c : cases) {
    SCOPED_TRACE(c.name);
    BodySpec spec;
    spec.velocity = Vec3F(1, 0, 0);
    Entity* e = AddBody(c.name, spec);
    for (int i = 0; i < c.frames; ++i) scene->Advance(c.frame);
    const RigidBody& rb = RigidOf(e);
    EXPECT_EQ(int(std::lround(rb.m_Position.x / 0.01f)), c.steps);
    EXPECT_NEAR(TransformOf(e)->translation.x, c.written, 2e-4f);
    EXPECT_GE(scene->m_Accumulator, 0.0f);
    EXPECT_LT(scene->m_Accumulator, scene->m_TimeStep);
    e->SetPendingDeletion();
    entities->Update();
    scene->m_Accumulator = 0.0f;
  }
}

// Whatever share of a step is left over, a body that does not move writes back the very
// position it holds: a resting character must not creep by rounding as frame times vary.
TEST_F(PhysicsSceneTest, ABodyAtRestWritesBackExactlyWhereItIs) {
  BodySpec spec;
  spec.position = Vec3F(13, 71, -910);
  Entity* e = AddBody("MainChar", spec);
  for (int i = 1; i <= 200; ++i) {
    scene->Advance(0.0001f * float(i % 97 + 1));
    ASSERT_EQ(TransformOf(e)->translation, Vec3F(13, 71, -910)) << "frame " << i << ", left " << scene->m_Accumulator;
  }
}

TEST_F(PhysicsSceneTest, FreeFallFollowsTheStepsClosedForm) {
  BodySpec spec;
  spec.acceleration = Vec3F(0, -9.8f, 0);
  spec.position = Vec3F(0, 100, 0);
  Entity* e = AddBody("Rock", spec);
  const int n = 150;
  for (int i = 0; i < n; ++i) scene->Advance(0.01f);
  const RigidBody& rb = RigidOf(e);
  // Velocity first, then position: y_n = y0 - g h^2 n (n + 1) / 2.
  const double h = 0.01, g = 9.8;
  EXPECT_NEAR(rb.m_Position.y, 100.0 - g * h * h * n * (n + 1) / 2.0, 1e-3);
  EXPECT_NEAR(rb.m_Velocity.y, -g * h * n, 1e-3);
  // Against the continuous fall the scheme is one step's worth of speed ahead.
  const double t = n * h;
  EXPECT_NEAR(rb.m_Position.y, 100.0 - 0.5 * g * t * t, g * h * t);
}

TEST_F(PhysicsSceneTest, DampingIsTheShareKeptPerSecond) {
  BodySpec spec;
  spec.velocity = Vec3F(10, 0, 0);
  spec.angularVelocity = Vec3F(0, 4, 0);
  spec.linearDamping = 0.5f;
  spec.angularDamping = 0.25f;
  Entity* e = AddBody("Spinner", spec);
  for (int i = 0; i < 100; ++i) scene->Advance(0.01f);
  EXPECT_NEAR(RigidOf(e).m_Velocity.x, 5.0f, 1e-3f);
  EXPECT_NEAR(RigidOf(e).m_AngularVelocity.y, 1.0f, 1e-3f);
}

TEST_F(PhysicsSceneTest, MainCharacterKeepsItsOrientation) {
  BodySpec spec;
  spec.angularVelocity = Vec3F(0, 3, 0);
  spec.isMainChar = true;
  Entity* e = AddBody("MainChar", spec);
  Steps(20);
  EXPECT_EQ(RigidOf(e).m_Orientation, QuaternionF(0, 0, 0, 1));
}

TEST_F(PhysicsSceneTest, SlowMotionSparesTheMainCharacterAndGrabbedBodies) {
  BodySpec spec;
  spec.velocity = Vec3F(1, 0, 0);
  spec.acceleration = Vec3F(0, -10, 0);
  Entity* plain = AddBody("Plain", spec);
  spec.position.z = 50;
  Entity* grabbed = AddBody("Grabbed", spec);
  spec.position.z = 100;
  spec.isMainChar = true;
  Entity* player = AddBody("MainChar", spec);
  RigidOf(grabbed).m_IsGrabbed = true;
  scene->m_SlowMotion = true;
  scene->Advance(0.01f);
  EXPECT_FLOAT_EQ(RigidOf(plain).m_Position.x, 0.001f);
  EXPECT_FLOAT_EQ(RigidOf(plain).m_Velocity.y, -0.01f);
  EXPECT_FLOAT_EQ(RigidOf(grabbed).m_Position.x, 0.01f);
  EXPECT_FLOAT_EQ(RigidOf(player).m_Velocity.y, -0.1f);
}

TEST_F(PhysicsSceneTest, ZeroOrientationNormalisesToTheIdentityBeforeUse) {
  QuaternionF q(0, 0, 0, 0);
  QuaternionNormalize(q);
  EXPECT_EQ(q, QuaternionF(1, 0, 0, 0));
}

TEST_F(PhysicsSceneTest, WriteBackKeepsTheDegreesEqualToTheQuaternion) {
  BodySpec spec;
  spec.angularVelocity = Vec3F(0.3f, 1.2f, -0.4f);
  Entity* e = AddBody("Spinner", spec);
  Steps(37);
  const EntityModelTransformProperty* t = TransformOf(e);
  const QuaternionF fromDegrees =
      QuaternionFromEuler(Vec3F(t->rotation.x * 0.017453289f, t->rotation.y * 0.017453289f, t->rotation.z * 0.017453289f));
  const float dot = fromDegrees.x * t->orientation.x + fromDegrees.y * t->orientation.y +
                    fromDegrees.z * t->orientation.z + fromDegrees.w * t->orientation.w;
  EXPECT_NEAR(std::fabs(dot), 1.0f, 1e-5f);
  EXPECT_GT(std::fabs(t->rotation.y), 1.0f);
}

TEST_F(PhysicsSceneTest, WriteBackAndFrozenSyncSkipABodyWithoutATransform) {
  BodySpec spec;
  spec.velocity = Vec3F(1, 0, 0);
  spec.transform = false;
  Entity* bare = AddBody("Bare", spec);
  spec.transform = true;
  spec.position = Vec3F(5, 0, 0);
  Entity* moving = AddBody("Moving", spec);
  ASSERT_EQ(scene->GetBodies()[0], BodyOf(bare));
  Steps(10);
  EXPECT_NEAR(TransformOf(moving)->translation.x, 5.09f, 1e-4f);
  // Frozen: the bodies follow their entities, the bare one staying where it is.
  TransformOf(moving)->translation = Vec3F(-3, 2, 1);
  scene->Advance(0.0f);
  EXPECT_EQ(RigidOf(moving).m_Position, Vec3F(-3, 2, 1));
  EXPECT_FLOAT_EQ(RigidOf(moving).m_Transform.m[0][3], -3.0f);
  EXPECT_NEAR(RigidOf(bare).m_Position.x, 0.1f, 1e-4f);
}

TEST_F(PhysicsSceneTest, FrozenLevelOnlySyncsBodies) {
  BodySpec spec;
  spec.velocity = Vec3F(1, 0, 0);
  Entity* e = AddBody("Rock", spec);
  level->SetFrozen(true);
  for (int i = 0; i < 5; ++i) {
    level->UpdateTimer();
    scene->Step();
  }
  EXPECT_EQ(RigidOf(e).m_Position, Vec3F());
}

}  // namespace
}  // namespace PhysicsTest
