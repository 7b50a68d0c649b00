#include "editor/assets/AssetEditorGrid.h"

#include <wx/frame.h>
#include <wx/menu.h>
#include <wx/propgrid/propgrid.h>

namespace Tamrin {

AssetEditorGrid CreatePropertyGrid(wxWindow* parent, int id, const wxPoint& position, const wxSize& size) {
  AssetEditorGrid out;
  out.manager = new wxPropertyGridManager(parent, id, position, size,
                                          wxPG_TOOLBAR | wxPG_BOLD_MODIFIED | wxPG_SPLITTER_AUTO_CENTER,
                                          "wxPropertyGridManager");
  out.manager->SetExtraStyle(wxPG_EX_MODE_BUTTONS | wxPG_EX_MULTIPLE_SELECTION);
  out.grid = out.manager->GetGrid();
  out.grid->SetVerticalSpacing(2);
  wxPGCell unspecified = out.grid->GetUnspecifiedValueAppearance();
  unspecified.SetText("Unspecified");
  unspecified.SetFgCol(*wxLIGHT_GREY);
  out.grid->SetUnspecifiedValueAppearance(unspecified);
  out.page = out.manager->AddPage("Value Setting");
  out.page->SetColumnProportion(0, 2);
  out.page->SetColumnProportion(1, 2);
  return out;
}

void CreateSystemMenuBar(wxFrame* frame, int saveAssetId, int quitId) {
  auto* system = new wxMenu;
  system->Append(saveAssetId, "Save Asset");
  system->Append(quitId, "Quit");
  auto* bar = new wxMenuBar;
  bar->Append(system, "&System");
  frame->SetMenuBar(bar);
}

}  // namespace Tamrin
