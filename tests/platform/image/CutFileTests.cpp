/*
 * Builds small image files in memory, shortens or alters them, and checks that image::Decode turns
 * them down within a time and memory budget. Formats() pairs each maker with what the tests must
 * know about the end of its file, and the changed bytes go to ExpectFailsWithinBudget. That uses
 * DecodeMeasured, which resets the peak memory count, decodes, and reads the peak back from /proc.
 * The count belongs to the whole process, so memory taken by another thread meanwhile would be
 * charged to the decode.
 */
#include <gtest/gtest.h>

#include <stb_image_write.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "platform/image/Image.h"

// Every format against files that stop early or hold a header only: each must fail
// quickly and without allocating the picture its header promises.
namespace {

using Bytes = std::vector<uint8_t>;

void Put8(Bytes& b, uint32_t v) { b.push_back(uint8_t(v)); }
void Put16(Bytes& b, uint32_t v) { Put8(b, v); Put8(b, v >> 8); }
void Put32(Bytes& b, uint32_t v) { Put16(b, v); Put16(b, v >> 16); }
void PutText(Bytes& b, const std::string& s) { b.insert(b.end(), s.begin(), s.end()); }

uint8_t Pattern(uint32_t x, uint32_t y, uint32_t c) { return uint8_t(x * 37 + y * 11 + c * 71 + 5); }

Bytes Pixels(uint32_t w, uint32_t h, uint32_t channels) {
  Bytes b;
  for (uint32_t y = 0; y < h; ++y)
    for (uint32_t x = 0; x < w; ++x)
      for (uint32_t c = 0; c < channels; ++c) b.push_back(Pattern(x, y, c));
  return b;
}

// A file maker: the header alone, or the header with its pixels.
using Maker = std::function<Bytes(uint32_t w, uint32_t h, bool pixels)>;

Bytes Pnm(uint32_t w, uint32_t h, bool pixels) {
  Bytes b;
  PutText(b, "P6\n# cut test\n" + std::to_string(w) + " " + std::to_string(h) + "\n255\n");
  if (pixels) {
    const Bytes p = Pixels(w, h, 3);
    b.insert(b.end(), p.begin(), p.end());
  }
  return b;
}

Bytes Pgm16(uint32_t w, uint32_t h, bool pixels) {
  Bytes b;
  PutText(b, "P5 " + std::to_string(w) + " " + std::to_string(h) + " 65535\n");
  if (pixels) {
    const Bytes p = Pixels(w, h, 2);
    b.insert(b.end(), p.begin(), p.end());
  }
  return b;
}

Bytes Bmp(uint32_t w, uint32_t h, uint32_t bits, bool pixels) {
  // BMP rows are padded to a multiple of four bytes: 5 pixels of 24 bits take 15 bytes and are
  // stored as 16.
  const uint32_t row = (w * bits / 8 + 3) / 4 * 4;
  Bytes b;
  PutText(b, "BM");
  Put32(b, 54 + row * h);
  Put32(b, 0);
  Put32(b, 54);
  Put32(b, 40);
  Put32(b, w);
  Put32(b, h);
  Put16(b, 1);
  Put16(b, bits);
  Put32(b, 0);
  Put32(b, row * h);
  for (int i = 0; i < 4; ++i) Put32(b, 0);
  if (pixels) {
    for (uint32_t y = 0; y < h; ++y) {
      for (uint32_t x = 0; x < w; ++x)
        for (uint32_t c = 0; c < bits / 8; ++c) Put8(b, Pattern(x, y, c));
      for (uint32_t pad = w * bits / 8; pad < row; ++pad) Put8(b, 0);
    }
  }
  return b;
}

Bytes TgaHeader(uint8_t type, uint32_t w, uint32_t h) {
  Bytes b = {0, 0, type, 0, 0, 0, 0, 0, 0, 0, 0, 0};
  Put16(b, w);
  Put16(b, h);
  Put8(b, 24);
  Put8(b, 0x20);
  return b;
}

Bytes Tga(uint32_t w, uint32_t h, bool pixels) {
  Bytes b = TgaHeader(2, w, h);
  if (pixels) {
    const Bytes p = Pixels(w, h, 3);
    b.insert(b.end(), p.begin(), p.end());
  }
  return b;
}

// Run-length TGA: alternating run packets of four pixels and raw packets of four.
Bytes TgaRle(uint32_t w, uint32_t h, bool pixels) {
  Bytes b = TgaHeader(10, w, h);
  if (pixels) {
    uint32_t n = 0;
    for (bool run = true; n < w * h; run = !run) {
      const uint32_t count = std::min(4u, w * h - n);
      // The top bit marks a run and the low seven bits hold the count minus one, so four pixels
      // give 0x83 or 0x03. At 40 x 24 the last of the 240 packets is raw, so losing up to three
      // bytes cuts its last pixel.
      Put8(b, (run ? 0x80 : 0) | (count - 1));
      for (uint32_t i = 0; i < (run ? 1 : count); ++i)
        for (uint32_t c = 0; c < 3; ++c) Put8(b, Pattern(n + i, 0, c));
      n += count;
    }
  }
  return b;
}

std::string HdrHeader(uint32_t w, uint32_t h) {
  return "#?RADIANCE\nFORMAT=32-bit_rle_rgbe\n\n-Y " + std::to_string(h) + " +X " + std::to_string(w) + "\n";
}

// Narrow pictures are stored flat, four bytes a pixel.
Bytes HdrFlat(uint32_t w, uint32_t h, bool pixels) {
  Bytes b;
  PutText(b, HdrHeader(w, h));
  if (pixels) {
    // Red stays between 128 and 227, so no row can begin with the 2, 2 that marks a run-length
    // row, and the data reads as flat even at a width of 40.
    for (uint32_t i = 0; i < w * h; ++i) b.insert(b.end(), {uint8_t(128 + i % 100), 64, 32, 129});
  }
  return b;
}

// stb's writers hand over the file in pieces, so each call appends; ctx must point to a Bytes.
void Sink(void* ctx, void* data, int size) {
  auto* out = static_cast<Bytes*>(ctx);
  out->insert(out->end(), static_cast<uint8_t*>(data), static_cast<uint8_t*>(data) + size);
}

Bytes HdrRle(uint32_t w, uint32_t h, bool pixels) {
  if (!pixels) {
    Bytes b;
    PutText(b, HdrHeader(w, h));
    return b;
  }
  std::vector<float> rgb(size_t(w) * h * 3);
  for (size_t i = 0; i < rgb.size(); ++i) rgb[i] = float(i % 17) * 0.25f + (i / 3 % 7 == 0 ? 2.0f : 0.0f);
  Bytes b;
  EXPECT_TRUE(stbi_write_hdr_to_func(Sink, &b, int(w), int(h), 3, rgb.data()));
  return b;
}

// The flag is ignored because the writer gives whole files; the format table sets headerOnly to
// false for this reason, as for Jpg.
Bytes Png(uint32_t w, uint32_t h, bool) {
  const Bytes p = Pixels(w, h, 4);
  Bytes b;
  EXPECT_TRUE(stbi_write_png_to_func(Sink, &b, int(w), int(h), 4, p.data(), int(w * 4)));
  return b;
}

Bytes Jpg(uint32_t w, uint32_t h, bool) {
  const Bytes p = Pixels(w, h, 3);
  Bytes b;
  EXPECT_TRUE(stbi_write_jpg_to_func(Sink, &b, int(w), int(h), 3, p.data(), 90));
  return b;
}

Bytes Dds(uint32_t w, uint32_t h, bool pixels) {
  Bytes b;
  PutText(b, "DDS ");
  Put32(b, 124);
  Put32(b, 0x1007);
  Put32(b, h);
  Put32(b, w);
  Put32(b, 0);
  Put32(b, 0);
  Put32(b, 0);
  for (int i = 0; i < 11; ++i) Put32(b, 0);
  Put32(b, 32);
  Put32(b, 0x41);
  Put32(b, 0);
  Put32(b, 32);
  Put32(b, 0x00FF0000);
  Put32(b, 0x0000FF00);
  Put32(b, 0x000000FF);
  Put32(b, 0xFF000000);
  Put32(b, 0x1000);
  for (int i = 0; i < 4; ++i) Put32(b, 0);
  if (pixels) {
    const Bytes p = Pixels(w, h, 4);
    b.insert(b.end(), p.begin(), p.end());
  }
  return b;
}

// An uncompressed RGB TIFF with its one strip after the directory.
Bytes Tiff(uint32_t w, uint32_t h, bool pixels) {
  Bytes t;
  PutText(t, "II");
  Put16(t, 42);
  Put32(t, 8);
  const uint32_t entries = 9;
  // 8 + 2 + 9 * 12 + 4 puts the strip at byte 122. A further entry needs a higher count above, or
  // this offset would point into the directory.
  const uint32_t dataOffset = 8 + 2 + entries * 12 + 4;
  Put16(t, entries);
  auto entry = [&](uint32_t tag, uint32_t type, uint32_t value) {
    Put16(t, tag);
    Put16(t, type);
    Put32(t, 1);
    Put32(t, value);
  };
  entry(256, 4, w);
  entry(257, 4, h);
  entry(258, 3, 8);
  entry(259, 3, 1);
  entry(262, 3, 1);  // grey
  entry(273, 4, dataOffset);
  entry(277, 3, 1);
  entry(278, 4, h);
  entry(279, 4, w * h);
  Put32(t, 0);
  if (pixels) {
    const Bytes p = Pixels(w, h, 1);
    t.insert(t.end(), p.begin(), p.end());
  }
  return t;
}

struct FormatCase {
  const char* name;
  Maker make;
  size_t trailer;  // bytes after the pixel data (chunk or marker that ends the file)
  bool headerOnly;  // whether a 4 KB header-only file can be made by padding the header
};

std::vector<FormatCase> Formats() {
  using namespace std::placeholders;
  // PNG closes with an empty IEND chunk of 12 bytes (length, type, checksum), JPEG with a two-byte
  // end marker.
  return {
      {"pnm", Pnm, 0, true},
      {"pgm 16-bit", Pgm16, 0, true},
      {"bmp 24-bit", std::bind(Bmp, _1, _2, 24, _3), 0, true},
      {"bmp 32-bit", std::bind(Bmp, _1, _2, 32, _3), 0, true},
      {"tga", Tga, 0, true},
      {"tga run-length", TgaRle, 0, true},
      {"hdr flat", HdrFlat, 0, true},
      {"hdr run-length", HdrRle, 0, true},
      {"png", Png, 12, false},
      {"jpg", Jpg, 2, false},
      {"dds", Dds, 0, true},
      {"tiff", Tiff, 0, true},
  };
}

// Peak resident memory since the last reset, in bytes.
size_t PeakResident() {
  // substr(6) drops the label, and stoull skips the blanks and stops before the unit; the
  // kilobytes then become bytes. Where /proc is missing the result is 0, and so is the growth
  // computed from it.
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line))
    if (line.rfind("VmHWM:", 0) == 0) return size_t(std::stoull(line.substr(6))) * 1024;
  return 0;
}

size_t Resident() {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line))
    if (line.rfind("VmRSS:", 0) == 0) return size_t(std::stoull(line.substr(6))) * 1024;
  return 0;
}

// Writing 5 makes Linux set the peak back to the current resident size. Without it the peak of an
// earlier, larger decode would be counted against the next one.
void ResetPeak() {
  std::ofstream clear("/proc/self/clear_refs");
  clear << "5";
}

struct Outcome {
  bool ok;
  std::string error;
  double seconds;
  size_t peakGrowth;
};

Outcome DecodeMeasured(const Bytes& bytes) {
  ResetPeak();
  // Read after the reset and before the decode, so the difference is what the decode added.
  // Resident memory counts touched pages, not memory merely reserved.
  const size_t before = Resident();
  const auto start = std::chrono::steady_clock::now();
  image::Image img;
  std::string error;
  const bool ok = image::Decode(bytes.data(), bytes.size(), img, error);
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  const size_t peak = PeakResident();
  return {ok, error, seconds, peak > before ? peak - before : 0};
}

constexpr double kMaxSeconds = 0.5;
// 64 MiB is what 8192 x 8192 pixels take at one byte each, and the check is strictly less, so
// filling a buffer for the promised picture goes over. As RGBA it would be 256 MiB.
constexpr size_t kMaxBytes = size_t(64) << 20;

void ExpectFailsWithinBudget(const Bytes& file) {
  const Outcome o = DecodeMeasured(file);
  EXPECT_FALSE(o.ok);
  if (!o.ok) {
    EXPECT_FALSE(o.error.empty());
  }
  EXPECT_LT(o.seconds, kMaxSeconds);
  EXPECT_LT(o.peakGrowth, kMaxBytes);
}

TEST(CutFileTest, WholeFilesDecodeAndCutFilesFailFast) {
  // 40 pixels of 24 bits fill 120 bytes, a multiple of four, so the BMP rows have no padding and
  // the short cuts below remove pixel data. Another width could make them cut padding instead.
  constexpr uint32_t kW = 40, kH = 24;
  for (const FormatCase& f : Formats()) {
    SCOPED_TRACE(f.name);
    const Bytes whole = f.make(kW, kH, true);
    const Outcome full = DecodeMeasured(whole);
    ASSERT_TRUE(full.ok) << full.error;  // the cuts below are cuts of a good file

    // Writers that give no header alone: a cut just past the first bytes.
    const size_t header = f.headerOnly ? f.make(kW, kH, false).size() : 60;
    std::vector<std::pair<std::string, size_t>> cuts = {
        {"header only", header}, {"half", whole.size() / 2}};
    // The trailer comes off first, because a file that lost just its end mark still holds its
    // pixels. For PNG the missing bytes then come from the checksum closing the image data chunk.
    for (size_t k = 1; k <= 3; ++k) cuts.push_back({"pixels short by " + std::to_string(k), whole.size() - f.trailer - k});
    for (const auto& [what, length] : cuts) {
      SCOPED_TRACE(what);
      const Bytes cut(whole.begin(), whole.begin() + std::ptrdiff_t(length));
      ExpectFailsWithinBudget(cut);
    }
  }
}

// A 4 KB file whose header promises 8192 x 8192 pixels.
TEST(CutFileTest, HeaderOnlyFilesOfHugePicturesFailWithinBudget) {
  for (const FormatCase& f : Formats()) {
    if (!f.headerOnly) continue;
    SCOPED_TRACE(f.name);
    for (uint8_t fill : {uint8_t(0x00), uint8_t(0x5A), uint8_t(0xFF)}) {
      SCOPED_TRACE(int(fill));
      Bytes file = f.make(8192, 8192, false);
      // The headers are shorter than 4096 bytes, so this pads. With 0xFF each run-length TGA
      // packet claims 128 pixels in four bytes, yet the 4078 bytes left give only about 130,000 of
      // 67 million pixels.
      file.resize(4096, fill);
      ExpectFailsWithinBudget(file);
    }
  }
}

// Compressed files of a small picture whose header is changed to claim 8192 x 8192.
TEST(CutFileTest, CompressedFilesClaimingHugePicturesFailWithinBudget) {
  struct Case {
    const char* name;
    Bytes file;
    size_t sizeAt;  // offset of the big-endian height, width follows
    bool widthFirst;
  };
  Case cases[] = {{"png", Png(64, 64, true), 16, true}, {"jpg", Jpg(64, 64, true), 0, false}};
  for (Case& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.sizeAt == 0) {
      // Two length bytes and one precision byte follow the FF C0 marker, so the height starts at i
      // + 5. The loop bound keeps all four size bytes, i + 5 to i + 8, inside the file.
      for (size_t i = 2; i + 9 < c.file.size(); ++i)
        if (c.file[i] == 0xFF && c.file[i + 1] == 0xC0) c.sizeAt = i + 5;
    }
    ASSERT_NE(c.sizeAt, 0u);
    const Outcome small = DecodeMeasured(c.file);
    ASSERT_TRUE(small.ok) << small.error;
    // Both fields: PNG keeps 32-bit width then height, JPEG 16-bit height then width.
    const size_t field = c.widthFirst ? 4 : 2;
    for (size_t k = 0; k < 2; ++k) {
      for (size_t i = 0; i < field; ++i) c.file[c.sizeAt + k * field + i] = 0;
      // The second-lowest byte becomes 0x20, giving 00 00 20 00 in the PNG and 20 00 in the JPEG.
      c.file[c.sizeAt + k * field + field - 2] = 0x20;  // 8192
    }
    ExpectFailsWithinBudget(c.file);
  }
}

}  // namespace
