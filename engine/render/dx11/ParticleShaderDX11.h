#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "engine/core/RefCounted.h"
#include "engine/render/ParticleEmitter.h"
#include "engine/render/RendererData.h"
#include "engine/render/Texture.h"
#include "platform/d3d11/D3DX11Effect.h"

namespace Tamrin {

class DX11Renderer;
class MaterialGlobalEnvironment;
class ParticleShaderSet;

// One particle, as the stream output writes it and the input layout reads it.
struct ParticleVertex {
  float position[3];
  float velocity[3];
  float size[2];
  float age;
  uint32_t type;
};
static_assert(sizeof(ParticleVertex) == 40);

// One particle effect, compiled straight from its file (no shader cache).
class ParticleShader : public MemObj {
 public:
  explicit ParticleShader(DX11Renderer* renderer) : m_pRenderer(renderer) {}
  ~ParticleShader() override;
  ParticleShader(const ParticleShader&) = delete;
  ParticleShader& operator=(const ParticleShader&) = delete;

  virtual void Draw(RenderParticleEmitter* emitter, const MaterialGlobalEnvironment& environment,
                    ParticleShaderSet& set) = 0;
  bool CreateShader(const std::string& path);

 protected:
  DX11Renderer* m_pRenderer;
  ID3DX11Effect* m_pEffect = nullptr;
};

// The fire: "StreamOutTech" advances last frame's particles, "DrawTech" draws them.
class ParticleShader_Fire : public ParticleShader {
 public:
  explicit ParticleShader_Fire(DX11Renderer* renderer) : ParticleShader(renderer) {}
  ~ParticleShader_Fire() override;

  // A failed initialisation leaves the shader unusable for good: it is not retried.
  bool Init();
  bool BindVariables();
  void SetParameters(RenderParticleEmitter* emitter, const ParticleEmitterSettings& settings,
                     const MaterialGlobalEnvironment& environment, ParticleShaderSet& set);
  void Draw(RenderParticleEmitter* emitter, const MaterialGlobalEnvironment& environment,
            ParticleShaderSet& set) override;
  bool IsUsable() const { return m_usable; }

 private:
  ID3D11InputLayout* m_pInputLayout = nullptr;
  bool m_usable = true;
  ID3DX11EffectTechnique* m_pStreamOutTech = nullptr;
  ID3DX11EffectTechnique* m_pDrawTech = nullptr;
  ID3DX11EffectScalarVariable* m_pGameTime = nullptr;
  ID3DX11EffectScalarVariable* m_pTimeStep = nullptr;
  ID3DX11EffectMatrixVariable* m_pViewProj = nullptr;
  ID3DX11EffectVectorVariable* m_pEyePosW = nullptr;
  ID3DX11EffectVectorVariable* m_pEmitPosW = nullptr;
  ID3DX11EffectVectorVariable* m_pEmitDirW = nullptr;
  ID3DX11EffectScalarVariable* m_pEmitterDuration = nullptr;
  ID3DX11EffectVectorVariable* m_pEmitDelayDurationScale = nullptr;
  ID3DX11EffectShaderResourceVariable* m_pRandomTex = nullptr;
  ID3DX11EffectShaderResourceVariable* m_pFireTex = nullptr;
  ID3DX11EffectShaderResourceVariable* m_pSmokeTex = nullptr;
};

// The Direct3D 11 renderer's particle effects, one slot per particle kind, and the
// random texture they share.
class ParticleShaderSet {
 public:
  ParticleShaderSet() = default;
  ParticleShaderSet(const ParticleShaderSet&) = delete;
  ParticleShaderSet& operator=(const ParticleShaderSet&) = delete;

  void Draw(DX11Renderer* renderer, RenderParticleEmitter* emitter, const MaterialGlobalEnvironment& environment);
  void Release();

  RefPtr<Texture> randomTexture;
  std::vector<std::unique_ptr<ParticleShader>> shaders;

 private:
  bool m_triedRandomTexture = false;
};

// One emitter's three buffers: the seeded emitters and the two that stream output
// writes in turn.
class ParticleRendererDataDX11 : public ParticleRendererData {
 public:
  ~ParticleRendererDataDX11() override;
  bool IsDeviceDependent() override { return false; }
  bool OnBeforeDeviceReset() override { return true; }
  bool OnAfterDeviceReset() override { return true; }

  // Sizes and seeds the buffers from the settings (counts clamped to their stated
  // maximums); false, logged once for this emitter, when they cannot be made.
  bool InitBuffers(ID3D11Device* device, const ParticleEmitterSettings& settings);
  bool HasBuffers() const { return initialBuffer && drawBuffer && streamOutBuffer; }

  ID3D11Buffer* initialBuffer = nullptr;
  ID3D11Buffer* drawBuffer = nullptr;
  ID3D11Buffer* streamOutBuffer = nullptr;
  bool firstDraw = true;
  uint32_t emitterCount = 0;
};

}  // namespace Tamrin
