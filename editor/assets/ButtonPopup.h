#pragma once

#include <utility>
#include <vector>

#include <wx/gdicmn.h>
#include <wx/string.h>

class wxPopupTransientWindow;
class wxWindow;

namespace Tamrin {

using PopupButtons = std::vector<std::pair<int, wxString>>;

// A column of buttons at a point of the owner's client area, kept inside the owner's
// bottom edge. Button clicks go to the owner's event table.
wxPopupTransientWindow* ShowButtonPopup(wxWindow* owner, const wxPoint& point, const PopupButtons& buttons);

// Hides the popup now and deletes it once the current event is done.
void DiscardPopup(wxPopupTransientWindow*& popup);

}  // namespace Tamrin
