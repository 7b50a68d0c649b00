// Built as C++17: see ObjectFactory.h.
#include "engine/scene/ObjectFactory.h"

#include <loki/Factory.h>
#include <loki/Singleton.h>
#include <loki/SmallObj.h>

namespace Tamrin {

namespace {

// The creators are Loki small objects, so each factory must die before Loki's
// small-object allocator does.
template <class Product>
using FactoryOf = Loki::SingletonHolder<Loki::Factory<Product, int32_t>, Loki::CreateUsingNew,
                                        Loki::LongevityLifetime::DieAsSmallObjectChild>;
using SceneObjectFactory = FactoryOf<SceneObject>;
using PhysicsShapeFactory = FactoryOf<PhysicsShape>;

}  // namespace

bool RegisterSceneObjectCreator(int32_t kind, SceneObjectCreator creator) {
  return SceneObjectFactory::Instance().Register(kind, creator);
}

SceneObject* CreateSceneObjectOfKind(int32_t kind) {
  return SceneObjectFactory::Instance().CreateObject(kind);
}

bool RegisterPhysicsShapeCreator(int32_t kind, PhysicsShapeCreator creator) {
  return PhysicsShapeFactory::Instance().Register(kind, creator);
}

PhysicsShape* CreatePhysicsShapeOfKind(int32_t kind) {
  return PhysicsShapeFactory::Instance().CreateObject(kind);
}

}  // namespace Tamrin
