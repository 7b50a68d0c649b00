#pragma once

#include <cstdint>

#include "engine/core/RefCounted.h"
#include "engine/core/Vec.h"
#include "engine/render/RendererData.h"
#include "engine/render/Texture.h"

namespace Tamrin {

// An emitter's settings as its entity's particle property holds them, with the two
// textures already resolved (null when their assets are not found).
struct ParticleEmitterSettings {
  // What the buffers are sized for at most: 40-byte particles, so a buffer stays
  // within 10 MB and a seeding within 160 kB. Larger counts are clamped.
  static constexpr uint32_t kMaxEmitters = 4096;
  static constexpr uint32_t kMaxParticles = 262144;

  uint32_t emitterCount = 1;
  uint32_t maxParticles = 500;
  float emitDelay = 0.001f;
  float duration = 1.0f;
  float scale = 1.0f;
  float emitterSpeed = 0.0f;
  float emitterSpeedVar = 0.0f;
  float emitterStartTime = 0.0f;
  float emitterStartTimeVar = 0.0f;
  float emitterDuration = 0.0f;
  float positionVar = 0.0f;
  RefPtr<Texture> texture;
  RefPtr<Texture> texture2;
};

// What a back end draws a particle emitter from. The settings come through the
// emitter's owner entity; without that chain nothing is seeded or drawn.
class RenderParticleEmitter {
 public:
  virtual ~RenderParticleEmitter() = default;
  virtual uint32_t GetParticleKind() const = 0;
  virtual bool GetEmitterSettings(ParticleEmitterSettings& settings) const = 0;
  virtual Vec3F GetEmitterPosition() const = 0;
  virtual RendererDataHolder& GetParticleRendererData() = 0;
};

}  // namespace Tamrin
