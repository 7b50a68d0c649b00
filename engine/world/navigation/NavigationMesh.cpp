#include "engine/world/navigation/NavigationMesh.h"

#include <algorithm>
#include <cmath>
#include <functional>

#include "engine/core/Log.h"
#include "engine/core/Stream.h"
#include "engine/render/Mesh.h"
#include "engine/scene/GraphicsScene.h"
#include "engine/scene/MeshObject.h"
#include "engine/world/Level.h"

namespace Tamrin {

namespace {

using Side = NavMeshElementEdge::Side;
using Kind = NavMeshElement::Kind;

void Assert(const char* expression, int line) { ReportAssert(expression, "NavigationMesh", line); }

Vec2F Norm(Vec2F v) {
  Vec2Normalize(v);
  return v;
}
float Cross(Vec2F u, Vec2F v) { return u.x * v.y - u.y * v.x; }

using ElementList = std::vector<std::unique_ptr<NavMeshElement>>;

// The scale that maps lo..hi onto the 16-bit range of SpatialKey.
Vec2F KeyScale(Vec2F lo, Vec2F hi) {
  if (!(lo.x <= hi.x && lo.y <= hi.y)) return Vec2F();
  return Vec2F(65535.0f / std::max(hi.x - lo.x, 1e-6f), 65535.0f / std::max(hi.y - lo.y, 1e-6f));
}

// Interleaved bits of the point's place in the extent: close keys, close points.
uint32_t SpatialKey(Vec2F p, Vec2F lo, Vec2F scale) {
  auto spread = [](uint32_t v) {
    v = (v | (v << 8)) & 0x00FF00FFu;
    v = (v | (v << 4)) & 0x0F0F0F0Fu;
    v = (v | (v << 2)) & 0x33333333u;
    return (v | (v << 1)) & 0x55555555u;
  };
  // Also catches NaN.
  auto cell = [](float v) { return v >= 0.0f ? uint32_t(std::min(v, 65535.0f)) : 0u; };
  return spread(cell((p.x - lo.x) * scale.x)) | (spread(cell((p.y - lo.y) * scale.y)) << 1);
}

}  // namespace

// The outline's elements bucketed by their bounds, for the closest-element search of
// the portal casting. It follows the list as it grows; a slot taken out is forgotten.
// Whatever it skips provably offers no point nearer than the best so far, so it finds
// what offering the notch every element in list order finds.
class NavMeshElementIndex {
 public:
  // Starts over on the list, keeping the buffers of the last one.
  void Reset(const ElementList& elements, size_t buckets) {
    m_Elements = &elements;
    m_Entries.clear();
    m_EntryOfSlot.clear();
    m_Query = 0;
    Vec2F lo(INFINITY, INFINITY), hi(-INFINITY, -INFINITY);
    for (const auto& element : elements) {
      const Bounds b = Tight(*element);
      if (std::isfinite(b.lo.x + b.lo.y + b.hi.x + b.hi.y))
        lo = Vec2F(std::min(lo.x, b.lo.x), std::min(lo.y, b.lo.y)), hi = Vec2F(std::max(hi.x, b.hi.x), std::max(hi.y, b.hi.y));
    }
    m_Grid.Reset(lo, hi, buckets);
    m_Lo = lo;
    m_Scale = KeyScale(lo, hi);
    // Float rounding in the distances and cone tests stays far below this.
    m_Slack = lo.x <= hi.x ? 1e-4f * (1.0f + std::max({std::fabs(lo.x), std::fabs(lo.y), std::fabs(hi.x), std::fabs(hi.y)}))
                           : 1e-3f;
  }

  // The slot of the element nearest to the notch that it sees (ties go to the earlier
  // slot), or -1; the landing point is written. The notch itself, at `notchSlot`, is
  // not offered.
  int64_t FindClosest(const NavMeshElementNotch& notch, size_t notchSlot, Vec2F& landing) {
    CatchUp();
    ++m_Query;
    const NavNotchView view(notch);
    const Vec2F q = view.q, d1 = view.d1, d2 = view.d2;
    const float outside = -(0.001f + m_Slack);
    int64_t closest = -1;
    float best = -1.0f;
    // Whether a box may hold a candidate nearer than the best so far: every candidate
    // point lies in the notch's cone, so a box wholly outside one of its sides holds none.
    auto reaches = [&](Vec2F lo, Vec2F hi) {
      if (closest >= 0) {
        const float dx = std::max({lo.x - q.x, 0.0f, q.x - hi.x}), dz = std::max({lo.y - q.y, 0.0f, q.y - hi.y});
        const float reach = best + m_Slack;
        if (dx * dx + dz * dz > reach * reach) return false;
      }
      const Vec2F corners[4] = {lo, Vec2F(hi.x, lo.y), hi, Vec2F(lo.x, hi.y)};
      bool outsideFirst = true, outsideSecond = true;
      for (const Vec2F& c : corners) {
        outsideFirst = outsideFirst && Cross(d1, c - q) < outside;
        outsideSecond = outsideSecond && Cross(c - q, d2) < outside;
      }
      return !outsideFirst && !outsideSecond;
    };
    auto offer = [&](const NavBoundGrid::Item& item) {
      if (!reaches(item.lo, item.hi)) return;
      Entry& entry = m_Entries[item.id];
      if (entry.stamp == m_Query) return;
      entry.stamp = m_Query;
      if (entry.shape == Shape::Gone || entry.slot == notchSlot) return;
      float distance = -1.0f;
      Vec2F point;
      if (entry.shape == Shape::Vertex ? !NavClosestOfVertex(view, entry.a, point, distance)
                                       : !NavClosestOfEdge(view, entry.a, entry.b, point, distance))
        return;
      if (closest < 0 || distance < best || (distance == best && entry.slot < closest)) {
        closest = entry.slot;
        best = distance;
        landing = point;
      }
    };
    m_Grid.ForEachOutward(q, offer, reaches, [&](float reach) { return closest >= 0 && reach > best + m_Slack; });
    return closest;
  }

  // The element of the slot is about to leave the list.
  void Forget(size_t slot) {
    if (slot < m_EntryOfSlot.size() && m_EntryOfSlot[slot] != kNone) m_Entries[m_EntryOfSlot[slot]].shape = Shape::Gone;
  }

 private:
  struct Bounds {
    Vec2F lo, hi;
  };
  enum class Shape : uint32_t { Vertex, Edge, Gone };
  // All a search reads of an element, kept beside its neighbours' so that the elements
  // near a notch share cache lines and the elements themselves are not visited.
  struct Entry {
    Vec2F a, b;  // a vertex's position, or an edge's Left and Right ends
    uint32_t slot;
    uint32_t stamp;  // the last search that offered it
    Shape shape;
  };
  static constexpr uint32_t kNone = UINT32_MAX;

  // A vertex's position, or the box of an edge's two ends.
  static Bounds Tight(const NavMeshElement& element) {
    if (element.GetType() == Kind::Vertex || element.GetType() == Kind::Notch) {
      const Vec2F p = static_cast<const NavMeshElementVertex&>(element).Position();
      return {p, p};
    }
    const auto& edge = static_cast<const NavMeshElementEdge&>(element);
    const Vec2F a = edge.GetSide(Side::Left)->Position(), b = edge.GetSide(Side::Right)->Position();
    return {Vec2F(std::min(a.x, b.x), std::min(a.y, b.y)), Vec2F(std::max(a.x, b.x), std::max(a.y, b.y))};
  }

  // The element's entry, and its grid item.
  NavBoundGrid::Item Enter(size_t slot, const Bounds& b) {
    const uint32_t id = uint32_t(m_Entries.size());
    const NavMeshElement& element = *(*m_Elements)[slot];
    if (element.GetType() == Kind::Vertex || element.GetType() == Kind::Notch) {
      const Vec2F p = static_cast<const NavMeshElementVertex&>(element).Position();
      m_Entries.push_back({p, p, uint32_t(slot), 0, Shape::Vertex});
    } else {
      const auto& edge = static_cast<const NavMeshElementEdge&>(element);
      m_Entries.push_back({edge.GetSide(Side::Left)->Position(), edge.GetSide(Side::Right)->Position(), uint32_t(slot), 0,
                           Shape::Edge});
    }
    m_EntryOfSlot[slot] = id;
    // A ray of the cone may land a little beyond an edge's end (the segment test's
    // tolerance), so boxes are grown by that much.
    const float grow = 2e-4f * std::max(b.hi.x - b.lo.x, b.hi.y - b.lo.y) + m_Slack;
    return {id, b.lo - Vec2F(grow, grow), b.hi + Vec2F(grow, grow)};
  }

  // Enters the elements appended since the last search; the first batch, the whole
  // outline, in spatial order.
  void CatchUp() {
    const ElementList& elements = *m_Elements;
    const size_t first = m_EntryOfSlot.size();
    if (first == elements.size()) return;
    m_EntryOfSlot.resize(elements.size(), kNone);
    if (first == 0) {
      m_Order.clear();
      for (size_t slot = 0; slot < elements.size(); ++slot)
        if (elements[slot]) {
          const Bounds b = Tight(*elements[slot]);
          m_Order.push_back({SpatialKey((b.lo + b.hi) * 0.5f, m_Lo, m_Scale), uint32_t(slot), b});
        }
      std::sort(m_Order.begin(), m_Order.end(),
                [](const Placed& a, const Placed& b) { return a.key != b.key ? a.key < b.key : a.slot < b.slot; });
      m_Entries.reserve(2 * m_Order.size());
      m_Items.clear();
      for (const Placed& placed : m_Order) m_Items.push_back(Enter(placed.slot, placed.bounds));
      m_Grid.Fill(m_Items);
      return;
    }
    for (size_t slot = first; slot < elements.size(); ++slot)
      if (elements[slot]) {
        const NavBoundGrid::Item item = Enter(slot, Tight(*elements[slot]));
        m_Grid.Insert(item.id, item.lo, item.hi);
      }
  }

  struct Placed {
    uint32_t key, slot;
    Bounds bounds;
  };
  const ElementList* m_Elements = nullptr;
  NavBoundGrid m_Grid;
  std::vector<Entry> m_Entries;
  std::vector<uint32_t> m_EntryOfSlot;  // per slot entered, or kNone for an empty one
  std::vector<Placed> m_Order;          // the first batch, sorted into spatial order
  std::vector<NavBoundGrid::Item> m_Items;
  Vec2F m_Lo, m_Scale;
  uint32_t m_Query = 0;
  float m_Slack = 0.0f;
};

namespace {

// A damaged count cannot reserve more than this many items ahead of the data.
constexpr uint32_t kReserveLimit = 4096;

bool ReadVec2(Stream& stream, Vec2F& v) { return StreamRead(stream, &v.x) && StreamRead(stream, &v.y); }
bool WriteVec2(Stream& stream, Vec2F v) { return StreamWrite(stream, v.x) && StreamWrite(stream, v.y); }

}  // namespace

// ---- Cells

void NavMeshCell::ComputeRadius() {
  float largest = 0.0f;
  for (const Vec2F& p : points) largest = std::max(largest, Vec2Dot(p - centroid, p - centroid));
  radius = std::sqrt(largest);
}

void NavMeshCell::Finalize(const NavMeshPortalVisit* visits, size_t count) {
  if (points.empty()) {
    portals.clear();
    return;
  }
  Vec2F sum;
  for (const Vec2F& p : points) sum = sum + p;
  centroid = sum * (1.0f / float(points.size()));
  ComputeRadius();
  links.reserve(links.size() + portals.size() + count);
  auto link = [&](NavMeshElementPortal* portal, Vec2F l, Vec2F r) {
    const Vec2F d = Norm(r - l);
    const Vec2F c = Norm(centroid - l);
    const float k = d.y * c.x - c.y * d.x;
    if (k == 0.0f) Assert("Cross != 0", __LINE__);
    const Vec2F first = k >= 0.0f ? l : r;
    const Vec2F second = k >= 0.0f ? r : l;
    if (!portal->m_pCell[0] || !portal->m_pCell[1]) {
      Assert("pCell0 && pCell1", __LINE__);
      return;
    }
    const NavMeshCell* other = portal->m_pCell[0] == this ? portal->m_pCell[1] : portal->m_pCell[0];
    links.push_back({other->index, first.x, first.y, second.x, second.y});
  };
  for (NavMeshElementEdge* edge : portals)
    link(static_cast<NavMeshElementPortal*>(edge), edge->GetSide(Side::Left)->Position(),
         edge->GetSide(Side::Right)->Position());
  for (size_t i = 0; i < count; ++i) link(visits[i].portal, visits[i].left, visits[i].right);
  portals.clear();
}

NavMeshCell* NavMeshCell::Clone() const {
  auto* copy = new NavMeshCell;
  copy->centroid = centroid;
  copy->points = points;
  copy->index = index;
  copy->links = links;
  copy->ComputeRadius();
  return copy;
}

// ---- Component

NavigationMesh::NavigationMesh(Level* level) : LevelComponent(level), m_PathSearch(this) {}

NavigationMesh::~NavigationMesh() {
  // A scene still registered would leave a dangling entry in the scene service.
  OnRemove();
  DeleteCells();
  DeleteElements();
}

void NavigationMesh::OnRemove() {
  if (!m_pDebugScene) return;
  m_pDebugScene->OnRemove();
  delete m_pDebugScene;
  m_pDebugScene = nullptr;
}

void NavigationMesh::DeleteCells() {
  for (NavMeshCell* cell : m_Cells) delete cell;
  m_Cells.clear();
  m_GridDirty = true;
}

void NavigationMesh::DeleteElements() {
  m_Notches.clear();
  m_Portals.clear();
  // From the highest address down: the pool hands freed blocks back last in, first
  // out, so the next build's outlines, made in spatial order, take ascending addresses.
  std::sort(m_Elements.begin(), m_Elements.end(), std::greater<>());
  m_Elements.clear();
  m_AreaCorners.clear();
  m_Corners = {};
}

bool NavigationMesh::Save(Stream& stream) {
  bool ok = StreamWrite(stream, m_BlockerMargin) && StreamWrite(stream, m_GroundHeight) &&
            StreamWrite(stream, uint32_t(m_Cells.size()));
  for (const NavMeshCell* cell : m_Cells) {
    if (!ok) break;
    ok = WriteVec2(stream, cell->centroid) && StreamWrite(stream, cell->index) &&
         StreamWrite(stream, uint32_t(cell->points.size()));
    for (const Vec2F& p : cell->points) ok = ok && WriteVec2(stream, p);
    ok = ok && StreamWrite(stream, uint32_t(cell->links.size()));
    for (const NavMeshCellLink& link : cell->links)
      ok = ok && StreamWrite(stream, link.neighbour) && StreamWrite(stream, link.x1) && StreamWrite(stream, link.z1) &&
           StreamWrite(stream, link.x2) && StreamWrite(stream, link.z2);
  }
  return ok;
}

bool NavigationMesh::Load(Stream& stream) {
  DeleteCells();
  uint32_t count = 0;
  const char* fault = nullptr;
  if (!StreamRead(stream, &m_BlockerMargin) || !StreamRead(stream, &m_GroundHeight) || !StreamRead(stream, &count))
    fault = "record cut short";
  for (uint32_t i = 0; !fault && i < count; ++i) {
    auto* cell = new NavMeshCell;
    m_Cells.push_back(cell);
    uint32_t points = 0, links = 0;
    if (!ReadVec2(stream, cell->centroid) || !StreamRead(stream, &cell->index) || !StreamRead(stream, &points)) {
      fault = "cell cut short";
      break;
    }
    if (cell->index != int32_t(i)) {
      fault = "cell index out of order";
      break;
    }
    cell->points.reserve(std::min(points, kReserveLimit));
    for (uint32_t p = 0; !fault && p < points; ++p) {
      Vec2F v;
      if (!ReadVec2(stream, v)) fault = "cell points cut short";
      cell->points.push_back(v);
    }
    if (fault || !StreamRead(stream, &links)) {
      fault = fault ? fault : "cell cut short";
      break;
    }
    cell->links.reserve(std::min(links, kReserveLimit));
    for (uint32_t k = 0; !fault && k < links; ++k) {
      NavMeshCellLink link{};
      if (!StreamRead(stream, &link.neighbour) || !StreamRead(stream, &link.x1) || !StreamRead(stream, &link.z1) ||
          !StreamRead(stream, &link.x2) || !StreamRead(stream, &link.z2))
        fault = "cell links cut short";
      cell->links.push_back(link);
    }
  }
  for (size_t i = 0; !fault && i < m_Cells.size(); ++i)
    for (const NavMeshCellLink& link : m_Cells[i]->links)
      if (link.neighbour < 0 || uint32_t(link.neighbour) >= count) fault = "link to a cell that is not there";
  if (fault) {
    Log::Error("[NavigationMesh::Load] Navigation mesh not loaded: %s (cell %zu of %u)", fault,
               m_Cells.empty() ? size_t(0) : m_Cells.size() - 1, count);
    DeleteCells();
    return false;
  }
  for (NavMeshCell* cell : m_Cells) cell->ComputeRadius();
  m_GridDirty = true;
  BuildDebugScene();
  return true;
}

bool NavigationMesh::CopyTo(LevelComponent* destination) {
  if (!destination) Assert("pDest", __LINE__);
  if (destination && destination->GetType() != GetType()) Assert("pDest->GetType() == GetType()", __LINE__);
  auto* dest = dynamic_cast<NavigationMesh*>(destination);
  if (!dest || dest == this) return true;
  // Links name cells by index, so the copies cannot follow cells already there.
  dest->DeleteCells();
  for (const NavMeshCell* cell : m_Cells) dest->m_Cells.push_back(cell->Clone());
  dest->m_GroundHeight = m_GroundHeight;
  dest->m_GridDirty = true;
  dest->BuildDebugScene();
  return true;
}

// ---- Construction

bool NavigationMesh::Build() {
  if (m_CollectPending) CollectGeometry();
  DeleteElements();
  DeleteCells();
  BuildOutlines();
  CastPortals();
  BuildCells();
  BuildDebugScene();
  return true;
}

void NavigationMesh::BuildOutlines() {
  for (const NavQuad& g : m_GroundAreas) {
    std::array<NavMeshElementVertex*, 4> c;
    std::array<NavMeshElementEdge*, 4> e;
    for (int i = 0; i < 4; ++i) c[i] = new NavMeshElementVertex(g[i].x, g[i].y);
    for (int i = 0; i < 4; ++i) {
      e[i] = new NavMeshElementEdge;
      e[i]->SetSide(Side::Left, c[i]);
      e[i]->SetSide(Side::Right, c[(i + 1) % 4]);
    }
    for (int i = 0; i < 4; ++i) {
      c[i]->AddEdge(e[i], Side::Left);
      c[i]->AddEdge(e[(i + 3) % 4], Side::Right);
    }
    m_Corners = c;
    m_AreaCorners.push_back(c);
    for (auto* v : c) m_Elements.emplace_back(v);
    for (auto* edge : e) m_Elements.emplace_back(edge);
  }
  // Made in spatial order but listed in input order: the outlines a notch's search
  // reads then lie near each other in memory.
  Vec2F lo(INFINITY, INFINITY), hi(-INFINITY, -INFINITY);
  for (const NavQuad& b : m_Blockers)
    lo = Vec2F(std::min(lo.x, b[0].x), std::min(lo.y, b[0].y)), hi = Vec2F(std::max(hi.x, b[0].x), std::max(hi.y, b[0].y));
  const Vec2F scale = KeyScale(lo, hi);
  std::vector<std::pair<uint32_t, uint32_t>> order;  // key, blocker
  order.reserve(m_Blockers.size());
  for (size_t i = 0; i < m_Blockers.size(); ++i) order.emplace_back(SpatialKey(m_Blockers[i][0], lo, scale), uint32_t(i));
  std::sort(order.begin(), order.end());
  struct Outline {
    std::array<NavMeshElementNotch*, 4> n;
    std::array<NavMeshElementEdge*, 4> e;
  };
  std::vector<Outline> outlines(m_Blockers.size());
  for (const auto& [key, index] : order) {
    const NavQuad& b = m_Blockers[index];
    auto& [n, e] = outlines[index];
    for (int i = 0; i < 4; ++i) n[i] = new NavMeshElementNotch(b[i].x, b[i].y);
    for (int i = 0; i < 4; ++i) {
      n[i]->m_pNext = n[(i + 1) % 4];
      n[i]->m_pPrev = n[(i + 3) % 4];
    }
    // Edge i runs from corner i+1 back to corner i (EA, EB, EC, ED).
    for (int i = 0; i < 4; ++i) {
      e[i] = new NavMeshElementEdge;
      e[i]->SetSide(Side::Left, n[(i + 1) % 4]);
      e[i]->SetSide(Side::Right, n[i]);
    }
    for (int i = 0; i < 4; ++i) {
      n[i]->AddEdge(e[(i + 3) % 4], Side::Left);
      n[i]->AddEdge(e[i], Side::Right);
    }
  }
  m_Elements.reserve(m_Elements.size() + 8 * outlines.size());
  m_Notches.reserve(4 * outlines.size());
  for (const auto& [n, e] : outlines) {
    for (auto* v : n) m_Elements.emplace_back(v);
    for (auto* edge : e) m_Elements.emplace_back(edge);
    for (auto* v : n) m_Notches.push_back(v);
  }
}

NavMeshElementPortal* NavigationMesh::AddPortal(NavMeshElementVertex* left, NavMeshElementVertex* right) {
  auto* portal = new NavMeshElementPortal;
  m_Elements.emplace_back(portal);
  m_Portals.push_back(portal);
  portal->SetSide(Side::Right, right);
  right->AddEdge(portal, Side::Right);
  if (left) {
    portal->SetSide(Side::Left, left);
    left->AddEdge(portal, Side::Left);
  }
  return portal;
}

void NavigationMesh::CastPortals() {
  // A ground area without a blocker is a bare rectangle: its diagonal makes two cells.
  for (const auto& corners : m_AreaCorners) {
    const Vec2F lo(std::min(corners[0]->x, corners[2]->x), std::min(corners[0]->z, corners[2]->z));
    const Vec2F hi(std::max(corners[0]->x, corners[2]->x), std::max(corners[0]->z, corners[2]->z));
    const bool holdsBlocker = std::any_of(m_Blockers.begin(), m_Blockers.end(), [&](const NavQuad& b) {
      return b[0].x > lo.x && b[0].x < hi.x && b[0].y > lo.y && b[0].y < hi.y;
    });
    if (!holdsBlocker) AddPortal(corners[2], corners[0]);
  }
  if (m_Notches.empty()) return;

  // Each notch is offered only the elements around it, nearest buckets first, instead
  // of the whole outline.
  if (!m_ElementIndex) m_ElementIndex = std::make_unique<NavMeshElementIndex>();
  NavMeshElementIndex& index = *m_ElementIndex;
  index.Reset(m_Elements, m_Notches.size());
  // The blockers' outlines follow the ground areas' in the list, eight elements each,
  // their four notches first: a notch's slot gives its place in m_Notches.
  const size_t outlineStart = 8 * m_AreaCorners.size();
  auto notchOfSlot = [&](size_t slot) { return (slot - outlineStart) / 8 * 4 + (slot - outlineStart) % 8; };

  for (size_t i = 0; i < m_Notches.size(); ++i) {
    NavMeshElementNotch* notch = m_Notches[i];
    if (!notch) continue;
    Vec2F landing;
    const int64_t closestSlot = index.FindClosest(*notch, outlineStart + i / 4 * 8 + i % 4, landing);
    if (closestSlot < 0) {
      Assert("pClosestElement", __LINE__);
      m_Notches[i] = nullptr;
      continue;
    }
    NavMeshElement* closest = m_Elements[size_t(closestSlot)].get();
    const size_t portalSlot = m_Elements.size();
    NavMeshElementPortal* portal = AddPortal(nullptr, notch);
    auto setLeft = [&](NavMeshElementPortal* p, NavMeshElementVertex* v) {
      p->SetSide(Side::Left, v);
      v->AddEdge(p, Side::Left);
    };
    switch (closest->GetType()) {
      case Kind::Vertex:
        setLeft(portal, static_cast<NavMeshElementVertex*>(closest));
        break;
      case Kind::Notch: {
        auto* other = static_cast<NavMeshElementNotch*>(closest);
        setLeft(portal, other);
        // Its cone is already served by this portal.
        if (other->Sees(notch->Position())) m_Notches[notchOfSlot(size_t(closestSlot))] = nullptr;
        break;
      }
      case Kind::Edge: {
        auto* edge = static_cast<NavMeshElementEdge*>(closest);
        NavMeshElementEdge *first = nullptr, *second = nullptr;
        NavMeshElementVertex* middle = nullptr;
        if (!edge->Split(landing, first, second, middle)) {
          Assert("result", __LINE__);
          break;
        }
        index.Forget(size_t(closestSlot));
        m_Elements[size_t(closestSlot)].reset();
        m_Elements.emplace_back(first);
        m_Elements.emplace_back(second);
        m_Elements.emplace_back(middle);
        setLeft(portal, middle);
        break;
      }
      case Kind::Portal: {
        auto* other = static_cast<NavMeshElementPortal*>(closest);
        NavMeshElementVertex* tl = other->GetSide(Side::Left);
        NavMeshElementVertex* tr = other->GetSide(Side::Right);
        const float dl = notch->Sees(tl->Position()) ? Vec2Length(notch->Position() - tl->Position()) : -1.0f;
        const float dr = notch->Sees(tr->Position()) ? Vec2Length(notch->Position() - tr->Position()) : -1.0f;
        if (dl == -1.0f && dr == -1.0f) {
          AddPortal(tl, notch);
          setLeft(portal, tr);
        } else if (dl == -1.0f) {
          setLeft(portal, tr);
        } else if (dr == -1.0f) {
          setLeft(portal, tl);
        } else {
          setLeft(portal, dr < dl ? tr : tl);
        }
        break;
      }
    }
    if (!portal->GetSide(Side::Left)) {
      Assert("pPortal->GetSide(NavMeshElementEdge::Side::Left)", __LINE__);
      // A one-ended portal cannot be traced: take it back out.
      notch->RemoveEdge(portal);
      m_Portals.erase(std::find(m_Portals.begin(), m_Portals.end(), portal));
      m_Elements[portalSlot].reset();
    }
  }
  std::erase_if(m_Elements, [](const auto& element) { return !element; });
}

void NavigationMesh::BuildCells() {
  m_CellVisits.clear();
  m_CellVisitStart.assign(1, 0);
  for (NavMeshElementPortal* portal : m_Portals) {
    TraceCell(portal, 1);
    TraceCell(portal, 0);
  }
  for (size_t i = 0; i < m_Cells.size(); ++i)
    m_Cells[i]->Finalize(m_CellVisits.data() + m_CellVisitStart[i], m_CellVisitStart[i + 1] - m_CellVisitStart[i]);
  m_CellVisits.clear();
  m_GridDirty = true;
}

void NavigationMesh::TraceCell(NavMeshElementPortal* start, int32_t side) {
  if (start->m_pCell[side]) return;
  auto* cell = new NavMeshCell;
  cell->index = int32_t(m_Cells.size());
  m_Cells.push_back(cell);

  m_TracePoints.clear();
  m_TraceVisits.clear();
  auto drop = [&](const char* why) {
    Log::Warning("[NavigationMesh::TraceCell] Cell %d dropped: %s", cell->index, why);
    for (const NavMeshPortalVisit& visit : m_TraceVisits)
      for (NavMeshCell*& owner : visit.portal->m_pCell)
        if (owner == cell) owner = nullptr;
    m_Cells.pop_back();
    delete cell;
  };

  NavMeshElementEdge* cur = start;
  bool reversed = false;
  // A closed walk meets every element at most once; more steps mean degenerate input.
  const size_t limit = m_Elements.size();
  for (size_t steps = 0;; ++steps) {
    if (steps > limit) return drop("the outline walk does not close");
    NavMeshElementVertex* from = cur->GetSide(reversed ? Side::Right : Side::Left);
    NavMeshElementVertex* to = cur->GetSide(reversed ? Side::Left : Side::Right);
    if (!from || !to) {
      Assert("pVertex", __LINE__);
      return drop("an element without an end");
    }
    m_TracePoints.push_back(to->Position());
    if (cur->GetType() == Kind::Portal) {
      auto* portal = static_cast<NavMeshElementPortal*>(cur);
      portal->m_pCell[side ^ int32_t(reversed)] = cell;
      m_TraceVisits.push_back(reversed ? NavMeshPortalVisit{portal, to->Position(), from->Position()}
                                       : NavMeshPortalVisit{portal, from->Position(), to->Position()});
    }
    const Vec2F dir = Norm(to->Position() - from->Position());
    NavMeshEdgeEntry winner{nullptr, 0};
    float bestScore = 0.0f;
    for (const NavMeshEdgeEntry entry : to->m_Edges) {
      if (entry.edge == cur) continue;
      const NavMeshElementVertex* other = entry.edge->GetSide(entry.side == Side::Right ? Side::Left : Side::Right);
      if (!other) continue;
      const Vec2F nd = Norm(other->Position() - to->Position());
      const float c = nd.x * dir.y - dir.x * nd.y;
      if (side == 0 ? c > 0.00001f : c < -0.00001f) continue;
      const float score = 1.0f - (Vec2Dot(nd, dir) + 1.0f) * 0.5f;
      if (!winner.edge || score > bestScore) {
        winner = entry;
        bestScore = score;
      }
    }
    if (!winner.edge) {
      Assert("pNextEdge", __LINE__);
      return drop("no edge leaves a corner");
    }
    if (winner.edge == start) {
      cell->points.assign(m_TracePoints.begin(), m_TracePoints.end());
      m_CellVisits.insert(m_CellVisits.end(), m_TraceVisits.begin(), m_TraceVisits.end());
      m_CellVisitStart.push_back(uint32_t(m_CellVisits.size()));
      return;
    }
    reversed = winner.side == Side::Right;
    cur = winner.edge;
  }
}

// ---- Debug drawing

void NavigationMesh::BuildDebugScene() {
  PostSceneUpdateNotify(GetLevelBase());
  OnRemove();
  m_pDebugScene = GraphicsScene::Create(nullptr);

  RefPtr<Mesh> sphere = Mesh::CreateWireSphere(0xFF00FF00);
  RefPtr<TopSceneNode> node(new TopSceneNode);
  m_pDebugScene->AddSceneObject(node, false);
  size_t lines = 0;
  for (const NavMeshCell* cell : m_Cells) {
    RefPtr<MeshObject> marker(new MeshObject(sphere));
    marker->transform.scale = Vec3F(0.8f, 0.8f, 0.8f);
    marker->transform.position = Vec3F(cell->centroid.x, m_GroundHeight, cell->centroid.y);
    node->AddChild(marker);
    lines += cell->points.size() + cell->links.size();
  }

  std::vector<Vec3F> points;
  std::vector<std::array<uint32_t, 2>> colors(lines);
  points.reserve(2 * lines);
  size_t line = 0;
  for (const NavMeshCell* cell : m_Cells)
    for (size_t i = 0; i < cell->points.size(); ++i) {
      const Vec2F a = cell->points[i], b = cell->points[(i + 1) % cell->points.size()];
      points.emplace_back(a.x, m_GroundHeight + 1.0f, a.y);
      points.emplace_back(b.x, m_GroundHeight + 1.0f, b.y);
      colors[line][0] = colors[line][1] = 0xFF00FF00;
      ++line;
    }
  for (const NavMeshCell* cell : m_Cells)
    for (const NavMeshCellLink& link : cell->links) {
      points.emplace_back(link.x1, m_GroundHeight + 2.0f, link.z1);
      points.emplace_back(link.x2, m_GroundHeight + 2.0f, link.z2);
      colors[line][0] = 0xFFFF0000;
      colors[line][1] = 0xFF0000FF;
      ++line;
    }
  // An empty vertex buffer is no draw at all.
  if (lines) node->AddChild(RefPtr<MeshObject>(new MeshObject(Mesh::CreateLineList(points.data(), reinterpret_cast<const uint32_t(*)[2]>(colors.data()), uint32_t(lines)))));
  node->Update();
}

}  // namespace Tamrin
