#pragma once

// The glyph boxes of "../Data/Shader/DefaultFont.png" in texture pixels. The render
// service builds the "Default" font from them, and tools/fontgen draws the texture
// to match.

namespace Tamrin {

struct DefaultFontGlyph {
  char character;
  int left, top, right, bottom;
};

inline constexpr int kDefaultFontWidth = 512;
inline constexpr int kDefaultFontHeight = 256;

inline constexpr DefaultFontGlyph kDefaultFontGlyphs[] = {
    {'0', 10, 60, 30, 95},     {'1', 45, 60, 65, 95},     {'2', 80, 60, 100, 95},
    {'3', 112, 60, 132, 95},   {'4', 146, 60, 167, 95},   {'5', 179, 60, 201, 95},
    {'6', 214, 60, 235, 95},   {'7', 248, 60, 269, 95},   {'8', 282, 60, 304, 95},
    {'9', 316, 60, 337, 95},   {'.', 455, 10, 472, 46},   {':', 350, 58, 366, 95},
    {' ', 10, 14, 25, 39},     {'F', 230, 107, 252, 138}, {'H', 299, 106, 328, 145},
    {'P', 10, 157, 28, 191},   {'S', 118, 157, 141, 191}, {'e', 174, 204, 198, 243},
    {'l', 388, 204, 404, 243}, {'o', 483, 204, 507, 243},
};

}  // namespace Tamrin
