/*
 * Checks the physics calls of the script libraries against the rigid bodies and the physics scene
 * behind them. SetUp makes one entity with a built body and two without, so that each call can be
 * tried where it has something to act on and where it has not. The tests run Lua chunks, then read
 * the C++ fields directly to see what arrived, or write scene fields first and let the scripts
 * read them. No test steps the simulation, so a velocity or position stays as the last call left
 * it.
 */
#include <gtest/gtest.h>

#include <memory>

#include "engine/scene/MeshObject.h"
#include "engine/world/physics/PhysicsProperty.h"
#include "engine/world/physics/PhysicsScene.h"
#include "game/network/NetworkService.h"
#include "tests/game/lc/LibraryFixture.h"

namespace LibraryTest {
namespace {

// The three entities cover the ways a body can be present or missing: ball has a scene graph with
// a shape and a physics property, unbuilt has the property but no shape to build from, and marker
// has neither.
class lcEntityPhysicsTest : public LibraryFixture {
 protected:
  void SetUp() override {
    LibraryFixture::SetUp();
    AddShapeGraph("BallGraph", PhysicsShape::Type::Sphere, Vec3F(1, 1, 1));
    ball = AddEntity(AddModel("Ball", {SceneGraphProperty("BallGraph"), Physics(2, 6)}), "ball");
    unbuilt = AddEntity(AddModel("Unbuilt", {Physics(4, 1)}), "unbuilt");
    marker = AddEntity(AddModel("Marker"), "marker");
    scene = dynamic_cast<PhysicsScene*>(level->GetComponent(LevelComponent::Type::PhysicsScene));
    ASSERT_NE(scene, nullptr);
    // The tests dereference Body(ball) without a check, so a missing body has to stop them here.
    ASSERT_NE(Body(ball), nullptr);
  }
  // The model given the property through AddModel takes it, so each call makes a new one and
  // nothing here deletes it.
  static EntityModelPhysicsProperty* Physics(uint32_t group, uint32_t mask) {
    auto* property = new EntityModelPhysicsProperty;
    property->m_CollisionGroup = group;
    property->m_TargetCollisionGroup = mask;
    return property;
  }
  // Shared by the tests with and without a network service. Platform_1, still and hero lie 3 units
  // from the bomb, just as near does, so distance cannot be why they stay at rest; far is the one
  // that is out of reach.
  void Explode() {
    AddBall("bomb", Vec3F(0, 0, 0));
    AddBall("near", Vec3F(3, 0, 0));
    AddBall("far", Vec3F(50, 0, 0));
    AddBall("Platform_1", Vec3F(0, 3, 0));
    AddBall("still", Vec3F(-3, 0, 0), true);
    AddBall("hero", Vec3F(0, 0, 3), false, true);
    AddBall("stone", Vec3F(0, 0, -60), true);
    // The second case builds on the first: near must keep exactly the 100 it got from the bomb, so
    // any further push from stone, marker or unbuilt would show.
    RunCases({
        {"lcEntity.explosion(10, bomb) return lcEntity.get_velocity(near), lcEntity.get_velocity(far), "
         "lcEntity.get_velocity(Platform_1), lcEntity.get_velocity(still), lcEntity.get_velocity(hero)",
         "{100, 0, 0} {0, 0, 0} {0, 0, 0} {0, 0, 0} {0, 0, 0}"},
        // A static source pushes nothing; without a body nothing happens.
        {"lcEntity.explosion(100, stone) lcEntity.explosion(100, marker) lcEntity.explosion(100, unbuilt) "
         "return lcEntity.get_velocity(near), lcEntity.get_velocity(far)",
         "{100, 0, 0} {0, 0, 0}"},
    });
  }
  // Gives null both for an entity without a physics property and for one whose property has no
  // body.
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
  // The cases run in order on the same ball, and the position and orientation they leave are
  // checked on the body afterwards.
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
  // A turn of 0.5 radians about y is stored as a quaternion with y = sin(0.5 / 2), about 0.247.
  // Read as degrees, the same number would give about 0.004.
  EXPECT_NEAR(body.m_Orientation.y, std::sin(0.25f), 1e-6f);
  Run("lcEntity.set_orientation_physics({0, 0, 0}, ball) lcEntity.set_isgrabbed_physics(true, ball)");
  EXPECT_EQ(body.m_Orientation, QuaternionF(0, 0, 0, 1));
  EXPECT_TRUE(body.m_IsGrabbed);
  // nil counts as false in Lua, so it releases the body that true had grabbed.
  Run("lcEntity.set_isgrabbed_physics(nil, ball)");
  EXPECT_FALSE(body.m_IsGrabbed);
}

TEST_F(lcEntityPhysicsTest, GroupsReachTheBodyOnlyWhenItIsBuilt) {
  // The answer is still 2, the group the body was built with, although the property already holds
  // 3.
  EXPECT_EQ(Run("lcEntity.SetCollisionGroup(3, ball) lcEntity.SetTargetCollisionGroup(12, ball) "
                "return lcEntity.Get_CollisionGroup_Physics(ball)"),
            "2");
  EntityModelPhysicsProperty& property = *PhysicsPropertyOf(ball);
  EXPECT_EQ(property.m_CollisionGroup, 3u);
  EXPECT_EQ(property.m_TargetCollisionGroup, 12u);
  // Building again carries the property's group 3 and mask 12 over to the body. The body is looked
  // up through the property afterwards, as a pointer taken earlier need not survive this.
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
  // Written by hand in place of a simulation step; both lists must be set before the scripts ask.
  scene->m_MainCharNormals = {Vec3F(0, 0.3f, 0), Vec3F(0, 0.9f, 0)};
  scene->m_MainCharContacts = {"Platform_0", "Platform"};
  // can_jump wants some normal whose y is above the limit: 0.9 passes 0.5 but not 0.9 itself, and
  // the string '-1' is taken as a number. The entity only leads to the scene, so marker works
  // without a body. Contact names must match in full and in case.
  RunCases({
      {"return lcEntity.can_jump(0.5, marker), lcEntity.can_jump(0.9, ball), lcEntity.can_jump('-1', ball)",
       "true false true"},
      {"return lcEntity.in_contact_mainchar('Platform', marker), lcEntity.in_contact_mainchar('platform', marker), "
       "lcEntity.in_contact_mainchar('Platform_', marker)",
       "true false false"},
  });
  Run("lcEntity.set_slow_down(true, marker)");
  EXPECT_TRUE(scene->m_SlowMotion);
  // Clears through lcLevel the flag that lcEntity set, which shows that both libraries act on the
  // same scene.
  Run("lcLevel.set_slow_down(false, level)");
  EXPECT_FALSE(scene->m_SlowMotion);
  Run("lcLevel.drop_objects(-9.5, 5, true, level)");
  EXPECT_EQ(scene->m_CollapseGravity, -9.5f);
  EXPECT_EQ(scene->m_CollapseOffset, 5.0f);
  EXPECT_TRUE(scene->m_CollapseMode);
  Run("lcLevel.drop_objects(0, 0, false, level)");
  EXPECT_FALSE(scene->m_CollapseMode);
}

TEST_F(lcEntityPhysicsTest, ExplosionsPushWhatLiesAround) { Explode(); }

// Out of a session the notice reaches no peer; the push is the same.
TEST_F(lcEntityPhysicsTest, ExplosionsWithANetworkServiceOutOfSession) {
  // The manager takes ownership of the service. It is added after SetUp, so the entities of
  // Explode are made with it present.
  manager.AddService(std::make_unique<NetworkService>());
  Explode();
  EXPECT_TRUE(Errors().empty());
}

TEST_F(lcEntityPhysicsTest, AnExplosionPushesTheBodiesAroundTheEntity) {
  Entity* other = AddEntity(AddModel("Ball2", {SceneGraphProperty("BallGraph"), Physics(2, 6)}), "other");
  ASSERT_NE(Body(other), nullptr);
  // Both balls start at the origin, so other is moved along x first; the push then has a direction
  // and shows in the x velocity.
  Run("lcEntity.set_position_physics({3, 0, 0}, other) lcEntity.explosion(10, ball)");
  EXPECT_NEAR(Body(other)->m_Velocity.x, 100.0f, 1e-3f);
  EXPECT_EQ(Body(ball)->m_Velocity, Vec3F()) << "the source stays";
  Run("lcEntity.explosion(10, unbuilt) lcEntity.explosion(10, marker)");  // no body: nothing
  EXPECT_NEAR(Body(other)->m_Velocity.x, 100.0f, 1e-3f);
}

}  // namespace
}  // namespace LibraryTest
