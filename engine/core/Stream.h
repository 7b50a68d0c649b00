#pragma once

#include <bit>
#include <cstdint>
#include <cstring>
#include <string>

#include "engine/core/MemObj.h"

namespace Tamrin {

// A byte stream that moves whole items: a push or pop either moves every byte asked
// for or fails. Zero bytes is not an item and fails too.
class Stream : public MemObj {
 public:
  Stream() = default;
  ~Stream() override = default;

  virtual bool PushBack(const void* bytes, uint32_t count) = 0;
  virtual bool PopFront(void* bytes, uint32_t count) = 0;

  // PopFront for the bytes of the read window, without a call: a record's fields are
  // a few bytes each. Bytes beyond the window, and every failure, go to PopFront.
  bool Read(void* bytes, uint32_t count) {
    if (count == 0 || size_t(m_readEnd - m_readAt) < count) return PopFront(bytes, count);
    std::memcpy(bytes, m_readAt, count);
    m_readAt += count;
    return true;
  }

  // The next count bytes of the window, consumed, or null (nothing consumed) when the
  // window holds fewer.
  const uint8_t* Take(uint32_t count) {
    if (size_t(m_readEnd - m_readAt) < count) return nullptr;
    const uint8_t* bytes = m_readAt;
    m_readAt += count;
    return bytes;
  }

  const std::string& GetName() const { return m_name; }
  void SetName(const std::string& name) { m_name = name; }

  // The record version: a reader keeps the word it read, a writer the one it writes.
  uint32_t GetVersion() const { return m_version; }
  void SetVersion(uint32_t version) { m_version = version; }

 protected:
  // A reader that holds its next bytes in memory shows them here; PopFront must
  // consume from the same window.
  const uint8_t* m_readAt = nullptr;
  const uint8_t* m_readEnd = nullptr;
  std::string m_name;
  uint32_t m_version = 0;
};

namespace StreamDetail {
template <class U>
inline bool ReadLittle(Stream& stream, U* value) {
  uint8_t bytes[sizeof(U)];
  if (!stream.Read(bytes, sizeof(U))) return false;
  if constexpr (std::endian::native == std::endian::little) {
    std::memcpy(value, bytes, sizeof(U));
  } else {
    U result = 0;
    for (size_t i = 0; i < sizeof(U); ++i) result |= U(bytes[i]) << (8 * i);
    *value = result;
  }
  return true;
}
}  // namespace StreamDetail

// Fixed-width little-endian fields, written and read one at a time.
bool StreamWrite(Stream& stream, uint8_t value);
bool StreamWrite(Stream& stream, uint16_t value);
bool StreamWrite(Stream& stream, uint32_t value);
bool StreamWrite(Stream& stream, int32_t value);
bool StreamWrite(Stream& stream, uint64_t value);
bool StreamWrite(Stream& stream, float value);
inline bool StreamRead(Stream& stream, uint8_t* value) { return stream.Read(value, 1); }
inline bool StreamRead(Stream& stream, uint16_t* value) { return StreamDetail::ReadLittle(stream, value); }
inline bool StreamRead(Stream& stream, uint32_t* value) { return StreamDetail::ReadLittle(stream, value); }
inline bool StreamRead(Stream& stream, int32_t* value) {
  uint32_t bits;
  if (!StreamDetail::ReadLittle(stream, &bits)) return false;
  *value = int32_t(bits);
  return true;
}
inline bool StreamRead(Stream& stream, uint64_t* value) { return StreamDetail::ReadLittle(stream, value); }
inline bool StreamRead(Stream& stream, float* value) {
  uint32_t bits;
  if (!StreamDetail::ReadLittle(stream, &bits)) return false;
  std::memcpy(value, &bits, 4);
  return true;
}

// A text is its u32 length, then its bytes only when there are any: an empty push
// would fail.
bool StreamWriteString(Stream& stream, const std::string& text);
// Reads in bounded pieces, so a damaged length fails at the end of the data instead
// of reserving memory it names.
bool StreamReadString(Stream& stream, std::string* text);

// The version word at the head of a record: written from, and read into, the
// stream's version.
bool StreamWriteVersion(Stream& stream, uint32_t version);
bool StreamReadVersion(Stream& stream);

}  // namespace Tamrin
