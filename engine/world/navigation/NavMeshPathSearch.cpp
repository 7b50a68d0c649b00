/*
 * Finds where a point lies on the navigation mesh and the route between two points. Downward rays
 * are narrowed to a few cells by a bucket grid, rebuilt on the first query after the cells change.
 * A route starts from the cells hit below its two ends; a best-first search steps through the
 * cells' links, and the links crossed become portals that the funnel pulls tight into corners.
 * Begin must run first, then Step until it returns false, then Funnel, as they share the node,
 * list and portal arrays.
 */
#include "engine/world/navigation/NavMeshPathSearch.h"

#include <algorithm>
#include <cstring>

#include "engine/core/Log.h"
#include "engine/world/navigation/NavigationMesh.h"

namespace Tamrin {

namespace {

Vec2F Plane(const Vec3F& v) { return Vec2F(v.x, v.z); }
float Distance(Vec2F a, Vec2F b) { return Vec2Length(a - b); }

}  // namespace

// ---- Queries on the mesh

void NavCellGrid::Build(const std::vector<NavMeshCell*>& cells) {
  m_Offsets.clear();
  m_Indices.clear();
  m_Width = m_Height = 0;
  Vec2F lo(INFINITY, INFINITY), hi(-INFINITY, -INFINITY);
  for (const NavMeshCell* cell : cells)
    for (const Vec2F& p : cell->points) {
      lo = Vec2F(std::min(lo.x, p.x), std::min(lo.y, p.y));
      hi = Vec2F(std::max(hi.x, p.x), std::max(hi.y, p.y));
    }
  // Without points lo stays above hi, and the zero width tells Find that there is no grid.
  if (!(lo.x <= hi.x && lo.y <= hi.y)) return;
  // About one cell per bucket.
  const float span = std::max(hi.x - lo.x, hi.y - lo.y) + 1.0f;
  // Nine cells over 29 by 29 units give a span of 30, buckets of size 10 and a grid of 3 by 3. The
  // added 1 keeps the size above zero when the points coincide.
  const float size = span / std::max(1.0f, std::ceil(std::sqrt(float(cells.size()))));
  m_Min = lo;
  m_InvSize = 1.0f / size;
  m_Width = std::max(1, int32_t((hi.x - lo.x) * m_InvSize) + 1);
  m_Height = std::max(1, int32_t((hi.y - lo.y) * m_InvSize) + 1);
  auto clampX = [&](float x) { return std::clamp(int32_t((x - m_Min.x) * m_InvSize), 0, m_Width - 1); };
  auto clampZ = [&](float z) { return std::clamp(int32_t((z - m_Min.y) * m_InvSize), 0, m_Height - 1); };

  struct Span {
    int32_t x0, z0, x1, z1;
  };
  std::vector<Span> spans(cells.size(), Span{0, 0, -1, -1});
  // Counts are stored one place up, so the running sum leaves each bucket's start at its own
  // index: bucket counts 2, 0, 3 become offsets 0, 2, 2, 5.
  std::vector<uint32_t> counts(size_t(m_Width) * size_t(m_Height) + 1, 0);
  for (size_t i = 0; i < cells.size(); ++i) {
    const std::vector<Vec2F>& p = cells[i]->points;
    if (p.size() < 3) continue;
    Vec2F a = p[0], b = p[0];
    for (const Vec2F& q : p) {
      a = Vec2F(std::min(a.x, q.x), std::min(a.y, q.y));
      b = Vec2F(std::max(b.x, q.x), std::max(b.y, q.y));
    }
    // Wide enough for the ray test's tolerance at the rim.
    const float pad = 0.001f * (b.x - a.x + b.y - a.y) + 0.001f;
    spans[i] = {clampX(a.x - pad), clampZ(a.y - pad), clampX(b.x + pad), clampZ(b.y + pad)};
    for (int32_t z = spans[i].z0; z <= spans[i].z1; ++z)
      for (int32_t x = spans[i].x0; x <= spans[i].x1; ++x) ++counts[size_t(z) * size_t(m_Width) + size_t(x) + 1];
  }
  for (size_t b = 1; b < counts.size(); ++b) counts[b] += counts[b - 1];
  // Copied before the fill, which advances the starts in counts as write cursors. Filling by
  // ascending cell index keeps each bucket in that order, on which RayCast relies.
  m_Offsets = counts;
  m_Indices.resize(counts.back());
  for (size_t i = 0; i < cells.size(); ++i)
    for (int32_t z = spans[i].z0; z <= spans[i].z1; ++z)
      for (int32_t x = spans[i].x0; x <= spans[i].x1; ++x)
        m_Indices[counts[size_t(z) * size_t(m_Width) + size_t(x)]++] = int32_t(i);
}

const int32_t* NavCellGrid::Find(float x, float z, size_t& count) const {
  count = 0;
  if (m_Width == 0) return nullptr;
  const float fx = (x - m_Min.x) * m_InvSize, fz = (z - m_Min.y) * m_InvSize;
  // Beyond the rim by more than the ray test's tolerance lies outside every cell.
  if (!(fx >= -0.01f && fz >= -0.01f && fx < float(m_Width) + 0.01f && fz < float(m_Height) + 0.01f)) return nullptr;
  const size_t b = size_t(std::clamp(int32_t(fz), 0, m_Height - 1)) * size_t(m_Width) +
                   size_t(std::clamp(int32_t(fx), 0, m_Width - 1));
  count = m_Offsets[b + 1] - m_Offsets[b];
  return m_Indices.data() + m_Offsets[b];
}

const NavCellGrid& NavigationMesh::Grid() const {
  // Code that changes m_Cells has to set m_GridDirty, or the buckets would name outdated
  // positions. The rebuild writes to the mesh even in a const query.
  if (m_GridDirty) {
    m_Grid.Build(m_Cells);
    m_GridDirty = false;
  }
  return m_Grid;
}

bool NavigationMesh::HitsCell(const NavMeshCell& cell, const Ray& ray, float epsilon, float& distance) const {
  const std::vector<Vec2F>& p = cell.points;
  // Fans the outline out from its first point: five points give triangles 0-1-2, 0-2-3 and 0-3-4.
  // This matches the outline of a convex cell; fewer than three points give none.
  for (size_t j = 0; j + 2 < p.size(); ++j) {
    const Vec3F a(p[0].x, m_GroundHeight, p[0].y);
    const Vec3F b(p[j + 1].x, m_GroundHeight, p[j + 1].y);
    const Vec3F c(p[j + 2].x, m_GroundHeight, p[j + 2].y);
    if (IntersectRayTriangle(ray, a, b, c, epsilon, distance)) return true;
  }
  return false;
}

int32_t NavigationMesh::RayCast(const Ray& ray, Vec3F& hit, bool tolerant) const {
  const float epsilon = tolerant ? 1.0f : 0.00001f;
  // A strict downward ray can only hit the cells around its point; they are tried in
  // index order, so the first hit is the one the full walk would find.
  if (!tolerant && ray.direction == Vec3F(0.0f, -1.0f, 0.0f)) {
    size_t count = 0;
    const int32_t* candidates = Grid().Find(ray.origin.x, ray.origin.z, count);
    for (size_t i = 0; i < count; ++i) {
      float distance = -1.0f;
      if (HitsCell(*m_Cells[size_t(candidates[i])], ray, epsilon, distance)) {
        hit = ray.origin + ray.direction * distance;
        return m_Cells[size_t(candidates[i])]->index;
      }
    }
    return -1;
  }
  for (const NavMeshCell* cell : m_Cells) {
    float distance = -1.0f;
    if (HitsCell(*cell, ray, epsilon, distance)) {
      hit = ray.origin + ray.direction * distance;
      return cell->index;
    }
  }
  return -1;
}

bool NavigationMesh::IsOnMesh(float x, float z) const {
  const Ray down{Vec3F(x, 9999.0f, z), Vec3F(0.0f, -1.0f, 0.0f), 0.0f};
  const Vec2F point(x, z);
  size_t count = 0;
  const int32_t* candidates = Grid().Find(x, z, count);
  for (size_t i = 0; i < count; ++i) {
    const NavMeshCell* cell = m_Cells[size_t(candidates[i])];
    const Vec2F d = cell->centroid - point;
    // The radius reaches the cell's farthest corner, so a point beyond it can skip the triangle
    // tests. Comparing squares spares a root.
    if (Vec2Dot(d, d) > cell->radius * cell->radius) continue;
    float distance = -1.0f;
    if (HitsCell(*cell, down, 0.00001f, distance)) return true;
  }
  return false;
}

bool NavigationMesh::FindPath(float sx, float sy, float sz, float gx, float gy, float gz, std::vector<Vec3F>& path) {
  const Vec3F down(0.0f, -1.0f, 0.0f);
  Vec3F startHit, goalHit;
  const Ray startRay{Vec3F(sx, sy, sz), down, 0.0f};
  int32_t startCell = RayCast(startRay, startHit, false);
  // Only the start gets a tolerant second try; a goal off the mesh fails the call.
  if (startCell < 0) startCell = RayCast(startRay, startHit, true);
  const int32_t goalCell = RayCast(Ray{Vec3F(gx, gy, gz), down, 0.0f}, goalHit, false);
  if (startCell < 0 || goalCell < 0) {
    Log::Info("[NavigationMesh::FindPath] start_index:%d end_index:%d", startCell, goalCell);
    return false;
  }
  m_PathSearch.Begin(startHit, goalHit, startCell, goalCell);
  while (m_PathSearch.Step()) {
  }
  // A reached goal leaves at least the start and goal entries, so an empty list means the open
  // nodes ran out. The path is then untouched; on success the points are appended to it.
  if (m_PathSearch.GetPortals().empty()) return false;
  m_PathSearch.Funnel(m_GroundHeight, path);
  return true;
}

// ---- The search

void NavMeshPathSearch::Begin(const Vec3F& start, const Vec3F& goal, int32_t startCell, int32_t goalCell) {
  m_Portals.clear();
  m_Start = start;
  m_Goal = goal;
  m_StartCell = startCell;
  m_GoalCell = goalCell;
  m_OpenCount = m_ClosedCount = 0;
  const size_t cells = m_pMesh->GetCells().size();
  if (cells != m_Nodes.size()) {
    m_Nodes.resize(cells);
    m_OpenNodes.resize(cells);
    m_OpenCosts.resize(cells);
    m_ClosedNodes.resize(cells);
  }
  // Clears the flags, parents and depths of the last search, which requires the node to remain a
  // plain struct for which zero bytes are a valid state.
  if (!m_Nodes.empty()) std::memset(static_cast<void*>(m_Nodes.data()), 0, m_Nodes.size() * sizeof(NavMeshPathNode));
  if (startCell < 0 || size_t(startCell) >= cells) return;

  NavMeshPathNode& node = m_Nodes[size_t(startCell)];
  node.cell = startCell;
  // With both points equal, g is zero and f is the weighted distance to the goal. No later
  // candidate for this cell can cost less, so the start keeps its null parent, where
  // BuildPortalList stops.
  node.point = node.entryPoint = Plane(start);
  node.open = 1;
  ComputeCosts(node);
  m_OpenNodes[0] = &node;
  m_OpenCosts[0] = node.f;
  m_OpenCount = 1;
}

void NavMeshPathSearch::ComputeCosts(NavMeshPathNode& node) const {
  node.h = Distance(node.point, Plane(m_Goal));
  // With a parentCost of 6, 4 units from entry to point and 5 to the goal, g is 10, h is 5 and f
  // is 15 at weight 1.
  node.g = Distance(node.point, node.entryPoint) + node.parentCost;
  node.f = node.g + heuristicWeight * node.h;
}

bool NavMeshPathSearch::Step() {
  if (m_OpenCount == 0) return false;
  uint32_t best = 0;
  for (uint32_t i = 1; i < m_OpenCount; ++i)
    if (m_OpenCosts[i] < m_OpenCosts[best]) best = i;
  NavMeshPathNode* node = m_OpenNodes[best];
  // Tested on removal, not on discovery, so a cheaper way into the goal cell can still replace the
  // first one found.
  if (node->cell == m_GoalCell) {
    BuildPortalList(node);
    return false;
  }

  // The last open node fills the gap: with five open and slot 1 best, the node in slot 4 moves to
  // 1. If the best node is itself the last, this writes its own slot, so its closed slot must be
  // set afterwards.
  const uint32_t last = m_OpenCount - 1;
  m_OpenNodes[best] = m_OpenNodes[last];
  m_OpenCosts[best] = m_OpenCosts[last];
  m_OpenNodes[best]->slot = best;
  --m_OpenCount;
  node->open = 0;
  node->closed = 1;
  node->slot = m_ClosedCount;
  m_ClosedNodes[m_ClosedCount++] = node;

  const std::vector<NavMeshCell*>& cells = m_pMesh->GetCells();
  const NavMeshCell* cell = cells[size_t(node->cell)];
  for (size_t i = 0; i < cell->links.size(); ++i) {
    const NavMeshCellLink& link = cell->links[i];
    const int32_t k = link.neighbour;
    const Vec2F target = k == m_GoalCell    ? Plane(m_Goal)
                         : k == m_StartCell ? Plane(m_Start)
                                            : cells[size_t(k)]->centroid;
    const Vec2F entry((link.x1 + link.x2) * 0.5f, (link.z1 + link.z2) * 0.5f);
    Relax(node, int32_t(i), k, target, entry);
  }
  return true;
}

void NavMeshPathSearch::Relax(NavMeshPathNode* parent, int32_t link, int32_t cell, Vec2F target, Vec2F entry) {
  NavMeshPathNode candidate{};
  candidate.point = target;
  candidate.entryPoint = entry;
  candidate.parentCost = parent->g;
  ComputeCosts(candidate);

  NavMeshPathNode& node = m_Nodes[size_t(cell)];
  uint32_t slot;
  if (node.closed) {
    if (node.f <= candidate.f) return;
    // The last closed node fills the gap. The cell goes back to the open list so that its
    // neighbours are tried again at the lower cost.
    NavMeshPathNode* moved = m_ClosedNodes[m_ClosedCount - 1];
    m_ClosedNodes[node.slot] = moved;
    moved->slot = node.slot;
    --m_ClosedCount;
    slot = m_OpenCount++;
  } else if (node.open) {
    if (node.f <= candidate.f) return;
    slot = node.slot;
  } else {
    slot = m_OpenCount++;
  }
  node.parent = parent;
  node.cell = cell;
  node.point = target;
  node.entryPoint = entry;
  node.link = link;
  node.depth = parent->depth + 1;
  node.parentCost = candidate.parentCost;
  node.g = candidate.g;
  node.h = candidate.h;
  node.f = candidate.f;
  node.open = 1;
  node.closed = 0;
  node.slot = slot;
  m_OpenNodes[slot] = &node;
  m_OpenCosts[slot] = node.f;
}

void NavMeshPathSearch::BuildPortalList(const NavMeshPathNode* goal) {
  // A goal at depth 3 gives five entries: the start at 0, the crossed links at 1 to 3 and the goal
  // at 4. Indexing by depth lets the walk below run backwards from the goal.
  m_Portals.assign(size_t(goal->depth) + 2, Portal{});
  m_Portals.front() = {Plane(m_Start), Plane(m_Start)};
  const std::vector<NavMeshCell*>& cells = m_pMesh->GetCells();
  for (const NavMeshPathNode* node = goal; node->parent; node = node->parent) {
    const int32_t parentCell = node->parent->cell;
    if (parentCell < 0 || size_t(parentCell) >= cells.size()) {
      ReportAssert("pNavMeshCell", "NavigationMesh", __LINE__);
      continue;
    }
    const NavMeshCellLink& link = cells[size_t(parentCell)]->links[size_t(node->link)];
    m_Portals[size_t(node->depth)] = {Vec2F(link.x1, link.z1), Vec2F(link.x2, link.z2)};
  }
  m_Portals.back() = {Plane(m_Goal), Plane(m_Goal)};
}

void NavMeshPathSearch::Funnel(float height, std::vector<Vec3F>& out) const {
  // Positive when c lies clockwise of b as seen from a, with x to the right and the second axis
  // up.
  auto area = [](Vec2F a, Vec2F b, Vec2F c) { return (c.x - a.x) * (b.y - a.y) - (b.x - a.x) * (c.y - a.y); };
  auto same = [](Vec2F a, Vec2F b) { return Distance(a, b) < 0.0001f; };
  // The last portal is the goal on both sides, so the funnel can close on the goal
  // itself: a corner repeating the one before it is no corner.
  const size_t first = out.size();
  auto emit = [&](Vec2F p) {
    if (out.size() > first && same(Vec2F(out.back().x, out.back().z), p)) return;
    out.emplace_back(p.x, height, p.y);
  };

  Vec2F apex = m_Portals[0].first, left = apex, right = apex;
  size_t apexIndex = 0, leftIndex = 0, rightIndex = 0;
  emit(apex);
  for (size_t i = 1; i < m_Portals.size(); ++i) {
    const Vec2F l = m_Portals[i].first, r = m_Portals[i].second;
    if (area(apex, right, r) <= 0.0f) {
      // From apex (0,0) with left (-1,1) and right (1,1), r at (0.5,2) gives -1.5 against right
      // and 2.5 against left, so it narrows the funnel. At (-3,2) it gives -1 against left and has
      // crossed over.
      if (same(apex, right) || area(apex, left, r) > 0.0f) {
        right = r;
        rightIndex = i;
      } else {
        // The route bends at the left point, which becomes the new apex. The scan returns to that
        // point's portal, and the loop's increment resumes at the one after it.
        emit(left);
        apex = right = left;
        apexIndex = rightIndex = leftIndex;
        i = apexIndex;
        continue;
      }
    }
    if (area(apex, left, l) >= 0.0f) {
      if (same(apex, left) || area(apex, right, l) < 0.0f) {
        left = l;
        leftIndex = i;
      } else {
        emit(right);
        apex = left = right;
        apexIndex = leftIndex = rightIndex;
        i = apexIndex;
        continue;
      }
    }
  }
  // A last corner on the goal gives way to m_Goal, which keeps the height of its own ray hit. The
  // start is not removed, so even a route to the same spot has two points.
  if (out.size() > first + 1 && same(Vec2F(out.back().x, out.back().z), Plane(m_Goal))) out.pop_back();
  out.push_back(m_Goal);
}

}  // namespace Tamrin
