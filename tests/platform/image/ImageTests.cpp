/*
 * Checks what image::Decode makes of DDS, PNG, BMP, TGA, HDR, JPEG and TIFF data, and how
 * image::GenerateMips averages pixels. Most inputs are assembled byte by byte, so the expected
 * pixels can be worked out by hand; the JPEGs come from stb's writer and are compared with a
 * tolerance. Good files go through MustDecode and ExpectPixel. Bad ones call Decode directly and
 * must return false with a reason, and the tables of damaged files also require that no surfaces
 * are left in the image.
 */
#include <gtest/gtest.h>

#include <stb_image_write.h>

#include <cstring>
#include <string>
#include <vector>

#include "platform/image/Image.h"

namespace {

using Bytes = std::vector<uint8_t>;

void Put8(Bytes& b, uint32_t v) { b.push_back(uint8_t(v)); }
void Put16(Bytes& b, uint32_t v) { Put8(b, v); Put8(b, v >> 8); }
void Put32(Bytes& b, uint32_t v) { Put16(b, v); Put16(b, v >> 16); }
void Put32BE(Bytes& b, uint32_t v) {
  Put8(b, v >> 24); Put8(b, v >> 16); Put8(b, v >> 8); Put8(b, v);
}
void PutText(Bytes& b, const char* s) { b.insert(b.end(), s, s + std::strlen(s)); }

struct DdsHeader {
  uint32_t flags = 0x1007;  // caps, height, width, pixel format
  uint32_t width = 1, height = 1, depth = 0, mips = 0;
  uint32_t pfFlags = 0, fourCC = 0, bits = 0, r = 0, g = 0, b = 0, a = 0;
  uint32_t caps = 0x1000, caps2 = 0;
};

// Writes the 128 bytes before the pixels: the four letters and a header whose size field, 124,
// leaves those letters out. Height goes before width, unlike in the struct, and the pitch is left
// at 0, so it tells the decoder nothing about the row size.
Bytes Dds(const DdsHeader& h) {
  Bytes b;
  PutText(b, "DDS ");
  Put32(b, 124);
  Put32(b, h.flags);
  Put32(b, h.height);
  Put32(b, h.width);
  Put32(b, 0);
  Put32(b, h.depth);
  Put32(b, h.mips);
  for (int i = 0; i < 11; ++i) Put32(b, 0);
  Put32(b, 32);
  Put32(b, h.pfFlags);
  Put32(b, h.fourCC);
  Put32(b, h.bits);
  Put32(b, h.r);
  Put32(b, h.g);
  Put32(b, h.b);
  Put32(b, h.a);
  Put32(b, h.caps);
  Put32(b, h.caps2);
  Put32(b, 0);
  Put32(b, 0);
  Put32(b, 0);
  return b;
}

// The masks apply to a little-endian 32-bit value, so a pixel lies in memory as blue, green, red,
// alpha, and decoding to RGBA has to swap red and blue.
DdsHeader Argb32(uint32_t w, uint32_t h) {
  DdsHeader d;
  d.width = w;
  d.height = h;
  d.pfFlags = 0x41;  // RGB + alpha pixels
  d.bits = 32;
  d.r = 0x00FF0000;
  d.g = 0x0000FF00;
  d.b = 0x000000FF;
  d.a = 0xFF000000;
  return d;
}

// Assumes four bytes a pixel and rows without padding: (1, 1) in a 2 x 2 surface is at byte 12.
// Nothing checks the position against the size, so the caller has to know the surface is large
// enough.
void ExpectPixel(const image::Surface& s, uint32_t x, uint32_t y, std::vector<int> rgba, int tol = 0) {
  const uint8_t* p = &s.bytes[(size_t(y) * s.width + x) * 4];
  for (int c = 0; c < 4; ++c) EXPECT_NEAR(p[c], rgba[c], tol) << "pixel " << x << "," << y << " channel " << c;
}

// Uses EXPECT because gtest's ASSERT macros need a function returning void. After a failed decode
// the test goes on with the image as it is, so assert the format or size before reading pixels.
image::Image MustDecode(const Bytes& b) {
  image::Image img;
  std::string error;
  EXPECT_TRUE(image::Decode(b.data(), b.size(), img, error)) << error;
  return img;
}

TEST(DdsTest, MaskedPixelsWithMipChainBecomeRgba) {
  DdsHeader h = Argb32(2, 2);
  h.flags |= 0x20000;
  h.mips = 2;
  Bytes b = Dds(h);
  // BGRA bytes in memory for A8R8G8B8.
  const uint8_t level0[16] = {0, 0, 255, 255, 0, 255, 0, 255, 255, 0, 0, 255, 10, 20, 30, 40};
  b.insert(b.end(), level0, level0 + 16);
  // The 1 x 1 second level follows the first directly. It is stored as 33 22 11 80, which is red
  // 0x11, green 0x22, blue 0x33 and alpha 0x80.
  Put32(b, 0x80112233);
  image::Image img = MustDecode(b);
  ASSERT_EQ(img.format, image::Format::RGBA8);
  EXPECT_EQ(img.kind, image::Kind::Texture2D);
  EXPECT_EQ(img.width, 2u);
  EXPECT_EQ(img.height, 2u);
  ASSERT_EQ(img.mipLevels, 2u);
  ExpectPixel(img.At(0, 0), 0, 0, {255, 0, 0, 255});
  ExpectPixel(img.At(0, 0), 1, 0, {0, 255, 0, 255});
  ExpectPixel(img.At(0, 0), 0, 1, {0, 0, 255, 255});
  ExpectPixel(img.At(0, 0), 1, 1, {30, 20, 10, 40});
  EXPECT_EQ(img.At(0, 1).width, 1u);
  ExpectPixel(img.At(0, 1), 0, 0, {0x11, 0x22, 0x33, 0x80});
}

TEST(DdsTest, Bc1To3KeepBlocksCompressed) {
  struct Case { const char* fourCC; image::Format format; size_t blockBytes; };
  for (const Case& c : {Case{"DXT1", image::Format::BC1, 8}, Case{"DXT3", image::Format::BC2, 16},
                        Case{"DXT5", image::Format::BC3, 16}}) {
    DdsHeader h;
    h.width = 8;
    h.height = 4;
    h.pfFlags = 0x4;
    std::memcpy(&h.fourCC, c.fourCC, 4);
    Bytes b = Dds(h);
    // 8 x 4 pixels are two blocks of 4 x 4, so 16 or 32 bytes follow the header. Comparing the
    // last one, 106 for DXT1 and 218 for the others, shows that the data arrived whole and was not
    // unpacked.
    for (size_t i = 0; i < 2 * c.blockBytes; ++i) Put8(b, uint32_t(i * 7 + 1));
    image::Image img = MustDecode(b);
    ASSERT_EQ(img.format, c.format) << c.fourCC;
    ASSERT_EQ(img.surfaces.size(), 1u);
    ASSERT_EQ(img.At(0, 0).bytes.size(), 2 * c.blockBytes);
    EXPECT_EQ(img.At(0, 0).bytes.back(), uint8_t((2 * c.blockBytes - 1) * 7 + 1));
  }
}

TEST(DdsTest, CubeMapHasSixFacesInOrder) {
  DdsHeader h = Argb32(1, 1);
  // 0x200 marks a cube map and 0xFC00 holds one bit for each of its six faces.
  h.caps2 = 0x200 | 0xFC00;
  Bytes b = Dds(h);
  // Each face is a single pixel with its own red, 0, 40 and so on up to 200, so swapped faces
  // would show.
  for (uint32_t face = 0; face < 6; ++face) Put32(b, 0xFF000000u | (face * 40) << 16);
  image::Image img = MustDecode(b);
  ASSERT_EQ(img.kind, image::Kind::Cube);
  ASSERT_EQ(img.faces, 6u);
  for (uint32_t face = 0; face < 6; ++face) ExpectPixel(img.At(face, 0), 0, 0, {int(face * 40), 0, 0, 255});
}

TEST(DdsTest, ExtendedHeaderVolumeAndLuminance) {
  DdsHeader h;
  h.width = 1;
  h.height = 1;
  h.pfFlags = 0x4;
  h.fourCC = 0x30315844;  // "DX10"
  Bytes b = Dds(h);
  // The DX10 code announces five more words between the header and the pixels: format, dimension,
  // flags, array size and further flags.
  Put32(b, 28);  // R8G8B8A8
  Put32(b, 3);   // 2D
  Put32(b, 0);
  Put32(b, 1);
  Put32(b, 0);
  // This format already keeps red in the lowest byte, so the bytes 1, 2, 3, 4 must come through
  // without the swap that the masked pixels need.
  Put32(b, 0x04030201);
  image::Image img = MustDecode(b);
  ASSERT_EQ(img.format, image::Format::RGBA8);
  ExpectPixel(img.At(0, 0), 0, 0, {1, 2, 3, 4});

  DdsHeader v;
  v.flags |= 0x800000;
  v.width = 1;
  v.height = 1;
  v.depth = 2;
  v.caps2 = 0x200000;
  v.pfFlags = 0x20000;  // luminance
  v.bits = 8;
  v.r = 0xFF;
  Bytes vb = Dds(v);
  Put8(vb, 90);
  Put8(vb, 200);
  image::Image vol = MustDecode(vb);
  ASSERT_EQ(vol.kind, image::Kind::Texture3D);
  EXPECT_EQ(vol.depth, 2u);
  // Two slices of one pixel, widened from one byte to four, lie one after the other: byte 4 starts
  // the second slice. Luminance is copied into the colour channels and alpha is filled with 255.
  ASSERT_EQ(vol.At(0, 0).bytes.size(), 8u);
  EXPECT_EQ(vol.At(0, 0).bytes[0], 90);
  EXPECT_EQ(vol.At(0, 0).bytes[2], 90);
  EXPECT_EQ(vol.At(0, 0).bytes[3], 255);
  EXPECT_EQ(vol.At(0, 0).bytes[4], 200);
}

TEST(DdsTest, DamagedFilesAreRejected) {
  struct Case { const char* what; Bytes bytes; };
  std::vector<Case> cases;
  {
    Bytes b = Dds(Argb32(2, 2));
    Put32(b, 0);
    Put32(b, 0);
    Put32(b, 0);  // one pixel short
    cases.push_back({"cut short", b});
  }
  {
    DdsHeader h = Argb32(2, 2);
    h.flags |= 0x20000;
    h.mips = 3;  // a 2x2 image has only 2 levels
    Bytes b = Dds(h);
    // Six pixels would be enough for levels of 4, 1 and 1, so the file is not short and the level
    // count alone is at fault.
    for (int i = 0; i < 6; ++i) Put32(b, 0);
    cases.push_back({"too many mips", b});
  }
  {
    DdsHeader h = Argb32(1, 1);
    h.caps2 = 0x200 | 0x400;  // one face only
    Bytes b = Dds(h);
    Put32(b, 0);
    cases.push_back({"partial cube", b});
  }
  {
    // At four bytes a pixel the size is 2^64 - 2^34 + 4. Held in 32 bits that wraps to 4, and a
    // tiny buffer would seem to be enough.
    DdsHeader h = Argb32(0x7FFFFFFF, 0x7FFFFFFF);
    cases.push_back({"huge", Dds(h)});
  }
  {
    Bytes b = Dds(Argb32(1, 1));
    // Ends inside the 128-byte header.
    b.resize(100);
    cases.push_back({"header cut", b});
  }
  for (const Case& c : cases) {
    image::Image img;
    std::string error;
    EXPECT_FALSE(image::Decode(c.bytes.data(), c.bytes.size(), img, error)) << c.what;
    EXPECT_FALSE(error.empty()) << c.what;
    EXPECT_TRUE(img.surfaces.empty()) << c.what;
  }
}

uint32_t Crc32(const uint8_t* p, size_t n) {
  uint32_t crc = 0xFFFFFFFFu;
  for (size_t i = 0; i < n; ++i) {
    crc ^= p[i];
    // Subtracting the low bit from zero gives a mask of all ones or all zeros, so the polynomial
    // is applied only when the bit shifted out is 1.
    for (int k = 0; k < 8; ++k) crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
  }
  return ~crc;
}

// The length counts the data alone, while the checksum covers the type and the data. That is why
// both are first joined in body.
void PngChunk(Bytes& out, const char* type, const Bytes& data) {
  Put32BE(out, uint32_t(data.size()));
  Bytes body;
  PutText(body, type);
  body.insert(body.end(), data.begin(), data.end());
  out.insert(out.end(), body.begin(), body.end());
  Put32BE(out, Crc32(body.data(), body.size()));
}

// A 2x2 RGBA PNG whose image data is one stored (uncompressed) deflate block.
Bytes Png2x2(const uint8_t rgba[16]) {
  Bytes raw;
  for (int y = 0; y < 2; ++y) {
    raw.push_back(0);  // no filter
    raw.insert(raw.end(), rgba + y * 8, rgba + y * 8 + 8);
  }
  // A two-byte zlib header, then 0x01 for a stored block that is also the last. Its length and the
  // complement follow low byte first: 18 bytes give 12 00 ED FF.
  Bytes z = {0x78, 0x01, 0x01};
  Put16(z, uint32_t(raw.size()));
  Put16(z, uint32_t(~raw.size() & 0xFFFF));
  z.insert(z.end(), raw.begin(), raw.end());
  // The Adler-32 sums that close a zlib stream run over the unpacked bytes, filter bytes included,
  // and are stored high byte first, unlike the block length.
  uint32_t a = 1, b = 0;
  for (uint8_t c : raw) {
    a = (a + c) % 65521;
    b = (b + a) % 65521;
  }
  Put32BE(z, b << 16 | a);
  Bytes png = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
  Bytes ihdr;
  Put32BE(ihdr, 2);
  Put32BE(ihdr, 2);
  // Eight bits a channel and colour type 6, RGBA; the zeros are compression, filter and interlace
  // method.
  ihdr.insert(ihdr.end(), {8, 6, 0, 0, 0});
  PngChunk(png, "IHDR", ihdr);
  PngChunk(png, "IDAT", z);
  PngChunk(png, "IEND", {});
  return png;
}

TEST(StbFormatsTest, PngBmpTgaDecodeTopRowFirst) {
  const uint8_t px[16] = {255, 0, 0, 255, 0, 255, 0, 128, 0, 0, 255, 255, 9, 8, 7, 6};
  image::Image png = MustDecode(Png2x2(px));
  ASSERT_EQ(png.format, image::Format::RGBA8);
  ASSERT_EQ(png.width, 2u);
  ExpectPixel(png.At(0, 0), 0, 0, {255, 0, 0, 255});
  ExpectPixel(png.At(0, 0), 1, 0, {0, 255, 0, 128});
  ExpectPixel(png.At(0, 0), 1, 1, {9, 8, 7, 6});

  // 24-bit BMP, bottom-up rows padded to 4 bytes.
  Bytes bmp;
  PutText(bmp, "BM");
  // Two rows of 8 bytes each, 6 of pixels and 2 of padding, make up the 16.
  Put32(bmp, 14 + 40 + 16);
  Put32(bmp, 0);
  Put32(bmp, 54);
  Put32(bmp, 40);
  Put32(bmp, 2);
  Put32(bmp, 2);
  Put16(bmp, 1);
  Put16(bmp, 24);
  Put32(bmp, 0);
  Put32(bmp, 16);
  for (int i = 0; i < 4; ++i) Put32(bmp, 0);
  bmp.insert(bmp.end(), {255, 0, 0, 0, 0, 255, 0, 0});      // bottom row: blue, red
  bmp.insert(bmp.end(), {0, 255, 0, 10, 20, 30, 0, 0});     // top row: green, (30,20,10)
  image::Image b = MustDecode(bmp);
  // The row stored last comes out first, and alpha, which the file lacks, becomes 255.
  ExpectPixel(b.At(0, 0), 0, 0, {0, 255, 0, 255});
  ExpectPixel(b.At(0, 0), 1, 0, {30, 20, 10, 255});
  ExpectPixel(b.At(0, 0), 0, 1, {0, 0, 255, 255});
  ExpectPixel(b.At(0, 0), 1, 1, {255, 0, 0, 255});

  // 32-bit uncompressed TGA with a top-left origin.
  Bytes tga = {0, 0, 2, 0, 0, 0, 0, 0, 0, 0, 0, 0};
  Put16(tga, 2);
  Put16(tga, 1);
  tga.push_back(32);
  tga.push_back(0x28);  // top-left origin, 8 alpha bits
  tga.insert(tga.end(), {1, 2, 3, 4, 50, 60, 70, 80});
  image::Image t = MustDecode(tga);
  ASSERT_EQ(t.height, 1u);
  ExpectPixel(t.At(0, 0), 0, 0, {3, 2, 1, 4});
  ExpectPixel(t.At(0, 0), 1, 0, {70, 60, 50, 80});
}

TEST(StbFormatsTest, HdrDecodesToFloats) {
  Bytes hdr;
  PutText(hdr, "#?RADIANCE\nFORMAT=32-bit_rle_rgbe\n\n-Y 1 +X 2\n");
  // The fourth byte is a shared exponent, and a channel is its byte times 2^(exponent - 136). So
  // 128 with 129 gives 128 / 128 = 1.0, 64 gives 0.5, and 128 with 130 gives 2.0.
  hdr.insert(hdr.end(), {128, 64, 32, 129, 128, 128, 128, 130});
  image::Image img = MustDecode(hdr);
  ASSERT_EQ(img.format, image::Format::RGBA32F);
  ASSERT_EQ(img.At(0, 0).bytes.size(), 32u);
  float f[8];
  std::memcpy(f, img.At(0, 0).bytes.data(), sizeof f);
  EXPECT_FLOAT_EQ(f[0], 1.0f);
  EXPECT_FLOAT_EQ(f[1], 0.5f);
  EXPECT_FLOAT_EQ(f[2], 0.25f);
  EXPECT_FLOAT_EQ(f[3], 1.0f);
  EXPECT_FLOAT_EQ(f[4], 2.0f);
}

TEST(StbFormatsTest, JpgDecodesWithinTolerance) {
  std::vector<uint8_t> rgb(16 * 16 * 3);
  // The colour changes after eight rows, on the edge of JPEG's 8 x 8 blocks. The rows checked
  // below, 2 and 13, lie in blocks of one plain colour.
  for (size_t i = 0; i < 16 * 16; ++i) {
    rgb[i * 3] = i < 128 ? 200 : 20;  // top half light red, bottom half dark
    rgb[i * 3 + 1] = 40;
    rgb[i * 3 + 2] = 60;
  }
  Bytes jpg;
  auto sink = [](void* ctx, void* data, int size) {
    auto* out = static_cast<Bytes*>(ctx);
    out->insert(out->end(), static_cast<uint8_t*>(data), static_cast<uint8_t*>(data) + size);
  };
  ASSERT_TRUE(stbi_write_jpg_to_func(sink, &jpg, 16, 16, 3, rgb.data(), 95));
  image::Image img = MustDecode(jpg);
  ASSERT_EQ(img.width, 16u);
  ExpectPixel(img.At(0, 0), 4, 2, {200, 40, 60, 255}, 8);
  ExpectPixel(img.At(0, 0), 4, 13, {20, 40, 60, 255}, 8);
}

TEST(TiffTest, UncompressedRgbStrip) {
  Bytes t;
  PutText(t, "II");
  Put16(t, 42);
  Put32(t, 8);
  const uint32_t entries = 10;
  // Three 16-bit depths do not fit an entry's four-byte value field, so the entry holds their
  // offset instead. With ten entries they start at byte 134 and the pixels at 140.
  const uint32_t bitsOffset = 8 + 2 + entries * 12 + 4;
  const uint32_t dataOffset = bitsOffset + 6;
  Put16(t, entries);
  // Type 3 is a 16-bit value; written as 32 bits low byte first, it still lands in the first two
  // bytes of the field, where a reader looks for it.
  auto entry = [&](uint32_t tag, uint32_t type, uint32_t count, uint32_t value) {
    Put16(t, tag);
    Put16(t, type);
    Put32(t, count);
    Put32(t, value);
  };
  entry(256, 3, 1, 2);           // width
  entry(257, 3, 1, 2);           // height
  entry(258, 3, 3, bitsOffset);  // 8,8,8
  entry(259, 3, 1, 1);           // no compression
  entry(262, 3, 1, 2);           // RGB
  entry(273, 4, 1, dataOffset);
  entry(277, 3, 1, 3);
  entry(278, 3, 1, 2);
  entry(279, 4, 1, 12);
  entry(284, 3, 1, 1);
  Put32(t, 0);
  Put16(t, 8);
  Put16(t, 8);
  Put16(t, 8);
  t.insert(t.end(), {255, 0, 0, 0, 255, 0, 0, 0, 255, 1, 2, 3});
  image::Image img = MustDecode(t);
  ASSERT_EQ(img.width, 2u);
  ASSERT_EQ(img.height, 2u);
  ExpectPixel(img.At(0, 0), 0, 0, {255, 0, 0, 255});
  ExpectPixel(img.At(0, 0), 1, 0, {0, 255, 0, 255});
  ExpectPixel(img.At(0, 0), 0, 1, {0, 0, 255, 255});
  ExpectPixel(img.At(0, 0), 1, 1, {1, 2, 3, 255});

  // The third directory entry covers bytes 34 to 45, so the file ends in the middle of it.
  Bytes cut(t.begin(), t.begin() + 40);
  image::Image bad;
  std::string error;
  EXPECT_FALSE(image::Decode(cut.data(), cut.size(), bad, error));
  EXPECT_FALSE(error.empty());
}

// Files that claim a huge picture and hold (almost) none of it: refused before any
// pixel is allocated, as are images whose data stops early.
TEST(ImageTest, HeaderOnlyAndCutImagesFail) {
  struct Case {
    const char* what;
    Bytes bytes;
  };
  std::vector<Case> cases;
  {
    Bytes png = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
    Bytes ihdr;
    Put32BE(ihdr, 16384);
    Put32BE(ihdr, 16384);
    ihdr.insert(ihdr.end(), {8, 6, 0, 0, 0});
    PngChunk(png, "IHDR", ihdr);
    PngChunk(png, "IEND", {});
    cases.push_back({"png header", png});
  }
  {
    // Start of image, a baseline frame header for 16384 x 16384 grey, end of image.
    Bytes jpg = {0xFF, 0xD8, 0xFF, 0xC0, 0x00, 0x0B, 0x08, 0x40, 0x00, 0x40, 0x00, 0x01, 0x01, 0x11, 0x00, 0xFF, 0xD9};
    cases.push_back({"jpg header", jpg});
  }
  {
    Bytes hdr;
    PutText(hdr, "#?RADIANCE\nFORMAT=32-bit_rle_rgbe\n\n-Y 16384 +X 16384\n");
    cases.push_back({"hdr header", hdr});
  }
  {
    // A TIFF directory for 16384 x 16384 RGB whose one strip lies far past the end.
    Bytes t;
    PutText(t, "II");
    Put16(t, 42);
    Put32(t, 8);
    Put16(t, 8);
    auto entry = [&](uint32_t tag, uint32_t type, uint32_t value) {
      Put16(t, tag);
      Put16(t, type);
      Put32(t, 1);
      Put32(t, value);
    };
    entry(256, 4, 16384);
    entry(257, 4, 16384);
    entry(258, 3, 8);
    entry(259, 3, 1);
    entry(262, 3, 1);
    entry(273, 4, 4096);
    entry(278, 4, 16384);
    entry(279, 4, 16384u * 16384u);
    Put32(t, 0);
    cases.push_back({"tiff header", t});
  }
  {
    const uint8_t px[16] = {255, 0, 0, 255, 0, 255, 0, 128, 0, 0, 255, 255, 9, 8, 7, 6};
    Bytes png = Png2x2(px);
    // These 20 bytes are the IEND chunk (12), the checksum of the IDAT chunk (4) and the checksum
    // of the zlib stream (4), so IDAT ends before its stated length.
    png.resize(png.size() - 20);  // into the image data
    cases.push_back({"png cut", png});
  }
  {
    std::vector<uint8_t> rgb(64 * 64 * 3);
    for (size_t i = 0; i < rgb.size(); ++i) rgb[i] = uint8_t(i * 7);
    Bytes jpg;
    auto sink = [](void* ctx, void* data, int size) {
      auto* out = static_cast<Bytes*>(ctx);
      out->insert(out->end(), static_cast<uint8_t*>(data), static_cast<uint8_t*>(data) + size);
    };
    ASSERT_TRUE(stbi_write_jpg_to_func(sink, &jpg, 64, 64, 3, rgb.data(), 90));
    jpg.resize(jpg.size() * 2 / 3);
    cases.push_back({"jpg cut", jpg});
  }
  {
    Bytes hdr;
    PutText(hdr, "#?RADIANCE\nFORMAT=32-bit_rle_rgbe\n\n-Y 2 +X 2\n");
    hdr.insert(hdr.end(), {128, 64, 32, 129, 128, 128, 128, 130});  // one row of two
    cases.push_back({"hdr cut", hdr});
  }
  {
    // A run-length row whose data ends after a zero count: stb's zero fill past the
    // end kept its run decoder at that count forever.
    Bytes hdr;
    PutText(hdr, "#?RADIANCE\nFORMAT=32-bit_rle_rgbe\n\n-Y 2 +X 8\n");
    // 2, 2 marks a run-length row and 0, 8 repeats the width, high byte first. The final 0 is the
    // count, with nothing after it.
    hdr.insert(hdr.end(), {2, 2, 0, 8, 0});
    cases.push_back({"hdr run-length rows cut", hdr});
  }
  {
    Bytes hdr;
    // The text stops without a line end, so a reader looking for one must also stop at the end of
    // the data.
    PutText(hdr, "#?RADIANCE\n# Written by");
    cases.push_back({"hdr header cut mid-line", hdr});
  }
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    image::Image img;
    std::string error;
    EXPECT_FALSE(image::Decode(c.bytes.data(), c.bytes.size(), img, error));
    EXPECT_FALSE(error.empty());
    EXPECT_TRUE(img.surfaces.empty());
  }
}

TEST(ImageTest, UnknownBytesFailWithReason) {
  const Bytes junk = {'n', 'o', 't', ' ', 'a', 'n', ' ', 'i', 'm', 'a', 'g', 'e'};
  image::Image img;
  std::string error;
  EXPECT_FALSE(image::Decode(junk.data(), junk.size(), img, error));
  EXPECT_FALSE(error.empty());
  // An empty input has to be refused as well, even with a null pointer.
  EXPECT_FALSE(image::Decode(nullptr, 0, img, error));
}

TEST(MipTest, BoxFilterDownToOnePixel) {
  image::Image img;
  img.format = image::Format::RGBA8;
  img.width = 4;
  img.height = 2;
  img.mipLevels = 1;
  image::Surface s;
  s.width = 4;
  s.height = 2;
  s.bytes = {0,   0, 0, 0,   100, 0, 0, 0,   0, 40, 0, 0,   0, 80, 0, 0,
             200, 0, 0, 0,   100, 0, 0, 255, 0, 40, 0, 0,   0, 0, 0, 0};
  img.surfaces.push_back(s);
  ASSERT_TRUE(image::GenerateMips(img));
  ASSERT_EQ(img.mipLevels, 3u);
  const image::Surface& m1 = img.At(0, 1);
  ASSERT_EQ(m1.width, 2u);
  ASSERT_EQ(m1.height, 1u);
  // Each result averages a 2 x 2 square. Red is (0 + 100 + 200 + 100) / 4 = 100, and alpha is 255
  // / 4 = 63.75, which must be rounded to 64 and not cut to 63.
  ExpectPixel(m1, 0, 0, {100, 0, 0, 64});
  ExpectPixel(m1, 1, 0, {0, 40, 0, 0});
  const image::Surface& m2 = img.At(0, 2);
  ASSERT_EQ(m2.width, 1u);
  // The level above is one row high, so just two pixels are averaged: red (100 + 0) / 2, green (0
  // + 40) / 2, alpha (64 + 0) / 2.
  ExpectPixel(m2, 0, 0, {50, 20, 0, 32});

  image::Image bc;
  bc.format = image::Format::BC1;
  bc.width = bc.height = 4;
  bc.mipLevels = 1;
  bc.surfaces.resize(1);
  // Block-compressed data cannot be averaged byte by byte, so the call must refuse it and leave
  // the level count alone.
  EXPECT_FALSE(image::GenerateMips(bc));
  EXPECT_EQ(bc.mipLevels, 1u);
}

}  // namespace
