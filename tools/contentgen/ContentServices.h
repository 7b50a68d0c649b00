#pragma once

// The services that make and save content without a window, as the game assembles
// them: its kinds registered, then scene graph, post office, entities, assets and
// levels in the game's order.

#include <memory>

#include "engine/asset/AssetFactory.h"
#include "engine/asset/AssetService.h"
#include "engine/core/PostalService.h"
#include "engine/core/ServiceManager.h"
#include "engine/scene/GraphicsScene.h"
#include "engine/scene/SceneObject.h"
#include "engine/world/Entity.h"
#include "engine/world/EntityModelPropertyFactory.h"
#include "engine/world/LevelComponentFactory.h"
#include "engine/world/LevelService.h"
#include "game/ScriptProperty.h"

namespace Tamrin {

inline void AddContentServices(ServiceManager& manager) {
  RegisterSceneObjectFactory();
  RegisterAssetFactory();
  RegisterEntityModelPropertyFactory();
  RegisterScriptPropertyKind();  // the packages hold entity scripts
  RegisterLevelComponentFactory();
  manager.AddService(std::make_unique<GraphicsSceneService>());
  manager.AddService(std::make_unique<PostalService>());
  manager.AddService(std::make_unique<EntityService>());
  manager.AddService(std::make_unique<AssetService>());
  manager.AddService(std::make_unique<LevelService>());
}

}  // namespace Tamrin
