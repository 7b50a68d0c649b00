#include <cmath>

#include "tests/engine/world/physics/PhysicsTestSupport.h"

namespace PhysicsTest {
namespace {

using K = PhysicsShape::Type;

class PhysicsStackTest : public PhysicsFixture {
 protected:
  void SetUp() override {
    PhysicsFixture::SetUp();
    AddGround();
  }
  // Awake for good, so that the solver alone holds the stack.
  Entity* AddBox(int level) {
    BodySpec box;
    box.kind = K::OBB;
    box.position = Vec3F(0.01f + 0.02f * level, 1.0f + level, 0.0f);
    box.acceleration = Vec3F(0, -9.8f, 0);
    box.linearDamping = 0.99f;
    box.angularDamping = 0.8f;
    return AddBody("Box" + std::to_string(level), box);
  }
};

TEST_F(PhysicsStackTest, ABoxOnTheGroundHoldsStillFor1000Steps) {
  Entity* box = AddBox(0);
  const Vec3F start = RigidOf(box).m_Position;
  double highest = 0;
  for (int i = 0; i < 1000; ++i) {
    Frame(0.01f);
    highest = std::max(highest, double(std::fabs(RigidOf(box).m_Position.y - start.y)));
  }
  const Vec3F end = RigidOf(box).m_Position;
  EXPECT_NEAR(end.x, start.x, 1e-3f);
  EXPECT_NEAR(end.z, start.z, 1e-3f);
  EXPECT_LT(highest, 0.01);
  EXPECT_LT(Vec3Length(RigidOf(box).m_Velocity), 0.2f);
}

// One contact point per pair, taken at a corner of the touching faces, rocks the
// boxes of a stack a little on every step; the stack still stands.
TEST_F(PhysicsStackTest, ATwoBoxStackStandsFor1000Steps) {
  Entity* bottom = AddBox(0);
  Entity* top = AddBox(1);
  for (int i = 0; i < 1000; ++i) Frame(0.01f);
  const Vec3F b = RigidOf(bottom).m_Position, t = RigidOf(top).m_Position;
  EXPECT_NEAR(b.y, 1.0f, 0.02f);
  EXPECT_NEAR(t.y, 2.0f, 0.03f);
  EXPECT_LT(std::hypot(t.x - b.x, t.z - b.z), 0.3f);
  EXPECT_LT(std::hypot(b.x - 0.01f, b.z), 0.05f);
}

}  // namespace
}  // namespace PhysicsTest
