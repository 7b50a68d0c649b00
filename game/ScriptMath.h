#pragma once

// The value types the script layer converts. The engine's vector header is not in
// the tree yet: these stand-ins have the same names and members (x, y, z; colour
// bytes 0 blue, 1 green, 2 red) and are the one place to switch to it.

#include <cstdint>

namespace Tamrin {

struct Vec2I {
  int32_t x = 0;
  int32_t y = 0;
};

struct Vec3F {
  float x = 0.0f;
  float y = 0.0f;
  float z = 0.0f;
};

struct Color3B {
  uint8_t bytes[3] = {0, 0, 0};
};

// Colour byte access, kept here so the converters never depend on the layout.
inline uint8_t ColorByte(const Color3B& c, int index) { return c.bytes[index]; }
inline void SetColorByte(Color3B& c, int index, uint8_t value) { c.bytes[index] = value; }

}  // namespace Tamrin
