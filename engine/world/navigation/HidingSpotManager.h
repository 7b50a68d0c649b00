#pragma once

#include <cstdint>
#include <vector>

#include "engine/core/Bound.h"
#include "engine/core/Matrix.h"
#include "engine/core/Vec.h"
#include "engine/scene/LevelComponent.h"

namespace Tamrin {

class Level;
class NavigationMesh;

// One side of an obstacle, A to B, with its normal pointing away from the obstacle.
struct HidingSpotWall {
  Vec2F a, b, n, m;
};

// The directions from a watch point in which one wall is the nearest thing seen.
struct HidingSpotInvisibleSegment {
  Vec2F d1, d2;  // unit directions, cross(d1, d2) >= 0
  Vec2F p1, p2;  // the wall's points on the rays along d1 and d2
  Vec2F n;
  float d;  // the wall's plane offset
};

// Directions in which the watch point sees no wall.
struct HidingSpotVisibleSegment {
  Vec2F a, b;
};

// A watch point with what it sees.
class HidingSpotGenerator {
 public:
  explicit HidingSpotGenerator(Vec2F position) : m_Position(position) {}

  void ComputeVisibility(const std::vector<HidingSpotWall>& walls);
  void AddWallWedge(const HidingSpotWall& wall);
  void BuildVisibleIntervals();
  // Whether P is seen, with tolerance t.
  bool IsVisible(Vec2F p, float t) const;

  Vec2F GetPosition() const { return m_Position; }
  const std::vector<HidingSpotInvisibleSegment>& GetWedges() const { return m_Wedges; }
  const std::vector<HidingSpotVisibleSegment>& GetVisibleIntervals() const { return m_VisibleIntervals; }

 private:
  // Where the ray along `direction` meets the wall segment.
  Vec2F CastRayToWall(Vec2F direction, Vec2F w1, Vec2F w2) const;
  float DistanceSq(Vec2F p) const { return Vec2Dot(p - m_Position, p - m_Position); }

  Vec2F m_Position;
  std::vector<HidingSpotInvisibleSegment> m_Wedges;
  std::vector<HidingSpotVisibleSegment> m_VisibleIntervals;
};

struct HidingSpot {
  uint8_t reserved = 0;
  Vec3F position;
  Vec3F second;  // where the hider is seen again, or the spot itself
};

// Level component kind 3: places out of sight of every watch point along the walls,
// computed on request and never stored.
class HidingSpotManager : public LevelComponent {
 public:
  explicit HidingSpotManager(Level* level);
  static HidingSpotManager* Create(Level* level) { return new HidingSpotManager(level); }

  Type::Enum GetType() const override { return Type::HidingSpotManager; }

  // Recomputes walls, watch points and spots, and publishes the spots.
  bool Update();
  // Takes the spot nearest to Q out of the published ones.
  bool ReserveClosestSpot(const Vec3F& q, Vec3F& position, Vec3F& second);

  void CollectWalls();
  void AddWallsAABB(const AABBSphereBound& bound);
  void AddWallsOBB(const Mat4F& world, const AABBSphereBound& localBound);
  void AddWall(Vec2F a, Vec2F b);
  void AddGenerator(Vec2F position) { m_Generators.emplace_back(position); }
  void ComputeSpots();
  bool IsHidden(Vec2F p, float tolerance) const;

  const std::vector<HidingSpotGenerator>& GetGenerators() const { return m_Generators; }
  const std::vector<HidingSpotWall>& GetWalls() const { return m_Walls; }
  const std::vector<HidingSpot>& GetSpots() const { return m_Spots; }

  float m_Spacing = 3.0f;
  // The spots an update is computing; published into the reserved list at its end.
  std::vector<HidingSpot> m_WorkingSpots;

 private:
  NavigationMesh* FindMesh() const;
  bool SnapToMesh(Vec2F p) const;
  void PlaceSpotsAlongWall(const HidingSpotWall& wall, const NavigationMesh* mesh);

  std::vector<HidingSpotGenerator> m_Generators;
  std::vector<HidingSpotWall> m_Walls;
  std::vector<HidingSpot> m_Spots;
};

}  // namespace Tamrin
