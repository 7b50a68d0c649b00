#pragma once

#include <algorithm>
#include <cstdint>
#include <vector>

#include "engine/core/Stream.h"

namespace Tamrin {

// Reads `count` items in bounded pieces, so a damaged count fails at the end of the
// data instead of reserving the memory it names. Little-endian, item by item.
template <class T>
bool StreamReadArray(Stream& stream, uint32_t count, std::vector<T>& out) {
  static_assert(sizeof(T) <= 4);
  constexpr uint32_t kPieceItems = 16 * 1024;
  std::vector<T> result;
  uint8_t piece[kPieceItems * sizeof(T)];
  while (count > 0) {
    uint32_t n = std::min(count, kPieceItems);
    if (!stream.PopFront(piece, n * uint32_t(sizeof(T)))) return false;
    for (uint32_t i = 0; i < n; ++i) {
      uint32_t value = 0;
      for (uint32_t b = 0; b < sizeof(T); ++b) value |= uint32_t(piece[i * sizeof(T) + b]) << (8 * b);
      result.push_back(T(value));
    }
    count -= n;
  }
  out = std::move(result);
  return true;
}

// One write of all items, little-endian; an empty array is not written.
template <class T>
bool StreamWriteArray(Stream& stream, const std::vector<T>& items) {
  static_assert(sizeof(T) <= 4);
  if (items.empty()) return true;
  if (items.size() * sizeof(T) > UINT32_MAX) return false;
  std::vector<uint8_t> bytes(items.size() * sizeof(T));
  for (size_t i = 0; i < items.size(); ++i)
    for (size_t b = 0; b < sizeof(T); ++b) bytes[i * sizeof(T) + b] = uint8_t(uint32_t(items[i]) >> (8 * b));
  return stream.PushBack(bytes.data(), uint32_t(bytes.size()));
}

}  // namespace Tamrin
