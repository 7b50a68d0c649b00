/*
 * Gives entities two model properties that each carry a role number, and lets one of them walk its
 * entity over the level's navigation mesh. SetPath fetches the points of a route, then repeated
 * MoveAlongPath calls spend a distance along them, writing straight into the translation of the
 * entity's transform property. Both need the property to have its level and an entity with a
 * model. Other code reads the roles through free functions that look the property up by kind.
 */
#include "engine/world/navigation/NavigationProperties.h"

#include <algorithm>

#include "engine/world/Entity.h"
#include "engine/world/EntityModelPropertyFactory.h"
#include "engine/world/EntityProperties.h"
#include "engine/world/Level.h"
#include "engine/world/navigation/NavigationMesh.h"

namespace Tamrin {

namespace {

// Checks the level too, so SetPath can use it without a test of its own. The result can still be
// null when the model has no transform.
EntityModelTransformProperty* TransformOf(const EntityModelProperty& property) {
  if (!property.level || !property.entity || !property.entity->GetModel()) return nullptr;
  return static_cast<EntityModelTransformProperty*>(
      property.entity->GetModel()->GetProperty(EntityModelProperty::Type::Transform));
}

template <class T>
T* Made(Level* level, Entity* entity) {
  auto* p = new T;
  p->level = level;
  p->entity = entity;
  return p;
}

template <class T>
uint32_t RoleOf(const Entity& entity, uint32_t kind) {
  const auto* p = entity.GetModel() ? static_cast<const T*>(entity.GetModel()->GetProperty(kind)) : nullptr;
  // A missing model or property reads as role 0, the same as a property whose role is 0.
  return p ? p->role : 0u;
}

}  // namespace

// ---- Navigation mesh

EntityModelNavMeshProperty* EntityModelNavMeshProperty::Create(Level* level) {
  return Made<EntityModelNavMeshProperty>(level, nullptr);
}

bool EntityModelNavMeshProperty::GetEnumNames(int, std::vector<std::string>& names) const {
  names = itemNames;
  return true;
}

EntityModelProperty* EntityModelNavMeshProperty::Clone(Level* lvl, Entity* ent) const {
  auto* copy = Made<EntityModelNavMeshProperty>(lvl, ent);
  // CopyTo leaves the item names out, so a clone has to take them here.
  copy->itemNames = itemNames;
  CopyTo(copy);
  return copy;
}

void EntityModelNavMeshProperty::CopyTo(EntityModelProperty* destination) const {
  auto* d = static_cast<EntityModelNavMeshProperty*>(destination);
  CopyMaskTo(d);
  d->role = role;
}

bool EntityModelNavMeshProperty::GetValueUInt(int, uint32_t* v) const {
  *v = role;
  return true;
}

bool EntityModelNavMeshProperty::SetValueUInt(int, const uint32_t* v) {
  role = *v;
  return true;
}

bool EntityModelNavMeshProperty::SetPath(const Vec3F& goal) {
  EntityModelTransformProperty* transform = TransformOf(*this);
  if (!transform) return false;
  // Cleared only once a transform is found: a call that fails before this keeps the old route,
  // while one without a mesh leaves it empty.
  path.clear();
  const Vec3F start = transform->translation;
  auto* mesh = dynamic_cast<NavigationMesh*>(level->GetComponent(LevelComponent::Type::NavigationMesh));
  const bool found =
      mesh && mesh->FindPath(start.x, start.y + 100.0f, start.z, goal.x, goal.y + 100.0f, goal.z, path);
  // Point 0 is taken as the start, so walking heads for point 1. A path of fewer than two points
  // makes MoveAlongPath return false at once.
  pathIndex = 1;
  return found;
}

// Returns true while some of the path is left, and false on the call that reaches its last point.
// One call can pass several points: on x/z points (0, 0), (3, 0), (3, 4), a distance of 5 from the
// start uses 3 to reach the second and 2 more to stop at (3, 2). The height is left alone.
bool EntityModelNavMeshProperty::MoveAlongPath(float distance) {
  EntityModelTransformProperty* transform = TransformOf(*this);
  if (!transform || pathIndex >= path.size()) return false;
  if (distance <= 0.0f) return true;
  Vec3F& at = transform->translation;
  for (;;) {
    const Vec3F target = path[pathIndex];
    const Vec3F previous = pathIndex >= 1 ? path[pathIndex - 1] : at;
    Vec3F dir(target.x - previous.x, 0.0f, target.z - previous.z);
    Vec3Normalize(dir);
    const float remaining = std::sqrt((target.x - at.x) * (target.x - at.x) + (target.z - at.z) * (target.z - at.z));
    const float step = std::min(distance, remaining);
    distance -= step;
    at.x += dir.x * step;
    at.z += dir.z * step;
    // On arrival the step equals the remaining length, so the difference is exactly zero. The
    // index advances only then, because the right side of the && is skipped otherwise.
    if (remaining - step <= 0.0f && ++pathIndex >= path.size()) return false;
    if (distance <= 0.0f) return true;
  }
}

// ---- Hiding spot

EntityModelHidingSpotProperty* EntityModelHidingSpotProperty::Create(Level* level) {
  return Made<EntityModelHidingSpotProperty>(level, nullptr);
}

bool EntityModelHidingSpotProperty::GetEnumNames(int, std::vector<std::string>& names) const {
  names = itemNames;
  return true;
}

EntityModelProperty* EntityModelHidingSpotProperty::Clone(Level* lvl, Entity* ent) const {
  auto* copy = Made<EntityModelHidingSpotProperty>(lvl, ent);
  copy->itemNames = itemNames;
  CopyTo(copy);
  return copy;
}

void EntityModelHidingSpotProperty::CopyTo(EntityModelProperty* destination) const {
  auto* d = static_cast<EntityModelHidingSpotProperty*>(destination);
  CopyMaskTo(d);
  d->role = role;
}

bool EntityModelHidingSpotProperty::GetValueUInt(int, uint32_t* v) const {
  *v = role;
  return true;
}

bool EntityModelHidingSpotProperty::SetValueUInt(int, const uint32_t* v) {
  role = *v;
  return true;
}

uint32_t NavMeshRoleOf(const Entity& entity) {
  return RoleOf<EntityModelNavMeshProperty>(entity, EntityModelProperty::Type::NavigationMesh);
}

uint32_t HidingSpotRoleOf(const Entity& entity) {
  return RoleOf<EntityModelHidingSpotProperty>(entity, EntityModelProperty::Type::HidingSpot);
}

void RegisterNavigationPropertyKinds() {
  // These creators set neither level nor entity, unlike Create and Clone.
  RegisterEntityModelPropertyCreator(EntityModelProperty::Type::NavigationMesh,
                                     [] { return static_cast<EntityModelProperty*>(new EntityModelNavMeshProperty); });
  RegisterEntityModelPropertyCreator(EntityModelProperty::Type::HidingSpot,
                                     [] { return static_cast<EntityModelProperty*>(new EntityModelHidingSpotProperty); });
}

}  // namespace Tamrin
