#include "engine/world/navigation/BodyShapes.h"

#include "engine/world/Entity.h"

namespace Tamrin {

const std::vector<PhysicsShape*>* CollidingBodyShapesOf(const Entity&, bool) {
  // Kind 8 has no property class on this branch yet, so no entity has a body.
  return nullptr;
}

}  // namespace Tamrin
