#pragma once

#include <cmath>

#include "engine/core/Matrix.h"
#include "engine/core/Vec.h"

namespace Tamrin {

// (x, y, z) the vector part, w the scalar part.
struct QuaternionF {
  float x = 0, y = 0, z = 0, w = 1;
  constexpr QuaternionF() = default;
  constexpr QuaternionF(float x_, float y_, float z_, float w_) : x(x_), y(y_), z(z_), w(w_) {}
  constexpr bool operator==(const QuaternionF&) const = default;
};

// The rotation a followed by the rotation b (the Hamilton product b·a). out may be
// a or b.
inline void QuaternionMultiply(QuaternionF& out, const QuaternionF& a, const QuaternionF& b) {
  QuaternionF r;
  r.x = a.x * b.w + b.x * a.w + a.z * b.y - a.y * b.z;
  r.y = a.y * b.w + b.y * a.w + a.x * b.z - a.z * b.x;
  r.z = a.z * b.w + b.z * a.w + a.y * b.x - a.x * b.y;
  r.w = a.w * b.w - a.x * b.x - a.y * b.y - a.z * b.z;
  out = r;
}

// Euler angles in radians.
inline QuaternionF QuaternionFromEuler(const Vec3F& angles) {
  float cx = float(std::cos(double(angles.x) / 2.0)), sx = float(std::sin(double(angles.x) / 2.0));
  float cy = float(std::cos(double(angles.y) / 2.0)), sy = float(std::sin(double(angles.y) / 2.0));
  float cz = float(std::cos(double(angles.z) / 2.0)), sz = float(std::sin(double(angles.z) / 2.0));
  return QuaternionF(sx * cy * cz - cx * sy * sz, cx * sy * cz + sx * cy * sz,
                     cx * cy * sz - sx * sy * cz, cx * cy * cz + sx * sy * sz);
}

inline Mat3F QuaternionToMatrix3(const QuaternionF& q) {
  const float x = q.x, y = q.y, z = q.z, w = q.w;
  Mat3F r;
  r.m[0][0] = 1 - 2 * y * y - 2 * z * z;
  r.m[0][1] = 2 * x * y + 2 * w * z;
  r.m[0][2] = 2 * x * z - 2 * w * y;
  r.m[1][0] = 2 * x * y - 2 * w * z;
  r.m[1][1] = 1 - 2 * x * x - 2 * z * z;
  r.m[1][2] = 2 * y * z + 2 * w * x;
  r.m[2][0] = 2 * x * z + 2 * w * y;
  r.m[2][1] = 2 * y * z - 2 * w * x;
  r.m[2][2] = 1 - 2 * x * x - 2 * y * y;
  return r;
}

}  // namespace Tamrin
