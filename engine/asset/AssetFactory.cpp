// Built as C++17: see AssetFactory.h.
#include "engine/asset/AssetFactory.h"

#include <loki/Factory.h>
#include <loki/Singleton.h>
#include <loki/SmallObj.h>

namespace Tamrin {

namespace {

// The creators are Loki small objects, so the factory must die before Loki's
// small-object allocator does.
using AssetFactory = Loki::SingletonHolder<Loki::Factory<AssetBase, uint32_t>, Loki::CreateUsingNew,
                                           Loki::LongevityLifetime::DieAsSmallObjectChild>;

}  // namespace

bool RegisterAssetCreator(uint32_t type, AssetCreator creator) {
  return AssetFactory::Instance().Register(type, creator);
}

AssetBase* CreateAssetOfKind(uint32_t type) { return AssetFactory::Instance().CreateObject(type); }

}  // namespace Tamrin
