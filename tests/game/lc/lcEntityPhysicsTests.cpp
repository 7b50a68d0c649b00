#include <gtest/gtest.h>

#include "engine/scene/MeshObject.h"
#include "engine/world/physics/PhysicsProperty.h"
#include "engine/world/physics/PhysicsScene.h"
#include "tests/game/lc/LibraryFixture.h"

namespace LibraryTest {
namespace {

class lcEntityPhysicsTest : public LibraryFixture {
 protected:
  void SetUp() override {
    LibraryFixture::SetUp();
    AssetSceneGraph* graph = AddSceneGraph("BallGraph");
    RefPtr<MeshObject> mesh(new MeshObject);
    mesh->localBound.SetFromPoints(Vec3F(-1, -1, -1), Vec3F(1, 1, 1));
    mesh->SetCollisionShape(PhysicsShape::Type::Sphere, 0);
    graph->GetSceneGraph()->AddChild(RefPtr<SceneObject>(mesh.Get()));
    ball = AddEntity(AddModel("Ball", {SceneGraphProperty("BallGraph"), Physics(2, 6)}), "ball");
    unbuilt = AddEntity(AddModel("Unbuilt", {Physics(4, 1)}), "unbuilt");
    marker = AddEntity(AddModel("Marker"), "marker");
    scene = dynamic_cast<PhysicsScene*>(level->GetComponent(LevelComponent::Type::PhysicsScene));
    ASSERT_NE(scene, nullptr);
    ASSERT_NE(Body(ball), nullptr);
  }
  static EntityModelPhysicsProperty* Physics(uint32_t group, uint32_t mask) {
    auto* property = new EntityModelPhysicsProperty;
    property->m_CollisionGroup = group;
    property->m_TargetCollisionGroup = mask;
    return property;
  }
  static RigidBody* Body(Entity* e) {
    EntityModelPhysicsProperty* p = PhysicsPropertyOf(e);
    return p && p->m_pBody ? p->m_pBody->m_pRigidBody : nullptr;
  }

  Entity* ball = nullptr;
  Entity* unbuilt = nullptr;
  Entity* marker = nullptr;
  PhysicsScene* scene = nullptr;
};

TEST_F(lcEntityPhysicsTest, BodyStateIsReadAndWrittenDirectly) {
  RunCases({
      {"return lcEntity.get_position_physics(ball)", "{0, 0, 0}"},
      {"lcEntity.set_position_physics({1, 2, 3}, ball) return lcEntity.get_position_physics(ball)", "{1, 2, 3}"},
      {"lcEntity.set_velocity({0, 9, 0}, ball) return lcEntity.get_velocity(ball)", "{0, 9, 0}"},
      {"lcEntity.set_rotation_physics({0, 1, 0}, ball) return lcEntity.get_rotation_physics(ball)", "{0, 1, 0}"},
      // Radians here, where the Transform functions take degrees.
      {"lcEntity.set_orientation_physics({0, 0.5, 0}, ball) return lcEntity.get_orientation_physics(ball)",
       "{0, 0.5, 0}"},
      // Without a body, or without the property, nothing is read or written.
      {"lcEntity.set_velocity({1, 1, 1}, unbuilt) return lcEntity.get_velocity(unbuilt), "
       "lcEntity.get_position_physics(marker), lcEntity.get_orientation_physics(unbuilt)",
       "{0, 0, 0} {0, 0, 0} {0, 0, 0}"},
      {"return lcEntity.Get_CollisionGroup_Physics(ball), lcEntity.Get_CollisionGroup_Physics(unbuilt), "
       "lcEntity.Get_CollisionGroup_Physics(marker)",
       "2 -1 -1"},
  });
  RigidBody& body = *Body(ball);
  EXPECT_EQ(body.m_Position, Vec3F(1, 2, 3));
  EXPECT_NEAR(body.m_Orientation.y, std::sin(0.25f), 1e-6f);
  Run("lcEntity.set_orientation_physics({0, 0, 0}, ball) lcEntity.set_isgrabbed_physics(true, ball)");
  EXPECT_EQ(body.m_Orientation, QuaternionF(0, 0, 0, 1));
  EXPECT_TRUE(body.m_IsGrabbed);
  Run("lcEntity.set_isgrabbed_physics(nil, ball)");
  EXPECT_FALSE(body.m_IsGrabbed);
}

TEST_F(lcEntityPhysicsTest, GroupsReachTheBodyOnlyWhenItIsBuilt) {
  EXPECT_EQ(Run("lcEntity.SetCollisionGroup(3, ball) lcEntity.SetTargetCollisionGroup(12, ball) "
                "return lcEntity.Get_CollisionGroup_Physics(ball)"),
            "2");
  EntityModelPhysicsProperty& property = *PhysicsPropertyOf(ball);
  EXPECT_EQ(property.m_CollisionGroup, 3u);
  EXPECT_EQ(property.m_TargetCollisionGroup, 12u);
  property.BuildBody();
  EXPECT_EQ(Run("return lcEntity.Get_CollisionGroup_Physics(ball)"), "3");
  EXPECT_EQ(property.m_pBody->m_Mask, 12u);
  // Out of range is kept as given.
  Run("lcEntity.SetCollisionGroup(40, ball) lcEntity.SetCollisionGroup(1, marker)");
  EXPECT_EQ(property.m_CollisionGroup, 40u);
}

TEST_F(lcEntityPhysicsTest, TheMainCharactersContactsAndTheSceneModes) {
  RunCases({
      {"return lcEntity.can_jump(0.5, marker), lcEntity.in_contact_mainchar('Platform', marker)", "false false"},
  });
  scene->m_MainCharNormals = {Vec3F(0, 0.3f, 0), Vec3F(0, 0.9f, 0)};
  scene->m_MainCharContacts = {"Platform_0", "Platform"};
  RunCases({
      {"return lcEntity.can_jump(0.5, marker), lcEntity.can_jump(0.9, ball), lcEntity.can_jump('-1', ball)",
       "true false true"},
      {"return lcEntity.in_contact_mainchar('Platform', marker), lcEntity.in_contact_mainchar('platform', marker), "
       "lcEntity.in_contact_mainchar('Platform_', marker)",
       "true false false"},
  });
  Run("lcEntity.set_slow_down(true, marker)");
  EXPECT_TRUE(scene->m_SlowMotion);
  Run("lcLevel.set_slow_down(false, level)");
  EXPECT_FALSE(scene->m_SlowMotion);
  Run("lcLevel.drop_objects(-9.5, 5, true, level)");
  EXPECT_EQ(scene->m_CollapseGravity, -9.5f);
  EXPECT_EQ(scene->m_CollapseOffset, 5.0f);
  EXPECT_TRUE(scene->m_CollapseMode);
  Run("lcLevel.drop_objects(0, 0, false, level)");
  EXPECT_FALSE(scene->m_CollapseMode);
}

}  // namespace
}  // namespace LibraryTest
