#pragma once

// The editor's browser of asset packages: the package list on the left, the assets of
// the selected package in the centre.

#include <cstdint>

#include <wx/aui/aui.h>
#include <wx/listctrl.h>
#include <wx/window.h>

class wxPopupTransientWindow;

namespace Tamrin {

class AssetListCtrl;
class AssetListView;
class AssetPackage;
class Message;

class AssetPackageListCtrl : public wxListCtrl {
 public:
  enum { kViewId = 53, kDialogId = 54 };

  AssetPackageListCtrl(wxWindow* parent, wxWindowID id, const wxPoint& position, long style,
                       AssetListCtrl* assetList);
  ~AssetPackageListCtrl() override;

  void RegisterHandlers();
  void AddColumns();
  void Fill();
  int32_t GetSelectedPackage() const { return m_selectedPackage; }

 protected:
  bool Refill(Message* message);
  void OnSize(wxSizeEvent& event);
  void OnItemSelected(wxListEvent& event);

  int32_t m_selectedPackage = -1;
  AssetListCtrl* m_assetList;

 private:
  bool m_registered = false;
  wxDECLARE_EVENT_TABLE();
};

class AssetPackageListView : public AssetPackageListCtrl {
 public:
  enum { kSavePackage = 55, kSaveAllPackages = 56, kNewPackage = 57, kLoadPackage = 58, kRemovePackage = 59 };

  using AssetPackageListCtrl::AssetPackageListCtrl;
  ~AssetPackageListView() override;

  void ShowPopup(const wxPoint& point);
  wxPopupTransientWindow* GetPopup() const { return m_popup; }

 private:
  void OnRightDown(wxMouseEvent& event);
  void OnItemRightClick(wxListEvent& event);
  void OnNewPackage(wxCommandEvent& event);
  void OnLoadPackage(wxCommandEvent& event);
  void OnSaveAll(wxCommandEvent& event);
  void OnRemovePackage(wxCommandEvent& event);
  void OnSavePackage(wxCommandEvent& event);
  void OnEndLabelEdit(wxListEvent& event);

  wxPopupTransientWindow* m_popup = nullptr;
  wxDECLARE_EVENT_TABLE();
};

class AssetManagerWindow : public wxWindow {
 public:
  enum { kAssetListId = 60, kPackageListId = 53 };

  explicit AssetManagerWindow(wxWindow* parent);
  ~AssetManagerWindow() override;

  void SetUp();
  AssetListView* GetAssetListView() const { return m_pAssetListView; }
  AssetPackageListView* GetPackageListView() const { return m_pPackageListView; }

  // Saves every package, asking for a file where one has none; false at the first
  // package that is not saved.
  static bool SaveAllPackages(wxWindow* parent);
  static bool SavePackage(AssetPackage* package, wxWindow* parent);
  static bool SavePackageAs(AssetPackage* package, wxWindow* parent);

 private:
  void CreatePanes();
  bool OnAssetAdded(Message* message);
  void OnSize(wxSizeEvent& event);

  AssetListView* m_pAssetListView = nullptr;
  AssetPackageListView* m_pPackageListView = nullptr;
  wxAuiManager m_auiManager;
  bool m_registered = false;
  wxDECLARE_EVENT_TABLE();
};

}  // namespace Tamrin
