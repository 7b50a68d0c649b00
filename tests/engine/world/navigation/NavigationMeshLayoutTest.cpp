// Every layout of the table, offered or set as raw quads, builds exactly the blockers,
// cells and links stored in fixtures/mesh_layouts.txt. The file was written by the
// exhaustive build (every notch offered to every element, every blocker tested against
// every outline); the indexed build must not move a single float. After a deliberate
// change of the mesh, rewrite it with TAMRIN_WRITE_NAV_FIXTURE=1 and review the diff.
// Layouts of thousands of blockers, too large to store whole, are held to the cell
// count and digest of their description in fixtures/mesh_digests.txt, written the same
// way.
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <map>
#include <sstream>
#include <string>

#include "tests/engine/world/navigation/NavTestSupport.h"

namespace NavTest {
namespace {

const char* const kFixture = TAMRIN_NAV_FIXTURES "/mesh_layouts.txt";
const char* const kDigests = TAMRIN_NAV_FIXTURES "/mesh_digests.txt";

NavQuad RawBox(float x, float z, float hx, float hz) {
  return {Vec2F(x - hx, z + hz), Vec2F(x + hx, z + hz), Vec2F(x + hx, z - hz), Vec2F(x - hx, z - hz)};
}

Mat4F Turn(float angle, float x, float z) {
  Mat4F m = Mat4F::Identity();
  const float c = std::cos(angle), s = std::sin(angle);
  m.m[0][0] = c, m.m[0][2] = -s, m.m[2][0] = s, m.m[2][2] = c;
  m.m[3][0] = x, m.m[3][2] = z;
  return m;
}

void OfferRandom(NavigationMesh& mesh, uint32_t seed, int tries, float half, float minSize, float maxSize) {
  std::mt19937 rng(seed);
  std::uniform_real_distribution<float> pos(-half, half), size(minSize, maxSize);
  for (int i = 0; i < tries; ++i) {
    const float x = pos(rng), z = pos(rng), hx = size(rng), hz = size(rng);
    mesh.AddBlockerAABB(Box(x, z, hx, hz));
  }
}

struct Layout {
  const char* name;
  std::function<void(NavigationMesh&)> fill;
};

const std::vector<Layout>& Layouts() {
  static const std::vector<Layout> layouts = {
      {"bare ground", [](NavigationMesh& m) { m.AddGroundArea(Box(3, -2, 40, 25)); }},
      {"centre blocker",
       [](NavigationMesh& m) {
         m.AddGroundArea(Box(0, 0, 50, 50));
         m.AddBlockerAABB(Box(0, 0, 1, 1));
       }},
      // Equal boxes at equal spacing: every notch has ties in distance.
      {"edge-aligned grid",
       [](NavigationMesh& m) {
         m.AddGroundArea(Box(0, 0, 100, 100));
         for (int i = -3; i <= 3; ++i)
           for (int j = -3; j <= 3; ++j) m.AddBlockerAABB(Box(i * 24.0f, j * 24.0f, 3, 3));
       }},
      // Rows sharing their top and bottom lines, columns sharing their sides.
      {"edge-aligned rows",
       [](NavigationMesh& m) {
         m.AddGroundArea(Box(0, 0, 80, 60));
         for (int i = 0; i < 6; ++i) m.AddBlockerAABB(Box(-60.0f + i * 22.0f, 20, 2.0f + float(i), 4));
         for (int i = 0; i < 6; ++i) m.AddBlockerAABB(Box(-60.0f + i * 22.0f, -20, 2.0f + float(i), 4));
         for (int i = 0; i < 3; ++i) m.AddBlockerAABB(Box(-60.0f, -45.0f + i * 12.0f, 3, 1.5f));
       }},
      // Grown outlines a hair inside the border, lined up with it.
      {"along the border",
       [](NavigationMesh& m) {
         m.AddGroundArea(Box(0, 0, 50, 50));
         for (int i = -3; i <= 3; ++i) {
           m.AddBlockerAABB(Box(i * 13.0f, 50 - 5.01f, 1, 1));
           m.AddBlockerAABB(Box(-50 + 6.5f, i * 13.0f, 2.5f, 1));
         }
       }},
      // Offered boxes that touch and overlap: the refused ones must stay refused.
      {"offered touching and overlapping",
       [](NavigationMesh& m) {
         m.AddGroundArea(Box(0, 0, 60, 60));
         for (int i = 0; i < 8; ++i) {
           m.AddBlockerAABB(Box(-40.0f + i * 10.0f, 0, 1, 1));      // grown outlines meet exactly
           m.AddBlockerAABB(Box(-40.0f + i * 10.0f, 30, 2, 2));     // overlap the one before
           m.AddBlockerAABB(Box(-40.0f + i * 10.0f, -30, 0.5f, 3));  // clear by 1
         }
         m.AddBlockerAABB(Box(0, 30, 0.5f, 0.5f));  // inside a kept one
         OfferRandom(m, 11, 120, 55, 0.5f, 6);
       }},
      // Raw quads sharing whole sides and corners, as a test may set them.
      {"raw touching quads",
       [](NavigationMesh& m) {
         m.AddGroundArea(Box(0, 0, 40, 40));
         m.m_Blockers.push_back(RawBox(-10, 0, 5, 5));
         m.m_Blockers.push_back(RawBox(0, 0, 5, 5));
         m.m_Blockers.push_back(RawBox(10, 10, 5, 5));
         m.m_Blockers.push_back(RawBox(20, -20, 3, 7));
         m.m_Blockers.push_back(RawBox(26, -20, 3, 7));
       }},
      {"raw overlapping quads",
       [](NavigationMesh& m) {
         m.AddGroundArea(Box(0, 0, 30, 30));
         for (uint32_t seed : {5u, 47u}) {
           std::mt19937 rng(seed);
           std::uniform_real_distribution<float> pos(-20, 20), size(2, 8);
           for (int i = 0; i < 6; ++i) {
             const float x = pos(rng), z = pos(rng), h = size(rng);
             m.m_Blockers.push_back(RawBox(x, z, h, h));
           }
         }
       }},
      {"turned boxes",
       [](NavigationMesh& m) {
         m.AddGroundArea(Box(0, 0, 100, 100));
         for (int i = 0; i < 25; ++i)
           m.AddBlockerOBB(Turn(0.13f * float(i), -80.0f + float(i % 5) * 40.0f, -80.0f + float(i / 5) * 40.0f),
                           Box(0, 0, 2.0f + float(i % 3), 1.0f + float(i % 4)));
       }},
      {"several ground areas",
       [](NavigationMesh& m) {
         m.AddGroundArea(Box(0, 0, 30, 30));
         m.AddGroundArea(Box(60, 0, 30, 30));  // shares the side x = 30
         m.AddGroundArea(Box(0, 100, 20, 40));  // bare
         m.AddBlockerAABB(Box(-10, 5, 2, 3));
         m.AddBlockerAABB(Box(70, -10, 4, 1));
         m.AddBlockerAABB(Box(55, 12, 1, 1));
       }},
      {"random dense", [](NavigationMesh& m) {
         m.AddGroundArea(Box(0, 0, 150, 150));
         OfferRandom(m, 3, 900, 145, 0.5f, 5);
       }},
      {"random sparse", [](NavigationMesh& m) {
         m.AddGroundArea(Box(10, -10, 400, 250));
         OfferRandom(m, 8, 60, 240, 1, 20);
       }},
  };
  return layouts;
}

void Put(std::ostream& out, float v) {
  char text[32];
  std::snprintf(text, sizeof text, " %.9g", double(v));
  out << text;
}

std::string Describe(const NavigationMesh& mesh) {
  std::ostringstream out;
  for (const NavQuad& q : mesh.GetBlockers()) {
    out << "blocker";
    for (const Vec2F& p : q) Put(out, p.x), Put(out, p.y);
    out << '\n';
  }
  for (const NavMeshCell* cell : mesh.GetCells()) {
    out << "cell " << cell->index;
    for (const Vec2F& p : cell->points) Put(out, p.x), Put(out, p.y);
    out << '\n';
    for (const NavMeshCellLink& link : cell->links) {
      out << "  link " << link.neighbour;
      Put(out, link.x1), Put(out, link.z1), Put(out, link.x2), Put(out, link.z2);
      out << '\n';
    }
  }
  return out.str();
}

// The fixture as layout name -> description.
std::map<std::string, std::string> ReadFixture() {
  std::map<std::string, std::string> layouts;
  std::ifstream in(kFixture);
  std::string line, name;
  while (std::getline(in, line)) {
    if (line.rfind("layout ", 0) == 0)
      name = line.substr(7);
    else
      layouts[name] += line + '\n';
  }
  return layouts;
}

// Layout name -> what `describe` makes of its built mesh.
std::map<std::string, std::string> BuildEach(const std::vector<Layout>& layouts,
                                             std::string (*describe)(const NavigationMesh&)) {
  std::map<std::string, std::string> built;
  for (const Layout& layout : layouts) {
    auto mesh = MakeMesh();
    layout.fill(*mesh);
    mesh->Build();
    built[layout.name] = describe(*mesh);
  }
  return built;
}

TEST(NavigationMeshLayouts, BuildTheStoredBlockersCellsAndLinks) {
  std::map<std::string, std::string> built = BuildEach(Layouts(), Describe);
  if (std::getenv("TAMRIN_WRITE_NAV_FIXTURE")) {
    std::ofstream out(kFixture);
    for (const Layout& layout : Layouts()) out << "layout " << layout.name << '\n' << built[layout.name];
    GTEST_SKIP() << "wrote " << kFixture;
  }
  const std::map<std::string, std::string> stored = ReadFixture();
  ASSERT_EQ(stored.size(), Layouts().size()) << "cannot read " << kFixture;
  for (const Layout& layout : Layouts()) {
    SCOPED_TRACE(layout.name);
    const auto it = stored.find(layout.name);
    ASSERT_NE(it, stored.end());
    // Line by line, so a failure names the first cell that moved.
    std::istringstream want(it->second), got(built[layout.name]);
    std::string w, g;
    for (int line = 1; std::getline(want, w); ++line) {
      ASSERT_TRUE(std::getline(got, g)) << "built mesh ends before line " << line;
      ASSERT_EQ(g, w) << "line " << line;
    }
    EXPECT_FALSE(std::getline(got, g)) << "built mesh goes on: " << g;
  }
}

// Large enough that neighbouring outlines lie far apart in the input order and the
// buckets of the searches hold many elements.
const std::vector<Layout>& LargeLayouts() {
  static const std::vector<Layout> layouts = {
      {"town of a thousand",
       [](NavigationMesh& m) {
         const float half = 32.0f * std::sqrt(1000.0f);
         m.AddGroundArea(Box(0, -1, half, half));
         std::mt19937 rng(1000);
         std::uniform_real_distribution<float> pos(-half + 10, half - 10), size(3.0f, 10.0f);
         for (int tries = 0; m.GetBlockers().size() < 1000 && tries < 50000; ++tries)
           m.AddBlockerAABB(Box(pos(rng), pos(rng), size(rng), size(rng)));
       }},
      {"crowded strip with turned boxes",
       [](NavigationMesh& m) {
         m.AddGroundArea(Box(0, 0, 1200, 300));
         for (int i = 0; i < 120; ++i)
           m.AddBlockerOBB(Turn(0.21f * float(i), -1150.0f + float(i) * 19.0f, float(i % 7) * 80.0f - 240.0f),
                           Box(0, 0, 1.5f + float(i % 4), 1.0f + float(i % 3)));
         std::mt19937 rng(21);
         std::uniform_real_distribution<float> x(-1190, 1190), z(-290, 290), size(0.5f, 12.0f);
         for (int i = 0; i < 6000; ++i) m.AddBlockerAABB(Box(x(rng), z(rng), size(rng), size(rng)));
       }},
  };
  return layouts;
}

std::string DigestLine(const NavigationMesh& mesh) {
  uint64_t hash = 14695981039346656037ull;  // FNV-1a
  for (const char c : Describe(mesh)) hash = (hash ^ uint8_t(c)) * 1099511628211ull;
  char text[96];
  std::snprintf(text, sizeof text, "%zu blockers %zu cells %016" PRIx64, mesh.GetBlockers().size(),
                mesh.GetCells().size(), hash);
  return text;
}

TEST(NavigationMeshLayouts, LargeLayoutsBuildTheStoredDigests) {
  std::map<std::string, std::string> built = BuildEach(LargeLayouts(), DigestLine);
  if (std::getenv("TAMRIN_WRITE_NAV_FIXTURE")) {
    std::ofstream out(kDigests);
    for (const Layout& layout : LargeLayouts()) out << layout.name << ": " << built[layout.name] << '\n';
    GTEST_SKIP() << "wrote " << kDigests;
  }
  std::map<std::string, std::string> stored;
  std::ifstream in(kDigests);
  for (std::string line; std::getline(in, line);)
    if (const size_t colon = line.find(": "); colon != std::string::npos) stored[line.substr(0, colon)] = line.substr(colon + 2);
  ASSERT_EQ(stored.size(), LargeLayouts().size()) << "cannot read " << kDigests;
  for (const Layout& layout : LargeLayouts()) EXPECT_EQ(built[layout.name], stored[layout.name]) << layout.name;
}

}  // namespace
}  // namespace NavTest
