/*
 * Checks when a body falls asleep, that it then holds still, and that a hit or an explosion wakes
 * it. Each test puts a ball on the ground slab made in SetUp and steps until it sleeps; the wake
 * tests need that sleep before they disturb the ball.
 */
#include "tests/engine/world/physics/PhysicsTestSupport.h"

namespace PhysicsTest {
namespace {

using K = PhysicsShape::Type;

class PhysicsSleepTest : public PhysicsFixture {
 protected:
  void SetUp() override {
    PhysicsFixture::SetUp();
    AddGround();
  }
  static BodySpec Ball(Vec3F position) {
    BodySpec spec;
    spec.position = position;
    spec.acceleration = Vec3F(0, -9.8f, 0);
    spec.canSleep = true;
    spec.sleepEpsilon = 0.5f;
    spec.linearDamping = 0.9f;
    return spec;
  }
  // Steps until the body sleeps; -1 when it does not within the limit.
  int StepsToSleep(Entity* e, int limit) {
    // Counts from 1, so a result above 0 means that the body slept.
    for (int i = 1; i <= limit; ++i) {
      Frame(0.01f);
      if (!RigidOf(e).m_Awake) return i;
    }
    return -1;
  }
};

TEST_F(PhysicsSleepTest, ARestingBodyFallsAsleepAndStaysPut) {
  // 1.0 is the resting height, the slab's top at 0.5 plus the ball's radius of 0.5, so no fall
  // delays the sleep.
  Entity* ball = AddBody("Ball", Ball(Vec3F(0.3f, 1.0f, 0)));
  const int steps = StepsToSleep(ball, 1000);
  ASSERT_GT(steps, 0);
  // It starts at twice its epsilon and the average halves each second.
  EXPECT_GT(steps, 90);
  const Vec3F rest = RigidOf(ball).m_Position;
  EXPECT_NEAR(rest.y, 1.0f, 0.02f);
  Steps(200);
  EXPECT_FALSE(RigidOf(ball).m_Awake);
  EXPECT_EQ(RigidOf(ball).m_Position, rest);
  EXPECT_EQ(RigidOf(ball).m_Velocity, Vec3F());
}

TEST_F(PhysicsSleepTest, ASleeperWakesWhenSomethingLandsOnIt) {
  Entity* ball = AddBody("Ball", Ball(Vec3F(0.3f, 1.0f, 0)));
  ASSERT_GT(StepsToSleep(ball, 1000), 0);
  Entity* falling = AddBody("Falling", Ball(Vec3F(0.35f, 3.0f, 0)));
  bool woke = false;
  for (int i = 0; i < 100 && !woke; ++i) {
    Frame(0.01f);
    woke = RigidOf(ball).m_Awake;
  }
  EXPECT_TRUE(woke);
  EXPECT_TRUE(RigidOf(falling).m_Awake);
}

TEST_F(PhysicsSleepTest, ASleeperWakesWhenAnExplosionPushesIt) {
  Entity* ball = AddBody("Ball", Ball(Vec3F(0.3f, 1.0f, 0)));
  ASSERT_GT(StepsToSleep(ball, 1000), 0);
  BodySpec bomb;
  bomb.position = Vec3F(3.3f, 1.0f, 0);
  Entity* source = AddBody("ExplosiveRock_0", bomb);
  const Vec3F rest = RigidOf(ball).m_Position;
  scene->Explosion(BodyOf(source), 5.0f);
  Frame(0.01f);
  EXPECT_TRUE(RigidOf(ball).m_Awake);
  // Passing 0.5 in one step of 0.01 s takes a speed above 50, directed away from the source 3
  // units off on the +x side.
  EXPECT_LT(RigidOf(ball).m_Position.x, rest.x - 0.5f);
}

TEST_F(PhysicsSleepTest, ABodyThatCannotSleepStaysAwake) {
  BodySpec spec = Ball(Vec3F(0.3f, 1.0f, 0));
  spec.canSleep = false;
  Entity* ball = AddBody("Ball", spec);
  // 500 steps are about five times what a ball that may sleep needs.
  EXPECT_EQ(StepsToSleep(ball, 500), -1);
}

}  // namespace
}  // namespace PhysicsTest
