#include <map>
#include <set>

#include "tests/engine/world/navigation/NavTestSupport.h"

namespace NavTest {
namespace {

float TotalCellArea(const NavigationMesh& mesh) {
  float area = 0.0f;
  for (const NavMeshCell* cell : mesh.GetCells()) area += std::fabs(SignedArea(cell->points));
  return area;
}

float QuadArea(const NavQuad& q) { return std::fabs(SignedArea({q[0], q[1], q[2], q[3]})); }

// Cells tile the ground minus the blockers, are convex, and every link has its mirror
// in the neighbour with the same two ends.
void ExpectSoundMesh(const NavigationMesh& mesh) {
  float free = 0.0f;
  for (const NavQuad& g : mesh.GetGroundAreas()) free += QuadArea(g);
  for (const NavQuad& b : mesh.GetBlockers()) free -= QuadArea(b);
  EXPECT_NEAR(TotalCellArea(mesh), free, free * 1e-4f);

  const std::vector<NavMeshCell*>& cells = mesh.GetCells();
  for (size_t i = 0; i < cells.size(); ++i) {
    const NavMeshCell& cell = *cells[i];
    EXPECT_EQ(cell.index, int32_t(i));
    EXPECT_GE(cell.points.size(), 3u) << "cell " << i;
    EXPECT_TRUE(IsConvex(cell.points)) << "cell " << i;
    for (const NavMeshCellLink& link : cell.links) {
      ASSERT_GE(link.neighbour, 0);
      ASSERT_LT(size_t(link.neighbour), cells.size());
      int mirrors = 0;
      for (const NavMeshCellLink& back : cells[size_t(link.neighbour)]->links) {
        const bool sameEnds = (back.x1 == link.x1 && back.z1 == link.z1 && back.x2 == link.x2 && back.z2 == link.z2) ||
                              (back.x1 == link.x2 && back.z1 == link.z2 && back.x2 == link.x1 && back.z2 == link.z1);
        if (back.neighbour == int32_t(i) && sameEnds) ++mirrors;
      }
      EXPECT_EQ(mirrors, 1) << "link " << i << " -> " << link.neighbour;
    }
  }
}

TEST(NavigationMeshBuild, OneBoxGivesTwoTrianglesSharingTheDiagonal) {
  auto mesh = MakeMesh();
  mesh->AddGroundArea(Box(0, 0, 10, 10, 0, 1));
  EXPECT_FLOAT_EQ(mesh->GetGroundHeight(), 1.0f);
  ASSERT_TRUE(mesh->Build());
  ASSERT_EQ(mesh->GetCells().size(), 2u);
  for (const NavMeshCell* cell : mesh->GetCells()) {
    EXPECT_EQ(cell->points.size(), 3u);
    ASSERT_EQ(cell->links.size(), 1u);
    EXPECT_EQ(cell->links[0].neighbour, 1 - cell->index);
    // The diagonal runs from the third corner (x+, z-) to the first (x-, z+).
    const std::set<std::pair<float, float>> ends{{cell->links[0].x1, cell->links[0].z1},
                                                  {cell->links[0].x2, cell->links[0].z2}};
    EXPECT_EQ(ends, (std::set<std::pair<float, float>>{{-10.0f, 10.0f}, {10.0f, -10.0f}}));
  }
  ExpectSoundMesh(*mesh);
}

TEST(NavigationMeshBuild, NothingToBuildMakesNoCells) {
  auto mesh = MakeMesh();
  EXPECT_TRUE(mesh->Build());
  EXPECT_TRUE(mesh->GetCells().empty());
}

TEST(NavigationMeshBuild, CentreBlockerGivesFourConvexCells) {
  auto mesh = MakeMesh();
  mesh->AddGroundArea(Box(0, 0, 50, 50));
  ASSERT_TRUE(mesh->AddBlockerAABB(Box(0, 0, 1, 1)));
  ASSERT_EQ(mesh->GetBlockers().size(), 1u);
  // Grown by the margin 4 on every side.
  Vec2F lo, hi;
  QuadBounds(mesh->GetBlockers()[0], lo, hi);
  EXPECT_EQ(lo, Vec2F(-5, -5));
  EXPECT_EQ(hi, Vec2F(5, 5));
  mesh->Build();
  EXPECT_EQ(mesh->GetCells().size(), 4u);
  ExpectSoundMesh(*mesh);
}

// Every ground area without a blocker gets its two cells, not only the last one.
TEST(NavigationMeshBuild, EveryBareGroundAreaGetsItsCells) {
  auto mesh = MakeMesh();
  mesh->AddGroundArea(Box(0, 0, 10, 10));
  mesh->AddGroundArea(Box(100, 0, 20, 10));
  mesh->Build();
  EXPECT_EQ(mesh->GetCells().size(), 4u);
  ExpectSoundMesh(*mesh);

  // A blocker in the second area leaves the first with its diagonal.
  ASSERT_TRUE(mesh->AddBlockerAABB(Box(100, 0, 1, 1)));
  mesh->Build();
  EXPECT_EQ(mesh->GetCells().size(), 6u);
  ExpectSoundMesh(*mesh);
}

// The fixture that shows why outlines must stay inside the ground: a blocker across the
// border, or one around the whole ground, builds cells that leave the ground.
TEST(NavigationMeshBuild, BlockersOutsideTheGroundBreakTheMeshSoTheyAreRefused) {
  const AABBSphereBound ground = Box(0, 0, 20, 20);
  struct Case {
    const char* name;
    AABBSphereBound blocker;
  } cases[] = {{"outside", Box(60, 0, 2, 2)}, {"around", Box(0, 0, 40, 40)}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto raw = MakeMesh();
    raw->AddGroundArea(ground);
    const Vec3F h = c.blocker.halfExtents + Vec3F(4, 0, 4), o = c.blocker.centre;
    raw->m_Blockers.push_back(
        {Vec2F(o.x - h.x, o.z + h.z), Vec2F(o.x + h.x, o.z + h.z), Vec2F(o.x + h.x, o.z - h.z), Vec2F(o.x - h.x, o.z - h.z)});
    raw->Build();
    // Broken: a cell leaves the ground, or walkable cells stand inside the blocker.
    bool broken = false;
    for (const NavMeshCell* cell : raw->GetCells()) {
      for (const Vec2F& p : cell->points) broken |= std::fabs(p.x) > 20.001f || std::fabs(p.y) > 20.001f;
      broken |= std::fabs(cell->centroid.x - o.x) < h.x && std::fabs(cell->centroid.y - o.z) < h.z;
    }
    EXPECT_TRUE(broken);

    auto mesh = MakeMesh();
    mesh->AddGroundArea(ground);
    EXPECT_FALSE(mesh->AddBlockerAABB(c.blocker));
    EXPECT_TRUE(mesh->GetBlockers().empty());
    mesh->Build();
    ExpectSoundMesh(*mesh);
  }
}

TEST(NavigationMeshBuild, BlockersTouchingTheBorderOrEachOtherAreRefused) {
  auto mesh = MakeMesh();
  mesh->AddGroundArea(Box(0, 0, 20, 20));
  EXPECT_FALSE(mesh->AddBlockerAABB(Box(15, 0, 1, 1)));  // grown to x = 20: touches the border
  EXPECT_TRUE(mesh->AddBlockerAABB(Box(0, 0, 1, 1)));
  EXPECT_FALSE(mesh->AddBlockerAABB(Box(9, 0, 1, 1)));  // grown outlines meet at x = 5
  EXPECT_FALSE(mesh->AddBlockerAABB(Box(0, 0, 0.5f, 0.5f)));  // inside the first
  EXPECT_EQ(mesh->GetBlockers().size(), 1u);
}

TEST(NavigationMeshBuild, UprightObbGivesItsFaceAndATiltedOneIsRefused) {
  auto mesh = MakeMesh();
  mesh->AddGroundArea(Box(0, 0, 50, 50));
  Mat4F turn = Mat4F::Identity();
  const float c = std::cos(0.5f), s = std::sin(0.5f);
  turn.m[0][0] = c, turn.m[0][2] = -s, turn.m[2][0] = s, turn.m[2][2] = c;
  turn.m[3][0] = 10.0f;
  EXPECT_TRUE(mesh->AddBlockerOBB(turn, Box(0, 0, 2, 2)));
  ASSERT_EQ(mesh->GetBlockers().size(), 1u);
  Mat4F tilt = Mat4F::Identity();
  tilt.m[1][1] = c, tilt.m[1][2] = s, tilt.m[2][1] = -s, tilt.m[2][2] = c;
  EXPECT_FALSE(mesh->AddBlockerOBB(tilt, Box(-20, 0, 2, 2)));
  mesh->Build();
  ExpectSoundMesh(*mesh);
}

TEST(NavigationMeshBuild, SeededRandomLayoutsAreSound) {
  for (uint32_t seed : {1u, 2u, 3u, 7u, 42u, 1234u}) {
    SCOPED_TRACE(seed);
    auto mesh = MakeMesh();
    mesh->AddGroundArea(Box(0, 0, 100, 100));
    AddRandomBlockers(*mesh, seed, 40, 95.0f);
    mesh->Build();
    ExpectSoundMesh(*mesh);
  }
}

// Raw quads that overlap each other make outlines the walk cannot close (seed 47) or
// corners no edge leaves (seed 5); the build still ends, dropping those cells.
TEST(NavigationMeshBuild, DegenerateOutlinesEndTheWalk) {
  struct Case {
    uint32_t seed;
    const char* warning;
  } cases[] = {{47, "dropped: the outline walk does not close"}, {5, "dropped: no edge leaves a corner"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.seed);
    RenderTest::StartLog();
    auto mesh = MakeMesh();
    mesh->AddGroundArea(Box(0, 0, 30, 30));
    std::mt19937 rng(c.seed);
    std::uniform_real_distribution<float> pos(-20, 20), size(2, 8);
    for (int i = 0; i < 12; ++i) {
      const float x = pos(rng), z = pos(rng), h = size(rng);
      mesh->m_Blockers.push_back({Vec2F(x - h, z + h), Vec2F(x + h, z + h), Vec2F(x + h, z - h), Vec2F(x - h, z - h)});
    }
    mesh->Build();
    EXPECT_NE(RenderTest::LogText().find(c.warning), std::string::npos);
    for (size_t i = 0; i < mesh->GetCells().size(); ++i) {
      EXPECT_EQ(mesh->GetCells()[i]->index, int32_t(i));
      EXPECT_FALSE(mesh->GetCells()[i]->points.empty());
    }
    Log::Close();
  }
}

}  // namespace
}  // namespace NavTest
