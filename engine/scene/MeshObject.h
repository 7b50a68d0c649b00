#pragma once

#include <cstdint>

#include "engine/core/RefCounted.h"
#include "engine/render/Material.h"
#include "engine/render/Mesh.h"
#include "engine/render/ParticleEmitter.h"
#include "engine/render/RenderObject.h"
#include "engine/render/RendererData.h"
#include "engine/scene/PhysicsShape.h"
#include "engine/scene/SceneObject.h"

namespace Tamrin {

class SkinningData;

// Draws a mesh with a material; owns its collision shape and skinning data.
class MeshObject : public SceneObject, public RenderMeshObject, public RenderWorldTransform {
 public:
  MeshObject() = default;
  explicit MeshObject(const RefPtr<Mesh>& mesh);
  ~MeshObject() override;
  MeshObject(const MeshObject&) = delete;
  MeshObject& operator=(const MeshObject&) = delete;

  bool Pick(const Ray& ray, float& distance) override;
  bool IsKindOf(uint32_t kind) const override;
  Type::Enum GetType() const override { return Type::MeshObject; }
  bool Save(Stream& stream) const override;
  bool Load(Stream& stream) override;
  bool OnPostLoad() override { return materialInstance.OnPostLoad(); }
  bool OnAssetModifyNotify(const AssetMsg& message) override;
  bool OnAssetRemoveNotify(const AssetMsg& message) override;
  RefPtr<SceneObject> Clone() const override;
  // As Clone, with a copy of the mesh of its own.
  RefPtr<SceneObject> DeepClone() const override;
  void CopyTo(const RefPtr<SceneObject>& target) const override;
  void UpdateWorldBound() override;

  Mesh* GetMesh() const override { return m_mesh.Get(); }
  // The collision shape follows: it reads the mesh without counting it.
  void SetMesh(const RefPtr<Mesh>& mesh);
  MaterialInstance& GetMaterialInstance() override { return materialInstance; }
  // The back ends place the draw with it.
  const Mat4F& GetWorldMatrix() const override { return worldMatrix; }

  // Kinds 3 to 8 make a new shape, 0 to 2 remove it, others change nothing.
  PhysicsShape* SetCollisionShape(uint32_t kind, int32_t triggerType);
  PhysicsShape* GetCollisionShape() const { return m_pCollisionShape; }

  // Takes ownership.
  void SetSkinningData(SkinningData* data);
  SkinningData* GetSkinningData() const { return m_pSkinningData; }
  const std::vector<Mat4F>* UpdateBonePalette() override;
  // The box around the skinned vertices, in world space, into the mesh's and this
  // object's local bound.
  void UpdateSkinnedBound();

  MaterialInstance materialInstance;

 private:
  RefPtr<Mesh> m_mesh;
  PhysicsShape* m_pCollisionShape = nullptr;
  SkinningData* m_pSkinningData = nullptr;
};

// The particle property's scene object: a box of 5 around its position.
class ParticleManager : public MeshObject, public RenderParticleEmitter {
 public:
  // Kind 0 is fire, the only kind.
  explicit ParticleManager(uint32_t particleKind = 0) : kind(particleKind) {}

  bool IsKindOf(uint32_t kind) const override;
  Type::Enum GetType() const override { return Type::ParticleManager; }
  void UpdateWorldBound() override;

  uint32_t GetParticleKind() const override { return kind; }
  // Through the parent top node's entity; false when a link is missing.
  bool GetEmitterSettings(ParticleEmitterSettings& settings) const override;
  Vec3F GetEmitterPosition() const override { return GetWorldPosition(); }
  RendererDataHolder& GetParticleRendererData() override { return rendererData; }

  uint32_t kind;
  // Unlisted from the renderer when the manager dies.
  RendererDataHolder rendererData;
};

// Reads an entity's particle settings; the world layer installs it at start-up.
using ParticleSettingsLookup = bool (*)(Entity* owner, ParticleEmitterSettings& settings);
void SetParticleSettingsLookup(ParticleSettingsLookup lookup);

}  // namespace Tamrin
