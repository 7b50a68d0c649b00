#include "engine/core/Stream.h"

#include <algorithm>
#include <cstring>

namespace Tamrin {

namespace {

template <class U>
bool WriteLittle(Stream& stream, U value) {
  uint8_t bytes[sizeof(U)];
  for (size_t i = 0; i < sizeof(U); ++i) bytes[i] = uint8_t(value >> (8 * i));
  return stream.PushBack(bytes, sizeof(U));
}

}  // namespace

bool StreamWrite(Stream& stream, uint8_t value) { return stream.PushBack(&value, 1); }
bool StreamWrite(Stream& stream, uint16_t value) { return WriteLittle(stream, value); }
bool StreamWrite(Stream& stream, uint32_t value) { return WriteLittle(stream, value); }
bool StreamWrite(Stream& stream, int32_t value) { return WriteLittle(stream, uint32_t(value)); }
bool StreamWrite(Stream& stream, uint64_t value) { return WriteLittle(stream, value); }
bool StreamWrite(Stream& stream, float value) {
  uint32_t bits;
  std::memcpy(&bits, &value, 4);
  return WriteLittle(stream, bits);
}

bool StreamWriteString(Stream& stream, const std::string& text) {
  if (text.size() > UINT32_MAX) return false;
  uint32_t length = uint32_t(text.size());
  if (!StreamWrite(stream, length)) return false;
  return length == 0 || stream.PushBack(text.data(), length);
}

bool StreamReadString(Stream& stream, std::string* text) {
  uint32_t length;
  if (!StreamRead(stream, &length)) return false;
  if (const uint8_t* bytes = stream.Take(length)) {
    text->assign(reinterpret_cast<const char*>(bytes), length);
    return true;
  }
  std::string result;
  constexpr uint32_t kPiece = 64 * 1024;
  char piece[kPiece];
  while (length > 0) {
    uint32_t n = std::min(length, kPiece);
    if (!stream.PopFront(piece, n)) return false;
    result.append(piece, n);
    length -= n;
  }
  *text = std::move(result);
  return true;
}

bool StreamWriteVersion(Stream& stream, uint32_t version) {
  stream.SetVersion(version);
  return StreamWrite(stream, version);
}

bool StreamReadVersion(Stream& stream) {
  uint32_t version;
  if (!StreamRead(stream, &version)) return false;
  stream.SetVersion(version);
  return true;
}

}  // namespace Tamrin
