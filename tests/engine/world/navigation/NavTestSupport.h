/*
 * Shared geometry helpers for the navigation tests: they make boxes and meshes as input and
 * measure the polygons and paths that come out. Everything works on the ground plane, with world z
 * in the y of a Vec2F.
 */
#pragma once

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <random>
#include <vector>

#include "engine/world/navigation/NavigationMesh.h"
#include "tests/engine/world/WorldTestSupport.h"

namespace NavTest {

using namespace Tamrin;

// The vertical pair comes last because most callers leave it at its default. The radius is the
// largest half extent, 3 for Box(0, 0, 2, 3).
inline AABBSphereBound Box(float cx, float cz, float hx, float hz, float cy = 0.0f, float hy = 1.0f) {
  AABBSphereBound b;
  b.centre = Vec3F(cx, cy, cz);
  b.halfExtents = Vec3F(hx, hy, hz);
  b.radius = std::max(hx, std::max(hy, hz));
  b.valid = true;
  return b;
}

inline float Cross(Vec2F u, Vec2F v) { return u.x * v.y - u.y * v.x; }

inline float SignedArea(const std::vector<Vec2F>& p) {
  float a = 0.0f;
  // The last point pairs with the first to close the outline. The sign follows the winding, so
  // callers wanting a size take the absolute value.
  for (size_t i = 0; i < p.size(); ++i) a += Cross(p[i], p[(i + 1) % p.size()]);
  return 0.5f * a;
}

// Convex with no reflex corner; collinear runs are allowed.
inline bool IsConvex(const std::vector<Vec2F>& p) {
  if (p.size() < 3) return false;
  int sign = 0;
  for (size_t i = 0; i < p.size(); ++i) {
    const Vec2F a = p[i], b = p[(i + 1) % p.size()], c = p[(i + 2) % p.size()];
    const float turn = Cross(b - a, c - b);
    if (std::fabs(turn) < 1e-3f) continue;
    const int s = turn > 0 ? 1 : -1;
    if (sign && s != sign) return false;
    sign = s;
  }
  // A polygon whose corners are all straight never sets sign and is not convex.
  return sign != 0;
}

// Whether the segment passes through the inside of the rectangle shrunk by `inset`.
inline bool SegmentEntersRect(Vec2F a, Vec2F b, Vec2F lo, Vec2F hi, float inset) {
  lo = lo + Vec2F(inset, inset);
  hi = hi - Vec2F(inset, inset);
  float t0 = 0.0f, t1 = 1.0f;
  const Vec2F d = b - a;
  const float p[4] = {-d.x, d.x, -d.y, d.y};
  const float q[4] = {a.x - lo.x, hi.x - a.x, a.y - lo.y, hi.y - a.y};
  for (int i = 0; i < 4; ++i) {
    if (p[i] == 0.0f) {
      if (q[i] <= 0.0f) return false;
      continue;
    }
    // Each side narrows the stretch t0 to t1 that lies inside. From (-10, 0) to (10, 0) against
    // [-5, 5] on both axes, t0 becomes 5 / 20 = 0.25 and t1 15 / 20 = 0.75, so the segment enters.
    const float t = q[i] / p[i];
    if (p[i] < 0.0f)
      t0 = std::max(t0, t);
    else
      t1 = std::min(t1, t);
  }
  return t0 < t1;
}

inline void QuadBounds(const NavQuad& q, Vec2F& lo, Vec2F& hi) {
  lo = hi = q[0];
  for (const Vec2F& p : q) {
    lo = Vec2F(std::min(lo.x, p.x), std::min(lo.y, p.y));
    hi = Vec2F(std::max(hi.x, p.x), std::max(hi.y, p.y));
  }
}

// A mesh with no level: enough for building and querying.
inline std::unique_ptr<NavigationMesh> MakeMesh() { return std::make_unique<NavigationMesh>(nullptr); }

// Random boxes offered as blockers inside one square ground of half-size `half`.
inline void AddRandomBlockers(NavigationMesh& mesh, uint32_t seed, int tries, float half) {
  std::mt19937 rng(seed);
  std::uniform_real_distribution<float> pos(-half, half), size(0.5f, 6.0f);
  // Refused boxes are simply left out, so tries is only an upper limit. The ground has to be added
  // first, as a blocker must fit inside it.
  for (int i = 0; i < tries; ++i) mesh.AddBlockerAABB(Box(pos(rng), pos(rng), size(rng), size(rng)));
}

}  // namespace NavTest
