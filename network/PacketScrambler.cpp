/*
 * XORs each byte with the high half of a 16-bit state that every scrambled byte drives forward.
 * Both directions feed the scrambled byte, not the clear one, into step, so they run through the
 * same states and unscramble reverses scramble.
 */
#include "network/PacketScrambler.h"

namespace Zemtal {
namespace {

inline std::uint16_t step(std::uint16_t state, std::uint8_t scrambled) {
  return std::uint16_t((std::uint32_t(std::uint16_t(state + scrambled)) * PacketScrambler::kMultiplier +
                        PacketScrambler::kIncrement) & 0xFFFFu);
}

}  // namespace

bool PacketScrambler::scramble(std::uint8_t* dst, std::uint32_t length, const std::uint8_t* src) {
  if (!dst || !src || length == 0) return false;
  std::uint16_t state = kInitialState;
  for (std::uint32_t i = 0; i < length; ++i) {
    std::uint8_t c = std::uint8_t(src[i] ^ (state >> 8));
    dst[i] = c;
    state = step(state, c);
  }
  return true;
}

bool PacketScrambler::unscramble(const std::uint8_t* src, std::uint32_t length, std::uint8_t* dst) {
  if (!dst || !src || length == 0) return false;
  std::uint16_t state = kInitialState;
  for (std::uint32_t i = 0; i < length; ++i) {
    // Kept aside because dst may be src, and step needs the scrambled byte after the write.
    std::uint8_t c = src[i];
    dst[i] = std::uint8_t(c ^ (state >> 8));
    state = step(state, c);
  }
  return true;
}

}  // namespace Zemtal
