#pragma once

#include <cstdint>

namespace Zemtal {

// Hides every frame byte after the length word. Both programs must use these three
// values; changing one breaks every peer built with the old ones.
class PacketScrambler {
 public:
  static constexpr std::uint16_t kInitialState = 0xC1A7;
  static constexpr std::uint16_t kMultiplier = 0x6B1D;
  static constexpr std::uint16_t kIncrement = 0x3C59;

  // Both work in place (dst may equal src); false and nothing touched on a null
  // pointer or a zero length.
  static bool scramble(std::uint8_t* dst, std::uint32_t length, const std::uint8_t* src);
  static bool unscramble(const std::uint8_t* src, std::uint32_t length, std::uint8_t* dst);
};

}  // namespace Zemtal
