/*
 * Holds a level's entities in a dense array and keeps the name index, the selection and the entity
 * service's live set in step with it. Entities come in through AddEntity or Load, and both end in
 * Append. Delete requests and the removal of a parent asset only raise a flag, so the array does
 * not shrink while a handler walks it. The service's pass calls Update, which updates the models,
 * takes flagged entities out and posts each one off in an EntityRemoved message. OnRemove has to
 * run before the manager is deleted, because it withdraws the message handlers that hold its
 * address.
 */
#include <algorithm>
#include <cstdio>

#include "engine/asset/AssetManager.h"
#include "engine/asset/AssetService.h"
#include "engine/core/Intersect.h"
#include "engine/core/Log.h"
#include "engine/core/PostalService.h"
#include "engine/core/ServiceManager.h"
#include "engine/core/Stream.h"
#include "engine/scene/AssetMsg.h"
#include "engine/scene/SceneObject.h"
#include "engine/world/Entity.h"
#include "engine/world/EntityProperties.h"
#include "engine/world/Level.h"
#include "engine/world/LevelService.h"

namespace Tamrin {

namespace {

// Entities a level load makes room for ahead of reading them: a damaged count costs no
// more than a few megabytes.
constexpr size_t kLoadReserveLimit = size_t(1) << 17;

// Has to list the same types that Create registers. OnRemove walks this table, so a type missing
// here would leave a handler bound to a manager that is about to go.
constexpr int32_t kHandledTypes[] = {
    MessageType::AssetModified, MessageType::AssetRemoved, MessageType::SelectEntityRequest,
    MessageType::ClearEntitySelection, MessageType::DeselectEntityRequest, MessageType::DeleteEntityRequest,
    MessageType::DeleteSelectedEntities,
};

bool WriteGuid(Stream& stream, const Guid& g) {
  if (!StreamWrite(stream, g.Data1) || !StreamWrite(stream, g.Data2) || !StreamWrite(stream, g.Data3)) return false;
  for (uint8_t b : g.Data4)
    if (!StreamWrite(stream, b)) return false;
  return true;
}

// Runs one hook on each filled slot, in slot order; a null model is skipped. The slot is looked up
// again at each step, so a hook that replaces a property in a later slot does not leave a stale
// pointer here.
void ForEachProperty(EntityModel* model, void (EntityModelProperty::*hook)()) {
  if (!model) return;
  for (uint32_t k = 0; k < EntityModelProperty::Type::kSlots; ++k)
    if (EntityModelProperty* p = model->GetProperty(k)) (p->*hook)();
}

// An instance made from a model without an entity starts with an empty mask, so the
// bits set on the clone are set again on the entity's own transform; otherwise the
// next change of the asset would move the entity back.
Entity* MarkTransformOwn(Entity* entity, uint32_t bits) {
  if (entity && entity->GetModel())
    if (EntityModelProperty* t = entity->GetModel()->GetProperty(EntityModelProperty::Type::Transform))
      t->overrideMask |= bits;
  return entity;
}

// Null when either cast fails. The model still belongs to the asset, so callers only copy from it.
EntityModel* ModelOfAsset(const AssetBase& asset) {
  auto* entityAsset = dynamic_cast<const AssetEntityModel*>(&asset);
  EntityModel* model = entityAsset ? dynamic_cast<EntityModel*>(entityAsset->GetEntityModel()) : nullptr;
  TAMRIN_ASSERT(model);
  return model;
}

// A loose copy of the model's Transform for a new entity to be placed by: the entity is
// made from the model itself, so its scene graph is copied once, not first into a
// throwaway copy of the whole asset.
EntityModelTransformProperty* PlacedTransform(const EntityModel& model) {
  // Cloned with no level and no entity, so it is tied to neither. The caller owns the copy; null
  // means the model has no Transform.
  const EntityModelProperty* own = model.GetProperty(EntityModelProperty::Type::Transform);
  return own ? static_cast<EntityModelTransformProperty*>(own->Clone(nullptr, nullptr)) : nullptr;
}

}  // namespace

void EntityManager::LeaveLevel(Entity& entity) {
  // Out of the level's scenes while they stand; a property without a level detaches
  // from nothing when the entity dies.
  ForEachProperty(entity.GetModel(), &EntityModelProperty::OnDetach);
  // The level is held in three places: the entity, its model and each property. All are cleared
  // after the detach above, because the model's destructor detaches every property once more,
  // possibly when the level is gone.
  entity.m_pLevel = nullptr;
  if (EntityModel* model = entity.GetModel()) {
    model->SetLevel(nullptr);
    for (uint32_t k = 0; k < EntityModelProperty::Type::kSlots; ++k)
      if (EntityModelProperty* p = model->GetProperty(k)) p->level = nullptr;
  }
}

bool EntityService::OnUpdate() {
  // A pass may not add or remove managers, but index anyway.
  for (size_t i = 0; i < m_managers.size(); ++i) m_managers[i]->Update();
  return true;
}

// Reads the manager's entity array to clean the live set, so it has to be called before that array
// is emptied.
void EntityService::RemoveManager(EntityManager* manager) {
  m_managers.erase(std::remove(m_managers.begin(), m_managers.end(), manager), m_managers.end());
  for (size_t i = 0, n = manager->GetEntityCount(); i < n; ++i) m_liveEntities.RemoveFirst(manager->GetEntity(i));
}

EntityManager::EntityManager(Level* level) : LevelComponent(level) {}

EntityManager::~EntityManager() {
  // The service may have ended or been replaced since Create, so the stored pointer is compared
  // with the running service before it is used. After OnRemove it is null and this step is
  // skipped.
  if (m_listedWith && GetService<EntityService>() == m_listedWith) m_listedWith->RemoveManager(this);
  // The selection and the index hold plain pointers into the array, so they are emptied before the
  // entities die.
  m_selection.clear();
  m_names.Clear();
  m_entities.clear();
}

// Both services are optional. Without the postal service no requests arrive; without the entity
// service m_listedWith stays null, no pass reaches Update, and Append and Forget leave the live
// set alone.
EntityManager* EntityManager::Create(Level* level) {
  EntityManager* manager = new EntityManager(level);
  if (PostalService* postal = GetService<PostalService>()) {
    postal->AddHandler<EntityManager, &EntityManager::OnAssetModified>(MessageType::AssetModified, manager);
    postal->AddHandler<EntityManager, &EntityManager::OnAssetRemoved>(MessageType::AssetRemoved, manager);
    postal->AddHandler<EntityManager, &EntityManager::OnSelectRequest>(MessageType::SelectEntityRequest, manager);
    postal->AddHandler<EntityManager, &EntityManager::OnClearSelection>(MessageType::ClearEntitySelection, manager);
    postal->AddHandler<EntityManager, &EntityManager::OnDeselectRequest>(MessageType::DeselectEntityRequest,
                                                                          manager);
    postal->AddHandler<EntityManager, &EntityManager::OnDeleteRequest>(MessageType::DeleteEntityRequest, manager);
    postal->AddHandler<EntityManager, &EntityManager::OnDeleteSelected>(MessageType::DeleteSelectedEntities,
                                                                         manager);
  }
  if (EntityService* service = GetService<EntityService>()) {
    service->AddManager(manager);
    manager->m_listedWith = service;
  }
  return manager;
}

void EntityManager::OnRemove() {
  if (PostalService* postal = GetService<PostalService>())
    for (int32_t type : kHandledTypes) postal->RemoveHandler(type, this);
  // Off the list first: the level's other components may be gone already, so the
  // scripts that hear of the removal must no longer reach these entities.
  if (m_listedWith && GetService<EntityService>() == m_listedWith) m_listedWith->RemoveManager(this);
  m_listedWith = nullptr;
  // The entities stay in the array until the destructor runs. Only their properties are told; no
  // EntityRemoved message is posted on this path.
  for (auto& entity : m_entities) ForEachProperty(entity->GetModel(), &EntityModelProperty::OnEntityRemoved);
}

void EntityManager::OnLevelReady() {
  for (auto& entity : m_entities) {
    TAMRIN_ASSERT(entity->m_spModel.get());
    ForEachProperty(entity->GetModel(), &EntityModelProperty::OnLevelReady);
  }
}

bool EntityManager::IsSelected(const Entity* entity) const {
  return std::find(m_selection.begin(), m_selection.end(), entity) != m_selection.end();
}

// Takes ownership. Name and slot must be set before the index takes the entity: Rename and
// OnSlotFreed likewise change them only while the entity is out of the index.
void EntityManager::Append(Entity* entity) {
  entity->m_pManager = this;
  entity->m_slot = m_entities.size();
  m_entities.emplace_back(entity);
  m_names.Insert(entity);
  if (m_listedWith) m_listedWith->AddLiveEntity(entity);
}

void EntityManager::Rename(Entity* entity, const std::string& name) {
  // Erase is given just the entity, so it has to run while the old name is still in place.
  m_names.Erase(entity);
  entity->m_name = name;
  m_names.Insert(entity);
}

// Called after the array has shrunk, while the removed entity is still alive. With five entities
// and slot 1 freed, the one from slot 4 now sits in slot 1 and its m_slot goes from 4 to 1. With
// slot 4 freed the size is 4, so nothing moved and the early return applies.
void EntityManager::OnSlotFreed(Entity* removed, size_t i) {
  m_names.Erase(removed);
  removed->m_pManager = nullptr;
  if (i >= m_entities.size()) return;
  Entity* moved = m_entities[i].get();
  m_names.Erase(moved);
  moved->m_slot = i;
  m_names.Insert(moved);
}

void EntityManager::Forget(const Entity* entity) {
  if (m_listedWith) m_listedWith->RemoveLiveEntity(entity);
}

bool EntityManager::OnAssetModified(Message* message) {
  const AssetMsg& msg = *static_cast<AssetMsg*>(message);
  for (size_t i = 0; i < m_entities.size(); ++i)
    if (EntityModel* model = m_entities[i]->GetModel()) model->OnAssetModifyNotify(msg);
  return false;
}

bool EntityManager::OnAssetRemoved(Message* message) {
  const AssetMsg& msg = *static_cast<AssetMsg*>(message);
  // Removed and loaded again before the notice came: to every entity the asset was
  // replaced, so those holding the old one take the new one and those made from the
  // new one keep it.
  if (AssetManager* assets = FindAssetManager(); assets && assets->IsOutdatedRemoval(*message)) {
    const AssetMsg replaced(msg.location, MessageType::AssetModified);
    for (size_t i = 0; i < m_entities.size(); ++i)
      if (EntityModel* model = m_entities[i]->GetModel()) model->OnAssetModifyNotify(replaced);
    return false;
  }
  // Entities made from the removed asset are flagged and leave in the next Update. The others
  // stay, and their properties hear that an asset they may use is gone.
  for (auto& entity : m_entities) {
    EntityModel* model = entity->GetModel();
    if (!model) continue;
    if (msg.location.guid == model->parentLocation.guid)
      entity->SetPendingDeletion();
    else
      model->OnAssetRemoveNotify(msg);
  }
  return false;
}

bool EntityManager::OnSelectRequest(Message* message) {
  const EntityMsg& msg = *static_cast<EntityMsg*>(message);
  if (msg.levelGuid != GetLevelBase()->GetGuid()) return false;
  Entity* entity = FindEntityByGuid(msg.entityGuid);
  // A repeated request for a selected entity ends here, so EntitySelected is posted only when the
  // selection really changes.
  if (!entity || IsSelected(entity)) return false;
  m_selection.push_back(entity);
  PostMsg(EntityMsg::Create(MessageType::EntitySelected, msg.entityGuid, msg.levelGuid));
  return false;
}

bool EntityManager::OnDeselectRequest(Message* message) {
  const EntityMsg& msg = *static_cast<EntityMsg*>(message);
  if (msg.levelGuid != GetLevelBase()->GetGuid()) return false;
  Entity* entity = FindEntityByGuid(msg.entityGuid);
  if (!entity || !IsSelected(entity)) return false;
  m_selection.remove(entity);
  PostMsg(EntityMsg::Create(MessageType::EntityDeselected, msg.entityGuid, msg.levelGuid));
  return false;
}

bool EntityManager::OnClearSelection(Message* message) {
  const Guid& level = static_cast<LevelGuidMsg*>(message)->GetValue();
  if (level != GetLevelBase()->GetGuid()) return false;
  // Each entity gets its own EntityDeselected, posted before the list that names them is cleared.
  for (Entity* entity : m_selection)
    PostMsg(EntityMsg::Create(MessageType::EntityDeselected, entity->GetGuid(), level));
  m_selection.clear();
  return false;
}

bool EntityManager::OnDeleteSelected(Message* message) {
  const Guid& level = static_cast<LevelGuidMsg*>(message)->GetValue();
  if (level != GetLevelBase()->GetGuid()) return false;
  // No EntityDeselected is posted here; listeners hear of these entities through EntityRemoved,
  // once Update has taken them out.
  for (Entity* entity : m_selection) entity->SetPendingDeletion();
  m_selection.clear();
  return false;
}

bool EntityManager::OnDeleteRequest(Message* message) {
  const EntityMsg& msg = *static_cast<EntityMsg*>(message);
  if (msg.levelGuid != GetLevelBase()->GetGuid()) return false;
  // The entity may still be selected at this point; Update drops it from the selection when it
  // removes it.
  if (Entity* entity = FindEntityByGuid(msg.entityGuid)) entity->SetPendingDeletion();
  return false;
}

std::string EntityManager::MakeUniqueEntityName(EntityModel* model) const {
  TAMRIN_ASSERT(model);
  std::string assetName;
  if (model) {
    AssetManager* manager = FindAssetManager();
    bool stale = false;
    AssetBase* asset = manager ? manager->FindAsset(model->parentLocation, stale) : nullptr;
    TAMRIN_ASSERT(asset);
    if (asset) assetName = asset->name;
  }
  const std::string prefix = assetName + "_";
  // For an asset named Crate the prefix is "Crate_", and a first free number of 3 gives "Crate_3".
  // When the number is past kMaxNumber, the asset's name is used without one.
  const uint32_t n = m_names.FirstFreeNumber(prefix);
  return n > EntityNameIndex::kMaxNumber ? assetName : prefix + std::to_string(n);
}

// The name is set before Append because the index files the entity under it, and OnAdded comes
// last, when the entity can already be found by name, guid and address. The manager owns the
// result; callers only borrow it.
Entity* EntityManager::AddEntity(EntityModel* model, const std::string& name, const EntityModelProperty* transform) {
  Entity* entity = Entity::Create(GetLevel(), NewGuid(), model, transform);
  entity->m_name = name;
  Append(entity);
  entity->OnAdded();
  return entity;
}

Entity* EntityManager::CreateEntityFromModel(EntityModel* model) {
  return AddEntity(model, MakeUniqueEntityName(model));
}

Entity* EntityManager::CreateEntity(const std::string& modelName, const Vec3F& translation, const Vec3F& scale,
                                    const Vec3F& rotation) {
  AssetManager* manager = FindAssetManager();
  AssetBase* asset = manager ? manager->FindAssetByName(AssetType::EntityModel, modelName) : nullptr;
  if (!asset) {
    Log::Error("[EntityManager::CreateEntity] EntityModelName[%s] Not Exist", modelName.c_str());
    return nullptr;
  }
  EntityModel* model = ModelOfAsset(*asset);
  if (!model) return nullptr;
  // This copy lives only until the function returns, since the instance clones it. A Transform is
  // required here, while the overload that takes a location also makes entities without one.
  std::unique_ptr<EntityModelTransformProperty> transform(PlacedTransform(*model));
  if (!transform) {
    Log::Error("[EntityManager::CreateEntity] EntityModelName[%s] doesn't have Transform property",
               modelName.c_str());
    return nullptr;
  }
  transform->translation = translation;
  transform->scale = scale;
  transform->SetValueVec3F(0, &rotation);
  // 7 sets the three lowest mask bits, for the three values given by the caller.
  return MarkTransformOwn(AddEntity(model, MakeUniqueEntityName(model), transform.get()), 7);
}

Entity* EntityManager::CreateEntity(const AssetLocation& location, const Vec3F& translation) {
  AssetManager* manager = FindAssetManager();
  bool stale = false;
  AssetBase* asset = manager ? manager->FindAsset(location, stale) : nullptr;
  const std::string text = GuidToString(location.guid);
  if (!asset) {
    Log::Error("[EntityManager::CreateEntity] FindAsset[%s,%d,%d,%d] Failed.", text.c_str(), int(location.type),
               location.package, location.index);
    return nullptr;
  }
  if (asset->GetType() != AssetType::EntityModel) {
    Log::Error("[EntityManager::CreateEntity] Asset Type Is Not EntityModel[%s,%d,%d,%d].", text.c_str(),
               int(location.type), location.package, location.index);
    return nullptr;
  }
  EntityModel* model = ModelOfAsset(*asset);
  if (!model) return nullptr;
  std::unique_ptr<EntityModelTransformProperty> transform(PlacedTransform(*model));
  // Without a Transform the entity is still made, just not placed. Only the translation is given,
  // so the mask below gets the single bit 2 and the other values keep following the asset.
  if (transform) transform->translation = translation;
  return MarkTransformOwn(AddEntity(model, MakeUniqueEntityName(model), transform.get()), 2);
}

// A linear scan over the array, unlike the lookup by name, which goes through the index.
Entity* EntityManager::FindEntityByGuid(const Guid& guid) const {
  for (const auto& entity : m_entities)
    if (entity->GetGuid() == guid) return entity.get();
  return nullptr;
}

Entity* EntityManager::FindEntityByName(const std::string& name) const { return m_names.Find(name); }

// On failure name is left as it was. The pick loops reuse one string for all entities, so they
// must test the result before they compare the name.
bool EntityManager::ModelAssetName(const Entity& entity, std::string& name) const {
  EntityModel* model = entity.GetModel();
  TAMRIN_ASSERT(model);
  if (!model) return false;
  AssetManager* manager = FindAssetManager();
  bool stale = false;
  AssetBase* asset = manager ? manager->FindAsset(model->parentLocation, stale) : nullptr;
  if (!asset) return false;
  name = asset->name;
  return true;
}

Entity* EntityManager::PickEntity(const Ray& ray) const {
  // The same variable goes by reference through each Pick, with -1 standing for no hit yet. The
  // last entity whose Pick returns true wins, so Pick has to return true only for a hit that beats
  // the distance passed in.
  float distance = -1.0f;
  Entity* hit = nullptr;
  for (const auto& entity : m_entities)
    if (entity->Pick(ray, distance, true)) hit = entity.get();
  return hit;
}

Entity* EntityManager::PickEntityByModel(const Ray& ray, const std::string& modelName) const {
  TAMRIN_ASSERT(GetService<AssetService>());
  float distance = -1.0f;
  Entity* hit = nullptr;
  std::string name;
  // The name is compared before Pick is called, so an entity of another model cannot change the
  // shared distance.
  for (const auto& entity : m_entities)
    if (ModelAssetName(*entity, name) && name == modelName && entity->Pick(ray, distance, true)) hit = entity.get();
  return hit;
}

Entity* EntityManager::PickEntityExcludingModel(const Ray& ray, const std::string& modelName) const {
  float distance = -1.0f;
  Entity* hit = nullptr;
  std::string name;
  // An entity whose asset does not resolve is skipped here too, although its name could not match.
  // Helpers are left out of this pick.
  for (const auto& entity : m_entities)
    if (ModelAssetName(*entity, name) && name != modelName && entity->Pick(ray, distance, false)) hit = entity.get();
  return hit;
}

// Appends to out without clearing it. Entities without a scene node have no bound to test and are
// left out.
void EntityManager::CollectEntitiesInFrustum(const PlaneF frustum[6], std::vector<Entity*>& out) const {
  for (const auto& entity : m_entities) {
    TopSceneNode* node = entity->GetSceneNode();
    if (node && !IsBoundOutsideFrustum(node->worldBound, frustum)) out.push_back(entity.get());
  }
}

// Removal fills the gap with the last entity and does not advance i. With A, B, C, D and B
// flagged, D moves to slot 1 and is handled next, then C. No entity is passed over, but the order
// of the array changes.
void EntityManager::Update() {
  size_t i = 0;
  while (i < m_entities.size()) {
    Entity* entity = m_entities[i].get();
    // Updating before the flag is tested lets an entity that gets flagged during its own update
    // leave in this same pass.
    if (EntityModel* model = entity->GetModel()) model->Update();
    if (!entity->IsPendingDeletion()) {
      ++i;
      continue;
    }
    // The properties hear of the removal while the entity is still listed, live and in its level.
    ForEachProperty(entity->GetModel(), &EntityModelProperty::OnEntityRemoved);
    // From here until the gap is filled slot i holds null. The searches over the array do not test
    // for null, so nothing that runs in between may use them.
    std::unique_ptr<Entity> removed = std::move(m_entities[i]);
    Forget(entity);
    // The entity rides whole in its message, which may outlive the level: it leaves
    // the level first, so that nothing it holds reaches back into it when it dies.
    LeaveLevel(*removed);
    m_selection.remove(entity);
    if (i + 1 < m_entities.size()) m_entities[i] = std::move(m_entities.back());
    m_entities.pop_back();
    OnSlotFreed(entity, i);
    // Copied first because the order in which call arguments are evaluated is not fixed: the move
    // in the call below could empty removed before its guid was read.
    const Guid guid = removed->GetGuid();
    PostMsg(EntityMsg::Create(MessageType::EntityRemoved, guid, GetLevelBase()->GetGuid(), std::move(removed)));
  }
}

bool EntityManager::CopyTo(LevelComponent* destination) {
  TAMRIN_ASSERT(destination);
  if (!destination) return true;
  TAMRIN_ASSERT(destination->GetType() == GetType());
  auto* dest = dynamic_cast<EntityManager*>(destination);
  if (!dest) return true;
  for (auto& entity : m_entities) {
    EntityModel* model = entity->GetModel();
    // The copy is made from the entity's own model rather than from its asset. It keeps the name
    // but gets a new guid.
    Entity* copy = model ? dest->AddEntity(model, entity->GetName()) : nullptr;
    if (!copy) Log::Error("[EntityManager::CopyTo] CreateEntity[%s] Failed", entity->GetName().c_str());
  }
  return true;
}

// Writes the count, then guid, name and model for each entity. The count is already out by then,
// so an entity without a model cannot be left out and fails the save.
bool EntityManager::Save(Stream& stream) {
  if (!StreamWrite(stream, int32_t(m_entities.size()))) return false;
  for (auto& entity : m_entities) {
    if (!WriteGuid(stream, entity->GetGuid()) || !StreamWriteString(stream, entity->GetName())) return false;
    EntityModel* model = entity->GetModel();
    if (!model || !model->Save(stream)) return false;
  }
  return true;
}

bool EntityManager::Load(Stream& stream) {
  int32_t count = 0;
  if (!StreamRead(stream, &count) || count < 0) return false;
  // The count is not trusted: entities are read one by one until it or the data ends,
  // and room is made ahead for a bounded number of them.
  const size_t ahead = std::min<size_t>(size_t(count), kLoadReserveLimit);
  m_entities.reserve(m_entities.size() + ahead);
  if (m_listedWith) m_listedWith->ReserveLiveEntities(ahead);
  for (int32_t n = 0; n < count; ++n) {
    // The pointer owns the entity until its data is read, so a failed one is freed on return.
    // Entities read before it stay in the manager and have already been announced.
    std::unique_ptr<Entity> entity(new Entity(Guid{}, nullptr, GetLevel()));
    if (!entity->Load(stream)) {
      Log::Error("[EntityManager::Load] Entity[%d] Load Failed", int(n));
      return false;
    }
    Entity* added = entity.release();
    Append(added);
    ForEachProperty(added->GetModel(), &EntityModelProperty::OnEntityAdded);
    PostMsg(EntityMsg::Create(MessageType::EntityAdded, added->GetGuid(), GetLevelBase()->GetGuid()));
  }
  return true;
}

}  // namespace Tamrin
