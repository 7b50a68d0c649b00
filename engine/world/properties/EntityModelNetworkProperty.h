#pragma once

#include "engine/world/EntityModelProperty.h"

namespace Tamrin {

// What the network property needs of the game's network service (id 16), which
// implements it. Every call comes from the main thread.
class NetworkPropertyHost {
 public:
  virtual ~NetworkPropertyHost() = default;

  virtual void SetMainCharacter(Entity* entity) = 0;
  virtual void AddRemotePlayer(Entity* entity) = 0;
  virtual void AddMovableRock(Entity* entity) = 0;
  virtual void AddExplosiveRock(Entity* entity) = 0;
  // The entity leaves its level: the service must stop referring to it.
  virtual void ForgetEntity(Entity* entity) = 0;

  virtual bool HasMainCharacter() = 0;
  virtual bool IsHost() const = 0;
  virtual bool IsGrabbedRock(const Entity* entity) = 0;

  virtual void SendPlayerStates() = 0;
  // Gathers one state per movable rock the service keeps and sends them.
  virtual void SendRockStates() = 0;
  virtual void SendGrabRock() = 0;
};

NetworkPropertyHost* FindNetworkPropertyHost();

// Kind 14: registers its entity with the network service and sends the entity's
// state to the other players at a fixed interval of level time.
class EntityModelNetworkProperty : public EntityModelProperty {
 public:
  static constexpr float kCreatedInterval = 0.01f;
  static constexpr float kLoadedInterval = 0.032f;
  static constexpr float kMaxFrameShare = 0.25f;

  static EntityModelNetworkProperty* Create(Level* level, Entity* entity);

  Type::Enum GetType() const override { return Type::Network; }
  std::string GetTypeName() const override { return "Network"; }
  int GetPropertyCount() const override { return 0; }
  ValueType::Enum GetPropertyType(int) const override { return ValueType::None; }
  std::string GetPropertyName(int) const override { return "Invalid"; }
  void OnAttach() override;
  void OnDetach() override;
  void OnEntityRemoved() override;
  void Update() override;
  EntityModelProperty* Clone(Level* level, Entity* entity) const override;
  void CopyTo(EntityModelProperty* destination) const override;

  float interval = kLoadedInterval;
  float accumulator = 0.0f;

 private:
  bool m_registered = false;
};

// Registers kind 14 with the property factory.
void RegisterEntityModelNetworkProperty();

}  // namespace Tamrin
