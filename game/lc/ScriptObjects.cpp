#include "game/lc/ScriptObjects.h"

#include <lua.hpp>

#include "engine/asset/AssetManager.h"
#include "engine/core/Geometry.h"
#include "engine/core/Log.h"
#include "engine/core/PostalService.h"
#include "engine/core/ServiceManager.h"
#include "engine/render/RenderingCanvasService.h"
#include "engine/scene/Camera.h"
#include "engine/world/Entity.h"
#include "engine/world/Level.h"
#include "engine/world/physics/PhysicsScene.h"
#include "game/PlayFrame.h"
#include "game/PlayViewport.h"
#include "game/ScriptArgs.h"

namespace Tamrin::lc {

namespace {

EntityManager* ManagerOf(const Level& level) {
  return dynamic_cast<EntityManager*>(level.GetComponent(LevelComponent::Type::EntityManager));
}

// While a level loads, its entity manager reads its entities (whose scripts start
// then) before the level holds it: the newest listed manager of the level is the one
// its scripts mean. Outside a load that is the level's own.
EntityManager* ListedManagerOf(const Level& level) {
  if (const EntityService* entities = GetService<EntityService>()) {
    const std::vector<EntityManager*>& managers = entities->GetManagers();
    for (auto it = managers.rbegin(); it != managers.rend(); ++it)
      if ((*it)->GetLevel() == &level) return *it;
  }
  return ManagerOf(level);
}

// The address an argument holds; null for anything but light userdata. Nothing is
// read through it.
const void* AddressOf(lua_State* L, int index) {
  return lua_type(L, index) == LUA_TLIGHTUSERDATA ? lua_touserdata(L, index) : nullptr;
}

// A level is live while its entity manager is on the entity service's list: from the
// making of its components (so the scripts its entities start while it loads or is
// copied reach it) until its teardown begins.
Level* FindLiveLevel(const void* address) {
  if (!address) return nullptr;
  const EntityService* entities = GetService<EntityService>();
  if (!entities) return nullptr;
  for (const EntityManager* manager : entities->GetManagers())
    if (static_cast<const void*>(manager->GetLevel()) == address) return manager->GetLevel();
  return nullptr;
}

Entity* FindLiveEntity(const void* address) {
  const EntityService* entities = address ? GetService<EntityService>() : nullptr;
  // Only a live address is turned back into a pointer.
  return entities && entities->IsLiveEntity(address) ? static_cast<Entity*>(const_cast<void*>(address)) : nullptr;
}

// Only on failure: the name the running native function was called by.
void WarnNotLive(lua_State* L, int index, const char* library, const char* what) {
  lua_Debug frame{};
  const char* function = "?";
  if (lua_getstack(L, 0, &frame) && lua_getinfo(L, "n", &frame) && frame.name) function = frame.name;
  Log::Warning("[%s.%s] Argument %d (%s) is not a live %s", library, function, index, luaL_typename(L, index),
               what);
}

}  // namespace

Entity* ReadEntity(lua_State* L, int index, const char* library) {
  Entity* entity = FindLiveEntity(AddressOf(L, index));
  if (!entity) WarnNotLive(L, index, library, "entity");
  return entity;
}

Level* ReadLevel(lua_State* L, int index, const char* library) {
  Level* level = FindLiveLevel(AddressOf(L, index));
  if (!level) WarnNotLive(L, index, library, "level");
  return level;
}

void PushObject(lua_State* L, void* object) {
  if (object) lua_pushlightuserdata(L, object);
  else lua_pushnil(L);
}

float ReadFloat(lua_State* L, int index) { return float(lua_tonumber(L, index)); }

int ReadInt(lua_State* L, int index) { return LuaToInt(L, index); }

bool ReadBool(lua_State* L, int index) { return lua_toboolean(L, index) != 0; }

std::string ReadName(lua_State* L) {
  std::string name;
  GetArg<std::string>(L, name);
  return name;
}

std::string ReadText(lua_State* L, int index) {
  const int type = lua_type(L, index);
  if (type != LUA_TSTRING && type != LUA_TNUMBER) return {};
  size_t length = 0;
  const char* text = lua_tolstring(L, index, &length);
  return text ? std::string(text, length) : std::string();
}

Vec3F ReadVec3F(lua_State* L, int index, const Vec3F& fallback) {
  Vec3F value = fallback;
  GetArg<Vec3F>(L, index, value);
  return value;
}

Vec2I ReadVec2I(lua_State* L, int index) {
  Vec2I value;
  GetArg<Vec2I>(L, index, value);
  return value;
}

void PushVec3F(lua_State* L, const Vec3F& value) { PushArg<Vec3F>(L, value); }

void ReportMissing(const char* expression, const char* library, std::source_location where) {
  ReportAssert(expression, library, int(where.line()));
}

EntityManager* EntityManagerOf(Level* level, const char* library) {
  EntityManager* manager = level ? ListedManagerOf(*level) : nullptr;
  if (!manager) ReportMissing("pEntityManager", library);
  return manager;
}

PhysicsScene* PhysicsSceneOf(Level* level, const char* library) {
  auto* scene = level ? dynamic_cast<PhysicsScene*>(level->GetComponent(LevelComponent::Type::PhysicsScene)) : nullptr;
  if (!scene) ReportMissing("pPhysicsScene", library);
  return scene;
}

bool GamePickingRay(const Vec2I& position, const char* library, Ray& ray) {
  RenderingCanvasService* canvases = GetService<RenderingCanvasService>();
  if (!canvases) {
    ReportMissing("pService", library);
    return false;
  }
  auto* frame = dynamic_cast<PlayFrame*>(canvases->FindCanvas(PlayFrame::kWindowName));
  if (!frame) {
    ReportMissing("pCanvas", library);
    return false;
  }
  PlayViewport* viewport = frame->GetPlayViewport();
  if (!viewport) {
    ReportMissing("pVP", library);
    return false;
  }
  const RefPtr<Camera> camera = viewport->GetSceneView().GetCamera();
  if (!camera) {
    ReportMissing("pSceneCam", library);
    return false;
  }
  if (viewport->width <= 0 || viewport->height <= 0) return false;
  const float u = float(position.x) / float(viewport->width) - 0.5f;
  const float v = (1.0f - float(position.y) / float(viewport->height)) - 0.5f;
  camera->GetPickingRay(ray, u, v);
  return true;
}

Level* LevelOf(Entity* entity, const char* library) {
  Level* level = entity ? entity->GetLevel() : nullptr;
  if (!level) ReportMissing("pLevel", library);
  return level;
}

EntityModelProperty* PropertyOf(Entity* entity, unsigned kind) {
  EntityModel* model = entity ? entity->GetModel() : nullptr;
  return model ? model->GetProperty(kind) : nullptr;
}

bool ModelName(const Entity& entity, std::string& name) {
  const EntityModel* model = entity.GetModel();
  const AssetManager* assets = FindAssetManager();
  if (!model || !assets) return false;
  bool stale = false;
  const AssetBase* asset = assets->FindAsset(model->parentLocation, stale);
  if (!asset) return false;
  name = asset->name;
  return true;
}

void RequestRemoval(Entity* entity, const char* library) {
  if (!entity || entity->IsPendingDeletion()) return;
  entity->SetPendingDeletion();
  // Without a level no manager could take the request; the flag alone deletes it
  // with its manager's next pass.
  if (Level* level = LevelOf(entity, library))
    PostMsg(EntityMsg::Create(MessageType::DeleteEntityRequest, entity->GetGuid(), level->GetGuid()));
}

}  // namespace Tamrin::lc
