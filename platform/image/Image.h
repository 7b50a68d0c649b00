#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// Decoded images as the texture loaders need them: every face and mip level laid out
// row by row, top row first.
namespace image {

enum class Format : uint32_t {
  Unknown = 0,
  RGBA8,    // 4 bytes per pixel, R first in memory
  BGRA8,    // 4 bytes per pixel, B first in memory
  BC1,      // 8 bytes per 4x4 block
  BC2,      // 16 bytes per 4x4 block
  BC3,      // 16 bytes per 4x4 block
  RGBA16F,  // 8 bytes per pixel
  RGBA32F,  // 16 bytes per pixel
};

enum class Kind : uint32_t { Texture2D, Cube, Texture3D };

struct Surface {
  uint32_t width = 0;
  uint32_t height = 0;
  uint32_t depth = 1;
  std::vector<uint8_t> bytes;
};

struct Image {
  Kind kind = Kind::Texture2D;
  Format format = Format::Unknown;
  uint32_t width = 0;
  uint32_t height = 0;
  uint32_t depth = 1;       // slices of a volume, 1 otherwise
  uint32_t faces = 1;       // 6 for cube maps
  uint32_t mipLevels = 0;
  // faces * mipLevels surfaces, face-major: surfaces[face * mipLevels + mip].
  std::vector<Surface> surfaces;

  const Surface& At(uint32_t face, uint32_t mip) const { return surfaces[face * mipLevels + mip]; }
};

bool IsCompressed(Format format);
// Bytes one row of pixels (or of 4x4 blocks, when compressed) occupies at a given width.
uint64_t RowPitch(Format format, uint32_t width);
// Number of rows (of blocks, when compressed) at a given height.
uint32_t RowCount(Format format, uint32_t height);
// Bytes one surface of the given size occupies; 0 for an unknown format.
uint64_t SurfaceSize(Format format, uint32_t width, uint32_t height, uint32_t depth);

// Decodes a whole image file in memory: DDS by our reader, TIFF by libtiff, and
// PNG, JPG, BMP, TGA and HDR by stb_image. Non-DDS images come as one mip level
// (RGBA8, or RGBA32F for HDR). False with a reason in `error` on any fault.
bool Decode(const uint8_t* data, size_t size, Image& out, std::string& error);

// Reads a DDS file; exposed for callers that know the kind.
bool DecodeDds(const uint8_t* data, size_t size, Image& out, std::string& error);

// Replaces the mip chain of an uncompressed 2D or cube image by the full chain down
// to 1x1, each level a 2x2 box filter of the one above. False for compressed or
// volume images, which keep what they have.
bool GenerateMips(Image& image);

}  // namespace image
