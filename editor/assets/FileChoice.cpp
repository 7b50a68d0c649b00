#include "editor/assets/FileChoice.h"

#include <wx/filedlg.h>

#include <filesystem>

#include "editor/properties/EditorText.h"
#include "engine/core/FileUtil.h"

namespace Tamrin {

namespace {
FileChoiceHook& Hook() {
  static FileChoiceHook hook;
  return hook;
}
}  // namespace

void SetFileChoiceHook(FileChoiceHook hook) { Hook() = std::move(hook); }

bool ChooseFiles(wxWindow* parent, const FileRequest& request, std::vector<wxString>& paths) {
  paths.clear();
  if (Hook()) return Hook()(parent, request, paths);
  wxFileDialog dialog(parent, request.message, wxEmptyString, request.defaultFile, request.wildcard, request.style,
                      wxDefaultPosition, wxDefaultSize, "filedlg");
  if (dialog.ShowModal() != wxID_OK) return false;
  if (request.style & wxFD_MULTIPLE) {
    wxArrayString chosen;
    dialog.GetPaths(chosen);
    paths.assign(chosen.begin(), chosen.end());
  } else {
    paths.push_back(dialog.GetPath());
  }
  return true;
}

std::string StoredPath(const wxString& chosen) {
  // Every later open resolves the path from the working folder. The installed game runs
  // in its executable's folder, so there this is the path relative to that folder; a
  // program started from elsewhere (a test, a build tree) still names the chosen file.
  std::error_code error;
  const std::filesystem::path here = std::filesystem::current_path(error);
  if (error) return FileUtil::GetRelativePathFromExecutable(Narrow(chosen));
  return FileUtil::GetRelativePath(here.string(), Narrow(chosen));
}

}  // namespace Tamrin
