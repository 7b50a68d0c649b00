// Built as C++17: see EntityModelPropertyFactory.h.
#include "engine/world/EntityModelPropertyFactory.h"

#include <loki/Factory.h>
#include <loki/Singleton.h>
#include <loki/SmallObj.h>

namespace Tamrin {

namespace {

// The creators are Loki small objects, so the factory must die before Loki's
// small-object allocator does.
using PropertyFactory =
    Loki::SingletonHolder<Loki::Factory<EntityModelProperty, uint32_t>, Loki::CreateUsingNew,
                          Loki::LongevityLifetime::DieAsSmallObjectChild>;

}  // namespace

bool RegisterEntityModelPropertyCreator(uint32_t kind, EntityModelPropertyCreator creator) {
  return PropertyFactory::Instance().Register(kind, creator);
}

EntityModelProperty* CreateEntityModelProperty(uint32_t kind) {
  return PropertyFactory::Instance().CreateObject(kind);
}

}  // namespace Tamrin
