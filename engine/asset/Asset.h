#pragma once

#include <cstdint>
#include <string>

#include "engine/core/MemObj.h"
#include "engine/core/RefCounted.h"
#include "engine/render/AssetLocation.h"

namespace Tamrin {

class AnimManager;
class AssetMsg;
class Material;
class SourceTexture;
class Stream;
class TopSceneNode;

// Also the index of a package's asset group.
struct AssetType {
  enum Enum : uint32_t {
    None = 0, SceneGraph = 1, Material = 2, EntityModel = 3, Texture = 4, Animation = 5,
  };
  static constexpr uint32_t kCount = 6;
  // The name the editor lists: "Unknown" for 0 and anything out of range.
  static const char* GetName(uint32_t type);
};

// "[guid,type,index,package]" for log lines.
std::string AssetLocationToString(const AssetLocation& location);

class AssetBase : public MemObj {
 public:
  AssetBase();
  ~AssetBase() override = default;
  AssetBase(const AssetBase&) = delete;
  AssetBase& operator=(const AssetBase&) = delete;

  virtual void SetLocation(const AssetLocation& location) { m_location = location; }
  virtual AssetType::Enum GetType() const { return AssetType::None; }
  virtual bool Save(Stream& stream) const;
  virtual bool Load(Stream& stream);
  virtual bool OnPostLoad() { return true; }
  virtual AssetBase* Clone() const = 0;
  virtual void CopyTo(AssetBase* target) const;
  virtual void OnAssetModifyNotify(const AssetMsg&) {}
  virtual void OnAssetRemoveNotify(const AssetMsg&) {}

  const AssetLocation& GetLocation() const { return m_location; }

  std::string name;
  bool hidden = false;  // not stored, not copied

 private:
  AssetLocation m_location;
};

class AssetSceneGraph : public AssetBase {
 public:
  AssetSceneGraph();
  ~AssetSceneGraph() override;

  AssetType::Enum GetType() const override { return AssetType::SceneGraph; }
  bool Save(Stream& stream) const override;
  bool Load(Stream& stream) override;
  bool OnPostLoad() override;
  AssetBase* Clone() const override;
  void CopyTo(AssetBase* target) const override;
  void OnAssetModifyNotify(const AssetMsg& message) override;
  void OnAssetRemoveNotify(const AssetMsg& message) override;

  RefPtr<TopSceneNode> GetSceneGraph() const;
  void SetSceneGraph(const RefPtr<TopSceneNode>& root);

 private:
  RefPtr<TopSceneNode> m_root;
};

class AssetMaterial : public AssetBase {
 public:
  AssetMaterial() = default;
  ~AssetMaterial() override;

  // Location {2, a new Guid, -1, -1} on the asset and its new material.
  static AssetMaterial* CreateNew(const std::string& name);

  void SetLocation(const AssetLocation& location) override;
  AssetType::Enum GetType() const override { return AssetType::Material; }
  bool Save(Stream& stream) const override;
  bool Load(Stream& stream) override;
  AssetBase* Clone() const override;
  void CopyTo(AssetBase* target) const override;

  Material* GetMaterial() const { return m_material; }

 private:
  void ReplaceMaterial(Material* material);

  Material* m_material = nullptr;
};

// What the asset layer needs of an entity model. The world layer, which sits above
// this one, supplies the model kind through SetEntityModelMaker.
class EntityModelBase : public MemObj {
 public:
  static constexpr uint32_t kPropertySlots = 15;

  ~EntityModelBase() override = default;
  virtual void SetLocation(const AssetLocation& location) = 0;
  virtual bool Save(Stream& stream) const = 0;
  virtual bool Load(Stream& stream) = 0;
  virtual bool OnPostLoad() = 0;
  virtual EntityModelBase* Clone() const = 0;
  virtual bool InheritFrom(EntityModelBase* parent, bool flag) = 0;
  virtual bool HasProperty(uint32_t slot) const = 0;
  virtual void OnAssetModifyNotify(const AssetMsg& message) = 0;
  virtual void OnAssetRemoveNotify(const AssetMsg& message) = 0;
};

// Makes an empty entity model with that location and no level.
using EntityModelMaker = EntityModelBase* (*)(const AssetLocation& location);
void SetEntityModelMaker(EntityModelMaker maker);

class AssetEntityModel : public AssetBase {
 public:
  AssetEntityModel();
  ~AssetEntityModel() override;

  // Null, with a log line, while no model kind is known.
  static AssetEntityModel* CreateNew(const std::string& name);

  void SetLocation(const AssetLocation& location) override;
  AssetType::Enum GetType() const override { return AssetType::EntityModel; }
  bool Save(Stream& stream) const override;
  bool Load(Stream& stream) override;
  bool OnPostLoad() override;
  AssetBase* Clone() const override;
  void CopyTo(AssetBase* target) const override;
  void OnAssetModifyNotify(const AssetMsg& message) override;
  void OnAssetRemoveNotify(const AssetMsg& message) override;

  void MergeWithParent();

  EntityModelBase* GetEntityModel() const { return m_spEntityModel; }
  void SetEntityModel(EntityModelBase* model);

  AssetLocation parentLocation;

 private:
  EntityModelBase* m_spEntityModel = nullptr;
};

class AssetTexture : public AssetBase {
 public:
  AssetTexture();
  ~AssetTexture() override;

  AssetType::Enum GetType() const override { return AssetType::Texture; }
  bool Save(Stream& stream) const override;
  bool Load(Stream& stream) override;
  AssetBase* Clone() const override;
  void CopyTo(AssetBase* target) const override;

  void SetSourceTexture(const RefPtr<SourceTexture>& texture);
  RefPtr<SourceTexture> GetSourceTexture() const;

 private:
  RefPtr<SourceTexture> m_texture;
};

class AssetAnimation : public AssetBase {
 public:
  AssetAnimation() = default;
  ~AssetAnimation() override;

  AssetType::Enum GetType() const override { return AssetType::Animation; }
  bool Save(Stream& stream) const override;
  bool Load(Stream& stream) override;
  AssetBase* Clone() const override;
  void CopyTo(AssetBase* target) const override;

  AnimManager* GetAnimManager() const { return m_animManager; }
  void SetAnimManager(AnimManager* manager);

 private:
  AnimManager* m_animManager = nullptr;
};

}  // namespace Tamrin
