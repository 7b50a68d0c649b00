/*
 * Finds places near obstacle walls that no watch point can see and hands them out one at a time.
 * An update collects the walls, lets each generator turn them into wedges of blocked directions
 * and the open intervals left between, then walks along each wall and keeps the steps that are
 * hidden and on the navigation mesh. Each generator has to be computed before the first step is
 * tested, because a step must be hidden from all of them. Results grow in a working list that is
 * copied over the published one at the end. The geometry is flat: a Vec2F's y is the world's z.
 */
#include "engine/world/navigation/HidingSpotManager.h"

#include "engine/core/Geometry.h"
#include "engine/core/Log.h"
#include "engine/world/Level.h"
#include "engine/world/navigation/NavigationMesh.h"

namespace Tamrin {

namespace {

void Assert(const char* expression, int line) { ReportAssert(expression, "HidingSpot", line); }

Vec2F Norm(Vec2F v) {
  Vec2Normalize(v);
  return v;
}
// Positive when v is less than half a turn counterclockwise of u, with x to the right and y up:
// (1,0) and (0,1) give 1.
float Cross(Vec2F u, Vec2F v) { return u.x * v.y - u.y * v.x; }
// Direction order around the watch point, meaningful for directions less than half a
// turn apart.
bool After(Vec2F u, Vec2F v) { return Cross(v, u) > 0.0f; }
bool Before(Vec2F u, Vec2F v) { return Cross(u, v) > 0.0f; }
// Exact comparison works for borders made by trimming, which copies a direction from one wedge to
// the other.
bool Same(Vec2F u, Vec2F v) { return u.x == v.x && u.y == v.y; }
// Strict at both borders, so callers handle a shared border separately with Same.
bool Between(Vec2F u, Vec2F from, Vec2F to) { return After(u, from) && Before(u, to); }

}  // namespace

// ---- Visibility of one watch point

void HidingSpotGenerator::ComputeVisibility(const std::vector<HidingSpotWall>& walls) {
  m_Wedges.clear();
  m_VisibleIntervals.clear();
  for (const HidingSpotWall& wall : walls) AddWallWedge(wall);
  BuildVisibleIntervals();
}

// The parameter t runs from w1 to w2: (2,4), (6,4) and t = 0.25 give (3,4). A miss is reported and
// answered with the nearer end, so trimming can go on.
Vec2F HidingSpotGenerator::CastRayToWall(Vec2F direction, Vec2F w1, Vec2F w2) const {
  float t = 0.0f;
  if (!IntersectSegments2D(m_Position, m_Position + direction * 9999.0f, w1, w2, 0.00001f, t)) {
    Assert("result", __LINE__);
    return DistanceSq(w1) < DistanceSq(w2) ? w1 : w2;
  }
  return w1 + (w2 - w1) * t;
}

// Fits one wall into the wedges already stored. Where spans overlap, the farther wall is trimmed,
// split or dropped. Nearness is compared on a single ray of the overlap, which relies on walls not
// crossing each other.
void HidingSpotGenerator::AddWallWedge(const HidingSpotWall& wall) {
  // A wall turning its back on the watch point hides nothing the front walls do not.
  if (Vec2Dot(wall.n, Norm(wall.m - m_Position)) >= 0.0f) return;
  // The offset makes dot(n, x) + d zero on the wall and positive on the side n points to: a =
  // (-3,5) with n = (0,-1) gives d = 5.
  HidingSpotInvisibleSegment wedge{Norm(wall.a - m_Position), Norm(wall.b - m_Position), wall.a, wall.b, wall.n,
                                   -Vec2Dot(wall.n, wall.a)};
  // The angular tests need d1 to d2 to turn the positive way. The points swap too, so that p1
  // stays on d1's ray.
  if (TurnSide2D(wedge.d1, wedge.d2) == 1) {
    std::swap(wedge.d1, wedge.d2);
    std::swap(wedge.p1, wedge.p2);
  }

  // Every direction keeps only the nearest wall.
  std::vector<HidingSpotInvisibleSegment> pieces{wedge};
  // The list can grow during the walk: a split appends its far part, which later gets its own pass
  // over the wedges.
  for (size_t pi = 0; pi < pieces.size();) {
    bool pieceRemoved = false;
    for (size_t j = 0; j < m_Wedges.size();) {
      // Fetched anew on each pass, since a split in the previous one may have moved the elements.
      HidingSpotInvisibleSegment& p = pieces[pi];
      HidingSpotInvisibleSegment& o = m_Wedges[j];
      enum { Keep, RemovePiece, RemoveOther } outcome = Keep;
      if (Same(p.d1, o.d1) && Same(p.d2, o.d2)) {
        // Both ends lie on the same ray, so their distances compare directly. A tie keeps the
        // older wedge.
        outcome = DistanceSq(o.p2) <= DistanceSq(p.p2) ? RemovePiece : RemoveOther;
      } else if (Between(p.d1, o.d1, o.d2) && (Same(p.d2, o.d2) || After(p.d2, o.d2))) {
        // p overlaps o's end.
        const Vec2F x1 = CastRayToWall(p.d1, o.p1, o.p2);
        const bool otherNearer = DistanceSq(x1) < DistanceSq(p.p1);
        if (!Same(p.d2, o.d2)) {
          const Vec2F x2 = CastRayToWall(o.d2, p.p1, p.p2);
          if (otherNearer) {
            // In degrees, o from 20 to 50 and p from 40 to 70 leave p 50 to 70 when o is nearer;
            // otherwise o shrinks to 20 to 40.
            p.d1 = o.d2;
            p.p1 = x2;
          } else {
            o.d2 = p.d1;
            o.p2 = x1;
          }
        } else if (otherNearer) {
          outcome = RemovePiece;
        } else {
          o.d2 = p.d1;
          o.p2 = x1;
        }
      } else if (Between(p.d2, o.d1, o.d2) && (Same(p.d1, o.d1) || Before(p.d1, o.d1))) {
        // p overlaps o's start.
        const Vec2F x2 = CastRayToWall(p.d2, o.p1, o.p2);
        const bool otherNearer = DistanceSq(x2) < DistanceSq(p.p2);
        if (!Same(p.d1, o.d1)) {
          const Vec2F x1 = CastRayToWall(o.d1, p.p1, p.p2);
          if (otherNearer) {
            p.d2 = o.d1;
            p.p2 = x1;
          } else {
            o.d1 = p.d2;
            o.p1 = x2;
          }
        } else if (otherNearer) {
          outcome = RemovePiece;
        } else {
          o.d1 = p.d2;
          o.p1 = x2;
        }
      } else if (Between(o.d1, p.d1, p.d2) && Between(o.d2, p.d1, p.d2)) {
        // o lies within p.
        const Vec2F x1 = CastRayToWall(o.d1, p.p1, p.p2);
        const Vec2F x2 = CastRayToWall(o.d2, p.p1, p.p2);
        // When o is nearer it covers the middle of p: p from 10 to 80 degrees and o from 30 to 50
        // leave p 10 to 30 and a rest of 50 to 80. When p is nearer, o is covered whole.
        if (DistanceSq(x2) > DistanceSq(o.p2)) {
          HidingSpotInvisibleSegment rest = p;
          rest.d1 = o.d2;
          rest.p1 = x2;
          p.d2 = o.d1;
          p.p2 = x1;
          pieces.push_back(rest);  // may move p and o: nothing below uses them
        } else {
          outcome = RemoveOther;
        }
      } else if (Same(o.d2, p.d2) && Between(o.d1, p.d1, p.d2)) {
        const Vec2F x = CastRayToWall(o.d1, p.p1, p.p2);
        // Both spans end together, so with o nearer only p's part before o survives.
        if (DistanceSq(x) > DistanceSq(o.p1)) {
          p.d2 = o.d1;
          p.p2 = x;
        } else {
          outcome = RemoveOther;
        }
      } else if (Same(o.d1, p.d1) && Between(o.d2, p.d1, p.d2)) {
        const Vec2F x = CastRayToWall(o.d2, p.p1, p.p2);
        if (DistanceSq(x) > DistanceSq(o.p2)) {
          p.d1 = o.d2;
          p.p1 = x;
        } else {
          outcome = RemoveOther;
        }
      } else if (Between(p.d1, o.d1, o.d2) && Between(p.d2, o.d1, o.d2)) {
        // p lies within o.
        const Vec2F x1 = CastRayToWall(p.d1, o.p1, o.p2);
        const Vec2F x2 = CastRayToWall(p.d2, o.p1, o.p2);
        if (DistanceSq(x2) < DistanceSq(p.p2)) {
          outcome = RemovePiece;
        } else {
          // The copy has to come before o is trimmed, because the rest keeps o's old end.
          HidingSpotInvisibleSegment rest = o;
          rest.d1 = p.d2;
          rest.p1 = x2;
          o.d2 = p.d1;
          o.p2 = x1;
          m_Wedges.push_back(rest);  // may move o: nothing below uses it
        }
      }
      if (outcome == RemoveOther) {
        // The last wedge fills the gap, so j stays put to test that one too.
        m_Wedges[j] = m_Wedges.back();
        m_Wedges.pop_back();
        continue;
      }
      if (outcome == RemovePiece) {
        pieces[pi] = pieces.back();
        pieces.pop_back();
        pieceRemoved = true;
        break;
      }
      ++j;
    }
    if (!pieceRemoved) ++pi;
  }
  // The pieces join only now, so parts of the same wall are not tested against each other.
  m_Wedges.insert(m_Wedges.end(), pieces.begin(), pieces.end());
}

void HidingSpotGenerator::BuildVisibleIntervals() {
  // The full circle starts as two half turns, because the cross product cannot order directions
  // that lie further apart.
  m_VisibleIntervals = {{Vec2F(1, 0), Vec2F(-1, 0)}, {Vec2F(-1, 0), Vec2F(1, 0)}};
  for (const HidingSpotInvisibleSegment& w : m_Wedges) {
    for (size_t i = 0; i < m_VisibleIntervals.size();) {
      HidingSpotVisibleSegment& v = m_VisibleIntervals[i];
      bool remove = false;
      if (Same(v.a, w.d1) && Same(v.b, w.d2)) {
        remove = true;
      } else if (After(v.a, w.d1) && Before(v.b, w.d2) && After(v.b, w.d1)) {
        // The third test spares the opposite half: for a wedge from (0.6,0.8) to (-0.6,0.8), the
        // interval (-1,0) to (1,0) passes the first two, but its end is not after d1.
        remove = true;
      } else if (Before(v.a, w.d1) && After(v.b, w.d2) && After(v.b, w.d1)) {
        const HidingSpotVisibleSegment head{v.a, w.d1};
        v.a = w.d2;
        // Pushed after v is written, as growth may move v. The head is met again for this same
        // wedge and stays unchanged, since it ends where the wedge begins.
        m_VisibleIntervals.push_back(head);
      } else if (Before(v.a, w.d2) && (After(v.b, w.d2) || Same(v.b, w.d2)) && !Before(v.a, w.d1)) {
        if (Same(v.b, w.d2))
          remove = true;
        else
          v.a = w.d2;
      } else if (After(v.b, w.d1) && (Before(v.a, w.d1) || Same(v.a, w.d1)) && !After(v.b, w.d2)) {
        if (Same(v.a, w.d1))
          remove = true;
        else
          v.b = w.d1;
      }
      if (remove) {
        m_VisibleIntervals[i] = m_VisibleIntervals.back();
        m_VisibleIntervals.pop_back();
        continue;
      }
      ++i;
    }
  }
}

// A larger t makes more points count as seen. A point is hidden only if it misses the open
// intervals, falls in at least one wedge and lies at least t behind the wall of each wedge it
// falls in.
bool HidingSpotGenerator::IsVisible(Vec2F p, float t) const {
  const Vec2F v = p - m_Position;
  auto inRange = [&](Vec2F a, Vec2F b) {
    // The borders are unit vectors and v is not, so the cross products are distances from the
    // border rays and t is a length. The dot product rejects points behind the watch point.
    return Vec2Dot(v, Norm(a + b)) >= -t && Cross(a, v) >= -t && Cross(v, b) >= -t;
  };
  for (const HidingSpotVisibleSegment& interval : m_VisibleIntervals)
    if (inRange(interval.a, interval.b)) return true;
  bool inWedge = false;
  for (const HidingSpotInvisibleSegment& w : m_Wedges) {
    // Wall parts shorter than 0.01 give no cover.
    if (Vec2Dot(w.p1 - w.p2, w.p1 - w.p2) < 0.0001f || !inRange(w.d1, w.d2)) continue;
    inWedge = true;
    // With n = (0,-1), d = 5 and t = 3, the point (0,9) gives -4 and stays hidden, while (0,7)
    // gives -2 and is seen.
    if (Vec2Dot(w.n, p) + w.d > -t) return true;
  }
  return !inWedge;
}

// ---- The manager

HidingSpotManager::HidingSpotManager(Level* level) : LevelComponent(level) {}

// The normal is the direction a to b turned a quarter counterclockwise, so an obstacle's corners
// must run clockwise for it to point outwards.
void HidingSpotManager::AddWall(Vec2F a, Vec2F b) {
  const Vec2F u = Norm(b - a);
  m_Walls.push_back({a, b, Vec2F(-u.y, u.x), (a + b) * 0.5f});
}

void HidingSpotManager::AddWallsAABB(const AABBSphereBound& bound) {
  const Vec3F c = bound.centre, h = bound.halfExtents;
  const Vec2F corners[4] = {Vec2F(c.x - h.x, c.z + h.z), Vec2F(c.x + h.x, c.z + h.z), Vec2F(c.x + h.x, c.z - h.z),
                            Vec2F(c.x - h.x, c.z - h.z)};
  for (int i = 0; i < 4; ++i) AddWall(corners[i], corners[(i + 1) % 4]);
}

void HidingSpotManager::AddWallsOBB(const Mat4F& world, const AABBSphereBound& localBound) {
  NavQuad face;
  if (!FindUprightFace(world, localBound, face)) return;
  for (int i = 0; i < 4; ++i) AddWall(face[i], face[(i + 1) % 4]);
}

// Clears the working list here because ComputeSpots only appends. Reserved spots can come back
// after this call, as publishing replaces the whole list.
bool HidingSpotManager::Update() {
  m_WorkingSpots.clear();
  CollectWalls();
  ComputeSpots();
  return true;
}

void HidingSpotManager::ComputeSpots() {
  for (HidingSpotGenerator& generator : m_Generators) generator.ComputeVisibility(m_Walls);
  const NavigationMesh* mesh = FindMesh();
  for (const HidingSpotWall& wall : m_Walls) PlaceSpotsAlongWall(wall, mesh);
  m_Spots = m_WorkingSpots;
}

// With no watch points, each point counts as hidden.
bool HidingSpotManager::IsHidden(Vec2F p, float tolerance) const {
  for (const HidingSpotGenerator& generator : m_Generators)
    if (generator.IsVisible(p, tolerance)) return false;
  return true;
}

NavigationMesh* HidingSpotManager::FindMesh() const {
  Level* level = GetLevel();
  return level ? dynamic_cast<NavigationMesh*>(level->GetComponent(Type::NavigationMesh)) : nullptr;
}

// Only tests the point; nothing is moved.
bool HidingSpotManager::SnapToMesh(Vec2F p) const {
  const NavigationMesh* mesh = FindMesh();
  if (!mesh) {
    Assert("pNavMesh", __LINE__);
    return false;
  }
  return mesh->IsOnMesh(p.x, p.y);
}

void HidingSpotManager::PlaceSpotsAlongWall(const HidingSpotWall& wall, const NavigationMesh* mesh) {
  const float s = m_Spacing;
  Vec2F d = wall.a - wall.b;
  const float length = Vec2Length(d);
  if (length == 0.0f) return;
  d = d * (1.0f / length);
  // The steps are centred on the wall and reach past both ends: length 10 and s = 3 give 3 steps,
  // at -6, 0 and 6 from the midpoint.
  const int count = int(length / (2.0f * s)) + 2;
  const Vec2F p0 = wall.m + wall.n * (2.0f * s) - d * (s * float(count - 1));
  auto stepPoint = [&](int w) { return p0 + d * (2.0f * s * float(w)); };
  auto onMesh = [&](Vec2F p) {
    if (!mesh) Assert("pNavMesh", __LINE__);
    return mesh && mesh->IsOnMesh(p.x, p.y);
  };
  const float height = (mesh ? mesh->GetGroundHeight() : 0.0f) + s;
  auto lift = [&](Vec2F p) { return Vec3F(p.x, height, p.y); };

  bool first = true;
  HidingSpot* last = nullptr;
  size_t lastIndex = 0;
  for (int w = 0; w < count; ++w) {
    const Vec2F pw = stepPoint(w);
    // Hiding asks for a margin of s, while the step-out checks use 0.001 and so want a point that
    // is really in view.
    if (!IsHidden(pw, s)) continue;
    Vec2F second = pw;
    if (first) {
      first = false;
      // Where the hider steps out into view again, when that is on the ground.
      const Vec2F probe = stepPoint(w == 0 ? -1 : w - 2);
      const Vec2F out = stepPoint(w - 2);
      if (!IsHidden(probe, 0.001f)) {
        second = out;
        if (!SnapToMesh(out)) second = pw;
      }
    }
    if (onMesh(pw)) {
      m_WorkingSpots.push_back({0, lift(pw), lift(second)});
      lastIndex = m_WorkingSpots.size() - 1;
      last = &m_WorkingSpots[lastIndex];
    }
  }
  if (!last) return;
  last = &m_WorkingSpots[lastIndex];
  // Two steps beyond the last spot. If that is in view and on the mesh it becomes the second
  // point, also replacing one set above when the wall has a single spot.
  const Vec2F q = Vec2F(last->position.x, last->position.z) + d * (4.0f * s);
  if (!IsHidden(q, 0.001f) && onMesh(q)) last->second = lift(q);
}

// Scans all spots and lets the lower index win a tie. The last spot fills the gap, so the order
// changes; on false the outputs are left untouched.
bool HidingSpotManager::ReserveClosestSpot(const Vec3F& q, Vec3F& position, Vec3F& second) {
  if (m_Spots.empty()) return false;
  size_t best = 0;
  for (size_t i = 1; i < m_Spots.size(); ++i)
    if (Vec3LengthSq(m_Spots[i].position - q) < Vec3LengthSq(m_Spots[best].position - q)) best = i;
  position = m_Spots[best].position;
  second = m_Spots[best].second;
  m_Spots[best] = m_Spots.back();
  m_Spots.pop_back();
  return true;
}

}  // namespace Tamrin
