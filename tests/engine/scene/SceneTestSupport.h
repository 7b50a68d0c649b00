#pragma once

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "engine/core/Bound.h"
#include "engine/core/Matrix.h"
#include "engine/core/Vec.h"
#include "tests/engine/render/RenderTestSupport.h"

namespace SceneTest {

using namespace Tamrin;
using RenderTest::ByteStream;
using RenderTest::Bytes;
using RenderTest::LogText;
using RenderTest::StartLog;

inline void ExpectVecNear(const Vec3F& got, const Vec3F& want, float tolerance = 1e-4f) {
  EXPECT_NEAR(got.x, want.x, tolerance);
  EXPECT_NEAR(got.y, want.y, tolerance);
  EXPECT_NEAR(got.z, want.z, tolerance);
}

inline void ExpectMatNear(const Mat4F& got, const Mat4F& want, float tolerance = 1e-4f) {
  for (int i = 0; i < 4; ++i)
    for (int j = 0; j < 4; ++j) EXPECT_NEAR(got.m[i][j], want.m[i][j], tolerance) << i << "," << j;
}

inline Mat4F Translation(float x, float y, float z) {
  Mat4F m = Mat4F::Identity();
  m.m[3][0] = x;
  m.m[3][1] = y;
  m.m[3][2] = z;
  return m;
}

inline Mat4F Scaling(float x, float y, float z) {
  Mat4F m = Mat4F::Identity();
  m.m[0][0] = x;
  m.m[1][1] = y;
  m.m[2][2] = z;
  return m;
}

// Row-vector rotation about y: x turns towards -z.
inline Mat4F RotationY(float angle) {
  Mat4F m = Mat4F::Identity();
  m.m[0][0] = std::cos(angle);
  m.m[0][2] = -std::sin(angle);
  m.m[2][0] = std::sin(angle);
  m.m[2][2] = std::cos(angle);
  return m;
}

inline Mat4F Mul(const Mat4F& a, const Mat4F& b) {
  Mat4F r;
  Mat4Multiply(r, a, b);
  return r;
}

inline AABBSphereBound MakeBound(Vec3F centre, Vec3F half) {
  AABBSphereBound b;
  b.SetFromPoints(centre - half, centre + half);
  return b;
}

// The 36-byte bound image as a reader sees it.
inline void AddBoundImage(Bytes& b, uint32_t reserved, Vec3F c, Vec3F h, float r, uint8_t valid) {
  b.U32(reserved).F32(c.x).F32(c.y).F32(c.z).F32(h.x).F32(h.y).F32(h.z).F32(r).U8(valid).U8(0).U16(0);
}

inline void AddMatrix(Bytes& b, const Mat4F& m) {
  for (int i = 0; i < 4; ++i)
    for (int j = 0; j < 4; ++j) b.F32(m.m[i][j]);
}

}  // namespace SceneTest
