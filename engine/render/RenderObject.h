#pragma once

#include <array>
#include <cstdint>

#include "engine/core/Geometry.h"
#include "engine/core/Matrix.h"

namespace Tamrin {

class Texture;

// What the back ends read of a drawn object's placement, for the "World" and
// "InvWorld" bindings; objects without it are drawn at the origin.
class RenderWorldTransform {
 public:
  virtual ~RenderWorldTransform() = default;
  virtual const Mat4F& GetWorldMatrix() const = 0;
};

// What the shaders see of a camera: its placement (the translation row is its
// position), its matrices and the parameters the frustum bindings carry.
class RenderCamera : public RenderWorldTransform {
 public:
  virtual const Mat4F& GetViewMatrix() const = 0;
  virtual const Mat4F& GetProjectionMatrix() const = 0;
  virtual const CameraParams& GetCameraParams() const = 0;
};

// What the material code needs of a light; the scene's light objects provide it.
// The world matrix gives the position (translation row) and the direction (third
// column).
class RenderLight : public RenderWorldTransform {
 public:
  // The light's SceneObject type: 6 directional, 7 point.
  virtual uint32_t GetSceneObjectType() const = 0;
  virtual bool HasShadowMap() const = 0;
  // Byte 2 red, byte 1 green, byte 0 blue.
  virtual std::array<uint8_t, 3> GetDiffuseColor() const = 0;
  virtual std::array<uint8_t, 3> GetSpecularColor() const = 0;
  virtual float GetIntensity() const = 0;
  virtual float GetRadius() const = 0;
  // Only point lights fall off; every other kind answers 0.
  virtual float GetFallOff() const = 0;
  // The first camera and the depth texture of the light's shadow map; null without one.
  virtual const RenderCamera* GetShadowCamera() const = 0;
  virtual Texture* GetShadowTexture() const = 0;
};

}  // namespace Tamrin
