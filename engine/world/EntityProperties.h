/*
 * Gives an entity, and in one case a level, its typed settings: transform, scene graph, lights,
 * camera and shadow casting. Each kind publishes values by index, with a count, a type and a name,
 * so generic code can list, edit, clone and copy them without knowing the class. Hooks for
 * attaching, detaching, updating and level readiness link those values to the scene objects the
 * property holds. Assigning a public field runs none of these hooks, so the scene side follows
 * only when a setter, hook or update next carries the value over.
 */
#pragma once

#include <string>
#include <vector>

#include "engine/core/Quaternion.h"
#include "engine/scene/Camera.h"
#include "engine/scene/Light.h"
#include "engine/scene/SceneObject.h"
#include "engine/world/EntityModelProperty.h"

namespace Tamrin {

// Only pointers to these two appear here, so declarations are enough and the asset and graphics
// headers stay out of every includer.
class AssetSceneGraph;
class GraphicsScene;

// The three indexed values are all vectors; the quaternion is a fourth field outside that set. A
// new indexed value needs the count, the name and both vector accessors changed together.
class EntityModelTransformProperty : public EntityModelProperty {
 public:
  Type::Enum GetType() const override { return Type::Transform; }
  // Being added and being attached both lead to UpdateNode, so it can run more than once for one
  // property and has to set the node's state rather than add to it.
  void OnEntityAdded() override { UpdateNode(); }
  void OnAttach() override { UpdateNode(); }
  std::string GetTypeName() const override { return "Transform"; }
  int GetPropertyCount() const override { return 3; }
  // The index is ignored: 7 gets Vec3F just as 0 does. Callers must take the valid range, 0 to 2,
  // from GetPropertyCount.
  ValueType::Enum GetPropertyType(int) const override { return ValueType::Vec3F; }
  std::string GetPropertyName(int i) const override;
  EntityModelProperty* Clone(Level* level, Entity* entity) const override;
  void CopyTo(EntityModelProperty* destination) const override;
  bool GetValueVec3F(int i, Vec3F* v) const override;
  bool SetValueVec3F(int i, const Vec3F* v) override;

  Vec3F rotation;
  Vec3F translation;
  // Starts at one on each axis, since a zero scale would flatten the object to a point.
  Vec3F scale = Vec3F(1.0f, 1.0f, 1.0f);
  QuaternionF orientation;

 private:
  void UpdateNode();
};

// Joins an asset location to the node tree made from it. The location says which asset is meant,
// m_node holds the tree in use, and m_attached keeps the state between Attach and Detach. The
// asset notifications and the two Uses queries tie the property to changes in the asset library.
class EntityModelSceneGraphProperty : public EntityModelProperty {
 public:
  EntityModelSceneGraphProperty();
  // With an asset the node is built at once; null (logged) when that fails.
  static EntityModelSceneGraphProperty* Create(AssetSceneGraph* asset, Level* level);

  Type::Enum GetType() const override { return Type::SceneGraph; }
  void OnAttach() override { Attach(); }
  void OnDetach() override { Detach(); }
  void Update() override;
  // Takes the same path as OnAttach, so Attach can be reached twice for one property without a
  // Detach between.
  void OnLevelReady() override { Attach(); }
  bool UsesPackage(int32_t package) const override { return sceneGraph.package == package; }
  // Compares the guid alone. A location with package 2 and the same guid still matches a property
  // that names package 1; UsesPackage is the test for the package.
  bool UsesAsset(const AssetLocation& location) const override { return sceneGraph.guid == location.guid; }
  std::string GetTypeName() const override { return "SceneGraph"; }
  int GetPropertyCount() const override { return 3; }
  ValueType::Enum GetPropertyType(int i) const override;
  std::string GetPropertyName(int i) const override;
  void OnAssetModifyNotify(const AssetMsg& message) override;
  void OnAssetRemoveNotify(const AssetMsg& message) override;
  EntityModelProperty* Clone(Level* level, Entity* entity) const override;
  void CopyTo(EntityModelProperty* destination) const override;
  // SaveExtra and LoadExtra are a pair: fields must be read in the order and sizes in which they
  // were written, or everything after them in the stream is misread.
  bool SaveExtra(Stream& stream) const override;
  bool LoadExtra(Stream& stream) override;
  bool OnPostLoad() override;
  bool GetValueBool(int i, bool* v) const override;
  bool SetValueBool(int i, const bool* v) override;
  bool GetValueAssetLocation(int i, AssetLocation* v) const override;
  bool SetValueAssetLocation(int i, const AssetLocation* v) override;

  // Without a source the asset's tree is cloned; true when a node is held.
  bool CloneSceneGraph(const TopSceneNode* source);
  // Returns a counted reference, so a caller's node stays alive even if SetSceneNode later puts
  // another in its place.
  RefPtr<TopSceneNode> GetSceneNode() const { return m_node; }
  void SetSceneNode(const RefPtr<TopSceneNode>& node);
  bool IsAttached() const { return m_attached; }

  // Assigning a new location leaves m_node as it was; the tree changes only through
  // CloneSceneGraph or SetSceneNode.
  AssetLocation sceneGraph;
  bool isHelper = false;
  bool isUI = false;
  bool ownTree = false;

 private:
  void Attach();
  void Detach();

  RefPtr<TopSceneNode> m_node;
  bool m_attached = false;
};

// The light kinds share their holder handling.
class EntityModelLightPropertyBase : public EntityModelProperty {
 public:
  void OnAttach() override { Attach(); }
  void OnDetach() override { Detach(); }
  void Update() override;
  bool GetValueFloat(int i, float* v) const override;
  bool SetValueFloat(int i, const float* v) override;
  bool GetValueColor(int i, Color3* v) const override;
  bool SetValueColor(int i, const Color3* v) override;

  // A borrowed pointer, null while no light is set. It adds no reference, so don't keep it beyond
  // the property's own hold on the light.
  Light* GetLight() const { return m_light.Get(); }
  TopSceneNode* GetHolder() const { return m_holder.Get(); }
  bool IsAttached() const { return m_attached; }

 protected:
  // Protected so that only the light kinds choose the object; the casts in their typed getters
  // depend on each passing its own kind.
  void SetLight(const RefPtr<Light>& light);
  void Attach();
  void Detach();
  void PostUpdate() const;

  RefPtr<TopSceneNode> m_holder;
  RefPtr<Light> m_light;
  bool m_attached = false;
};

// Overrides the float accessors that the base already has, while colour access stays with the
// base. It also updates when its entity is added, a hook the directional kind leaves alone.
class EntityModelPointLightProperty : public EntityModelLightPropertyBase {
 public:
  EntityModelPointLightProperty();
  static EntityModelPointLightProperty* Create(Level* level);

  Type::Enum GetType() const override { return Type::PointLight; }
  void OnEntityAdded() override { Update(); }
  std::string GetTypeName() const override { return "PointLight"; }
  int GetPropertyCount() const override { return 5; }
  ValueType::Enum GetPropertyType(int i) const override;
  std::string GetPropertyName(int i) const override;
  EntityModelProperty* Clone(Level* level, Entity* entity) const override;
  void CopyTo(EntityModelProperty* destination) const override;
  bool GetValueFloat(int i, float* v) const override;
  bool SetValueFloat(int i, const float* v) override;

  // The cast is unchecked: null stays null, but a light of another kind in m_light would be
  // undefined behaviour.
  PointLight* GetPointLight() const { return static_cast<PointLight*>(m_light.Get()); }
};

// Adds bool and integer-pair values to the float and colour access inherited from the base, which
// it doesn't override.
class EntityModelDirectionalLightProperty : public EntityModelLightPropertyBase {
 public:
  EntityModelDirectionalLightProperty();
  static EntityModelDirectionalLightProperty* Create(Level* level);

  Type::Enum GetType() const override { return Type::DirectionalLight; }
  std::string GetTypeName() const override { return "DirectionalLight"; }
  int GetPropertyCount() const override { return 6; }
  ValueType::Enum GetPropertyType(int i) const override;
  std::string GetPropertyName(int i) const override;
  EntityModelProperty* Clone(Level* level, Entity* entity) const override;
  void CopyTo(EntityModelProperty* destination) const override;
  bool GetValueBool(int i, bool* v) const override;
  bool SetValueBool(int i, const bool* v) override;
  bool GetValueVec2I(int i, Vec2I* v) const override;
  bool SetValueVec2I(int i, const Vec2I* v) override;

  DirectionalLight* GetDirectionalLight() const { return static_cast<DirectionalLight*>(m_light.Get()); }
  bool useToonShader = false;
};

// Wraps one camera, shared by counted reference. The control type is kept here as a number beside
// its list of names, and GetEnumNames lets an editor offer choices by name.
class EntityModelCameraProperty : public EntityModelProperty {
 public:
  EntityModelCameraProperty();
  static EntityModelCameraProperty* Create(Level* level);

  Type::Enum GetType() const override { return Type::Camera; }
  void Update() override;
  std::string GetTypeName() const override { return "Camera"; }
  int GetPropertyCount() const override { return 4; }
  ValueType::Enum GetPropertyType(int i) const override;
  std::string GetPropertyName(int i) const override;
  bool GetEnumNames(int i, std::vector<std::string>& names) const override;
  EntityModelProperty* Clone(Level* level, Entity* entity) const override;
  void CopyTo(EntityModelProperty* destination) const override;
  bool GetValueFloat(int i, float* v) const override;
  bool SetValueFloat(int i, const float* v) override;
  bool GetValueUInt(int i, uint32_t* v) const override;
  bool SetValueUInt(int i, const uint32_t* v) override;

  RefPtr<Camera> GetCamera() const { return m_camera; }
  uint32_t controlType = 0;
  // Not static: each property has its own list, so changing the names here affects no other
  // camera.
  std::vector<std::string> controlTypeNames{"Free", "Orbit"};

 private:
  RefPtr<Camera> m_camera;
};

// Holds a single flag, so every index reports Bool, yet only index 0 has a real name: index 1
// gives Bool and "Invalid".
class EntityModelLightingProperty : public EntityModelProperty {
 public:
  // For a level, with no entity; casting shadows.
  static EntityModelLightingProperty* Create(Level* level);
  Type::Enum GetType() const override { return Type::Lighting; }
  std::string GetTypeName() const override { return "Lighting"; }
  int GetPropertyCount() const override { return 1; }
  ValueType::Enum GetPropertyType(int) const override { return ValueType::Bool; }
  std::string GetPropertyName(int i) const override { return i == 0 ? "Cast Dynamic Shadow" : "Invalid"; }
  EntityModelProperty* Clone(Level* level, Entity* entity) const override;
  void CopyTo(EntityModelProperty* destination) const override;
  bool GetValueBool(int i, bool* v) const override;
  bool SetValueBool(int i, const bool* v) override;

  // On by default, in line with EntityCastsDynamicShadow, which also answers true where no
  // lighting property exists.
  bool castDynamicShadow = true;
};

// Gives the object the entity's Transform values, when it has them, and updates it.
void ApplyEntityTransform(const EntityModelProperty& property, SceneObject* object);

// The level's graphics scene, or null.
GraphicsScene* FindGraphicsScene(Level* level);

// Sets "material_emittance" and "material_emittance_intensity" in the group-0
// parameters of the visible mesh objects under the entity's node, adding them where
// missing.
void SetMaterialEmittance(Entity* entity, const Vec3F& color, float intensity);

// Whether the entity may cast dynamic shadows: false only with a lighting property
// whose flag is off.
bool EntityCastsDynamicShadow(Entity* entity);

}  // namespace Tamrin
