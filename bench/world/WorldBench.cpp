// Entity creation by model name, level load and package load, on the engine's own
// classes with the services a level uses. Prints one line per figure:
//   ms create_<n> <value>      creating n entities of one model by its name
//   ms level_load_<n> <value>  loading a level file of n entities
//   ms package_load <value>    loading a package of entity models
//   ms package_read <value>    reading the same file's bytes (the floor)
//   ratio package_load <load/read>
#include <algorithm>
#include <chrono>
#include <cstdio>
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

double MedianMs(int runs, const std::function<void()>& prepare, const std::function<void()>& work) {
  std::vector<double> times;
  for (int i = 0; i < runs; ++i) {
    prepare();
    auto start = std::chrono::steady_clock::now();
    work();
    times.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
  }
  std::sort(times.begin(), times.end());
  return times[times.size() / 2];
}

EntityManager* EntitiesOf(Level& level) {
  return dynamic_cast<EntityManager*>(level.GetComponent(LevelComponent::Type::EntityManager));
}

}  // namespace

int main() {
  const std::filesystem::path folder = std::filesystem::temp_directory_path() / "tamrin_world_bench";
  std::filesystem::remove_all(folder);
  std::filesystem::create_directories(folder);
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

  am->CreatePackage("Models");
  AssetPackage* package = am->m_AssetPackageCont[0];
  for (int i = 0; i < 200; ++i) {
    AssetEntityModel* asset = AssetEntityModel::CreateNew(i == 0 ? "Crate" : "Model" + std::to_string(i));
    static_cast<EntityModel*>(asset->GetEntityModel())->SetProperty(new EntityModelTransformProperty);
    package->AddAsset(asset);
  }
  if (!package->Save("Models.apg")) {
    std::fprintf(stderr, "package save failed\n");
    return 1;
  }

  std::unique_ptr<Level> level;
  auto freshLevel = [&] {
    level.reset();
    level = std::make_unique<Level>(Guid{}, "bench");
    level->CreateDefaultComponents();
  };
  for (int n : {1000, 2000}) {
    double ms = MedianMs(3, freshLevel, [&] {
      EntityManager* entities = EntitiesOf(*level);
      for (int i = 0; i < n; ++i) entities->CreateEntity("Crate", Vec3F(float(i), 0, 0), Vec3F(1, 1, 1), Vec3F());
    });
    std::printf("ms create_%d %.2f\n", n, ms);
  }

  freshLevel();
  for (int i = 0; i < 10000; ++i) EntitiesOf(*level)->CreateEntity("Crate", Vec3F(float(i), 0, 0), Vec3F(1, 1, 1), Vec3F());
  if (!level->Save("Big.lvl")) {
    std::fprintf(stderr, "level save failed\n");
    return 1;
  }
  double load = MedianMs(3, freshLevel, [&] { level->Load("Big.lvl"); });
  std::printf("ms level_load_10000 %.2f\n", load);
  level.reset();

  double packageLoad = MedianMs(5, [] {}, [&] {
    AssetPackage copy(1);
    copy.Load("Models.apg");
  });
  double packageRead = MedianMs(5, [] {}, [] {
    std::ifstream in("Models.apg", std::ios::binary);
    std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  });
  std::printf("ms package_load %.3f\nms package_read %.3f\n", packageLoad, packageRead);
  std::printf("ratio package_load %.2f\n", packageLoad / packageRead);
  std::filesystem::current_path(std::filesystem::temp_directory_path());
  std::filesystem::remove_all(folder);
  return 0;
}
