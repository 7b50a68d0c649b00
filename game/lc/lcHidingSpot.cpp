/*
 * Lets scripts recompute a level's hiding spots and reserve the one closest to an entity. Both
 * functions reach the spot manager through the level, given directly for the update and taken from
 * the entity for a reservation.
 */
#include "game/lc/lcHidingSpot.h"

#include <lua.hpp>

#include "engine/world/Entity.h"
#include "engine/world/EntityProperties.h"
#include "engine/world/Level.h"
#include "engine/world/navigation/HidingSpotManager.h"
#include "game/RegisterLUAClass.h"
#include "game/lc/ScriptObjects.h"

namespace Tamrin {

namespace {

using namespace lc;

constexpr const char* kLibrary = "lcHidingSpot";

// A null level returns quietly. The cast gives null for an absent component and for one of another
// type, and both are reported.
HidingSpotManager* ManagerOf(Level* level) {
  if (!level) return nullptr;
  auto* manager = dynamic_cast<HidingSpotManager*>(level->GetComponent(LevelComponent::Type::HidingSpotManager));
  if (!manager) ReportMissing("pHSM", kLibrary);
  return manager;
}

// The published spots are replaced by freshly computed ones.
int Update(lua_State* L) {
  if (HidingSpotManager* manager = ManagerOf(ReadLevel(L, 1, kLibrary))) {
    manager->m_WorkingSpots.clear();
    manager->Update();
  }
  return 0;
}

int ReserveClosestSpot(lua_State* L) {
  Entity* entity = ReadEntity(L, 1, kLibrary);
  HidingSpotManager* manager = entity ? ManagerOf(LevelOf(entity, kLibrary)) : nullptr;
  auto* transform = PropertyOf<EntityModelTransformProperty>(entity, EntityModelProperty::Type::Transform);
  // Reported only once a manager was found, so a missing manager does not bring a second report.
  if (manager && !transform) ReportMissing("pTransform", kLibrary);
  Vec3F position, second;
  // The && chain stops before a null transform is read.
  const bool found = manager && transform && manager->ReserveClosestSpot(transform->translation, position, second);
  lua_pushboolean(L, found ? 1 : 0);
  PushVec3F(L, found ? position : Vec3F());
  PushVec3F(L, found ? second : Vec3F());
  return 3;
}

}  // namespace

void lcHidingSpot::Register(LUAClassFunctionArray& functions) {
  functions.Add("update", Update);
  functions.Add("reserve_closest_spot", ReserveClosestSpot);
}

}  // namespace Tamrin
