/*
 * Checks that a navigation mesh keeps its cells through the level file, a plain stream and a
 * cloned level, and that damaged data is rejected. One record is written by hand, so the byte
 * layout itself is pinned down, and the damaged cases are made by changing single bytes of it.
 * Reading and writing are also run against each other on a larger built mesh.
 */
#include "engine/world/navigation/HidingSpotManager.h"
#include "tests/engine/world/navigation/NavTestSupport.h"

namespace NavTest {
namespace {

using WorldTest::Bytes;
using WorldTest::ByteStream;
using Kind = LevelComponent::Type;

// Two triangles of the square [-10, 10]^2 split by the diagonal, at height 3.
Bytes TwoCellRecord() {
  // Two floats, the second being the ground height, and the cell count make a header of 12 bytes.
  // Each cell then holds its centre, index, point count, points, link count and, for each link,
  // the neighbour and the two ends of the shared edge. The offsets in
  // DamagedRecordsFailTheLoadAndLeaveNoCells depend on this order.
  Bytes b;
  b.F32(4.0f).F32(3.0f).U32(2);
  b.F32(-10.0f / 3).F32(10.0f / 3).I32(0).U32(3);
  b.F32(10).F32(-10).F32(-10).F32(10).F32(-10).F32(-10);
  b.U32(1).I32(1).F32(10).F32(-10).F32(-10).F32(10);
  b.F32(10.0f / 3).F32(-10.0f / 3).I32(1).U32(3);
  b.F32(-10).F32(10).F32(10).F32(-10).F32(10).F32(10);
  b.U32(1).I32(0).F32(-10).F32(10).F32(10).F32(-10);
  return b;
}

// The level file with the navigation-mesh record put in place of the empty one.
std::vector<uint8_t> LevelWithMesh(const Bytes& record) {
  std::vector<uint8_t> file = WorldTest::LevelFile({}, WorldTest::SettingsValues{});
  // version, package count, component count, the two empty records, the mesh's kind.
  const size_t at = 4 + 4 + 4 + 4 + 4 + 4;
  // An empty mesh is the 12-byte header alone, with a count of zero, so exactly that much is
  // replaced.
  file.erase(file.begin() + at, file.begin() + at + 12);
  file.insert(file.begin() + at, record.out.begin(), record.out.end());
  return file;
}

class NavigationMeshFileTest : public WorldTest::WorldFixture {};

TEST_F(NavigationMeshFileTest, LevelWithAMeshLoadsAnswersAndSavesTheSameBytes) {
  const std::vector<uint8_t> file = LevelWithMesh(TwoCellRecord());
  WorldTest::WriteBytes("nav.lvl", file);
  Level level(WorldTest::MakeGuid(1), "nav.lvl");
  level.CreateDefaultComponents();
  ASSERT_TRUE(level.Load("nav.lvl"));

  auto* mesh = dynamic_cast<NavigationMesh*>(level.GetComponent(Kind::NavigationMesh));
  ASSERT_NE(mesh, nullptr);
  ASSERT_EQ(mesh->GetCells().size(), 2u);
  EXPECT_FLOAT_EQ(mesh->GetGroundHeight(), 3.0f);
  const NavMeshCell& cell = *mesh->GetCells()[0];
  EXPECT_EQ(cell.points.size(), 3u);
  EXPECT_EQ(cell.links[0].neighbour, 1);
  // The radius is not stored: it is the distance to the farthest point.
  EXPECT_NEAR(cell.radius, std::sqrt(2.0f) * 40.0f / 3.0f, 1e-3f);
  ASSERT_NE(mesh->GetDebugScene(), nullptr);

  std::vector<Vec3F> path;
  // The line crosses the diagonal inside the square, so the path needs no corner between its ends.
  // The requested height of 50 gives way to the ground height.
  ASSERT_TRUE(mesh->FindPath(-8, 50, -5, 8, 50, 5, path));
  EXPECT_EQ(path.size(), 2u);
  EXPECT_FLOAT_EQ(path.back().y, 3.0f);

  ASSERT_TRUE(level.Save("again.lvl"));
  EXPECT_EQ(WorldTest::ReadBytes("again.lvl"), file);
}

TEST_F(NavigationMeshFileTest, BuiltMeshSurvivesSaveAndLoad) {
  auto built = MakeMesh();
  built->AddGroundArea(Box(0, 0, 60, 60));
  AddRandomBlockers(*built, 77, 30, 55.0f);
  built->Build();
  ByteStream stream;
  ASSERT_TRUE(built->Save(stream));

  NavigationMesh loaded(nullptr);
  ASSERT_TRUE(loaded.Load(stream));
  // Nothing may be left over: in a level file the next component's record follows directly.
  EXPECT_EQ(stream.Left(), 0u);
  ASSERT_EQ(loaded.GetCells().size(), built->GetCells().size());
  for (size_t i = 0; i < loaded.GetCells().size(); ++i) {
    const NavMeshCell &a = *built->GetCells()[i], &b = *loaded.GetCells()[i];
    EXPECT_EQ(a.points, b.points);
    EXPECT_EQ(a.links.size(), b.links.size());
    EXPECT_FLOAT_EQ(a.radius, b.radius);
  }
  std::vector<Vec3F> one, two;
  // The same query must give the same result and the same points, which also exercises the loaded
  // links.
  EXPECT_EQ(built->FindPath(-50, 10, -50, 50, 10, 50, one), loaded.FindPath(-50, 10, -50, 50, 10, 50, two));
  EXPECT_EQ(one, two);
}

TEST_F(NavigationMeshFileTest, DamagedRecordsFailTheLoadAndLeaveNoCells) {
  RenderTest::StartLog();
  const Bytes whole = TwoCellRecord();
  Bytes badLink = TwoCellRecord();
  // Header, centre, index, point count, three points of 8 bytes and link count come before the
  // link's neighbour, at byte 56.
  badLink.out[12 + 8 + 4 + 4 + 24 + 4] = 7;  // first cell's link names cell 7
  Bytes badIndex = TwoCellRecord();
  badIndex.out[12 + 8] = 5;
  Bytes hugeCount;
  // Both counts are close to the limit of 32 bits with hardly any data behind them, so the load
  // has to fail without relying on them for its storage.
  hugeCount.F32(4).F32(0).U32(0xFFFFFFF0u).F32(0).F32(0).I32(0).U32(0xFFFFFFF0u);
  struct Case {
    const char* name;
    std::vector<uint8_t> bytes;
  } cases[] = {
      {"cut short", std::vector<uint8_t>(whole.out.begin(), whole.out.end() - 3)},
      {"link out of range", badLink.out},
      {"index out of order", badIndex.out},
      {"counts beyond the data", hugeCount.out},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    NavigationMesh mesh(nullptr);
    ByteStream stream(c.bytes);
    EXPECT_FALSE(mesh.Load(stream));
    // A failed load must not leave part of a mesh, even when the damage comes after a whole first
    // cell, as in the record cut short.
    EXPECT_TRUE(mesh.GetCells().empty());
  }
  EXPECT_NE(RenderTest::LogText().find("[NavigationMesh::Load] Navigation mesh not loaded"), std::string::npos);
  Log::Close();
}

TEST_F(NavigationMeshFileTest, CloneCopiesCellsAndHeightButNoHidingSpots) {
  Level level(WorldTest::MakeGuid(1), "a");
  level.CreateDefaultComponents();
  auto* mesh = dynamic_cast<NavigationMesh*>(level.GetComponent(Kind::NavigationMesh));
  ASSERT_NE(mesh, nullptr);
  mesh->AddGroundArea(Box(0, 0, 20, 20, 2, 1));
  mesh->AddBlockerAABB(Box(0, 0, 1, 1));
  mesh->Build();
  auto* spots = dynamic_cast<HidingSpotManager*>(level.GetComponent(Kind::HidingSpotManager));
  ASSERT_NE(spots, nullptr);
  spots->AddWallsAABB(Box(0, 0, 5, 5));
  spots->ComputeSpots();
  // The original must have spots, or finding none in the copy would prove nothing.
  ASSERT_FALSE(spots->GetSpots().empty());

  std::unique_ptr<Level> copy(level.Clone(WorldTest::MakeGuid(2)));
  ASSERT_NE(copy, nullptr);
  auto* copied = dynamic_cast<NavigationMesh*>(copy->GetComponent(Kind::NavigationMesh));
  ASSERT_EQ(copied->GetCells().size(), mesh->GetCells().size());
  // The ground's centre at 2 plus its half height of 1.
  EXPECT_FLOAT_EQ(copied->GetGroundHeight(), 3.0f);
  for (size_t i = 0; i < mesh->GetCells().size(); ++i) {
    EXPECT_EQ(copied->GetCells()[i]->points, mesh->GetCells()[i]->points);
    EXPECT_FLOAT_EQ(copied->GetCells()[i]->radius, mesh->GetCells()[i]->radius);
  }
  EXPECT_TRUE(dynamic_cast<HidingSpotManager*>(copy->GetComponent(Kind::HidingSpotManager))->GetSpots().empty());

  // Copied onto a mesh that has cells, the copy replaces them: links name cells by index.
  ASSERT_TRUE(mesh->CopyTo(copied));
  // Cells added to the old ones would double the count and shift the indexes that the links refer
  // to.
  EXPECT_EQ(copied->GetCells().size(), mesh->GetCells().size());
  for (size_t i = 0; i < copied->GetCells().size(); ++i) EXPECT_EQ(copied->GetCells()[i]->index, int32_t(i));

  // Hiding spots write nothing into the level file.
  ByteStream stream;
  EXPECT_TRUE(spots->Save(stream));
  EXPECT_TRUE(stream.data.empty());
}

}  // namespace
}  // namespace NavTest
