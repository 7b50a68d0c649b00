#pragma once

// The engine's object factories, keyed by kind number. Kept free of C++20 so the
// factory source can build against Loki 0.1.7 (its AssocVector names allocator
// members that C++20 removed).

#include <cstdint>

namespace Tamrin {

class PhysicsShape;
class SceneObject;

using SceneObjectCreator = SceneObject* (*)();
using PhysicsShapeCreator = PhysicsShape* (*)();

// Register: false when the kind already has a creator. Create: throws the factory's
// exception (a std::exception) for a kind without one.
bool RegisterSceneObjectCreator(int32_t kind, SceneObjectCreator creator);
SceneObject* CreateSceneObjectOfKind(int32_t kind);
bool RegisterPhysicsShapeCreator(int32_t kind, PhysicsShapeCreator creator);
PhysicsShape* CreatePhysicsShapeOfKind(int32_t kind);

}  // namespace Tamrin
