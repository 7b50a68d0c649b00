/*
 * Builds a wxFrame with default style and position; its empty event table defers to wxFrame's.
 */
#include "editor/frame/BaseFrame.h"

namespace Tamrin {

wxBEGIN_EVENT_TABLE(BaseFrame, wxFrame)
wxEND_EVENT_TABLE()

BaseFrame::BaseFrame(wxWindow* parent, const wxString& title, const wxSize& size)
    : wxFrame(parent, wxID_ANY, title, wxDefaultPosition, size, wxDEFAULT_FRAME_STYLE, "frame") {}

}  // namespace Tamrin
