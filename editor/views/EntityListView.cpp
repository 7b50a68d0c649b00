/*
 * Lists entities of the current level and follows it through messages. Added, removed, selected
 * and deselected notices update the rows, while selecting a row or pressing Delete posts a
 * request; a deleted entity's row goes only when its removal notice arrives. m_rowGuids holds the
 * GUID for each row at the same index, so it must change together with the list items. m_updating
 * marks selection changes made by the code itself, which keeps them from being posted again as
 * requests.
 */
#include "editor/views/EntityListView.h"

#include <algorithm>

#include "editor/properties/EditorText.h"
#include "engine/asset/AssetManager.h"
#include "engine/core/Log.h"
#include "engine/core/PostalService.h"
#include "engine/core/ServiceManager.h"
#include "engine/world/Entity.h"
#include "engine/world/LevelService.h"

namespace Tamrin {

namespace {

// The destructor unsubscribes by this list. A type added in SubscribeMessages but not here would
// leave a handler pointing at a destroyed window.
constexpr int32_t kHandledTypes[] = {MessageType::EntityAdded, MessageType::EntityRemoved,
                                     MessageType::EntitySelected, MessageType::EntityDeselected,
                                     MessageType::LevelRemoved};

Level* CurrentLevel() {
  LevelService* levels = GetService<LevelService>();
  return levels ? levels->GetCurrentLevel() : nullptr;
}

// The current level when the message is about it, else null.
Level* LevelOf(const EntityMsg& msg) {
  Level* level = CurrentLevel();
  return level && level->GetGuid() == msg.levelGuid ? level : nullptr;
}

// Null passes through, so EntitiesOf(LevelOf(msg)) needs no check in between; a level without the
// component gives null as well.
EntityManager* EntitiesOf(Level* level) {
  return level ? dynamic_cast<EntityManager*>(level->GetComponent(LevelComponent::Type::EntityManager)) : nullptr;
}

}  // namespace

wxBEGIN_EVENT_TABLE(EntityListView, wxListCtrl)
  EVT_SIZE(EntityListView::OnSize)
  EVT_LIST_ITEM_SELECTED(EntityListView::kListId, EntityListView::OnItemSelected)
  EVT_LIST_ITEM_DESELECTED(EntityListView::kListId, EntityListView::OnItemDeselected)
  EVT_LIST_END_LABEL_EDIT(EntityListView::kListId, EntityListView::OnEndLabelEdit)
  EVT_KEY_DOWN(EntityListView::OnKeyDown)
wxEND_EVENT_TABLE()

EntityListView::EntityListView(wxWindow* parent)
    : wxListCtrl(parent, kListId, wxDefaultPosition, wxDefaultSize, wxLC_REPORT | wxLC_EDIT_LABELS | wxBORDER_THEME,
                 wxDefaultValidator, "listCtrl") {}

EntityListView::~EntityListView() {
  // At shutdown the service may already be gone, and then there is nothing to unsubscribe from.
  if (m_subscribed)
    if (PostalService* postal = GetService<PostalService>())
      for (int32_t type : kHandledTypes) postal->RemoveHandler(type, this);
}

void EntityListView::SubscribeMessages() {
  PostalService* postal = GetService<PostalService>();
  if (!postal) return;
  postal->AddHandler<EntityListView, &EntityListView::OnEntityAdded>(MessageType::EntityAdded, this);
  postal->AddHandler<EntityListView, &EntityListView::OnEntityRemoved>(MessageType::EntityRemoved, this);
  postal->AddHandler<EntityListView, &EntityListView::OnEntitySelected>(MessageType::EntitySelected, this);
  postal->AddHandler<EntityListView, &EntityListView::OnEntityDeselected>(MessageType::EntityDeselected, this);
  postal->AddHandler<EntityListView, &EntityListView::OnLevelRemoved>(MessageType::LevelRemoved, this);
  // Stays false when there is no postal service, so the destructor skips the removal.
  m_subscribed = true;
}

void EntityListView::CreateColumns() {
  InsertColumn(0, "Name", wxLIST_FORMAT_LEFT);
  InsertColumn(1, "Model", wxLIST_FORMAT_LEFT);
}

bool EntityListView::OnEntityAdded(Message* message) {
  const auto& msg = *static_cast<EntityMsg*>(message);
  EntityManager* pEntityManager = nullptr;
  if (Level* level = LevelOf(msg)) {
    pEntityManager = EntitiesOf(level);
    TAMRIN_ASSERT(pEntityManager);
  }
  if (!pEntityManager) return false;
  Entity* pEntity = pEntityManager->FindEntityByGuid(msg.entityGuid);
  TAMRIN_ASSERT(pEntity);
  EntityModel* pModel = pEntity ? pEntity->GetModel() : nullptr;
  // Asserted only for an entity that was found, so that a missing one is not reported twice.
  if (pEntity) TAMRIN_ASSERT(pModel);
  if (!pModel) return false;
  AssetManager* manager = FindAssetManager();
  bool stale = false;
  AssetBase* asset = manager ? manager->FindAsset(pModel->parentLocation, stale) : nullptr;
  // An entity whose model asset cannot be found gets no row, so the other handlers must expect
  // GUIDs that are not in m_rowGuids.
  if (!asset) return false;
  // Inserting at the end matches the push_back below. Sorting the control or inserting elsewhere
  // would pair rows with the wrong GUIDs.
  const long row = InsertItem(GetItemCount(), Wide(pEntity->GetName()));
  SetItem(row, 1, Wide(asset->name));
  m_rowGuids.push_back(msg.entityGuid);
  return false;
}

bool EntityListView::OnEntityRemoved(Message* message) {
  const auto& msg = *static_cast<EntityMsg*>(message);
  if (!LevelOf(msg)) return false;
  const auto found = std::find(m_rowGuids.begin(), m_rowGuids.end(), msg.entityGuid);
  if (found == m_rowGuids.end()) return false;
  // The index is worked out before erase invalidates the iterator. With GUIDs A, B, C, removing B
  // deletes row 1, and C becomes row 1 in both the list and m_rowGuids.
  DeleteItem(long(found - m_rowGuids.begin()));
  m_rowGuids.erase(found);
  return false;
}

void EntityListView::ShowSelection(Message* message, bool selected) {
  const auto& msg = *static_cast<EntityMsg*>(message);
  EntityManager* entities = EntitiesOf(LevelOf(msg));
  if (!entities || !entities->FindEntityByGuid(msg.entityGuid)) return;
  const auto found = std::find(m_rowGuids.begin(), m_rowGuids.end(), msg.entityGuid);
  if (found == m_rowGuids.end()) return;
  const long row = long(found - m_rowGuids.begin());
  // SetItemState raises the same wx events as a click; while the flag is set, RequestSelection
  // drops them.
  m_updating = true;
  const bool shown = GetItemState(row, wxLIST_STATE_SELECTED) != 0;
  // The state is touched only if it differs, so a notice that answers the user's own click changes
  // nothing.
  if (selected != shown) SetItemState(row, selected ? wxLIST_STATE_SELECTED : 0, wxLIST_STATE_SELECTED);
  m_updating = false;
}

bool EntityListView::OnEntitySelected(Message* message) {
  ShowSelection(message, true);
  return false;
}

bool EntityListView::OnEntityDeselected(Message* message) {
  ShowSelection(message, false);
  return false;
}

bool EntityListView::OnLevelRemoved(Message*) {
  DeleteAllItems();
  // Emptied along with the list, or entities added later would be matched to leftover GUIDs.
  m_rowGuids.clear();
  return false;
}

void EntityListView::OnSize(wxSizeEvent& event) {
  // Size events can arrive before CreateColumns has run, when there is no column to resize.
  if (GetColumnCount() >= 2) {
    // The second column keeps 100 pixels and the first takes the rest: a client width of 400 gives
    // 300 and 100.
    SetColumnWidth(0, GetClientSize().x - 100);
    SetColumnWidth(1, 100);
  }
  event.Skip();
}

void EntityListView::RequestSelection(long row, int32_t type) {
  if (m_updating) return;
  // A row out of range, such as wx's -1 for no item, becomes the empty GUID, so a single test
  // below covers both cases.
  const Guid guid = row >= 0 && size_t(row) < m_rowGuids.size() ? m_rowGuids[size_t(row)] : Guid{};
  Level* level = CurrentLevel();
  if (guid == Guid{} || !level) return;
  PostMsg(EntityMsg::Create(type, guid, level->GetGuid()));
}

void EntityListView::OnItemSelected(wxListEvent& event) {
  RequestSelection(event.GetIndex(), MessageType::SelectEntityRequest);
}

void EntityListView::OnItemDeselected(wxListEvent& event) {
  RequestSelection(event.GetIndex(), MessageType::DeselectEntityRequest);
}

// The control puts the new label into the row itself; only the entity's name is set here. A
// cancelled edit leaves the name alone.
void EntityListView::OnEndLabelEdit(wxListEvent& event) {
  const long row = event.GetIndex();
  if (event.IsEditCancelled() || row < 0 || size_t(row) >= m_rowGuids.size()) return;
  Level* pLevel = CurrentLevel();
  TAMRIN_ASSERT(pLevel);
  EntityManager* pEntityManager = EntitiesOf(pLevel);
  if (pLevel) TAMRIN_ASSERT(pEntityManager);
  if (!pEntityManager) return;
  if (Entity* entity = pEntityManager->FindEntityByGuid(m_rowGuids[size_t(row)]))
    entity->SetName(Narrow(event.GetLabel()));
}

void EntityListView::OnKeyDown(wxKeyEvent& event) {
  // GTK's generic list moves its cursor and edits labels only with the keys it is given.
  if (event.GetKeyCode() != WXK_DELETE) {
    event.Skip();
    return;
  }
  Level* level = CurrentLevel();
  if (!level) return;
  // One request goes out per selected row. The bound checks both the list and m_rowGuids on each
  // pass, so the index stays valid for both.
  for (long row = 0; row < GetItemCount() && size_t(row) < m_rowGuids.size(); ++row)
    if (GetItemState(row, wxLIST_STATE_SELECTED))
      PostMsg(EntityMsg::Create(MessageType::DeleteEntityRequest, m_rowGuids[size_t(row)], level->GetGuid()));
}

}  // namespace Tamrin
