// Path queries on the navigation mesh beside Recast/Detour on the same layouts: the
// time of nearest cell + path + straightened path per query, and how much longer the
// paths are than the true shortest path (visibility graph over the grown blocker
// corners, searched with Dijkstra).
#include <benchmark/benchmark.h>
#include <recastnavigation/DetourNavMesh.h>
#include <recastnavigation/DetourNavMeshBuilder.h>
#include <recastnavigation/DetourNavMeshQuery.h>
#include <recastnavigation/Recast.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <map>
#include <memory>
#include <queue>
#include <random>
#include <string>
#include <vector>

#include "engine/world/navigation/NavigationMesh.h"

namespace {

using namespace Tamrin;

struct Rect {
  float x0, z0, x1, z1;
};

struct Layout {
  std::string name;
  float half = 0.0f;           // the ground is [-half, half]^2
  std::vector<Rect> blockers;  // grown outlines, as the mesh keeps them
  std::unique_ptr<NavigationMesh> ours;
  dtNavMesh* detour = nullptr;
  dtNavMeshQuery* query = nullptr;
  std::vector<std::pair<Vec2F, Vec2F>> pairs;
};

AABBSphereBound Box(float cx, float cz, float hx, float hz, float cy = 0.0f, float hy = 1.0f) {
  AABBSphereBound b;
  b.centre = Vec3F(cx, cy, cz);
  b.halfExtents = Vec3F(hx, hy, hz);
  b.valid = true;
  return b;
}

// Offers boxes as blockers; the mesh keeps the ones that fit.
void MakeOurs(Layout& layout, const std::vector<AABBSphereBound>& boxes) {
  layout.ours = std::make_unique<NavigationMesh>(nullptr);
  layout.ours->AddGroundArea(Box(0, -1, layout.half, layout.half));
  for (const AABBSphereBound& b : boxes) layout.ours->AddBlockerAABB(b);
  for (const NavQuad& q : layout.ours->GetBlockers()) {
    Rect r{q[0].x, q[0].y, q[0].x, q[0].y};
    for (const Vec2F& p : q) r = {std::min(r.x0, p.x), std::min(r.z0, p.y), std::max(r.x1, p.x), std::max(r.z1, p.y)};
    layout.blockers.push_back(r);
  }
  const auto start = std::chrono::steady_clock::now();
  layout.ours->Build();
  std::printf("%s: %zu blockers, %zu cells, built in %.2f s\n", layout.name.c_str(), layout.blockers.size(),
              layout.ours->GetCells().size(),
              std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
}

// One Detour tile over the ground plane with the grown blockers cut out, agent radius
// 0 so both meshes cover the same free space.
bool MakeDetour(Layout& layout) {
  rcContext ctx(false);
  rcConfig cfg{};
  cfg.cs = 0.5f;
  cfg.ch = 0.2f;
  cfg.walkableSlopeAngle = 45.0f;
  cfg.walkableHeight = 10;
  cfg.walkableClimb = 4;
  cfg.walkableRadius = 0;
  cfg.maxEdgeLen = int(40.0f / 0.5f);
  cfg.maxSimplificationError = 0.5f;
  cfg.minRegionArea = 8;
  cfg.mergeRegionArea = 20;
  cfg.maxVertsPerPoly = 6;
  cfg.detailSampleDist = 6.0f;
  cfg.detailSampleMaxError = 0.2f;
  const float h = layout.half;
  cfg.bmin[0] = -h, cfg.bmin[1] = -1.0f, cfg.bmin[2] = -h;
  cfg.bmax[0] = h, cfg.bmax[1] = 1.0f, cfg.bmax[2] = h;
  rcCalcGridSize(cfg.bmin, cfg.bmax, cfg.cs, &cfg.width, &cfg.height);

  const float verts[] = {-h, 0, -h, h, 0, -h, h, 0, h, -h, 0, h};
  const int tris[] = {0, 2, 1, 0, 3, 2};
  const unsigned char areas[] = {RC_WALKABLE_AREA, RC_WALKABLE_AREA};
  rcHeightfield* hf = rcAllocHeightfield();
  if (!rcCreateHeightfield(&ctx, *hf, cfg.width, cfg.height, cfg.bmin, cfg.bmax, cfg.cs, cfg.ch)) return false;
  rcRasterizeTriangles(&ctx, verts, 4, tris, areas, 2, *hf, cfg.walkableClimb);
  rcCompactHeightfield* chf = rcAllocCompactHeightfield();
  if (!rcBuildCompactHeightfield(&ctx, cfg.walkableHeight, cfg.walkableClimb, *hf, *chf)) return false;
  rcFreeHeightField(hf);
  for (const Rect& r : layout.blockers) {
    const float bmin[3] = {r.x0, -1.0f, r.z0}, bmax[3] = {r.x1, 1.0f, r.z1};
    rcMarkBoxArea(&ctx, bmin, bmax, RC_NULL_AREA, *chf);
  }
  if (!rcBuildDistanceField(&ctx, *chf) || !rcBuildRegions(&ctx, *chf, 0, cfg.minRegionArea, cfg.mergeRegionArea))
    return false;
  rcContourSet* cset = rcAllocContourSet();
  if (!rcBuildContours(&ctx, *chf, cfg.maxSimplificationError, cfg.maxEdgeLen, *cset)) return false;
  rcPolyMesh* pmesh = rcAllocPolyMesh();
  if (!rcBuildPolyMesh(&ctx, *cset, cfg.maxVertsPerPoly, *pmesh)) return false;
  rcPolyMeshDetail* dmesh = rcAllocPolyMeshDetail();
  if (!rcBuildPolyMeshDetail(&ctx, *pmesh, *chf, cfg.detailSampleDist, cfg.detailSampleMaxError, *dmesh)) return false;
  for (int i = 0; i < pmesh->npolys; ++i) pmesh->flags[i] = 1;

  dtNavMeshCreateParams params{};
  params.verts = pmesh->verts;
  params.vertCount = pmesh->nverts;
  params.polys = pmesh->polys;
  params.polyAreas = pmesh->areas;
  params.polyFlags = pmesh->flags;
  params.polyCount = pmesh->npolys;
  params.nvp = pmesh->nvp;
  params.detailMeshes = dmesh->meshes;
  params.detailVerts = dmesh->verts;
  params.detailVertsCount = dmesh->nverts;
  params.detailTris = dmesh->tris;
  params.detailTriCount = dmesh->ntris;
  params.walkableHeight = 2.0f;
  params.walkableRadius = 0.0f;
  params.walkableClimb = 0.8f;
  rcVcopy(params.bmin, pmesh->bmin);
  rcVcopy(params.bmax, pmesh->bmax);
  params.cs = cfg.cs;
  params.ch = cfg.ch;
  params.buildBvTree = true;
  unsigned char* data = nullptr;
  int size = 0;
  if (!dtCreateNavMeshData(&params, &data, &size)) return false;
  std::printf("%s: detour %d polygons\n", layout.name.c_str(), pmesh->npolys);
  rcFreeCompactHeightfield(chf);
  rcFreeContourSet(cset);
  rcFreePolyMesh(pmesh);
  rcFreePolyMeshDetail(dmesh);
  layout.detour = dtAllocNavMesh();
  if (dtStatusFailed(layout.detour->init(data, size, DT_TILE_FREE_DATA))) return false;
  layout.query = dtAllocNavMeshQuery();
  return !dtStatusFailed(layout.query->init(layout.detour, 65535));
}

bool Blocks(const Rect& r, Vec2F a, Vec2F b) {
  const float e = 0.001f;
  float t0 = 0.0f, t1 = 1.0f;
  const Vec2F d = b - a;
  const float p[4] = {-d.x, d.x, -d.y, d.y};
  const float q[4] = {a.x - (r.x0 + e), (r.x1 - e) - a.x, a.y - (r.z0 + e), (r.z1 - e) - a.y};
  for (int i = 0; i < 4; ++i) {
    if (p[i] == 0.0f) {
      if (q[i] <= 0.0f) return false;
      continue;
    }
    const float t = q[i] / p[i];
    if (p[i] < 0.0f)
      t0 = std::max(t0, t);
    else
      t1 = std::min(t1, t);
  }
  return t0 < t1;
}

// Blockers bucketed on a grid, so a sight line tests only those it passes near.
class BlockerGrid {
 public:
  BlockerGrid(const std::vector<Rect>& rects, float half) : m_rects(rects), m_half(half) {
    m_cells.resize(kSize * kSize);
    for (size_t i = 0; i < rects.size(); ++i)
      for (int z = Cell(rects[i].z0); z <= Cell(rects[i].z1); ++z)
        for (int x = Cell(rects[i].x0); x <= Cell(rects[i].x1); ++x) m_cells[size_t(z * kSize + x)].push_back(uint32_t(i));
    m_stamp.assign(rects.size(), 0);
  }
  bool Visible(Vec2F a, Vec2F b) {
    ++m_epoch;
    const int x0 = Cell(std::min(a.x, b.x)), x1 = Cell(std::max(a.x, b.x));
    const int z0 = Cell(std::min(a.y, b.y)), z1 = Cell(std::max(a.y, b.y));
    // Walk the cells of the segment's bounding box row by row, clipped to the segment.
    for (int z = z0; z <= z1; ++z) {
      const float cz0 = CellMin(z), cz1 = CellMin(z + 1);
      float xa = std::min(a.x, b.x), xb = std::max(a.x, b.x);
      if (b.y != a.y) {
        const float ta = std::clamp((cz0 - a.y) / (b.y - a.y), 0.0f, 1.0f);
        const float tb = std::clamp((cz1 - a.y) / (b.y - a.y), 0.0f, 1.0f);
        const float p = a.x + (b.x - a.x) * ta, q = a.x + (b.x - a.x) * tb;
        xa = std::min(p, q), xb = std::max(p, q);
      }
      for (int x = std::max(x0, Cell(xa)); x <= std::min(x1, Cell(xb)); ++x)
        for (uint32_t i : m_cells[size_t(z * kSize + x)]) {
          if (m_stamp[i] == m_epoch) continue;
          m_stamp[i] = m_epoch;
          if (Blocks(m_rects[i], a, b)) return false;
        }
    }
    return true;
  }

 private:
  static constexpr int kSize = 128;
  int Cell(float v) const { return std::clamp(int((v + m_half) / (2 * m_half) * kSize), 0, kSize - 1); }
  float CellMin(int c) const { return -m_half + 2 * m_half * float(c) / kSize; }
  const std::vector<Rect>& m_rects;
  float m_half;
  std::vector<std::vector<uint32_t>> m_cells;
  std::vector<uint32_t> m_stamp;
  uint32_t m_epoch = 0;
};

float Length(const std::vector<Vec2F>& path) {
  float l = 0.0f;
  for (size_t i = 0; i + 1 < path.size(); ++i) l += Vec2Length(path[i + 1] - path[i]);
  return l;
}

// Dijkstra over the visibility graph of the corners, start and goal.
float ShortestLength(const Layout& layout, BlockerGrid& grid, Vec2F start, Vec2F goal) {
  std::vector<Vec2F> nodes{start, goal};
  for (const Rect& r : layout.blockers)
    for (Vec2F c : {Vec2F(r.x0, r.z0), Vec2F(r.x1, r.z0), Vec2F(r.x1, r.z1), Vec2F(r.x0, r.z1)})
      if (std::fabs(c.x) < layout.half && std::fabs(c.y) < layout.half) nodes.push_back(c);
  std::vector<float> dist(nodes.size(), INFINITY);
  std::vector<bool> done(nodes.size(), false);
  using Item = std::pair<float, size_t>;
  std::priority_queue<Item, std::vector<Item>, std::greater<Item>> open;
  dist[0] = 0.0f;
  open.push({0.0f, 0});
  while (!open.empty()) {
    const auto [d, i] = open.top();
    open.pop();
    if (done[i]) continue;
    done[i] = true;
    if (i == 1) return d;
    for (size_t j = 0; j < nodes.size(); ++j) {
      if (done[j]) continue;
      const float nd = d + Vec2Length(nodes[j] - nodes[i]);
      if (nd < dist[j] && grid.Visible(nodes[i], nodes[j])) {
        dist[j] = nd;
        open.push({nd, j});
      }
    }
  }
  return INFINITY;
}

std::vector<Vec2F> QueryOurs(Layout& layout, const std::pair<Vec2F, Vec2F>& pair) {
  std::vector<Vec3F> path;
  layout.ours->FindPath(pair.first.x, 10, pair.first.y, pair.second.x, 10, pair.second.y, path);
  std::vector<Vec2F> plane;
  for (const Vec3F& p : path) plane.emplace_back(p.x, p.z);
  return plane;
}

std::vector<Vec2F> QueryDetour(Layout& layout, const std::pair<Vec2F, Vec2F>& pair) {
  static dtQueryFilter filter;
  const float extents[3] = {2.0f, 4.0f, 2.0f};
  const float s[3] = {pair.first.x, 0.0f, pair.first.y}, g[3] = {pair.second.x, 0.0f, pair.second.y};
  dtPolyRef startRef = 0, goalRef = 0;
  float sp[3], gp[3];
  layout.query->findNearestPoly(s, extents, &filter, &startRef, sp);
  layout.query->findNearestPoly(g, extents, &filter, &goalRef, gp);
  dtPolyRef polys[4096];
  int count = 0;
  layout.query->findPath(startRef, goalRef, sp, gp, &filter, polys, &count, 4096);
  float straight[3 * 512];
  int points = 0;
  layout.query->findStraightPath(sp, gp, polys, count, straight, nullptr, nullptr, &points, 512);
  std::vector<Vec2F> plane;
  for (int i = 0; i < points; ++i) plane.emplace_back(straight[3 * i], straight[3 * i + 2]);
  return plane;
}

void MakePairs(Layout& layout, uint32_t seed, size_t count) {
  std::mt19937 rng(seed);
  std::uniform_real_distribution<float> pos(-layout.half + 1, layout.half - 1);
  auto clear = [&](Vec2F p) {
    for (const Rect& r : layout.blockers)
      if (p.x > r.x0 - 1 && p.x < r.x1 + 1 && p.y > r.z0 - 1 && p.y < r.z1 + 1) return false;
    return true;
  };
  while (layout.pairs.size() < count) {
    const Vec2F a(pos(rng), pos(rng)), b(pos(rng), pos(rng));
    if (clear(a) && clear(b)) layout.pairs.push_back({a, b});
  }
}

std::vector<std::unique_ptr<Layout>> g_layouts;
std::map<std::string, double> g_times;  // benchmark name -> ns per query

Layout* AddLayout(const std::string& name, float half, uint32_t seed, int boxes, float minSize, float maxSize) {
  auto layout = std::make_unique<Layout>();
  layout->name = name;
  layout->half = half;
  std::mt19937 rng(seed);
  std::uniform_real_distribution<float> pos(-half + 10, half - 10), size(minSize, maxSize);
  // Offer boxes until the mesh has kept the layout's count of them.
  std::vector<AABBSphereBound> kept;
  NavigationMesh probe(nullptr);
  probe.AddGroundArea(Box(0, -1, half, half));
  for (int tries = 0; int(kept.size()) < boxes && tries < boxes * 50; ++tries) {
    const AABBSphereBound b = Box(pos(rng), pos(rng), size(rng), size(rng));
    if (probe.AddBlockerAABB(b)) kept.push_back(b);
  }
  MakeOurs(*layout, kept);
  if (!MakeDetour(*layout)) {
    std::printf("%s: detour build failed\n", name.c_str());
    return nullptr;
  }
  MakePairs(*layout, seed + 1, 200);
  g_layouts.push_back(std::move(layout));
  return g_layouts.back().get();
}

// This thread's processor time: on a shared machine the wall clock also counts the
// time other programs hold the core.
double ThreadMs() {
  timespec t{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return double(t.tv_sec) * 1e3 + double(t.tv_nsec) * 1e-6;
}

// A mesh of `blockers` blockers at the density of the town layout, not yet built.
std::unique_ptr<NavigationMesh> BuildInput(int blockers, uint32_t seed) {
  const float half = 32.0f * std::sqrt(float(blockers));
  auto mesh = std::make_unique<NavigationMesh>(nullptr);
  mesh->AddGroundArea(Box(0, -1, half, half));
  std::mt19937 rng(seed);
  std::uniform_real_distribution<float> pos(-half + 10, half - 10), size(3.0f, 10.0f);
  for (int tries = 0; int(mesh->GetBlockers().size()) < blockers && tries < blockers * 50; ++tries)
    mesh->AddBlockerAABB(Box(pos(rng), pos(rng), size(rng), size(rng)));
  return mesh;
}

// Build time against the blocker count: the median of five builds of each input, the
// inputs taken in turn round by round so that the drifting load of a shared machine
// falls on every size alike.
std::map<int, double> BuildMilliseconds(const std::vector<int>& counts) {
  std::vector<std::unique_ptr<NavigationMesh>> meshes;
  for (int n : counts) meshes.push_back(BuildInput(n, uint32_t(n)));
  std::vector<std::vector<double>> times(counts.size());
  for (int round = 0; round < 5; ++round)
    for (size_t i = 0; i < counts.size(); ++i) {
      const double start = ThreadMs();
      meshes[i]->Build();
      times[i].push_back(ThreadMs() - start);
    }
  std::map<int, double> medians;
  for (size_t i = 0; i < counts.size(); ++i) {
    std::printf("build %zu blockers: %zu cells\n", meshes[i]->GetBlockers().size(), meshes[i]->GetCells().size());
    std::sort(times[i].begin(), times[i].end());
    medians[counts[i]] = times[i][times[i].size() / 2];
  }
  return medians;
}

void PrintBuild(const std::map<int, double>& ms) {
  for (const auto& [n, t] : ms) std::printf("ms build_%d %.2f\n", n, t);
  if (ms.count(1000) && ms.count(4000)) std::printf("growth build %.2f\n", ms.at(4000) / ms.at(1000));
}

class Collector : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& run : runs) g_times[run.benchmark_name()] = run.GetAdjustedRealTime();
    ConsoleReporter::ReportRuns(runs);
  }
};

}  // namespace

int main(int argc, char** argv) {
  std::setvbuf(stdout, nullptr, _IOLBF, 0);
  // "build" measures the construction alone, for profiling it, and a count after it
  // that size alone.
  if (argc > 1 && std::string(argv[1]) == "build") {
    const std::vector<int> counts = argc > 2 ? std::vector<int>{std::atoi(argv[2])} : std::vector<int>{250, 1000, 4000};
    PrintBuild(BuildMilliseconds(counts));
    return 0;
  }
  const std::map<int, double> buildMs = BuildMilliseconds({250, 1000, 4000});

  AddLayout("open", 500.0f, 1, 0, 1, 2);
  AddLayout("maze", 400.0f, 2, 200, 2.0f, 14.0f);
  AddLayout("town", 1000.0f, 3, 1000, 3.0f, 10.0f);

  for (auto& owned : g_layouts) {
    Layout* layout = owned.get();
    benchmark::RegisterBenchmark(("ours/" + layout->name).c_str(), [layout](benchmark::State& state) {
      size_t i = 0;
      for (auto _ : state) benchmark::DoNotOptimize(QueryOurs(*layout, layout->pairs[i++ % layout->pairs.size()]));
    })->Unit(benchmark::kMicrosecond);
    benchmark::RegisterBenchmark(("detour/" + layout->name).c_str(), [layout](benchmark::State& state) {
      size_t i = 0;
      for (auto _ : state) benchmark::DoNotOptimize(QueryDetour(*layout, layout->pairs[i++ % layout->pairs.size()]));
    })->Unit(benchmark::kMicrosecond);
  }
  benchmark::Initialize(&argc, argv);
  Collector reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);

  // Path lengths over the first queries of each layout.
  std::map<std::string, std::pair<double, double>> excess;
  for (auto& owned : g_layouts) {
    Layout& layout = *owned;
    BlockerGrid grid(layout.blockers, layout.half);
    double ours = 0.0, detour = 0.0;
    int n = 0, missed = 0;
    for (size_t i = 0; i < std::min<size_t>(layout.pairs.size(), 40); ++i) {
      const float best = ShortestLength(layout, grid, layout.pairs[i].first, layout.pairs[i].second);
      const std::vector<Vec2F> a = QueryOurs(layout, layout.pairs[i]), b = QueryDetour(layout, layout.pairs[i]);
      if (a.size() < 2 || !std::isfinite(best) || best <= 0.0f) {
        ++missed;
        continue;
      }
      ours += (Length(a) - best) / best;
      if (b.size() >= 2) detour += (Length(b) - best) / best;
      ++n;
    }
    if (missed) std::printf("%s: %d queries without a path\n", layout.name.c_str(), missed);
    excess[layout.name] = {n ? 100.0 * ours / n : 0.0, n ? 100.0 * detour / n : 0.0};
  }
  for (auto& owned : g_layouts) {
    const std::string& name = owned->name;
    std::printf("detour_excess %s %.2f\n", name.c_str(), excess[name].second);
  }
  PrintBuild(buildMs);
  for (auto& owned : g_layouts) {
    const std::string& name = owned->name;
    const double detour = g_times["detour/" + name];
    std::printf("ratio %s %.3f\n", name.c_str(), detour > 0 ? g_times["ours/" + name] / detour : 0.0);
    std::printf("excess %s %.2f\n", name.c_str(), excess[name].first);
  }
  return 0;
}
