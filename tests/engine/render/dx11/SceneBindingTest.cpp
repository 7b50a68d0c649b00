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
    OpenFrame(new ClearViewport);
    Pass();
    ASSERT_TRUE(Dx11()->IsDeviceCreated());
    std::ofstream(Dx11()->GetShaderFolder() + "Scene.fx") << BindingTest::SceneEffect("technique11");
    material = std::make_unique<Material>(AssetLocation::MakeEmpty(0));
    material->SetShaderCodePath("Scene.fx");
    auto* data = dynamic_cast<CompiledMaterialRendererDataDX11*>(material->FindCompiledMaterial(0)->GetRendererData());
    ASSERT_NE(data, nullptr);
    effect = data->effect;
  }
  void TearDown() override {
    material.reset();
    Dx11Fixture::TearDown();
  }
  void Bind(const MaterialGlobalEnvironment& environment, RenderMeshObject* object = nullptr) {
    for (int group = 0; group < 2; ++group)
      Dx11()->UpdateMaterialParam(object, environment, effect, material->params, group);
  }
  std::vector<float> Vector(const char* name, int count) {
    float v[4] = {};
    EXPECT_EQ(effect->GetVariableByName(name)->AsVector()->GetFloatVector(v), S_OK) << name;
    return std::vector<float>(v, v + count);
  }
  float Scalar(const char* name) {
    float v = -1;
    EXPECT_EQ(effect->GetVariableByName(name)->AsScalar()->GetFloat(&v), S_OK) << name;
    return v;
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
  RenderTest::StartLog();
  Bind(environment);

  EXPECT_EQ(Vector("LightPos", 3), (std::vector<float>{3, 4, 5}));
  const std::vector<float> d = Vector("LightDirection", 3);
  EXPECT_NEAR(d[2], 1.0f, 1e-5);
  EXPECT_EQ(Vector("LightDiffuse", 3), (std::vector<float>{200 / 255.0f, 20 / 255.0f, 10 / 255.0f}));
  EXPECT_EQ(Vector("LightSpecular", 3), (std::vector<float>{51 / 255.0f, 0, 1}));
  EXPECT_FLOAT_EQ(Scalar("LightDimmer"), 0.7f);
  EXPECT_FLOAT_EQ(Scalar("PointLightRadius"), 12.0f);
  EXPECT_FLOAT_EQ(Scalar("PointLightFalloff"), 2.5f);
  EXPECT_EQ(Vector("CameraPos", 3), (std::vector<float>{0, 2, -20}));
  EXPECT_EQ(Vector("SceneFrustum", 4), (std::vector<float>{1.0f, 200.0f, 1.2f, 0.75f}));
  EXPECT_EQ(Vector("SceneFrustum2", 4), (std::vector<float>{30, 20, 0, 0}));
  EXPECT_FLOAT_EQ(Scalar("WorldTime"), 12.5f);
  EXPECT_EQ(RenderTest::LogText().find("Setting Failed"), std::string::npos) << RenderTest::LogText();
}

TEST_F(SceneBinding, ASunHasNoReachAndNoLightLeavesTheRestValues) {
  Scene scene;
  MaterialGlobalEnvironment environment;
  environment.light = scene.sun.Get();
  Bind(environment);
  EXPECT_FLOAT_EQ(Scalar("PointLightRadius"), 0.0f);
  EXPECT_FLOAT_EQ(Scalar("PointLightFalloff"), 0.0f);
  const std::vector<float> d = Vector("LightDirection", 3);
  EXPECT_NEAR(d[1], -std::sqrt(0.5f), 1e-5);
  EXPECT_NEAR(d[2], std::sqrt(0.5f), 1e-5);

  Bind(MaterialGlobalEnvironment());
  EXPECT_EQ(Vector("LightDirection", 3), (std::vector<float>{1, 0, 0}));
  EXPECT_EQ(Vector("LightDiffuse", 3), (std::vector<float>{0, 0, 0}));
  EXPECT_FLOAT_EQ(Scalar("LightDimmer"), 0.0f);
}

}  // namespace
