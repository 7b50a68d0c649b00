#pragma once

// The value types the script layer converts.

#include <cstdint>

#include "engine/core/Vec.h"

namespace Tamrin {

// The three-byte colour of entity-model values: byte 0 blue, 1 green, 2 red. Kept
// here until the entity-model values define it; the accessors below are the only
// place that knows its layout.
struct Color3B {
  uint8_t bytes[3] = {0, 0, 0};
};

inline uint8_t ColorByte(const Color3B& c, int index) { return c.bytes[index]; }
inline void SetColorByte(Color3B& c, int index, uint8_t value) { c.bytes[index] = value; }

}  // namespace Tamrin
