#include "editor/assets/AssetManagerWindow.h"

#include <wx/filedlg.h>
#include <wx/popupwin.h>
#include <wx/textdlg.h>

#include "editor/properties/EditorText.h"
#include "editor/assets/AssetListCtrl.h"
#include "editor/assets/ButtonPopup.h"
#include "editor/assets/FileChoice.h"
#include "engine/asset/AssetMessages.h"
#include "engine/asset/AssetService.h"
#include "engine/core/Log.h"
#include "engine/core/PostalService.h"
#include "engine/core/ServiceManager.h"
#include "engine/scene/AssetMsg.h"
#include "engine/world/EntityModel.h"

namespace Tamrin {

// ---- AssetPackageListCtrl

wxBEGIN_EVENT_TABLE(AssetPackageListCtrl, wxListCtrl)
  EVT_SIZE(AssetPackageListCtrl::OnSize)
  EVT_LIST_ITEM_SELECTED(AssetPackageListCtrl::kDialogId, AssetPackageListCtrl::OnItemSelected)
wxEND_EVENT_TABLE()

AssetPackageListCtrl::AssetPackageListCtrl(wxWindow* parent, wxWindowID id, const wxPoint& position, long style,
                                           AssetListCtrl* assetList)
    : wxListCtrl(parent, id, position, wxDefaultSize, style, wxDefaultValidator, "listCtrl"), m_assetList(assetList) {}

AssetPackageListCtrl::~AssetPackageListCtrl() {
  if (!m_registered) return;
  if (PostalService* postal = GetService<PostalService>()) {
    postal->RemoveHandler(MessageType::LoadAssetPackageNotify, this);
    postal->RemoveHandler(MessageType::AssetPackageRemoved, this);
    postal->RemoveHandler(MessageType::AssetPackageChanged, this);
  }
}

void AssetPackageListCtrl::RegisterHandlers() {
  PostalService* postal = GetService<PostalService>();
  if (!postal) return;
  for (int32_t type : {MessageType::LoadAssetPackageNotify, MessageType::AssetPackageRemoved,
                       MessageType::AssetPackageChanged})
    postal->AddHandler<AssetPackageListCtrl, &AssetPackageListCtrl::Refill>(type, this);
  m_registered = true;
}

void AssetPackageListCtrl::AddColumns() {
  InsertColumn(0, "Package Name", wxLIST_FORMAT_CENTRE, GetClientSize().x);
}

void AssetPackageListCtrl::Fill() {
  AssetManager* manager = FindAssetManager();
  if (!manager) return;
  for (size_t i = 0; i < manager->m_AssetPackageCont.size(); ++i) {
    const long row = InsertItem(long(i), Wide(manager->m_AssetPackageCont[i]->name));
    SetItemData(row, row);
  }
  if (GetItemCount() > 0) SetItemState(0, wxLIST_STATE_SELECTED, wxLIST_STATE_SELECTED);
}

bool AssetPackageListCtrl::Refill(Message*) {
  DeleteAllItems();
  if (m_assetList) {
    m_assetList->Clear();
    if (m_assetList->GetShownPackage() != -1) m_assetList->SetShownPackage(-1);
  }
  m_selectedPackage = -1;
  Fill();
  return false;
}

void AssetPackageListCtrl::OnSize(wxSizeEvent& event) {
  if (GetColumnCount() > 0) SetColumnWidth(0, GetClientSize().x);
  event.Skip();
}

void AssetPackageListCtrl::OnItemSelected(wxListEvent& event) {
  m_selectedPackage = int32_t(event.GetIndex());
  if (!m_assetList || m_assetList->GetShownPackage() == m_selectedPackage) return;
  m_assetList->Clear();
  m_assetList->SetShownPackage(m_selectedPackage);
  m_assetList->Fill();
}

// ---- AssetPackageListView

wxBEGIN_EVENT_TABLE(AssetPackageListView, AssetPackageListCtrl)
  EVT_RIGHT_DOWN(AssetPackageListView::OnRightDown)
  EVT_BUTTON(AssetPackageListView::kNewPackage, AssetPackageListView::OnNewPackage)
  EVT_BUTTON(AssetPackageListView::kLoadPackage, AssetPackageListView::OnLoadPackage)
  EVT_BUTTON(AssetPackageListView::kSaveAllPackages, AssetPackageListView::OnSaveAll)
  EVT_BUTTON(AssetPackageListView::kRemovePackage, AssetPackageListView::OnRemovePackage)
  EVT_BUTTON(AssetPackageListView::kSavePackage, AssetPackageListView::OnSavePackage)
  EVT_LIST_ITEM_RIGHT_CLICK(AssetPackageListCtrl::kViewId, AssetPackageListView::OnItemRightClick)
  EVT_LIST_END_LABEL_EDIT(AssetPackageListCtrl::kViewId, AssetPackageListView::OnEndLabelEdit)
  EVT_LIST_ITEM_SELECTED(AssetPackageListCtrl::kViewId, AssetPackageListView::OnItemSelected)
wxEND_EVENT_TABLE()

AssetPackageListView::~AssetPackageListView() = default;

void AssetPackageListView::OnRightDown(wxMouseEvent& event) {
  ShowPopup(event.GetPosition());
  event.Skip();
}

void AssetPackageListView::OnItemRightClick(wxListEvent& event) { ShowPopup(event.GetPoint()); }

void AssetPackageListView::ShowPopup(const wxPoint& point) {
  if (m_popup) {
    delete m_popup;
    m_popup = nullptr;
  }
  PopupButtons buttons = {{kNewPackage, "New Package"}, {kLoadPackage, "Load Package"}};
  if (m_selectedPackage != -1) {
    buttons.emplace_back(kRemovePackage, "Remove Package");
    buttons.emplace_back(kSavePackage, "Save Package");
  }
  buttons.emplace_back(kSaveAllPackages, "Save All Packages");
  m_popup = ShowButtonPopup(this, point, buttons);
}

void AssetPackageListView::OnNewPackage(wxCommandEvent&) {
  DiscardPopup(m_popup);
  const wxString name = wxGetTextFromUser("Enter Package Name", "New Package Creation", "Unnamed Package", this);
  if (name.empty()) return;
  if (AssetManager* manager = FindAssetManager()) manager->CreatePackage(Narrow(name));
}

void AssetPackageListView::OnLoadPackage(wxCommandEvent&) {
  DiscardPopup(m_popup);
  FileRequest request;
  request.message = "Select files to load";
  request.wildcard = "Asset Package Files (*.apg)|*.apg|All files (*.*)|*.*";
  request.style = wxFD_OPEN | wxFD_MULTIPLE;
  std::vector<wxString> paths;
  if (!ChooseFiles(this, request, paths)) return;
  for (const wxString& path : paths) PostMsg(LoadAssetPackageRequest::Create(StoredPath(path)));
}

void AssetPackageListView::OnSaveAll(wxCommandEvent&) {
  DiscardPopup(m_popup);
  AssetManagerWindow::SaveAllPackages(this);
}

void AssetPackageListView::OnRemovePackage(wxCommandEvent&) {
  DiscardPopup(m_popup);
  if (m_selectedPackage == -1) return;
  if (AssetManager* manager = FindAssetManager()) manager->RemovePackage(m_selectedPackage);
}

// Saves the selected package: to its file, or through the save dialog when it has none.
void AssetPackageListView::OnSavePackage(wxCommandEvent&) {
  DiscardPopup(m_popup);
  AssetManager* manager = FindAssetManager();
  if (AssetPackage* package = manager ? manager->GetPackage(m_selectedPackage) : nullptr) {
    if (package->path.empty()) AssetManagerWindow::SavePackageAs(package, this);
    else AssetManagerWindow::SavePackage(package, this);
  }
}

void AssetPackageListView::OnEndLabelEdit(wxListEvent& event) {
  if (event.IsEditCancelled()) return;
  AssetManager* manager = FindAssetManager();
  const long row = event.GetIndex();
  if (!manager || row < 0 || size_t(row) >= manager->m_AssetPackageCont.size()) return;
  manager->m_AssetPackageCont[size_t(row)]->name = Narrow(event.GetLabel());
}

// ---- AssetManagerWindow

wxBEGIN_EVENT_TABLE(AssetManagerWindow, wxWindow)
  EVT_SIZE(AssetManagerWindow::OnSize)
wxEND_EVENT_TABLE()

AssetManagerWindow::AssetManagerWindow(wxWindow* parent)
    : wxWindow(parent, wxID_ANY, wxDefaultPosition, wxDefaultSize, 0, "panel"),
      m_auiManager(nullptr, wxAUI_MGR_DEFAULT) {}

AssetManagerWindow::~AssetManagerWindow() {
  m_auiManager.UnInit();
  if (m_registered)
    if (PostalService* postal = GetService<PostalService>()) postal->RemoveHandler(MessageType::AssetAdded, this);
}

void AssetManagerWindow::SetUp() {
  SetName("AssetManagerWindow");
  if (PostalService* postal = GetService<PostalService>()) {
    postal->AddHandler<AssetManagerWindow, &AssetManagerWindow::OnAssetAdded>(MessageType::AssetAdded, this);
    m_registered = true;
  }
  m_auiManager.SetManagedWindow(this);
  CreatePanes();
  m_auiManager.Update();
}

void AssetManagerWindow::CreatePanes() {
  m_pAssetListView = new AssetListView(this, kAssetListId, GetClientSize(),
                                       wxLC_REPORT | wxLC_EDIT_LABELS | wxLC_SINGLE_SEL | wxBORDER_THEME, ~0u);
  m_pAssetListView->RegisterHandlers();
  m_pAssetListView->AddColumns();
  m_auiManager.AddPane(m_pAssetListView, wxAuiPaneInfo()
                                             .Centre()
                                             .Position(0)
                                             .Caption("Assets")
                                             .CaptionVisible(true)
                                             .CloseButton(false)
                                             .MinSize(200, 100));
  m_pPackageListView = new AssetPackageListView(this, kPackageListId, wxPoint(0, 0),
                                                wxLC_REPORT | wxLC_EDIT_LABELS | wxBORDER_THEME, m_pAssetListView);
  m_pPackageListView->RegisterHandlers();
  m_pPackageListView->AddColumns();
  m_pPackageListView->Fill();
  m_auiManager.AddPane(m_pPackageListView, wxAuiPaneInfo()
                                               .Left()
                                               .Position(0)
                                               .Caption("Packages")
                                               .CaptionVisible(true)
                                               .CloseButton(false)
                                               .MinSize(150, 100));
}

bool AssetManagerWindow::OnAssetAdded(Message* message) {
  AssetBase* pAsset = AssetAt(static_cast<AssetMsg*>(message)->location);
  TAMRIN_ASSERT(pAsset);
  if (pAsset && m_pAssetListView) m_pAssetListView->AddAsset(pAsset);
  return false;
}

void AssetManagerWindow::OnSize(wxSizeEvent& event) { event.Skip(); }

bool AssetManagerWindow::SavePackage(AssetPackage* package, wxWindow*) {
  if (package->Save(package->path)) return true;
  Log::Error("[AssetManagerWindow::SavePackage] SavePackage[%s] to [%s] Failed", package->name.c_str(),
             package->path.c_str());
  return false;
}

bool AssetManagerWindow::SaveAllPackages(wxWindow* parent) {
  AssetManager* manager = FindAssetManager();
  if (!manager) return true;
  for (AssetPackage* package : manager->m_AssetPackageCont) {
    if (package->path.empty()) {
      if (!SavePackageAs(package, parent)) return false;
    } else if (!SavePackage(package, parent)) {
      Log::Error("[AssetManagerWindow::SaveAllPackages] SavePackage[%s] to [%s] Failed", package->name.c_str(),
                 package->path.c_str());
      return false;
    }
  }
  return true;
}

bool AssetManagerWindow::SavePackageAs(AssetPackage* package, wxWindow* parent) {
  FileRequest request;
  request.message = "Save Asset Package";
  request.defaultFile = Wide(package->name);
  request.wildcard = "Asset Package Files (*.apg)|*.apg";
  request.style = wxFD_SAVE | wxFD_OVERWRITE_PROMPT;
  std::vector<wxString> paths;
  if (!ChooseFiles(parent, request, paths) || paths.empty()) return false;
  const std::string path = StoredPath(paths.front());
  if (package->Save(path)) return true;
  Log::Error("[AssetManagerWindow::SavePackage] SavePackage[%s] to [%s] Failed", package->name.c_str(), path.c_str());
  Log::Error("[AssetManagerWindow::SavePackageAs] SavePackage[%s] to [%s] Failed", package->name.c_str(),
             path.c_str());
  return false;
}

}  // namespace Tamrin
