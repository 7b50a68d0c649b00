#pragma once

#include <wx/propgrid/manager.h>

class wxFrame;
class wxWindow;

namespace Tamrin {

// The property grid every asset editor lays its values out in.
struct AssetEditorGrid {
  wxPropertyGridManager* manager = nullptr;
  wxPropertyGrid* grid = nullptr;
  wxPropertyGridPage* page = nullptr;
};

// A manager with a tool bar and one page, "Value Setting", whose two columns share
// the width equally; unset values read "Unspecified" in light grey.
AssetEditorGrid CreatePropertyGrid(wxWindow* parent, int id, const wxPoint& position = wxDefaultPosition,
                                   const wxSize& size = wxDefaultSize);

// The asset editors' menu bar: one menu, "&System", with "Save Asset" and "Quit".
void CreateSystemMenuBar(wxFrame* frame, int saveAssetId, int quitId);

}  // namespace Tamrin
