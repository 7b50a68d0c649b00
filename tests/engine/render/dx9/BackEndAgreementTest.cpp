#include "tests/engine/render/dx9/Dx9TestSupport.h"

#include <filesystem>

#include "engine/asset/Asset.h"
#include "engine/asset/AssetService.h"
#include "engine/render/RenderingCanvas.h"
#include "engine/render/dx11/DX11Renderer.h"
#include "engine/scene/Camera.h"
#include "engine/scene/DefaultScenePainter.h"
#include "engine/scene/GraphicsScene.h"
#include "engine/scene/Light.h"
#include "engine/scene/MeshObject.h"
#include "engine/scene/SceneView.h"
#include "engine/scene/SkyOceanDrawing.h"
#include "tests/engine/render/BindingScene.h"
#include "tests/engine/render/dx11/Dx11TestSupport.h"

namespace {

using Dx11Test::Rgb;
using Dx11Test::WindowPixels;
using namespace Tamrin;

// Both back ends' shipped effects and the painter's images where "../Data" finds them.
void InstallBothBackEnds() {
  namespace fs = std::filesystem;
  RenderTest::EnterExeFolder();
  const fs::path data = TestSupport::WorkDir().parent_path() / "Data" / "Shader";
  for (const char* folder : {"DX9", "DX11"}) {
    fs::create_directories(data / folder);
    for (const auto& entry : fs::directory_iterator(TestSupport::SourceDir() / "Data/Shader" / folder))
      fs::copy_file(entry.path(), data / folder / entry.path().filename(), fs::copy_options::overwrite_existing);
  }
  for (const char* name : {"Random.png", "ToonShader.jpg", "DefaultFont.png"})
    fs::copy_file(TestSupport::SourceDir() / "Data/Shader" / name, data / name, fs::copy_options::overwrite_existing);
  // The camera looks along +z, at the fifth face.
  const uint8_t faces[6][3] = {{60, 90, 180}, {70, 90, 160}, {90, 140, 230}, {50, 60, 70}, {40, 90, 200},
                               {40, 110, 200}};
  TestSupport::WriteFile("sky.dds", RenderTest::CubeMapDds(faces));
}

// One still scene: a lit sphere and a skinned square before a plane, under a
// shadowing sun and a point light, with the sky box around them, through a
// perspective camera, painted with shadows, occlusion and glow.
struct StillScene {
  StillScene() {
    lit->flags = Material::kLightEnable;
    lit->SetShaderCodePath("Default.fx");
    auto add = [&](RefPtr<Mesh> mesh, const Vec3F& at, const Vec3F& scale) {
      RefPtr<MeshObject> object(new MeshObject(mesh));
      object->transform.position = at;
      object->transform.scale = scale;
      object->materialInstance.AssignMaterial(lit.get());
      object->Update();
      scene.AddSceneObject(object, false);
    };
    add(Mesh::CreateQuad(), Vec3F(0, 0, 12), Vec3F(6, 6, 1));
    add(Mesh::CreateSphere(true, false, 24), Vec3F(0, 0, 10), Vec3F(1, 1, 1));
    // A square on its second bone, up and to the left; its first bone is far away, so a
    // bone index read wrongly puts it out of sight.
    far->name = "far";
    far->transform.position = Vec3F(100, 0, 10);
    near->name = "near";
    // Turned towards the sun, so it is brighter than the plane behind it.
    near->LookAt(Vec3F(-2.3f, 1.4f, 10.5f), Vec3F(-1.6f, 1.4f, 9.5f), Vec3F(0, 1, 0));
    rig->AddChild(far);
    rig->AddChild(near);
    RefPtr<MeshObject> square(new MeshObject(BindingTest::MakeSkinnedSquare(1)));
    auto* skin = new SkinningData;
    skin->bones.push_back({"far", nullptr, Mat4F::Identity()});
    skin->bones.push_back({"near", nullptr, Mat4F::Identity()});
    square->SetSkinningData(skin);
    square->materialInstance.AssignMaterial(lit.get());
    rig->AddChild(square);
    rig->Update();
    scene.AddSceneObject(rig, false);
    RefPtr<DirectionalLight> sun(new DirectionalLight);
    sun->diffuseColor = {200, 220, 255};
    sun->castShadow = true;
    sun->LookAt(Vec3F(-0.5f, -0.3f, 1), Vec3F(0, 0, 0), Vec3F(0, 1, 0));
    sun->Update();
    scene.AddSceneObject(sun, true);
    RefPtr<PointLight> lamp(new PointLight);
    lamp->diffuseColor = {40, 120, 255};
    lamp->radius = 3;
    lamp->transform.position = Vec3F(1.5f, -1, 11);
    lamp->Update();
    scene.AddSceneObject(lamp, true);
    camera->params.nearPlane = 1;
    camera->params.farPlane = 50;
    camera->params.fov = 0.8f;
    camera->params.aspect = 1;
    camera->UpdateProjection();
    camera->Update();
    view.SetCamera(camera);
    view.scene = &scene;
    view.Shadow = view.SSAO = view.Glow = view.ShowSkyBox = true;
  }
  ~StillScene() { scene.OnRemove(); }

  std::unique_ptr<Material> lit = std::make_unique<Material>(AssetLocation::MakeEmpty(0));
  RefPtr<SceneNode> rig{new SceneNode};
  RefPtr<SceneObject> far{new SceneObject};
  RefPtr<SceneObject> near{new SceneObject};
  GraphicsScene scene{nullptr};
  RefPtr<Camera> camera{new Camera};
  SceneView view;
};

// A level of a sky box, whose texture is an asset of a package, and a dim ambient light.
class SkyLevel : public ScenePaintLevel {
 public:
  ~SkyLevel() override { delete drawing; }
  float GetTotalTime() const override { return 0; }
  float GetFrameTime() const override { return 0; }
  LightingConfig* GetLightingConfig() const override { return nullptr; }
  bool GetAmbient(Vec3F& ambient) const override {
    ambient = Vec3F(0.1f, 0.1f, 0.1f);
    return true;
  }
  bool GetSkyBox(SkyBoxSettings& settings) const override {
    settings.texture = sky;
    settings.translation = Vec3F(0, 0, 0);
    settings.drawing = const_cast<MemObj**>(&drawing);
    return true;
  }
  bool GetOcean(OceanSettings&) const override { return false; }
  void DrawTeleportClones() override {}

  AssetLocation sky = AssetLocation::MakeEmpty(0);
  MemObj* drawing = nullptr;
};

// What one back end shows of the still scene in a 64 x 64 window: every fourth pixel.
// With `again`, the scene is then painted once without shadows, occlusion and glow and
// in wireframe, and once more as at first, and `again` takes what that last frame shows.
std::vector<Rgb> PaintWith(RenderService::RendererCreator creator, std::vector<Rgb>* again = nullptr) {
  std::vector<Rgb> samples;
  auto manager = std::make_unique<ServiceManager>();
  manager->AddService(std::make_unique<PostalService>());
  manager->AddService(std::make_unique<RenderService>(creator));
  manager->AddService(std::make_unique<RenderingCanvasService>());
  manager->AddService(std::make_unique<AssetService>());
  // As the program does at start-up.
  GetService<RenderService>()->SetTextureAssetResolver(GetService<AssetService>());
  AssetManager* assets = GetService<AssetService>()->GetManager();
  assets->CreatePackage("Sky");
  EXPECT_TRUE(assets->GetPackage(0)->ImportAsset("sky.dds"));
  static_cast<AssetTexture*>(assets->GetPackage(0)->groups[AssetType::Texture].at(0))->GetSourceTexture()->surfaceType =
      TextureSurface::Cube;
  SkyLevel level;
  level.sky = assets->GetPackage(0)->groups[AssetType::Texture].at(0)->GetLocation();
  {
    auto* viewport = new Dx9Test::SceneViewport;
    viewport->backgroundColor[3] = 255;
    auto* frame = new RenderingFrame(nullptr, "agreement", Vec2I(64, 64));
    frame->SetClientSize(64, 64);
    frame->RegisterMessageHandlers();
    GetService<RenderingCanvasService>()->AddCanvas(frame);
    frame->Show(true);
    Dx9Test::PumpUntil([&] { return frame->GetCanvas()->GetXWindow() != 0; });
    frame->SetViewport(viewport);
    // The effects compile once the device exists.
    Dx9Test::PumpUntil([&] {
      manager->UpdateService();
      return viewport->frames >= 1;
    });
    StillScene still;
    DefaultScenePainter painter;
    painter.Init();
    viewport->scene = [&](Dx9Test::SceneViewport& v) {
      painter.PaintToTarget(v.GetSwapChain()->GetRenderTargetGroup(), v.backgroundColor, still.view, &level, 1.0f,
                            Vec2I(v.width, v.height));
    };
    auto show = [&](std::vector<Rgb>& out) {
      const int start = viewport->frames;
      EXPECT_TRUE(Dx9Test::PumpUntil(
          [&] {
            manager->UpdateService();
            return viewport->frames >= start + 2;
          },
          5000));
      wxTheApp->Yield(true);
      WindowPixels pixels(frame->GetCanvas()->GetXWindow());
      if (pixels.Ok())
        for (int y = 2; y < 64; y += 4)
          for (int x = 2; x < 64; x += 4) out.push_back(pixels.At(x, y));
    };
    show(samples);
    if (again) {
      std::vector<Rgb> between;
      still.view.Shadow = still.view.SSAO = still.view.Glow = false;
      still.view.Wireframe = true;
      show(between);
      still.view.Shadow = still.view.SSAO = still.view.Glow = true;
      still.view.Wireframe = false;
      show(*again);
    }
    viewport->scene = nullptr;
    frame->Destroy();
    wxTheApp->Yield(true);
  }
  delete level.drawing;
  level.drawing = nullptr;
  manager->Shutdown();
  return samples;
}

TEST(BackEndAgreement, BothBackEndsPaintTheSameStillScene) {
  if (!std::getenv("DISPLAY")) GTEST_SKIP() << "needs an X display";
  InstallBothBackEnds();
  const std::vector<Rgb> dx11 = PaintWith(CreateDX11Renderer);
  const std::vector<Rgb> dx9 = PaintWith(CreateDX9Renderer);
  ASSERT_EQ(dx11.size(), 256u);
  ASSERT_EQ(dx9.size(), dx11.size());
  // The scene is not flat: lit, shadowed and dark places are all in it.
  int brightest = 0, darkest = 765;
  for (const Rgb& c : dx11) {
    brightest = std::max(brightest, c.r + c.g + c.b);
    darkest = std::min(darkest, c.r + c.g + c.b);
  }
  EXPECT_GT(brightest - darkest, 200);
  // The corners beyond the plane show the sky's texture.
  EXPECT_TRUE(Dx11Test::Near(dx11[0], Rgb{40, 90, 200}, 12))
      << dx11[0].r << "," << dx11[0].g << "," << dx11[0].b;
  int differing = 0;
  for (size_t i = 0; i < dx11.size(); ++i)
    if (!Dx11Test::Near(dx11[i], dx9[i], 10)) {
      ++differing;
      ADD_FAILURE() << "sample " << i % 16 << "," << i / 16 << ": DX11 " << dx11[i].r << "," << dx11[i].g << ","
                    << dx11[i].b << " DX9 " << dx9[i].r << "," << dx9[i].g << "," << dx9[i].b;
      if (differing > 8) break;
    }
}

// The device sends GL only what changed since the last draw: a frame painted with other
// passes and states in between must come out the same, to the byte.
TEST(BackEndAgreement, EachBackEndPaintsAFrameAgainTheSameAfterADifferentOne) {
  if (!std::getenv("DISPLAY")) GTEST_SKIP() << "needs an X display";
  InstallBothBackEnds();
  for (auto creator : {CreateDX11Renderer, CreateDX9Renderer}) {
    std::vector<Rgb> again;
    const std::vector<Rgb> first = PaintWith(creator, &again);
    ASSERT_EQ(first.size(), 256u);
    ASSERT_EQ(again.size(), first.size());
    int differing = 0;
    for (size_t i = 0; i < first.size(); ++i)
      if (first[i].r != again[i].r || first[i].g != again[i].g || first[i].b != again[i].b) {
        ++differing;
        ADD_FAILURE() << (creator == CreateDX11Renderer ? "DX11" : "DX9") << " sample " << i % 16 << ","
                      << i / 16 << ": first " << first[i].r << "," << first[i].g << "," << first[i].b
                      << " again " << again[i].r << "," << again[i].g << "," << again[i].b;
        if (differing > 8) break;
      }
  }
}

}  // namespace
