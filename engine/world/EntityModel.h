#pragma once

#include <array>
#include <memory>
#include <string>

#include "engine/asset/Asset.h"
#include "engine/world/EntityModelProperty.h"

namespace Tamrin {

class AssetManager;

// The properties an entity is made of, one slot per kind, and the entity-model asset
// it is an instance of.
class EntityModel : public EntityModelBase {
 public:
  EntityModel(const AssetLocation& parentLocation, Level* level);
  // Each property is detached, then deleted, in slot order.
  ~EntityModel() override;

  // With a transform, the instance's Transform copies it instead of the source's, so the
  // scene nodes and bodies built from it start where the entity is placed.
  static EntityModel* CreateInstance(Entity* entity, const EntityModel& source, Level* level,
                                     const EntityModelProperty* transform = nullptr);

  void SetLocation(const AssetLocation& location) override { parentLocation = location; }
  bool Save(Stream& stream) const override;
  bool Load(Stream& stream) override;
  bool OnPostLoad() override;
  EntityModelBase* Clone() const override;
  bool InheritFrom(EntityModelBase* parent, bool removeMissing) override;
  bool HasProperty(uint32_t slot) const override { return GetProperty(slot) != nullptr; }
  void OnAssetModifyNotify(const AssetMsg& message) override;
  void OnAssetRemoveNotify(const AssetMsg& message) override;

  void SetEntity(Entity* entity);
  Entity* GetEntity() const { return m_pEntity; }
  Level* GetLevel() const { return m_pLevel; }
  void SetLevel(Level* level) { m_pLevel = level; }
  // Takes ownership; replaces (detaching and deleting) the property of the same kind.
  void SetProperty(EntityModelProperty* property);
  // Detaches and deletes the property of that kind, if any.
  void RemoveProperty(uint32_t slot);
  EntityModelProperty* GetProperty(uint32_t kind) const {
    return kind < m_properties.size() ? m_properties[kind].get() : nullptr;
  }
  EntityModelProperty* FindPropertyByName(const std::string& name) const;
  void Update();
  bool UsesAsset(const AssetLocation& location) const;

  AssetLocation parentLocation;

 private:
  struct Deleter {
    void operator()(EntityModelProperty* p) const { delete p; }
  };

  Level* m_pLevel = nullptr;
  Entity* m_pEntity = nullptr;
  std::array<std::unique_ptr<EntityModelProperty, Deleter>, EntityModelProperty::Type::kSlots> m_properties;
};

// The asset manager of the running asset service, or null.
AssetManager* FindAssetManager();

}  // namespace Tamrin
