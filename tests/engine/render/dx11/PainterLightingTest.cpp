#include <wx/frame.h>


#include "engine/render/Mesh.h"
#include "engine/render/RenderingCanvas.h"
#include "engine/scene/Animation.h"
#include "engine/scene/Camera.h"
#include "engine/scene/DefaultScenePainter.h"
#include "engine/scene/GraphicsScene.h"
#include "engine/scene/Light.h"
#include "engine/scene/MeshObject.h"
#include "engine/scene/SceneView.h"
#include "engine/scene/Skinning.h"
#include "tests/engine/render/BindingScene.h"
#include "tests/engine/render/PainterScenes.h"
#include "tests/engine/render/dx11/Dx11TestSupport.h"

namespace {

using namespace Dx11Test;

int Brightness(const Rgb& c) { return c.r + c.g + c.b; }

// The whole painter on a 64 x 64 window, looking down +z through an orthographic
// camera 4 units across (16 pixels a unit, the origin at pixel (32, 32)).
class PainterLighting : public Dx11Fixture {
 protected:
  void SetUp() override {
    Dx11Fixture::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    InstallPainterData();
    camera = PainterTest::MakeOrthographicCamera(4.0f);
    view.SetCamera(camera);
    view.scene = &scene;
    painter.Init();
    // Scene objects take the light buffer only with a material that asks for light.
    litMaterial = std::make_unique<Material>(AssetLocation::MakeEmpty(0));
    litMaterial->flags = Material::kLightEnable;
    litMaterial->SetShaderCodePath("Default.fx");
  }
  void TearDown() override {
    if (viewport) viewport->scene = nullptr;
    Dx11Fixture::TearDown();
  }

  RefPtr<MeshObject> Add(RefPtr<Mesh> mesh, const Vec3F& at, const Vec3F& scale = Vec3F(1, 1, 1)) {
    RefPtr<MeshObject> object(new MeshObject(mesh));
    object->transform.position = at;
    object->transform.scale = scale;
    object->materialInstance.AssignMaterial(litMaterial.get());
    object->Update();
    scene.AddSceneObject(object, false);
    return object;
  }
  // A plane facing the camera, 8 units wide, behind everything else.
  void AddBackdrop() { Add(Mesh::CreateQuad(), Vec3F(0, 0, 12), Vec3F(8, 8, 1)); }
  // A light travelling along the direction.
  RefPtr<DirectionalLight> AddSun(const Vec3F& direction) {
    RefPtr<DirectionalLight> sun(new DirectionalLight);
    sun->diffuseColor = {255, 255, 255};
    sun->LookAt(direction, Vec3F(0, 0, 0), Vec3F(0, 1, 0));
    sun->Update();
    scene.AddSceneObject(sun, true);
    return sun;
  }

  // Paints until two frames are shown and returns what the window holds.
  std::unique_ptr<WindowPixels> Paint() {
    if (!viewport) {
      viewport = new SceneViewport;
      viewport->backgroundColor[3] = 255;
      viewport->scene = [&](SceneViewport& v) {
        painter.PaintToTarget(v.GetSwapChain()->GetRenderTargetGroup(), v.backgroundColor, view, nullptr, 1.0f,
                              Vec2I(v.width, v.height));
      };
      OpenFrame(viewport);
    }
    const int start = viewport->frames;
    EXPECT_TRUE(PumpUntil([&] {
      manager->UpdateService();
      return viewport->frames >= start + 2;
    }));
    wxTheApp->Yield(true);
    return std::make_unique<WindowPixels>(frame->GetCanvas()->GetXWindow());
  }

  GraphicsScene scene{nullptr};
  RefPtr<Camera> camera;
  SceneView view;
  DefaultScenePainter painter;
  SceneViewport* viewport = nullptr;
  std::unique_ptr<Material> litMaterial;
};

// Scene-pixel helpers: x and y in world units, as the camera sees them.
int Px(float x) { return 32 + int(x * 16.0f); }
int Py(float y) { return 32 - int(y * 16.0f); }

TEST_F(PainterLighting, ASunLightsTheSideOfTheSphereItFaces) {
  AddBackdrop();
  Add(Mesh::CreateSphere(true, false, 24), Vec3F(0, 0, 10));
  // From the right, against the default effect's own upper-left light.
  AddSun(Vec3F(-1, 0, 0.3f));
  std::unique_ptr<WindowPixels> pixels = Paint();
  ASSERT_TRUE(pixels->Ok());
  const Rgb left = pixels->At(Px(-0.7f), Py(0)), right = pixels->At(Px(0.7f), Py(0));
  EXPECT_GT(Brightness(right), Brightness(left) + 150)
      << "left " << left.r << "," << left.g << "," << left.b << " right " << right.r << "," << right.g << ","
      << right.b;
  EXPECT_GT(right.r, 120);
}

TEST_F(PainterLighting, AShadowingSunDarkensThePlaneBehindTheSphere) {
  AddBackdrop();
  Add(Mesh::CreateSphere(true, false, 24), Vec3F(0, 0, 10));
  RefPtr<DirectionalLight> sun = AddSun(Vec3F(0.5f, 0, 1));
  sun->castShadow = true;
  view.Shadow = true;
  std::unique_ptr<WindowPixels> pixels = Paint();
  ASSERT_TRUE(pixels->Ok());
  ASSERT_NE(sun->m_spShadowMap, nullptr);
  // The sphere's shadow falls one unit to the right on the plane two units behind it.
  const Rgb shadowed = pixels->At(Px(1.5f), Py(0)), beside = pixels->At(Px(-1.5f), Py(0));
  const Rgb above = pixels->At(Px(1.5f), Py(1.6f));
  EXPECT_LT(Brightness(shadowed) * 10, Brightness(beside) * 6)
      << "shadowed " << Brightness(shadowed) << " beside " << Brightness(beside);
  EXPECT_TRUE(Near(above, beside, 12)) << "the plane away from the shadow is lit alike";

  // Without the view's shadows the same place is lit.
  view.Shadow = false;
  pixels = Paint();
  EXPECT_TRUE(Near(pixels->At(Px(1.5f), Py(0)), beside, 12));
  EXPECT_EQ(sun->m_spShadowMap, nullptr);
}

// Every pixel of the window, for comparing whole frames.
std::vector<uint32_t> AllPixels(const WindowPixels& pixels) {
  std::vector<uint32_t> all;
  for (int y = 0; y < pixels.Height(); ++y)
    for (int x = 0; x < pixels.Width(); ++x) {
      const Rgb c = pixels.At(x, y);
      all.push_back(uint32_t(c.r) << 16 | uint32_t(c.g) << 8 | uint32_t(c.b));
    }
  return all;
}

// The device sends GL only what changed since the last draw: a frame painted with
// other passes, states, targets and values in between must come out the same, to the byte.
TEST_F(PainterLighting, AFramePaintedAgainAfterADifferentOneIsTheSame) {
  AddBackdrop();
  Add(Mesh::CreateSphere(true, false, 24), Vec3F(0, 0, 10));
  RefPtr<DirectionalLight> sun = AddSun(Vec3F(0.5f, 0, 1));
  sun->castShadow = true;
  RefPtr<PointLight> lamp(new PointLight);
  lamp->diffuseColor = {255, 120, 40};
  lamp->radius = 3.5f;
  lamp->transform.position = Vec3F(-1.5f, 0, 11.5f);
  lamp->Update();
  scene.AddSceneObject(lamp, true);
  view.Shadow = view.SSAO = view.Glow = true;
  std::unique_ptr<WindowPixels> pixels = Paint();
  ASSERT_TRUE(pixels->Ok());
  const std::vector<uint32_t> first = AllPixels(*pixels);

  // Wireframe, no shadow map (it is deleted), no occlusion, no glow, the lights elsewhere.
  view.Shadow = view.SSAO = view.Glow = false;
  view.Wireframe = true;
  lamp->transform.position = Vec3F(1.5f, 1, 11.5f);
  lamp->Update();
  sun->LookAt(Vec3F(-0.5f, 0.2f, 1), Vec3F(0, 0, 0), Vec3F(0, 1, 0));
  sun->Update();
  pixels = Paint();
  ASSERT_TRUE(pixels->Ok());
  const std::vector<uint32_t> other = AllPixels(*pixels);
  EXPECT_NE(other, first) << "the frame in between must differ to prove anything";

  view.Shadow = view.SSAO = view.Glow = true;
  view.Wireframe = false;
  lamp->transform.position = Vec3F(-1.5f, 0, 11.5f);
  lamp->Update();
  sun->LookAt(Vec3F(0.5f, 0, 1), Vec3F(0, 0, 0), Vec3F(0, 1, 0));
  sun->Update();
  pixels = Paint();
  ASSERT_TRUE(pixels->Ok());
  const std::vector<uint32_t> again = AllPixels(*pixels);
  ASSERT_EQ(again.size(), first.size());
  size_t differing = 0;
  for (size_t i = 0; i < first.size(); ++i) differing += again[i] != first[i];
  EXPECT_EQ(differing, 0u) << "of " << first.size() << " pixels";
}

TEST_F(PainterLighting, APointLightFadesWithDistance) {
  AddBackdrop();
  RefPtr<PointLight> lamp(new PointLight);
  lamp->diffuseColor = {255, 255, 255};
  lamp->radius = 3.5f;
  lamp->fallOff = 1.0f;
  lamp->transform.position = Vec3F(-1.5f, 0, 11.5f);
  lamp->Update();
  scene.AddSceneObject(lamp, true);
  std::unique_ptr<WindowPixels> pixels = Paint();
  ASSERT_TRUE(pixels->Ok());
  const int near = Brightness(pixels->At(Px(-1.5f), Py(0)));
  const int middle = Brightness(pixels->At(Px(0.0f), Py(0)));
  const int far = Brightness(pixels->At(Px(1.5f), Py(0)));
  EXPECT_GT(near, middle + 30) << near << " " << middle << " " << far;
  EXPECT_GT(middle, far + 30) << near << " " << middle << " " << far;
}

TEST_F(PainterLighting, ASkinnedMeshPosedByItsAnimationMovesOnScreen) {
  AddSun(Vec3F(0, 0, 1));
  RefPtr<SceneNode> root(new SceneNode);
  RefPtr<SceneObject> bone(new SceneObject);
  bone->name = "bone";
  bone->transform.position = Vec3F(0, 0, 10);
  root->AddChild(bone);
  RefPtr<MeshObject> body(new MeshObject(BindingTest::MakeSkinnedSquare(0)));
  body->materialInstance.AssignMaterial(litMaterial.get());
  auto* skin = new SkinningData;
  skin->bones.push_back({"bone", nullptr, Mat4F::Identity()});
  body->SetSkinningData(skin);
  root->AddChild(body);
  root->Update();
  scene.AddSceneObject(root, false);
  Rgb rest, restAside;
  {
    std::unique_ptr<WindowPixels> pixels = Paint();
    ASSERT_TRUE(pixels->Ok());
    rest = pixels->At(Px(0), Py(0));
    restAside = pixels->At(Px(1.2f), Py(0));
  }
  EXPECT_FALSE(Near(rest, restAside, 20)) << "the square shows at rest";

  // One key at 0 s (rest), one at 0.01 s with the bone 1.2 units to the right.
  TopAnimSequenceNode sequence;
  sequence.name = "bone";
  sequence.duration = 1.0f;
  for (float x : {0.0f, 1.2f}) {
    TransformBlock key = bone->transform;
    key.position = Vec3F(x, 0, 10);
    sequence.keys.push_back(key);
  }
  bool finished = false;
  sequence.Play(bone.Get(), 0.5f, false, finished);
  root->Update();
  std::unique_ptr<WindowPixels> pixels = Paint();
  EXPECT_TRUE(Near(pixels->At(Px(1.2f), Py(0)), rest, 20)) << "the square moved with its bone";
  EXPECT_FALSE(Near(pixels->At(Px(0), Py(0)), rest, 20)) << "and left its rest place";
}

}  // namespace
