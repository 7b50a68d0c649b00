/*
 * Supplies one creator function for each level-component kind and hands them to the factory, which
 * later calls them with the level the component is for. The position in the table is the kind
 * number, so the table and LevelComponent::Type must stay in the same order. Some kinds are built
 * with new, others through a Create function.
 */
#include "engine/scene/GraphicsScene.h"
#include "engine/world/Entity.h"
#include "engine/world/GameRuntimeHooks.h"
#include "engine/world/Level.h"
#include "engine/world/LevelComponentFactory.h"
#include "engine/world/SettingsComponents.h"
#include "engine/world/physics/PhysicsScene.h"
#include "engine/world/navigation/HidingSpotManager.h"
#include "engine/world/navigation/NavigationMesh.h"
#include "engine/world/Teleports.h"
#include "engine/world/UIScene.h"

namespace Tamrin {

namespace {

using Kind = LevelComponent::Type;

LevelComponent* MakeGraphicsScene(Level* level) { return GraphicsScene::Create(level); }
LevelComponent* MakeNavigationMesh(Level* level) { return new NavigationMesh(level); }
LevelComponent* MakeHidingSpotManager(Level* level) { return HidingSpotManager::Create(level); }
LevelComponent* MakeEntityManager(Level* level) { return EntityManager::Create(level); }
LevelComponent* MakeLevelSetting(Level* level) { return new LevelSetting(level); }
LevelComponent* MakeLightingConfig(Level* level) { return new LightingConfig(level); }
LevelComponent* MakeSkyBox(Level* level) { return new SkyBox(level); }
LevelComponent* MakeUIScene(Level* level) {
  auto* scene = new UIScene(level);
  // Without a host the scene is still returned, just listed nowhere.
  if (UISceneHost* host = FindUISceneHost()) host->AddUIScene(scene);
  return scene;
}
LevelComponent* MakeTeleportManager(Level* level) { return new TeleportManager(level); }
LevelComponent* MakeOceanComp(Level* level) { return new OceanComp(level); }

}  // namespace

void RegisterLevelComponentFactory() {
  // Index 0 is the graphics scene, 8 the UI scene and 10 the ocean. Raising kCount without adding
  // an entry here would leave a null creator at the last index.
  const LevelComponentCreator creators[Kind::kCount] = {
      MakeGraphicsScene, CreatePhysicsScene, MakeNavigationMesh, MakeHidingSpotManager,
      MakeEntityManager, MakeLevelSetting, MakeLightingConfig, MakeSkyBox,
      MakeUIScene,       MakeTeleportManager, MakeOceanComp,
  };
  // A kind that already has a creator keeps it, since registering refuses duplicates.
  for (uint32_t kind = 0; kind < Kind::kCount; ++kind) RegisterLevelComponentCreator(kind, creators[kind]);
}

}  // namespace Tamrin
