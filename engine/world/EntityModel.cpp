/*
 * Keeps the properties of an entity or asset in a table with one slot per kind, and in line with
 * the parent asset. Instancing, cloning, inheriting and loading all put properties in through
 * SetProperty, which takes ownership and attaches them; RemoveProperty detaches before it deletes.
 * When the parent asset changes, InheritFrom brings over the values that are not overridden here,
 * and notices about other assets go down to the properties.
 */
#include "engine/world/EntityModel.h"

#include <exception>

#include "engine/asset/AssetService.h"
#include "engine/core/Log.h"
#include "engine/core/ServiceManager.h"
#include "engine/core/Stream.h"
#include "engine/scene/AssetMsg.h"
#include "engine/world/EntityModelPropertyFactory.h"

namespace Tamrin {

AssetManager* FindAssetManager() {
  AssetService* service = GetService<AssetService>();
  return service ? service->GetManager() : nullptr;
}

EntityModel::EntityModel(const AssetLocation& location, Level* level)
    : parentLocation(location), m_pLevel(level) {}

EntityModel::~EntityModel() {
  for (uint32_t k = 0; k < m_properties.size(); ++k) RemoveProperty(k);
}

void EntityModel::RemoveProperty(uint32_t slot) {
  if (slot >= m_properties.size() || !m_properties[slot]) return;
  m_properties[slot]->OnDetach();
  m_properties[slot].reset();
}

EntityModel* EntityModel::CreateInstance(Entity* entity, const EntityModel& source, Level* level,
                                         const EntityModelProperty* transform) {
  EntityModel* model = new EntityModel(source.parentLocation, level);
  // Set before any property is added, because SetProperty hands this entity to the property before
  // attaching it.
  model->SetEntity(entity);
  for (uint32_t k = 0; k < source.m_properties.size(); ++k) {
    const EntityModelProperty* property = source.m_properties[k].get();
    // The given transform only stands in for one the source has; a source without a Transform
    // gives an instance without one.
    if (property && transform && k == EntityModelProperty::Type::Transform) property = transform;
    if (property) model->SetProperty(property->Clone(level, entity));
  }
  return model;
}

EntityModelBase* EntityModel::Clone() const {
  EntityModel* model = new EntityModel(parentLocation, m_pLevel);
  model->SetEntity(m_pEntity);
  // A whole copy keeps what each property overrides, whether or not the model belongs
  // to an entity: an asset's copy (an editor's working copy, a saved or cloned asset)
  // still overrides its parent model where the original did.
  for (const auto& property : m_properties) {
    if (!property) continue;
    EntityModelProperty* copy = property->Clone(m_pLevel, m_pEntity);
    if (copy) copy->overrideMask = property->overrideMask;
    model->SetProperty(copy);
  }
  return model;
}

void EntityModel::SetEntity(Entity* entity) {
  m_pEntity = entity;
  for (auto& property : m_properties)
    if (property) property->entity = entity;
}

void EntityModel::SetProperty(EntityModelProperty* property) {
  if (!property) return;
  const uint32_t k = property->GetType();
  // A property of an unknown kind is deleted here, so the caller must not use the pointer after
  // the call.
  if (k >= m_properties.size()) {
    delete property;
    return;
  }
  // This deletes the old property, so the argument must be a new object, never the one already in
  // the slot. The level is not set here: clones are given it and Load assigns it beforehand.
  RemoveProperty(k);
  m_properties[k].reset(property);
  property->entity = m_pEntity;
  property->OnAttach();
}

EntityModelProperty* EntityModel::FindPropertyByName(const std::string& name) const {
  for (const auto& property : m_properties)
    if (property && property->GetTypeName() == name) return property.get();
  return nullptr;
}

// Works slot by slot. If both sides have the property, only values not overridden here are copied:
// with three values and the second overridden, the first and third follow the parent. One that
// only the parent has is cloned; one found only here goes if removeMissing is set. A parent of
// another type changes nothing and still counts as success.
bool EntityModel::InheritFrom(EntityModelBase* parentBase, bool removeMissing) {
  EntityModel* parent = dynamic_cast<EntityModel*>(parentBase);
  if (!parent) return true;
  for (uint32_t k = 0; k < m_properties.size(); ++k) {
    EntityModelProperty* from = parent->m_properties[k].get();
    EntityModelProperty* mine = m_properties[k].get();
    if (from && mine) {
      for (int i = 0; i < from->GetPropertyCount(); ++i)
        if (!mine->IsOverridden(i)) mine->CopyValueFrom(*from, i);
    } else if (from) {
      EntityModelProperty* copy = from->Clone(m_pLevel, m_pEntity);
      TAMRIN_ASSERT(copy);
      SetProperty(copy);
    } else if (mine && removeMissing) {
      RemoveProperty(k);
    }
  }
  return true;
}

void EntityModel::OnAssetModifyNotify(const AssetMsg& message) {
  // Not the parent asset, but a property may use the changed one, so each gets the notice.
  if (message.location.guid != parentLocation.guid) {
    for (auto& property : m_properties)
      if (property) property->OnAssetModifyNotify(message);
    return;
  }
  AssetManager* manager = FindAssetManager();
  bool stale = false;
  AssetBase* asset = manager ? manager->FindAsset(message.location, stale) : nullptr;
  TAMRIN_ASSERT(asset);
  if (!asset) return;
  if (asset->GetType() != AssetType::EntityModel) {
    Log::Error("[EntityModel::OnAssetModifyNotify] Asset Type does not match.[%d]", int(asset->GetType()));
    return;
  }
  InheritFrom(static_cast<AssetEntityModel*>(asset)->GetEntityModel(), true);
}

void EntityModel::OnAssetRemoveNotify(const AssetMsg& message) {
  if (message.location == parentLocation) {
    Log::Error("[EntityModel::OnAssetRemoveNotify] Parent Model Asset Has Been Removed!!!");
    return;
  }
  for (auto& property : m_properties)
    if (property) property->OnAssetRemoveNotify(message);
}

void EntityModel::Update() {
  for (auto& property : m_properties)
    if (property) property->Update();
}

bool EntityModel::UsesAsset(const AssetLocation& location) const {
  for (const auto& property : m_properties)
    if (property && property->UsesAsset(location)) return true;
  return false;
}

bool EntityModel::OnPostLoad() {
  for (uint32_t k = 0; k < m_properties.size(); ++k) {
    if (m_properties[k] && !m_properties[k]->OnPostLoad()) {
      Log::Error("[EntityModel::OnPostLoad] EntityPropertyType[%d] OnPostLoad Failed", int(k));
      return false;
    }
  }
  return true;
}

bool EntityModel::Save(Stream& stream) const {
  if (!parentLocation.Write(stream)) return false;
  for (const auto& property : m_properties) {
    // An empty slot is a single 0 byte. A filled one is a 1 byte, the kind and the property's own
    // data, which is the layout Load reads back.
    if (!property) {
      if (!StreamWrite(stream, uint8_t(0))) return false;
      continue;
    }
    if (!StreamWrite(stream, uint8_t(1)) || !StreamWrite(stream, uint32_t(property->GetType())) ||
        !property->Save(stream))
      return false;
  }
  return true;
}

bool EntityModel::Load(Stream& stream) {
  if (!parentLocation.Read(stream)) return false;
  const uint32_t version = stream.GetVersion();
  // Older streams hold fewer slots: version 19 has 13, versions 20 to 31 have 14, and from 32 on
  // there are 15. Reading more than were written would run into the data that follows.
  const uint32_t slots = version < 20 ? 13 : version < 32 ? 14 : 15;
  for (uint32_t s = 0; s < slots; ++s) {
    uint8_t present = 0;
    if (!StreamRead(stream, &present)) return false;
    if (present == 0) continue;
    if (present != 1) {
      Log::Error("[EntityModel::Load] Bad presence byte[%u]", unsigned(present));
      return false;
    }
    // The stored kind, not the position s, decides which slot the property goes to.
    uint32_t kind = 0;
    if (!StreamRead(stream, &kind)) return false;
    EntityModelProperty* property = nullptr;
    // A creator that throws is treated like an unknown kind: the load fails, but the exception
    // does not leave this function.
    try {
      property = CreateEntityModelProperty(kind);
    } catch (const std::exception&) {
      property = nullptr;
    }
    if (!property) {
      Log::Error("[EntityModel::Load] EntityPropertyType[%u] has no creator", kind);
      return false;
    }
    // The entity is known while the property reads its data, but the level is assigned only after
    // a successful read, just before SetProperty attaches it.
    property->entity = m_pEntity;
    if (!property->Load(stream)) {
      delete property;
      return false;
    }
    property->level = m_pLevel;
    SetProperty(property);
  }
  return true;
}

}  // namespace Tamrin
