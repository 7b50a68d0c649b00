#pragma once

#include "platform/os/Guid.h"

namespace Tamrin {

using Guid = Platform::GUID;

// A fresh random Guid.
inline Guid NewGuid() {
  Guid g;
  Platform::CoCreateGuid(&g);
  return g;
}

}  // namespace Tamrin
