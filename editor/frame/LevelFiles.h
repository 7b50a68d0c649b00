#pragma once

#include <string>

class wxWindow;

namespace Tamrin {

// Whether a level file can replace the current level: it opens, its version is one
// this program reads, and every package it lists is there. False with the reason.
bool CheckLevelFile(const std::string& path, std::string& reason);

// Tells the user something went wrong and waits for the answer.
void ShowEditorMessage(wxWindow* parent, const std::string& text, const std::string& caption);

}  // namespace Tamrin
