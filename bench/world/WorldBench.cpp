// Entity creation by model name, level load and package load, on the engine's own
// classes with the services a level uses. Every entity has a scene graph. Times are
// medians of this thread's processor time. Prints one line per figure:
//   ms create_<n> <value>      creating n entities of one model by its name
//   ms level_load_<n> <value>  loading a level file of n entities
//   ms package_load <value>    loading a package of 200 entity models
//   ms package_read <value>    reading the same file's bytes (the floor)
//   growth <case> <t(100k)/t(10k)>
//   ratio package_load <load/read>
#include <algorithm>
#include <ctime>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "engine/asset/AssetFactory.h"
#include "engine/asset/AssetManager.h"
#include "engine/asset/AssetPackage.h"
#include "engine/asset/AssetService.h"
#include "engine/asset/Asset.h"
#include "engine/core/Log.h"
#include "engine/core/PostalService.h"
#include "engine/core/ServiceManager.h"
#include "engine/scene/GraphicsScene.h"
#include "engine/scene/PhysicsShape.h"
#include "engine/scene/SceneObject.h"
#include "engine/world/Entity.h"
#include "engine/world/EntityModel.h"
#include "engine/world/EntityModelPropertyFactory.h"
#include "engine/world/EntityProperties.h"
#include "engine/world/Level.h"
#include "engine/world/LevelComponentFactory.h"

using namespace Tamrin;

namespace {

// This thread's processor time: on a shared machine the wall clock also counts the
// time other programs hold the core, which swamps the growth being measured.
double ThreadMs() {
  timespec t{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return double(t.tv_sec) * 1e3 + double(t.tv_nsec) * 1e-6;
}

double Median(std::vector<double> times) {
  std::sort(times.begin(), times.end());
  return times[times.size() / 2];
}

double MedianMs(int runs, const std::function<void()>& prepare, const std::function<void()>& work) {
  std::vector<double> times;
  for (int i = 0; i < runs; ++i) {
    prepare();
    const double start = ThreadMs();
    work();
    times.push_back(ThreadMs() - start);
  }
  return Median(times);
}

// The median time of each size, the sizes taken in turn round by round (the largest
// every other round): the load of a shared machine drifts over seconds, and measuring
// one size after the other would give that drift to the growth between them.
std::vector<double> InterleavedMs(const std::vector<int>& sizes, const std::function<void()>& prepare,
                                  const std::function<void(int)>& work) {
  std::vector<std::vector<double>> times(sizes.size());
  for (int round = 0; round < 5; ++round)
    for (size_t i = 0; i < sizes.size(); ++i) {
      if (sizes[i] >= 100000 && round % 2) continue;
      prepare();
      const double start = ThreadMs();
      work(sizes[i]);
      times[i].push_back(ThreadMs() - start);
    }
  std::vector<double> medians;
  for (const std::vector<double>& t : times) medians.push_back(Median(t));
  return medians;
}

EntityManager* EntitiesOf(Level& level) {
  return dynamic_cast<EntityManager*>(level.GetComponent(LevelComponent::Type::EntityManager));
}

// A small tree: a top node with two child nodes, as an imported model has.
AssetSceneGraph* MakeGraph(const std::string& name) {
  auto* graph = new AssetSceneGraph;
  graph->name = name;
  RefPtr<TopSceneNode> root(new TopSceneNode);
  root->name = name;
  for (int i = 0; i < 2; ++i) {
    RefPtr<SceneNode> child(new SceneNode);
    child->name = name + "_part" + std::to_string(i);
    root->AddChild(RefPtr<SceneObject>(child.Get()));
  }
  graph->SetSceneGraph(root);
  return graph;
}

}  // namespace

int main(int argc, char** argv) {
  // For profiling one case without the others: "quick" stops at 10k; "create",
  // "level_load" or "package" measures that case alone, and a count after it that
  // size alone.
  const std::string mode = argc > 1 ? argv[1] : "";
  const int only = argc > 2 ? std::atoi(argv[2]) : 0;
  const bool quick = mode == "quick";
  auto runs = [&](const char* name) { return mode.empty() || quick || mode == name; };
  // A folder of its own: two runs at once must not write over each other's files.
  std::string pattern = (std::filesystem::temp_directory_path() / "tamrin_world_bench_XXXXXX").string();
  if (!mkdtemp(pattern.data())) {
    std::fprintf(stderr, "cannot make a working folder in %s\n", std::filesystem::temp_directory_path().c_str());
    return 1;
  }
  const std::filesystem::path folder = pattern;
  std::filesystem::current_path(folder);

  RegisterSceneObjectFactory();
  RegisterAssetFactory();
  RegisterPhysicsShapeFactory();
  RegisterLevelComponentFactory();
  RegisterEntityModelPropertyFactory();
  ServiceManager manager;
  manager.AddService(std::make_unique<GraphicsSceneService>());
  manager.AddService(std::make_unique<PostalService>());
  manager.AddService(std::make_unique<EntityService>());
  auto assets = std::make_unique<AssetService>();
  AssetService* assetService = assets.get();
  manager.AddService(std::move(assets));
  AssetManager* am = assetService->GetManager();
  PostalService* postal = GetService<PostalService>();

  am->CreatePackage("Models");
  AssetPackage* package = am->m_AssetPackageCont[0];
  for (int i = 0; i < 200; ++i) {
    const std::string name = i == 0 ? "Crate" : "Model" + std::to_string(i);
    AssetSceneGraph* graph = MakeGraph(name + "Graph");
    package->AddAsset(graph);
    AssetEntityModel* asset = AssetEntityModel::CreateNew(name);
    auto* model = static_cast<EntityModel*>(asset->GetEntityModel());
    model->SetProperty(new EntityModelTransformProperty);
    model->SetProperty(EntityModelSceneGraphProperty::Create(graph, nullptr));
    package->AddAsset(asset);
  }
  if (!package->Save("Models.apg")) {
    std::fprintf(stderr, "package save failed\n");
    return 1;
  }

  // First, on the heap as start-up leaves it: after the 100k cases every load would also
  // pay for the allocator tidying up what their teardown freed.
  if (runs("package")) {
    const int packageRuns = quick ? 5 : 501;
    // Loading only: the previous copy goes, with its removal notices, before the clock.
    std::unique_ptr<AssetPackage> copy;
    bool read = true;
    auto freshPackage = [&] {
      copy.reset();
      postal->Dispatch();
      copy = std::make_unique<AssetPackage>(1);
    };
    double packageLoad = MedianMs(packageRuns, freshPackage, [&] { read = copy->Load("Models.apg") && read; });
    if (!read || copy->groups[AssetType::EntityModel].size() != 200) {
      std::fprintf(stderr, "package load failed\n");
      return 1;
    }
    copy.reset();
    postal->Dispatch();
    double packageRead = MedianMs(packageRuns, [] {}, [] {
      std::ifstream in("Models.apg", std::ios::binary);
      std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    });
    std::printf("ms package_load %.3f\nms package_read %.3f\n", packageLoad, packageRead);
    std::printf("ratio package_load %.2f\n", packageLoad / packageRead);
  }

  std::unique_ptr<Level> level;
  auto freshLevel = [&] {
    level.reset();
    postal->Dispatch();
    level = std::make_unique<Level>(Guid{}, "bench");
    level->CreateDefaultComponents();
  };
  auto fill = [&](int n) {
    EntityManager* entities = EntitiesOf(*level);
    for (int i = 0; i < n; ++i) entities->CreateEntity("Crate", Vec3F(float(i), 0, 0), Vec3F(1, 1, 1), Vec3F());
  };
  std::vector<int> sizes = {1000, 10000, 100000};
  if (quick) sizes.pop_back();
  if (only > 0) sizes = {only};
  auto file = [](int n) { return "Level" + std::to_string(n) + ".lvl"; };
  std::vector<double> create, load;
  if (runs("create")) {
    create = InterleavedMs(sizes, freshLevel, fill);
    for (size_t i = 0; i < sizes.size(); ++i) std::printf("ms create_%d %.2f\n", sizes[i], create[i]);
    std::fflush(stdout);
  }
  if (runs("level_load")) {
    for (int n : sizes) {
      freshLevel();
      fill(n);
      if (!level->Save(file(n))) {
        std::fprintf(stderr, "level save failed\n");
        return 1;
      }
    }
    bool loaded = true;
    load = InterleavedMs(sizes, freshLevel, [&](int n) {
      loaded = level->Load(file(n)) && EntitiesOf(*level)->GetEntityCount() == size_t(n) && loaded;
    });
    if (!loaded) {
      std::fprintf(stderr, "level load failed\n");
      return 1;
    }
    for (size_t i = 0; i < sizes.size(); ++i) std::printf("ms level_load_%d %.2f\n", sizes[i], load[i]);
    std::fflush(stdout);
  }
  level.reset();
  postal->Dispatch();
  if (create.size() == 3) std::printf("growth create %.2f\n", create[2] / create[1]);
  if (load.size() == 3) std::printf("growth level_load %.2f\n", load[2] / load[1]);

  std::filesystem::current_path(std::filesystem::temp_directory_path());
  std::filesystem::remove_all(folder);
  return 0;
}
