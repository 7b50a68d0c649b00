/*
 * Ties an entity to the network service by its name and triggers the sending of state at a fixed
 * rate. OnAttach picks the entity's role and registers it, OnDetach withdraws it, and Update turns
 * frame time into whole intervals and asks the service to send once for each. What is sent depends
 * on the entity's name and on whether this machine is the host. The service is looked up at each
 * use, and without it nothing happens.
 */
#include "engine/world/properties/EntityModelNetworkProperty.h"

#include <algorithm>

#include "engine/core/ServiceManager.h"
#include "engine/world/Entity.h"
#include "engine/world/EntityModelPropertyFactory.h"
#include "engine/world/Level.h"
#include "engine/world/physics/PhysicsProperty.h"
#include "engine/world/physics/PhysicsScene.h"

namespace Tamrin {

NetworkPropertyHost* FindNetworkPropertyHost() {
  ServiceManager* manager = ServiceManager::Instance();
  return manager ? dynamic_cast<NetworkPropertyHost*>(manager->FindService(ServiceId::NetworkService)) : nullptr;
}

namespace {

RigidBody* RigidBodyOf(const Entity* entity) {
  EntityModelPhysicsProperty* physics = entity ? PhysicsPropertyOf(entity) : nullptr;
  return physics && physics->m_pBody ? physics->m_pBody->m_pRigidBody : nullptr;
}

// Another player's avatar moves as the local character does, but as a remote player.
void TakeOverPlayerBody(Entity* avatar, Level* level) {
  auto* entities = dynamic_cast<EntityManager*>(level->GetComponent(LevelComponent::Type::EntityManager));
  RigidBody* main = entities ? RigidBodyOf(entities->FindEntityByName("MainChar")) : nullptr;
  RigidBody* body = RigidBodyOf(avatar);
  // Both rigid bodies must exist when the avatar is attached; otherwise the avatar keeps its own
  // settings and is not marked as a remote player.
  if (!main || !body) return;
  // A main character of infinite mass makes an avatar of infinite mass too.
  body->m_InvMass = main->m_InvMass;
  body->m_Acceleration = main->m_Acceleration;
  body->SetAwake(main->m_Awake);
  body->m_CanSleep = main->m_CanSleep;
  // Copying a sleeping main character may have put the avatar to sleep. Integration skips sleeping
  // bodies, so one that may not sleep is woken again.
  if (!body->m_CanSleep && !body->m_Awake) body->SetAwake(true);
  body->m_Restitution = main->m_Restitution;
  body->m_IsRemotePlayer = true;
}

}  // namespace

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
  const std::string& name = entity->GetName();
  // The main character needs the exact name, the other roles only a part of it. The first match
  // wins, so a name holding both "user" and "MovableRock" becomes a remote player.
  if (name == "MainChar") host->SetMainCharacter(entity);
  else if (name.find("user") != std::string::npos) {
    host->AddRemotePlayer(entity);
    TakeOverPlayerBody(entity, level);
  }
  else if (name.find("MovableRock") != std::string::npos) host->AddMovableRock(entity);
  else if (name.find("ExplosiveRock") != std::string::npos) host->AddExplosiveRock(entity);
  else return;
  m_registered = true;
}

void EntityModelNetworkProperty::OnDetach() {
  if (!m_registered) return;
  // Clearing the flag first means that removal followed by a detach makes the service forget the
  // entity only once.
  m_registered = false;
  if (NetworkPropertyHost* host = FindNetworkPropertyHost()) host->ForgetEntity(entity);
}

void EntityModelNetworkProperty::OnEntityRemoved() { OnDetach(); }

void EntityModelNetworkProperty::Update() {
  if (!entity || !level) return;
  NetworkPropertyHost* host = FindNetworkPropertyHost();
  if (!host || !host->HasMainCharacter()) return;
  const float frameTime = level->GetFrameTime();
  // A zero interval would keep the loop below from ending; written this way, the test rejects NaN
  // too.
  if (frameTime == 0.0f || !(interval > 0.0f)) return;
  // The cap limits the burst after a long frame: a 1 second frame adds 0.25, which at an interval
  // of 0.032 gives 7 sends and leaves 0.026.
  accumulator += std::min(frameTime, kMaxFrameShare);
  while (accumulator >= interval) {
    accumulator -= interval;
    if (entity->GetName() == "MainChar") host->SendPlayerStates();
    if (host->IsHost()) {
      // One call sends the states of all movable rocks, so a single rock triggers it for the whole
      // group.
      if (entity->GetName() == "MovableRock_0") host->SendRockStates();
    } else if (host->IsGrabbedRock(entity)) {
      host->SendGrabRock();
    }
  }
}

EntityModelProperty* EntityModelNetworkProperty::Clone(Level* level_, Entity* entity_) const {
  EntityModelNetworkProperty* copy = Create(level_, entity_);
  // Only the mask is copied. The clone keeps the interval of 0.01 that Create gave it, even if the
  // source runs at 0.032.
  CopyTo(copy);
  return copy;
}

void EntityModelNetworkProperty::CopyTo(EntityModelProperty* destination) const { CopyMaskTo(destination); }

void RegisterEntityModelNetworkProperty() {
  RegisterEntityModelPropertyCreator(EntityModelProperty::Type::Network,
                                     [] { return static_cast<EntityModelProperty*>(new EntityModelNetworkProperty); });
}

}  // namespace Tamrin
