#pragma once

#include <cstdint>
#include <vector>

#include "engine/core/MemObj.h"
#include "engine/core/Vec.h"

namespace Tamrin {

class NavigationMesh;

struct NavMeshPathNode {
  NavMeshPathNode* parent;
  int32_t cell;
  Vec2F point;       // centroid, or the start or goal point in their cells
  Vec2F entryPoint;  // midpoint of the link the cell was entered through
  int32_t link;      // in the parent cell's link list
  int32_t depth;
  float parentCost;
  float g, h, f;
  uint8_t open, closed;
  uint32_t slot;
};

// A* over the cells through portal midpoints, then the funnel over the corridor. The
// state is kept between searches, so one mesh runs one search at a time.
class NavMeshPathSearch {
 public:
  struct Portal {
    Vec2F first, second;  // left and right side for the funnel
  };

  explicit NavMeshPathSearch(NavigationMesh* mesh) : m_pMesh(mesh) {}

  void Begin(const Vec3F& start, const Vec3F& goal, int32_t startCell, int32_t goalCell);
  // False once the search is over: the goal reached (portal list built) or no open node.
  bool Step();
  // Corner points of the shortest route through the corridor, start and goal included,
  // at the given height (the goal's own hit point last).
  void Funnel(float height, std::vector<Vec3F>& out) const;

  const std::vector<Portal>& GetPortals() const { return m_Portals; }
  float heuristicWeight = 1.0f;

 private:
  void ComputeCosts(NavMeshPathNode& node) const;
  void Relax(NavMeshPathNode* parent, int32_t link, int32_t cell, Vec2F target, Vec2F entry);
  void BuildPortalList(const NavMeshPathNode* goal);

  Vec3F m_Start, m_Goal;
  int32_t m_StartCell = -1, m_GoalCell = -1;
  std::vector<Portal> m_Portals;
  std::vector<NavMeshPathNode*> m_OpenNodes;
  std::vector<float> m_OpenCosts;
  std::vector<NavMeshPathNode*> m_ClosedNodes;
  std::vector<NavMeshPathNode> m_Nodes;
  uint32_t m_OpenCount = 0;
  uint32_t m_ClosedCount = 0;
  NavigationMesh* m_pMesh;
};

}  // namespace Tamrin
