#pragma once

// A grid row that refers to an asset, and the dialog that picks one.

#include <cstdint>
#include <string>

#include <wx/aui/aui.h>
#include <wx/dialog.h>
#include <wx/propgrid/props.h>

#include "engine/render/AssetLocation.h"

namespace Tamrin {

class AssetListCtrl;

class AssetSelectDlg : public wxDialog {
 public:
  enum { kSelectId = 82, kCancelId = 83, kClearId = 84 };
  enum Result { kCancelled = 0, kSelected = 1, kCleared = 2 };

  AssetSelectDlg(wxWindow* parent, uint32_t kindMask);
  ~AssetSelectDlg() override;

  const AssetLocation& GetResultLocation() const { return m_resultLocation; }
  AssetListCtrl* GetAssetList() const { return m_pAssetList; }

 private:
  void CreateUI(uint32_t kindMask);
  void OnSelect(wxCommandEvent& event);
  void OnCancel(wxCommandEvent& event);
  void OnClear(wxCommandEvent& event);

  AssetListCtrl* m_pAssetList = nullptr;
  wxAuiManager m_auiManager;
  AssetLocation m_resultLocation;
  wxDECLARE_EVENT_TABLE();
};

class AssetProperty : public wxLongStringProperty {
 public:
  AssetProperty(const std::string& label, const AssetLocation& location, uint32_t kind);
  ~AssetProperty() override;

  // Sets the text to the referenced asset's name when it can be found.
  void UpdateText();
  // Runs the selection dialog; true with the new text in value when the reference
  // changed. A selection that resolves to no asset keeps the old reference.
  bool OnButtonClick(wxPropertyGrid* grid, wxString& value);

  AssetLocation location;
  uint32_t kind;

 protected:
  bool DisplayEditorDialog(wxPropertyGrid* grid, wxVariant& value) override;

 private:
  bool m_referenceChanged = false;
};

}  // namespace Tamrin
