#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include <stb/stb_image.h>

#include "engine/render/DefaultFontGlyphs.h"
#include "tests/common/TestSupport.h"

namespace {

constexpr const char* kFont = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";

struct Image {
  int w = 0, h = 0;
  unsigned char* pixels = nullptr;
  ~Image() { stbi_image_free(pixels); }
  int Alpha(int x, int y) const { return pixels[(size_t(y) * w + x) * 4 + 3]; }
};

bool InsideAnyBox(int x, int y) {
  for (const auto& g : Tamrin::kDefaultFontGlyphs)
    if (x >= g.left && x < g.right && y >= g.top && y < g.bottom) return true;
  return false;
}

void CheckFontImage(const std::string& path) {
  Image img;
  int channels = 0;
  img.pixels = stbi_load(path.c_str(), &img.w, &img.h, &channels, 4);
  ASSERT_NE(img.pixels, nullptr) << path;
  ASSERT_EQ(img.w, Tamrin::kDefaultFontWidth);
  ASSERT_EQ(img.h, Tamrin::kDefaultFontHeight);
  for (const auto& g : Tamrin::kDefaultFontGlyphs) {
    int ink = 0;
    for (int y = g.top; y < g.bottom; ++y)
      for (int x = g.left; x < g.right; ++x) ink += img.Alpha(x, y) > 128;
    if (g.character == ' ') {
      EXPECT_EQ(ink, 0);
    } else {
      EXPECT_GT(ink, 8) << "glyph '" << g.character << "'";
    }
  }
  for (int y = 0; y < img.h; ++y) {
    for (int x = 0; x < img.w; ++x) {
      if (!InsideAnyBox(x, y)) {
        ASSERT_EQ(img.Alpha(x, y), 0) << x << "," << y;
      }
    }
  }
}

}  // namespace

TEST(FontGen, EveryGlyphHasInkInsideItsBoxAndNothingOutside) {
  const std::string cmd = std::string(FONTGEN_PATH) + " " + kFont + " font.png";
  ASSERT_EQ(std::system(cmd.c_str()), 0);
  CheckFontImage("font.png");
}

TEST(FontGen, TheShippedTextureMatchesTheGlyphTable) {
  CheckFontImage((TestSupport::SourceDir() / "Data/Shader/DefaultFont.png").string());
}

TEST(FontGen, BadInputFailsWithAMessage) {
  TestSupport::WriteFile("not-a-font.ttf", "hello");
  const std::string cmd = std::string(FONTGEN_PATH) + " not-a-font.ttf out.png 2>err.txt";
  EXPECT_NE(std::system(cmd.c_str()), 0);
  EXPECT_NE(TestSupport::ReadFile("err.txt").find("is not a TrueType font"), std::string::npos);
}
