#pragma once

#include <wx/frame.h>

namespace Tamrin {

// The editor's top-level frames: the main frame and the asset editors.
class BaseFrame : public wxFrame {
 public:
  BaseFrame(wxWindow* parent, const wxString& title, const wxSize& size);

 private:
  wxDECLARE_EVENT_TABLE();
};

}  // namespace Tamrin
