#include "engine/world/navigation/NavigationMesh.h"

#include <algorithm>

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

void NavMeshCell::Finalize() {
  if (points.empty()) {
    portals.clear();
    return;
  }
  Vec2F sum;
  for (const Vec2F& p : points) sum = sum + p;
  centroid = sum * (1.0f / float(points.size()));
  ComputeRadius();
  for (NavMeshElementEdge* edge : portals) {
    auto* portal = static_cast<NavMeshElementPortal*>(edge);
    const Vec2F l = portal->GetSide(Side::Left)->Position();
    const Vec2F r = portal->GetSide(Side::Right)->Position();
    const Vec2F d = Norm(r - l);
    const Vec2F c = Norm(centroid - l);
    const float k = d.y * c.x - c.y * d.x;
    if (k == 0.0f) Assert("Cross != 0", __LINE__);
    const Vec2F first = k >= 0.0f ? l : r;
    const Vec2F second = k >= 0.0f ? r : l;
    if (!portal->m_pCell[0] || !portal->m_pCell[1]) {
      Assert("pCell0 && pCell1", __LINE__);
      continue;
    }
    const NavMeshCell* other = portal->m_pCell[0] == this ? portal->m_pCell[1] : portal->m_pCell[0];
    links.push_back({other->index, first.x, first.y, second.x, second.y});
  }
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
  for (const NavQuad& b : m_Blockers) {
    std::array<NavMeshElementNotch*, 4> n;
    for (int i = 0; i < 4; ++i) n[i] = new NavMeshElementNotch(b[i].x, b[i].y);
    for (int i = 0; i < 4; ++i) {
      n[i]->m_pNext = n[(i + 1) % 4];
      n[i]->m_pPrev = n[(i + 3) % 4];
    }
    // Edge i runs from corner i+1 back to corner i (EA, EB, EC, ED).
    std::array<NavMeshElementEdge*, 4> e;
    for (int i = 0; i < 4; ++i) {
      e[i] = new NavMeshElementEdge;
      e[i]->SetSide(Side::Left, n[(i + 1) % 4]);
      e[i]->SetSide(Side::Right, n[i]);
    }
    for (int i = 0; i < 4; ++i) {
      n[i]->AddEdge(e[(i + 3) % 4], Side::Left);
      n[i]->AddEdge(e[i], Side::Right);
    }
    for (auto* v : n) m_Elements.emplace_back(v);
    for (auto* edge : e) m_Elements.emplace_back(edge);
    for (auto* v : n) m_Notches.push_back(v);
  }
}

NavMeshElementPortal* NavigationMesh::AddPortal(NavMeshElementVertex* left, NavMeshElementVertex* right) {
  auto* portal = new NavMeshElementPortal;
  m_Elements.emplace_back(portal);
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

  for (size_t i = 0; i < m_Notches.size(); ++i) {
    NavMeshElementNotch* notch = m_Notches[i];
    if (!notch) continue;
    float best = -1.0f;
    NavMeshElement* closest = nullptr;
    Vec2F landing;
    for (const auto& element : m_Elements)
      if (element.get() != notch && element->GetClosestPoint(*notch, landing, best)) closest = element.get();
    if (!closest) {
      Assert("pClosestElement", __LINE__);
      m_Notches[i] = nullptr;
      continue;
    }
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
        if (other->Sees(notch->Position())) std::replace(m_Notches.begin(), m_Notches.end(), other, (NavMeshElementNotch*)nullptr);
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
        m_Elements.erase(std::find_if(m_Elements.begin(), m_Elements.end(),
                                      [&](const auto& e) { return e.get() == edge; }));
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
      m_Elements.erase(std::find_if(m_Elements.begin(), m_Elements.end(),
                                    [&](const auto& e) { return e.get() == portal; }));
    }
  }
}

void NavigationMesh::BuildCells() {
  for (size_t i = 0; i < m_Elements.size(); ++i)
    if (m_Elements[i]->GetType() == Kind::Portal) {
      auto* portal = static_cast<NavMeshElementPortal*>(m_Elements[i].get());
      TraceCell(portal, 1);
      TraceCell(portal, 0);
    }
  for (NavMeshCell* cell : m_Cells) cell->Finalize();
  m_GridDirty = true;
}

void NavigationMesh::TraceCell(NavMeshElementPortal* start, int32_t side) {
  if (start->m_pCell[side]) return;
  auto* cell = new NavMeshCell;
  cell->index = int32_t(m_Cells.size());
  m_Cells.push_back(cell);

  auto drop = [&](const char* why) {
    Log::Warning("[NavigationMesh::TraceCell] Cell %d dropped: %s", cell->index, why);
    for (NavMeshElementEdge* edge : cell->portals)
      for (NavMeshCell*& owner : static_cast<NavMeshElementPortal*>(edge)->m_pCell)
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
    cell->points.push_back(to->Position());
    if (cur->GetType() == Kind::Portal) {
      static_cast<NavMeshElementPortal*>(cur)->m_pCell[side ^ int32_t(reversed)] = cell;
      cell->portals.push_back(cur);
    }
    const Vec2F dir = Norm(to->Position() - from->Position());
    const NavMeshElementVertex::EdgeEntry* winner = nullptr;
    float bestScore = 0.0f;
    for (const auto& entry : to->m_Edges) {
      if (entry.edge == cur) continue;
      const NavMeshElementVertex* other = entry.edge->GetSide(entry.side == Side::Right ? Side::Left : Side::Right);
      if (!other) continue;
      const Vec2F nd = Norm(other->Position() - to->Position());
      const float c = nd.x * dir.y - dir.x * nd.y;
      if (side == 0 ? c > 0.00001f : c < -0.00001f) continue;
      const float score = 1.0f - (Vec2Dot(nd, dir) + 1.0f) * 0.5f;
      if (!winner || score > bestScore) {
        winner = &entry;
        bestScore = score;
      }
    }
    if (!winner) {
      Assert("pNextEdge", __LINE__);
      return drop("no edge leaves a corner");
    }
    if (winner->edge == start) return;
    reversed = winner->side == Side::Right;
    cur = winner->edge;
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
