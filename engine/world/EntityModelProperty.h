#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "engine/core/RefCounted.h"
#include "engine/core/Vec.h"
#include "engine/render/AssetLocation.h"

namespace Tamrin {

class AssetMsg;
class Entity;
class Level;
class Stream;

using Color3 = std::array<uint8_t, 3>;

// One kind of what an entity is made of. The model owns its properties; the count
// is not used for ownership.
class EntityModelProperty : public RefCounted {
 public:
  struct Type {
    enum Enum : uint32_t {
      Transform = 0, SceneGraph = 1, PointLight = 2, DirectionalLight = 4, Camera = 6,
      Script = 7, Physics = 8, NavigationMesh = 9, HidingSpot = 10, Lighting = 11,
      Animation = 12, Particle = 13, Network = 14,
    };
    static constexpr uint32_t kSlots = 15;
  };
  struct ValueType {
    enum Enum : uint32_t {
      Bool = 1, Float = 2, Color = 3, None = 4, Vec3F = 5, SceneGraphLocation = 6, String = 7,
      Enum_ = 8, UInt = 9, Vec2I = 10, AnimationLocation = 11, TextureLocation = 12,
    };
  };

  EntityModelProperty() = default;
  ~EntityModelProperty() override = default;
  EntityModelProperty(const EntityModelProperty&) = delete;
  EntityModelProperty& operator=(const EntityModelProperty&) = delete;

  virtual Type::Enum GetType() const = 0;
  virtual void OnEntityAdded() {}
  virtual void OnEntityRemoved() {}
  virtual void OnAttach() {}
  virtual void OnDetach() {}
  virtual void Update() {}
  virtual void OnLevelReady() {}
  virtual bool UsesPackage(int32_t) const { return false; }
  virtual bool UsesAsset(const AssetLocation&) const { return false; }
  virtual std::string GetTypeName() const = 0;
  virtual int GetPropertyCount() const = 0;
  virtual ValueType::Enum GetPropertyType(int i) const = 0;
  virtual std::string GetPropertyName(int i) const = 0;
  virtual bool IsStringMap(int) const { return false; }
  virtual void OnAssetModifyNotify(const AssetMsg&) {}
  virtual void OnAssetRemoveNotify(const AssetMsg&) {}
  virtual bool GetEnumNames(int, std::vector<std::string>&) const { return false; }
  virtual EntityModelProperty* Clone(Level* level, Entity* entity) const = 0;
  virtual void CopyTo(EntityModelProperty* destination) const = 0;
  virtual bool SaveExtra(Stream&) const { return true; }
  virtual bool LoadExtra(Stream&) { return true; }
  virtual bool OnPostLoad() { return true; }
  virtual bool GetValueBool(int, bool*) const { return false; }
  virtual bool SetValueBool(int, const bool*) { return false; }
  virtual bool GetValueString(int, std::string*) const { return false; }
  virtual bool SetValueString(int, const std::string*) { return false; }
  virtual bool GetValueVec3F(int, Vec3F*) const { return false; }
  virtual bool SetValueVec3F(int, const Vec3F*) { return false; }
  virtual bool GetValueVec2I(int, Vec2I*) const { return false; }
  virtual bool SetValueVec2I(int, const Vec2I*) { return false; }
  virtual bool GetValueAssetLocation(int, AssetLocation*) const { return false; }
  virtual bool SetValueAssetLocation(int, const AssetLocation*) { return false; }
  virtual bool GetValueFloat(int, float*) const { return false; }
  virtual bool SetValueFloat(int, const float*) { return false; }
  virtual bool GetValueUInt(int, uint32_t*) const { return false; }
  virtual bool SetValueUInt(int, const uint32_t*) { return false; }
  virtual bool GetValueColor(int, Color3*) const { return false; }
  virtual bool SetValueColor(int, const Color3*) { return false; }

  // The record: the mask, the values in their file forms, then the kind's extra data.
  bool Save(Stream& stream) const;
  bool Load(Stream& stream);
  // How many values a record of this kind and file version holds.
  int GetRecordValueCount(uint32_t version) const;
  // Copies value i through the accessor pair of its type; types without data copy nothing.
  void CopyValueFrom(const EntityModelProperty& source, int i);

  bool IsOverridden(int i) const { return i >= 0 && i < 32 && (overrideMask >> i) & 1u; }

  uint32_t overrideMask = 0;
  Level* level = nullptr;
  Entity* entity = nullptr;

 protected:
  // The mask goes with the values only for an entity's own property.
  void CopyMaskTo(EntityModelProperty* destination) const {
    if (entity) destination->overrideMask = overrideMask;
  }
};

}  // namespace Tamrin
