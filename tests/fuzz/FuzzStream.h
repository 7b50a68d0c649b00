/*
 * A pair of in-memory streams, one that can only be read and one that can only be written. The
 * unsupported direction returns false, so a load that tries to write, or a save that tries to
 * read, meets an ordinary failure.
 */
#pragma once

#include <cstdint>
#include <cstring>
#include <vector>

#include "engine/core/Stream.h"

namespace Fuzz {

// Reads a fuzz input in place, with the engine streams' whole-item rule.
class MemoryStream : public Tamrin::Stream {
 public:
  MemoryStream(const uint8_t* data, size_t size) : m_data(data), m_size(size) {}
  bool PushBack(const void*, uint32_t) override { return false; }
  bool PopFront(void* bytes, uint32_t count) override {
    // The subtraction cannot wrap, because m_at never passes m_size. With 10 bytes and m_at at 8,
    // a read of 4 fails, copies nothing and leaves m_at at 8.
    if (count == 0 || m_size - m_at < count) return false;
    std::memcpy(bytes, m_data + m_at, count);
    m_at += count;
    return true;
  }

 private:
  const uint8_t* m_data;
  size_t m_size;
  size_t m_at = 0;
};

// Collects what a save writes.
class GrowingStream : public Tamrin::Stream {
 public:
  bool PushBack(const void* bytes, uint32_t count) override {
    if (count == 0) return false;
    const uint8_t* p = static_cast<const uint8_t*>(bytes);
    data.insert(data.end(), p, p + count);
    return true;
  }
  bool PopFront(void*, uint32_t) override { return false; }

  std::vector<uint8_t> data;
};

}  // namespace Fuzz
