/*
 * Gives the scene tests their shared tools: tolerant comparisons, matrix and bound builders, byte
 * builders for expected records, and a stream that runs out of room. The builders append to a
 * Bytes object in record order, so a test can compare a saved stream with them or load from them.
 * Matrices follow the row-vector convention, in which a point multiplies from the left and
 * translation sits in the last row.
 */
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

// Takes half extents, not full sizes: centre (0, 5, 0) with half (3, 4, 0) spans (-3, 1, 0) to (3,
// 9, 0).
inline AABBSphereBound MakeBound(Vec3F centre, Vec3F half) {
  AABBSphereBound b;
  b.SetFromPoints(centre - half, centre + half);
  return b;
}

// The 36-byte bound image as a reader sees it.
inline void AddBoundImage(Bytes& b, uint32_t reserved, Vec3F c, Vec3F h, float r, uint8_t valid) {
  // The field sizes add up to the 36 bytes: 4 + 12 + 12 + 4 + 1 + 1 + 2.
  b.U32(reserved).F32(c.x).F32(c.y).F32(c.z).F32(h.x).F32(h.y).F32(h.z).F32(r).U8(valid).U8(0).U16(0);
}

inline void AddMatrix(Bytes& b, const Mat4F& m) {
  for (int i = 0; i < 4; ++i)
    for (int j = 0; j < 4; ++j) b.F32(m.m[i][j]);
}

}  // namespace SceneTest

#include <cstring>

#include "engine/render/Mesh.h"
#include "engine/scene/MeshObject.h"
#include "engine/scene/SceneObject.h"

namespace SceneTest {

// A triangle list of plain positions, with its bound.
inline RefPtr<Mesh> MakeTriangleMesh(const std::vector<Vec3F>& points) {
  RefPtr<Mesh> mesh(new Mesh);
  mesh->primitiveType = PrimitiveType::TriangleList;
  mesh->vertexData.AddElement(VertexUsage::POSITION, VertexFormat::Float3);
  // Each point takes 12 bytes, and the block copy relies on Vec3F being three floats with no
  // padding.
  std::vector<uint8_t> bytes(points.size() * 12);
  std::memcpy(bytes.data(), points.data(), bytes.size());
  mesh->vertexData.SetData(std::move(bytes));
  MinMaxBox box;
  for (const Vec3F& p : points) box.AddPoint(p);
  // With no points nothing is added to the box, so the validity check guards the bound against
  // meaningless corners.
  if (box.valid) mesh->bound.SetFromPoints(box.minimum, box.maximum);
  return mesh;
}

// The object part of a record: name, local matrix, rotation, scale, position, flags.
inline void AddObjectPart(Bytes& b, const std::string& name, Vec3F position = Vec3F(),
                          uint8_t flags = 0, Vec3F scale = Vec3F(1, 1, 1)) {
  // After the name come 64 + 36 + 12 + 12 + 1 = 125 bytes, and the order of these writes is the
  // record's layout.
  b.Str(name);
  AddMatrix(b, Mat4F::Identity());
  const float r[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
  for (float f : r) b.F32(f);
  b.F32(scale.x).F32(scale.y).F32(scale.z);
  b.F32(position.x).F32(position.y).F32(position.z);
  b.U8(flags);
}

// Takes pushes until `limit` bytes are written, then fails every push.
class LimitedStream : public ByteStream {
 public:
  explicit LimitedStream(size_t limit_) : limit(limit_) {}
  bool PushBack(const void* bytes, uint32_t count) override {
    // A push is taken whole or refused whole. With a limit of 10 and 8 bytes held, a 4-byte push
    // writes nothing and returns false.
    if (data.size() + count > limit) return false;
    return ByteStream::PushBack(bytes, count);
  }
  size_t limit;
};

inline void AddEmptyParamTable(Bytes& b) { b.U32(2).U32(0).U32(0); }

inline void AddLocation(Bytes& b, uint32_t type, uint8_t guidSeed, int32_t index, int32_t package) {
  b.U32(type);
  // The 16 bytes count up from the seed and wrap at 256, so seed 250 gives 250 to 255 and then 0
  // to 9.
  for (int i = 0; i < 16; ++i) b.U8(uint8_t(guidSeed + i));
  b.I32(index).I32(package);
}

}  // namespace SceneTest
