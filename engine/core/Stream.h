#pragma once

#include <cstdint>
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

  const std::string& GetName() const { return m_name; }
  void SetName(const std::string& name) { m_name = name; }

  // The record version: a reader keeps the word it read, a writer the one it writes.
  uint32_t GetVersion() const { return m_version; }
  void SetVersion(uint32_t version) { m_version = version; }

 protected:
  std::string m_name;
  uint32_t m_version = 0;
};

// Fixed-width little-endian fields, written and read one at a time.
bool StreamWrite(Stream& stream, uint8_t value);
bool StreamWrite(Stream& stream, uint16_t value);
bool StreamWrite(Stream& stream, uint32_t value);
bool StreamWrite(Stream& stream, int32_t value);
bool StreamWrite(Stream& stream, uint64_t value);
bool StreamWrite(Stream& stream, float value);
bool StreamRead(Stream& stream, uint8_t* value);
bool StreamRead(Stream& stream, uint16_t* value);
bool StreamRead(Stream& stream, uint32_t* value);
bool StreamRead(Stream& stream, int32_t* value);
bool StreamRead(Stream& stream, uint64_t* value);
bool StreamRead(Stream& stream, float* value);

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
