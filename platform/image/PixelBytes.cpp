#include "platform/image/PixelBytes.h"

#include <cstring>

namespace image {

namespace {

uint32_t Le16(const uint8_t* p) { return uint32_t(p[0]) | uint32_t(p[1]) << 8; }
uint32_t Le32(const uint8_t* p) { return Le16(p) | Le16(p + 2) << 16; }

bool StartsWith(const uint8_t* data, size_t size, const char* magic) {
  const size_t n = std::strlen(magic);
  return size >= n && std::memcmp(data, magic, n) == 0;
}

bool Short(uint64_t start, uint64_t needed, size_t size, const char* format, std::string& error) {
  if (start <= size && needed <= size - start) return true;
  error = std::string(format) + " pixel data is cut short: " + std::to_string(size) + " bytes hold less than the " +
          std::to_string(needed) + " its header promises";
  return false;
}

bool IsSpace(uint8_t c) { return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r'; }

// Binary PNM: three numbers after the magic, each after blanks and comments; the
// pixels start one byte past the last digit.
bool PnmPresent(const uint8_t* data, size_t size, uint64_t w, uint64_t h, std::string& error) {
  size_t pos = 2;
  uint64_t maxValue = 0;
  for (int field = 0; field < 3; ++field) {
    while (pos < size && (IsSpace(data[pos]) || data[pos] == '#')) {
      if (data[pos] == '#')
        while (pos < size && data[pos] != '\n' && data[pos] != '\r') ++pos;
      else
        ++pos;
    }
    uint64_t value = 0;
    while (pos < size && data[pos] >= '0' && data[pos] <= '9' && value < (uint64_t(1) << 32))
      value = value * 10 + (data[pos++] - '0');
    maxValue = value;
  }
  const uint64_t channels = data[1] == '6' ? 3 : 1;
  return Short(pos + 1, w * h * channels * (maxValue > 255 ? 2 : 1), size, "PNM", error);
}

bool BmpPresent(const uint8_t* data, size_t size, uint64_t w, uint64_t h, std::string& error) {
  if (size < 30) return true;  // too short for the decoder to take
  const uint32_t infoSize = Le32(data + 14);
  const uint32_t bits = infoSize == 12 ? Le16(data + 24) : Le16(data + 28);
  const uint32_t compression = infoSize == 12 || size < 34 ? 0 : Le32(data + 30);
  if (compression != 0 && compression != 3) return true;  // run-length rows: no fixed size
  const uint64_t row = (w * bits + 31) / 32 * 4;
  return Short(Le32(data + 10), row * h, size, "BMP", error);
}

bool TgaPresent(const uint8_t* data, size_t size, uint64_t w, uint64_t h, std::string& error) {
  const uint8_t type = data[2];
  const bool indexed = type == 1 || type == 9;
  const uint64_t palette = indexed && data[1] ? uint64_t(Le16(data + 5)) * ((data[7] + 7) / 8) : 0;
  const uint64_t pixelBytes = (data[16] + 7) / 8;
  const uint64_t start = 18 + data[0] + palette;
  if (type >= 9) {
    // A run packet stands for at most 128 pixels.
    return Short(start, (w * h + 127) / 128 * (1 + pixelBytes), size, "TGA", error);
  }
  return Short(start, w * h * pixelBytes, size, "TGA", error);
}

// Radiance: header lines up to a blank one, then the resolution line. Rows of 8 to
// 32767 pixels may be run-length coded; the decoder reads the first row's start to
// choose, so the walk below follows exactly the bytes it will read.
bool HdrPresent(const uint8_t* data, size_t size, uint64_t w, uint64_t h, std::string& error) {
  size_t pos = 0;
  bool blank = false;
  while (pos < size && !blank) {
    const size_t lineStart = pos;
    while (pos < size && data[pos] != '\n') ++pos;
    blank = pos == lineStart;
    ++pos;
  }
  while (pos < size && data[pos] != '\n') ++pos;  // the resolution line
  ++pos;
  const bool runLength = w >= 8 && w < 32768 && pos + 3 <= size && data[pos] == 2 && data[pos + 1] == 2 &&
                         !(data[pos + 2] & 0x80);
  if (!runLength) return Short(pos, w * h * 4, size, "HDR", error);
  for (uint64_t row = 0; row < h; ++row) {
    if (pos + 4 > size) return Short(pos, 4, size, "HDR", error);
    if (data[pos] != 2 || data[pos + 1] != 2 || (data[pos + 2] & 0x80) || (uint64_t(data[pos + 2]) << 8 | data[pos + 3]) != w)
      return true;  // the decoder refuses this row itself
    pos += 4;
    for (int component = 0; component < 4; ++component) {
      for (uint64_t x = 0; x < w;) {
        if (pos >= size) return Short(pos, 1, size, "HDR", error);
        const uint8_t count = data[pos++];
        if (count > 128) {
          if (count - 128u > w - x) return true;
          x += count - 128u;
          pos += 1;
        } else {
          if (count > w - x) return true;
          x += count;
          pos += count;
        }
      }
      if (pos > size) return Short(pos, 0, size, "HDR", error);
    }
  }
  return true;
}

bool IsTga(const uint8_t* data, size_t size) {
  if (size < 18) return false;
  const uint8_t type = data[2];
  return type == 1 || type == 2 || type == 3 || type == 9 || type == 10 || type == 11;
}

}  // namespace

bool PixelBytesPresent(const uint8_t* data, size_t size, uint64_t w, uint64_t h, std::string& error) {
  if (StartsWith(data, size, "P5") || StartsWith(data, size, "P6")) return PnmPresent(data, size, w, h, error);
  if (StartsWith(data, size, "BM")) return BmpPresent(data, size, w, h, error);
  if (StartsWith(data, size, "#?")) return HdrPresent(data, size, w, h, error);
  if (StartsWith(data, size, "\x89PNG") || StartsWith(data, size, "\xFF\xD8") || StartsWith(data, size, "GIF8") ||
      StartsWith(data, size, "8BPS") || StartsWith(data, size, "\x53\x80\xF6\x34"))
    return true;
  if (IsTga(data, size)) return TgaPresent(data, size, w, h, error);
  return true;
}

uint64_t MaxPixelsPerByte(const uint8_t* data, size_t size) {
  // Every 8 x 8 block of a JPEG costs at least one bit for its first coefficient.
  if (StartsWith(data, size, "\xFF\xD8")) return 1024;
  // A 1-bit PNG of one colour comes near 8,300.
  return 16384;
}

}  // namespace image
