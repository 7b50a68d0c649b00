/*
 * Looks up an entity's physics property and returns its body's shape list, retaken on each
 * successful call.
 */
#include "engine/world/navigation/BodyShapes.h"

#include "engine/core/Log.h"
#include "engine/world/Entity.h"
#include "engine/world/physics/PhysicsProperty.h"
#include "engine/world/physics/PhysicsScene.h"

namespace Tamrin {

const std::vector<PhysicsShape*>* CollidingBodyShapesOf(const Entity& entity, bool reportMissingBody) {
  const EntityModelPhysicsProperty* physics = PhysicsPropertyOf(&entity);
  if (!physics || !physics->m_CollisionEnable) return nullptr;
  if (!physics->m_pBody) {
    if (reportMissingBody) ReportAssert("pPhysicsNode", "NavigationMesh", __LINE__);
    return nullptr;
  }
  // Must come before the list is handed out; the result points into the body and must not outlive
  // it.
  physics->m_pBody->RetakeShapes();
  return &physics->m_pBody->m_Shapes;
}

}  // namespace Tamrin
