/*
 * Tests the box-and-sphere bound, the min-max box that collects points, and the frustum and ray
 * checks that use the bound. Small helpers build bounds and matrices and compare field by field. A
 * tolerance of zero asks for exact results, while cases with rotation allow for rounding. The
 * radius of a computed bound is its largest half extent, not the distance to a corner, and the
 * valid flag decides whether a bound takes part in a merge.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>

#include "engine/core/Bound.h"
#include "engine/core/FileStream.h"
#include "engine/core/Intersect.h"
#include "engine/core/Quaternion.h"
#include "tests/common/TestSupport.h"

using namespace Tamrin;

namespace {

constexpr float kPi = 3.14159265358979f;

// Goes through SetFromPoints, so the result is valid and its radius is the largest of the three
// half extents.
AABBSphereBound Box(Vec3F centre, Vec3F half) {
  AABBSphereBound b;
  b.SetFromPoints(centre - half, centre + half);
  return b;
}

void ExpectBound(const AABBSphereBound& b, Vec3F centre, Vec3F half, float radius, bool valid,
                 float tolerance = 1e-5f) {
  EXPECT_NEAR(b.centre.x, centre.x, tolerance);
  EXPECT_NEAR(b.centre.y, centre.y, tolerance);
  EXPECT_NEAR(b.centre.z, centre.z, tolerance);
  EXPECT_NEAR(b.halfExtents.x, half.x, tolerance);
  EXPECT_NEAR(b.halfExtents.y, half.y, tolerance);
  EXPECT_NEAR(b.halfExtents.z, half.z, tolerance);
  EXPECT_NEAR(b.radius, radius, tolerance);
  EXPECT_EQ(b.valid, valid);
}

// Angles are in radians. The matrix is read from t.local, which is filled by
// ComposeTransformMatrix, so that call has to come after scale, rotation and position are set.
Mat4F FromTransform(Vec3F scale, Vec3F euler, Vec3F position) {
  TransformBlock t;
  t.scale = scale;
  t.rotation = QuaternionToMatrix3(QuaternionFromEuler(euler));
  t.position = position;
  ComposeTransformMatrix(t);
  return t.local;
}

// Writes the lowest byte first whatever the machine's own order: 0x01020304 goes out as 04 03 02
// 01.
void PutU32(std::string& s, uint32_t v) {
  for (int i = 0; i < 4; ++i) s.push_back(char(v >> (8 * i)));
}
// Copies the bits of the float; a cast to an integer would turn 0.5 into 0.
void PutF32(std::string& s, float f) {
  uint32_t v;
  std::memcpy(&v, &f, 4);
  PutU32(s, v);
}

}  // namespace

TEST(BoundTest, NewBoundIsZeroAndInvalid) {
  AABBSphereBound b;
  ExpectBound(b, {0, 0, 0}, {0, 0, 0}, 0, false, 0.0f);
}

// Centre is the middle of the two points and half extents are half the distance on each axis: (4,
// 0, 0) and (0, 6, -2) give centre (2, 3, -1) and half (2, 3, 1), with a radius of 3.
TEST(BoundTest, SetFromPoints) {
  struct Case { Vec3F a, b, centre, half; float radius; } cases[] = {
      {{1, 2, 3}, {1, 2, 3}, {1, 2, 3}, {0, 0, 0}, 0},
      {{-1, -2, -3}, {1, 2, 3}, {0, 0, 0}, {1, 2, 3}, 3},
      {{1, 2, 3}, {-1, -2, -3}, {0, 0, 0}, {1, 2, 3}, 3},  // any order
      {{4, 0, 0}, {0, 6, -2}, {2, 3, -1}, {2, 3, 1}, 3},
      {{-1, -1, -1}, {1, 1, 1}, {0, 0, 0}, {1, 1, 1}, 1},  // a cube: not sqrt 3
  };
  for (const Case& c : cases) {
    AABBSphereBound b;
    b.SetFromPoints(c.a, c.b);
    ExpectBound(b, c.centre, c.half, c.radius, true, 0.0f);
  }
}

TEST(BoundTest, MinMaxBoxFirstPointSetsBothCorners) {
  MinMaxBox box;
  // The first point must replace the corners and not be compared with them: against a box starting
  // at zero the minimum would become (0, -1, 0).
  box.AddPoint({3, -1, 2});
  EXPECT_TRUE(box.valid);
  EXPECT_EQ(box.minimum, Vec3F(3, -1, 2));
  EXPECT_EQ(box.maximum, Vec3F(3, -1, 2));
  box.AddPoint({5, -4, 2});
  box.AddPoint({4, 0, 1});
  EXPECT_EQ(box.minimum, Vec3F(3, -4, 1));
  EXPECT_EQ(box.maximum, Vec3F(5, 0, 2));
  Vec3F centre, half;
  box.ToCentreHalfExtents(centre, half);
  EXPECT_EQ(centre, Vec3F(4, -2, 1.5f));
  EXPECT_EQ(half, Vec3F(1, 2, 0.5f));
}

TEST(BoundTest, MergeRules) {
  AABBSphereBound invalid;
  AABBSphereBound a = Box({0, 0, 0}, {0.5f, 0.5f, 0.5f});
  AABBSphereBound b = Box({4, 0, 0}, {0.5f, 0.5f, 0.5f});

  AABBSphereBound d = a;
  d.Merge(invalid);
  ExpectBound(d, a.centre, a.halfExtents, a.radius, true, 0.0f);

  // An invalid source is skipped even when it holds numbers.
  AABBSphereBound stale = Box({100, 100, 100}, {1, 1, 1});
  stale.valid = false;
  d.Merge(stale);
  ExpectBound(d, a.centre, a.halfExtents, a.radius, true, 0.0f);

  // Two invalid bounds merge to an invalid one, and the stale numbers are not taken over.
  AABBSphereBound empty;
  empty.Merge(stale);
  EXPECT_FALSE(empty.valid);
  EXPECT_EQ(empty.centre, Vec3F());

  // Into an invalid bound: a copy, fields as they are.
  AABBSphereBound odd = b;
  // A radius that does not fit the extents shows that the first merge copies it and does not work
  // it out again.
  odd.radius = 7.0f;
  AABBSphereBound copy;
  copy.Merge(odd);
  ExpectBound(copy, b.centre, b.halfExtents, 7.0f, true, 0.0f);

  d = a;
  // The boxes span -0.5 to 0.5 and 3.5 to 4.5 in x, so together -0.5 to 4.5: centre 2 and half
  // 2.5. The radius follows the new extents.
  d.Merge(b);
  ExpectBound(d, {2, 0, 0}, {2.5f, 0.5f, 0.5f}, 2.5f, true, 0.0f);

  // A contained box changes nothing; the order of merging does not matter.
  AABBSphereBound inner = Box({2, 0, 0}, {0.1f, 0.1f, 0.1f});
  d.Merge(inner);
  ExpectBound(d, {2, 0, 0}, {2.5f, 0.5f, 0.5f}, 2.5f, true, 0.0f);
  AABBSphereBound reverse = b;
  reverse.Merge(a);
  ExpectBound(reverse, {2, 0, 0}, {2.5f, 0.5f, 0.5f}, 2.5f, true, 0.0f);
}

TEST(BoundTest, TransformCases) {
  AABBSphereBound unit = Box({0, 0, 0}, {1, 1, 1});
  const float r2 = std::sqrt(2.0f);

  AABBSphereBound turned = unit;
  // An eighth of a turn about y gives each of x and z a reach of cos 45 + sin 45, about 1.414,
  // while y stays 1.
  turned.Transform(FromTransform({1, 1, 1}, {0, kPi / 4, 0}, {0, 0, 0}));
  ExpectBound(turned, {0, 0, 0}, {r2, 1, r2}, r2, true);

  AABBSphereBound scaled = Box({1, 0, 0}, {1, 2, 3});
  scaled.Transform(FromTransform({2, 2, 2}, {0, 0, 0}, {0, 0, 0}));
  ExpectBound(scaled, {2, 0, 0}, {2, 4, 6}, 6, true);

  AABBSphereBound moved = Box({1, 1, 1}, {1, 2, 3});
  moved.Transform(FromTransform({1, 1, 1}, {0, 0, 0}, {10, 20, 30}));
  ExpectBound(moved, {11, 21, 31}, {1, 2, 3}, 3, true);

  AABBSphereBound mirrored = Box({1, 0, 0}, {1, 2, 3});
  Mat4F mirror = Mat4F::Identity();
  // The box spans 0 to 2 in x and lands on -2 to 0. The centre changes sign, but the half extent
  // has to stay positive.
  mirror.m[0][0] = -1.0f;
  mirrored.Transform(mirror);
  ExpectBound(mirrored, {-1, 0, 0}, {1, 2, 3}, 3, true);

  AABBSphereBound invalid;
  // The centre of an invalid bound still moves with the matrix, but the transform must not make it
  // valid.
  invalid.Transform(FromTransform({3, 3, 3}, {0.5f, 0.2f, 0}, {7, 8, 9}));
  ExpectBound(invalid, {7, 8, 9}, {0, 0, 0}, 0, false);
}

// Compares the transform with the long way round: move all eight corners, box them again and
// expect the same centre and extents.
TEST(BoundTest, TransformedBoxIsTheTightBoxOfTheCorners) {
  const Mat4F matrices[] = {
      FromTransform({1, 2, 0.5f}, {0.3f, -1.2f, 2.0f}, {5, -6, 7}),
      FromTransform({3, 3, 3}, {kPi / 3, kPi / 5, 0}, {0, 0, 0}),
      FromTransform({0.1f, 1, 4}, {-2.0f, 0.4f, 1.1f}, {-100, 50, 0}),
  };
  const AABBSphereBound source = Box({1, -2, 3}, {0.5f, 1.5f, 2.5f});
  for (const Mat4F& m : matrices) {
    AABBSphereBound b = source;
    b.Transform(m);
    MinMaxBox corners;
    for (int k = 0; k < 8; ++k) {
      // The three bits of k choose maximum or minimum on x, y and z: k = 5 takes maximum x,
      // minimum y and maximum z.
      Vec3F corner((k & 1) ? source.GetMax().x : source.GetMin().x,
                   (k & 2) ? source.GetMax().y : source.GetMin().y,
                   (k & 4) ? source.GetMax().z : source.GetMin().z);
      Vec3F out;
      Vec3TransformCoord(out, corner, m);
      corners.AddPoint(out);
    }
    Vec3F centre, half;
    corners.ToCentreHalfExtents(centre, half);
    ExpectBound(b, centre, half, std::max(half.x, std::max(half.y, half.z)), true, 1e-4f);
  }
}

TEST(BoundTest, StoredImageLayout) {
  AABBSphereBound b = Box({1, 2, 3}, {0.5f, 0.25f, 4});
  {
    FileStream out;
    ASSERT_TRUE(out.Open("bound.bin", true));
    ASSERT_TRUE(b.WriteImage(out));
    // The second image shows that an invalid bound is written with its numbers intact and only the
    // flag changed.
    b.valid = false;
    ASSERT_TRUE(b.WriteImage(out));
  }
  std::string expected;
  for (int valid = 1; valid >= 0; --valid) {
    // One image is a reserved word, seven floats for centre, half extents and radius, then the
    // flag padded to four bytes: 4 + 28 + 4 = 36.
    PutU32(expected, AABBSphereBound::kImageReserved);
    for (float f : {1.0f, 2.0f, 3.0f, 0.5f, 0.25f, 4.0f, 4.0f}) PutF32(expected, f);
    expected += std::string{char(valid), 0, 0, 0};
  }
  EXPECT_EQ(TestSupport::ReadFile("bound.bin"), expected);
  EXPECT_EQ(expected.size(), 2 * AABBSphereBound::kImageSize);
}

TEST(BoundTest, StoredImageReadIgnoresReservedWord) {
  std::string image;
  PutU32(image, 0xDEADBEEFu);
  for (float f : {-1.0f, 0.0f, 8.5f, 2.0f, 3.0f, 1.0f, 3.0f}) PutF32(image, f);
  // The three bytes after the flag hold junk on purpose, since the reader must take no notice of
  // them either.
  image += std::string{1, 'x', 'y', 'z'};
  // The second image stops after 20 of its 36 bytes, in the middle of the half extents, so a
  // reader that filled the fields as it went could leave a half-changed bound.
  TestSupport::WriteFile("image.bin", image + image.substr(0, 20));

  FileStream in;
  ASSERT_TRUE(in.Open("image.bin", false));
  AABBSphereBound b;
  ASSERT_TRUE(b.ReadImage(in));
  ExpectBound(b, {-1, 0, 8.5f}, {2, 3, 1}, 3, true, 0.0f);
  // A cut image fails and leaves the bound alone.
  EXPECT_FALSE(b.ReadImage(in));
  ExpectBound(b, {-1, 0, 8.5f}, {2, 3, 1}, 3, true, 0.0f);
}

TEST(FrustumBoundTest, OutsideOnlyWhenBehindOnePlane) {
  CameraParams camera{1.0f, 100.0f, 0, 0, kPi / 2, 1.0f, 0};
  PlaneF planes[6];
  // With an identity matrix the camera sits at the origin and looks along z. At 90 degrees the
  // side planes lie where x or y equals plus or minus z, so the box at x = -30 is out: its nearest
  // corner has x = -25 at z = 15. In the last row the corner (-10.3, 10.3, 11.2) is in front of
  // both the left and the top plane, so neither rejects the box.
  BuildFrustumPlanes(Mat4F::Identity(), camera, planes);
  struct Case { Vec3F centre, half; bool outside; } cases[] = {
      {{0, 0, 10}, {1, 1, 1}, false},       // inside
      {{0, 0, 1}, {0.5f, 0.5f, 0.5f}, false},  // straddles the near plane
      {{0, 0, 0.25f}, {0.2f, 0.2f, 0.2f}, true},  // before the near plane
      {{0, 0, 150}, {10, 10, 10}, true},    // past the far plane
      {{0, 0, 100}, {1, 1, 1}, false},      // on the far plane
      {{-30, 0, 10}, {5, 5, 5}, true},      // left
      {{30, 0, 10}, {5, 5, 5}, true},       // right
      {{0, 30, 10}, {5, 5, 5}, true},       // above
      {{0, -30, 10}, {5, 5, 5}, true},      // below
      {{0, 0, 50}, {500, 500, 500}, false}, // holds the whole frustum
      // Beyond the corner where left and top meet, yet no single plane has every
      // corner behind it: kept.
      {{-11.5f, 11.5f, 10}, {1.2f, 1.2f, 1.2f}, false},
  };
  for (const Case& c : cases) {
    AABBSphereBound b = Box(c.centre, c.half);
    EXPECT_EQ(IsBoundOutsideFrustum(b, planes), c.outside)
        << c.centre.x << "," << c.centre.y << "," << c.centre.z;
  }
}

// The distance runs along the ray to the face it enters, and the normal is that face's. In the
// corner row x and y are reached together and the y face is reported. In the two slab rows the ray
// meets x = -1 at y = 1.025 and 1.15; the first is accepted as a hit, the second is not.
TEST(RayBoundTest, Table) {
  const AABBSphereBound box = Box({0, 0, 0}, {1, 1, 1});
  struct Case {
    Vec3F origin, direction;
    float length;
    bool hit;
    float distance;
    Vec3F normal;
  } cases[] = {
      {{-5, 0, 0}, {1, 0, 0}, 10, true, 4, {-1, 0, 0}},
      {{5, 0.5f, 0.5f}, {-1, 0, 0}, 10, true, 4, {1, 0, 0}},
      {{0, 3, 0}, {0, -1, 0}, 2, true, 2, {0, 1, 0}},         // ends on the face
      {{0, 0, -3}, {0, 0, 1}, 1.9f, false, 0, {0, 0, -1}},   // stops short
      {{-5, 0, 0}, {-1, 0, 0}, 10, false, 0, {0, 0, 0}},     // points away
      {{-5, 0, 0}, {0, 1, 0}, 10, false, 0, {0, 0, 0}},      // parallel, beside
      {{-2, -2, 0}, {0.70710678f, 0.70710678f, 0}, 10, true, 1.41421356f, {0, -1, 0}},  // corner
      // Leaves the y slab before reaching the x face: 0.025 over the top is kept,
      // 0.15 is not.
      {{-2, 0.95f, 0}, {0.99720f, 0.07479f, 0}, 10, true, 1.0f / 0.99720f, {-1, 0, 0}},
      {{-2, 0.95f, 0}, {0.98058f, 0.19612f, 0}, 10, false, 0, {0, 0, 0}},
      {{-3, -3, 0}, {0.9805807f, 0.1961161f, 0}, 20, false, 0, {0, 0, 0}},  // slab hit off the box
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.origin.x << "," << c.origin.y << "," << c.origin.z);
    // Values no row expects, so a hit that leaves its outputs unwritten fails.
    float distance = -7.0f;
    Vec3F normal(9, 9, 9);
    bool hit = IntersectRayBound(Ray{c.origin, c.direction, c.length}, box, distance, normal);
    EXPECT_EQ(hit, c.hit);
    // For a miss only the return value is checked; the distance and normal in those rows are not
    // compared.
    if (c.hit) {
      EXPECT_NEAR(distance, c.distance, 1e-5f);
      EXPECT_EQ(normal, c.normal);
    }
  }
}

TEST(RayBoundTest, FromInsideGivesDistanceZeroAndZeroNormal) {
  const AABBSphereBound box = Box({10, 0, 0}, {2, 2, 2});
  // The last origin is exactly a corner of the box and counts as inside. The ray is shorter than
  // the way out from the centre, so a hit does not depend on reaching a face.
  const Vec3F origins[] = {{10, 0, 0}, {11.9f, -1.9f, 1.9f}, {12, 2, -2}};
  for (const Vec3F& o : origins) {
    float distance = -1.0f;
    Vec3F normal(9, 9, 9);
    EXPECT_TRUE(IntersectRayBound(Ray{o, {0, 0, 1}, 0.5f}, box, distance, normal));
    EXPECT_EQ(distance, 0.0f);
    EXPECT_EQ(normal, Vec3F(0, 0, 0));
  }
}
