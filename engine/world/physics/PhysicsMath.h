#pragma once

// The rigid-body math of the physics scene. Unlike the scene graph's row-vector
// matrices, these work on column vectors: a world point is R times a body point
// plus the position, with R the rotation rows of a 3x4 transform.

#include <cmath>

#include "engine/core/Matrix.h"
#include "engine/core/Quaternion.h"
#include "engine/core/Vec.h"

namespace Tamrin {

// Rows (R row i, position component i).
struct Transform3x4 {
  float m[3][4] = {{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}};
};

inline Vec3F Vec3Mul(const Vec3F& a, const Vec3F& b) { return {a.x * b.x, a.y * b.y, a.z * b.z}; }

// v += s d.
inline void Vec3MulAdd(Vec3F& v, const Vec3F& d, float s) {
  v.x += s * d.x;
  v.y += s * d.y;
  v.z += s * d.z;
}

inline float QuaternionLength(const QuaternionF& q) {
  return std::sqrt(q.x * q.x + q.y * q.y + q.z * q.z + q.w * q.w);
}

// A zero quaternion becomes (1, 0, 0, 0), as the step has always done.
inline void QuaternionNormalize(QuaternionF& q) {
  const float length = QuaternionLength(q);
  if (length == 0.0f) {
    q = QuaternionF(1, 0, 0, 0);
    return;
  }
  q = QuaternionF(q.x / length, q.y / length, q.z / length, q.w / length);
}

// p becomes p q (Hamilton product, p on the left).
inline void QuaternionPreMultiply(const QuaternionF& q, QuaternionF& p) {
  const QuaternionF a = p;
  p.w = a.w * q.w - a.x * q.x - a.y * q.y - a.z * q.z;
  p.x = a.w * q.x + a.x * q.w + a.y * q.z - a.z * q.y;
  p.y = a.w * q.y + a.y * q.w + a.z * q.x - a.x * q.z;
  p.z = a.w * q.z + a.z * q.w + a.x * q.y - a.y * q.x;
}

// q += 0.5 (w h, 0) q; not normalised.
inline void QuaternionIntegrate(const Vec3F& w, QuaternionF& q, float h) {
  QuaternionF spin(w.x * h, w.y * h, w.z * h, 0.0f);
  QuaternionPreMultiply(q, spin);
  q.x += 0.5f * spin.x;
  q.y += 0.5f * spin.y;
  q.z += 0.5f * spin.z;
  q.w += 0.5f * spin.w;
}

// Not normalised; the shorter way round.
inline QuaternionF QuaternionSlerp(const QuaternionF& a, const QuaternionF& b, float t) {
  const float c = a.x * b.x + a.y * b.y + a.z * b.z + a.w * b.w;
  const float ac = std::fabs(c);
  float wa, wb;
  if (1.0f - ac < 0.001f) {
    wa = 1.0f - t;
    wb = t;
  } else {
    const float th = std::acos(ac);
    const float s = std::sin(th);
    wa = std::sin((1.0f - t) * th) / s;
    wb = std::sin(t * th) / s;
  }
  if (c < 0.0f) wb = -wb;
  return QuaternionF(wa * a.x + wb * b.x, wa * a.y + wb * b.y, wa * a.z + wb * b.z, wa * a.w + wb * b.w);
}

inline void QuaternionToMatrix3x4(const QuaternionF& q, const Vec3F& p, Transform3x4& t) {
  const float x = q.x, y = q.y, z = q.z, w = q.w;
  t.m[0][0] = 1 - 2 * y * y - 2 * z * z;
  t.m[0][1] = 2 * x * y - 2 * w * z;
  t.m[0][2] = 2 * x * z + 2 * w * y;
  t.m[0][3] = p.x;
  t.m[1][0] = 2 * x * y + 2 * w * z;
  t.m[1][1] = 1 - 2 * x * x - 2 * z * z;
  t.m[1][2] = 2 * y * z - 2 * w * x;
  t.m[1][3] = p.y;
  t.m[2][0] = 2 * x * z - 2 * w * y;
  t.m[2][1] = 2 * y * z + 2 * w * x;
  t.m[2][2] = 1 - 2 * x * x - 2 * y * y;
  t.m[2][3] = p.z;
}

// Radians, the inverse of QuaternionFromEuler.
inline Vec3F QuaternionToEuler(const QuaternionF& q) {
  const float x = q.x, y = q.y, z = q.z, w = q.w;
  float sinY = 2.0f * (w * y - x * z);
  // Rounding can leave the sine just outside [-1, 1] at the poles.
  if (sinY > 1.0f) sinY = 1.0f;
  if (sinY < -1.0f) sinY = -1.0f;
  return Vec3F(std::atan2(2.0f * (w * x + z * y), 1.0f - 2.0f * (x * x + y * y)), std::asin(sinY),
               std::atan2(2.0f * (w * z + x * y), 1.0f - 2.0f * (y * y + z * z)));
}

// M v, M indexed [row][column].
inline Vec3F Mat3MulVec(const Mat3F& m, const Vec3F& v) {
  return Vec3F(m.m[0][0] * v.x + m.m[0][1] * v.y + m.m[0][2] * v.z,
               m.m[1][0] * v.x + m.m[1][1] * v.y + m.m[1][2] * v.z,
               m.m[2][0] * v.x + m.m[2][1] * v.y + m.m[2][2] * v.z);
}

// Adjugate over determinant; a determinant of exactly 0 leaves out unchanged.
inline void Mat3Inverse(Mat3F& out, const Mat3F& in) {
  const float (&a)[3][3] = in.m;
  const float c00 = a[1][1] * a[2][2] - a[1][2] * a[2][1];
  const float c01 = a[1][2] * a[2][0] - a[1][0] * a[2][2];
  const float c02 = a[1][0] * a[2][1] - a[1][1] * a[2][0];
  const float det = a[0][0] * c00 + a[0][1] * c01 + a[0][2] * c02;
  if (det == 0.0f) return;
  const float inv = 1.0f / det;
  Mat3F r;
  r.m[0][0] = c00 * inv;
  r.m[0][1] = (a[0][2] * a[2][1] - a[0][1] * a[2][2]) * inv;
  r.m[0][2] = (a[0][1] * a[1][2] - a[0][2] * a[1][1]) * inv;
  r.m[1][0] = c01 * inv;
  r.m[1][1] = (a[0][0] * a[2][2] - a[0][2] * a[2][0]) * inv;
  r.m[1][2] = (a[0][2] * a[1][0] - a[0][0] * a[1][2]) * inv;
  r.m[2][0] = c02 * inv;
  r.m[2][1] = (a[0][1] * a[2][0] - a[0][0] * a[2][1]) * inv;
  r.m[2][2] = (a[0][0] * a[1][1] - a[0][1] * a[1][0]) * inv;
  out = r;
}

// R I R^T with R the rotation of t.
inline void TransformInverseInertia(const Transform3x4& t, const Mat3F& local, Mat3F& world) {
  float ri[3][3];
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j)
      ri[i][j] = t.m[i][0] * local.m[0][j] + t.m[i][1] * local.m[1][j] + t.m[i][2] * local.m[2][j];
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j)
      world.m[i][j] = ri[i][0] * t.m[j][0] + ri[i][1] * t.m[j][1] + ri[i][2] * t.m[j][2];
}

// R p + position.
inline Vec3F TransformPoint3x4(const Transform3x4& t, const Vec3F& p) {
  return Vec3F(t.m[0][0] * p.x + t.m[0][1] * p.y + t.m[0][2] * p.z + t.m[0][3],
               t.m[1][0] * p.x + t.m[1][1] * p.y + t.m[1][2] * p.z + t.m[1][3],
               t.m[2][0] * p.x + t.m[2][1] * p.y + t.m[2][2] * p.z + t.m[2][3]);
}

// R v.
inline Vec3F RotateVector3x4(const Transform3x4& t, const Vec3F& v) {
  return Vec3F(t.m[0][0] * v.x + t.m[0][1] * v.y + t.m[0][2] * v.z,
               t.m[1][0] * v.x + t.m[1][1] * v.y + t.m[1][2] * v.z,
               t.m[2][0] * v.x + t.m[2][1] * v.y + t.m[2][2] * v.z);
}

// R^T v.
inline Vec3F InverseRotateVector3x4(const Transform3x4& t, const Vec3F& v) {
  return Vec3F(t.m[0][0] * v.x + t.m[1][0] * v.y + t.m[2][0] * v.z,
               t.m[0][1] * v.x + t.m[1][1] * v.y + t.m[2][1] * v.z,
               t.m[0][2] * v.x + t.m[1][2] * v.y + t.m[2][2] * v.z);
}

}  // namespace Tamrin
