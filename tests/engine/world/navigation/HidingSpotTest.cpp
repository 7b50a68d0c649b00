/*
 * Checks how hiding spots are found behind walls, by random layouts compared with an independent
 * sight-line oracle and by small layouts that can be worked out by hand. A test gives walls, and
 * in some cases watch points, to a HidingSpotManager, runs ComputeSpots and reads back the spots
 * or asks IsHidden. Tests that expect spots first call the fixture's Ground, since a spot has to
 * stand on a built mesh. The y of a Vec2F carries world z throughout.
 */
#include "engine/world/navigation/HidingSpotManager.h"
#include "tests/engine/world/navigation/NavTestSupport.h"

namespace NavTest {
namespace {

using Kind = LevelComponent::Type;

// The segments cross when c and d lie on different sides of the line through a and b, and a and b
// on different sides of the line through c and d. A zero product counts as the negative side, so
// touching can go either way; Ambiguous keeps such points out.
bool SegmentsCross(Vec2F a, Vec2F b, Vec2F c, Vec2F d) {
  const float d1 = Cross(b - a, c - a), d2 = Cross(b - a, d - a);
  const float d3 = Cross(d - c, a - c), d4 = Cross(d - c, b - c);
  return ((d1 > 0) != (d2 > 0)) && ((d3 > 0) != (d4 > 0));
}

float DistanceToSegment(Vec2F p, Vec2F a, Vec2F b) { return DistancePointSegment2D(a, b, p); }

// The oracle: a point is seen when the sight line from some watch point crosses no wall.
bool SeenByOracle(const std::vector<Vec2F>& generators, const std::vector<HidingSpotWall>& walls, Vec2F p) {
  for (const Vec2F& g : generators) {
    bool blocked = false;
    // Walls block here whichever way they face, although a generator ignores those facing away.
    // The answers still agree for closed boxes: a line between two outside points that passes
    // through a box also crosses a wall facing the watch point.
    for (const HidingSpotWall& w : walls) blocked |= SegmentsCross(g, p, w.a, w.b);
    if (!blocked) return true;
  }
  return false;
}

// Near a wall or with a sight line grazing a corner the answer depends on tolerances.
bool Ambiguous(const std::vector<Vec2F>& generators, const std::vector<HidingSpotWall>& walls, Vec2F p) {
  for (const HidingSpotWall& w : walls) {
    if (DistanceToSegment(p, w.a, w.b) < 0.5f) return true;
    for (const Vec2F& g : generators)
      if (DistanceToSegment(w.a, g, p) < 0.05f || DistanceToSegment(w.b, g, p) < 0.05f) return true;
  }
  return false;
}

class HidingSpotTest : public WorldTest::WorldFixture {
 protected:
  void SetUp() override {
    WorldFixture::SetUp();
    level = std::make_unique<Level>(WorldTest::MakeGuid(3), "spots");
    level->CreateDefaultComponents();
    mesh = dynamic_cast<NavigationMesh*>(level->GetComponent(Kind::NavigationMesh));
    spots = dynamic_cast<HidingSpotManager*>(level->GetComponent(Kind::HidingSpotManager));
    ASSERT_NE(mesh, nullptr);
    ASSERT_NE(spots, nullptr);
  }
  void TearDown() override {
    // The level goes before the base fixture is torn down, and postal then releases whatever is
    // still queued.
    level.reset();
    postal->ReleaseQueued();
    WorldFixture::TearDown();
  }
  void Ground(float half, float top = 0.0f) {
    // With a half height of 1, a centre at top - 1 puts the upper face at top.
    mesh->AddGroundArea(Box(0, 0, half, half, top - 1.0f, 1.0f));
    mesh->Build();
  }

  std::unique_ptr<Level> level;
  NavigationMesh* mesh = nullptr;
  HidingSpotManager* spots = nullptr;
};

TEST_F(HidingSpotTest, SeededLayoutsAgreeWithTheSightLineOracle) {
  for (uint32_t seed : {3u, 4u, 5u, 21u, 300u}) {
    SCOPED_TRACE(seed);
    HidingSpotManager manager(nullptr);
    std::mt19937 rng(seed);
    std::uniform_real_distribution<float> pos(-80, 80), size(1, 8);
    std::vector<AABBSphereBound> boxes;
    for (int i = 0; i < 12; ++i) {
      const AABBSphereBound b = Box(pos(rng), pos(rng), size(rng), size(rng));
      bool apart = true;
      for (const AABBSphereBound& o : boxes)
        apart &= std::fabs(b.centre.x - o.centre.x) > b.halfExtents.x + o.halfExtents.x + 1 ||
                 std::fabs(b.centre.z - o.centre.z) > b.halfExtents.z + o.halfExtents.z + 1;
      // A box that comes too close is skipped, not drawn again, so a layout holds at most 12. Half
      // extents of 2 and 3, for example, need centres more than 6 apart along x or z.
      if (!apart) continue;
      boxes.push_back(b);
      manager.AddWallsAABB(b);
    }
    auto insideBox = [&](Vec2F p) {
      for (const AABBSphereBound& b : boxes)
        if (std::fabs(p.x - b.centre.x) < b.halfExtents.x + 0.5f && std::fabs(p.y - b.centre.z) < b.halfExtents.z + 0.5f)
          return true;
      return false;
    };
    std::vector<Vec2F> generators;
    while (generators.size() < 3) {
      const Vec2F g(pos(rng), pos(rng));
      if (!insideBox(g)) generators.push_back(g);
    }
    for (const Vec2F& g : generators) manager.AddGenerator(g);
    manager.ComputeSpots();

    int compared = 0, hidden = 0;
    for (int i = 0; i < 3000; ++i) {
      const Vec2F p(pos(rng), pos(rng));
      if (insideBox(p) || Ambiguous(generators, manager.GetWalls(), p)) continue;
      ++compared;
      const bool seen = SeenByOracle(generators, manager.GetWalls(), p);
      hidden += !seen;
      EXPECT_EQ(manager.IsHidden(p, 0.001f), !seen) << "point " << p.x << ", " << p.y;
    }
    // Without these two bounds the test could pass with no hidden point or with nearly all points
    // skipped.
    EXPECT_GT(hidden, 0);
    EXPECT_GT(compared, 1000);
  }
}

TEST_F(HidingSpotTest, WithoutWatchPointsEveryStepPointOnTheMeshIsASpot) {
  Ground(50, 2.0f);
  // A wall of length 12 from (6, 0) to (-6, 0), its normal towards -z.
  spots->AddWall(Vec2F(-6, 0), Vec2F(6, 0));
  ASSERT_EQ(spots->GetWalls()[0].n, Vec2F(0, 1));
  spots->ComputeSpots();
  ASSERT_EQ(spots->GetSpots().size(), 4u);
  for (size_t i = 0; i < 4; ++i) {
    const HidingSpot& spot = spots->GetSpots()[i];
    // Step points stand 6 in front of the wall and 6 apart, starting 3 beyond its end: x = 9, 3,
    // -3, -9. Their height is the ground's 2 plus 3.
    EXPECT_EQ(spot.position, Vec3F(9.0f - 6.0f * float(i), 5.0f, 6.0f));
    EXPECT_EQ(spot.second, spot.position);
  }
}

TEST_F(HidingSpotTest, StepPointsOffTheMeshAndEmptyWallsGiveNoSpot) {
  Ground(7);
  // The first wall has no length. The second would put its step points around z = 26, far off a
  // ground that ends at 7.
  spots->AddWall(Vec2F(3, 3), Vec2F(3, 3));
  spots->AddWall(Vec2F(-6, 20), Vec2F(6, 20));
  spots->AddWall(Vec2F(-6, 0), Vec2F(6, 0));
  spots->ComputeSpots();
  // Of the last wall's step points at x = -9, -3, 3, 9 only the middle two stand on the ground.
  ASSERT_EQ(spots->GetSpots().size(), 2u);
  for (const HidingSpot& spot : spots->GetSpots()) EXPECT_EQ(std::fabs(spot.position.x), 3.0f);
}

TEST_F(HidingSpotTest, BoxWallsFaceOutwardsAndATiltedBoxGivesNone) {
  HidingSpotManager manager(nullptr);
  Mat4F turn = Mat4F::Identity();
  const float c = std::cos(0.7f), s = std::sin(0.7f);
  turn.m[0][0] = c, turn.m[0][2] = -s, turn.m[2][0] = s, turn.m[2][2] = c;
  turn.m[3][0] = 5.0f, turn.m[3][2] = -3.0f;
  manager.AddWallsOBB(turn, Box(0, 0, 2, 3));
  manager.AddWallsAABB(Box(20, 0, 1, 4));
  ASSERT_EQ(manager.GetWalls().size(), 8u);
  const Vec2F centres[2] = {Vec2F(5, -3), Vec2F(20, 0)};
  for (size_t i = 0; i < 8; ++i) {
    const HidingSpotWall& w = manager.GetWalls()[i];
    // Each box gives four walls in the order added, so i / 4 picks the centre. A positive product
    // means that the normal points away from it.
    EXPECT_GT(Vec2Dot(w.n, w.m - centres[i / 4]), 0.0f) << "wall " << i;
    EXPECT_NEAR(Vec2Length(w.n), 1.0f, 1e-5f);
  }
  Mat4F tilt = Mat4F::Identity();
  tilt.m[1][1] = c, tilt.m[1][2] = s, tilt.m[2][1] = -s, tilt.m[2][2] = c;
  manager.AddWallsOBB(tilt, Box(0, 0, 2, 2));
  EXPECT_EQ(manager.GetWalls().size(), 8u);
}

TEST_F(HidingSpotTest, BackFacingWallCastsNoWedge) {
  HidingSpotGenerator g(Vec2F(0, 0));
  HidingSpotManager manager(nullptr);
  manager.AddWall(Vec2F(-5, 10), Vec2F(5, 10));  // normal towards +z: away from g
  manager.AddWall(Vec2F(5, -10), Vec2F(-5, -10));  // normal towards -z... and g is behind it too
  manager.AddWall(Vec2F(5, 20), Vec2F(-5, 20));  // faces g
  g.ComputeVisibility(manager.GetWalls());
  ASSERT_EQ(g.GetWedges().size(), 1u);
  EXPECT_EQ(g.GetWedges()[0].p1.y, 20.0f);
  // This point lies behind the wall at z = 10, which casts nothing, and before the one at z = 20.
  // The line to (0, 25) meets that wall in its middle, while the line to (30, 25) passes z = 20 at
  // x = 24, well beyond its end at 5.
  EXPECT_TRUE(g.IsVisible(Vec2F(0, 15), 0.001f));
  EXPECT_FALSE(g.IsVisible(Vec2F(0, 25), 0.001f));
  EXPECT_TRUE(g.IsVisible(Vec2F(30, 25), 0.001f));
}

TEST_F(HidingSpotTest, SpotsBehindABoxAndWhereTheHiderIsSeenAgain) {
  Ground(60);
  spots->AddWallsAABB(Box(0, 0, 6, 6));
  spots->AddGenerator(Vec2F(0, -40));
  spots->ComputeSpots();
  ASSERT_FALSE(spots->GetSpots().empty());
  for (const HidingSpot& spot : spots->GetSpots()) {
    // Behind the box, as seen from the watch point.
    EXPECT_GT(spot.position.z, 6.0f);
    EXPECT_TRUE(spots->IsHidden(Vec2F(spot.position.x, spot.position.z), 3.0f));
  }
  bool seenAgain = false;
  // One spot is enough: its second point must differ from the spot and be in view of the watch
  // point.
  for (const HidingSpot& spot : spots->GetSpots())
    seenAgain |= spot.second != spot.position && !spots->IsHidden(Vec2F(spot.second.x, spot.second.z), 0.001f);
  EXPECT_TRUE(seenAgain);
}

TEST_F(HidingSpotTest, ReservationsTakeTheNearestSpotsInTurnUntilTheNextUpdate) {
  Ground(50);
  spots->AddWall(Vec2F(-6, 0), Vec2F(6, 0));
  spots->ComputeSpots();
  Vec3F position(7, 7, 7), second(7, 7, 7);
  // The spots at x = 9, 3, -3 and -9 are 1, 7, 13 and 19 away from here, and a reserved one is not
  // given out again. The fifth request therefore fails and leaves position as it was.
  ASSERT_TRUE(spots->ReserveClosestSpot(Vec3F(10, 3, 6), position, second));
  EXPECT_EQ(position, Vec3F(9, 3, 6));
  ASSERT_TRUE(spots->ReserveClosestSpot(Vec3F(10, 3, 6), position, second));
  EXPECT_EQ(position, Vec3F(3, 3, 6));
  EXPECT_TRUE(spots->ReserveClosestSpot(Vec3F(10, 3, 6), position, second));
  EXPECT_TRUE(spots->ReserveClosestSpot(Vec3F(10, 3, 6), position, second));
  position = Vec3F(7, 7, 7);
  EXPECT_FALSE(spots->ReserveClosestSpot(Vec3F(10, 3, 6), position, second));
  EXPECT_EQ(position, Vec3F(7, 7, 7));
  // Update collects from the entities: none here, so no walls and no spots.
  EXPECT_TRUE(spots->Update());
  EXPECT_TRUE(spots->GetSpots().empty());
}

}  // namespace
}  // namespace NavTest
