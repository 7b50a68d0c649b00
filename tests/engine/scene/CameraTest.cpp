/*
 * Checks how a Camera turns its parameters and placement into a projection, a view matrix and
 * picking rays. Parameters and LookAt come first; the projection follows them only after
 * UpdateProjection, and the view is read after an Update of the camera or of its parent. LookAt
 * takes the target first and the eye second. The space is left-handed with row vectors, so +z lies
 * ahead of the camera and translation sits in row 3 of a matrix.
 */
#include <gtest/gtest.h>

#include <numbers>

#include "engine/scene/Camera.h"
#include "tests/engine/scene/SceneTestSupport.h"

using namespace SceneTest;

namespace {

constexpr float kPi = std::numbers::pi_v<float>;

CameraParams Perspective(float fov, float aspect, float nearPlane, float farPlane) {
  CameraParams p;
  p.fov = fov;
  p.aspect = aspect;
  p.nearPlane = nearPlane;
  p.farPlane = farPlane;
  return p;
}

}  // namespace

TEST(Camera, ProjectionIsZeroUntilUpdateProjection) {
  Camera camera;
  EXPECT_EQ(camera.projection, Mat4F{});
  camera.params = Perspective(kPi / 2, 1, 1, 10);
  EXPECT_EQ(camera.projection, Mat4F{});
  camera.UpdateProjection();
  EXPECT_FLOAT_EQ(camera.projection.m[0][0], 1.0f);
  // m00 is 1 / tan(fov / 2): 1 for kPi / 2 but about 1.73 for kPi / 3. A value still at 1 proves
  // that changed params do not reach the matrix by themselves.
  camera.params.fov = kPi / 3;
  EXPECT_FLOAT_EQ(camera.projection.m[0][0], 1.0f);
}

TEST(Camera, ProjectionEntries) {
  struct Case {
    const char* name;
    CameraParams params;
    float m00, m11, m22, m32, m23, m33;
  };
  CameraParams ortho;
  ortho.orthographic = 1;
  ortho.orthoWidth = 1000;
  ortho.orthoHeight = 500;
  ortho.nearPlane = 100;
  ortho.farPlane = 1000;
  // The fov is horizontal and aspect is height over width: m00 is 1 / tan(fov / 2) and m11 is m00
  // / aspect, so 0.5 gives 1 and 2. Depth uses far / (far - near) = 11 / 10 and -near * far / (far
  // - near) = -11 / 10. The orthographic row divides 2 by the width and the height, and has no
  // near * far product.
  const Case cases[] = {
      {"square", Perspective(kPi / 2, 1, 1, 11), 1, 1, 1.1f, -1.1f, 1, 0},
      {"twice as wide", Perspective(kPi / 2, 0.5f, 1, 11), 1, 2, 1.1f, -1.1f, 1, 0},
      {"editor", Perspective(0.785398f, 1, 0.1f, 4000), 1.0f / std::tan(0.392699f),
       1.0f / std::tan(0.392699f), 4000 / 3999.9f, -400 / 3999.9f, 1, 0},
      {"orthographic", ortho, 0.002f, 0.004f, 1 / 900.0f, -100 / 900.0f, 0, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Mat4F m = Camera::ComputeProjectionMatrix(c.params);
    EXPECT_NEAR(m.m[0][0], c.m00, 1e-5f);
    EXPECT_NEAR(m.m[1][1], c.m11, 1e-5f);
    EXPECT_NEAR(m.m[2][2], c.m22, 1e-5f);
    EXPECT_NEAR(m.m[3][2], c.m32, 1e-5f);
    // These two entries decide w: 1 and 0 copy the view depth into it for the perspective divide,
    // 0 and 1 keep it at 1. They are constants, hence the exact comparison.
    EXPECT_EQ(m.m[2][3], c.m23);
    EXPECT_EQ(m.m[3][3], c.m33);
    EXPECT_EQ(m.m[0][1], 0.0f);
    EXPECT_EQ(m.m[3][0], 0.0f);
  }
}

TEST(Camera, LookAtViewMapsTheTargetStraightAhead) {
  RefPtr<Camera> camera(new Camera);
  camera->LookAt(Vec3F(0, 0, 0), Vec3F(0, 0, -10), Vec3F(0, 1, 0));
  camera->Update();
  Vec3F p;
  Vec3TransformCoord(p, Vec3F(0, 0, 0), camera->view);
  ExpectVecNear(p, Vec3F(0, 0, 10));
  Vec3TransformCoord(p, Vec3F(1, 2, 0), camera->view);
  ExpectVecNear(p, Vec3F(1, 2, 10));

  // From the side: the eye on +x looking back at the origin.
  camera->LookAt(Vec3F(0, 0, 0), Vec3F(5, 0, 0), Vec3F(0, 1, 0));
  camera->Update();
  Vec3TransformCoord(p, Vec3F(0, 0, 0), camera->view);
  ExpectVecNear(p, Vec3F(0, 0, 5));
  Vec3TransformCoord(p, Vec3F(0, 0, 1), camera->view);
  ExpectVecNear(p, Vec3F(1, 0, 5));  // +z is to the camera's right
}

TEST(Camera, ViewIgnoresTheScaleOfTheWorldMatrix) {
  RefPtr<SceneNode> parent(new SceneNode);
  parent->transform.scale = Vec3F(3, 3, 3);
  RefPtr<Camera> camera(new Camera);
  camera->LookAt(Vec3F(0, 0, 10), Vec3F(0, 0, 0), Vec3F(0, 1, 0));
  parent->AddChild(camera);
  // The camera gets no Update of its own; the parent's has to reach the child and rebuild its
  // view.
  parent->Update();
  Vec3F p;
  // The eye is at the origin, where the parent's scale cannot move it. A view that kept the scale
  // would put the point at 10 / 3 instead of 10.
  Vec3TransformCoord(p, Vec3F(0, 0, 10), camera->view);
  ExpectVecNear(p, Vec3F(0, 0, 10));
}

TEST(Camera, PickingRays) {
  struct Case {
    const char* name;
    bool ortho;
    float x, y;
    Vec3F origin, direction;
  };
  // Eye at (0, 0, -10) looking down +z: right is +x, up is +y.
  const float d = 1.0f / std::sqrt(3.0f);
  // Screen coordinates run from -0.5 to 0.5 with y up. At 90 degrees the near plane, 1 ahead of
  // the eye, reaches 1 to each side, so (0.5, 0.5) starts at (1, 1, -9). The orthographic corner
  // is 0.5 * 40 = 20 and -0.5 * 20 = -10, with an unchanged direction.
  const Case cases[] = {
      {"centre", false, 0, 0, Vec3F(0, 0, -9), Vec3F(0, 0, 1)},
      {"top right", false, 0.5f, 0.5f, Vec3F(1, 1, -9), Vec3F(d, d, d)},
      {"bottom left", false, -0.5f, -0.5f, Vec3F(-1, -1, -9), Vec3F(-d, -d, d)},
      {"ortho centre", true, 0, 0, Vec3F(0, 0, -9), Vec3F(0, 0, 1)},
      {"ortho corner", true, 0.5f, -0.5f, Vec3F(20, -10, -9), Vec3F(0, 0, 1)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    RefPtr<Camera> camera(new Camera);
    camera->params = Perspective(kPi / 2, 1, 1, 101);
    camera->params.orthographic = c.ortho;
    camera->params.orthoWidth = 40;
    camera->params.orthoHeight = 20;
    camera->LookAt(Vec3F(0, 0, 0), Vec3F(0, 0, -10), Vec3F(0, 1, 0));
    camera->Update();
    Ray ray;
    // A wrong starting length shows that the call overwrites it with far - near = 101 - 1.
    ray.length = 123;
    camera->GetPickingRay(ray, c.x, c.y);
    ExpectVecNear(ray.origin, c.origin);
    ExpectVecNear(ray.direction, c.direction);
    EXPECT_FLOAT_EQ(ray.length, 100.0f);
  }
}

TEST(Camera, CentreRayUsesTheStoredRotationAndPosition) {
  // Under a moved parent the centre ray still starts from the camera's own fields.
  RefPtr<SceneNode> parent(new SceneNode);
  parent->transform.position = Vec3F(100, 0, 0);
  RefPtr<Camera> camera(new Camera);
  camera->params = Perspective(kPi / 2, 1, 2, 10);
  camera->LookAt(Vec3F(0, 0, 1), Vec3F(0, 0, 0), Vec3F(0, 1, 0));
  parent->AddChild(camera);
  parent->Update();
  Ray ray;
  camera->GetPickingRay(ray, 0, 0);
  ExpectVecNear(ray.origin, Vec3F(0, 0, 2));
  // Off centre, the parent's offset counts: at near distance 2 the plane reaches 2 to each side,
  // so 0.25 is 0.25 * 4 = 1, and 100 + 1 = 101.
  camera->GetPickingRay(ray, 0.25f, 0);
  ExpectVecNear(ray.origin, Vec3F(101, 0, 2));
}

TEST(Camera, CloneCopiesParametersAndMatrices) {
  RefPtr<Camera> camera(new Camera);
  camera->name = "eye";
  camera->params = Perspective(1, 0.75f, 0.5f, 50);
  camera->params.orthographic = 1;
  camera->params.orthoWidth = 3;
  camera->params.orthoHeight = 4;
  camera->UpdateProjection();
  camera->LookAt(Vec3F(1, 2, 3), Vec3F(0, 0, 0), Vec3F(0, 1, 0));
  camera->Update();
  RefPtr<SceneObject> copy = camera->Clone();
  // The check has to stop the test on a mismatch, because the static_cast below verifies nothing.
  ASSERT_EQ(copy->GetType(), SceneObject::Type::Camera);
  auto* c = static_cast<Camera*>(copy.Get());
  EXPECT_EQ(c->name, "eye");
  EXPECT_EQ(c->params.fov, 1.0f);
  EXPECT_EQ(c->params.aspect, 0.75f);
  EXPECT_EQ(c->params.nearPlane, 0.5f);
  EXPECT_EQ(c->params.farPlane, 50.0f);
  EXPECT_EQ(c->params.orthographic, 1);
  EXPECT_EQ(c->params.orthoWidth, 3.0f);
  EXPECT_EQ(c->params.orthoHeight, 4.0f);
  EXPECT_EQ(c->projection, camera->projection);
  EXPECT_EQ(c->view, camera->view);
  EXPECT_TRUE(c->IsKindOf(9) && c->IsKindOf(0) && !c->IsKindOf(1));
  ByteStream out;
  ASSERT_TRUE(camera->Save(out));
  EXPECT_EQ(out.data.size(), 4u + 3 + 124 + 1);  // the plain object record
}
