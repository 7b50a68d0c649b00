/*
 * Binds lights, a camera and the time to a compiled effect and reads the effect's variables back
 * to see what arrived. SetUp opens a device, compiles the scene effect into a material and borrows
 * the effect from it; each test then calls Bind and compares what Get returns. Nothing is drawn.
 */
#include <fstream>

#include "engine/render/dx11/MaterialDX11.h"
#include "tests/engine/render/BindingScene.h"
#include "tests/engine/render/dx11/Dx11TestSupport.h"

namespace {

using namespace Dx11Test;
using BindingTest::Scene;

// The scene's values as this back end's effect holds them after a bind.
class SceneBinding : public Dx11Fixture {
 protected:
  void SetUp() override {
    Dx11Fixture::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    OpenDevice(new ClearViewport);
    if (HasFatalFailure()) return;
    material = std::make_unique<Material>(AssetLocation::MakeEmpty(0));
    MakeEffectMaterial("Scene.fx", BindingTest::SceneEffect("technique11"), material.get());
    // The effect belongs to the compiled material's data, so the raw pointer is good only while
    // the material lives.
    auto* data = dynamic_cast<CompiledMaterialRendererDataDX11*>(material->FindCompiledMaterial(0)->GetRendererData());
    ASSERT_NE(data, nullptr);
    effect = data->effect;
  }
  void TearDown() override {
    // The material holds device objects, so it is released before the fixture takes the device
    // down.
    material.reset();
    Dx11Fixture::TearDown();
  }
  void Bind(const MaterialGlobalEnvironment& environment, RenderMeshObject* object = nullptr) {
    for (int group = 0; group < 2; ++group)
      Dx11()->UpdateMaterialParam(object, environment, effect, material->params, group);
  }
  // Scalars read as one float, vectors as up to four.
  std::vector<float> Get(const char* name, int count) {
    // Starting from -1 keeps a failed read from passing for a real 0.
    float v[4] = {-1, -1, -1, -1};
    ID3DX11EffectVariable* variable = effect->GetVariableByName(name);
    if (count == 1) EXPECT_EQ(variable->AsScalar()->GetFloat(v), S_OK) << name;
    else EXPECT_EQ(variable->AsVector()->GetFloatVector(v), S_OK) << name;
    return std::vector<float>(v, v + count);
  }

  std::unique_ptr<Material> material;
  ID3DX11Effect* effect = nullptr;
};

TEST_F(SceneBinding, APointLightAndACameraReachTheEffect) {
  Scene scene;
  MaterialGlobalEnvironment environment;
  environment.light = scene.lamp.Get();
  environment.camera = scene.camera.Get();
  environment.worldTime = 12.5f;
  // Logging starts just before the bind, so the search below covers its messages.
  RenderTest::StartLog();
  Bind(environment);

  BindingTest::ExpectPointLightAndCamera([&](const char* name, int count) { return Get(name, count); });
  EXPECT_EQ(Get("WorldTime", 1), std::vector<float>{12.5f});
  EXPECT_EQ(RenderTest::LogText().find("Setting Failed"), std::string::npos) << RenderTest::LogText();
}

TEST_F(SceneBinding, ASunHasNoReachAndNoLightLeavesTheRestValues) {
  Scene scene;
  MaterialGlobalEnvironment environment;
  environment.light = scene.sun.Get();
  Bind(environment);
  BindingTest::ExpectSunWithoutReach([&](const char* name, int count) { return Get(name, count); });

  // The same effect still holds the sun's values, so this bind has to overwrite them: black light,
  // no dimmer, and a direction that stays a unit vector.
  Bind(MaterialGlobalEnvironment());
  EXPECT_EQ(Get("LightDirection", 3), (std::vector<float>{1, 0, 0}));
  EXPECT_EQ(Get("LightDiffuse", 3), (std::vector<float>{0, 0, 0}));
  EXPECT_EQ(Get("LightDimmer", 1), std::vector<float>{0.0f});
}

}  // namespace
