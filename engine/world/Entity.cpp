#include "engine/world/Entity.h"

#include "engine/asset/AssetManager.h"
#include "engine/core/Log.h"
#include "engine/core/PostalService.h"
#include "engine/core/Stream.h"
#include "engine/scene/SceneObject.h"
#include "engine/world/EntityProperties.h"
#include "engine/world/Level.h"

namespace Tamrin {

Entity::Entity(const Guid& guid, EntityModel* model, Level* level)
    : m_guid(guid), m_spModel(model), m_pLevel(level) {}

Entity::~Entity() { m_spModel.reset(); }

Entity* Entity::Create(Level* level, const Guid& guid, const EntityModel* source,
                       const EntityModelProperty* transform) {
  Entity* entity = new Entity(guid, nullptr, level);
  if (source) entity->m_spModel.reset(EntityModel::CreateInstance(entity, *source, level, transform));
  return entity;
}

void Entity::OnAdded() {
  if (m_spModel)
    for (uint32_t k = 0; k < EntityModelProperty::Type::kSlots; ++k)
      if (EntityModelProperty* p = m_spModel->GetProperty(k)) p->OnEntityAdded();
  PostMsg(EntityMsg::Create(MessageType::EntityAdded, m_guid, m_pLevel ? m_pLevel->GetGuid() : Guid{}));
}

bool Entity::Load(Stream& stream) {
  uint8_t guidBytes[16];
  if (!stream.PopFront(guidBytes, 16)) return false;
  {
    // Field by field, little-endian, as every Guid in a record.
    m_guid.Data1 = uint32_t(guidBytes[0]) | uint32_t(guidBytes[1]) << 8 | uint32_t(guidBytes[2]) << 16 |
                   uint32_t(guidBytes[3]) << 24;
    m_guid.Data2 = uint16_t(guidBytes[4] | guidBytes[5] << 8);
    m_guid.Data3 = uint16_t(guidBytes[6] | guidBytes[7] << 8);
    for (int i = 0; i < 8; ++i) m_guid.Data4[i] = guidBytes[8 + i];
  }
  std::string readName;
  if (!StreamReadString(stream, &readName)) return false;
  SetName(readName);
  m_spModel.reset(new EntityModel(AssetLocation::MakeEmpty(0), m_pLevel));
  m_spModel->SetEntity(this);
  if (!m_spModel->Load(stream)) return false;
  if (AssetManager* manager = FindAssetManager()) {
    bool stale = false;
    if (AssetBase* asset = manager->FindAsset(m_spModel->parentLocation, stale)) {
      if (asset->GetType() != AssetType::EntityModel) {
        Log::Error("[Entity::Load] Asset Type does not match.[%d]", int(asset->GetType()));
        return false;
      }
      if (stale) m_spModel->parentLocation = asset->GetLocation();
      m_spModel->InheritFrom(static_cast<AssetEntityModel*>(asset)->GetEntityModel(), true);
    }
  }
  return m_spModel->OnPostLoad();
}

void Entity::SetName(const std::string& name) {
  if (m_pManager)
    m_pManager->Rename(this, name);
  else
    m_name = name;
}

TopSceneNode* Entity::GetSceneNode() const {
  if (!m_spModel) return nullptr;
  auto* sg = static_cast<EntityModelSceneGraphProperty*>(m_spModel->GetProperty(EntityModelProperty::Type::SceneGraph));
  return sg ? sg->GetSceneNode().Get() : nullptr;
}

bool Entity::Pick(const Ray& ray, float& distance, bool includeHelpers) const {
  TopSceneNode* node = GetSceneNode();
  if (!node || node->HasFlag(SceneObject::Flag::Hidden)) return false;
  if (!includeHelpers && node->HasFlag(SceneObject::Flag::Helper)) return false;
  return node->Pick(ray, distance);
}

Entity* Entity::Duplicate(EntityManager& destination) const {
  Entity* entity = Create(m_pLevel, NewGuid(), m_spModel.get());
  TAMRIN_ASSERT(entity);
  entity->m_name = destination.MakeUniqueEntityName(m_spModel.get());
  destination.Append(entity);
  entity->OnAdded();
  return entity;
}

}  // namespace Tamrin
