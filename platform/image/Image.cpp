/*
 * Turns image files in memory into Image values and builds mip chains for them. Decode looks at
 * the first four bytes and sends the data to DecodeDds, DecodeTiff or, for everything else,
 * DecodeStb. The TIFF and stb paths feed their libraries through small in-memory file objects, and
 * both check the claimed size against the file's length before they decode, so a tiny file cannot
 * demand a huge buffer. RowPitch, RowCount and SurfaceSize hold the layout arithmetic that the DDS
 * reader and GenerateMips rely on.
 */
#include "platform/image/Image.h"

#include "platform/image/PixelBytes.h"

#include <stb_image.h>
#include <tiffio.h>

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <string>
#include <type_traits>

namespace image {

bool IsCompressed(Format format) {
  return format == Format::BC1 || format == Format::BC2 || format == Format::BC3;
}

uint64_t RowPitch(Format format, uint32_t width) {
  switch (format) {
    case Format::RGBA8:
    case Format::BGRA8: return uint64_t(width) * 4;
    case Format::RGBA16F: return uint64_t(width) * 8;
    case Format::RGBA32F: return uint64_t(width) * 16;
    // Partial blocks take up a whole one: a width of 5 is (5 + 3) / 4 = 2 blocks, or 16 bytes in
    // BC1.
    case Format::BC1: return uint64_t((width + 3) / 4) * 8;
    case Format::BC2:
    case Format::BC3: return uint64_t((width + 3) / 4) * 16;
    default: return 0;
  }
}

uint32_t RowCount(Format format, uint32_t height) {
  return IsCompressed(format) ? (height + 3) / 4 : height;
}

// A 5 x 5 BC1 surface is 16 bytes per row times 2 block rows, 32 bytes. The 64-bit pitch keeps the
// whole product in 64 bits.
uint64_t SurfaceSize(Format format, uint32_t width, uint32_t height, uint32_t depth) {
  return RowPitch(format, width) * RowCount(format, height) * depth;
}

namespace {

constexpr int kMaxDimension = 16384;
// Stated limits checked before any pixel is allocated: the size of the largest image
// we decode (8192 x 8192), and how many pixels one byte of a file can stand for.
constexpr uint64_t kMaxPixels = uint64_t(1) << 26;

// Whether a file of `size` bytes may decode to w x h pixels; the reason when not.
bool PlausibleSize(uint64_t w, uint64_t h, size_t size, std::string& error, uint64_t maxPixelsPerByte = 16384) {
  if (w == 0 || h == 0 || w > uint64_t(kMaxDimension) || h > uint64_t(kMaxDimension)) {
    error = "image size is out of range";
    return false;
  }
  // Both sides can be in range and still fail here: 16384 x 4096 is exactly 2^26 pixels and
  // passes, 16384 x 8192 does not.
  if (w * h > kMaxPixels) {
    error = "image of " + std::to_string(w) + " x " + std::to_string(h) + " pixels is larger than " +
            std::to_string(kMaxPixels) + " pixels";
    return false;
  }
  // At the default ratio an 8192 x 8192 image needs a file of at least 2^26 / 16384 = 4096 bytes.
  if (w * h > uint64_t(size) * maxPixelsPerByte) {
    error = "image of " + std::to_string(w) + " x " + std::to_string(h) + " pixels cannot fit in " +
            std::to_string(size) + " bytes";
    return false;
  }
  return true;
}

// The handle libtiff passes back to the callbacks below. It borrows the caller's bytes, and pos
// stays within 0..size.
struct MemoryFile {
  const uint8_t* data;
  toff_t size;
  toff_t pos;
};

tsize_t TiffRead(thandle_t h, tdata_t buf, tsize_t n) {
  auto* f = static_cast<MemoryFile*>(h);
  if (n <= 0 || f->pos >= f->size) return 0;
  toff_t left = f->size - f->pos;
  toff_t count = std::min<toff_t>(left, toff_t(n));
  std::memcpy(buf, f->data + f->pos, count);
  f->pos += count;
  return tsize_t(count);
}
tsize_t TiffWrite(thandle_t, tdata_t, tsize_t) { return 0; }
toff_t TiffSeek(thandle_t h, toff_t off, int whence) {
  auto* f = static_cast<MemoryFile*>(h);
  toff_t base = whence == SEEK_SET ? 0 : whence == SEEK_CUR ? f->pos : f->size;
  // toff_t is unsigned, so a negative offset arrives as a huge value and is refused too. Comparing
  // base with size - off avoids an overflow in base + off, and a failed seek leaves pos alone.
  if (off > f->size || base > f->size - off) return toff_t(-1);  // reading past the end fails
  f->pos = base + off;
  return f->pos;
}
int TiffClose(thandle_t) { return 0; }
toff_t TiffSize(thandle_t h) { return static_cast<MemoryFile*>(h)->size; }
// Returning 0 declines memory mapping, so libtiff fetches its data through TiffRead.
int TiffMap(thandle_t, tdata_t*, toff_t*) { return 0; }
void TiffUnmap(thandle_t, tdata_t, toff_t) {}

// Points at the message text of the DecodeTiff call running on this thread, and is null outside
// such a call.
thread_local std::string* tiffError = nullptr;
void TiffErrorHandler(const char* module, const char* fmt, va_list ap) {
  char text[512];
  std::vsnprintf(text, sizeof text, fmt, ap);
  // Keeps the first message, as later ones tend to be consequences of it.
  if (tiffError && tiffError->empty()) *tiffError = std::string(module ? module : "tiff") + ": " + text;
}
void TiffQuiet(const char*, const char*, va_list) {}

// Every strip or tile the directory names lies wholly inside the file.
bool TiffDataPresent(TIFF* tif, size_t size) {
  const uint32_t count = TIFFIsTiled(tif) ? TIFFNumberOfTiles(tif) : TIFFNumberOfStrips(tif);
  if (count == 0) return false;
  for (uint32_t i = 0; i < count; ++i) {
    const uint64_t offset = TIFFGetStrileOffset(tif, i);
    const uint64_t bytes = TIFFGetStrileByteCount(tif, i);
    // Comparing bytes with size - offset, after offset is known to be within size, avoids the
    // overflow that offset + bytes could have.
    if (bytes == 0 || offset > size || bytes > size - offset) return false;
  }
  return true;
}

bool DecodeTiff(const uint8_t* data, size_t size, Image& out, std::string& error) {
  MemoryFile file{data, toff_t(size), 0};
  std::string tiffText;
  tiffError = &tiffText;
  TIFFErrorHandler oldError = TIFFSetErrorHandler(TiffErrorHandler);
  TIFFErrorHandler oldWarning = TIFFSetWarningHandler(TiffQuiet);
  bool ok = false;
  TIFF* tif = TIFFClientOpen("memory", "rm", &file, TiffRead, TiffWrite, TiffSeek, TiffClose,
                             TiffSize, TiffMap, TiffUnmap);
  if (tif) {
    uint32_t w = 0, h = 0;
    TIFFGetField(tif, TIFFTAG_IMAGEWIDTH, &w);
    TIFFGetField(tif, TIFFTAG_IMAGELENGTH, &h);
    std::string sizeText;
    if (!PlausibleSize(w, h, size, sizeText)) {
      // Replaces anything libtiff reported while opening, so the caller gets the reason that
      // stopped the decode.
      tiffText = "TIFF: " + sizeText;
    } else if (!TiffDataPresent(tif, size)) {
      tiffText = "TIFF image data is missing or cut short";
    } else {
      std::vector<uint32_t> raster(size_t(w) * h);
      // Asks for the top row first, as Surface expects; the 1 makes libtiff stop at the first read
      // error instead of returning a partly filled raster.
      if (TIFFReadRGBAImageOriented(tif, w, h, raster.data(), ORIENTATION_TOPLEFT, 1)) {
        Surface s;
        s.width = w;
        s.height = h;
        s.bytes.resize(raster.size() * 4);
        for (size_t i = 0; i < raster.size(); ++i) {
          // libtiff packs each pixel into one 32-bit integer. Taking it apart with its macros
          // gives R, G, B, A byte order on any host.
          s.bytes[i * 4 + 0] = uint8_t(TIFFGetR(raster[i]));
          s.bytes[i * 4 + 1] = uint8_t(TIFFGetG(raster[i]));
          s.bytes[i * 4 + 2] = uint8_t(TIFFGetB(raster[i]));
          s.bytes[i * 4 + 3] = uint8_t(TIFFGetA(raster[i]));
        }
        out.format = Format::RGBA8;
        out.width = w;
        out.height = h;
        out.mipLevels = 1;
        out.surfaces.push_back(std::move(s));
        ok = true;
      }
    }
    TIFFClose(tif);
  }
  TIFFSetErrorHandler(oldError);
  TIFFSetWarningHandler(oldWarning);
  tiffError = nullptr;
  // out is filled only after a complete read, so a failure leaves it as the caller passed it.
  if (!ok) error = tiffText.empty() ? "TIFF could not be read" : tiffText;
  return ok;
}

// The file as stb reads it, noting whether a decoder ever asked for bytes past the
// end: stb fills such a gap with zeros and reports success, so a truncated or
// header-only file would decode into a blank picture. Past the end it first reads
// `fillerLeft` bytes of filler and only then stb's endless zeros, which stall the
// HDR run-length decoder (a run of 0 forever); the filler's end lets loops that wait
// for the end of the file stop (endless 0xFF would stall JPEG marker scans instead).
struct StbSource {
  static constexpr uint8_t kFiller = 0x81;
  const uint8_t* data;
  size_t size;
  size_t fillerLeft = 0;
  size_t pos = 0;
  bool wantedMore = false;

  static int Read(void* user, char* out, int n) {
    auto* self = static_cast<StbSource*>(user);
    if (n <= 0) return 0;
    // A short read that reaches the end does not set wantedMore; only a further request does. A
    // file whose last byte is the last one needed therefore still passes.
    if (self->pos >= self->size) {
      self->wantedMore = true;
      const size_t filler = std::min(self->fillerLeft, size_t(n));
      std::memset(out, kFiller, filler);
      self->fillerLeft -= filler;
      return int(filler);
    }
    const size_t count = std::min(self->size - self->pos, size_t(n));
    std::memcpy(out, self->data + self->pos, count);
    self->pos += count;
    return int(count);
  }
  static void Skip(void* user, int n) {
    auto* self = static_cast<StbSource*>(user);
    if (n < 0) {
      // stb skips by a negative count to give bytes back. Widening to 64 bits before negating
      // keeps INT_MIN from overflowing, and the move stops at the start of the data.
      self->pos -= std::min(self->pos, size_t(-int64_t(n)));
      return;
    }
    // Skipping beyond the end counts as missing data too, even though no byte is read.
    if (size_t(n) > self->size - self->pos) self->wantedMore = true;
    self->pos = std::min(self->size, self->pos + size_t(n));
  }
  static int Eof(void* user) {
    auto* self = static_cast<StbSource*>(user);
    return self->pos >= self->size;
  }
};

const stbi_io_callbacks kStbCallbacks = {StbSource::Read, StbSource::Skip, StbSource::Eof};

bool DecodeStb(const uint8_t* data, size_t size, Image& out, std::string& error) {
  // stbi_is_hdr_from_memory takes the length as an int, so larger files are refused before the
  // cast.
  if (size > size_t(INT32_MAX)) {
    error = "image is too large";
    return false;
  }
  int w = 0, h = 0, channels = 0;
  // Headers only: a little filler.
  StbSource probe{data, size, 64 * 1024};
  if (!stbi_info_from_callbacks(&kStbCallbacks, &probe, &w, &h, &channels)) {
    error = stbi_failure_reason() ? stbi_failure_reason() : "unknown image format";
    return false;
  }
  // A negative side becomes 0, which PlausibleSize rejects. The pixels allowed per byte come from
  // the data here instead of the default.
  if (!PlausibleSize(uint64_t(std::max(w, 0)), uint64_t(std::max(h, 0)), size, error, MaxPixelsPerByte(data, size)))
    return false;
  if (!PixelBytesPresent(data, size, uint64_t(w), uint64_t(h), error)) return false;
  Surface s;
  // The probe has already moved through the file and may have used filler, so the real decode
  // starts with a fresh source.
  StbSource source{data, size, 64 * 1024};
  const bool hdr = stbi_is_hdr_from_memory(data, int(size));
  // HDR files are loaded as floats to keep their range. The final 4 makes stb return four channels
  // whatever the file has, which the sizes of 16 and 4 bytes per pixel below depend on.
  void* pixels = hdr ? static_cast<void*>(stbi_loadf_from_callbacks(&kStbCallbacks, &source, &w, &h, &channels, 4))
                     : static_cast<void*>(stbi_load_from_callbacks(&kStbCallbacks, &source, &w, &h, &channels, 4));
  // Success from stb is not enough: pixels made from filler or zeros are thrown away. When stb
  // itself fails, its own reason is reported further down.
  if (pixels && source.wantedMore) {
    stbi_image_free(pixels);
    error = "image data is cut short";
    return false;
  }
  if (hdr) {
    if (!pixels) {
      error = stbi_failure_reason() ? stbi_failure_reason() : "HDR decode failed";
      return false;
    }
    s.bytes.resize(size_t(w) * h * 16);
    std::memcpy(s.bytes.data(), pixels, s.bytes.size());
    stbi_image_free(pixels);
    out.format = Format::RGBA32F;
  } else {
    if (!pixels) {
      error = stbi_failure_reason() ? stbi_failure_reason() : "image decode failed";
      return false;
    }
    const uint8_t* bytes = static_cast<const uint8_t*>(pixels);
    s.bytes.assign(bytes, bytes + size_t(w) * h * 4);
    stbi_image_free(pixels);
    out.format = Format::RGBA8;
  }
  s.width = uint32_t(w);
  s.height = uint32_t(h);
  out.width = s.width;
  out.height = s.height;
  out.mipLevels = 1;
  out.surfaces.push_back(std::move(s));
  return true;
}

// Averages 2x2 source pixels into one, channel by channel. Acc must hold the sum of four T values:
// four bytes reach 1020, which uint8_t cannot. Integers round to nearest, so 10, 20, 30 and 41 sum
// to 101 and give 103 / 4 = 25. The caller must have sized dst.bytes already.
template <typename T, typename Acc>
void Downsample(const Surface& src, Surface& dst, uint32_t channels) {
  const T* in = reinterpret_cast<const T*>(src.bytes.data());
  T* outp = reinterpret_cast<T*>(dst.bytes.data());
  for (uint32_t y = 0; y < dst.height; ++y) {
    for (uint32_t x = 0; x < dst.width; ++x) {
      // The clamp matters when a source side is 1: both samples then use index 0, so a 4 x 1 row
      // is averaged along x alone. For an odd side such as 5, the two results read 0..1 and 2..3,
      // and the last column is not used.
      const uint32_t x0 = std::min(x * 2, src.width - 1), x1 = std::min(x * 2 + 1, src.width - 1);
      const uint32_t y0 = std::min(y * 2, src.height - 1), y1 = std::min(y * 2 + 1, src.height - 1);
      for (uint32_t c = 0; c < channels; ++c) {
        Acc sum = Acc(in[(size_t(y0) * src.width + x0) * channels + c]) +
                  Acc(in[(size_t(y0) * src.width + x1) * channels + c]) +
                  Acc(in[(size_t(y1) * src.width + x0) * channels + c]) +
                  Acc(in[(size_t(y1) * src.width + x1) * channels + c]);
        if constexpr (std::is_floating_point_v<T>) outp[(size_t(y) * dst.width + x) * channels + c] = sum * 0.25f;
        else outp[(size_t(y) * dst.width + x) * channels + c] = T((sum + 2) / 4);
      }
    }
  }
}

}  // namespace

// On failure out is left as an empty Image, because the decoders fill it only on success or reset
// it.
bool Decode(const uint8_t* data, size_t size, Image& out, std::string& error) {
  out = Image{};
  error.clear();
  if (!data || size == 0) {
    error = "image is empty";
    return false;
  }
  if (size >= 4 && std::memcmp(data, "DDS ", 4) == 0) return DecodeDds(data, size, out, error);
  // Both byte orders of TIFF are recognised: II marks little-endian files and MM big-endian ones.
  if (size >= 4 && (std::memcmp(data, "II*\0", 4) == 0 || std::memcmp(data, "MM\0*", 4) == 0))
    return DecodeTiff(data, size, out, error);
  return DecodeStb(data, size, out, error);
}

bool GenerateMips(Image& image) {
  if (image.kind == Kind::Texture3D || IsCompressed(image.format) || image.mipLevels == 0) return false;
  const bool isFloat = image.format == Format::RGBA32F;
  // RGBA16F is turned away as well, since Downsample is set up here for bytes and 32-bit floats.
  if (!isFloat && image.format != Format::RGBA8 && image.format != Format::BGRA8) return false;
  uint32_t levels = 1;
  for (uint32_t m = std::max(image.width, image.height); m > 1; m >>= 1) ++levels;
  std::vector<Surface> surfaces;
  for (uint32_t face = 0; face < image.faces; ++face) {
    // Keeps the top level of each face and drops its old smaller ones. The index uses the old
    // mipLevels, so that field must not change until the loop is done.
    surfaces.push_back(image.surfaces[face * image.mipLevels]);
    for (uint32_t mip = 1; mip < levels; ++mip) {
      // This reference is valid only until the push_back below, which may move the vector's
      // storage; each round takes a new one.
      const Surface& above = surfaces.back();
      Surface s;
      s.width = std::max(1u, above.width / 2);
      s.height = std::max(1u, above.height / 2);
      s.bytes.resize(SurfaceSize(image.format, s.width, s.height, 1));
      if (isFloat) Downsample<float, float>(above, s, 4);
      else Downsample<uint8_t, uint32_t>(above, s, 4);
      surfaces.push_back(std::move(s));
    }
  }
  // The new chain replaces the old one only once every face is complete, and mipLevels changes
  // with it so that At keeps finding the right surface.
  image.surfaces = std::move(surfaces);
  image.mipLevels = levels;
  return true;
}

}  // namespace image
