// Byte-by-byte fixture builders for the network tests, independent of the library.
#pragma once

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace HandBytes {

using Bytes = std::vector<std::uint8_t>;

inline void u8(Bytes& b, std::uint8_t v) { b.push_back(v); }
inline void u16(Bytes& b, std::uint16_t v) {
  b.push_back(std::uint8_t(v & 0xFF));
  b.push_back(std::uint8_t(v >> 8));
}
inline void u32(Bytes& b, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) b.push_back(std::uint8_t((v >> (8 * i)) & 0xFF));
}
inline void f32(Bytes& b, float v) {
  std::uint32_t bits;
  std::memcpy(&bits, &v, 4);
  u32(b, bits);
}
inline void name(Bytes& b, const std::string& text) {
  for (std::size_t i = 0; i < 32; ++i) b.push_back(i < text.size() ? std::uint8_t(text[i]) : 0);
}
inline void zeros(Bytes& b, std::size_t n) { b.insert(b.end(), n, 0); }

// The scrambling recurrence written out for fixtures: state from 0xC1A7, each
// scrambled byte c fed back as s = (s + c) * 0x6B1D + 0x3C59.
inline void scrambleInPlace(std::uint8_t* p, std::size_t n) {
  std::uint16_t s = 0xC1A7;
  for (std::size_t i = 0; i < n; ++i) {
    std::uint8_t c = std::uint8_t(p[i] ^ (s >> 8));
    p[i] = c;
    s = std::uint16_t(((s + c) * 0x6B1Du + 0x3C59u) & 0xFFFFu);
  }
}

// A frame as a peer puts it on the wire; lengthOverride writes a different length word.
inline Bytes frame(std::uint32_t sequence, std::uint32_t protocol, const Bytes& payload,
                   std::int64_t lengthOverride = -1) {
  Bytes b;
  u32(b, lengthOverride >= 0 ? std::uint32_t(lengthOverride) : std::uint32_t(payload.size() + 12));
  u32(b, sequence);
  u32(b, protocol);
  b.insert(b.end(), payload.begin(), payload.end());
  scrambleInPlace(b.data() + 4, b.size() - 4);
  return b;
}

inline Bytes pattern(std::size_t n, std::uint8_t seed) {
  Bytes b(n);
  for (std::size_t i = 0; i < n; ++i) b[i] = std::uint8_t(seed + i * 7);
  return b;
}

}  // namespace HandBytes
