#pragma once

#include <cmath>
#include <cstring>

#include "engine/core/Vec.h"

namespace Tamrin {

// Row-vector convention: a point is the row (x, y, z, 1) on the left of the matrix,
// the translation sits in the fourth row, and transforms chain left to right.
struct Mat4F {
  float m[4][4] = {};
  static constexpr Mat4F Identity() {
    Mat4F r;
    r.m[0][0] = r.m[1][1] = r.m[2][2] = r.m[3][3] = 1.0f;
    return r;
  }
  constexpr bool operator==(const Mat4F&) const = default;
};

struct Mat3F {
  float m[3][3] = {};
  static constexpr Mat3F Identity() {
    Mat3F r;
    r.m[0][0] = r.m[1][1] = r.m[2][2] = 1.0f;
    return r;
  }
  constexpr bool operator==(const Mat3F&) const = default;
};

static_assert(sizeof(Mat4F) == 64 && sizeof(Mat3F) == 36);

// A scene object's local matrix with the parts it is composed of.
struct TransformBlock {
  Mat4F local = Mat4F::Identity();
  Mat3F rotation = Mat3F::Identity();
  Vec3F scale = Vec3F(1.0f, 1.0f, 1.0f);
  Vec3F position;
};

static_assert(sizeof(TransformBlock) == 124);

// out may be a or b. A row of the product is four lanes at once; each lane sums in
// the order of r[i][j] = a[i][0] b[0][j] + ... + a[i][3] b[3][j], so every element
// comes out bit for bit as when summed alone.
inline void Mat4Multiply(Mat4F& out, const Mat4F& a, const Mat4F& b) {
  typedef float Row __attribute__((vector_size(16)));
  Row rows[4], product[4];
  std::memcpy(rows, b.m, sizeof(rows));
  for (int i = 0; i < 4; ++i)
    product[i] = a.m[i][0] * rows[0] + a.m[i][1] * rows[1] + a.m[i][2] * rows[2] + a.m[i][3] * rows[3];
  std::memcpy(out.m, product, sizeof(product));
}

inline void Mat3Multiply(Mat3F& out, const Mat3F& a, const Mat3F& b) {
  Mat3F r;
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j)
      r.m[i][j] = a.m[i][0] * b.m[0][j] + a.m[i][1] * b.m[1][j] + a.m[i][2] * b.m[2][j];
  out = r;
}

inline void Mat4FromRows(Mat4F& out, const Vec4F& r0, const Vec4F& r1, const Vec4F& r2,
                         const Vec4F& r3) {
  const Vec4F* rows[4] = {&r0, &r1, &r2, &r3};
  for (int i = 0; i < 4; ++i) {
    out.m[i][0] = rows[i]->x;
    out.m[i][1] = rows[i]->y;
    out.m[i][2] = rows[i]->z;
    out.m[i][3] = rows[i]->w;
  }
}

// By cofactors; a singular matrix gives infinities or NaNs, it is not detected.
inline void Mat4Inverse(Mat4F& out, const Mat4F& in) {
  const float (&a)[4][4] = in.m;
  float s0 = a[0][0] * a[1][1] - a[1][0] * a[0][1];
  float s1 = a[0][0] * a[1][2] - a[1][0] * a[0][2];
  float s2 = a[0][0] * a[1][3] - a[1][0] * a[0][3];
  float s3 = a[0][1] * a[1][2] - a[1][1] * a[0][2];
  float s4 = a[0][1] * a[1][3] - a[1][1] * a[0][3];
  float s5 = a[0][2] * a[1][3] - a[1][2] * a[0][3];
  float c5 = a[2][2] * a[3][3] - a[3][2] * a[2][3];
  float c4 = a[2][1] * a[3][3] - a[3][1] * a[2][3];
  float c3 = a[2][1] * a[3][2] - a[3][1] * a[2][2];
  float c2 = a[2][0] * a[3][3] - a[3][0] * a[2][3];
  float c1 = a[2][0] * a[3][2] - a[3][0] * a[2][2];
  float c0 = a[2][0] * a[3][1] - a[3][0] * a[2][1];
  float det = s0 * c5 - s1 * c4 + s2 * c3 + s3 * c2 - s4 * c1 + s5 * c0;
  float inv = 1.0f / det;
  Mat4F r;
  r.m[0][0] = (a[1][1] * c5 - a[1][2] * c4 + a[1][3] * c3) * inv;
  r.m[0][1] = (-a[0][1] * c5 + a[0][2] * c4 - a[0][3] * c3) * inv;
  r.m[0][2] = (a[3][1] * s5 - a[3][2] * s4 + a[3][3] * s3) * inv;
  r.m[0][3] = (-a[2][1] * s5 + a[2][2] * s4 - a[2][3] * s3) * inv;
  r.m[1][0] = (-a[1][0] * c5 + a[1][2] * c2 - a[1][3] * c1) * inv;
  r.m[1][1] = (a[0][0] * c5 - a[0][2] * c2 + a[0][3] * c1) * inv;
  r.m[1][2] = (-a[3][0] * s5 + a[3][2] * s2 - a[3][3] * s1) * inv;
  r.m[1][3] = (a[2][0] * s5 - a[2][2] * s2 + a[2][3] * s1) * inv;
  r.m[2][0] = (a[1][0] * c4 - a[1][1] * c2 + a[1][3] * c0) * inv;
  r.m[2][1] = (-a[0][0] * c4 + a[0][1] * c2 - a[0][3] * c0) * inv;
  r.m[2][2] = (a[3][0] * s4 - a[3][1] * s2 + a[3][3] * s0) * inv;
  r.m[2][3] = (-a[2][0] * s4 + a[2][1] * s2 - a[2][3] * s0) * inv;
  r.m[3][0] = (-a[1][0] * c3 + a[1][1] * c1 - a[1][2] * c0) * inv;
  r.m[3][1] = (a[0][0] * c3 - a[0][1] * c1 + a[0][2] * c0) * inv;
  r.m[3][2] = (-a[3][0] * s3 + a[3][1] * s1 - a[3][2] * s0) * inv;
  r.m[3][3] = (a[2][0] * s3 - a[2][1] * s1 + a[2][2] * s0) * inv;
  out = r;
}

// local = scale x rotation x translation.
inline void ComposeTransformMatrix(TransformBlock& t) {
  Mat4F s = Mat4F::Identity();
  s.m[0][0] = t.scale.x;
  s.m[1][1] = t.scale.y;
  s.m[2][2] = t.scale.z;
  Mat4F r = Mat4F::Identity();
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) r.m[i][j] = t.rotation.m[i][j];
  Mat4F tr = Mat4F::Identity();
  tr.m[3][0] = t.position.x;
  tr.m[3][1] = t.position.y;
  tr.m[3][2] = t.position.z;
  Mat4Multiply(t.local, s, r);
  Mat4Multiply(t.local, t.local, tr);
}

inline void Vec4Transform(Vec4F& out, const Vec4F& v, const Mat4F& m) {
  Vec4F r;
  r.x = v.x * m.m[0][0] + v.y * m.m[1][0] + v.z * m.m[2][0] + v.w * m.m[3][0];
  r.y = v.x * m.m[0][1] + v.y * m.m[1][1] + v.z * m.m[2][1] + v.w * m.m[3][1];
  r.z = v.x * m.m[0][2] + v.y * m.m[1][2] + v.z * m.m[2][2] + v.w * m.m[3][2];
  r.w = v.x * m.m[0][3] + v.y * m.m[1][3] + v.z * m.m[2][3] + v.w * m.m[3][3];
  out = r;
}

// The point (p, 1) through m, divided by the resulting w (w = 0 is not tested).
inline void Vec3TransformCoord(Vec3F& out, const Vec3F& p, const Mat4F& m) {
  Vec4F r;
  Vec4Transform(r, Vec4F(p.x, p.y, p.z, 1.0f), m);
  out = Vec3F(r.x / r.w, r.y / r.w, r.z / r.w);
}

// Translation first, whatever follows; false on a zero scale, the rotation then
// left as it was.
inline bool DecomposeMatrix(const Mat4F& m, Vec3F& translation, Vec3F& scale, Mat3F& rotation) {
  translation = Vec3F(m.m[3][0], m.m[3][1], m.m[3][2]);
  float s[3];
  for (int i = 0; i < 3; ++i)
    s[i] = std::sqrt(m.m[i][0] * m.m[i][0] + m.m[i][1] * m.m[i][1] + m.m[i][2] * m.m[i][2]);
  scale = Vec3F(s[0], s[1], s[2]);
  if (s[0] == 0.0f || s[1] == 0.0f || s[2] == 0.0f) return false;
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) rotation.m[i][j] = m.m[i][j] / s[i];
  return true;
}

}  // namespace Tamrin
