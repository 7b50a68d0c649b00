#pragma once

#include <string>

#include "engine/world/EntityModelProperty.h"

namespace Tamrin {

class PhysicsBody;
class PhysicsScene;

// Property kind 8: gives its entity a rigid body in the level's physics scene, built
// when the entity enters the level and rebuilt whenever a setting changes.
class EntityModelPhysicsProperty : public EntityModelProperty {
 public:
  static constexpr int kValueCount = 16;

  EntityModelPhysicsProperty() = default;
  ~EntityModelPhysicsProperty() override;
  // Default body settings for a level.
  static EntityModelPhysicsProperty* Create(Level* level);

  Type::Enum GetType() const override { return Type::Physics; }
  void OnEntityAdded() override;
  void OnEntityRemoved() override { RemoveBody(); }
  std::string GetTypeName() const override { return "Physics"; }
  int GetPropertyCount() const override { return kValueCount; }
  ValueType::Enum GetPropertyType(int i) const override;
  std::string GetPropertyName(int i) const override;
  EntityModelProperty* Clone(Level* level, Entity* entity) const override;
  void CopyTo(EntityModelProperty* destination) const override;
  bool GetValueBool(int i, bool* v) const override;
  bool SetValueBool(int i, const bool* v) override;
  bool GetValueUInt(int i, uint32_t* v) const override;
  bool SetValueUInt(int i, const uint32_t* v) override;
  bool GetValueFloat(int i, float* v) const override;
  bool SetValueFloat(int i, const float* v) override;
  bool GetValueVec3F(int i, Vec3F* v) const override;
  bool SetValueVec3F(int i, const Vec3F* v) override;

  // Builds the body from the entity's scene-graph node when collision is on and the
  // level has a physics scene; the scene-graph property calls it once attached.
  void BuildBody();
  void RemoveBody();
  // The level's physics scene, or null.
  PhysicsScene* GetScene() const;

  bool m_CollisionEnable = true;
  bool m_TriggerEnable = false;  // kept and copied, never read
  uint32_t m_CollisionGroup = 0;
  uint32_t m_TargetCollisionGroup = 1;
  float m_Mass = 10.0f;
  Vec3F m_InitVelocity;
  Vec3F m_InitAngularVelocity;
  Vec3F m_InitAcceleration;
  float m_LinearDampingValue = 0.99f;
  float m_AngularDampingValue = 0.8f;
  bool m_CanSleepValue = true;
  float m_SleepEpsilonValue = 1.0f;
  bool m_IsStaticValue = false;
  float m_RestitutionValue = 0.4f;
  float m_FrictionValue = 0.7f;
  bool m_IsMainCharValue = false;
  PhysicsBody* m_pBody = nullptr;  // not owned
};

// The entity's physics property, or null.
EntityModelPhysicsProperty* PhysicsPropertyOf(const Entity* entity);

// Registers kind 8 with the property factory.
void RegisterPhysicsPropertyKind();

}  // namespace Tamrin
