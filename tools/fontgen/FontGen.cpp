// Draws the default bitmap font: each glyph of the engine's table rendered from a
// TrueType font into its own box of a transparent RGBA texture, white with the
// coverage as alpha.
//
//   fontgen <font.ttf> <out.png>
#include <algorithm>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <vector>

#include <stb/stb_image_write.h>
#include <stb/stb_truetype.h>

#include "engine/render/DefaultFontGlyphs.h"

namespace {

bool ReadAll(const char* path, std::vector<unsigned char>* out) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  out->assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  return !out->empty();
}

// Renders one glyph to fit the box: its ink scaled to the box height (less a pixel
// of margin each side), centred in the box and clipped to it.
void DrawGlyph(const stbtt_fontinfo& font, const Tamrin::DefaultFontGlyph& g,
               std::vector<unsigned char>& rgba) {
  const int boxW = g.right - g.left, boxH = g.bottom - g.top;
  const int glyph = stbtt_FindGlyphIndex(&font, (unsigned char)g.character);
  if (glyph == 0 || stbtt_IsGlyphEmpty(&font, glyph)) return;

  // Capitals and digits fill most of the box height, centred vertically, and one
  // scale serves every glyph of that height, so lower-case letters keep their
  // proportions and stand on the same baseline.
  int x0, y0, x1, y1;
  stbtt_GetCodepointBox(&font, 'H', &x0, &y0, &x1, &y1);
  const float capHeight = float(y1 - y0);
  float scale = 0.8f * float(boxH - 2) / capHeight;
  const float capPixels = capHeight * scale;

  int w, h, xoff, yoff;
  unsigned char* bitmap = stbtt_GetGlyphBitmap(&font, scale, scale, glyph, &w, &h, &xoff, &yoff);
  if (!bitmap) return;
  if (w > boxW - 2) {  // too wide for its box: shrink to fit
    stbtt_FreeBitmap(bitmap, nullptr);
    scale *= float(boxW - 2) / float(w);
    bitmap = stbtt_GetGlyphBitmap(&font, scale, scale, glyph, &w, &h, &xoff, &yoff);
    if (!bitmap) return;
  }
  const int baseline = g.top + 1 + int(capPixels + (float(boxH - 2) - capPixels) * 0.5f);
  const int left = g.left + (boxW - w) / 2;
  for (int y = 0; y < h; ++y) {
    const int py = baseline + yoff + y;
    if (py < g.top || py >= g.bottom) continue;
    for (int x = 0; x < w; ++x) {
      const int px = left + x;
      if (px < g.left || px >= g.right) continue;
      unsigned char* p = &rgba[(size_t(py) * Tamrin::kDefaultFontWidth + size_t(px)) * 4];
      p[0] = p[1] = p[2] = 255;
      p[3] = std::max(p[3], bitmap[y * w + x]);
    }
  }
  stbtt_FreeBitmap(bitmap, nullptr);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    fprintf(stderr, "usage: fontgen <font.ttf> <out.png>\n");
    return 2;
  }
  std::vector<unsigned char> ttf;
  if (!ReadAll(argv[1], &ttf)) {
    fprintf(stderr, "fontgen: cannot read %s\n", argv[1]);
    return 1;
  }
  // stb_truetype trusts its input: look at the signature before handing it over.
  const bool signature = ttf.size() >= 12 &&
                         ((ttf[0] == 0 && ttf[1] == 1 && ttf[2] == 0 && ttf[3] == 0) ||
                          std::equal(ttf.begin(), ttf.begin() + 4, "true") ||
                          std::equal(ttf.begin(), ttf.begin() + 4, "OTTO"));
  stbtt_fontinfo font;
  if (!signature || !stbtt_InitFont(&font, ttf.data(), stbtt_GetFontOffsetForIndex(ttf.data(), 0))) {
    fprintf(stderr, "fontgen: %s is not a TrueType font\n", argv[1]);
    return 1;
  }
  std::vector<unsigned char> rgba(size_t(Tamrin::kDefaultFontWidth) * Tamrin::kDefaultFontHeight * 4, 0);
  for (const auto& glyph : Tamrin::kDefaultFontGlyphs) DrawGlyph(font, glyph, rgba);
  if (!stbi_write_png(argv[2], Tamrin::kDefaultFontWidth, Tamrin::kDefaultFontHeight, 4,
                      rgba.data(), Tamrin::kDefaultFontWidth * 4)) {
    fprintf(stderr, "fontgen: cannot write %s\n", argv[2]);
    return 1;
  }
  return 0;
}
