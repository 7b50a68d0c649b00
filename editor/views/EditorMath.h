#pragma once

#include <algorithm>
#include <cmath>

#include "engine/core/Geometry.h"
#include "engine/core/Plane.h"
#include "engine/core/Quaternion.h"
#include "engine/core/Vec.h"
#include "engine/scene/Camera.h"

namespace Tamrin {

// The ray parameter where the ray crosses the plane; -1 when the ray runs parallel
// to it. A crossing behind the origin is returned as it is (negative).
inline float IntersectRayPlane(const Ray& ray, const PlaneF& plane) {
  const Vec3F n(plane.a, plane.b, plane.c);
  const float denominator = Vec3Dot(n, ray.direction);
  if (denominator == 0.0f) return -1.0f;
  return -(Vec3Dot(n, ray.origin) + plane.d) / denominator;
}

// The same, but false for a parallel ray, whose -1 is no distance at all.
inline bool IntersectRayPlane(const Ray& ray, const PlaneF& plane, float& t) {
  if (Vec3Dot(Vec3F(plane.a, plane.b, plane.c), ray.direction) == 0.0f) return false;
  t = IntersectRayPlane(ray, plane);
  return true;
}

// Euler angles in radians (x = atan2, y = asin, z = atan2): the inverse of
// QuaternionFromEuler.
inline Vec3F QuaternionToEuler(const QuaternionF& q) {
  const double x = q.x, y = q.y, z = q.z, w = q.w;
  const double sinPitch = std::clamp(2.0 * (w * y - z * x), -1.0, 1.0);
  return Vec3F(float(std::atan2(2.0 * (w * x + y * z), 1.0 - 2.0 * (x * x + y * y))), float(std::asin(sinPitch)),
               float(std::atan2(2.0 * (w * z + x * y), 1.0 - 2.0 * (y * y + z * z))));
}

// A camera's right, up and forward axes: the columns of its world matrix.
inline void CameraAxes(const Camera& camera, Vec3F& right, Vec3F& up, Vec3F& forward) {
  const Mat4F& w = camera.worldMatrix;
  right = Vec3F(w.m[0][0], w.m[1][0], w.m[2][0]);
  up = Vec3F(w.m[0][1], w.m[1][1], w.m[2][1]);
  forward = Vec3F(w.m[0][2], w.m[1][2], w.m[2][2]);
}

// The ray through a pixel of a w x h window: the point runs from -0.5 to 0.5, y up.
inline void PixelRay(const Camera& camera, int x, int y, int w, int h, Ray& ray) {
  const float u = float(x) / float(w) - 0.5f;
  const float v = (1.0f - float(y) / float(h)) - 0.5f;
  camera.GetPickingRay(ray, u, v);
}

// The quaternion of a turn by `angle` radians about a unit axis.
inline QuaternionF AxisAngle(const Vec3F& axis, float angle) {
  const float s = std::sin(angle / 2.0f);
  return QuaternionF(axis.x * s, axis.y * s, axis.z * s, std::cos(angle / 2.0f));
}

}  // namespace Tamrin
