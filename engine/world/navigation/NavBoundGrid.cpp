/*
 * Sorts items into square buckets by their bounds, so that a search reads a few buckets instead of
 * the whole list. Reset picks the bucket size, Fill packs a known set of items into one array, and
 * Insert chains later ones per bucket; lookups read both stores. The quad index on top feeds the
 * grid from a list, appending while the list only grows and rebuilding otherwise. Sync has to run
 * before a query, with the same list, because the grid holds only indices into it.
 */
#include "engine/world/navigation/NavBoundGrid.h"

#include <algorithm>
#include <cmath>

namespace Tamrin {

namespace {

// Buckets per side at most: a few million empty buckets is the ceiling.
constexpr int32_t kMaxSide = 2048;

bool Finite(Vec2F p) { return std::isfinite(p.x) && std::isfinite(p.y); }

int32_t Clamp(float cell, int32_t count) {
  // Also catches NaN.
  if (!(cell >= 0.0f)) return 0;
  // Compared as float before the cast, since converting a value outside int32_t's range is
  // undefined. With count 4, 2.7 gives 2 and 9.1 gives 3.
  if (!(cell < float(count))) return count - 1;
  return int32_t(cell);
}

}  // namespace

void NavBoundGrid::Reset(Vec2F lo, Vec2F hi, size_t buckets) {
  Clear();
  if (!Finite(lo) || !Finite(hi) || hi.x < lo.x || hi.y < lo.y) lo = hi = Vec2F();
  const float w = hi.x - lo.x, h = hi.y - lo.y;
  // An area of 100 by 25 with 25 buckets wanted gives size 10, hence 10 by 3 buckets after
  // rounding up.
  float size = std::sqrt(w * h / float(std::max<size_t>(buckets, 1)));
  size = std::max({size, w / float(kMaxSide), h / float(kMaxSide)});
  // Reached when the area is a single point, which then gets one bucket of size 1.
  if (!(size > 0.0f)) size = std::max({w, h, 1.0f});
  m_Min = lo;
  m_Size = size;
  m_InvSize = 1.0f / size;
  m_Width = std::clamp(int32_t(std::ceil(w * m_InvSize)), 1, kMaxSide);
  m_Height = std::clamp(int32_t(std::ceil(h * m_InvSize)), 1, kMaxSide);
  m_Heads.assign(size_t(m_Width) * size_t(m_Height), kNoNode);
}

void NavBoundGrid::Clear() {
  m_Offsets.clear();
  m_Packed.clear();
  m_Heads.clear();
  m_Nodes.clear();
  m_Everywhere.clear();
  m_Width = m_Height = 0;
}

int32_t NavBoundGrid::Column(float x) const { return Clamp((x - m_Min.x) * m_InvSize, m_Width); }
int32_t NavBoundGrid::Row(float z) const { return Clamp((z - m_Min.y) * m_InvSize, m_Height); }

void NavBoundGrid::Span(Vec2F lo, Vec2F hi, int32_t& x0, int32_t& z0, int32_t& x1, int32_t& z1) const {
  x0 = Column(lo.x), x1 = Column(hi.x);
  z0 = Row(lo.y), z1 = Row(hi.y);
}

void NavBoundGrid::Insert(uint32_t id, Vec2F lo, Vec2F hi) {
  // A cleared grid has no heads, so until Reset its items go to the list that each visit reads.
  if (m_Heads.empty() || !Finite(lo) || !Finite(hi)) {
    m_Everywhere.push_back({id, lo, hi});
    return;
  }
  int32_t x0, z0, x1, z1;
  Span(lo, hi, x0, z0, x1, z1);
  for (int32_t z = z0; z <= z1; ++z)
    for (int32_t x = x0; x <= x1; ++x) {
      uint32_t& head = m_Heads[size_t(z) * size_t(m_Width) + size_t(x)];
      // The node takes the old head as its next before the head is pointed at it.
      m_Nodes.push_back({{id, lo, hi}, head});
      head = uint32_t(m_Nodes.size() - 1);
    }
}

void NavBoundGrid::Fill(const std::vector<Item>& items) {
  m_Offsets.assign(m_Heads.size() + 1, 0);
  m_Packed.clear();
  // A counting sort by bucket: one pass counts each bucket's items, one places them.
  auto forEachBucket = [&](const Item& item, auto f) {
    if (m_Heads.empty() || !Finite(item.lo) || !Finite(item.hi)) return false;
    int32_t x0, z0, x1, z1;
    Span(item.lo, item.hi, x0, z0, x1, z1);
    for (int32_t z = z0; z <= z1; ++z)
      for (int32_t x = x0; x <= x1; ++x) f(size_t(z) * size_t(m_Width) + size_t(x));
    return true;
  };
  // Counts go one place up, so the running sum turns them into starts: counts 2, 0, 3 become
  // offsets 0, 2, 2, 5.
  for (const Item& item : items)
    if (!forEachBucket(item, [&](size_t b) { ++m_Offsets[b + 1]; })) m_Everywhere.push_back(item);
  for (size_t b = 0; b + 1 < m_Offsets.size(); ++b) m_Offsets[b + 1] += m_Offsets[b];
  m_Packed.resize(m_Offsets.back());
  m_Cursor.assign(m_Offsets.begin(), m_Offsets.end() - 1);
  // The cursors are a copy, so the offsets survive the placing. The result is ignored here because
  // items without a bucket were already kept in the first pass.
  for (const Item& item : items) forEachBucket(item, [&](size_t b) { m_Packed[m_Cursor[b]++] = item; });
}

// ---- Quads

void NavQuadIndex::Bounds(const NavQuad& quad, Vec2F& lo, Vec2F& hi) {
  lo = hi = quad[0];
  for (const Vec2F& p : quad) {
    lo = Vec2F(std::min(lo.x, p.x), std::min(lo.y, p.y));
    hi = Vec2F(std::max(hi.x, p.x), std::max(hi.y, p.y));
  }
}

float NavQuadIndex::Slack(Vec2F lo, Vec2F hi) const {
  // Segment tests accept a crossing a little beyond an end; rounding adds a little more.
  const float reach = std::max({std::fabs(lo.x), std::fabs(lo.y), std::fabs(hi.x), std::fabs(hi.y)});
  // Scales with the coordinates because float rounding does: bounds (0,0) to (10,10) and a largest
  // extent of 20 give 0.041.
  return 1e-3f * (1.0f + reach + m_LargestExtent + std::max(hi.x - lo.x, hi.y - lo.y));
}

// Must run once per quad in index order, since the stamp it appends is looked up by quad index.
NavBoundGrid::Item NavQuadIndex::Add(const std::vector<NavQuad>& quads, size_t i) {
  NavBoundGrid::Item item{uint32_t(i), {}, {}};
  Bounds(quads[i], item.lo, item.hi);
  const float extent = std::max(item.hi.x - item.lo.x, item.hi.y - item.lo.y);
  // An infinite extent would make each later slack infinite as well.
  if (std::isfinite(extent)) m_LargestExtent = std::max(m_LargestExtent, extent);
  m_Stamp.push_back(0);
  return item;
}

void NavQuadIndex::Rebuild(const std::vector<NavQuad>& quads) {
  m_BuiltFor = std::max<size_t>(quads.size(), 16);
  m_Grid.Reset(m_AreaLo, m_AreaHi, m_BuiltFor);
  m_LargestExtent = 0.0f;
  m_Stamp.clear();
  // Stamps start at 0 and a query raises the counter before comparing, so no quad looks visited at
  // first.
  m_Query = 0;
  std::vector<NavBoundGrid::Item> items;
  items.reserve(quads.size());
  for (size_t i = 0; i < quads.size(); ++i) items.push_back(Add(quads, i));
  m_Grid.Fill(items);
}

void NavQuadIndex::Sync(const std::vector<NavQuad>& quads, Vec2F lo, Vec2F hi) {
  // Only the length and the quad at the old end are compared, not the earlier quads.
  const bool sameList = quads.size() >= m_Count && (m_Count == 0 || quads[m_Count - 1] == m_Last);
  // Buckets sized for a quarter of the quads or fewer would fill up.
  if (!sameList || !(lo == m_AreaLo && hi == m_AreaHi) || m_BuiltFor == 0 || quads.size() > 4 * m_BuiltFor) {
    m_AreaLo = lo;
    m_AreaHi = hi;
    Rebuild(quads);
  } else {
    for (size_t i = m_Count; i < quads.size(); ++i) {
      const NavBoundGrid::Item item = Add(quads, i);
      m_Grid.Insert(item.id, item.lo, item.hi);
    }
  }
  m_Count = quads.size();
  if (m_Count) m_Last = quads.back();
}

}  // namespace Tamrin
