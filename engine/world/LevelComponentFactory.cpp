// Built as C++17: see LevelComponentFactory.h.
#include "engine/world/LevelComponentFactory.h"

#include <loki/Factory.h>
#include <loki/Singleton.h>
#include <loki/SmallObj.h>

namespace Tamrin {

namespace {

// The creators are Loki small objects, so the factory must die before Loki's
// small-object allocator does.
using Factory =
    Loki::SingletonHolder<Loki::Factory<LevelComponent, uint32_t, LOKI_TYPELIST_1(Level*)>,
                          Loki::CreateUsingNew, Loki::LongevityLifetime::DieAsSmallObjectChild>;

}  // namespace

bool RegisterLevelComponentCreator(uint32_t kind, LevelComponentCreator creator) {
  return Factory::Instance().Register(kind, creator);
}

void ReplaceLevelComponentCreator(uint32_t kind, LevelComponentCreator creator) {
  Factory::Instance().Unregister(kind);
  Factory::Instance().Register(kind, creator);
}

LevelComponent* CreateLevelComponent(uint32_t kind, Level* level) {
  return Factory::Instance().CreateObject(kind, level);
}

}  // namespace Tamrin
