#pragma once

// A designer's session read from a text file and played through the editor's own
// commands (menus, the package list's buttons, the views' drop target, the settings
// dialogs, the file choices), so that a test can build and save a level in the real
// program. Off unless the environment variable names a file.

#include <string>
#include <vector>

namespace Tamrin {

class EditorFrame;

constexpr const char* kEditorScriptVariable = "TAMRIN_EDITOR_SCRIPT";

// One line of a session, split into words; a word may be "quoted with spaces".
std::vector<std::string> SplitEditorScriptLine(const std::string& line);

// Plays the file that the environment variable names on the frame, once its views are
// on screen; does nothing when the variable is not set.
void StartEditorScriptFromEnvironment(EditorFrame* frame);

}  // namespace Tamrin
