/*
 * Checks that the Direct3D 9 renderer turns a particle emitter away: Draw returns false, and
 * neither the emitter nor the cleared back buffer is changed.
 */
#include "engine/render/ParticleEmitter.h"
#include "tests/engine/render/dx9/Dx9TestSupport.h"

namespace {

using namespace Dx9Test;

// A fire emitter as the scene hands it to the renderer: no mesh, no material.
class FireEmitter : public RenderMeshObject, public RenderParticleEmitter {
 public:
  Mesh* GetMesh() const override { return nullptr; }
  MaterialInstance& GetMaterialInstance() override { return instance; }
  uint32_t GetParticleKind() const override { return 0; }
  // Returning true with default settings says that the emitter is ready, so the refusal cannot be
  // blamed on missing settings.
  bool GetEmitterSettings(ParticleEmitterSettings& settings) const override {
    settings = ParticleEmitterSettings();
    return true;
  }
  Vec3F GetEmitterPosition() const override { return Vec3F(0, 0, 0); }
  RendererDataHolder& GetParticleRendererData() override { return data; }
  MaterialInstance instance;
  RendererDataHolder data;
};

class Particles : public Dx9Fixture {};

TEST_F(Particles, Direct3D9DrawsNoParticles) {
  auto* viewport = new SceneViewport;
  OpenFrame(viewport);
  Pass();
  ASSERT_NE(Dx9(), nullptr);
  ASSERT_TRUE(Dx9()->SetRenderTargetGroup(Dx9()->GetDefaultRenderTargetGroup()));
  ASSERT_TRUE(Dx9()->SetViewportSize(Vec2I(64, 64)));
  FireEmitter fire;
  // Opaque black everywhere, so a particle drawn at the origin would show in the centre pixel read
  // at the end.
  ASSERT_TRUE(Dx9()->Clear(Renderer::kClearColor | Renderer::kClearDepth, 0xFF000000u, 1.0f, 0));
  ASSERT_TRUE(Dx9()->BeginScene());
  EXPECT_FALSE(Dx9()->Draw(&fire, MaterialGlobalEnvironment()));
  ASSERT_TRUE(Dx9()->EndScene());
  // The holder stays empty: the refusal comes without any device data being made for the emitter.
  EXPECT_EQ(fire.data.Get(), nullptr);
  EXPECT_EQ(fire.instance.GetMaterial(), nullptr) << "no default material is given";
  EXPECT_TRUE(Near(BackBufferPixel(Dx9(), 32, 32), {0, 0, 0, 255}));
}

}  // namespace
