#pragma once

#include <functional>
#include <string>

#include <wx/string.h>

class wxWindow;

namespace Tamrin {

// What a file dialog of the editor asks for.
struct FileChoice {
  bool save = false;  // save dialogs prompt before overwriting
  wxString message;
  wxString defaultFile;
  wxString wildcard;
};

// Shows the file dialog; false when it was cancelled.
bool ChooseFile(wxWindow* parent, const FileChoice& choice, wxString& path);
// Test seam: answers in place of the dialog; an empty function restores it.
using FileChooser = std::function<bool(wxWindow* parent, const FileChoice& choice, wxString& path)>;
void SetFileChooser(FileChooser chooser);

// Whether a level file can replace the current level: it opens, its version is one
// this program reads, and every package it lists is there. False with the reason.
bool CheckLevelFile(const std::string& path, std::string& reason);

// Writes every loaded package (the Temporary one aside) to its file, asking for a
// file for a package that has none; stops at the first package that fails or whose
// dialog is cancelled. True when all were saved.
bool SaveAllPackages(wxWindow* dialogParent);

// Tells the user something went wrong and waits for the answer.
void ShowEditorMessage(wxWindow* parent, const std::string& text, const std::string& caption);

}  // namespace Tamrin
