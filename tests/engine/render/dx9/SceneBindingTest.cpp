/*
 * Binds a scene's light, camera and mesh values to a Direct3D 9 effect, then reads them back from
 * the effect and compares them. The fixture opens a device, builds an effect material and borrows
 * the effect from its renderer data. Each test fills a MaterialGlobalEnvironment, calls Bind and
 * only then reads with Get, because the effect is the state that both helpers share.
 */
#include <fstream>

#include "engine/render/dx9/MaterialDX9.h"
#include "platform/os/Time.h"
#include "tests/engine/render/BindingScene.h"
#include "tests/engine/render/dx9/Dx9TestSupport.h"

namespace {

using namespace Dx9Test;
using BindingTest::Floats;
using BindingTest::Scene;

// The scene's values as this back end's effect holds them after a bind.
class SceneBinding : public Dx9Fixture {
 protected:
  void SetUp() override {
    Dx9Fixture::SetUp();
    // A skip or fatal failure in the base only returns from the base, so it is tested here before
    // a device is opened.
    if (IsSkipped() || HasFatalFailure()) return;
    OpenDevice(new SceneViewport);
    if (HasFatalFailure()) return;
    material = std::make_unique<Material>(AssetLocation::MakeEmpty(0));
    MakeEffectMaterial("Scene.fx", BindingTest::SceneEffect("technique"), material.get());
    auto* data = dynamic_cast<CompiledMaterialRendererDataDX9*>(material->FindCompiledMaterial(0)->GetRendererData());
    ASSERT_NE(data, nullptr);
    // A plain pointer that adds no reference, used only while the material is alive.
    effect = data->effect;
  }
  void TearDown() override {
    // Left to the destructor, the material would outlive the base TearDown, since gtest destroys
    // the fixture afterwards.
    material.reset();
    Dx9Fixture::TearDown();
  }
  void Bind(const MaterialGlobalEnvironment& environment, RenderMeshObject* object = nullptr) {
    for (int group = 0; group < 2; ++group)
      Dx9()->UpdateMaterialParam(object, environment, effect, material->params, group);
  }
  std::vector<float> Get(const char* name, int count) {
    // The -1 fill keeps values that were not written apart from real zeros.
    std::vector<float> v(size_t(count), -1.0f);
    EXPECT_EQ(effect->GetFloatArray(name, v.data(), UINT(count)), S_OK) << name;
    return v;
  }

  std::unique_ptr<Material> material;
  ID3DXEffect* effect = nullptr;
};

TEST_F(SceneBinding, APointLightACameraAndASkinnedMeshReachTheEffect) {
  Scene scene;
  MaterialGlobalEnvironment environment;
  environment.light = scene.lamp.Get();
  environment.camera = scene.camera.Get();
  environment.worldTime = 12.5f;
  RenderTest::StartLog();
  Bind(environment, scene.body.Get());

  BindingTest::ExpectPointLightAndCamera([&](const char* name, int count) { return Get(name, count); });
  EXPECT_EQ(Get("SceneView", 16), Floats(scene.camera->view));
  EXPECT_EQ(Get("SceneProj", 16), Floats(scene.camera->projection));
  Mat4F inverse;
  Mat4Inverse(inverse, scene.camera->view);
  EXPECT_EQ(Get("InvSceneView", 16), Floats(inverse));
  EXPECT_EQ(Get("BoneMatrix", 32), scene.Palette());
  // The point light has no shadow map: its rows keep what they held.
  EXPECT_EQ(Get("ShadowMapView", 16), std::vector<float>(16, 0.0f));
  // This back end takes the time from the system clock and knows no "Color".
  const float now = float(Platform::timeGetTime()) / 1000.0f;
  // One second of tolerance covers the time between Bind and the reading of now; the environment's
  // 12.5 plays no part.
  EXPECT_NEAR(Get("WorldTime", 1)[0], now, 1.0f);
  EXPECT_EQ(Get("Shade", 4), (std::vector<float>{0.5f, 0.5f, 0.5f, 0.5f}));
  EXPECT_EQ(RenderTest::LogText().find("Setting Failed"), std::string::npos) << RenderTest::LogText();
}

TEST_F(SceneBinding, AShadowingSunGivesItsMapCameraAndHasNoReach) {
  Scene scene;
  MaterialGlobalEnvironment environment;
  environment.light = scene.sun.Get();
  Bind(environment);
  const Camera& shadow = *scene.sun->m_spShadowMap->shadowCamera;
  EXPECT_EQ(Get("ShadowMapView", 16), Floats(shadow.view));
  EXPECT_EQ(Get("ShadowMapProj", 16), Floats(shadow.projection));
  BindingTest::ExpectSunWithoutReach([&](const char* name, int count) { return Get(name, count); });
}

}  // namespace
