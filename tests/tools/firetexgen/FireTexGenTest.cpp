#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include <stb/stb_image.h>

#include "tests/common/TestSupport.h"

namespace {

struct Image {
  int w = 0, h = 0;
  unsigned char* pixels = nullptr;
  ~Image() { stbi_image_free(pixels); }
  const unsigned char* At(int x, int y) const { return pixels + (size_t(y) * w + x) * 4; }
};

bool Load(const std::string& path, Image& image) {
  int channels = 0;
  image.pixels = stbi_load(path.c_str(), &image.w, &image.h, &channels, 4);
  return image.pixels && image.w == 64 && image.h == 64 && channels == 4;
}

TEST(FireTexGen, WritesTheShippedTexturesAgainByteForByte) {
  ASSERT_EQ(std::system((std::string(FIRETEXGEN_PATH) + " .").c_str()), 0);
  for (const char* name : {"FireParticle.png", "SmokeParticle.png"})
    EXPECT_EQ(TestSupport::ReadFile(name), TestSupport::ReadFile(TestSupport::SourceDir() / "Data/Texture" / name))
        << name;
}

TEST(FireTexGen, ParticlesFadeToNothingAtTheirEdges) {
  ASSERT_EQ(std::system((std::string(FIRETEXGEN_PATH) + " .").c_str()), 0);
  Image fire, smoke;
  ASSERT_TRUE(Load("FireParticle.png", fire));
  ASSERT_TRUE(Load("SmokeParticle.png", smoke));
  for (const Image* image : {&fire, &smoke})
    for (int i = 0; i < 64; ++i) {
      EXPECT_LT(image->At(i, 0)[3], 16) << "top row " << i;
      EXPECT_LT(image->At(0, i)[3], 16) << "left column " << i;
      EXPECT_LT(image->At(63, i)[3], 16) << "right column " << i;
    }
  // The flame is hot and opaque in its middle, red more than blue; the smoke is grey.
  const unsigned char* core = fire.At(32, 40);
  EXPECT_GT(core[3], 200);
  EXPECT_GT(core[0], core[2]);
  const unsigned char* puff = smoke.At(32, 32);
  EXPECT_GT(puff[3], 64);
  EXPECT_EQ(puff[0], puff[1]);
  EXPECT_EQ(puff[1], puff[2]);
  // A flame is a tongue: narrower near its top than near its base.
  auto width = [&](int y) {
    int n = 0;
    for (int x = 0; x < 64; ++x) n += fire.At(x, y)[3] > 128;
    return n;
  };
  EXPECT_LT(width(16), width(44));
}

}  // namespace
