/*
 * Shows the model values of the selected entity and keeps them current through messages about
 * selection, removal, transforms and levels. SetEntity is where the shown entity changes: it
 * stores the guid and the model pointer together, then fills the grid. The model is not owned, so
 * removal messages clear the page, and an edit first checks that the model still belongs to a live
 * entity. Init creates the windows, while SubscribeMessages has to be called separately before
 * selections can arrive.
 */
#include "editor/properties/EntityPropertyEditor.h"

#include <wx/stattext.h>

#include "editor/properties/EditorText.h"
#include "editor/properties/EntityModelRows.h"
#include "engine/core/Log.h"
#include "engine/core/PostalService.h"
#include "engine/core/ServiceManager.h"
#include "engine/scene/GraphicsScene.h"
#include "engine/world/Entity.h"
#include "engine/world/LevelService.h"

namespace Tamrin {

namespace {

// The destructor unsubscribes by this list, so a type added in SubscribeMessages has to be added
// here too.
constexpr int32_t kHandledTypes[] = {MessageType::EntitySelected, MessageType::EntityRemoved,
                                     MessageType::EntityTransformChanged, MessageType::LevelRemoved};

Level* CurrentLevel() {
  LevelService* levels = GetService<LevelService>();
  return levels ? levels->GetCurrentLevel() : nullptr;
}

// False when there is no current level, once the assertion has reported it.
bool IsCurrentLevel(const Guid& level) {
  Level* pLevel = CurrentLevel();
  TAMRIN_ASSERT(pLevel);
  return pLevel && pLevel->GetGuid() == level;
}

// Accepts null, so the result of CurrentLevel can be passed straight in.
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

// The handlers hold this pointer; one left behind would be called on a destroyed panel.
EntityPropertyEditor::~EntityPropertyEditor() {
  if (m_subscribed)
    if (PostalService* postal = GetService<PostalService>())
      for (int32_t type : kHandledTypes) postal->RemoveHandler(type, this);
}

void EntityPropertyEditor::SubscribeMessages() {
  PostalService* postal = GetService<PostalService>();
  // The flag stays false here, so the destructor has nothing to undo.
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
  m_grid.Create(this, m_pTopPanel->GetSize().y);
}

void EntityPropertyEditor::CreateTopPanel() {
  m_pTopPanel = new wxPanel(this, wxID_ANY, wxDefaultPosition, wxDefaultSize, wxTAB_TRAVERSAL, "panel");
  m_pNameLabel =
      new wxStaticText(m_pTopPanel, wxID_ANY, "Entity Name : ", wxDefaultPosition, wxDefaultSize, 0, "staticText");
  // The strip has no sizer and takes its size from the label; Init then uses its height as the
  // grid's top.
  m_pTopPanel->SetSize(m_pNameLabel->GetBestSize());
}

void EntityPropertyEditor::OnSize(wxSizeEvent& event) {
  // A size event may come before Init has made the strip.
  if (m_pTopPanel) m_grid.Resize(m_pTopPanel, event.GetSize().x, event.GetSize().y);
  event.Skip();
}

void EntityPropertyEditor::ClearPages() {
  // The map's keys are rows that the next call deletes.
  m_rows.clear();
  m_grid.Clear();
}

// Null and an entity without a model both leave the pages empty, but in the second case the guid
// and the name are still kept.
void EntityPropertyEditor::SetEntity(Entity* entity) {
  ClearPages();
  if (entity) {
    m_shownEntity = entity->GetGuid();
    if (m_pNameLabel) m_pNameLabel->SetLabel("Entity Name : " + Wide(entity->GetName()));
    m_pModel = entity->GetModel();
    if (m_pModel) RebuildGrid();
  } else {
    m_shownEntity = Guid{};
    m_pModel = nullptr;
    if (m_pNameLabel) m_pNameLabel->SetLabel("Not Selected");
  }
}

// Reads the values again from the model already held; SetEntity and the transform handler both use
// it.
void EntityPropertyEditor::RebuildGrid() {
  ClearPages();
  if (!m_pModel || !m_grid.manager) return;
  for (uint32_t kind = 0; kind < EntityModelProperty::Type::kSlots; ++kind)
    if (EntityModelProperty* property = m_pModel->GetProperty(kind))
      m_grid.AddPropertyRows(*property, [&](int i, wxPGProperty* row, wxPGProperty* box) {
        m_rows[row] = PropertyRow{property->GetType(), uint32_t(i), box};
      });
}

// Finds the entity by guid and only compares m_pModel, without following it, so the test works
// even when that pointer no longer leads to a model.
bool EntityPropertyEditor::ShownModelIsLive() const {
  EntityManager* entities = EntitiesOf(CurrentLevel());
  const Entity* entity = entities ? entities->FindEntityByGuid(m_shownEntity) : nullptr;
  return entity && entity->GetModel() == m_pModel && !entity->IsPendingDeletion();
}

void EntityPropertyEditor::OnPropertyGridChange(wxPropertyGridEvent& event) {
  const auto found = m_rows.find(event.GetProperty());
  if (found == m_rows.end() || !m_pModel) return;
  // Between an entity's removal and its message the page still shows it: an edit
  // then would go to an entity that is leaving; the message clears the page.
  if (!ShownModelIsLive()) return;
  const PropertyRow& entry = found->second;
  EntityModelProperty* property = m_pModel->GetProperty(entry.kind);
  if (!property) return;
  const int i = int(entry.index);
  // On a refused value neither the box nor the mask changes and no repaint is requested.
  if (!WriteValueRow(*property, i, found->first)) return;
  // Setting the box from code raises no change event, so this doesn't lead back into the handler.
  entry.overridingRow->SetValue(true);
  property->overrideMask |= 1u << (entry.index % 32);
  // The views repaint on request only.
  PostSceneUpdateNotify(m_pModel->GetLevel());
}

bool EntityPropertyEditor::OnEntitySelected(Message* message) {
  const auto& msg = *static_cast<EntityMsg*>(message);
  // An empty guid means that nothing is selected; it is handled before the level test, so the page
  // clears whatever level the message names.
  if (msg.entityGuid == Guid{}) {
    SetEntity(nullptr);
    return false;
  }
  // A selection in another level leaves the page as it is.
  if (!IsCurrentLevel(msg.levelGuid)) return false;
  EntityManager* pEntityManager = EntitiesOf(CurrentLevel());
  TAMRIN_ASSERT(pEntityManager);
  if (!pEntityManager) return false;
  Entity* pEntity = pEntityManager->FindEntityByGuid(msg.entityGuid);
  TAMRIN_ASSERT(pEntity);
  // If the lookup finds nothing and the assertion lets execution go on, the null clears the page.
  SetEntity(pEntity);
  return false;
}

bool EntityPropertyEditor::OnEntityRemoved(Message* message) {
  const auto& msg = *static_cast<EntityMsg*>(message);
  // Testing m_pModel first means an empty page never reaches IsCurrentLevel and its assertion.
  if (m_pModel && msg.entityGuid == m_shownEntity && IsCurrentLevel(msg.levelGuid)) SetEntity(nullptr);
  return false;
}

bool EntityPropertyEditor::OnEntityTransformChanged(Message* message) {
  const auto& msg = *static_cast<EntityMsg*>(message);
  if (!m_pModel || !IsCurrentLevel(msg.levelGuid)) return false;
  TAMRIN_ASSERT(m_pModel->GetEntity());
  // The rows are copies, so a transform changed outside the grid shows only after a rebuild.
  if (m_pModel->GetEntity() && m_pModel->GetEntity()->GetGuid() == msg.entityGuid) RebuildGrid();
  return false;
}

// The message isn't examined: the removal of any level clears the page.
bool EntityPropertyEditor::OnLevelRemoved(Message*) {
  SetEntity(nullptr);
  return false;
}

}  // namespace Tamrin
