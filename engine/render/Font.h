#pragma once

#include <cstdint>
#include <map>
#include <string>

#include "engine/core/MemObj.h"
#include "engine/core/RefCounted.h"
#include "engine/render/Texture.h"

namespace Tamrin {

class Material;

struct GlyphRect {
  int32_t left = 0, top = 0, right = 0, bottom = 0;
  bool operator==(const GlyphRect&) const = default;
};

// A bitmap font: a glyph texture and each character's box in it, in texture pixels.
class Font : public MemObj {
 public:
  explicit Font(std::string name_) : name(std::move(name_)) {}

  // The out value is untouched when the font lacks the character.
  bool GetGlyph(char character, GlyphRect* out) const;
  void AddGlyph(char character, const GlyphRect& rect) { glyphs[uint8_t(character)] = rect; }

  std::string name;
  std::map<uint8_t, GlyphRect> glyphs;
  RefPtr<Texture> texture;
};

// The named fonts and the one text material; published process-wide while it lives.
class FontManager : public MemObj {
 public:
  FontManager();
  ~FontManager() override;
  FontManager(const FontManager&) = delete;
  FontManager& operator=(const FontManager&) = delete;

  static FontManager* Get() { return s_pInstance; }

  void CreateTextMaterial();
  // Takes ownership; a second font of a name already held is deleted.
  void AddFont(Font* font);
  Font* FindFont(const std::string& name) const;
  Material* GetTextMaterial() const { return m_pTextMaterial; }

 private:
  static FontManager* s_pInstance;
  std::map<std::string, Font*> m_fonts;
  Material* m_pTextMaterial = nullptr;
};

}  // namespace Tamrin
