// A body that starts deep in a wide, thin one (a crate scaled up about its centre while
// it sits on the ground slab) is pushed out the shortest way and rests on it.
#include <cmath>
#include <string>

#include "tests/engine/world/physics/PhysicsTestSupport.h"

namespace PhysicsTest {
namespace {

using K = PhysicsShape::Type;

struct DeepCase {
  const char* name;
  float height;    // of the crate's centre; the slab's top is y = 0
  float turn;      // of the crate about y, degrees
  float restY;     // where its centre rests
  bool deep;       // deeper than the shortest way out shows from the centres
};

class PhysicsDeepContactTest : public PhysicsFixture, public testing::WithParamInterface<DeepCase> {
 protected:
  // The ground of the shipped field: a unit box stretched to 400 x 2 x 400.
  Entity* AddSlab() {
    BodySpec ground;
    ground.kind = K::OBB;
    ground.meshScale = Vec3F(400, 2, 400);
    ground.position = Vec3F(0, -1, 0);
    ground.isStatic = true;
    return AddBody("Ground", ground);
  }
  // A crate of side 10, scaled to 2 on its entity, off the slab's centre.
  Entity* AddCrate() {
    BodySpec crate;
    crate.kind = K::OBB;
    crate.meshScale = Vec3F(10, 10, 10);
    crate.position = Vec3F(-25, GetParam().height, 10);
    crate.rotation = Vec3F(0, GetParam().turn, 0);
    crate.scale = Vec3F(2, 2, 2);
    crate.mass = 8;
    crate.acceleration = Vec3F(0, -60, 0);
    crate.linearDamping = 0.99f;
    crate.angularDamping = 0.8f;
    return AddBody("Crate", crate);
  }
};

TEST_P(PhysicsDeepContactTest, TheContactPointsTheShortestWayOut) {
  Entity* ground = AddSlab();
  Entity* crate = AddCrate();
  Frame(0.0f);
  scene->m_Contacts.clear();
  scene->TestPair(*BodyOf(ground), *BodyOf(crate));
  ASSERT_EQ(scene->m_Contacts.size(), 1u);
  const Contact& c = scene->m_Contacts[0];
  // From the crate toward the ground: the ground down, the crate up onto the top.
  ExpectNear(c.m_Normal, Vec3F(0, -1, 0), 1e-3f);
  EXPECT_NEAR(c.m_Depth, GetParam().restY - GetParam().height, 1e-2f);
  if (GetParam().deep) {
    // The push meets the crate under its centre, so it does not turn it.
    EXPECT_NEAR(c.m_Point.x, -25.0f, 1e-2f);
    EXPECT_NEAR(c.m_Point.z, 10.0f, 1e-2f);
  }
}

TEST_P(PhysicsDeepContactTest, RisesOntoTheSlabAndRests) {
  AddSlab();
  Entity* crate = AddCrate();
  float top = GetParam().height;
  for (int i = 0; i < 500; ++i) {
    Frame(0.01f);
    const Vec3F p = RigidOf(crate).m_Position;
    SCOPED_TRACE(testing::Message() << "step " << i);
    ASSERT_NEAR(p.x, -25.0f, 0.1f);
    ASSERT_NEAR(p.z, 10.0f, 0.1f);
    top = std::max(top, p.y);
    EXPECT_LT(Vec3Length(RigidOf(crate).m_Velocity), 20.0f);
  }
  EXPECT_NEAR(RigidOf(crate).m_Position.y, GetParam().restY, 0.05f);
  EXPECT_LT(top, GetParam().restY + 0.1f);
}

INSTANTIATE_TEST_SUITE_P(Overlaps, PhysicsDeepContactTest,
                         testing::Values(DeepCase{"CentreOnTheTop", 0.0f, 0.0f, 10.0f, true},
                                         DeepCase{"CentreInTheSlabTurned", -0.5f, 20.0f, 10.0f, true},
                                         DeepCase{"BottomInTheSlabTurned", 8.5f, 35.0f, 10.0f, false}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace PhysicsTest
