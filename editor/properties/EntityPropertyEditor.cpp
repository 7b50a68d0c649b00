#include "editor/properties/EntityPropertyEditor.h"

#include <wx/stattext.h>

#include "editor/EditorText.h"
#include "editor/properties/EntityModelRows.h"
#include "engine/core/Log.h"
#include "engine/core/PostalService.h"
#include "engine/core/ServiceManager.h"
#include "engine/scene/GraphicsScene.h"
#include "engine/world/Entity.h"
#include "engine/world/LevelService.h"

namespace Tamrin {

namespace {

constexpr int32_t kHandledTypes[] = {MessageType::EntitySelected, MessageType::EntityRemoved,
                                     MessageType::EntityTransformChanged, MessageType::LevelRemoved};

Level* CurrentLevel() {
  LevelService* levels = GetService<LevelService>();
  return levels ? levels->GetCurrentLevel() : nullptr;
}

bool IsCurrentLevel(const Guid& level) {
  Level* pLevel = CurrentLevel();
  TAMRIN_ASSERT(pLevel);
  return pLevel && pLevel->GetGuid() == level;
}

EntityManager* EntitiesOf(Level* level) {
  return level ? dynamic_cast<EntityManager*>(level->GetComponent(LevelComponent::Type::EntityManager)) : nullptr;
}

}  // namespace

wxBEGIN_EVENT_TABLE(EntityPropertyEditor, wxPanel)
  EVT_SIZE(EntityPropertyEditor::OnSize)
  EVT_PG_CHANGED(EntityPropertyEditor::kGridId, EntityPropertyEditor::OnPropertyGridChange)
wxEND_EVENT_TABLE()

EntityPropertyEditor::EntityPropertyEditor(wxWindow* parent)
    : wxPanel(parent, wxID_ANY, wxDefaultPosition, wxDefaultSize, wxTAB_TRAVERSAL, "panel") {}

EntityPropertyEditor::~EntityPropertyEditor() {
  if (m_subscribed)
    if (PostalService* postal = GetService<PostalService>())
      for (int32_t type : kHandledTypes) postal->RemoveHandler(type, this);
}

void EntityPropertyEditor::SubscribeMessages() {
  PostalService* postal = GetService<PostalService>();
  if (!postal) return;
  postal->AddHandler<EntityPropertyEditor, &EntityPropertyEditor::OnEntitySelected>(MessageType::EntitySelected, this);
  postal->AddHandler<EntityPropertyEditor, &EntityPropertyEditor::OnEntityRemoved>(MessageType::EntityRemoved, this);
  postal->AddHandler<EntityPropertyEditor, &EntityPropertyEditor::OnEntityTransformChanged>(
      MessageType::EntityTransformChanged, this);
  postal->AddHandler<EntityPropertyEditor, &EntityPropertyEditor::OnLevelRemoved>(MessageType::LevelRemoved, this);
  m_subscribed = true;
}

void EntityPropertyEditor::Init() {
  SetMinSize(wxSize(400, 400));
  CreateTopPanel();
  CreatePropertyGrid();
}

void EntityPropertyEditor::CreateTopPanel() {
  m_pTopPanel = new wxPanel(this, wxID_ANY, wxDefaultPosition, wxDefaultSize, wxTAB_TRAVERSAL, "panel");
  m_pNameLabel =
      new wxStaticText(m_pTopPanel, wxID_ANY, "Entity Name : ", wxDefaultPosition, wxDefaultSize, 0, "staticText");
  m_pTopPanel->SetSize(m_pNameLabel->GetBestSize());
}

void EntityPropertyEditor::CreatePropertyGrid() {
  const int h = m_pTopPanel->GetSize().y;
  m_pGridManager = new wxPropertyGridManager(this, kGridId, wxPoint(0, h), wxSize(100, 100),
                                             wxPG_TOOLBAR | wxPG_SPLITTER_AUTO_CENTER | wxPG_BOLD_MODIFIED,
                                             "wxPropertyGridManager");
  m_pGrid = m_pGridManager->GetGrid();
  m_pGridManager->SetExtraStyle(wxPG_EX_MULTIPLE_SELECTION | wxPG_EX_MODE_BUTTONS);
  m_pGrid->SetVerticalSpacing(2);
  wxPGCell unspecified = m_pGrid->GetUnspecifiedValueAppearance();
  unspecified.SetText("Unspecified");
  unspecified.SetFgCol(*wxLIGHT_GREY);
  m_pGrid->SetUnspecifiedValueAppearance(unspecified);
  m_pValuePage = m_pGridManager->AddPage("Value Setting");
  m_pOverridingPage = m_pGridManager->AddPage("Overriding Setting");
  for (wxPropertyGridPage* page : {m_pValuePage, m_pOverridingPage}) {
    page->SetColumnProportion(0, 2);
    page->SetColumnProportion(1, 2);
  }
}

void EntityPropertyEditor::OnSize(wxSizeEvent& event) {
  if (m_pGridManager) {
    const wxSize size = event.GetSize();
    const int h = m_pTopPanel->GetSize().y;
    m_pTopPanel->SetSize(size.x, h);
    m_pGridManager->SetSize(size.x, size.y - h);
  }
  event.Skip();
}

void EntityPropertyEditor::ClearPages() {
  m_rows.clear();
  if (!m_pGridManager) return;
  m_pValuePage->Clear();
  m_pOverridingPage->Clear();
}

void EntityPropertyEditor::SetEntity(Entity* entity) {
  ClearPages();
  if (entity) {
    m_shownEntity = entity->GetGuid();
    if (m_pNameLabel) m_pNameLabel->SetLabel("Entity Name : " + Wide(entity->name));
    m_pModel = entity->GetModel();
    if (m_pModel) RebuildGrid();
  } else {
    m_shownEntity = Guid{};
    m_pModel = nullptr;
    if (m_pNameLabel) m_pNameLabel->SetLabel("Not Selected");
  }
}

void EntityPropertyEditor::RebuildGrid() {
  ClearPages();
  if (!m_pModel || !m_pGridManager) return;
  for (uint32_t kind = 0; kind < EntityModelProperty::Type::kSlots; ++kind)
    if (EntityModelProperty* property = m_pModel->GetProperty(kind)) AddPropertyRows(*property);
}

void EntityPropertyEditor::AddPropertyRows(EntityModelProperty& property) {
  const wxString category = "[" + Wide(property.GetTypeName()) + "]";
  wxPGProperty* values = m_pValuePage->Append(new wxPropertyCategory(category));
  wxPGProperty* overrides = m_pOverridingPage->Append(new wxPropertyCategory(category));
  for (int i = 0; i < property.GetPropertyCount(); ++i) {
    // A page wants unique row names; two kinds may name a value alike.
    const wxString name = category + Wide(property.GetPropertyName(i));
    wxPGProperty* row = MakeValueRow(property, i);
    if (row) {
      row->SetName(name);
      m_pValuePage->AppendIn(values, row);
    }
    wxPGProperty* box = MakeOverrideRow(property, i);
    box->SetName(name);
    m_pOverridingPage->AppendIn(overrides, box);
    if (row) m_rows[row] = PropertyRow{property.GetType(), uint32_t(i), box};
  }
}

void EntityPropertyEditor::OnPropertyGridChange(wxPropertyGridEvent& event) {
  const auto found = m_rows.find(event.GetProperty());
  if (found == m_rows.end() || !m_pModel) return;
  const PropertyRow& entry = found->second;
  EntityModelProperty* property = m_pModel->GetProperty(entry.kind);
  if (!property) return;
  const int i = int(entry.index);
  if (!WriteValueRow(*property, i, found->first)) return;
  entry.overridingRow->SetValue(true);
  property->overrideMask |= 1u << (entry.index % 32);
  // The views repaint on request only.
  PostSceneUpdateNotify(m_pModel->GetLevel());
}

bool EntityPropertyEditor::OnEntitySelected(Message* message) {
  const auto& msg = *static_cast<EntityMsg*>(message);
  if (msg.entityGuid == Guid{}) {
    SetEntity(nullptr);
    return false;
  }
  if (!IsCurrentLevel(msg.levelGuid)) return false;
  EntityManager* pEntityManager = EntitiesOf(CurrentLevel());
  TAMRIN_ASSERT(pEntityManager);
  if (!pEntityManager) return false;
  Entity* pEntity = pEntityManager->FindEntityByGuid(msg.entityGuid);
  TAMRIN_ASSERT(pEntity);
  SetEntity(pEntity);
  return false;
}

bool EntityPropertyEditor::OnEntityRemoved(Message* message) {
  const auto& msg = *static_cast<EntityMsg*>(message);
  if (m_pModel && msg.entityGuid == m_shownEntity && IsCurrentLevel(msg.levelGuid)) SetEntity(nullptr);
  return false;
}

bool EntityPropertyEditor::OnEntityTransformChanged(Message* message) {
  const auto& msg = *static_cast<EntityMsg*>(message);
  if (!m_pModel || !IsCurrentLevel(msg.levelGuid)) return false;
  TAMRIN_ASSERT(m_pModel->GetEntity());
  if (m_pModel->GetEntity() && m_pModel->GetEntity()->GetGuid() == msg.entityGuid) RebuildGrid();
  return false;
}

bool EntityPropertyEditor::OnLevelRemoved(Message*) {
  SetEntity(nullptr);
  return false;
}

}  // namespace Tamrin
