/*
 * Shows an asset reference as a row of a property grid and lets the user pick another in a modal
 * dialog. The grid calls DisplayEditorDialog, which goes through OnButtonClick to AssetSelectDlg;
 * the code passed to EndModal says whether to take the chosen location, empty the reference or
 * leave it. The row's text is only the asset's name, so changes to the reference itself are
 * tracked apart from it in m_referenceChanged.
 */
#include "editor/properties/AssetProperty.h"

#include <wx/button.h>
#include <wx/propgrid/propgrid.h>

#include "editor/properties/EditorText.h"
#include "editor/assets/AssetListCtrl.h"
#include "editor/assets/AssetManagerWindow.h"
#include "engine/asset/AssetManager.h"
#include "engine/world/EntityModel.h"

namespace Tamrin {

namespace {

const char* const kInvalidAsset = "Invalid Asset";

// Null when there is no asset manager or the manager finds nothing; the stale flag is not passed
// on.
AssetBase* Resolve(const AssetLocation& location) {
  AssetManager* manager = FindAssetManager();
  bool stale = false;
  return manager ? manager->FindAsset(location, stale) : nullptr;
}

}  // namespace

// ---- AssetSelectDlg

wxBEGIN_EVENT_TABLE(AssetSelectDlg, wxDialog)
  EVT_BUTTON(AssetSelectDlg::kSelectId, AssetSelectDlg::OnSelect)
  EVT_BUTTON(AssetSelectDlg::kCancelId, AssetSelectDlg::OnCancel)
  EVT_BUTTON(AssetSelectDlg::kClearId, AssetSelectDlg::OnClear)
wxEND_EVENT_TABLE()

AssetSelectDlg::AssetSelectDlg(wxWindow* parent, uint32_t kindMask)
    : wxDialog(parent, wxID_ANY, "Select Asset", wxDefaultPosition, wxSize(500, 600),
               wxDEFAULT_DIALOG_STYLE | wxRESIZE_BORDER, "dialog"),
      m_auiManager(nullptr, wxAUI_MGR_DEFAULT),
      m_resultLocation(AssetLocation::MakeEmpty()) {
  CreateUI(kindMask);
}

// The docking manager has to release the dialog before the window goes away.
AssetSelectDlg::~AssetSelectDlg() { m_auiManager.UnInit(); }

void AssetSelectDlg::CreateUI(uint32_t kindMask) {
  m_auiManager.SetManagedWindow(this);
  // Created before the package list, which takes it as an argument.
  m_pAssetList = new AssetListCtrl(this, AssetListCtrl::kDialogId, wxDefaultSize, wxLC_REPORT | wxBORDER_THEME,
                                   kindMask);
  m_pAssetList->RegisterHandlers();
  m_pAssetList->AddColumns();
  auto* packages = new AssetPackageListCtrl(this, AssetPackageListCtrl::kDialogId, wxDefaultPosition,
                                            wxLC_REPORT | wxBORDER_THEME, m_pAssetList);
  packages->RegisterHandlers();
  packages->AddColumns();
  packages->Fill();
  m_auiManager.AddPane(m_pAssetList,
                       wxAuiPaneInfo().Centre().Caption("Assets").CaptionVisible(true).CloseButton(false).MinSize(
                           100, 100));
  m_auiManager.AddPane(packages,
                       wxAuiPaneInfo().Left().Caption("Packages").CaptionVisible(true).CloseButton(false).MinSize(
                           100, 100));
  const std::pair<int, const char*> buttons[] = {{kSelectId, "Select"}, {kCancelId, "Cancel"}, {kClearId, "Clear"}};
  int position = 0;
  for (const auto& [id, label] : buttons)
    m_auiManager.AddPane(new wxButton(this, id, label), wxAuiPaneInfo()
                                                           .Bottom()
                                                           .Position(position++)
                                                           .CaptionVisible(false)
                                                           .CloseButton(false)
                                                           .MinSize(50, 50));
  m_auiManager.Update();
}

void AssetSelectDlg::OnSelect(wxCommandEvent&) {
  const int32_t row = m_pAssetList->GetSelectedRow();
  // With no valid row selected the dialog simply stays open.
  if (row < 0 || size_t(row) >= m_pAssetList->GetRowLocations().size()) return;
  m_resultLocation = m_pAssetList->GetRowLocations()[size_t(row)];
  EndModal(kSelected);
}

void AssetSelectDlg::OnCancel(wxCommandEvent&) { EndModal(kCancelled); }

void AssetSelectDlg::OnClear(wxCommandEvent&) { EndModal(kCleared); }

// ---- AssetProperty

AssetProperty::AssetProperty(const std::string& label, const AssetLocation& location_, uint32_t kind_)
    : wxLongStringProperty(Wide(label), wxPG_LABEL, kInvalidAsset), location(location_), kind(kind_) {
  UpdateText();
}

AssetProperty::~AssetProperty() = default;

void AssetProperty::UpdateText() {
  // If the asset is not found the text stays as it was, which during construction is "Invalid
  // Asset".
  if (AssetBase* asset = Resolve(location)) SetValue(Wide(asset->name));
}

bool AssetProperty::OnButtonClick(wxPropertyGrid* grid, wxString& value) {
  m_referenceChanged = false;
  // The mask has one bit for the wanted kind: kind 3 gives 8. The remainder keeps the shift below
  // the 32 bits of the mask, so kind 35 gives 8 too.
  AssetSelectDlg dialog(grid, 1u << (kind % 32));
  const int result = dialog.ShowModal();
  const AssetBase* before = Resolve(location);
  if (result == AssetSelectDlg::kSelected) {
    AssetBase* asset = Resolve(dialog.GetResultLocation());
    // The chosen asset cannot be resolved, so the old reference and text are kept.
    if (!asset) return false;
    // Compared before location is overwritten on the next line; picking the same asset again
    // leaves the flag false.
    m_referenceChanged = !(asset->GetLocation() == location);
    location = asset->GetLocation();
    value = Wide(asset->name);
    return true;
  }
  if (result == AssetSelectDlg::kCleared) {
    // A reference to nothing stays a reference to nothing, whatever its Guid.
    m_referenceChanged = before != nullptr;
    location = AssetLocation::MakeEmpty();
    value = kInvalidAsset;
    return true;
  }
  return false;
}

// Tells the grid whether the value changed. Text alone is not enough: going from "Tree" in one
// package to "Tree" in another leaves the text equal, yet m_referenceChanged makes it count.
// Clearing a reference that already resolved to nothing, with "Invalid Asset" as its text, returns
// false.
bool AssetProperty::DisplayEditorDialog(wxPropertyGrid* grid, wxVariant& value) {
  wxString text = value.GetString();
  const wxString before = text;
  if (!OnButtonClick(grid, text) || (text == before && !m_referenceChanged)) return false;
  value = text;
  return true;
}

}  // namespace Tamrin
