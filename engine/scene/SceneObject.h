#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "engine/core/Bound.h"
#include "engine/core/Geometry.h"
#include "engine/core/Matrix.h"
#include "engine/core/RefCounted.h"
#include "engine/core/Vec.h"

namespace Tamrin {

class AssetMsg;
class Entity;
class MeshObject;
class SceneNode;
class Stream;

// The base of everything a scene shows. Main thread only.
class SceneObject : public RefCounted {
 public:
  struct Type {
    enum Enum : uint32_t {
      SceneObject = 0, SceneNode = 1, TopSceneNode = 2, MeshObject = 3, Light = 4,
      AmbientLight = 5, DirectionalLight = 6, PointLight = 7, SpotLight = 8, Camera = 9,
      ParticleManager = 10,
    };
  };
  struct Flag {
    enum Enum : uint8_t { Hidden = 1, Unlit = 2, Helper = 4 };
  };

  SceneObject() = default;
  ~SceneObject() override = default;
  // Copies are made with Clone and CopyTo, which keep parents and children right.
  SceneObject(const SceneObject&) = delete;
  SceneObject& operator=(const SceneObject&) = delete;

  virtual SceneObject* FindByName(const std::string& text);
  // `distance` is the running nearest hit, -1 for none yet.
  virtual bool Pick(const Ray& ray, float& distance);
  virtual bool IsKindOf(uint32_t kind) const;
  virtual void UpdateWorldTransform();
  virtual Type::Enum GetType() const { return Type::SceneObject; }
  virtual bool Save(Stream& stream) const;
  // False when the record is cut short.
  virtual bool Load(Stream& stream);
  virtual bool OnPostLoad() { return true; }
  virtual bool OnAssetModifyNotify(const AssetMsg&) { return false; }
  virtual bool OnAssetRemoveNotify(const AssetMsg&) { return false; }
  virtual RefPtr<SceneObject> Clone() const;
  virtual RefPtr<SceneObject> DeepClone() const { return Clone(); }
  // The transform block, local bound, name and flags; not the world data or the parent.
  virtual void CopyTo(const RefPtr<SceneObject>& target) const;
  // What owners call on the root of a tree once per frame.
  virtual void Update();
  virtual void UpdateWorldBound();

  // Places the object at the eye, turned towards the target; the scale stays.
  void LookAt(const Vec3F& target, const Vec3F& eye, const Vec3F& up);

  Vec3F GetWorldPosition() const {
    return Vec3F(worldMatrix.m[3][0], worldMatrix.m[3][1], worldMatrix.m[3][2]);
  }
  bool HasFlag(uint8_t flag) const { return (flags & flag) != 0; }

  // Local matrix, rotation, scale and position: written and read as one block.
  TransformBlock transform;
  Mat4F worldMatrix = Mat4F::Identity();
  std::string name;
  SceneNode* parent = nullptr;
  AABBSphereBound localBound;
  AABBSphereBound worldBound;
  uint8_t flags = 0;

 protected:
  bool SaveObjectPart(Stream& stream) const;
  bool LoadObjectPart(Stream& stream);
};

class SceneNode : public SceneObject {
 public:
  SceneNode() = default;
  // Children that outlive the node must not point back at it.
  ~SceneNode() override;

  SceneObject* FindByName(const std::string& text) override;
  bool Pick(const Ray& ray, float& distance) override;
  bool IsKindOf(uint32_t kind) const override;
  Type::Enum GetType() const override { return Type::SceneNode; }
  bool Save(Stream& stream) const override;
  bool Load(Stream& stream) override;
  bool OnPostLoad() override;
  bool OnAssetModifyNotify(const AssetMsg& message) override;
  bool OnAssetRemoveNotify(const AssetMsg& message) override;
  RefPtr<SceneObject> Clone() const override;
  RefPtr<SceneObject> DeepClone() const override;
  void Update() override;
  void UpdateWorldBound() override;

  // Moves the child here from wherever it hangs, to the end of the list. A node
  // cannot take itself or one of its ancestors.
  void AddChild(const RefPtr<SceneObject>& child);
  // The last child fills the hole; null when `child` is not a child.
  RefPtr<SceneObject> RemoveChild(SceneObject* child);
  RefPtr<SceneObject> GetChild(uint32_t index) const { return children[index]; }
  uint32_t GetChildCount() const { return uint32_t(children.size()); }

  std::vector<RefPtr<SceneObject>> children;

 protected:
  void CloneChildrenInto(SceneNode& copy, bool deep) const;
};

// The root of a scene-graph asset and of the trees that entities build.
class TopSceneNode : public SceneNode {
 public:
  bool IsKindOf(uint32_t kind) const override;
  Type::Enum GetType() const override { return Type::TopSceneNode; }
  RefPtr<SceneObject> Clone() const override;
  RefPtr<SceneObject> DeepClone() const override;
  void CopyTo(const RefPtr<SceneObject>& target) const override;

  Entity* ownerEntity = nullptr;  // not owned, not stored
};

// Appends the mesh objects (and particle managers) of the tree in walking order.
void CollectMeshObjects(SceneObject* object, std::vector<MeshObject*>& list, bool includeHidden);

// Creators for kinds 0, 1, 2, 3, 8, 7, 6 and 5, in that order.
void RegisterSceneObjectFactory();
// The factory's object for a kind; throws the factory's exception for a kind
// without a creator.
RefPtr<SceneObject> CreateSceneObject(uint32_t kind);

}  // namespace Tamrin
