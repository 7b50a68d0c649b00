/*
 * Looks up glyph boxes by character and keeps fonts by name, owning them until the manager is
 * destroyed. Glyph keys go through uint8_t on both storing and lookup, so a negative char still
 * finds its entry.
 */
#include "engine/render/Font.h"

#include "engine/render/Material.h"

namespace Tamrin {

FontManager* FontManager::s_pInstance = nullptr;

bool Font::GetGlyph(char character, GlyphRect* out) const {
  auto found = glyphs.find(uint8_t(character));
  if (found == glyphs.end()) return false;
  *out = found->second;
  return true;
}

FontManager::FontManager() { s_pInstance = this; }

FontManager::~FontManager() {
  for (auto& [name, font] : m_fonts) delete font;
  m_fonts.clear();
  delete m_pTextMaterial;
  m_pTextMaterial = nullptr;
  if (s_pInstance == this) s_pInstance = nullptr;
}

void FontManager::CreateTextMaterial() {
  delete m_pTextMaterial;
  m_pTextMaterial = new Material(AssetLocation::MakeEmpty(0));
  m_pTextMaterial->SetShaderCodePath("Text.fx");
}

void FontManager::AddFont(Font* font) {
  if (!font) return;
  // emplace changes nothing when the name is taken, so the caller's pointer may be dead after this
  // call.
  if (!m_fonts.emplace(font->name, font).second) delete font;
}

Font* FontManager::FindFont(const std::string& name) const {
  auto found = m_fonts.find(name);
  return found == m_fonts.end() ? nullptr : found->second;
}

}  // namespace Tamrin
