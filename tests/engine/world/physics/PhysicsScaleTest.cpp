// A body scaled in the editor collides, weighs and turns at its scaled size, whether
// the scale came with the entity or was set on it afterwards.
#include <string>

#include "tests/engine/world/physics/PhysicsTestSupport.h"

namespace PhysicsTest {
namespace {

struct ScaleCase {
  const char* name;
  Vec3F scale;
  bool setAfterEntering;  // as the editor's scale tool does
};

class PhysicsScaleTest : public PhysicsFixture, public testing::WithParamInterface<ScaleCase> {
 protected:
  Entity* AddCrate(const Vec3F& position) {
    BodySpec crate;
    crate.kind = PhysicsShape::Type::OBB;
    crate.position = position;
    crate.acceleration = Vec3F(0, -9.8f, 0);
    crate.linearDamping = 0.99f;
    crate.angularDamping = 0.8f;
    if (!GetParam().setAfterEntering) crate.scale = GetParam().scale;
    Entity* entity = AddBody("Crate", crate);
    if (GetParam().setAfterEntering) TransformOf(entity)->SetValueVec3F(2, &GetParam().scale);
    return entity;
  }
};

TEST_P(PhysicsScaleTest, RestsOnTheGroundAtItsScaledSize) {
  const Vec3F s = GetParam().scale;
  AddGround();
  Entity* crate = AddCrate(Vec3F(1.0f, 0.5f + 0.5f * s.y + 0.3f, -2.0f));
  Steps(500);
  const RigidBody& rb = RigidOf(crate);
  EXPECT_NEAR(rb.m_Position.y, 0.5f + 0.5f * s.y, 0.05f);
  EXPECT_NEAR(rb.m_Position.x, 1.0f, 0.05f);
  EXPECT_NEAR(rb.m_Position.z, -2.0f, 0.05f);
  ExpectNear(TransformOf(crate)->translation, rb.m_Position, 0.05f);
  ExpectNear(TransformOf(crate)->scale, s);
}

TEST_P(PhysicsScaleTest, ShapeAndInertiaHaveTheScaledSize) {
  const Vec3F s = GetParam().scale;
  Entity* crate = AddCrate(Vec3F(0, 5, 0));
  Frame(0.0f);
  PhysicsBody* body = BodyOf(crate);
  ASSERT_NE(body, nullptr);
  auto* box = static_cast<PhysicsShapeOBB*>(body->FirstShape());
  ExpectNear(box->m_HalfExtents, Vec3F(0.5f * s.x, 0.5f * s.y, 0.5f * s.z));
  // A box of mass m and sides a, b, c: I_x = m (b^2 + c^2) / 12.
  const float m = 10.0f;
  const Vec3F side(s.x, s.y, s.z);
  const Mat3F& inv = RigidOf(crate).m_InvInertiaLocal;
  EXPECT_NEAR(inv.m[0][0], 12.0f / (m * (side.y * side.y + side.z * side.z)), 1e-4f);
  EXPECT_NEAR(inv.m[1][1], 12.0f / (m * (side.z * side.z + side.x * side.x)), 1e-4f);
  EXPECT_NEAR(inv.m[2][2], 12.0f / (m * (side.x * side.x + side.y * side.y)), 1e-4f);
}

// Play and the game run a copy of the edited level: the copy's bodies must have the
// scale too, from their first step on.
TEST_P(PhysicsScaleTest, ACopyOfTheEditedLevelRestsToo) {
  const Vec3F s = GetParam().scale;
  AddGround();
  Entity* crate = AddCrate(Vec3F(1.0f, 0.5f + 0.5f * s.y, -2.0f));
  level->SetFrozen(true);
  Frame(0.0f);  // the editor's frozen pass
  std::unique_ptr<Level> copy(level->Clone(MakeGuid(12)));
  ASSERT_NE(copy, nullptr);
  copy->OnLevelReady();
  auto* copyScene = dynamic_cast<PhysicsScene*>(copy->GetComponent(LevelComponent::Type::PhysicsScene));
  auto* copyEntities = dynamic_cast<EntityManager*>(copy->GetComponent(LevelComponent::Type::EntityManager));
  ASSERT_NE(copyScene, nullptr);
  ASSERT_NE(copyEntities, nullptr);
  Entity* played = copyEntities->FindEntityByName(crate->GetName());
  ASSERT_NE(played, nullptr);
  for (int i = 0; i < 500; ++i) {
    copyEntities->Update();
    copyScene->Advance(0.01f);
  }
  const RigidBody& rb = RigidOf(played);
  EXPECT_NEAR(rb.m_Position.y, 0.5f + 0.5f * s.y, 0.05f);
  EXPECT_NEAR(rb.m_Position.x, 1.0f, 0.05f);
  EXPECT_NEAR(rb.m_Position.z, -2.0f, 0.05f);
  copy.reset();
  postal->ReleaseQueued();
}

INSTANTIATE_TEST_SUITE_P(Scales, PhysicsScaleTest,
                         testing::Values(ScaleCase{"One", Vec3F(1, 1, 1), false},
                                         ScaleCase{"TwoFromTheStart", Vec3F(2, 2, 2), false},
                                         ScaleCase{"TwoSetInTheEditor", Vec3F(2, 2, 2), true},
                                         ScaleCase{"FlatAndWide", Vec3F(3, 0.5f, 1.5f), false},
                                         ScaleCase{"FlatAndWideSetInTheEditor", Vec3F(3, 0.5f, 1.5f), true}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace PhysicsTest
