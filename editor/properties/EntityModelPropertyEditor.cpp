/*
 * Shows the properties of one entity-model asset as grid rows and writes edits back into the
 * asset's model. Init builds the strip with the parent button, then the grid below it, then the
 * rows. RebuildGrid records the origin of each value row in m_rows, and the change handler uses
 * that map to find the property and index behind an edited row. Choosing or clearing the parent
 * merges the asset with it, and then rows and button label are made anew.
 */
#include "editor/properties/EntityModelPropertyEditor.h"

#include <wx/button.h>
#include <wx/propgrid/manager.h>
#include <wx/sizer.h>
#include <wx/stattext.h>

#include "editor/properties/EditorText.h"
#include "editor/properties/AssetProperty.h"
#include "engine/asset/AssetManager.h"
#include "engine/core/Log.h"
#include "engine/core/PostalService.h"
#include "engine/scene/AssetMsg.h"
#include "engine/world/EntityModel.h"

namespace Tamrin {

wxBEGIN_EVENT_TABLE(EntityModelPropertyEditor, wxPanel)
  EVT_SIZE(EntityModelPropertyEditor::OnSize)
  EVT_PG_CHANGED(EntityModelPropertyEditor::kGridId, EntityModelPropertyEditor::OnPropertyGridChange)
  EVT_BUTTON(EntityModelPropertyEditor::kParentModelButton, EntityModelPropertyEditor::OnParentModelButton)
wxEND_EVENT_TABLE()

EntityModelPropertyEditor::EntityModelPropertyEditor(wxWindow* parent, AssetEntityModel* asset)
    : wxPanel(parent, wxID_ANY, wxDefaultPosition, wxDefaultSize, wxTAB_TRAVERSAL, "panel"), m_pAsset(asset) {}

EntityModelPropertyEditor::~EntityModelPropertyEditor() = default;

// Null without an asset, or when the asset's model is not an EntityModel; callers test for both at
// once.
EntityModel* EntityModelPropertyEditor::Model() const {
  return m_pAsset ? dynamic_cast<EntityModel*>(m_pAsset->GetEntityModel()) : nullptr;
}

wxButton* EntityModelPropertyEditor::GetParentModelButton() const {
  return m_pTopPanel ? dynamic_cast<wxButton*>(m_pTopPanel->FindWindow(kParentModelButton)) : nullptr;
}

void EntityModelPropertyEditor::Init() {
  SetMinSize(wxSize(400, 400));
  CreateTopPanel();
  // The strip's fitted height becomes the grid's top edge, so the strip has to be complete before
  // this call.
  m_grid.Create(this, m_pTopPanel->GetSize().y);
  RebuildGrid();
}

void EntityModelPropertyEditor::CreateTopPanel() {
  m_pTopPanel = new wxPanel(this, wxID_ANY, wxDefaultPosition, wxDefaultSize, wxTAB_TRAVERSAL, "panel");
  auto* sizer = new wxBoxSizer(wxHORIZONTAL);
  sizer->Add(new wxStaticText(m_pTopPanel, wxID_ANY, "Parent Model", wxDefaultPosition, wxDefaultSize, 0,
                              "staticText"),
             0, wxALL | wxALIGN_CENTER, 2);
  sizer->Add(new wxButton(m_pTopPanel, kParentModelButton, "Not assigned", wxDefaultPosition, wxDefaultSize, 0,
                          wxDefaultValidator, "button"),
             0, wxALL | wxALIGN_CENTER, 2);
  m_pTopPanel->SetSizer(sizer);
  sizer->Fit(m_pTopPanel);
  UpdateParentModelButton();
}

void EntityModelPropertyEditor::UpdateParentModelButton() {
  wxButton* button = GetParentModelButton();
  if (!button) return;
  AssetManager* manager = FindAssetManager();
  bool stale = false;
  // A parent that can't be found gets the same label as no parent at all.
  AssetBase* parent = manager && m_pAsset ? manager->FindAsset(m_pAsset->parentLocation, stale) : nullptr;
  button->SetLabel(parent ? Wide(parent->name) : wxString("Not assigned"));
  // The new text may be longer or shorter, so the button is resized here without waiting for the
  // next layout.
  button->SetSize(button->GetBestSize());
}

void EntityModelPropertyEditor::RebuildGrid() {
  // The keys point at rows that the grid's Clear deletes, so the map is emptied along with it.
  m_rows.clear();
  m_grid.Clear();
  EntityModel* model = Model();
  if (!model || !m_grid.manager) return;
  for (uint32_t kind = 0; kind < EntityModelProperty::Type::kSlots; ++kind)
    if (EntityModelProperty* property = model->GetProperty(kind))
      m_grid.AddPropertyRows(*property, [&](int i, wxPGProperty* row, wxPGProperty* box) {
        m_rows[row] = Entry{property->GetType(), uint32_t(i), box};
      });
}

void EntityModelPropertyEditor::OnSize(wxSizeEvent& event) {
  if (m_pTopPanel) m_grid.Resize(m_pTopPanel, event.GetSize().x, event.GetSize().y);
  event.Skip();
}

void EntityModelPropertyEditor::OnPropertyGridChange(wxPropertyGridEvent& event) {
  const auto found = m_rows.find(event.GetProperty());
  EntityModel* model = Model();
  // Rows outside the map are ignored, among them the check boxes, which are stored as entry values
  // and not as keys.
  if (found == m_rows.end() || !model) return;
  const Entry& entry = found->second;
  EntityModelProperty* property = model->GetProperty(entry.kind);
  if (!property) return;
  const int i = int(entry.index);
  Log::Info("[OnPropertyGridChange] Type:%d(%d) Index :%d", int(entry.kind), int(property->GetType()), i);
  // A refused value leaves the mask and the box as they were and posts no message.
  if (!WriteValueRow(*property, i, found->first)) return;
  // Value 3 sets 1 << 3 = 8; the modulo keeps the shift below 32, beyond which it would be
  // undefined.
  property->overrideMask |= 1u << (entry.index % 32);
  // The boxes show the mask.
  entry.overridingRow->SetValue(true);
  PostMsg(AssetMsg::Create(m_pAsset->GetLocation(), MessageType::AssetModified));
}

void EntityModelPropertyEditor::OnParentModelButton(wxCommandEvent&) {
  AssetSelectDlg dialog(this, 1u << AssetType::EntityModel);
  const int result = dialog.ShowModal();
  // Only Select and Clear answer; the close box ends the dialog with wxID_CANCEL.
  if (result != AssetSelectDlg::kSelected && result != AssetSelectDlg::kCleared) return;
  // Select and Clear share this path: whatever location the dialog holds becomes the parent.
  m_pAsset->parentLocation = dialog.GetResultLocation();
  m_pAsset->MergeWithParent();
  // Rows hold copies of the values, so they are made again after the merge.
  RebuildGrid();
  UpdateParentModelButton();
}

}  // namespace Tamrin
