#include "editor/assets/ButtonPopup.h"

#include <wx/app.h>
#include <wx/button.h>
#include <wx/popupwin.h>
#include <wx/sizer.h>

namespace Tamrin {

wxPopupTransientWindow* ShowButtonPopup(wxWindow* owner, const wxPoint& point, const PopupButtons& buttons) {
  auto* popup = new wxPopupTransientWindow(owner, wxBORDER_THEME);
  popup->Position(owner->ClientToScreen(point), wxSize(0, 0));
  auto* panel = new wxWindow(popup, wxID_ANY, wxDefaultPosition, wxDefaultSize, 0, "panel");
  auto* sizer = new wxBoxSizer(wxVERTICAL);
  for (const auto& [id, label] : buttons)
    sizer->Add(new wxButton(panel, id, label, wxDefaultPosition, wxDefaultSize, 0, wxDefaultValidator, "button"), 0,
               wxALIGN_CENTER | wxALL, 2);
  // A popup is a window of its own: its clicks would stop there.
  panel->Bind(wxEVT_BUTTON, [owner](wxCommandEvent& event) { owner->GetEventHandler()->ProcessEvent(event); });
  panel->SetSizer(sizer);
  sizer->Fit(panel);
  popup->SetClientSize(panel->GetSize());
  popup->Popup();
  const int height = popup->GetSize().y;
  if (point.y + height > owner->GetSize().y)
    popup->Move(owner->ClientToScreen(wxPoint(point.x, owner->GetSize().y - height)));
  return popup;
}

void DiscardPopup(wxPopupTransientWindow*& popup) {
  if (!popup) return;
  popup->Hide();
  wxTheApp->ScheduleForDestruction(popup);
  popup = nullptr;
}

}  // namespace Tamrin
