/*
 * Tests a level file before anything is replaced, and shows error texts in a modal box. The check
 * reads only the head of the file: the version, the package count and that many package paths. The
 * level data after them is not looked at, so a file that passes can still fail to load.
 */
#include "editor/frame/LevelFiles.h"

#include <filesystem>
#include <vector>

#include <wx/msgdlg.h>
#include <wx/generic/msgdlgg.h>

#include "engine/core/FileStream.h"
#include "engine/core/Log.h"
#include "engine/core/ServiceManager.h"
#include "engine/core/Stream.h"
#include "engine/world/Level.h"
#include "platform/os/Files.h"

namespace Tamrin {

bool CheckLevelFile(const std::string& path, std::string& reason) {
  FileStream stream;
  if (!stream.Open(path, false)) {
    reason = "The file [" + path + "] cannot be opened.";
    return false;
  }
  uint32_t version = 0, count = 0;
  if (!StreamRead(stream, &version) || !StreamRead(stream, &count)) {
    reason = "The file [" + path + "] is not a level file (it is too short).";
    return false;
  }
  if (version == 0 || version > Level::kFileVersion) {
    reason = "The file [" + path + "] has level version " + std::to_string(version) +
             ", which this editor cannot read.";
    return false;
  }
  // Set before the strings, so that they are read under the file's own version.
  stream.SetVersion(version);
  // Each path costs at least its length word, so a damaged count ends with the data.
  std::vector<std::string> packages;
  for (uint32_t i = 0; i < count; ++i) {
    std::string package;
    if (!StreamReadString(stream, &package)) {
      reason = "The package list of [" + path + "] is cut short.";
      return false;
    }
    packages.push_back(std::move(package));
  }
  // Starts only after the whole list has been read, so a cut-short list is reported ahead of a
  // missing package.
  for (const std::string& package : packages) {
    std::error_code error;
    // The error_code form does not throw; a path that cannot be examined counts as missing.
    if (!std::filesystem::is_regular_file(Platform::NativePath(package), error)) {
      reason = "The level [" + path + "] needs the package [" + package + "], which is missing.";
      return false;
    }
  }
  return true;
}

void ShowEditorMessage(wxWindow* parent, const std::string& text, const std::string& caption) {
  // The generic dialog runs wx's own modal loop, which tests can answer.
  wxGenericMessageDialog dialog(parent, wxString::FromUTF8(text), wxString::FromUTF8(caption),
                                wxOK | wxICON_ERROR);
  dialog.ShowModal();
}

}  // namespace Tamrin
