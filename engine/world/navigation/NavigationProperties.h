#pragma once

#include <string>
#include <vector>

#include "engine/world/EntityModelProperty.h"

namespace Tamrin {

// Kind 9: the entity's role for the navigation mesh, and the path it is walking.
class EntityModelNavMeshProperty : public EntityModelProperty {
 public:
  struct Role {
    enum Enum : uint32_t { DontCare = 0, Blocker = 1, Ground = 2 };
  };
  static EntityModelNavMeshProperty* Create(Level* level);

  Type::Enum GetType() const override { return Type::NavigationMesh; }
  std::string GetTypeName() const override { return "Navigation Mesh"; }
  int GetPropertyCount() const override { return 1; }
  ValueType::Enum GetPropertyType(int) const override { return ValueType::Enum_; }
  std::string GetPropertyName(int) const override { return "Type"; }
  bool GetEnumNames(int, std::vector<std::string>& names) const override;
  EntityModelProperty* Clone(Level* level, Entity* entity) const override;
  void CopyTo(EntityModelProperty* destination) const override;
  bool GetValueUInt(int, uint32_t* v) const override;
  bool SetValueUInt(int, const uint32_t* v) override;

  // Searches a path from the entity to the goal; the index then names its first step.
  bool SetPath(const Vec3F& goal);
  // Walks the entity `distance` along the path: true while it is on its way, false in
  // the call that reaches the last point and after.
  bool MoveAlongPath(float distance);

  std::vector<Vec3F> path;
  uint32_t pathIndex = 0;
  uint32_t role = Role::DontCare;
  std::vector<std::string> itemNames{"Don't Care", "Blocker", "Ground"};
};

// Kind 10: the entity's role for the hiding spots.
class EntityModelHidingSpotProperty : public EntityModelProperty {
 public:
  struct Role {
    enum Enum : uint32_t { DontCare = 0, Blocker = 1, Generator = 2 };
  };
  static EntityModelHidingSpotProperty* Create(Level* level);

  Type::Enum GetType() const override { return Type::HidingSpot; }
  std::string GetTypeName() const override { return "Hiding Spot"; }
  int GetPropertyCount() const override { return 1; }
  ValueType::Enum GetPropertyType(int) const override { return ValueType::Enum_; }
  std::string GetPropertyName(int) const override { return "Hiding Spot Type"; }
  bool GetEnumNames(int, std::vector<std::string>& names) const override;
  EntityModelProperty* Clone(Level* level, Entity* entity) const override;
  void CopyTo(EntityModelProperty* destination) const override;
  bool GetValueUInt(int, uint32_t* v) const override;
  bool SetValueUInt(int, const uint32_t* v) override;

  uint32_t role = Role::DontCare;
  std::vector<std::string> itemNames{"Don't Care", "Blocker", "Generator"};
};

// The role of the entity's property of that kind; DontCare without one.
uint32_t NavMeshRoleOf(const Entity& entity);
uint32_t HidingSpotRoleOf(const Entity& entity);

// Registers kinds 9 and 10 with the property factory.
void RegisterNavigationPropertyKinds();

}  // namespace Tamrin
