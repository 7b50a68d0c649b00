#pragma once

#include <algorithm>
#include <cstdint>
#include <vector>

#include "engine/core/MemObj.h"
#include "engine/core/Vec.h"

namespace Tamrin {

class NavMeshCell;
class NavMeshElementEdge;
class NavMeshElementNotch;

// One piece of the outline that portals are cast over. Elements do not own each other.
class NavMeshElement : public MemObj {
 public:
  struct Kind {
    enum Enum : int32_t { Vertex = 0, Notch = 1, Edge = 2, Portal = 3 };
  };
  ~NavMeshElement() override = default;
  // The nearest point of this element that the notch sees; `best` is -1 until
  // something is found. True when this element beats `best` (strictly).
  virtual bool GetClosestPoint(const NavMeshElementNotch& viewer, Vec2F& point, float& best) const = 0;
  virtual int32_t GetType() const = 0;
};

struct NavMeshEdgeEntry {
  NavMeshElementEdge* edge;
  int32_t side;  // the side of `edge` the vertex occupies
};

// A vertex's edge list. Each entry is the edge's address with the side in its lowest
// bit (elements are word-aligned), and the usual two outline sides and two portals stay
// inside the vertex beside the count: a walk along the outline reads the vertex's
// first bytes only, and building a mesh allocates no list per vertex.
class NavMeshEdgeList {
 public:
  class const_iterator {
   public:
    explicit const_iterator(const uintptr_t* at) : m_At(at) {}
    NavMeshEdgeEntry operator*() const { return Decode(*m_At); }
    const_iterator& operator++() {
      ++m_At;
      return *this;
    }
    bool operator!=(const const_iterator& other) const { return m_At != other.m_At; }

   private:
    const uintptr_t* m_At;
  };

  NavMeshEdgeList() = default;
  NavMeshEdgeList(const NavMeshEdgeList&) = delete;
  NavMeshEdgeList& operator=(const NavMeshEdgeList&) = delete;

  const_iterator begin() const { return const_iterator(Data()); }
  const_iterator end() const { return const_iterator(Data() + m_Count); }
  NavMeshEdgeEntry operator[](size_t i) const { return Decode(Data()[i]); }
  size_t size() const { return m_Count; }
  bool empty() const { return m_Count == 0; }

  void push_back(const NavMeshEdgeEntry& entry) {
    const uintptr_t packed = reinterpret_cast<uintptr_t>(entry.edge) | uintptr_t(entry.side & 1);
    if (m_More.empty() && m_Count < kInline) {
      m_Inline[m_Count++] = packed;
      return;
    }
    if (m_More.empty()) m_More.assign(m_Inline, m_Inline + m_Count);
    m_More.push_back(packed);
    ++m_Count;
  }
  // Keeps the order of the others.
  void erase(size_t i) {
    uintptr_t* data = Data();
    std::copy(data + i + 1, data + m_Count, data + i);
    --m_Count;
    if (!m_More.empty()) m_More.pop_back();
  }

 private:
  static constexpr uint32_t kInline = 4;
  static NavMeshEdgeEntry Decode(uintptr_t packed) {
    return {reinterpret_cast<NavMeshElementEdge*>(packed & ~uintptr_t(1)), int32_t(packed & 1)};
  }
  const uintptr_t* Data() const { return m_More.empty() ? m_Inline : m_More.data(); }
  uintptr_t* Data() { return m_More.empty() ? m_Inline : m_More.data(); }

  uint32_t m_Count = 0;
  uintptr_t m_Inline[kInline] = {};
  std::vector<uintptr_t> m_More;  // all entries, once there are more than fit inline
};

class NavMeshElementVertex : public NavMeshElement {
 public:
  using EdgeEntry = NavMeshEdgeEntry;
  NavMeshElementVertex(float x_, float z_) : x(x_), z(z_) {}
  bool GetClosestPoint(const NavMeshElementNotch& viewer, Vec2F& point, float& best) const override;
  int32_t GetType() const override { return Kind::Vertex; }

  Vec2F Position() const { return Vec2F(x, z); }
  void AddEdge(NavMeshElementEdge* edge, int32_t side) { m_Edges.push_back({edge, side}); }
  // Drops the first entry naming the edge.
  void RemoveEdge(const NavMeshElementEdge* edge);

  float x, z;
  // In the order the edges were attached.
  NavMeshEdgeList m_Edges;
};

// A corner of a blocker: a reflex corner of the walkable region that casts a portal.
class NavMeshElementNotch : public NavMeshElementVertex {
 public:
  using NavMeshElementVertex::NavMeshElementVertex;
  int32_t GetType() const override { return Kind::Notch; }
  // P lies in the cone between the continuations of the two outline sides.
  bool Sees(Vec2F p) const;

  NavMeshElementNotch* m_pPrev = nullptr;
  NavMeshElementNotch* m_pNext = nullptr;
};

// A notch's position and the sides of its cone, read once for the many elements a
// portal search offers it.
struct NavNotchView {
  explicit NavNotchView(const NavMeshElementNotch& notch);
  bool Sees(Vec2F p) const;

  Vec2F q;
  Vec2F d1, d2;  // from the previous and from the next corner towards the notch
};

// The rules of GetClosestPoint on an element's coordinates: a vertex at P, or an edge
// from L to R.
bool NavClosestOfVertex(const NavNotchView& viewer, Vec2F p, Vec2F& point, float& best);
bool NavClosestOfEdge(const NavNotchView& viewer, Vec2F l, Vec2F r, Vec2F& point, float& best);

class NavMeshElementEdge : public NavMeshElement {
 public:
  struct Side {
    enum Enum : int32_t { Left = 0, Right = 1 };
  };
  bool GetClosestPoint(const NavMeshElementNotch& viewer, Vec2F& point, float& best) const override;
  int32_t GetType() const override { return Kind::Edge; }

  void SetSide(int32_t side, NavMeshElementVertex* vertex);
  NavMeshElementVertex* GetSide(int32_t side) const { return m_pSide[side]; }
  // Cuts the edge at S into two edges around a new vertex and rewires the ends' edge
  // lists; false (nothing made) when S lies within 0.01 of an end.
  bool Split(Vec2F s, NavMeshElementEdge*& first, NavMeshElementEdge*& second, NavMeshElementVertex*& middle);

  NavMeshElementVertex* m_pSide[2] = {nullptr, nullptr};
};

class NavMeshElementPortal : public NavMeshElementEdge {
 public:
  int32_t GetType() const override { return Kind::Portal; }

  NavMeshCell* m_pCell[2] = {nullptr, nullptr};
};

}  // namespace Tamrin
