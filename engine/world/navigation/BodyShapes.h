#pragma once

#include <vector>

#include "engine/scene/PhysicsShape.h"

namespace Tamrin {

class Entity;

// The collision shapes of the entity's body, in body order, when its physics property
// has collision on; null otherwise. With collision on but no body, `reportMissingBody`
// logs the assertion "pPhysicsNode".
const std::vector<PhysicsShape*>* CollidingBodyShapesOf(const Entity& entity, bool reportMissingBody);

}  // namespace Tamrin
