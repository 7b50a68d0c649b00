#pragma once

#include <cstdint>

#include "engine/core/Guid.h"

namespace Tamrin {

class Stream;

// Where an asset lives: 28 bytes in every record that refers to content.
struct AssetLocation {
  static constexpr uint32_t kTextureType = 4;
  static constexpr uint32_t kRecordSize = 28;

  uint32_t type = 0;
  Guid guid;
  int32_t index = -1;
  int32_t package = -1;

  // {type, a new Guid, -1, -1}
  static AssetLocation MakeEmpty(uint32_t type = 0);
  bool operator==(const AssetLocation&) const = default;

  bool Write(Stream& stream) const;
  bool Read(Stream& stream);
};

}  // namespace Tamrin
