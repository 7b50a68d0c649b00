/*
 * Runs short Lua chunks against the lcEntity transform functions, compares their printed results
 * with expected text, and then checks from C++ what reached the transform property, the scene node
 * and the camera. Four entities split the cases: one with a scene node, one with a camera, one
 * with neither, and one for which even the position lookup fails. Rows of one RunCases table work
 * on the same entities in order, so a later row, and the C++ checks after the table, see what
 * earlier rows wrote.
 */
#include <gtest/gtest.h>

#include "engine/scene/Camera.h"
#include "engine/scene/SceneObject.h"
#include "tests/game/lc/LibraryFixture.h"

namespace LibraryTest {
namespace {

class lcEntityTransformTest : public LibraryFixture {
 protected:
  // The scene graph is added before the Rock model, whose property refers to it by name.
  void SetUp() override {
    LibraryFixture::SetUp();
    AddSceneGraph("Boulder");
    rock = AddEntity(AddModel("Rock", {SceneGraphProperty("Boulder")}), "rock", Vec3F(1, 2, 3));
    cam = AddEntity(AddModel("Cam", {new EntityModelCameraProperty}), "cam");
    // With no extra property, marker keeps a transform but has no scene node, so get_up fails on
    // it while the functions that use only the stored transform work.
    marker = AddEntity(AddModel("Marker"), "marker");
    // The last argument sets ghost apart from marker: its position lookup answers false, and its
    // rotation and scale read as zeros, not as the defaults {0, 0, 0} and {1, 1, 1}.
    ghost = AddEntity(AddModel("Ghost", {new EntityModelLightingProperty}, false), "ghost");
  }
  // Call this only for an entity whose model has a camera property; the lookup is cast and
  // dereferenced without a check. The reference is to the live camera, so a test can change its
  // parameters through it.
  Camera& CameraOf(Entity* e) {
    return *static_cast<EntityModelCameraProperty*>(e->GetModel()->GetProperty(EntityModelProperty::Type::Camera))
                ->GetCamera();
  }

  Entity* rock = nullptr;
  Entity* cam = nullptr;
  Entity* marker = nullptr;
  Entity* ghost = nullptr;
};

TEST_F(lcEntityTransformTest, PositionRotationAndScale) {
  RunCases({
      {"return lcEntity.get_position(rock)", "true {1, 2, 3}"},
      {"return lcEntity.get_position(ghost)", "false {0, 0, 0}"},
      // set_position reports false also when it wrote the position.
      {"return lcEntity.set_position({4, 5, 6}, rock), lcEntity.get_position(rock)", "false true {4, 5, 6}"},
      {"return lcEntity.set_position({4, 5, 6}, ghost)", "false"},
      {"return lcEntity.get_rotation(rock)", "{0, 0, 0}"},
      {"lcEntity.set_rotation({0, 90, 0}, rock) return lcEntity.get_rotation(rock)", "{0, 90, 0}"},
      {"return lcEntity.get_rotation(ghost), lcEntity.set_rotation({1, 2, 3}, ghost)", "{0, 0, 0}"},
      {"return lcEntity.get_scale(rock)", "{1, 1, 1}"},
      {"lcEntity.set_scale({2, 3, 4}, rock) return lcEntity.get_scale(rock)", "{2, 3, 4}"},
      {"return lcEntity.get_scale(ghost)", "{0, 0, 0}"},
      // Numbers in strings read as numbers; other elements as 0.
      {"lcEntity.set_position({'7', {}, 8}, marker) return lcEntity.get_position(marker)", "true {7, 0, 8}"},
  });
  // The direct writes reach the node through the scene-graph property.
  TopSceneNode* node = rock->GetSceneNode();
  // An ASSERT, because the lines below dereference the node.
  ASSERT_NE(node, nullptr);
  // Both values are left over from the rows above: x from set_position({4, 5, 6}) and the z scale
  // from set_scale({2, 3, 4}). Changing those rows changes these numbers.
  EXPECT_FLOAT_EQ(node->GetWorldPosition().x, 4.0f);
  EXPECT_FLOAT_EQ(node->transform.scale.z, 4.0f);
  // The quaternion holds half the angle: 90 degrees about y gives sin 45 = cos 45 = 0.7071 in y
  // and w.
  const QuaternionF q = TransformOf(rock)->orientation;
  EXPECT_NEAR(q.y, 0.70710677f, 1e-6f);
  EXPECT_NEAR(q.w, 0.70710677f, 1e-6f);
}

TEST_F(lcEntityTransformTest, FacingAxesAndYawPitch) {
  // Reading and writing yaw are not symmetric. A stored y angle of 90 reads back as yaw -90, since
  // get_yaw_pitch follows the conjugate axis {-1, 0, 0}, while set_yaw_pitch(60, 0) stores 60 in y
  // unchanged. Pitch keeps its sign both ways. The rows without a set call depend on the rotation
  // left by the row before.
  RunCases({
      {"return lcEntity.get_direction(false, marker)", "true {0, 0, 1}"},
      {"return lcEntity.get_right(false, marker)", "true {1, 0, 0}"},
      {"return lcEntity.get_yaw_pitch(marker)", "0 0 true"},
      {"return lcEntity.get_up(rock)", "true {0, 1, 0}"},
      {"return lcEntity.get_up(marker)", "false {0, 0, 0}"},
      // Without "inverse" the axis turns by the conjugate: a quarter turn about y
      // shows the opposite side, the inverse shows where the node faces.
      {"lcEntity.set_rotation({0, 90, 0}, marker) return lcEntity.get_direction(false, marker)", "true {-1, 0, 0}"},
      {"return lcEntity.get_direction(true, marker)", "true {1, 0, 0}"},
      {"return lcEntity.get_right(false, marker)", "true {0, 0, 1}"},
      {"return lcEntity.get_yaw_pitch(marker)", "-90 0 true"},
      {"lcEntity.set_rotation({45, 0, 0}, marker) return lcEntity.get_yaw_pitch(marker)", "0 45 true"},
      {"lcEntity.set_rotation({-45, 0, 0}, marker) return lcEntity.get_yaw_pitch(marker)", "0 -45 true"},
      // Facing straight up leaves no horizontal part: yaw reads 90.
      {"lcEntity.set_rotation({90, 0, 0}, marker) return lcEntity.get_yaw_pitch(marker)", "90 90 true"},
      {"return lcEntity.set_yaw_pitch(60, 0, marker), lcEntity.get_rotation(marker)", "true {0, 60, 0}"},
      {"return lcEntity.set_yaw_pitch(0, 30, marker), lcEntity.get_rotation(marker)", "true {30, 0, 0}"},
      {"return lcEntity.set_yaw_pitch(0, 30, ghost), lcEntity.get_yaw_pitch(ghost)", "false 0 0 false"},
      {"return lcEntity.get_direction(false, ghost)", "false {0, 0, 0}"},
  });
  // The second column of the node's world matrix.
  Vec3F tilted(0, 0, 90);
  // Slot 0 of the transform property takes the angles in degrees. A quarter turn about z tells
  // column from row: the column reads (1, 0, 0), the row would read (-1, 0, 0).
  TransformOf(rock)->SetValueVec3F(0, &tilted);
  EXPECT_EQ(Run("return lcEntity.get_up(rock)"), "true {1, 0, 0}");
}

TEST_F(lcEntityTransformTest, SetDirectionBuildsTheRotation) {
  // set_direction answers false even when it has written the rotation, so the rows judge it by
  // reading back. It matches get_direction(false): {1, 0, 0} is stored as -90 about y, and the
  // conjugate turn leads back to {1, 0, 0}. The length of the vector does not matter, as {3, 0, 0}
  // shows.
  RunCases({
      {"return lcEntity.set_direction({0, 0, 1}, {0, 1, 0}, marker), lcEntity.get_rotation(marker)",
       "false {0, 0, 0}"},
      {"return lcEntity.set_direction({1, 0, 0}, {0, 1, 0}, marker), lcEntity.get_rotation(marker)",
       "false {0, -90, 0}"},
      {"lcEntity.set_direction({3, 0, 0}, {0, 1, 0}, marker) return lcEntity.get_direction(false, marker)",
       "true {1, 0, 0}"},
      {"lcEntity.set_direction({0.3, -0.5, 0.8}, {0, 1, 0}, marker) return lcEntity.get_rotation(marker)",
       "{-28.7203, -17.9343, 10.2151}"},
      // Forward equal to up takes (1, 0, 0) as up.
      {"lcEntity.set_rotation({0, 0, 0}, marker) lcEntity.set_direction({0, 1, 0}, {0, 1, 0}, marker) "
       "return lcEntity.get_rotation(marker)",
       "{180, 180, 90}"},
      {"return lcEntity.set_direction({1, 0, 0}, {0, 1, 0}, ghost)", "false"},
  });
  // An empty list here proves that the single message expected below comes from the nil argument
  // alone.
  EXPECT_TRUE(Errors().empty());
  // A missing up vector is reported and reads (0, 1, 0).
  EXPECT_EQ(Run("lcEntity.set_direction({0, 0, 1}, nil, marker) return lcEntity.get_rotation(marker)"),
            "{0, 0, 0}");
  EXPECT_EQ(Errors(), std::vector<std::string>{"[GetArg<Vec3F>] Must be a Table"});
}

TEST_F(lcEntityTransformTest, RotationsByAxisAndAngle) {
  // rotate_direction turns the stored angle the other way: +90 about y stores -90, and the
  // following -90 brings rock back to 0. The horiz and vert variants add to the stored angles
  // instead, 20 + 15 = 35 in y and 10 - 5 = 5 in x, which is why they work on marker without a
  // scene node.
  RunCases({
      {"return lcEntity.rotate_direction({0, 1, 0}, 90, rock), lcEntity.get_rotation(rock)", "false {0, -90, 0}"},
      {"return lcEntity.rotate_direction({0, 1, 0}, -90, rock), lcEntity.get_rotation(rock)", "false {0, 0, 0}"},
      // Without a scene node nothing turns.
      {"lcEntity.set_rotation({10, 20, 30}, marker) "
       "return lcEntity.rotate_direction({0, 1, 0}, 90, marker), lcEntity.get_rotation(marker)",
       "false {10, 20, 30}"},
      {"return lcEntity.rotate_direction_horiz(15, marker), lcEntity.get_rotation(marker)", "true {10, 35, 30}"},
      {"return lcEntity.rotate_direction_vert(-5, marker), lcEntity.get_rotation(marker)", "true {5, 35, 30}"},
      {"return lcEntity.rotate_direction_horiz(15, ghost), lcEntity.rotate_direction_vert(1, ghost)",
       "false false"},
  });
  // The turn reaches the node: its forward axis now lies along -x.
  TopSceneNode* node = rock->GetSceneNode();
  // The answer is false although the turn is made, as in the rows above. Those rows left rock at 0
  // degrees, so this turn ends at -90.
  ASSERT_TRUE(Run("return lcEntity.rotate_direction({0, 1, 0}, 90, rock)") == "false");
  // The third row of the world matrix is the forward axis; (0, 0, 1) turned by -90 degrees about y
  // becomes (-1, 0, 0).
  EXPECT_NEAR(node->worldMatrix.m[2][0], -1.0f, 1e-5f);
}

TEST_F(lcEntityTransformTest, CamerasLookAtTargets) {
  // For look_at_radius the first point gives only the side to look from. The distance comes from
  // the radius and half of the 60 degree view: 2 / tan 30 = 3.4641 and 1 / tan 30 = 1.7321.
  RunCases({
      {"return lcEntity.look_at({0, 0, 0}, {0, 0, 10}, cam), lcEntity.get_rotation(cam)", "true {0, 0, 0}"},
      {"return lcEntity.look_at({10, 0, -10}, {0, 0, 0}, cam), lcEntity.get_rotation(cam), "
       "lcEntity.get_position(cam)",
       "true {0, 45, 0} true {10, 0, -10}"},
      {"return lcEntity.look_at({0, 0, 0}, {0, 10, 10}, cam), lcEntity.get_rotation(cam)", "true {45, 0, 0}"},
      // The distance at which a sphere of the radius fills a 60 degree view.
      {"return lcEntity.look_at_radius({0, 0, -10}, {0, 0, 0}, 2, cam), lcEntity.get_rotation(cam), "
       "lcEntity.get_position(cam)",
       "true {0, 0, 0} true {0, 0, -3.4641}"},
      {"return lcEntity.look_at_radius({10, 0, 0}, {0, 0, 0}, 1, cam), lcEntity.get_rotation(cam), "
       "lcEntity.get_position(cam)",
       "true {0, 90, 0} true {1.7321, 0, 0}"},
      // Without a camera nothing moves.
      {"return lcEntity.look_at({9, 9, 9}, {0, 0, 0}, marker), lcEntity.look_at_radius({9, 9, 9}, {0, 0, 0}, 1, "
       "marker), lcEntity.get_position(marker)",
       "false false true {0, 0, 0}"},
  });
  // The camera follows its entity's transform.
  EXPECT_FLOAT_EQ(CameraOf(cam).transform.position.x, 1.7320508f);
  // The narrower side of the view decides.
  CameraOf(cam).params.aspect = 0.5f;
  // The aspect scales the angle, not its tangent: 30 * 0.5 = 15 degrees, and 2 / tan 15 = 7.4641.
  // Scaling the tangent would give 6.9282.
  EXPECT_EQ(Run("lcEntity.look_at_radius({0, 0, -10}, {0, 0, 0}, 2, cam) return lcEntity.get_position(cam)"),
            "true {0, 0, -7.4641}");
}

TEST_F(lcEntityTransformTest, SyncTransformCopiesTheConjugate) {
  Vec3F rotation(0, 90, 0), scale(2, 2, 2);
  // Slot 0 is the rotation and slot 2 the scale; the position, slot 1, stays at the {1, 2, 3} from
  // SetUp.
  TransformOf(rock)->SetValueVec3F(0, &rotation);
  TransformOf(rock)->SetValueVec3F(2, &scale);
  Vec3F own(5, 6, 7);
  // Angles of its own let the second row show that the sync leaves marker's stored angles at {5,
  // 6, 7}, although its orientation changes.
  TransformOf(marker)->SetValueVec3F(0, &own);
  RunCases({
      {"lcEntity.sync_transform_to_entity('nobody', marker) return lcEntity.get_position(marker)", "true {0, 0, 0}"},
      {"lcEntity.sync_transform_to_entity('rock', marker) "
       "return lcEntity.get_scale(marker), lcEntity.get_rotation(marker), lcEntity.get_position(marker)",
       "{2, 2, 2} {5, 6, 7} true {1, 2, 3}"},
  });
  const QuaternionF source = TransformOf(rock)->orientation;
  const QuaternionF copy = TransformOf(marker)->orientation;
  // With rock at 90 degrees about y, (0, 0.7071, 0, 0.7071) arrives as (0, -0.7071, 0, 0.7071).
  // After a sync the orientation and the angles from get_rotation therefore no longer describe the
  // same turn.
  EXPECT_EQ(copy, QuaternionF(-source.x, -source.y, -source.z, source.w));
}

}  // namespace
}  // namespace LibraryTest
