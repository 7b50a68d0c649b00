#pragma once

// The assets of one package, one row per asset: the plain list of the selection
// dialog, and the asset manager window's list with its commands.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include <wx/listctrl.h>

#include "engine/render/AssetLocation.h"

class wxPopupTransientWindow;

namespace Tamrin {

class AssetBase;
class DnDAssetLocationObject;
class AssetPackage;
class Message;

// The package the location names (-100 the Temporary one), or null.
AssetPackage* PackageOf(const AssetLocation& location);
// The asset in the location's package, kind group and slot, or null.
AssetBase* AssetAt(const AssetLocation& location);

class AssetListCtrl : public wxListCtrl {
 public:
  enum { kViewId = 60, kDialogId = 61 };

  AssetListCtrl(wxWindow* parent, wxWindowID id, const wxSize& size, long style, uint32_t kindMask);
  ~AssetListCtrl() override;

  void RegisterHandlers();
  void AddColumns();
  void Clear();
  void Fill();
  void AddAsset(AssetBase* pAsset);

  int32_t GetSelectedRow() const { return m_selectedRow; }
  int32_t GetShownPackage() const { return m_shownPackage; }
  void SetShownPackage(int32_t package) { m_shownPackage = package; }
  const std::vector<AssetLocation>& GetRowLocations() const { return m_rowLocations; }

 protected:
  bool OnAssetRemoved(Message* message);
  void OnSize(wxSizeEvent& event);
  void OnItemSelected(wxListEvent& event);
  void OnItemDeselected(wxListEvent& event);

  int32_t m_selectedRow = -1;
  std::vector<AssetLocation> m_rowLocations;
  int32_t m_shownPackage = -1;
  uint32_t m_kindMask;

 private:
  bool m_registered = false;
  wxDECLARE_EVENT_TABLE();
};

class AssetListView : public AssetListCtrl {
 public:
  enum { kNewEntityModel = 62, kNewMaterial = 63, kImportAsset = 64, kRemoveAsset = 65, kCloneAsset = 66 };

  AssetListView(wxWindow* parent, wxWindowID id, const wxSize& size, long style, uint32_t kindMask);
  ~AssetListView() override;

  void ShowPopup(const wxPoint& point);
  wxPopupTransientWindow* GetPopup() const { return m_popup; }
  // The name a clone of an asset of that kind gets.
  static std::string MakeUniqueName(const std::string& name, uint32_t kind);
  // What a drag of the selected row carries; null with no row selected.
  std::unique_ptr<DnDAssetLocationObject> MakeDragObject() const;

 private:
  void OnRightDown(wxMouseEvent& event);
  void OpenEditor(wxMouseEvent& event);
  void StartDrag(wxListEvent& event);
  void OnNewEntityModel(wxCommandEvent& event);
  void OnNewMaterial(wxCommandEvent& event);
  void OnImportAsset(wxCommandEvent& event);
  void OnRemoveAsset(wxCommandEvent& event);
  void OnCloneAsset(wxCommandEvent& event);
  void OnEndLabelEdit(wxListEvent& event);
  void AddNewAsset(AssetBase* asset);
  void Rebuild();

  wxPopupTransientWindow* m_popup = nullptr;
  wxDECLARE_EVENT_TABLE();
};

}  // namespace Tamrin
