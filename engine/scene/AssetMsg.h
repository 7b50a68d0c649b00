#pragma once

#include <cstdint>

#include "engine/core/Message.h"
#include "engine/render/AssetLocation.h"

namespace Tamrin {

// Tells users of content that an asset was added (2), removed (3) or modified (4).
class AssetMsg : public Message {
 public:
  AssetMsg(const AssetLocation& location_, int32_t type) : Message(type), location(location_) {}
  static RefPtr<AssetMsg> Create(const AssetLocation& location, int32_t type) {
    return RefPtr<AssetMsg>(new AssetMsg(location, type));
  }

  AssetLocation location;
};

}  // namespace Tamrin
