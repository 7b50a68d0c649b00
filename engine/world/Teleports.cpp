/*
 * Keeps a map of teleport nodes by entity, starts a node's clock and sound when it is added, and
 * drops the node when its entity is removed. OnLevelReady subscribes to the removal message, and
 * the destructor has to undo that because the handler is bound to this object. The clone material
 * is made on the first successful Draw and kept until destruction.
 */
#include "engine/world/Teleports.h"

#include "engine/core/Guid.h"
#include "engine/core/PostalService.h"
#include "engine/core/ServiceManager.h"
#include "engine/render/Material.h"
#include "engine/world/Entity.h"
#include "engine/world/EntityProperties.h"
#include "engine/world/GameRuntimeHooks.h"
#include "engine/world/Level.h"

namespace Tamrin {

void TeleportNode::Activate() {
  m_StartTime = m_pLevel ? m_pLevel->GetTotalTime() : 0.0f;
  m_Distance = 0.0f;
  m_Channels.clear();
  if (NamedSoundPlayer* sound = FindNamedSoundPlayer()) sound->PlayNamedSound("teleport1");
}

Vec3F TeleportNode::GetTargetPosition() const {
  EntityModel* model = m_pEntity ? m_pEntity->GetModel() : nullptr;
  auto* transform = model ? static_cast<EntityModelTransformProperty*>(
                                model->GetProperty(EntityModelProperty::Type::Transform))
                          : nullptr;
  if (!transform) return Vec3F(0.0f, 0.0f, 0.0f);
  // The direction is not normalised here, so its length scales the step: direction (0, 0, 2) and
  // distance 3 move the target by 6 along z.
  return transform->translation + m_Direction * m_Distance;
}

TeleportManager::TeleportManager(Level* level) : LevelComponent(level) {}

TeleportManager::~TeleportManager() {
  if (m_registered)
    if (PostalService* postal = GetService<PostalService>()) postal->RemoveHandler(MessageType::EntityRemoved, this);
  delete m_pCloneMaterial;
}

void TeleportManager::OnLevelReady() {
  // Prevents a second subscription; with no postal service the flag stays false and a later call
  // can try again.
  if (m_registered) return;
  if (PostalService* postal = GetService<PostalService>()) {
    postal->AddHandler<TeleportManager, &TeleportManager::OnEntityRemoved>(MessageType::EntityRemoved, this);
    m_registered = true;
  }
}

TeleportNode* TeleportManager::AddNode(Entity* entity) {
  // emplace would keep an existing entry, so the old node must go first; pointers to it are
  // invalid afterwards.
  m_Nodes.erase(entity);
  TeleportNode& node = m_Nodes.emplace(entity, TeleportNode(GetLevel())).first->second;
  node.m_pEntity = entity;
  if (!node.m_Active) {
    node.m_Active = true;
    node.Activate();
  }
  return &node;
}

void TeleportManager::RemoveNode(Entity* entity) { m_Nodes.erase(entity); }

TeleportNode* TeleportManager::FindNode(Entity* entity) {
  auto it = m_Nodes.find(entity);
  return it == m_Nodes.end() ? nullptr : &it->second;
}

bool TeleportManager::OnEntityRemoved(Message* message) {
  auto* removed = static_cast<EntityMsg*>(message);
  // The message names the entity by GUID while the map is keyed by pointer, hence the scan. It
  // reads the GUID through the key, so the keyed entities must still be alive.
  for (auto it = m_Nodes.begin(); it != m_Nodes.end(); ++it)
    if (it->first && it->first->GetGuid() == removed->entityGuid) {
      // Erasing invalidates the iterator, so the loop must end here.
      m_Nodes.erase(it);
      break;
    }
  return false;
}

bool TeleportManager::Draw() {
  if (!m_pCloneMaterial) {
    m_pCloneMaterial = Material::Create(AssetLocation::MakeEmpty(0));
    if (!m_pCloneMaterial) return false;
    // Logs its own failure; the material is kept without a usable shader then.
    m_pCloneMaterial->SetShaderCodePath("TeleportClone.fx");
  }
  return true;
}

}  // namespace Tamrin
