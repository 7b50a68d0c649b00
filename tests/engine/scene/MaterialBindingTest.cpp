/*
 * Binds material parameters from a light, a camera, a skinned mesh or a texture asset and checks
 * the values that come out. A test fills an environment or an object, builds a parameter table,
 * and calls BindMaterialParamGroup with a sink that keeps what it is given by variable name. A
 * name found in the sink shows the bound floats or texture; a missing one shows that the binder
 * skipped the row. Scene objects are updated before the binding, since the values come from their
 * world and camera matrices.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <string>
#include <vector>

#include "engine/core/PostalService.h"
#include "engine/core/ServiceManager.h"
#include "engine/render/MaterialBinder.h"
#include "engine/render/RenderService.h"
#include "engine/scene/Camera.h"
#include "engine/scene/Light.h"
#include "engine/scene/MeshObject.h"
#include "engine/scene/Skinning.h"
#include "tests/engine/render/RenderTestSupport.h"
#include "tests/engine/scene/PainterTestSupport.h"

using namespace SceneTest;

namespace {

using B = MaterialParam::Binding;

// What the binder handed to the effect, by variable name.
struct Value {
  // The setter that was used: float, vector, matrix, matrices, texture or target. It tells a
  // render target from an ordinary texture, as both are kept in the texture field.
  std::string kind;
  std::vector<float> floats;
  // Holds no reference, so it is good for comparing only while the test keeps the texture alive.
  Texture* texture = nullptr;
};

// Takes the effect's place. Each setter reports success, and a second write to the same name
// replaces the first.
class RecordingSink : public MaterialParamSink {
 public:
  const char* LogTag() const override { return "Recording"; }
  bool SetFloat(const char* name, float value) override { return Put(name, "float", &value, 1); }
  bool SetVector(const char* name, const float* values, int count) override {
    return Put(name, "vector", values, count);
  }
  bool SetMatrix(const char* name, const Mat4F& m) override { return Put(name, "matrix", &m.m[0][0], 16); }
  // Reads the matrices as one run of floats, 16 for each, so two bones give 32 values.
  bool SetMatrixArray(const char* name, const Mat4F* m, uint32_t count) override {
    return Put(name, "matrices", &m->m[0][0], int(count) * 16);
  }
  // The bool pointer is left unwritten, so nothing comes back to the caller through it.
  bool SetTexture(const char* name, Texture* texture, bool*) override {
    values[name] = {"texture", {}, texture};
    return true;
  }
  bool SetRenderTarget(const char* name, Texture* texture, bool*) override {
    values[name] = {"target", {}, texture};
    return true;
  }
  bool Has(const std::string& name) const { return values.count(name) != 0; }
  // Asking for a name that was never set inserts an empty entry, after which Has says yes. Call
  // Has first where a name may be missing.
  const std::vector<float>& Floats(const std::string& name) { return values[name].floats; }

  std::map<std::string, Value> values;

 private:
  // Copies the floats, so the recorded values do not depend on how long the caller's data lives.
  bool Put(const char* name, const char* kind, const float* v, int count) {
    values[name] = {kind, std::vector<float>(v, v + count), nullptr};
    return true;
  }
};

// Flattens row by row, the same order in which the sink stores a matrix, so the two vectors can be
// compared directly.
std::vector<float> Floats(const Mat4F& m) { return std::vector<float>(&m.m[0][0], &m.m[0][0] + 16); }

// One parameter per binding, named after it.
MaterialParamTable TableOf(const std::vector<std::pair<const char*, uint32_t>>& rows) {
  MaterialParamTable table;
  for (const auto& [name, binding] : rows) {
    MaterialParam p;
    p.name = name;
    p.binding = binding;
    // The binding decides the group, and rows keep their order inside it. The asset test relies on
    // that order when it picks groups[0][0] and groups[0][1].
    p.group = MaterialParam::Binding::GroupOf(binding);
    table.groups[p.group].push_back(p);
  }
  return table;
}

// Bind offers the whole list each time, so a test can check which rows are left out as well as
// which are filled.
const std::vector<std::pair<const char*, uint32_t>> kSceneRows = {
    {"LightPos", B::LightPos},           {"LightDirection", B::LightDirection},
    {"LightDiffuse", B::LightDiffuse},   {"LightSpecular", B::LightSpecular},
    {"LightDimmer", B::LightDimmer},     {"ShadowMapView", B::ShadowMapView},
    {"ShadowMapProj", B::ShadowMapProj}, {"PointLightRadius", B::PointLightRadius},
    {"PointLightFalloff", B::PointLightFalloff}, {"ShadowMapTexture", B::ShadowMapTexture},
    {"CameraPos", B::CameraPos},         {"SceneView", B::SceneView},
    {"SceneProj", B::SceneProj},         {"SceneFrustum", B::SceneFrustum},
    {"SceneFrustum2", B::SceneFrustum2}, {"InvSceneView", B::InvSceneView},
};

class MaterialBinding : public testing::Test {
 protected:
  // Runs groups 0 and 1 into the same sink. The object may be null here because these rows take
  // their values from the environment.
  void Bind(const MaterialGlobalEnvironment& environment, RenderMeshObject* object = nullptr) {
    MaterialParamTable table = TableOf(kSceneRows);
    for (int group = 0; group < 2; ++group)
      BindMaterialParamGroup(sink, renderer, object, environment, table, group);
  }
  RenderTest::FakeRenderer renderer;
  RecordingSink sink;
};

TEST_F(MaterialBinding, APointLightGivesItsPlaceColoursStrengthAndReach) {
  RefPtr<PointLight> light(new PointLight);
  light->transform.position = Vec3F(3, 4, 5);
  // The target comes first, then the eye and the up vector: looking from (3, 4, 5) to (3, 4, 15)
  // gives the direction (0, 0, 1).
  light->LookAt(Vec3F(3, 4, 15), Vec3F(3, 4, 5), Vec3F(0, 1, 0));
  // Carries the position and rotation into the world matrix, which has to happen before the
  // binding.
  light->Update();
  light->diffuseColor = {10, 20, 200};  // blue, green, red
  light->specularColor = {255, 0, 51};
  light->intensity = 0.7f;
  light->radius = 12.0f;
  light->fallOff = 2.5f;
  MaterialGlobalEnvironment environment;
  environment.light = light.Get();
  Bind(environment);

  EXPECT_EQ(sink.Floats("LightPos"), (std::vector<float>{3, 4, 5}));
  const std::vector<float>& d = sink.Floats("LightDirection");
  ASSERT_EQ(d.size(), 3u);
  EXPECT_NEAR(d[0], 0, 1e-5);
  EXPECT_NEAR(d[1], 0, 1e-5);
  EXPECT_NEAR(d[2], 1, 1e-5);
  // The binder turns the bytes round to red, green, blue and divides by 255. The specular bytes
  // {255, 0, 51} come out as {0.2, 0, 1} in the same way.
  EXPECT_EQ(sink.Floats("LightDiffuse"), (std::vector<float>{200 / 255.0f, 20 / 255.0f, 10 / 255.0f}));
  EXPECT_EQ(sink.Floats("LightSpecular"), (std::vector<float>{51 / 255.0f, 0, 1}));
  EXPECT_EQ(sink.Floats("LightDimmer"), std::vector<float>{0.7f});
  EXPECT_EQ(sink.Floats("PointLightRadius"), std::vector<float>{12.0f});
  EXPECT_EQ(sink.Floats("PointLightFalloff"), std::vector<float>{2.5f});
  // No shadow map and no camera: those rows are left alone.
  for (const char* skipped : {"ShadowMapView", "ShadowMapProj", "ShadowMapTexture", "CameraPos", "SceneView",
                              "SceneProj", "SceneFrustum", "SceneFrustum2", "InvSceneView"})
    EXPECT_FALSE(sink.Has(skipped)) << skipped;
}

TEST_F(MaterialBinding, ADirectionalLightHasNoRadiusNorFalloffAndItsDirectionIsNormalised) {
  RefPtr<DirectionalLight> light(new DirectionalLight);
  // A scale of 2 would stretch a direction taken straight from the matrix. The expected one, from
  // the origin towards (1, -1, 0), has length 1 and parts of about 0.707 and -0.707.
  light->transform.scale = Vec3F(2, 2, 2);
  light->LookAt(Vec3F(1, -1, 0), Vec3F(0, 0, 0), Vec3F(0, 0, 1));
  light->Update();
  MaterialGlobalEnvironment environment;
  environment.light = light.Get();
  Bind(environment);

  const std::vector<float>& d = sink.Floats("LightDirection");
  ASSERT_EQ(d.size(), 3u);
  EXPECT_NEAR(d[0], std::sqrt(0.5f), 1e-5);
  EXPECT_NEAR(d[1], -std::sqrt(0.5f), 1e-5);
  EXPECT_NEAR(d[2], 0, 1e-5);
  // A directional light's own radius defaults to -1, but the row gets 0, as it does for the
  // fall-off.
  EXPECT_EQ(sink.Floats("PointLightRadius"), std::vector<float>{0.0f});
  EXPECT_EQ(sink.Floats("PointLightFalloff"), std::vector<float>{0.0f});
  EXPECT_EQ(sink.Floats("LightDimmer"), std::vector<float>{1.0f});
}

TEST_F(MaterialBinding, WithoutALightTheLightRowsTakeTheirRestValues) {
  Bind(MaterialGlobalEnvironment());
  EXPECT_EQ(sink.Floats("LightPos"), (std::vector<float>{0, 0, 0}));
  // The rest direction has length 1 rather than 0, unlike the other vectors here, so it is still a
  // usable direction.
  EXPECT_EQ(sink.Floats("LightDirection"), (std::vector<float>{1, 0, 0}));
  EXPECT_EQ(sink.Floats("LightDiffuse"), (std::vector<float>{0, 0, 0}));
  EXPECT_EQ(sink.Floats("LightSpecular"), (std::vector<float>{0, 0, 0}));
  EXPECT_EQ(sink.Floats("LightDimmer"), std::vector<float>{0.0f});
  EXPECT_EQ(sink.Floats("PointLightRadius"), std::vector<float>{0.0f});
  // The shadow rows have no rest values: without a light nothing is written to them.
  EXPECT_FALSE(sink.Has("ShadowMapView"));
  EXPECT_FALSE(sink.Has("ShadowMapTexture"));
}

TEST_F(MaterialBinding, AShadowingLightGivesItsMapsCameraAndTexture) {
  RefPtr<DirectionalLight> light(new DirectionalLight);
  light->castShadow = true;
  light->shadowMapWidth = 256;
  light->shadowMapHeight = 128;
  // The light looks straight down, so z serves as the up vector. The usual y would be parallel to
  // the view direction and could not fix the rotation.
  light->LookAt(Vec3F(0, -1, 0), Vec3F(0, 0, 0), Vec3F(0, 0, 1));
  light->Update();
  // Makes the map at the size set above. FitCamera then sets its camera up for the casters, and
  // both steps must come before the binding that hands out that camera's matrices.
  ASSERT_TRUE(light->PrepareShadowMap());
  ShadowMap* map = light->m_spShadowMap;
  ASSERT_NE(map, nullptr);
  AABBSphereBound casters;
  casters.SetFromPoints(Vec3F(-3, 1, 0), Vec3F(3, 9, 0));
  map->FitCamera(casters, *light);
  MaterialGlobalEnvironment environment;
  environment.light = light.Get();
  Bind(environment);

  EXPECT_EQ(sink.Floats("ShadowMapView"), Floats(map->shadowCamera->view));
  EXPECT_EQ(sink.Floats("ShadowMapProj"), Floats(map->shadowCamera->projection));
  // The map goes in through SetRenderTarget, not SetTexture. A second variable, with _Size added
  // to the name, gets its width and height.
  EXPECT_EQ(sink.values["ShadowMapTexture"].kind, "target");
  EXPECT_EQ(sink.values["ShadowMapTexture"].texture, map->renderTargetTexture.Get());
  EXPECT_EQ(sink.Floats("ShadowMapTexture_Size"), (std::vector<float>{256, 128}));
}

TEST_F(MaterialBinding, TheEnvironmentCameraGivesItsPlaceMatricesAndFrustum) {
  RefPtr<Camera> camera = MakeViewCamera();
  // Set after MakeViewCamera has built the projection, so that matrix stays as it was; the two
  // sizes show up in SceneFrustum2.
  camera->params.orthoWidth = 30;
  camera->params.orthoHeight = 20;
  MaterialGlobalEnvironment environment;
  environment.camera = camera.Get();
  Bind(environment);

  EXPECT_EQ(sink.Floats("CameraPos"), (std::vector<float>{0, 0, -20}));
  EXPECT_EQ(sink.Floats("SceneView"), Floats(camera->view));
  EXPECT_EQ(sink.Floats("SceneProj"), Floats(camera->projection));
  // The order is near plane, far plane, field of view and aspect. SceneFrustum2 holds the ortho
  // width and height, then two zeros.
  EXPECT_EQ(sink.Floats("SceneFrustum"), (std::vector<float>{1.0f, 200.0f, 1.2f, 0.75f}));
  EXPECT_EQ(sink.Floats("SceneFrustum2"), (std::vector<float>{30, 20, 0, 0}));
  Mat4F inverse;
  Mat4Inverse(inverse, camera->view);
  EXPECT_EQ(sink.Floats("InvSceneView"), Floats(inverse));
  // The inverse view takes the view origin back to the camera's place.
  EXPECT_NEAR(inverse.m[3][2], -20.0f, 1e-4);
}

TEST_F(MaterialBinding, ASkinnedMeshGivesItsWholePaletteAndOthersNone) {
  RefPtr<SceneNode> root(new SceneNode);
  RefPtr<SceneObject> upper(new SceneObject), lower(new SceneObject);
  upper->name = "upper";
  lower->name = "lower";
  upper->transform.position = Vec3F(0, 2, 0);
  lower->transform.position = Vec3F(5, 0, 0);
  root->AddChild(upper);
  root->AddChild(lower);
  RefPtr<MeshObject> body(new MeshObject(Mesh::CreateSphere(false, false, 4)));
  auto* skin = new SkinningData;
  // The bone's object pointer starts out null, and the bone is matched by its name to an object
  // under root. The matrix is the bone's offset.
  skin->bones.push_back({"upper", nullptr, Translation(0, 0, 1)});
  skin->bones.push_back({"lower", nullptr, Mat4F::Identity()});
  body->SetSkinningData(skin);
  root->AddChild(body);
  // Runs once everything is attached, because the palette is built from the world matrices of the
  // bones' objects.
  root->Update();

  MaterialParamTable table = TableOf({{"BoneMatrix", B::BoneMatrix}});
  BindMaterialParamGroup(sink, renderer, body.Get(), MaterialGlobalEnvironment(), table, 1);
  Mat4F first;
  // The offset is applied first, then the world matrix: (0, 0, 1) and (0, 2, 0) add up to a move
  // of (0, 2, 1). The second bone has an identity offset, so its entry is its world matrix, a move
  // of (5, 0, 0). The palette keeps the order of skin->bones.
  Mat4Multiply(first, Translation(0, 0, 1), upper->worldMatrix);
  std::vector<float> expected = Floats(first);
  const std::vector<float> second = Floats(lower->worldMatrix);
  expected.insert(expected.end(), second.begin(), second.end());
  EXPECT_EQ(sink.values["BoneMatrix"].kind, "matrices");
  EXPECT_EQ(sink.Floats("BoneMatrix"), expected);

  // A mesh without skinning data leaves the row alone, though the same table asks for it.
  RecordingSink plain;
  RefPtr<MeshObject> rigid(new MeshObject(Mesh::CreateSphere(false, false, 4)));
  BindMaterialParamGroup(plain, renderer, rigid.Get(), MaterialGlobalEnvironment(), table, 1);
  EXPECT_FALSE(plain.Has("BoneMatrix"));
}

// A texture chosen by asset location is taken from the installed asset side each
// bind, and never stored in the parameter.
class OneTextureAsset : public TextureAssetResolver {
 public:
  Texture* ResolveTexture(const AssetLocation& location) override {
    // Counts each question, misses included. The match looks at the guid alone, and the pointer
    // returned is still owned by the texture field.
    ++asked;
    return location.guid == known.guid ? texture.Get() : nullptr;
  }
  AssetLocation known = AssetLocation::MakeEmpty(AssetLocation::kTextureType);
  // The buffer holds 4 x 2 pixels of 4 bytes each, which makes the 32.
  RefPtr<SourceTexture> texture{SourceTexture::CreateFromColorBuffer(Vec2I(4, 2), std::vector<uint8_t>(32, 9), 0)};
  int asked = 0;
};

TEST(MaterialTextureRule, AnAssetTextureIsFoundThroughTheRenderService) {
  ServiceManager manager;
  manager.AddService(std::make_unique<PostalService>());
  manager.AddService(std::make_unique<RenderService>([]() -> Renderer* { return new RenderTest::FakeRenderer; }));
  auto* render = GetService<RenderService>();
  ASSERT_NE(render, nullptr);
  OneTextureAsset assets;
  MaterialParamTable table = TableOf({{"Diffuse", B::DiffuseTexture}, {"Missing", B::Texture}});
  table.groups[0][0].textureLocation = assets.known;
  table.groups[0][1].textureLocation = AssetLocation::MakeEmpty(AssetLocation::kTextureType);

  RecordingSink before;
  BindMaterialParamGroup(before, *render->GetRenderer(), nullptr, MaterialGlobalEnvironment(), table, 0);
  EXPECT_TRUE(before.values.empty()) << "nothing is bound while no asset side is installed";

  render->SetTextureAssetResolver(&assets);
  RecordingSink sink;
  BindMaterialParamGroup(sink, *render->GetRenderer(), nullptr, MaterialGlobalEnvironment(), table, 0);
  EXPECT_EQ(sink.values["Diffuse"].texture, assets.texture.Get());
  EXPECT_EQ(sink.Floats("Diffuse_Size"), (std::vector<float>{4, 2}));
  EXPECT_FALSE(sink.Has("Missing"));
  // One question for each of the two parameters, both from the second bind; the first ran before
  // the resolver was installed.
  EXPECT_EQ(assets.asked, 2);
  EXPECT_EQ(table.groups[0][0].texture.Get(), nullptr);
  // The local assets is declared after manager and so is destroyed before it. Removing it here
  // keeps the service from holding a pointer to a dead object.
  render->SetTextureAssetResolver(nullptr);
  manager.Shutdown();
}

}  // namespace
