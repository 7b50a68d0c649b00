#pragma once

#include <algorithm>
#include <array>
#include <cfloat>
#include <cmath>
#include <cstdint>
#include <vector>

#include "engine/core/Vec.h"

namespace Tamrin {

using NavQuad = std::array<Vec2F, 4>;

// Item ids bucketed by their bounds on a uniform grid of square buckets. An item sits
// in every bucket its bounds touch; bounds outside the grid are clamped onto its
// border, and an item with a coordinate that is not finite sits in all of them. So two
// items whose bounds overlap always share a bucket, whatever the grid's extent.
// Visits follow no particular order.
class NavBoundGrid {
 public:
  struct Item {
    uint32_t id;
    Vec2F lo, hi;  // as inserted
  };

  // Empties the grid and lays about `buckets` buckets over lo..hi.
  void Reset(Vec2F lo, Vec2F hi, size_t buckets);
  void Insert(uint32_t id, Vec2F lo, Vec2F hi);
  // Right after Reset: lays the items out in one array ordered by bucket, so that
  // neighbouring buckets lie side by side instead of in blocks all over the heap.
  void Fill(const std::vector<Item>& items);
  void Clear();

  // Every item in a bucket the bounds touch; an item may come more than once.
  template <class Visit>
  void ForEachNear(Vec2F lo, Vec2F hi, Visit visit) const {
    for (const Item& item : m_Everywhere) visit(item);
    int32_t x0, z0, x1, z1;
    Span(lo, hi, x0, z0, x1, z1);
    for (int32_t z = z0; z <= z1; ++z)
      for (int32_t x = x0; x <= x1; ++x) VisitBucket(x, z, visit);
  }

  // The items ring by ring outwards from p's bucket, of the buckets `keep(lo, hi)`
  // accepts; border buckets reach out to the float range, as they hold what was clamped
  // onto them. Before each ring, `stop(reach)` may end the walk: no point of a bucket of
  // that ring or beyond lies nearer to p than `reach` (rounding aside). An item may
  // come more than once.
  template <class Visit, class Keep, class Stop>
  void ForEachOutward(Vec2F p, Visit visit, Keep keep, Stop stop) const {
    for (const Item& item : m_Everywhere) visit(item);
    if (m_Heads.empty()) return;
    const int32_t cx = Column(p.x), cz = Row(p.y);
    // p's distances to the far sides of its bucket, clamped onto the grid.
    const float left = std::max(p.x - (m_Min.x + float(cx) * m_Size), 0.0f);
    const float below = std::max(p.y - (m_Min.y + float(cz) * m_Size), 0.0f);
    const float right = std::max(m_Size - left, 0.0f), above = std::max(m_Size - below, 0.0f);
    auto bucket = [&](int32_t x, int32_t z) {
      const Vec2F lo(x == 0 ? -FLT_MAX : m_Min.x + float(x) * m_Size, z == 0 ? -FLT_MAX : m_Min.y + float(z) * m_Size);
      const Vec2F hi(x == m_Width - 1 ? FLT_MAX : m_Min.x + float(x + 1) * m_Size,
                     z == m_Height - 1 ? FLT_MAX : m_Min.y + float(z + 1) * m_Size);
      if (keep(lo, hi)) VisitBucket(x, z, visit);
    };
    for (int32_t r = 0;; ++r) {
      const int32_t z0 = cz - r, z1 = cz + r, x0 = cx - r, x1 = cx + r;
      if (x0 < 0 && z0 < 0 && x1 >= m_Width && z1 >= m_Height) return;
      if (r > 0) {
        const float ring = float(r - 1) * m_Size;
        const float reach = ring + std::min({x0 >= 0 ? left : INFINITY, x1 < m_Width ? right : INFINITY,
                                             z0 >= 0 ? below : INFINITY, z1 < m_Height ? above : INFINITY});
        if (stop(reach)) return;
      }
      for (int32_t z = std::max(z0, 0); z <= std::min(z1, m_Height - 1); ++z) {
        if (z == z0 || z == z1) {
          for (int32_t x = std::max(x0, 0); x <= std::min(x1, m_Width - 1); ++x) bucket(x, z);
        } else {
          if (x0 >= 0) bucket(x0, z);
          if (x1 < m_Width) bucket(x1, z);
        }
      }
    }
  }

 private:
  template <class Visit>
  void VisitBucket(int32_t x, int32_t z, Visit& visit) const {
    const size_t b = size_t(z) * size_t(m_Width) + size_t(x);
    if (!m_Offsets.empty())
      for (uint32_t i = m_Offsets[b], end = m_Offsets[b + 1]; i < end; ++i) visit(m_Packed[i]);
    for (uint32_t i = m_Heads[b]; i != kNoNode; i = m_Nodes[i].next) visit(m_Nodes[i].item);
  }
  int32_t Column(float x) const;
  int32_t Row(float z) const;
  // The buckets of the bounds, clamped to the grid.
  void Span(Vec2F lo, Vec2F hi, int32_t& x0, int32_t& z0, int32_t& x1, int32_t& z1) const;

  Vec2F m_Min;
  float m_Size = 1.0f, m_InvSize = 1.0f;
  int32_t m_Width = 0, m_Height = 0;
  // Bucket b's filled items are m_Packed[m_Offsets[b] .. m_Offsets[b + 1]).
  std::vector<uint32_t> m_Offsets;
  std::vector<Item> m_Packed;
  std::vector<uint32_t> m_Cursor;  // Fill's, kept for the next
  // The items inserted since the Fill, chained per bucket from m_Heads, newest first:
  // one array instead of a list per bucket keeps the inserts free of allocations and
  // an empty bucket down to one word.
  struct Node {
    Item item;
    uint32_t next;
  };
  static constexpr uint32_t kNoNode = UINT32_MAX;
  std::vector<uint32_t> m_Heads;
  std::vector<Node> m_Nodes;
  std::vector<Item> m_Everywhere;
};

// Quads bucketed by their bounds, kept in step with a list of quads that grows by
// appending; any other change to the list rebuilds the index.
class NavQuadIndex {
 public:
  // Brings the index up to `quads`, laid over the area lo..hi.
  void Sync(const std::vector<NavQuad>& quads, Vec2F lo, Vec2F hi);
  // Whether `test` holds for a quad whose bounds come near the quad's.
  template <class Test>
  bool AnyNear(const std::vector<NavQuad>& quads, const NavQuad& quad, Test test) {
    Vec2F lo, hi;
    Bounds(quad, lo, hi);
    const float slack = Slack(lo, hi);
    ++m_Query;
    bool found = false;
    lo = lo - Vec2F(slack, slack), hi = hi + Vec2F(slack, slack);
    m_Grid.ForEachNear(lo, hi, [&](const NavBoundGrid::Item& item) {
      if (found || item.lo.x > hi.x || item.hi.x < lo.x || item.lo.y > hi.y || item.hi.y < lo.y) return;
      if (m_Stamp[item.id] == m_Query) return;
      m_Stamp[item.id] = m_Query;
      found = test(quads[item.id]);
    });
    return found;
  }

  static void Bounds(const NavQuad& quad, Vec2F& lo, Vec2F& hi);

 private:
  void Rebuild(const std::vector<NavQuad>& quads);
  // Takes in the quad's extent and stamp and gives its grid item.
  NavBoundGrid::Item Add(const std::vector<NavQuad>& quads, size_t i);
  // How far apart two quads' bounds may lie and the quads still be found touching.
  float Slack(Vec2F lo, Vec2F hi) const;

  NavBoundGrid m_Grid;
  Vec2F m_AreaLo, m_AreaHi;
  size_t m_Count = 0, m_BuiltFor = 0;
  NavQuad m_Last{};
  float m_LargestExtent = 0.0f;
  std::vector<uint32_t> m_Stamp;
  uint32_t m_Query = 0;
};

}  // namespace Tamrin
