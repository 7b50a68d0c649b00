#pragma once

// The engine's narrow text is UTF-8; wx holds wide text.

#include <string>

#include <wx/string.h>

namespace Tamrin {

inline wxString Wide(const std::string& text) { return wxString::FromUTF8(text.data(), text.size()); }

inline std::string Narrow(const wxString& text) {
  const wxScopedCharBuffer utf8 = text.utf8_str();
  return std::string(utf8.data(), utf8.length());
}

}  // namespace Tamrin
