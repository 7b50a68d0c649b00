// What the navigation mesh and the hiding spots read of the level's entities.
#include "engine/core/Log.h"
#include "engine/world/Entity.h"
#include "engine/world/EntityProperties.h"
#include "engine/world/Level.h"
#include "engine/world/navigation/BodyShapes.h"
#include "engine/world/navigation/HidingSpotManager.h"
#include "engine/world/navigation/NavigationMesh.h"
#include "engine/world/navigation/NavigationProperties.h"

namespace Tamrin {

namespace {

EntityManager* EntitiesOf(const Level* level) {
  // Yields null both for a missing level and for a missing manager, so callers need a single
  // check.
  return level ? dynamic_cast<EntityManager*>(level->GetComponent(LevelComponent::Type::EntityManager)) : nullptr;
}

// The shapes of an entity that takes part in the navigation input: it has a scene
// node, a navigation-mesh property and a colliding body.
const std::vector<PhysicsShape*>* NavigationShapesOf(const Entity& entity) {
  if (!entity.GetSceneNode() || !entity.GetModel() ||
      !entity.GetModel()->GetProperty(EntityModelProperty::Type::NavigationMesh))
    return nullptr;
  return CollidingBodyShapesOf(entity, true);
}

}  // namespace

// The entity manager readies its entities (and so builds their bodies) after this
// component, so the input is collected when it is first needed.
void NavigationMesh::OnLevelReady() { m_CollectPending = true; }

bool NavigationMesh::CollectGeometry() {
  // Cleared before anything else, because AddBlocker below calls back into this method while the
  // flag is set and would recurse without end. A failed collection is therefore not repeated until
  // OnLevelReady sets the flag again.
  m_CollectPending = false;
  m_GroundAreas.clear();
  m_Blockers.clear();
  EntityManager* entities = EntitiesOf(GetLevel());
  if (!entities) return false;
  // The loop ends once an entity has supplied ground, so the areas come from the shapes of one
  // entity; further ground entities are not read.
  for (size_t i = 0; i < entities->GetEntityCount() && m_GroundAreas.empty(); ++i) {
    const Entity& entity = *entities->GetEntity(i);
    const std::vector<PhysicsShape*>* shapes = NavigationShapesOf(entity);
    if (!shapes || NavMeshRoleOf(entity) != EntityModelNavMeshProperty::Role::Ground) continue;
    for (const PhysicsShape* shape : *shapes) AddGroundArea(shape->m_WorldBound);
  }
  if (m_GroundAreas.empty()) return false;
  // Runs after the ground is known, since a blocker can be dropped for leaving it. AddBlocker
  // itself passes over entities of other roles.
  for (size_t i = 0; i < entities->GetEntityCount(); ++i) AddBlocker(entities->GetEntity(i));
  return true;
}

bool NavigationMesh::AddBlocker(Entity* entity) {
  // Pending input has to be collected first: a later collection would clear m_Blockers and lose
  // the blocker added here.
  if (m_CollectPending) CollectGeometry();
  if (!entity || entity->IsPendingDeletion()) return false;
  const std::vector<PhysicsShape*>* shapes = NavigationShapesOf(*entity);
  if (!shapes || shapes->empty() || NavMeshRoleOf(*entity) != EntityModelNavMeshProperty::Role::Blocker)
    return false;
  for (const PhysicsShape* shape : *shapes) {
    // The first box shape decides the result, as the loop returns after trying it. For a body of a
    // sphere, an OBB and an AABB, only the OBB is tried.
    if (shape->m_Type != PhysicsShape::Type::AABB && shape->m_Type != PhysicsShape::Type::OBB) continue;
    const bool added = shape->m_Type == PhysicsShape::Type::AABB
                           ? AddBlockerAABB(shape->m_WorldBound)
                           : AddBlockerOBB(shape->m_WorldMatrix, shape->m_LocalBound);
    if (!added)
      Log::Warning(
          "[NavigationMesh::AddBlocker] Blocker [%s] dropped: it is tilted, leaves the ground or touches another "
          "outline",
          entity->GetName().c_str());
    return added;
  }
  return false;
}

void HidingSpotManager::CollectWalls() {
  Level* level = GetLevel();
  // The asserts only report. A missing level passes through as a null manager, and checking level
  // in the second test avoids reporting the same cause twice.
  if (!level) ReportAssert("GetLevel()", "HidingSpot", __LINE__);
  EntityManager* entities = EntitiesOf(level);
  if (level && !entities) ReportAssert("pEntityManager", "HidingSpot", __LINE__);
  // Emptied before the early return, so a level without entities does not keep the walls and
  // generators of an earlier collection.
  m_Walls.clear();
  m_Generators.clear();
  if (!entities) return;
  for (size_t i = 0; i < entities->GetEntityCount(); ++i) {
    const Entity& entity = *entities->GetEntity(i);
    EntityModel* model = entity.GetModel();
    if (entity.IsPendingDeletion() || !model || !model->GetProperty(EntityModelProperty::Type::HidingSpot)) continue;
    const uint32_t role = HidingSpotRoleOf(entity);
    if (role == EntityModelHidingSpotProperty::Role::Generator) {
      // A generator needs no body, only a transform, whose x and z give its place; without one it
      // is skipped.
      if (auto* transform = static_cast<EntityModelTransformProperty*>(
              model->GetProperty(EntityModelProperty::Type::Transform)))
        AddGenerator(Vec2F(transform->translation.x, transform->translation.z));
    } else if (role == EntityModelHidingSpotProperty::Role::Blocker) {
      const std::vector<PhysicsShape*>* shapes = CollidingBodyShapesOf(entity, false);
      if (!shapes) continue;
      // Unlike AddBlocker, this takes each box shape of the body, and shapes of other types add no
      // walls.
      for (const PhysicsShape* shape : *shapes) {
        if (shape->m_Type == PhysicsShape::Type::AABB) AddWallsAABB(shape->m_WorldBound);
        if (shape->m_Type == PhysicsShape::Type::OBB) AddWallsOBB(shape->m_WorldMatrix, shape->m_LocalBound);
      }
    }
  }
}

}  // namespace Tamrin
