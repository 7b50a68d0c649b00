#pragma once

#include <cstdint>
#include <list>
#include <memory>
#include <string>
#include <vector>

#include "engine/core/Geometry.h"
#include "engine/core/Guid.h"
#include "engine/core/Message.h"
#include "engine/core/Plane.h"
#include "engine/core/RefCounted.h"
#include "engine/core/Service.h"
#include "engine/scene/LevelComponent.h"
#include "engine/scene/PhysicsShape.h"
#include "engine/scene/SlotList.h"
#include "engine/world/EntityModel.h"
#include "engine/world/EntityNameIndex.h"

namespace Tamrin {

class EntityManager;
class EntityService;
class TopSceneNode;

// One object of a level. It has one owner at a time: its manager, or the
// EntityRemoved message that carries it after removal.
class Entity : public RefCounted, public PhysicsShapeEntity {
 public:
  struct Flag {
    enum Enum : uint32_t { PendingDeletion = 4 };
  };

  Entity(const Guid& guid, EntityModel* model, Level* level);
  ~Entity() override;
  Entity(const Entity&) = delete;
  Entity& operator=(const Entity&) = delete;

  // transform: as EntityModel::CreateInstance takes it.
  static Entity* Create(Level* level, const Guid& guid, const EntityModel* source,
                        const EntityModelProperty* transform = nullptr);

  void OnAdded();
  bool Load(Stream& stream);
  bool Pick(const Ray& ray, float& distance, bool includeHelpers) const;
  Entity* Duplicate(EntityManager& destination) const;

  const Guid& GetGuid() const override { return m_guid; }
  EntityModel* GetModel() const { return m_spModel.get(); }
  Level* GetLevel() const { return m_pLevel; }
  // The scene-graph property's node, or null.
  TopSceneNode* GetSceneNode() const;
  void SetPendingDeletion() { flags |= Flag::PendingDeletion; }
  bool IsPendingDeletion() const { return (flags & Flag::PendingDeletion) != 0; }

  const std::string& GetName() const { return m_name; }
  // The one way to rename: the manager that holds the entity re-indexes it.
  void SetName(const std::string& name);
  // Its place in its manager's list.
  size_t GetSlot() const { return m_slot; }

  uint32_t flags = 0;

 private:
  friend class EntityManager;
  std::string m_name;
  EntityManager* m_pManager = nullptr;
  size_t m_slot = 0;
  Guid m_guid;
  std::unique_ptr<EntityModel> m_spModel;
  Level* m_pLevel;
};

// Announces what happens to an entity. Only EntityRemoved (12) carries the entity,
// whole but out of its level, and it dies with the message.
class EntityMsg : public Message {
 public:
  EntityMsg(int32_t type, const Guid& entityGuid_, const Guid& levelGuid_, std::unique_ptr<Entity> entity_ = {})
      : Message(type), entityGuid(entityGuid_), levelGuid(levelGuid_), entity(std::move(entity_)) {}
  static RefPtr<EntityMsg> Create(int32_t type, const Guid& entityGuid, const Guid& levelGuid,
                                  std::unique_ptr<Entity> entity = {}) {
    return RefPtr<EntityMsg>(new EntityMsg(type, entityGuid, levelGuid, std::move(entity)));
  }

  Guid entityGuid;
  Guid levelGuid;
  std::unique_ptr<Entity> entity;
};

// Level component kind 4: the level's entities and the editor's selection.
class EntityManager : public LevelComponent {
 public:
  explicit EntityManager(Level* level);
  ~EntityManager() override;

  // Registers the handlers and joins the entity service's list.
  static EntityManager* Create(Level* level);

  Type::Enum GetType() const override { return Type::EntityManager; }
  void OnRemove() override;
  bool Save(Stream& stream) override;
  bool Load(Stream& stream) override;
  void OnLevelReady() override;
  bool CopyTo(LevelComponent* destination) override;

  Entity* CreateEntity(const std::string& modelName, const Vec3F& translation, const Vec3F& scale,
                       const Vec3F& rotation);
  Entity* CreateEntity(const AssetLocation& location, const Vec3F& translation);
  Entity* CreateEntityFromModel(EntityModel* model);
  Entity* AddEntity(EntityModel* model, const std::string& name, const EntityModelProperty* transform = nullptr);
  std::string MakeUniqueEntityName(EntityModel* model) const;
  Entity* FindEntityByGuid(const Guid& guid) const;
  Entity* FindEntityByName(const std::string& name) const;
  Entity* PickEntityByModel(const Ray& ray, const std::string& modelName) const;
  Entity* PickEntityExcludingModel(const Ray& ray, const std::string& modelName) const;
  Entity* PickEntity(const Ray& ray) const;
  void CollectEntitiesInFrustum(const PlaneF frustum[6], std::vector<Entity*>& out) const;
  void Update();

  size_t GetEntityCount() const { return m_entities.size(); }
  Entity* GetEntity(size_t i) const { return m_entities[i].get(); }
  const std::list<Entity*>& GetSelection() const { return m_selection; }

 private:
  bool OnAssetModified(Message* message);
  bool OnAssetRemoved(Message* message);
  bool OnSelectRequest(Message* message);
  bool OnClearSelection(Message* message);
  bool OnDeselectRequest(Message* message);
  bool OnDeleteRequest(Message* message);
  bool OnDeleteSelected(Message* message);
  bool IsSelected(const Entity* entity) const;
  void Append(Entity* entity);
  void Rename(Entity* entity, const std::string& name);
  // The entity that was in slot i has left the list and the last one may fill it.
  void OnSlotFreed(Entity* removed, size_t i);
  // Takes the entity out of the service's live set (while this manager is listed).
  void Forget(const Entity* entity);
  static void LeaveLevel(Entity& entity);
  // The parent asset's name, or nothing when it does not resolve.
  bool ModelAssetName(const Entity& entity, std::string& name) const;

  std::vector<std::unique_ptr<Entity>> m_entities;
  EntityNameIndex m_names;
  std::list<Entity*> m_selection;
  EntityService* m_listedWith = nullptr;  // the service whose list holds this manager
  friend class Entity;
};

// Keeps the live entity managers and runs their passes.
class EntityService : public Service {
 public:
  static constexpr ServiceId::Enum kId = ServiceId::EntityService;

  EntityService() : Service(kId, 0) {}
  bool OnUpdate() override;

  void AddManager(EntityManager* manager) { m_managers.push_back(manager); }
  // Also forgets the manager's entities.
  void RemoveManager(EntityManager* manager);
  const std::vector<EntityManager*>& GetManagers() const { return m_managers; }

  // Whether the address is an entity of a listed manager, in constant time; what
  // scripts hand back is checked here before it is used.
  bool IsLiveEntity(const void* address) const { return m_liveEntities.Contains(address); }
  void AddLiveEntity(const Entity* entity) {
    if (!m_liveEntities.Contains(entity)) m_liveEntities.Append(entity);
  }
  void RemoveLiveEntity(const Entity* entity) { m_liveEntities.RemoveFirst(entity); }
  void ReserveLiveEntities(size_t count) { m_liveEntities.Reserve(count); }

 private:
  std::vector<EntityManager*> m_managers;
  // A flat table: no node to allocate per entity.
  SlotList<const void*, const void*, SameKey<const void*>> m_liveEntities;
};

// Type 5 and 10: a level's Guid.
using LevelGuidMsg = SimpleMsg1<Guid>;

}  // namespace Tamrin
