#include "engine/world/properties/EntityModelNetworkProperty.h"

#include <algorithm>

#include "engine/core/ServiceManager.h"
#include "engine/world/Entity.h"
#include "engine/world/EntityModelPropertyFactory.h"
#include "engine/world/Level.h"

namespace Tamrin {

NetworkPropertyHost* FindNetworkPropertyHost() {
  ServiceManager* manager = ServiceManager::Instance();
  return manager ? dynamic_cast<NetworkPropertyHost*>(manager->FindService(ServiceId::NetworkService)) : nullptr;
}

EntityModelNetworkProperty* EntityModelNetworkProperty::Create(Level* level, Entity* entity) {
  auto* property = new EntityModelNetworkProperty;
  property->level = level;
  property->entity = entity;
  property->interval = kCreatedInterval;
  return property;
}

void EntityModelNetworkProperty::OnAttach() {
  if (!entity || !level || level->IsFrozen()) return;
  NetworkPropertyHost* host = FindNetworkPropertyHost();
  if (!host) return;
  const std::string& name = entity->name;
  if (name == "MainChar") host->SetMainCharacter(entity);
  else if (name.find("user") != std::string::npos) host->AddRemotePlayer(entity);
  else if (name.find("MovableRock") != std::string::npos) host->AddMovableRock(entity);
  else if (name.find("ExplosiveRock") != std::string::npos) host->AddExplosiveRock(entity);
  else return;
  m_registered = true;
}

void EntityModelNetworkProperty::OnDetach() {
  if (!m_registered) return;
  m_registered = false;
  if (NetworkPropertyHost* host = FindNetworkPropertyHost()) host->ForgetEntity(entity);
}

void EntityModelNetworkProperty::OnEntityRemoved() { OnDetach(); }

void EntityModelNetworkProperty::Update() {
  if (!entity || !level) return;
  NetworkPropertyHost* host = FindNetworkPropertyHost();
  if (!host || !host->HasMainCharacter()) return;
  const float frameTime = level->GetFrameTime();
  if (frameTime == 0.0f || !(interval > 0.0f)) return;
  accumulator += std::min(frameTime, kMaxFrameShare);
  while (accumulator >= interval) {
    accumulator -= interval;
    if (entity->name == "MainChar") host->SendPlayerStates();
    if (host->IsHost()) {
      if (entity->name == "MovableRock_0") host->SendRockStates();
    } else if (host->IsGrabbedRock(entity)) {
      host->SendGrabRock();
    }
  }
}

EntityModelProperty* EntityModelNetworkProperty::Clone(Level* level_, Entity* entity_) const {
  EntityModelNetworkProperty* copy = Create(level_, entity_);
  CopyTo(copy);
  return copy;
}

void EntityModelNetworkProperty::CopyTo(EntityModelProperty* destination) const { CopyMaskTo(destination); }

void RegisterEntityModelNetworkProperty() {
  RegisterEntityModelPropertyCreator(EntityModelProperty::Type::Network,
                                     [] { return static_cast<EntityModelProperty*>(new EntityModelNetworkProperty); });
}

}  // namespace Tamrin
