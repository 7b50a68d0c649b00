#include "editor/assets/AssetListCtrl.h"

#include <charconv>
#include <cstdio>

#include <wx/filedlg.h>
#include <wx/popupwin.h>
#include <wx/textdlg.h>

#include "editor/properties/EditorText.h"
#include "editor/assets/AssetEditors.h"
#include "editor/assets/ButtonPopup.h"
#include "editor/assets/FileChoice.h"
#include "editor/views/AssetDragDrop.h"
#include "engine/asset/AssetMessages.h"
#include "engine/asset/AssetService.h"
#include "engine/core/Log.h"
#include "engine/core/PostalService.h"
#include "engine/core/ServiceManager.h"
#include "engine/scene/AssetMsg.h"
#include "engine/world/EntityModel.h"
#include "engine/world/EntityProperties.h"

namespace Tamrin {

AssetPackage* PackageOf(const AssetLocation& location) {
  AssetManager* manager = FindAssetManager();
  return manager ? manager->GetPackage(location.package) : nullptr;
}

AssetBase* AssetAt(const AssetLocation& location) {
  AssetPackage* package = PackageOf(location);
  if (!package || location.type >= AssetType::kCount) return nullptr;
  const auto& group = package->groups[location.type];
  return location.index >= 0 && size_t(location.index) < group.size() ? group[size_t(location.index)] : nullptr;
}

// ---- AssetListCtrl

wxBEGIN_EVENT_TABLE(AssetListCtrl, wxListCtrl)
  EVT_SIZE(AssetListCtrl::OnSize)
  EVT_LIST_ITEM_SELECTED(AssetListCtrl::kDialogId, AssetListCtrl::OnItemSelected)
  EVT_LIST_ITEM_DESELECTED(AssetListCtrl::kDialogId, AssetListCtrl::OnItemDeselected)
wxEND_EVENT_TABLE()

AssetListCtrl::AssetListCtrl(wxWindow* parent, wxWindowID id, const wxSize& size, long style, uint32_t kindMask)
    : wxListCtrl(parent, id, wxDefaultPosition, size, style, wxDefaultValidator, "listCtrl"), m_kindMask(kindMask) {}

AssetListCtrl::~AssetListCtrl() {
  if (m_registered)
    if (PostalService* postal = GetService<PostalService>()) postal->RemoveHandler(MessageType::AssetRemoved, this);
}

void AssetListCtrl::RegisterHandlers() {
  if (PostalService* postal = GetService<PostalService>()) {
    postal->AddHandler<AssetListCtrl, &AssetListCtrl::OnAssetRemoved>(MessageType::AssetRemoved, this);
    m_registered = true;
  }
}

void AssetListCtrl::AddColumns() {
  const int width = GetClientSize().x;
  InsertColumn(0, "Name", wxLIST_FORMAT_LEFT, width - 100);
  InsertColumn(1, "Type", wxLIST_FORMAT_LEFT, 100);
}

void AssetListCtrl::Clear() {
  m_selectedRow = -1;
  m_rowLocations.clear();
  DeleteAllItems();
}

void AssetListCtrl::Fill() {
  if (m_shownPackage == -1) return;
  AssetManager* manager = FindAssetManager();
  AssetPackage* package = manager ? manager->GetPackage(m_shownPackage) : nullptr;
  if (!package) return;
  for (const auto& group : package->groups)
    for (AssetBase* asset : group) AddAsset(asset);
  Refresh(true);
}

void AssetListCtrl::AddAsset(AssetBase* pAsset) {
  TAMRIN_ASSERT(pAsset);
  if (!pAsset || pAsset->hidden) return;
  const uint32_t kind = pAsset->GetType();
  if (!((m_kindMask >> (kind % 32)) & 1u)) return;
  const long row = InsertItem(GetItemCount(), Wide(pAsset->name));
  SetItemData(row, row);
  SetItem(row, 1, AssetType::GetName(kind));
  m_rowLocations.push_back(pAsset->GetLocation());
}

bool AssetListCtrl::OnAssetRemoved(Message* message) {
  if (m_shownPackage == -1) return false;
  const AssetLocation& removed = static_cast<AssetMsg*>(message)->location;
  m_selectedRow = -1;
  for (size_t i = 0; i < m_rowLocations.size(); ++i) {
    const AssetLocation& row = m_rowLocations[i];
    if (row.guid == removed.guid && row.type == removed.type && row.index == removed.index &&
        row.package == removed.package) {
      m_rowLocations.erase(m_rowLocations.begin() + long(i));
      DeleteItem(long(i));
      break;
    }
  }
  // The package moves its last asset of a kind into a freed slot.
  AssetManager* manager = FindAssetManager();
  if (AssetPackage* package = manager ? manager->GetPackage(m_shownPackage) : nullptr)
    for (AssetLocation& row : m_rowLocations) {
      bool stale = false;
      if (AssetBase* asset = package->FindAsset(row, stale))
        if (!(asset->GetLocation() == row)) row = asset->GetLocation();
    }
  return false;
}

void AssetListCtrl::OnSize(wxSizeEvent& event) {
  if (GetColumnCount() >= 2) {
    const int width = GetClientSize().x;
    SetColumnWidth(0, width - 100);
    SetColumnWidth(1, 100);
  }
  // GTK's generic list lays itself out in its own size handler.
  event.Skip();
}

void AssetListCtrl::OnItemSelected(wxListEvent& event) { m_selectedRow = int32_t(event.GetIndex()); }

void AssetListCtrl::OnItemDeselected(wxListEvent&) { m_selectedRow = -1; }

// ---- AssetListView

wxBEGIN_EVENT_TABLE(AssetListView, AssetListCtrl)
  EVT_RIGHT_DOWN(AssetListView::OnRightDown)
  EVT_LEFT_DCLICK(AssetListView::OpenEditor)
  EVT_LIST_BEGIN_DRAG(AssetListCtrl::kViewId, AssetListView::StartDrag)
  EVT_BUTTON(AssetListView::kNewEntityModel, AssetListView::OnNewEntityModel)
  EVT_BUTTON(AssetListView::kNewMaterial, AssetListView::OnNewMaterial)
  EVT_BUTTON(AssetListView::kImportAsset, AssetListView::OnImportAsset)
  EVT_BUTTON(AssetListView::kRemoveAsset, AssetListView::OnRemoveAsset)
  EVT_BUTTON(AssetListView::kCloneAsset, AssetListView::OnCloneAsset)
  EVT_LIST_END_LABEL_EDIT(AssetListCtrl::kViewId, AssetListView::OnEndLabelEdit)
  EVT_LIST_ITEM_SELECTED(AssetListCtrl::kViewId, AssetListView::OnItemSelected)
  EVT_LIST_ITEM_DESELECTED(AssetListCtrl::kViewId, AssetListView::OnItemDeselected)
wxEND_EVENT_TABLE()

AssetListView::AssetListView(wxWindow* parent, wxWindowID id, const wxSize& size, long style, uint32_t kindMask)
    : AssetListCtrl(parent, id, size, style, kindMask) {}

AssetListView::~AssetListView() = default;

void AssetListView::OnRightDown(wxMouseEvent& event) {
  ShowPopup(event.GetPosition());
  event.Skip();
}

void AssetListView::ShowPopup(const wxPoint& point) {
  if (m_popup) {
    delete m_popup;
    m_popup = nullptr;
  }
  if (m_shownPackage == -1) return;
  PopupButtons buttons = {{kNewEntityModel, "New Entity Model"}, {kNewMaterial, "New Material"},
                          {kImportAsset, "Import Asset"}};
  if (m_selectedRow != -1) {
    buttons.emplace_back(kRemoveAsset, "Remove Asset");
    buttons.emplace_back(kCloneAsset, "Clone Asset");
  }
  m_popup = ShowButtonPopup(this, point, buttons);
}

void AssetListView::OpenEditor(wxMouseEvent& event) {
  event.Skip();
  if (m_selectedRow < 0 || size_t(m_selectedRow) >= m_rowLocations.size()) return;
  if (AssetBase* asset = AssetAt(m_rowLocations[size_t(m_selectedRow)])) OpenAssetEditor(asset, this);
}

std::unique_ptr<DnDAssetLocationObject> AssetListView::MakeDragObject() const {
  if (m_selectedRow < 0 || size_t(m_selectedRow) >= m_rowLocations.size()) return nullptr;
  return std::make_unique<DnDAssetLocationObject>(m_rowLocations[size_t(m_selectedRow)]);
}

void AssetListView::StartDrag(wxListEvent&) {
  std::unique_ptr<DnDAssetLocationObject> object = MakeDragObject();
  if (!object) return;
  wxDropSource source(*object, this);
  source.DoDragDrop(wxDrag_CopyOnly);
}

void AssetListView::AddNewAsset(AssetBase* asset) {
  AssetManager* manager = FindAssetManager();
  AssetPackage* package = manager ? manager->GetPackage(m_shownPackage) : nullptr;
  if (!package) {
    delete asset;
    return;
  }
  package->AddAsset(asset);
  Rebuild();
}

void AssetListView::Rebuild() {
  Clear();
  Fill();
}

void AssetListView::OnNewEntityModel(wxCommandEvent&) {
  DiscardPopup(m_popup);
  if (m_shownPackage == -1) return;
  const wxString name = wxGetTextFromUser("Enter Asset Name", "New Asset Creation", "Unnamed Asset", this);
  if (name.empty()) return;
  AssetEntityModel* asset = AssetEntityModel::CreateNew(Narrow(name));
  if (!asset) return;
  if (auto* model = dynamic_cast<EntityModel*>(asset->GetEntityModel()))
    model->SetProperty(new EntityModelTransformProperty);
  AddNewAsset(asset);
}

void AssetListView::OnNewMaterial(wxCommandEvent&) {
  DiscardPopup(m_popup);
  if (m_shownPackage == -1) return;
  const wxString name = wxGetTextFromUser("Enter Asset Name", "New Asset Creation", "Unnamed Asset", this);
  if (name.empty()) return;
  AddNewAsset(AssetMaterial::CreateNew(Narrow(name)));
}

void AssetListView::OnImportAsset(wxCommandEvent&) {
  DiscardPopup(m_popup);
  if (m_shownPackage == -1) return;
  FileRequest request;
  request.message = "Select files to import";
  request.wildcard =
      "Model Files (*.fbx)|*.fbx|Bitmap Files (*.bmp,*.jpg,*.tga,*.png;*.dds;*.hdr;*.tif)|"
      "*.bmp;*.jpg;*.tga;*.png;*.dds;*.hdr;*.tif|All files (*.*)|*.*";
  request.style = wxFD_OPEN | wxFD_MULTIPLE;
  std::vector<wxString> paths;
  if (!ChooseFiles(this, request, paths)) return;
  for (const wxString& path : paths) PostMsg(ImportAssetRequest::Create(StoredPath(path), m_shownPackage));
}

void AssetListView::OnRemoveAsset(wxCommandEvent&) {
  DiscardPopup(m_popup);
  if (m_selectedRow < 0 || size_t(m_selectedRow) >= m_rowLocations.size()) return;
  const AssetLocation location = m_rowLocations[size_t(m_selectedRow)];
  if (AssetPackage* package = PackageOf(location)) package->RemoveAsset(location);
}

void AssetListView::OnCloneAsset(wxCommandEvent&) {
  DiscardPopup(m_popup);
  if (m_selectedRow < 0 || size_t(m_selectedRow) >= m_rowLocations.size()) return;
  AssetManager* manager = FindAssetManager();
  bool stale = false;
  AssetBase* source = manager ? manager->FindAsset(m_rowLocations[size_t(m_selectedRow)], stale) : nullptr;
  if (!source) return;
  AssetBase* copy = source->Clone();
  if (!copy) return;
  copy->name = MakeUniqueName(source->name, source->GetType());
  AddNewAsset(copy);
}

void AssetListView::OnEndLabelEdit(wxListEvent& event) {
  if (event.IsEditCancelled()) return;
  const long row = event.GetIndex();
  if (row < 0 || size_t(row) >= m_rowLocations.size()) return;
  AssetManager* manager = FindAssetManager();
  bool stale = false;
  if (AssetBase* asset = manager ? manager->FindAsset(m_rowLocations[size_t(row)], stale) : nullptr)
    asset->name = Narrow(event.GetLabel());
}

std::string AssetListView::MakeUniqueName(const std::string& name, uint32_t kind) {
  size_t digits = name.size();
  while (digits > 0 && name[digits - 1] >= '0' && name[digits - 1] <= '9') --digits;
  std::string base = name;
  uint64_t start = 0;
  // A run too long for 32 bits is part of the base, not a counter.
  uint32_t parsed = 0;
  const char* first = name.data() + digits;
  const char* last = name.data() + name.size();
  if (first != last && std::from_chars(first, last, parsed).ec == std::errc()) {
    base = name.substr(0, digits);
    start = parsed;
  }
  AssetManager* manager = FindAssetManager();
  for (uint64_t j = 0; j < 10000; ++j) {
    std::string candidate = base + std::to_string(start + j + 1);
    if (!manager || !manager->FindAssetByName(kind, candidate)) return candidate;
  }
  return base;
}

}  // namespace Tamrin
