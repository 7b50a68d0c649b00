/*
 * Tests the queries of a navigation mesh: FindPath with the corner points it returns, and RayCast
 * and IsOnMesh, which tell whether a point has a cell. Small cases use one blocker in the centre,
 * where the expected points can be worked out by hand; seeded layouts are checked against a plain
 * walk over the cells and against the blocker outlines. Ground and blockers are added first and
 * Build then makes the cells from them; one test leaves all this out to query a mesh that has
 * none.
 */
#include "tests/engine/world/navigation/NavTestSupport.h"

namespace NavTest {
namespace {

// Ground [-50, 50]^2 at height 2 with one blocker grown to [-5, 5]^2.
std::unique_ptr<NavigationMesh> CentreBlockerMesh() {
  auto mesh = MakeMesh();
  mesh->AddGroundArea(Box(0, 0, 50, 50, 1, 1));
  mesh->AddBlockerAABB(Box(0, 0, 1, 1));
  mesh->Build();
  return mesh;
}

// Drops the height, so world z becomes the y of the plane point, as in the expected corners below.
std::vector<Vec2F> Plane(const std::vector<Vec3F>& path) {
  std::vector<Vec2F> out;
  for (const Vec3F& p : path) out.emplace_back(p.x, p.z);
  return out;
}

void ExpectNear(Vec2F a, Vec2F b) {
  EXPECT_NEAR(a.x, b.x, 1e-3f);
  EXPECT_NEAR(a.y, b.y, 1e-3f);
}

TEST(PathSearch, CornerPointsOfTheShortestRoute) {
  auto mesh = CentreBlockerMesh();
  // In the last case the goal lies at z 0.5, not 0, to avoid a tie: the way over z 5 is about 41.5
  // long, the one over z -5 about 41.8.
  struct Case {
    const char* name;
    Vec2F start, goal;
    std::vector<Vec2F> expected;
  } cases[] = {
      {"same cell", {-30, -30}, {-35, -25}, {{-30, -30}, {-35, -25}}},
      {"straight corridor", {-30, -30}, {30, -30}, {{-30, -30}, {30, -30}}},
      {"one corner", {-10, 0}, {1, 10}, {{-10, 0}, {-5, 5}, {1, 10}}},
      {"two corners", {-20, 0}, {20, 0.5f}, {{-20, 0}, {-5, 5}, {5, 5}, {20, 0.5f}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<Vec3F> path;
    // The arguments run x, height, z, so the y of a plane point goes in as world z.
    ASSERT_TRUE(mesh->FindPath(c.start.x, 50, c.start.y, c.goal.x, 70, c.goal.y, path));
    const std::vector<Vec2F> plane = Plane(path);
    // Must stop the test on a mismatch, because the loop below indexes both lists by the size of
    // one.
    ASSERT_EQ(plane.size(), c.expected.size());
    for (size_t i = 0; i < plane.size(); ++i) ExpectNear(plane[i], c.expected[i]);
    // Every point lies on the ground, whatever the heights asked for.
    for (const Vec3F& p : path) EXPECT_FLOAT_EQ(p.y, 2.0f);
  }
}

TEST(PathSearch, AppendsToTheCallersPath) {
  auto mesh = CentreBlockerMesh();
  std::vector<Vec3F> path{Vec3F(9, 9, 9)};
  ASSERT_TRUE(mesh->FindPath(-30, 10, -30, 30, 10, -30, path));
  // The point already there plus start and goal of a straight route. A caller that reuses a vector
  // has to clear it first.
  EXPECT_EQ(path.size(), 3u);
  EXPECT_EQ(path[0], Vec3F(9, 9, 9));
}

TEST(PathSearch, StartOffTheMeshIsPlacedTolerantlyButTheGoalIsNot) {
  RenderTest::StartLog();
  auto mesh = CentreBlockerMesh();
  std::vector<Vec3F> path;
  // The start is 0.2 outside the border at x -50. The search accepts it and keeps it as given, so
  // the first portal still has x -50.2.
  EXPECT_TRUE(mesh->FindPath(-50.2f, 10, -30, 30, 10, -30, path));
  EXPECT_EQ(mesh->GetPathSearch().GetPortals().front().first.x, -50.2f);
  path.clear();
  // The same 0.2 past the border at x 50 is refused for a goal, and the log shows its cell index
  // as -1.
  EXPECT_FALSE(mesh->FindPath(-30, 10, -30, 50.2f, 10, -30, path));
  EXPECT_TRUE(path.empty());
  EXPECT_NE(RenderTest::LogText().find("[NavigationMesh::FindPath] start_index:"), std::string::npos);
  EXPECT_NE(RenderTest::LogText().find("end_index:-1"), std::string::npos);
  // Inside the blocker there is no cell either.
  EXPECT_FALSE(mesh->FindPath(-30, 10, -30, 0, 10, 0, path));
  Log::Close();
}

TEST(PathSearch, SeparateGroundsHaveNoPath) {
  auto mesh = MakeMesh();
  mesh->AddGroundArea(Box(0, 0, 10, 10));
  mesh->AddGroundArea(Box(100, 0, 10, 10));
  mesh->Build();
  std::vector<Vec3F> path;
  EXPECT_FALSE(mesh->FindPath(0, 10, 0, 100, 10, 0, path));
  EXPECT_TRUE(path.empty());
  // A failed search leaves no portals behind either.
  EXPECT_TRUE(mesh->GetPathSearch().GetPortals().empty());
  // Both points lie on the second ground, so the failure above comes from the gap between the
  // grounds and not from an unusable cell.
  EXPECT_TRUE(mesh->FindPath(100, 10, 5, 95, 10, -5, path));
}

TEST(PathSearch, MeshWithoutCellsFindsNothing) {
  auto mesh = MakeMesh();
  std::vector<Vec3F> path;
  EXPECT_FALSE(mesh->FindPath(0, 10, 0, 1, 10, 1, path));
  EXPECT_FALSE(mesh->IsOnMesh(0, 0));
}

TEST(PathSearch, RayCastAndIsOnMesh) {
  auto mesh = CentreBlockerMesh();
  Vec3F hit;
  const int32_t cell = mesh->RayCast(Ray{Vec3F(-20, 10, -20), Vec3F(0, -1, 0), 0}, hit, false);
  ASSERT_GE(cell, 0);
  EXPECT_EQ(hit, Vec3F(-20, 2, -20));
  // The same origin looking up has no ground ahead of it, which is reported as -1.
  EXPECT_EQ(mesh->RayCast(Ray{Vec3F(-20, 10, -20), Vec3F(0, 1, 0), 0}, hit, false), -1);
  EXPECT_TRUE(mesh->IsOnMesh(-20, -20));
  EXPECT_TRUE(mesh->IsOnMesh(49, 49));
  EXPECT_FALSE(mesh->IsOnMesh(0, 0));
  EXPECT_FALSE(mesh->IsOnMesh(60, 0));
}

// The cell index answers as a walk over every cell in index order would.
TEST(PathSearch, DownwardRaysFindTheFirstCellOfTheFullWalk) {
  auto mesh = MakeMesh();
  mesh->AddGroundArea(Box(0, 0, 100, 100));
  AddRandomBlockers(*mesh, 31, 60, 95.0f);
  mesh->Build();
  std::mt19937 rng(8);
  // Reaches 1 past the ground on every side, so some rays can miss the mesh and -1 is compared as
  // well.
  std::uniform_real_distribution<float> pos(-101, 101);
  for (int i = 0; i < 2000; ++i) {
    const Vec3F origin(pos(rng), 10, pos(rng));
    const Ray down{origin, Vec3F(0, -1, 0), 0};
    int32_t expected = -1;
    for (const NavMeshCell* cell : mesh->GetCells()) {
      float distance = -1.0f;
      // Takes the cell as a fan of triangles round points[0]. The test on expected ends the fan at
      // the first hit, and the break below ends the walk, so a ray on a side shared by two cells
      // goes to the lower place in the list.
      for (size_t j = 0; expected < 0 && j + 2 < cell->points.size(); ++j) {
        // Height 0 will do for each corner: the rays are vertical and start at 10, so the height
        // does not change which triangle they pass through.
        auto lift = [](Vec2F p) { return Vec3F(p.x, 0, p.y); };
        if (IntersectRayTriangle(down, lift(cell->points[0]), lift(cell->points[j + 1]), lift(cell->points[j + 2]),
                                 0.00001f, distance))
          expected = cell->index;
      }
      if (expected >= 0) break;
    }
    Vec3F hit;
    ASSERT_EQ(mesh->RayCast(down, hit, false), expected) << origin.x << ", " << origin.z;
    EXPECT_EQ(mesh->IsOnMesh(origin.x, origin.z), expected >= 0);
  }
}

// Over seeded layouts: every pair of points on the mesh is joined, and no leg of the
// path cuts through a blocker.
TEST(PathSearch, SeededLayoutsJoinEveryPairAroundTheBlockers) {
  for (uint32_t seed : {11u, 12u, 13u, 99u}) {
    SCOPED_TRACE(seed);
    auto mesh = MakeMesh();
    mesh->AddGroundArea(Box(0, 0, 100, 100));
    AddRandomBlockers(*mesh, seed, 60, 95.0f);
    mesh->Build();
    std::mt19937 rng(seed + 1000);
    std::uniform_real_distribution<float> pos(-99, 99);
    int searched = 0;
    while (searched < 40) {
      const Vec2F a(pos(rng), pos(rng)), b(pos(rng), pos(rng));
      // Points inside a blocker are drawn again and not counted, so each seed really searches 40
      // pairs.
      if (!mesh->IsOnMesh(a.x, a.y) || !mesh->IsOnMesh(b.x, b.y)) continue;
      ++searched;
      std::vector<Vec3F> path;
      ASSERT_TRUE(mesh->FindPath(a.x, 10, a.y, b.x, 10, b.y, path));
      ASSERT_GE(path.size(), 2u);
      ExpectNear(Plane(path).front(), a);
      ExpectNear(Plane(path).back(), b);
      // A taut path bends only round blocker corners (running along a blocker's side
      // it may pass the points where portals meet that side).
      for (size_t i = 1; i + 1 < path.size(); ++i) {
        const Vec2F in = Plane(path)[i] - Plane(path)[i - 1], out = Plane(path)[i + 1] - Plane(path)[i];
        // The cross product grows with the length of both legs, so the limit is scaled by them: a
        // turn of less than about 1e-4 radians counts as straight, however long the legs are.
        if (std::fabs(Cross(in, out)) <= 1e-4f * Vec2Length(in) * Vec2Length(out)) continue;
        bool corner = false;
        // These quads are the grown outlines, the ones a path bends round, not the boxes that were
        // offered.
        for (const NavQuad& q : mesh->GetBlockers())
          for (const Vec2F& c : q) corner |= Vec2Length(c - Vec2F(path[i].x, path[i].z)) < 1e-3f;
        EXPECT_TRUE(corner) << "point " << i << " at " << path[i].x << ", " << path[i].z;
      }
      for (size_t i = 0; i + 1 < path.size(); ++i)
        for (const NavQuad& q : mesh->GetBlockers()) {
          Vec2F lo, hi;
          QuadBounds(q, lo, hi);
          // Taut legs touch corners and run along sides, so the margin of 0.01 keeps mere contact
          // from counting as entering.
          EXPECT_FALSE(SegmentEntersRect(Vec2F(path[i].x, path[i].z), Vec2F(path[i + 1].x, path[i + 1].z), lo, hi, 0.01f))
              << "leg " << i;
        }
    }
  }
}

// Equal costs go to the lowest open slot, so one side wins and the route stays on it.
TEST(PathSearch, TiedWaysRoundABlockerKeepToOneSide) {
  auto mesh = CentreBlockerMesh();
  NavMeshPathSearch& search = mesh->GetPathSearch();
  std::vector<Vec3F> path;
  // Start and goal both lie on z 0, so each way is 2 * sqrt(35^2 + 5^2) + 10, about 80.7 long.
  ASSERT_TRUE(mesh->FindPath(-40, 10, 0, 40, 10, 0, path));
  // The two ways round the blocker tie; the route keeps to one side of it.
  ASSERT_EQ(path.size(), 4u);
  // Equal z means that both corners are on one side; the absolute value below leaves open which
  // side that is.
  EXPECT_EQ(path[1].z, path[2].z);
  EXPECT_NEAR(std::fabs(path[1].z), 5.0f, 1e-3f);
  EXPECT_GE(search.GetPortals().size(), 3u);
}

}  // namespace
}  // namespace NavTest
