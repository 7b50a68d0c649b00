// The quads the mesh is built from: ground rectangles and grown blocker outlines.
#include <algorithm>
#include <cmath>

#include "engine/world/navigation/NavigationMesh.h"

namespace Tamrin {

namespace {

Vec2F Norm(Vec2F v) {
  Vec2Normalize(v);
  return v;
}
float Cross(Vec2F u, Vec2F v) { return u.x * v.y - u.y * v.x; }

// Inside a convex quad of either winding.
bool InsideQuad(const NavQuad& q, Vec2F p) {
  int sign = 0;
  for (int i = 0; i < 4; ++i) {
    const float c = Cross(q[(i + 1) % 4] - q[i], p - q[i]);
    const int s = c > 0.0f ? 1 : (c < 0.0f ? -1 : 0);
    // Compares which side of each edge the point lies on. A zero puts it on an edge's line, which
    // counts as outside, so a quad's own border is not inside it.
    if (s == 0 || (sign && s != sign)) return false;
    sign = s;
  }
  return true;
}

}  // namespace

void NavigationMesh::AddGroundArea(const AABBSphereBound& bound) {
  const Vec3F c = bound.centre, h = bound.halfExtents;
  // The corners run the opposite way round from AddBlockerAABB's. Each Vec2F's y holds a world z,
  // here and in the other quads.
  m_GroundAreas.push_back({Vec2F(c.x - h.x, c.z + h.z), Vec2F(c.x - h.x, c.z - h.z), Vec2F(c.x + h.x, c.z - h.z),
                           Vec2F(c.x + h.x, c.z + h.z)});
  // One height serves the whole mesh, so the last area added decides it.
  m_GroundHeight = c.y + h.y;
}

bool NavigationMesh::AddBlockerAABB(const AABBSphereBound& bound) {
  const Vec3F c = bound.centre, h = bound.halfExtents;
  return AddBlockerQuad({Vec2F(c.x - h.x, c.z + h.z), Vec2F(c.x + h.x, c.z + h.z), Vec2F(c.x + h.x, c.z - h.z),
                         Vec2F(c.x - h.x, c.z - h.z)});
}

bool FindUprightFace(const Mat4F& world, const AABBSphereBound& localBound, NavQuad& face) {
  const Vec3F c = localBound.centre, h = localBound.halfExtents;
  const float sx[4] = {-1, 1, 1, -1}, sz[4] = {1, 1, -1, -1};
  Vec3F corners[8];
  for (int i = 0; i < 8; ++i) {
    const Vec3F local(c.x + sx[i % 4] * h.x, c.y + (i < 4 ? h.y : -h.y), c.z + sz[i % 4] * h.z);
    Vec3TransformCoord(corners[i], local, world);
  }
  // Corner 0 is joined by the corners level with it to within 0.0001. For a box turned a quarter
  // about x these are 0, 1, 4 and 5, which do not follow the outline, hence the orders tried
  // below.
  Vec2F kept[4];
  int count = 0;
  for (int i = 0; i < 8 && count < 4; ++i)
    if (i == 0 || std::fabs(corners[i].y - corners[0].y) <= 0.0001f) kept[count++] = Vec2F(corners[i].x, corners[i].z);
  if (count < 4) return false;
  static const int kOrders[6][4] = {{0, 1, 2, 3}, {0, 1, 3, 2}, {0, 2, 1, 3}, {0, 2, 3, 1}, {0, 3, 1, 2}, {0, 3, 2, 1}};
  for (const auto& order : kOrders) {
    const Vec2F a = kept[order[0]], b = kept[order[1]], cc = kept[order[2]], d = kept[order[3]];
    const Vec2F u = Norm(b - a), v = Norm(cc - b), w = Norm(d - cc);
    if (Cross(v, u) >= 0.0f && Cross(w, v) >= 0.0f) {
      face = {a, b, cc, d};
      return true;
    }
  }
  return false;
}

bool NavigationMesh::AddBlockerOBB(const Mat4F& world, const AABBSphereBound& localBound) {
  NavQuad face;
  return FindUprightFace(world, localBound, face) && AddBlockerQuad(face);
}

bool NavigationMesh::AddBlockerQuad(const NavQuad& quad) {
  NavQuad grown;
  for (int i = 0; i < 4; ++i) {
    const Vec2F q = quad[i];
    // Each corner moves out along both edges that meet there, so a rectangle's sides each shift by
    // the margin. With margin 4, corner (-10, 10) of a square of half size 10 goes to (-14, 14).
    grown[i] = q + Norm(q - quad[(i + 1) % 4]) * m_BlockerMargin + Norm(q - quad[(i + 3) % 4]) * m_BlockerMargin;
  }
  // Outside every ground area, or around one, a blocker would make cells that leave
  // the ground or overlap.
  if (!InsideSomeGroundArea(grown) || OverlapsOutlines(grown)) return false;
  m_Blockers.push_back(grown);
  return true;
}

bool NavigationMesh::OverlapsOutlines(const NavQuad& quad) {
  auto crosses = [&](const NavQuad& other) {
    for (int i = 0; i < 4; ++i)
      for (int j = 0; j < 4; ++j) {
        float t = 0.0f;
        if (IntersectSegments2D(quad[i], quad[(i + 1) % 4], other[j], other[(j + 1) % 4], 0.00001f, t)) return true;
      }
    return false;
  };
  // Outlines that do not cross can still nest.
  auto nests = [&](const NavQuad& other) { return crosses(other) || InsideQuad(other, quad[0]) || InsideQuad(quad, other[0]); };
  // The area that holds the quad cannot be crossed by it, so this catches other areas that overlap
  // that one.
  if (std::any_of(m_GroundAreas.begin(), m_GroundAreas.end(), crosses)) return true;
  // Only blockers whose bounds come near the quad's can cross or hold it.
  Vec2F lo(INFINITY, INFINITY), hi(-INFINITY, -INFINITY);
  for (const NavQuad& g : m_GroundAreas) {
    Vec2F a, b;
    NavQuadIndex::Bounds(g, a, b);
    lo = Vec2F(std::min(lo.x, a.x), std::min(lo.y, a.y));
    hi = Vec2F(std::max(hi.x, b.x), std::max(hi.y, b.y));
  }
  m_BlockerIndex.Sync(m_Blockers, lo, hi);
  return m_BlockerIndex.AnyNear(m_Blockers, quad, nests);
}

bool NavigationMesh::InsideSomeGroundArea(const NavQuad& quad) const {
  return std::any_of(m_GroundAreas.begin(), m_GroundAreas.end(), [&](const NavQuad& g) {
    // Corners 0 and 2 are opposite, so they span the rectangle whichever way it winds. This relies
    // on axis-aligned areas, as AddGroundArea makes them.
    const float x0 = std::min(g[0].x, g[2].x), x1 = std::max(g[0].x, g[2].x);
    const float z0 = std::min(g[0].y, g[2].y), z1 = std::max(g[0].y, g[2].y);
    // Strict comparisons reject a quad that touches the border. One area must hold all four
    // corners, so a quad across two adjoining areas is rejected.
    return std::all_of(quad.begin(), quad.end(),
                       [&](Vec2F p) { return p.x > x0 && p.x < x1 && p.y > z0 && p.y < z1; });
  });
}

}  // namespace Tamrin
