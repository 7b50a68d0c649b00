/*
 * Turns a camera's parameters and world matrix into view and projection matrices, and a screen
 * point into a picking ray. The view matrix is rebuilt with each world-transform update, whereas
 * the projection is computed only on request, so changed parameters need UpdateProjection. The
 * view axes are the world matrix's columns, normalised so that scale drops out.
 */
#include "engine/scene/Camera.h"

#include <cmath>

namespace Tamrin {

namespace {

// The normalised columns of the world matrix's upper 3 x 3 part.
void WorldAxes(const Mat4F& w, Vec3F& x, Vec3F& y, Vec3F& z) {
  x = Vec3F(w.m[0][0], w.m[1][0], w.m[2][0]);
  y = Vec3F(w.m[0][1], w.m[1][1], w.m[2][1]);
  z = Vec3F(w.m[0][2], w.m[1][2], w.m[2][2]);
  Vec3Normalize(x);
  Vec3Normalize(y);
  Vec3Normalize(z);
}

}  // namespace

bool Camera::IsKindOf(uint32_t kind) const { return kind == Type::Camera || kind == Type::SceneObject; }

void Camera::UpdateWorldTransform() {
  SceneObject::UpdateWorldTransform();
  UpdateViewMatrix();
}

RefPtr<SceneObject> Camera::Clone() const {
  RefPtr<Camera> copy(new Camera);
  CopyTo(copy);
  return copy;
}

void Camera::CopyTo(const RefPtr<SceneObject>& target) const {
  SceneObject::CopyTo(target);
  auto* camera = dynamic_cast<Camera*>(target.Get());
  // A target that is not a camera still receives the scene-object part.
  if (!camera) return;
  camera->params = params;
  camera->projection = projection;
  camera->view = view;
}

Mat4F Camera::ComputeProjectionMatrix(const CameraParams& p) {
  Mat4F m{};
  const float depth = p.farPlane - p.nearPlane;
  if (p.orthographic) {
    m.m[0][0] = 2.0f / p.orthoWidth;
    m.m[1][1] = 2.0f / p.orthoHeight;
    m.m[2][2] = 1.0f / depth;
    m.m[3][2] = -p.nearPlane / depth;
    m.m[3][3] = 1.0f;
  } else {
    const float t = std::tan(p.fov * 0.5f);
    m.m[0][0] = 1.0f / t;
    m.m[1][1] = 1.0f / (p.aspect * t);
    // After the divide by w, which is the view-space z, depth runs from 0 at the near plane to 1
    // at the far one. With planes 1 and 100, z = 100 gives (10000 - 100) / 99 / 100 = 1. The
    // planes must differ, since depth is the divisor.
    m.m[2][2] = p.farPlane / depth;
    m.m[3][2] = -p.nearPlane * p.farPlane / depth;
    m.m[2][3] = 1.0f;
    m.m[3][3] = 0.0f;
  }
  return m;
}

void Camera::UpdateViewMatrix() {
  Vec3F c[3];
  WorldAxes(worldMatrix, c[0], c[1], c[2]);
  Mat4F n = Mat4F::Identity();
  for (int j = 0; j < 3; ++j) {
    n.m[0][j] = c[j].x;
    n.m[1][j] = c[j].y;
    n.m[2][j] = c[j].z;
  }
  Mat4F t = Mat4F::Identity();
  t.m[3][0] = -worldMatrix.m[3][0];
  t.m[3][1] = -worldMatrix.m[3][1];
  t.m[3][2] = -worldMatrix.m[3][2];
  Mat4Multiply(view, t, n);
}

void Camera::GetPickingRay(Ray& ray, float x, float y) const {
  ray = Ray();
  Vec3F ax, ay, az;
  WorldAxes(worldMatrix, ax, ay, az);
  const Vec3F p = GetWorldPosition();
  const float nearPlane = params.nearPlane;
  if (params.orthographic) {
    ray.origin = p + az * nearPlane + ax * (x * params.orthoWidth) + ay * (y * params.orthoHeight);
    ray.direction = az;
  } else if (x == 0.0f && y == 0.0f) {
    const Mat3F& r = transform.rotation;
    const Vec3F forward(r.m[0][2], r.m[1][2], r.m[2][2]);
    ray.origin = transform.position + forward * nearPlane;
    ray.direction = forward;
  } else {
    // As in the projection, fov spans the width and aspect is height over width. With a fov of 90
    // degrees and a near plane at 1, w is 2, so x = 0.5 lands 1 unit from the axis.
    const float w = 2.0f * nearPlane * std::tan(params.fov * 0.5f);
    const float h = params.aspect * w;
    ray.origin = p + az * nearPlane + ax * (x * w) + ay * (y * h);
    ray.direction = ray.origin - transform.position;
    Vec3Normalize(ray.direction);
  }
  ray.length = params.farPlane - params.nearPlane;
}

}  // namespace Tamrin
