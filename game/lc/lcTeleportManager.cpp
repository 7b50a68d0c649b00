/*
 * Lets scripts add, remove, steer and query the teleport node of an entity. Each call resolves its
 * entity argument afresh into a Target, which holds the entity and its level's teleport manager,
 * and the node is then looked up through that manager. Nothing is kept between calls. If a step of
 * the lookup fails, commands do nothing and queries return a default value.
 */
#include "game/lc/lcTeleportManager.h"

#include <lua.hpp>

#include "engine/world/Entity.h"
#include "engine/world/Level.h"
#include "engine/world/Teleports.h"
#include "game/RegisterLUAClass.h"
#include "game/lc/ScriptObjects.h"

namespace Tamrin {

namespace {

using namespace lc;

constexpr const char* kLibrary = "lcTeleportManager";

// The teleport manager of the entity's level and the entity.
struct Target {
  // Set by ReadTarget only after the entity was found, so a non-null manager implies a non-null
  // entity.
  TeleportManager* manager = nullptr;
  Entity* entity = nullptr;
  TeleportNode* Node() const { return manager ? manager->FindNode(entity) : nullptr; }
};

Target ReadTarget(lua_State* L, int index) {
  Target target;
  target.entity = ReadEntity(L, index, kLibrary);
  if (Level* level = target.entity ? LevelOf(target.entity, kLibrary) : nullptr)
    target.manager = dynamic_cast<TeleportManager*>(level->GetComponent(LevelComponent::Type::TeleportManager));
  return target;
}

int AddNode(lua_State* L) {
  const Target target = ReadTarget(L, 1);
  if (target.manager) target.manager->AddNode(target.entity);
  return 0;
}

int RemoveNode(lua_State* L) {
  const Target target = ReadTarget(L, 1);
  if (target.manager) target.manager->RemoveNode(target.entity);
  return 0;
}

// A new direction restarts the node (and plays its sound); the number and the integer
// are stored whatever the direction.
int SetData(lua_State* L) {
  const Vec3F direction = ReadVec3F(L, 1);
  const float speed = ReadFloat(L, 2);
  const int setting = ReadInt(L, 3);
  // The entity comes last, after the three values. Without a node nothing is stored.
  TeleportNode* node = ReadTarget(L, 4).Node();
  if (!node) return 0;
  // Sending the same direction again does not restart the node, so a script may call this
  // repeatedly. The direction is stored before Activate, which therefore finds the new one, while
  // the speed and setting are still the previous ones at that point.
  if (!(direction == node->m_Direction)) {
    node->m_Direction = direction;
    node->Activate();
  }
  node->m_Speed = speed;
  node->m_Setting = setting;
  return 0;
}

int GetTargetPosition(lua_State* L) {
  const TeleportNode* node = ReadTarget(L, 1).Node();
  // A missing node yields a default Vec3F, so one value is returned either way.
  PushVec3F(L, node ? node->GetTargetPosition() : Vec3F());
  return 1;
}

int GetAvailable(lua_State* L) {
  const TeleportNode* node = ReadTarget(L, 1).Node();
  lua_pushboolean(L, node && node->m_Available ? 1 : 0);
  return 1;
}

}  // namespace

void lcTeleportManager::Register(LUAClassFunctionArray& functions) {
  functions.Add("add_node", AddNode);
  functions.Add("remove_node", RemoveNode);
  functions.Add("set_data", SetData);
  functions.Add("get_target_position", GetTargetPosition);
  functions.Add("get_available", GetAvailable);
}

}  // namespace Tamrin
