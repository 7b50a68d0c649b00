/*
 * Reads a DDS file from memory into an Image with one Surface per face and mip level. DecodeDds
 * checks the fixed header, settles the kind and pixel format from either the legacy fields or the
 * DX10 extension, and validates the sizes before it copies pixels. Formats that Image can hold are
 * copied as they are, while pixels described by bit masks are expanded to RGBA8 through
 * ConvertMasked and Channel. A single offset walks the data in file order: all mips of one face,
 * then the next face.
 */
#include "platform/image/Image.h"

#include <algorithm>
#include <cstring>

namespace image {
namespace {

constexpr uint32_t kHeaderEnd = 128;  // magic + 124-byte header
constexpr uint32_t kDx10End = kHeaderEnd + 20;
constexpr uint32_t kMaxDimension = 16384;

constexpr uint32_t kFlagMipCount = 0x20000;
constexpr uint32_t kFlagDepth = 0x800000;
constexpr uint32_t kPfAlphaPixels = 0x1;
constexpr uint32_t kPfAlpha = 0x2;
constexpr uint32_t kPfFourCC = 0x4;
constexpr uint32_t kPfRgb = 0x40;
constexpr uint32_t kPfLuminance = 0x20000;
constexpr uint32_t kCaps2Cube = 0x200;
constexpr uint32_t kCaps2AllFaces = 0xFC00;
constexpr uint32_t kCaps2Volume = 0x200000;

// Builds the value byte by byte, so neither the host's byte order nor the alignment of p matters.
uint32_t U32(const uint8_t* p) {
  return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

constexpr uint32_t FourCC(char a, char b, char c, char d) {
  return uint32_t(uint8_t(a)) | uint32_t(uint8_t(b)) << 8 | uint32_t(uint8_t(c)) << 16 |
         uint32_t(uint8_t(d)) << 24;
}

// DXT2 and DXT4 differ from DXT3 and DXT5 in having premultiplied alpha, and that difference is
// not passed on. Some codes are plain numbers instead of four letters.
Format FromFourCC(uint32_t code) {
  switch (code) {
    case FourCC('D', 'X', 'T', '1'): return Format::BC1;
    case FourCC('D', 'X', 'T', '2'):
    case FourCC('D', 'X', 'T', '3'): return Format::BC2;
    case FourCC('D', 'X', 'T', '4'):
    case FourCC('D', 'X', 'T', '5'): return Format::BC3;
    case 113: return Format::RGBA16F;
    case 116: return Format::RGBA32F;
    default: return Format::Unknown;
  }
}

// Where two numbers share a case, the caller cannot tell from the Format which one the file had.
Format FromDxgi(uint32_t dxgi) {
  switch (dxgi) {
    case 28: case 29: return Format::RGBA8;
    case 87: case 91: return Format::BGRA8;
    case 71: case 72: return Format::BC1;
    case 74: case 75: return Format::BC2;
    case 77: case 78: return Format::BC3;
    case 10: return Format::RGBA16F;
    case 2: return Format::RGBA32F;
    default: return Format::Unknown;
  }
}

// One channel of a masked pixel, scaled to 0..255.
uint8_t Channel(uint32_t pixel, uint32_t mask) {
  if (mask == 0) return 0;
  uint32_t shift = 0;
  while (((mask >> shift) & 1u) == 0) ++shift;
  uint32_t max = mask >> shift;
  uint32_t v = (pixel & mask) >> shift;
  // Adding max / 2 rounds to nearest. With mask 0xF800 the shift is 11 and max is 31, so a stored
  // 16 gives (16 * 255 + 15) / 31 = 132. The product needs 64 bits because a mask may span all 32.
  return uint8_t((uint64_t(v) * 255u + max / 2) / max);
}

struct Masked {
  uint32_t bytesPerPixel, r, g, b, a;
  bool luminance;
};

// Reads tightly packed little-endian pixels of 1 to 4 bytes. Luminance repeats the red mask's
// value in all three colours, and a zero alpha mask means opaque.
void ConvertMasked(const uint8_t* src, uint64_t pixels, const Masked& m, uint8_t* dst) {
  for (uint64_t i = 0; i < pixels; ++i, src += m.bytesPerPixel, dst += 4) {
    uint32_t px = 0;
    for (uint32_t k = 0; k < m.bytesPerPixel; ++k) px |= uint32_t(src[k]) << (8 * k);
    uint8_t r = Channel(px, m.r);
    dst[0] = r;
    dst[1] = m.luminance ? r : Channel(px, m.g);
    dst[2] = m.luminance ? r : Channel(px, m.b);
    dst[3] = m.a ? Channel(px, m.a) : 255;
  }
}

}  // namespace

bool DecodeDds(const uint8_t* data, size_t size, Image& out, std::string& error) {
  out = Image{};
  if (size < kHeaderEnd || std::memcmp(data, "DDS ", 4) != 0) {
    error = "not a DDS file";
    return false;
  }
  if (U32(data + 4) != 124 || U32(data + 76) != 32) {
    error = "DDS header size is wrong";
    return false;
  }
  const uint32_t flags = U32(data + 8);
  const uint32_t height = U32(data + 12);
  const uint32_t width = U32(data + 16);
  uint32_t depth = (flags & kFlagDepth) ? U32(data + 24) : 1;
  uint32_t mips = (flags & kFlagMipCount) ? U32(data + 28) : 1;
  const uint32_t pfFlags = U32(data + 80);
  const uint32_t fourCC = U32(data + 84);
  const uint32_t caps2 = U32(data + 112);
  if (mips == 0) mips = 1;
  if (depth == 0) depth = 1;

  Kind kind = Kind::Texture2D;
  if (caps2 & kCaps2Cube) kind = Kind::Cube;
  else if (caps2 & kCaps2Volume) kind = Kind::Texture3D;
  if (kind == Kind::Cube && (caps2 & kCaps2AllFaces) != kCaps2AllFaces) {
    error = "DDS cube map lacks faces";
    return false;
  }

  size_t offset = kHeaderEnd;
  Format format = Format::Unknown;
  Masked masked{};
  bool convert = false;
  // Tested before the plain FourCC case, since DX10 files set the same flag and FromFourCC would
  // reject their code.
  if ((pfFlags & kPfFourCC) && fourCC == FourCC('D', 'X', '1', '0')) {
    if (size < kDx10End) {
      error = "DDS extended header is cut short";
      return false;
    }
    format = FromDxgi(U32(data + 128));
    const uint32_t dimension = U32(data + 132);
    const uint32_t misc = U32(data + 136);
    const uint32_t arraySize = U32(data + 140);
    if (arraySize != 1) {
      error = "DDS texture arrays are not supported";
      return false;
    }
    // The extended header overrides the kind worked out from caps2.
    if (misc & 0x4) kind = Kind::Cube;
    else if (dimension == 4) kind = Kind::Texture3D;
    else kind = Kind::Texture2D;
    offset = kDx10End;
  } else if (pfFlags & kPfFourCC) {
    format = FromFourCC(fourCC);
  } else if (pfFlags & (kPfRgb | kPfLuminance | kPfAlpha)) {
    const uint32_t bits = U32(data + 88);
    if (bits != 8 && bits != 16 && bits != 24 && bits != 32) {
      error = "DDS bit count is not supported";
      return false;
    }
    masked.bytesPerPixel = bits / 8;
    masked.r = U32(data + 92);
    masked.g = U32(data + 96);
    masked.b = U32(data + 100);
    masked.a = (pfFlags & (kPfAlphaPixels | kPfAlpha)) ? U32(data + 104) : 0;
    masked.luminance = (pfFlags & kPfLuminance) != 0;
    // Alpha-only files get black colour, whatever their colour mask fields contain.
    if (pfFlags & kPfAlpha && !(pfFlags & (kPfRgb | kPfLuminance))) masked.r = masked.g = masked.b = 0;
    format = Format::RGBA8;
    convert = true;
  }
  if (format == Format::Unknown) {
    error = "DDS pixel format is not supported";
    return false;
  }
  // A depth given for a 2D or cube image is ignored, so it cannot affect the size and mip checks
  // below.
  if (kind != Kind::Texture3D) depth = 1;
  if (width == 0 || height == 0 || width > kMaxDimension || height > kMaxDimension ||
      depth > 2048) {
    error = "DDS size is out of range";
    return false;
  }
  uint32_t maxMips = 1;
  // Counts halvings of the largest side down to 1: 256 x 64 allows 9 levels.
  for (uint32_t m = std::max({width, height, depth}); m > 1; m >>= 1) ++maxMips;
  if (mips > maxMips) {
    error = "DDS mip count exceeds the size";
    return false;
  }
  if (IsCompressed(format) && kind == Kind::Texture3D) {
    error = "compressed DDS volumes are not supported";
    return false;
  }

  out.kind = kind;
  out.format = format;
  out.width = width;
  out.height = height;
  out.depth = depth;
  out.faces = kind == Kind::Cube ? 6 : 1;
  out.mipLevels = mips;
  for (uint32_t face = 0; face < out.faces; ++face) {
    uint32_t w = width, h = height, d = depth;
    for (uint32_t mip = 0; mip < mips; ++mip) {
      Surface s;
      s.width = w;
      s.height = h;
      s.depth = d;
      const uint64_t pixels = uint64_t(w) * h * d;
      const uint64_t stored = convert ? pixels * masked.bytesPerPixel : SurfaceSize(format, w, h, d);
      // The subtraction cannot wrap: offset starts within the checked header size and grows only
      // by amounts that passed this test. It also runs before the allocation, so a converted
      // surface takes at most four times the bytes the file holds for it.
      if (stored > size - offset) {
        error = "DDS data is cut short";
        out = Image{};
        return false;
      }
      if (convert) {
        s.bytes.resize(pixels * 4);
        ConvertMasked(data + offset, pixels, masked, s.bytes.data());
      } else {
        s.bytes.assign(data + offset, data + offset + stored);
      }
      offset += stored;
      out.surfaces.push_back(std::move(s));
      // Sides stop at 1, so a 4 x 1 image goes on to 2 x 1 and 1 x 1.
      w = std::max(1u, w / 2);
      h = std::max(1u, h / 2);
      d = std::max(1u, d / 2);
    }
  }
  return true;
}

}  // namespace image
