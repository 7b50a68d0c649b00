#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <set>
#include <vector>

#include "engine/core/Geometry.h"
#include "engine/core/Matrix.h"
#include "engine/core/Quaternion.h"

using namespace Tamrin;

namespace {

constexpr float kPi = 3.14159265358979f;

void ExpectMat4Near(const Mat4F& a, const Mat4F& b, float tolerance) {
  for (int i = 0; i < 4; ++i)
    for (int j = 0; j < 4; ++j) EXPECT_NEAR(a.m[i][j], b.m[i][j], tolerance) << i << "," << j;
}

void ExpectMat3Near(const Mat3F& a, const Mat3F& b, float tolerance) {
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) EXPECT_NEAR(a.m[i][j], b.m[i][j], tolerance) << i << "," << j;
}

void ExpectVec3Near(const Vec3F& a, const Vec3F& b, float tolerance) {
  EXPECT_NEAR(a.x, b.x, tolerance);
  EXPECT_NEAR(a.y, b.y, tolerance);
  EXPECT_NEAR(a.z, b.z, tolerance);
}

// Row-vector rotations about one axis, written out by hand.
Mat3F RotationX(float a) {
  Mat3F r = Mat3F::Identity();
  r.m[1][1] = std::cos(a); r.m[1][2] = std::sin(a);
  r.m[2][1] = -std::sin(a); r.m[2][2] = std::cos(a);
  return r;
}
Mat3F RotationY(float a) {
  Mat3F r = Mat3F::Identity();
  r.m[0][0] = std::cos(a); r.m[0][2] = -std::sin(a);
  r.m[2][0] = std::sin(a); r.m[2][2] = std::cos(a);
  return r;
}
Mat3F RotationZ(float a) {
  Mat3F r = Mat3F::Identity();
  r.m[0][0] = std::cos(a); r.m[0][1] = std::sin(a);
  r.m[1][0] = -std::sin(a); r.m[1][1] = std::cos(a);
  return r;
}

Vec3F RowTimes(const Vec3F& v, const Mat3F& m) {
  return {v.x * m.m[0][0] + v.y * m.m[1][0] + v.z * m.m[2][0],
          v.x * m.m[0][1] + v.y * m.m[1][1] + v.z * m.m[2][1],
          v.x * m.m[0][2] + v.y * m.m[1][2] + v.z * m.m[2][2]};
}

TransformBlock MakeTransform(Vec3F scale, Vec3F euler, Vec3F position) {
  TransformBlock t;
  t.scale = scale;
  t.rotation = QuaternionToMatrix3(QuaternionFromEuler(euler));
  t.position = position;
  ComposeTransformMatrix(t);
  return t;
}

// A dense, well-conditioned matrix with no structure.
Mat4F Sample(uint32_t seed) {
  Mat4F m;
  uint32_t state = seed * 2654435761u + 1u;
  for (int i = 0; i < 16; ++i) {
    state = state * 1664525u + 1013904223u;
    m.m[i / 4][i % 4] = float(int(state >> 24) - 128) / 32.0f;
  }
  for (int i = 0; i < 4; ++i) m.m[i][i] += 10.0f;
  return m;
}

}  // namespace

TEST(MatrixTest, MultiplyMayWriteOverEitherInput) {
  Mat4F a = Sample(1), b = Sample(2), expected;
  Mat4Multiply(expected, a, b);
  Mat4F outA = a, outB = b;
  Mat4Multiply(outA, outA, b);
  Mat4Multiply(outB, a, outB);
  EXPECT_EQ(outA, expected);
  EXPECT_EQ(outB, expected);
  Mat4F square = a, squareExpected;
  Mat4Multiply(squareExpected, a, a);
  Mat4Multiply(square, square, square);
  EXPECT_EQ(square, squareExpected);

  Mat3F r = RotationX(0.3f), s = RotationY(0.7f), expected3;
  Mat3Multiply(expected3, r, s);
  Mat3Multiply(r, r, s);
  EXPECT_EQ(r, expected3);
}

// Saved records hold composed matrices, so a product must keep the exact bits of
// the sum a[i][0] b[0][j] + ... + a[i][3] b[3][j] taken in that order: signed zeros,
// infinities and NaNs included.
TEST(MatrixTest, MultiplyKeepsTheBitsOfEachElementsOrderedSum) {
  const float inf = INFINITY;
  Mat4F ones;
  for (auto& row : ones.m)
    for (float& v : row) v = 1.0f;
  // Column 1 sums four negative zeros (one positive zero would make it +0); column 2
  // cancels only when added in order.
  Mat4F columns = Sample(6);
  for (auto& row : columns.m) row[1] = -0.0f;
  columns.m[0][2] = 1e8f;
  columns.m[1][2] = 1.0f;
  columns.m[2][2] = -1e8f;
  columns.m[3][2] = 1.0f;
  Mat4F unbounded = Sample(7);
  unbounded.m[1][2] = inf;
  unbounded.m[3][3] = -inf;
  struct Case { Mat4F a, b; } cases[] = {
      {ones, columns}, {Sample(5), columns}, {Sample(8), unbounded}, {unbounded, Sample(5)},
      {Sample(5), Sample(6)}, {Sample(9), Sample(9)},
  };
  for (size_t c = 0; c < std::size(cases); ++c) {
    const Mat4F& a = cases[c].a;
    const Mat4F& b = cases[c].b;
    Mat4F product;
    Mat4Multiply(product, a, b);
    for (int i = 0; i < 4; ++i)
      for (int j = 0; j < 4; ++j) {
        float sum = a.m[i][0] * b.m[0][j];
        sum += a.m[i][1] * b.m[1][j];
        sum += a.m[i][2] * b.m[2][j];
        sum += a.m[i][3] * b.m[3][j];
        uint32_t want, got;
        std::memcpy(&want, &sum, 4);
        std::memcpy(&got, &product.m[i][j], 4);
        EXPECT_EQ(got, want) << "case " << c << " element " << i << "," << j;
      }
  }
}

TEST(MatrixTest, MultiplyChainsLeftToRight) {
  // A point scaled then translated: p x S x T.
  Mat4F s = Mat4F::Identity(), t = Mat4F::Identity(), st;
  s.m[0][0] = s.m[1][1] = s.m[2][2] = 3.0f;
  t.m[3][0] = 1.0f;
  Mat4Multiply(st, s, t);
  Vec3F out;
  Vec3TransformCoord(out, Vec3F(1, 1, 1), st);
  EXPECT_EQ(out, Vec3F(4, 3, 3));
}

TEST(MatrixTest, InverseTimesMatrixIsIdentity) {
  std::vector<Mat4F> cases = {
      Mat4F::Identity(),
      MakeTransform({1, 1, 1}, {0, 0, 0}, {5, -2, 3}).local,
      MakeTransform({2, 0.5f, 3}, {0.3f, -1.1f, 2.0f}, {10, 20, -30}).local,
      MakeTransform({0.01f, 100, 1}, {kPi / 2, 0, kPi}, {0, 0, 0}).local,
      Sample(3), Sample(4),
  };
  Mat4F projective = Mat4F::Identity();
  projective.m[2][3] = 1.0f;
  projective.m[3][2] = -0.5f;
  projective.m[3][3] = 0.0f;
  cases.push_back(projective);
  for (size_t i = 0; i < cases.size(); ++i) {
    SCOPED_TRACE(i);
    Mat4F inverse, product;
    Mat4Inverse(inverse, cases[i]);
    Mat4Multiply(product, inverse, cases[i]);
    ExpectMat4Near(product, Mat4F::Identity(), 1e-4f);
    Mat4Multiply(product, cases[i], inverse);
    ExpectMat4Near(product, Mat4F::Identity(), 1e-4f);
  }
}

TEST(MatrixTest, SingularInverseIsNotFinite) {
  Mat4F singular = Mat4F::Identity();
  singular.m[1][1] = 0.0f;
  Mat4F inverse;
  Mat4Inverse(inverse, singular);
  bool anyNonFinite = false;
  for (auto& row : inverse.m)
    for (float v : row) anyNonFinite = anyNonFinite || !std::isfinite(v);
  EXPECT_TRUE(anyNonFinite);
}

TEST(MatrixTest, ComposeScalesThenRotatesThenTranslates) {
  TransformBlock t = MakeTransform({2, 2, 2}, {0, 0, 0}, {1, 2, 3});
  Mat4F expected = Mat4F::Identity();
  expected.m[0][0] = expected.m[1][1] = expected.m[2][2] = 2.0f;
  expected.m[3][0] = 1; expected.m[3][1] = 2; expected.m[3][2] = 3;
  EXPECT_EQ(t.local, expected);

  // Scale along x first, then a quarter turn about y sends x to -z.
  t = MakeTransform({3, 1, 1}, {0, kPi / 2, 0}, {0, 10, 0});
  Vec3F out;
  Vec3TransformCoord(out, Vec3F(1, 0, 0), t.local);
  ExpectVec3Near(out, Vec3F(0, 10, -3), 1e-5f);
}

TEST(MatrixTest, ComposeDecomposeRoundTrip) {
  struct Case { Vec3F scale, euler, position; } cases[] = {
      {{1, 1, 1}, {0, 0, 0}, {0, 0, 0}},
      {{2, 3, 4}, {0.1f, 0.2f, 0.3f}, {-5, 6, 7}},
      {{0.5f, 0.5f, 0.5f}, {kPi / 2, 0, 0}, {1, 0, 0}},
      {{10, 1, 0.1f}, {-1.0f, 2.5f, -0.7f}, {100, -200, 300}},
  };
  for (const Case& c : cases) {
    TransformBlock t = MakeTransform(c.scale, c.euler, c.position);
    Vec3F translation, scale;
    Mat3F rotation;
    ASSERT_TRUE(DecomposeMatrix(t.local, translation, scale, rotation));
    ExpectVec3Near(translation, c.position, 1e-4f);
    ExpectVec3Near(scale, c.scale, 1e-4f);
    ExpectMat3Near(rotation, t.rotation, 1e-5f);
  }
}

TEST(MatrixTest, DecomposeZeroRowFailsButKeepsTranslation) {
  Mat4F m = Mat4F::Identity();
  m.m[1][0] = m.m[1][1] = m.m[1][2] = 0.0f;
  m.m[3][0] = 4; m.m[3][1] = 5; m.m[3][2] = 6;
  Vec3F translation, scale;
  Mat3F rotation = RotationZ(0.5f), before = rotation;
  EXPECT_FALSE(DecomposeMatrix(m, translation, scale, rotation));
  EXPECT_EQ(translation, Vec3F(4, 5, 6));
  EXPECT_EQ(scale, Vec3F(1, 0, 1));
  EXPECT_EQ(rotation, before);
}

TEST(MatrixTest, TransformCoordDividesByW) {
  Mat4F translate = Mat4F::Identity();
  translate.m[3][0] = 5.0f;
  Vec3F out;
  Vec3TransformCoord(out, Vec3F(1, 0, 0), translate);
  EXPECT_EQ(out, Vec3F(6, 0, 0));

  Mat4F halve = Mat4F::Identity();
  halve.m[3][3] = 2.0f;
  Vec3TransformCoord(out, Vec3F(2, 4, 6), halve);
  EXPECT_EQ(out, Vec3F(1, 2, 3));

  Vec4F v;
  Vec4Transform(v, Vec4F(1, 0, 0, 0), translate);
  EXPECT_EQ(v, Vec4F(1, 0, 0, 0));  // a direction ignores the translation
}

TEST(MatrixTest, FromRowsPlacesRows) {
  Mat4F m;
  Mat4FromRows(m, {1, 2, 3, 4}, {5, 6, 7, 8}, {9, 10, 11, 12}, {13, 14, 15, 16});
  for (int i = 0; i < 16; ++i) EXPECT_EQ((&m.m[0][0])[i], float(i + 1));
}

TEST(VectorTest, NormalizeThresholds) {
  struct Case { Vec3F in; bool ok; Vec3F out; } cases[] = {
      {{3, 0, 4}, true, {0.6f, 0, 0.8f}},
      {{0, 0, 0}, false, {0, 0, 0}},
      {{0.000009f, 0, 0}, false, {0.000009f, 0, 0}},
      {{0, -0.00002f, 0}, true, {0, -1, 0}},
  };
  for (const Case& c : cases) {
    Vec3F v = c.in;
    EXPECT_EQ(Vec3Normalize(v), c.ok);
    ExpectVec3Near(v, c.out, 1e-6f);
  }
  Vec4F zero;
  Vec4Normalize(zero);
  EXPECT_EQ(zero, Vec4F());
  Vec4F tiny(0, 0, 0, 1e-7f);
  Vec4Normalize(tiny);
  EXPECT_FLOAT_EQ(tiny.w, 1.0f);
}

TEST(VectorTest, MinimizeMaximizeComponentWise) {
  Vec3F lo(1, 5, -2), hi(1, 5, -2);
  Vec3Minimize(lo, Vec3F(0, 6, -3));
  Vec3Maximize(hi, Vec3F(0, 6, -3));
  EXPECT_EQ(lo, Vec3F(0, 5, -3));
  EXPECT_EQ(hi, Vec3F(1, 6, -2));
}

TEST(QuaternionTest, EulerOfSingleAxisMatchesHandRotations) {
  for (float angle : {0.0f, 0.3f, kPi / 2, -1.2f, kPi}) {
    SCOPED_TRACE(angle);
    ExpectMat3Near(QuaternionToMatrix3(QuaternionFromEuler({angle, 0, 0})), RotationX(angle), 1e-6f);
    ExpectMat3Near(QuaternionToMatrix3(QuaternionFromEuler({0, angle, 0})), RotationY(angle), 1e-6f);
    ExpectMat3Near(QuaternionToMatrix3(QuaternionFromEuler({0, 0, angle})), RotationZ(angle), 1e-6f);
  }
  EXPECT_EQ(QuaternionFromEuler({0, 0, 0}), QuaternionF(0, 0, 0, 1));
  EXPECT_EQ(QuaternionToMatrix3(QuaternionF()), Mat3F::Identity());
}

TEST(QuaternionTest, ProductOrderMatchesMatrixProduct) {
  Vec3F angles[] = {{0.3f, 0, 0}, {0, 1.1f, 0}, {0, 0, -0.8f}, {0.4f, -0.5f, 2.0f}, {kPi / 2, kPi / 3, 0.1f}};
  for (const Vec3F& ea : angles)
    for (const Vec3F& eb : angles) {
      QuaternionF a = QuaternionFromEuler(ea), b = QuaternionFromEuler(eb), ab;
      QuaternionMultiply(ab, a, b);
      Mat3F expected;
      Mat3Multiply(expected, QuaternionToMatrix3(a), QuaternionToMatrix3(b));
      ExpectMat3Near(QuaternionToMatrix3(ab), expected, 1e-5f);
      // a applied first: a vector turned by a, then by b.
      Vec3F v(0.2f, -0.7f, 1.5f);
      ExpectVec3Near(RowTimes(v, QuaternionToMatrix3(ab)),
                     RowTimes(RowTimes(v, QuaternionToMatrix3(a)), QuaternionToMatrix3(b)), 1e-5f);
    }
}

TEST(QuaternionTest, EulerTurnsAboutXThenYThenZ) {
  Vec3F e(0.4f, -0.9f, 1.3f);
  QuaternionF xy, xyz;
  QuaternionMultiply(xy, QuaternionFromEuler({e.x, 0, 0}), QuaternionFromEuler({0, e.y, 0}));
  QuaternionMultiply(xyz, xy, QuaternionFromEuler({0, 0, e.z}));
  QuaternionF q = QuaternionFromEuler(e);
  EXPECT_NEAR(q.x, xyz.x, 1e-6f);
  EXPECT_NEAR(q.y, xyz.y, 1e-6f);
  EXPECT_NEAR(q.z, xyz.z, 1e-6f);
  EXPECT_NEAR(q.w, xyz.w, 1e-6f);
}

TEST(QuaternionTest, TwoQuarterTurnsMakeAHalfTurn) {
  QuaternionF quarter = QuaternionFromEuler({0, kPi / 2, 0}), half;
  QuaternionMultiply(half, quarter, quarter);
  EXPECT_NEAR(half.x, 0.0f, 1e-6f);
  EXPECT_NEAR(std::fabs(half.y), 1.0f, 1e-6f);
  EXPECT_NEAR(half.z, 0.0f, 1e-6f);
  EXPECT_NEAR(half.w, 0.0f, 1e-6f);
  ExpectMat3Near(QuaternionToMatrix3(half), RotationY(kPi), 1e-6f);
  // out may alias an input
  QuaternionMultiply(quarter, quarter, quarter);
  EXPECT_EQ(quarter, half);
}

TEST(PlaneTest, FromPointNormalKeepsTheNormal) {
  PlaneF p;
  PlaneFromPointNormal(p, Vec3F(0, 2, 0), Vec3F(7, 3, -1));
  EXPECT_EQ(p, PlaneF(0, 2, 0, -6));
  EXPECT_EQ(PlaneDotCoord(p, Vec3F(100, 3, 5)), 0.0f);
  EXPECT_GT(PlaneDotCoord(p, Vec3F(0, 4, 0)), 0.0f);
}

namespace {

struct FrustumCase {
  Vec3F cameraSpace;  // x right, y up, z forward
  int outsidePlane;   // -1: inside every plane
};

// A turned and moved camera: its axes in the columns, as LookAt leaves them.
Mat4F CameraPose(Vec3F euler, Vec3F position) {
  Mat3F r = QuaternionToMatrix3(QuaternionFromEuler(euler));
  Mat4F w = Mat4F::Identity();
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) w.m[i][j] = r.m[j][i];
  w.m[3][0] = position.x;
  w.m[3][1] = position.y;
  w.m[3][2] = position.z;
  return w;
}

void CheckFrustum(const Mat4F& world, const CameraParams& camera,
                  const std::vector<FrustumCase>& cases) {
  PlaneF planes[6];
  BuildFrustumPlanes(world, camera, planes);
  for (const FrustumCase& c : cases) {
    // A camera keeps its axes in the columns of its world matrix (as LookAt
    // stores them) and its position in the fourth row.
    Vec3F x(world.m[0][0], world.m[1][0], world.m[2][0]);
    Vec3F y(world.m[0][1], world.m[1][1], world.m[2][1]);
    Vec3F z(world.m[0][2], world.m[1][2], world.m[2][2]);
    Vec3F p = Vec3F(world.m[3][0], world.m[3][1], world.m[3][2]) + x * c.cameraSpace.x +
              y * c.cameraSpace.y + z * c.cameraSpace.z;
    for (int i = 0; i < 6; ++i) {
      float side = PlaneDotCoord(planes[i], p);
      if (i == c.outsidePlane)
        EXPECT_LT(side, 0.0f) << "plane " << i << " point " << c.cameraSpace.x << ","
                              << c.cameraSpace.y << "," << c.cameraSpace.z;
      else
        EXPECT_GT(side, 0.0f) << "plane " << i << " point " << c.cameraSpace.x << ","
                              << c.cameraSpace.y << "," << c.cameraSpace.z;
    }
  }
}

}  // namespace

TEST(FrustumTest, NinetyDegreeCameraSideNormals) {
  CameraParams camera{1.0f, 100.0f, 0, 0, kPi / 2, 1.0f, 0};
  PlaneF planes[6];
  BuildFrustumPlanes(Mat4F::Identity(), camera, planes);
  const float h = std::sqrt(0.5f);
  PlaneF expected[6] = {{0, 0, 1, -1}, {0, 0, -1, 100}, {h, 0, h, 0},
                        {-h, 0, h, 0}, {0, -h, h, 0},   {0, h, h, 0}};
  for (int i = 0; i < 6; ++i) {
    SCOPED_TRACE(i);
    EXPECT_NEAR(planes[i].a, expected[i].a, 1e-6f);
    EXPECT_NEAR(planes[i].b, expected[i].b, 1e-6f);
    EXPECT_NEAR(planes[i].c, expected[i].c, 1e-6f);
    EXPECT_NEAR(planes[i].d, expected[i].d, 1e-5f);
  }
}

TEST(FrustumTest, PerspectivePlanesSeparateKnownPoints) {
  // fov 90 horizontally: at depth 10 the sides lie at x = +-10; aspect 0.5: y = +-5.
  CameraParams camera{1.0f, 50.0f, 0, 0, kPi / 2, 0.5f, 0};
  std::vector<FrustumCase> cases = {
      {{0, 0, 10}, -1},   {{9, 4, 10}, -1},  {{-9, -4, 10}, -1}, {{0, 0, 49}, -1},
      {{0, 0, 0.5f}, 0},  {{0, 0, 51}, 1},   {{-11, 0, 10}, 2},  {{11, 0, 10}, 3},
      {{0, 6, 10}, 4},    {{0, -6, 10}, 5},
  };
  CheckFrustum(Mat4F::Identity(), camera, cases);
  // The same points seen by a camera turned and moved: the planes follow it.
  CheckFrustum(CameraPose({0.3f, 1.2f, -0.4f}, {20, -5, 7}), camera, cases);
}

TEST(FrustumTest, OrthographicPlanesSeparateKnownPoints) {
  CameraParams camera{0.5f, 20.0f, 8.0f, 6.0f, 0, 1.0f, 1};
  std::vector<FrustumCase> cases = {
      {{0, 0, 5}, -1},   {{3.9f, 2.9f, 19}, -1}, {{0, 0, 0.4f}, 0}, {{0, 0, 21}, 1},
      {{-4.1f, 0, 5}, 2}, {{4.1f, 0, 5}, 3},     {{0, 3.1f, 5}, 4}, {{0, -3.1f, 5}, 5},
  };
  CheckFrustum(Mat4F::Identity(), camera, cases);
  CheckFrustum(CameraPose({-0.2f, 2.2f, 0.9f}, {-3, 4, 100}), camera, cases);
}

TEST(RayTriangleTest, Table) {
  const Vec3F k(0, 0, 0), l(1, 0, 0), m(0, 1, 0);
  const float eps = 0.00001f;
  struct Case { Vec3F origin, direction; bool hit; float t; } cases[] = {
      {{0.25f, 0.25f, -2}, {0, 0, 1}, true, 2.0f},
      {{0.25f, 0.25f, 2}, {0, 0, -1}, true, 2.0f},     // from the back face too
      {{0.25f, 0.25f, -2}, {0, 0, 2}, true, 1.0f},     // t in direction lengths
      {{0.25f, 0.25f, 2}, {0, 0, 1}, false, 0},        // triangle behind the origin
      {{0.5f, 0.5f, -1}, {0, 0, 1}, true, 1.0f},       // on the hypotenuse
      {{0, 0.5f, -1}, {0, 0, 1}, true, 1.0f},          // on the edge u = 0
      {{0.51f, 0.51f, -1}, {0, 0, 1}, false, 0},       // just past the hypotenuse
      {{-0.01f, 0.5f, -1}, {0, 0, 1}, false, 0},       // just outside an edge
      {{1.0f, 0.0f, -1}, {0, 0, 1}, true, 1.0f},       // a corner
      {{0.2f, 0.2f, -1}, {1, 0, 0}, false, 0},         // parallel to the plane
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.origin.x << "," << c.origin.y << "," << c.origin.z);
    float distance = -1.0f;
    Ray ray{c.origin, c.direction, 0.0f};
    EXPECT_EQ(IntersectRayTriangle(ray, k, l, m, eps, distance), c.hit);
    EXPECT_FLOAT_EQ(distance, c.hit ? c.t : -1.0f);
  }
}

TEST(RayTriangleTest, KeepsTheNearestHit) {
  Ray ray{{0.5f, 0.0f, -1.0f}, {0, 0, 1}, 0.0f};
  // Two triangles sharing the edge x = 0.5 at z = 0; the ray runs along that edge.
  Vec3F a(0, -1, 0), b(0.5f, -1, 0), c(0.5f, 1, 0), d(1, 1, 0);
  float distance = -1.0f;
  EXPECT_TRUE(IntersectRayTriangle(ray, a, b, c, 0.00001f, distance));
  EXPECT_FLOAT_EQ(distance, 1.0f);
  EXPECT_FALSE(IntersectRayTriangle(ray, b, d, c, 0.00001f, distance));
  EXPECT_FLOAT_EQ(distance, 1.0f);
  // A farther triangle never replaces a nearer hit; a nearer one does.
  Vec3F shift(0, 0, 3);
  EXPECT_FALSE(IntersectRayTriangle(ray, a + shift, b + shift, c + shift, 0.00001f, distance));
  EXPECT_FLOAT_EQ(distance, 1.0f);
  Vec3F back(0, 0, -0.5f);
  EXPECT_TRUE(IntersectRayTriangle(ray, a + back, b + back, c + back, 0.00001f, distance));
  EXPECT_FLOAT_EQ(distance, 0.5f);
}

TEST(Geometry2DTest, IntersectSegments) {
  struct Case { Vec2F a, b, c, d; bool hit; float t; } cases[] = {
      {{0, 0}, {1, 1}, {0, 1}, {1, 0}, true, 0.5f},        // the unit square's diagonals
      {{0, 0}, {4, 0}, {1, -1}, {1, 3}, true, 0.25f},
      {{0, 0}, {4, 0}, {1, 1}, {1, 3}, false, -0.5f},      // line crossed before c
      {{0, 0}, {4, 0}, {5, -1}, {5, 1}, false, 0.5f},      // crossing beyond b
      {{0, 0}, {4, 0}, {4, -1}, {4, 1}, true, 0.5f},       // touching b
      {{0, 0}, {4, 0}, {2, -1}, {2, -0.99999f}, false, 0}, // cd stops short (t ~ 100000)
      {{0, 0}, {4, 0}, {2, 0}, {2, 2}, true, 0.0f},        // cd starts on ab
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.c.x << "," << c.c.y << " " << c.d.x << "," << c.d.y);
    float t = 99.0f;
    EXPECT_EQ(IntersectSegments2D(c.a, c.b, c.c, c.d, 0.001f, t), c.hit);
    if (c.t != 0.0f || c.hit) {
      EXPECT_NEAR(t, c.t, 1e-5f);
    }
  }
  float t = 99.0f;
  EXPECT_FALSE(IntersectSegments2D({0, 0}, {1, 0}, {0, 1}, {1, 1}, 0.001f, t));
  EXPECT_EQ(t, 99.0f);  // parallel: t untouched
}

TEST(Geometry2DTest, DistancePointSegment) {
  struct Case { Vec2F a, b, p; float distance; } cases[] = {
      {{0, 0}, {4, 0}, {2, 3}, 3.0f},  {{0, 0}, {4, 0}, {-3, 4}, 5.0f},
      {{0, 0}, {4, 0}, {7, -4}, 5.0f}, {{1, 1}, {1, 1}, {4, 5}, 5.0f},
      {{0, 0}, {4, 0}, {4, 0}, 0.0f},  {{0, 0}, {2, 2}, {0, 2}, std::sqrt(2.0f)},
  };
  for (const Case& c : cases) EXPECT_NEAR(DistancePointSegment2D(c.a, c.b, c.p), c.distance, 1e-6f);
}

TEST(Geometry2DTest, TurnSideAndConvexCorners) {
  EXPECT_EQ(TurnSide2D({1, 0}, {0, -1}), 1);
  EXPECT_EQ(TurnSide2D({1, 0}, {0, 1}), 2);
  EXPECT_EQ(TurnSide2D({1, 0}, {-3, 0}), 0);

  struct Case { Vec2F p, a, b, c; bool within; } cases[] = {
      {{0, 0}, {0, 1}, {1, 1}, {1, 0}, true},    // two right turns
      {{0, 0}, {0, 1}, {0, 2}, {0, 3}, true},    // straight on
      {{0, 0}, {0, 1}, {0, 2}, {1, 2}, true},    // straight, then right
      {{0, 0}, {1, 0}, {1, 1}, {0, 1}, false},   // two left turns
      {{0, 0}, {0, 1}, {1, 1}, {1, 2}, false},   // right, then left
      {{0, 0}, {0, 1}, {0, 2}, {-1, 2}, false},  // straight, then left
      {{0, 0}, {0, 0}, {1, 1}, {2, 0}, true},    // p on a: zero first leg
  };
  for (const Case& c : cases)
    EXPECT_EQ(IsWithinAngle2D(c.p, c.a, c.b, c.c), c.within)
        << c.a.x << "," << c.a.y << " " << c.b.x << "," << c.b.y << " " << c.c.x << "," << c.c.y;
}

TEST(RandomDirectionTest, UnitVectorsInEveryOctant) {
  srand(12345);
  std::set<int> octants;
  for (int i = 0; i < 400; ++i) {
    Vec3F v;
    RandomDirection(v);
    EXPECT_NEAR(Vec3Length(v), 1.0f, 1e-5f);
    octants.insert((v.x < 0) | ((v.y < 0) << 1) | ((v.z < 0) << 2));
  }
  EXPECT_EQ(octants.size(), 8u);
}
