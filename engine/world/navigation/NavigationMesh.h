#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <vector>

#include "engine/core/Bound.h"
#include "engine/core/Geometry.h"
#include "engine/core/Matrix.h"
#include "engine/scene/LevelComponent.h"
#include "engine/world/navigation/NavBoundGrid.h"
#include "engine/world/navigation/NavMeshElement.h"
#include "engine/world/navigation/NavMeshPathSearch.h"

namespace Tamrin {

class Entity;
class GraphicsScene;
class Level;
class NavMeshElementIndex;

// Its stored form as well: the neighbour, then the portal's ends.
struct NavMeshCellLink {
  int32_t neighbour;
  float x1, z1, x2, z2;
};

// A portal met while tracing a cell, with its ends as the walk read them, so that
// finalizing the cell need not visit them again.
struct NavMeshPortalVisit {
  NavMeshElementPortal* portal;
  Vec2F left, right;
};

// One convex piece of the walkable ground.
class NavMeshCell : public MemObj {
 public:
  // Centroid, radius and the links from the portals met while tracing; what `portals`
  // holds as well.
  void Finalize(const NavMeshPortalVisit* visits = nullptr, size_t count = 0);
  // The radius from the centroid and points (what a loaded cell lacks).
  void ComputeRadius();
  NavMeshCell* Clone() const;

  std::vector<NavMeshElementEdge*> portals;  // emptied by Finalize
  Vec2F centroid;
  float radius = 0.0f;
  std::vector<Vec2F> points;  // in tracing order
  std::vector<NavMeshCellLink> links;
  int32_t index = -1;
};

// The cells bucketed by their bounds, so a downward ray tests only the cells around
// its point instead of all of them.
class NavCellGrid {
 public:
  void Build(const std::vector<NavMeshCell*>& cells);
  // The cells whose bounds may hold the point, in index order.
  const int32_t* Find(float x, float z, size_t& count) const;

 private:
  Vec2F m_Min;
  float m_InvSize = 0.0f;
  int32_t m_Width = 0, m_Height = 0;
  std::vector<uint32_t> m_Offsets;  // bucket b holds m_Indices[m_Offsets[b] .. m_Offsets[b + 1])
  std::vector<int32_t> m_Indices;
};

// The top or bottom face of an upright box, in the x/z plane, ordered as a convex
// outline; false when no face lies level (a tilted box).
bool FindUprightFace(const Mat4F& world, const AABBSphereBound& localBound, NavQuad& face);

// Level component kind 2: the walkable ground of the level as convex cells joined by
// portals, in the x/z plane at the ground height. Built only on request.
class NavigationMesh : public LevelComponent {
 public:
  explicit NavigationMesh(Level* level);
  ~NavigationMesh() override;

  Type::Enum GetType() const override { return Type::NavigationMesh; }
  void OnRemove() override;
  bool Save(Stream& stream) override;
  // False (logged) for a record cut short or links naming cells it does not hold.
  bool Load(Stream& stream) override;
  // The input is collected before the next Build or AddBlocker, once the level's
  // entities have their bodies; the cells stay those loaded or copied until Build.
  void OnLevelReady() override;
  bool CopyTo(LevelComponent* destination) override;

  // Input (from the level's entities).
  bool CollectGeometry();
  bool AddBlocker(Entity* entity);
  void AddGroundArea(const AABBSphereBound& bound);
  bool AddBlockerAABB(const AABBSphereBound& bound);
  bool AddBlockerOBB(const Mat4F& world, const AABBSphereBound& localBound);
  // Grows the quad by the margin and keeps it when it lies strictly inside a ground
  // area and clear of every blocker kept before.
  bool AddBlockerQuad(const NavQuad& quad);

  // Replaces outline, portals, cells and the debug scene from the input quads.
  bool Build();
  void DeleteCells();
  void BuildDebugScene();

  // Queries.
  int32_t RayCast(const Ray& ray, Vec3F& hit, bool tolerant) const;
  bool IsOnMesh(float x, float z) const;
  bool FindPath(float sx, float sy, float sz, float gx, float gy, float gz, std::vector<Vec3F>& path);

  const std::vector<NavMeshCell*>& GetCells() const { return m_Cells; }
  float GetGroundHeight() const { return m_GroundHeight; }
  GraphicsScene* GetDebugScene() const { return m_pDebugScene; }
  const std::vector<NavQuad>& GetGroundAreas() const { return m_GroundAreas; }
  const std::vector<NavQuad>& GetBlockers() const { return m_Blockers; }
  NavMeshPathSearch& GetPathSearch() { return m_PathSearch; }

  float m_BlockerMargin = 4.0f;
  float m_GroundHeight = 0.0f;
  // Input quads; filled by the input functions, and by tests directly.
  std::vector<NavQuad> m_Blockers;
  std::vector<NavQuad> m_GroundAreas;

 private:
  void BuildOutlines();
  void CastPortals();
  void BuildCells();
  void TraceCell(NavMeshElementPortal* start, int32_t side);
  void DeleteElements();
  bool OverlapsOutlines(const NavQuad& quad);
  bool InsideSomeGroundArea(const NavQuad& quad) const;
  NavMeshElementPortal* AddPortal(NavMeshElementVertex* left, NavMeshElementVertex* right);
  // Whether a triangle of the cell's fan is hit; keeps the nearest distance.
  bool HitsCell(const NavMeshCell& cell, const Ray& ray, float epsilon, float& distance) const;
  const NavCellGrid& Grid() const;

  GraphicsScene* m_pDebugScene = nullptr;
  // Slots of removed elements stay empty while portals are cast, so a slot is also the
  // element's place in the list order.
  std::vector<std::unique_ptr<NavMeshElement>> m_Elements;
  NavQuadIndex m_BlockerIndex;
  // Kept from build to build with its buffers: at thousands of blockers they are
  // megabytes, and fresh ones cost a page fault per page every build.
  std::unique_ptr<NavMeshElementIndex> m_ElementIndex;
  std::vector<NavMeshElementNotch*> m_Notches;
  // The portals of m_Elements in its order (portals are only ever appended), so that
  // tracing the cells need not visit every element to find them.
  std::vector<NavMeshElementPortal*> m_Portals;
  std::vector<NavMeshCell*> m_Cells;
  std::array<NavMeshElementVertex*, 4> m_Corners{};
  // The corners of every ground area built, in area order.
  std::vector<std::array<NavMeshElementVertex*, 4>> m_AreaCorners;
  // The walk of the cell being traced, reused from cell to cell so that each cell
  // allocates its points once, at their final size.
  std::vector<Vec2F> m_TracePoints;
  std::vector<NavMeshPortalVisit> m_TraceVisits;
  // Every traced cell's portal visits, cell after cell: cell i's are
  // m_CellVisits[m_CellVisitStart[i] .. m_CellVisitStart[i + 1]).
  std::vector<NavMeshPortalVisit> m_CellVisits;
  std::vector<uint32_t> m_CellVisitStart;
  NavMeshPathSearch m_PathSearch;
  // Rebuilt on the first query after the cells change.
  mutable NavCellGrid m_Grid;
  mutable bool m_GridDirty = true;
  bool m_CollectPending = false;
};

}  // namespace Tamrin
