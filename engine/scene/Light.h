#pragma once

#include <array>
#include <cstdint>

#include "engine/core/MemObj.h"
#include "engine/core/RefCounted.h"
#include "engine/render/Material.h"
#include "engine/render/Texture.h"
#include "engine/scene/Camera.h"
#include "engine/scene/SceneObject.h"

namespace Tamrin {

// The depth image a shadow-casting directional light draws into.
class Light;

class ShadowMap : public MemObj {
 public:
  ShadowMap(uint32_t width_, uint32_t height_) : width(width_), height(height_) {}
  ~ShadowMap() override = default;
  ShadowMap(const ShadowMap&) = delete;
  ShadowMap& operator=(const ShadowMap&) = delete;

  // Makes both cameras, the depth texture of the map's size and its target group.
  void Init();
  // Places the shadow camera along the light so its box holds the bound's sphere.
  void FitCamera(const AABBSphereBound& bound, const Light& light);
  // Fits the camera, binds and clears the map and loads the camera into the renderer.
  void Begin(const Light& light, const AABBSphereBound& bound);

  RefPtr<Camera> shadowCamera;
  RefPtr<Camera> secondCamera;
  RefPtr<RenderTargetGroup> renderTargetGroup;
  RefPtr<RenderTargetTexture> renderTargetTexture;
  uint32_t width;
  uint32_t height;
};

class Light : public SceneObject, public RenderLight {
 public:
  Light() = default;
  ~Light() override;
  Light(const Light&) = delete;
  Light& operator=(const Light&) = delete;

  bool IsKindOf(uint32_t kind) const override;
  Type::Enum GetType() const override { return Type::Light; }
  bool Save(Stream& stream) const override;
  bool Load(Stream& stream) override;
  // A plain Light, whatever this light's kind.
  RefPtr<SceneObject> Clone() const override;
  // Not the shadow map nor its size.
  void CopyTo(const RefPtr<SceneObject>& target) const override;

  virtual bool Illuminates(SceneObject* object) const;
  virtual bool PrepareShadowMap() { return true; }

  uint32_t GetSceneObjectType() const override { return GetType(); }
  bool HasShadowMap() const override { return m_spShadowMap != nullptr; }
  const Mat4F& GetWorldMatrix() const override { return worldMatrix; }
  std::array<uint8_t, 3> GetDiffuseColor() const override { return diffuseColor; }
  std::array<uint8_t, 3> GetSpecularColor() const override { return specularColor; }
  float GetIntensity() const override { return intensity; }
  float GetRadius() const override { return radius; }
  float GetFallOff() const override { return 0.0f; }
  const RenderCamera* GetShadowCamera() const override;
  Texture* GetShadowTexture() const override;

  // 0: never visible; -1: reaches everywhere.
  float radius = 1.0f;
  float intensity = 1.0f;
  // Byte 2 red, byte 1 green, byte 0 blue.
  std::array<uint8_t, 3> diffuseColor{};
  std::array<uint8_t, 3> specularColor{};
  bool castShadow = false;
  ShadowMap* m_spShadowMap = nullptr;  // owned
  uint32_t shadowMapWidth = 1024;
  uint32_t shadowMapHeight = 1024;

 protected:
  // The record up to the cast-shadow byte.
  bool SaveLightPart(Stream& stream) const;
  bool LoadLightPart(Stream& stream);
};

class AmbientLight : public Light {
 public:
  Type::Enum GetType() const override { return Type::AmbientLight; }
};

class SpotLight : public Light {
 public:
  Type::Enum GetType() const override { return Type::SpotLight; }
};

class PointLight : public Light {
 public:
  Type::Enum GetType() const override { return Type::PointLight; }
  bool Save(Stream& stream) const override;
  bool Load(Stream& stream) override;
  RefPtr<SceneObject> Clone() const override;
  void CopyTo(const RefPtr<SceneObject>& target) const override;
  // Whether the object's world bound reaches into the light's sphere.
  bool Illuminates(SceneObject* object) const override;
  float GetFallOff() const override { return fallOff; }

  float fallOff = 1.0f;
};

class DirectionalLight : public Light {
 public:
  DirectionalLight() { radius = -1.0f; }
  Type::Enum GetType() const override { return Type::DirectionalLight; }
  RefPtr<SceneObject> Clone() const override;
  void CopyTo(const RefPtr<SceneObject>& target) const override;
  bool Illuminates(SceneObject*) const override { return true; }
  // Makes the shadow map again when it is missing or its size changed.
  bool PrepareShadowMap() override;

  bool useToonShader = false;
};

}  // namespace Tamrin
