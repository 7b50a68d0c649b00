#pragma once

// The file dialogs of the asset windows. A test answers them through the hook, since
// the native chooser cannot be scripted.

#include <functional>
#include <string>
#include <vector>

#include <wx/string.h>

class wxWindow;

namespace Tamrin {

struct FileRequest {
  wxString message;
  wxString defaultFile;
  wxString wildcard;
  long style = 0;
};

// True with the chosen paths (as the dialog gives them) on OK.
bool ChooseFiles(wxWindow* parent, const FileRequest& request, std::vector<wxString>& paths);

// Narrow text of a chosen path, relative to the executable's folder.
std::string StoredPath(const wxString& chosen);

using FileChoiceHook = std::function<bool(wxWindow* parent, const FileRequest&, std::vector<wxString>& paths)>;
// Replaces the dialog while set; an empty hook restores it.
void SetFileChoiceHook(FileChoiceHook hook);

}  // namespace Tamrin
