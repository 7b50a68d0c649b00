#pragma once

#include <string>
#include <vector>

#include "engine/render/ParticleEmitter.h"
#include "engine/scene/MeshObject.h"
#include "engine/scene/SceneObject.h"
#include "engine/world/EntityModelProperty.h"

namespace Tamrin {

// Kind 13: gives the entity a particle emitter in the level's graphics scene. The
// settings are what the fire drawing reads; the manager only carries them there.
class EntityModelParticleProperty : public EntityModelProperty {
 public:
  EntityModelParticleProperty();
  // Defaults, that level, no entity, with the emitter built.
  static EntityModelParticleProperty* Create(Level* level);

  Type::Enum GetType() const override { return Type::Particle; }
  void OnEntityAdded() override;
  void OnEntityRemoved() override { Detach(); }
  void OnAttach() override { Attach(); }
  void OnDetach() override { Detach(); }
  void Update() override;
  void OnLevelReady() override { Attach(); }
  std::string GetTypeName() const override { return "Particle"; }
  int GetPropertyCount() const override { return 15; }
  ValueType::Enum GetPropertyType(int i) const override;
  std::string GetPropertyName(int i) const override;
  bool GetEnumNames(int i, std::vector<std::string>& names) const override;
  EntityModelProperty* Clone(Level* level, Entity* entity) const override;
  void CopyTo(EntityModelProperty* destination) const override;
  bool OnPostLoad() override;
  bool GetValueUInt(int i, uint32_t* v) const override;
  bool SetValueUInt(int i, const uint32_t* v) override;
  bool GetValueFloat(int i, float* v) const override;
  bool SetValueFloat(int i, const float* v) override;
  bool GetValueAssetLocation(int i, AssetLocation* v) const override;
  bool SetValueAssetLocation(int i, const AssetLocation* v) override;

  // A new holder with a new particle manager as its child, replacing the old ones.
  void BuildParticleManager();
  TopSceneNode* GetHolder() const { return m_holder.Get(); }
  ParticleManager* GetParticleManager() const { return m_manager.Get(); }
  bool IsAttached() const { return m_attached; }
  // The settings with both textures resolved through the asset manager.
  ParticleEmitterSettings GetEmitterSettings() const;

  uint32_t particleType = 0;
  float emitDelay = 0.001f;
  float duration = 1.0f;
  uint32_t emitterCount = 1;
  float emitterDuration = 0.0f;
  float emitterDurationVar = 0.0f;
  float emitterSpeed = 0.0f;
  float emitterSpeedVar = 0.0f;
  float emitterStartTime = 0.0f;
  float emitterStartTimeVar = 0.0f;
  float scale = 1.0f;
  uint32_t maxParticles = 500;
  float emitterPositionVar = 0.0f;
  AssetLocation texture;
  AssetLocation texture2;

 private:
  void Attach();
  void Detach();
  float* FloatSlot(int i);

  RefPtr<TopSceneNode> m_holder;
  RefPtr<ParticleManager> m_manager;
  bool m_attached = false;
};

// Installs the lookup through which particle managers find these settings.
void InstallParticleSettingsLookup();

}  // namespace Tamrin
