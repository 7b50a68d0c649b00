#include <filesystem>

#include "engine/asset/Asset.h"
#include "engine/asset/AssetService.h"
#include "engine/render/RenderingCanvas.h"
#include "engine/scene/Camera.h"
#include "engine/scene/MeshObject.h"
#include "engine/scene/SceneView.h"
#include "engine/scene/SkyOceanDrawing.h"
#include "tests/engine/render/dx11/Dx11TestSupport.h"

namespace {

using namespace Dx11Test;

// The sky box names its texture only by an asset location: the texture reaches the
// effect through the asset service the program installs into the render service.
class SkyAsset : public Dx11Fixture {
 protected:
  void SetUp() override {
    Dx11Fixture::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    InstallPainterData();
    ASSERT_TRUE(manager->AddService(std::make_unique<AssetService>()));
    assets = GetService<AssetService>();
    // Every face its own colour; the camera looks along +z, at the fifth.
    const uint8_t faces[6][3] = {{20, 200, 20}, {200, 200, 20}, {20, 20, 200}, {200, 20, 200}, {230, 20, 40},
                                 {20, 200, 200}};
    TestSupport::WriteFile("sky.dds", RenderTest::CubeMapDds(faces));
    assets->GetManager()->CreatePackage("Sky");
    AssetPackage* package = assets->GetManager()->GetPackage(0);
    ASSERT_NE(package, nullptr);
    ASSERT_TRUE(package->ImportAsset("sky.dds"));
    ASSERT_EQ(package->groups[AssetType::Texture].size(), 1u);
    // As the texture editor sets it: the sky's image is a cube map.
    static_cast<AssetTexture*>(package->groups[AssetType::Texture][0])->GetSourceTexture()->surfaceType =
        TextureSurface::Cube;
    settings.texture = package->groups[AssetType::Texture][0]->GetLocation();
    settings.drawing = &drawingSlot;

    camera = RefPtr<Camera>(new Camera);
    camera->params.nearPlane = 0.1f;
    camera->params.farPlane = 100.0f;
    camera->params.fov = 1.2f;
    camera->params.aspect = 1.0f;
    camera->UpdateProjection();
    camera->Update();
    view.SetCamera(camera);
  }
  void TearDown() override {
    if (viewport) viewport->scene = nullptr;
    delete drawingSlot;
    if (render) render->SetTextureAssetResolver(nullptr);
    Dx11Fixture::TearDown();
  }

  Rgb PaintCentre() {
    if (!viewport) {
      viewport = new SceneViewport;
      viewport->scene = [&](SceneViewport&) {
        if (!drawingSlot) drawingSlot = new SkyBoxDrawing;
        static_cast<SkyBoxDrawing*>(drawingSlot)->Draw(&view, settings);
      };
      OpenFrame(viewport);
    }
    const int start = viewport->frames;
    EXPECT_TRUE(PumpUntil([&] {
      manager->UpdateService();
      return viewport->frames >= start + 2;
    }));
    wxTheApp->Yield(true);
    WindowPixels pixels(frame->GetCanvas()->GetXWindow());
    return pixels.Ok() ? pixels.At(32, 32) : Rgb{-1, -1, -1};
  }

  AssetService* assets = nullptr;
  SkyBoxSettings settings;
  MemObj* drawingSlot = nullptr;
  RefPtr<Camera> camera;
  SceneView view;
  SceneViewport* viewport = nullptr;
};

TEST_F(SkyAsset, ASkyBoxTexturedFromAPackageAssetShowsItsTexture) {
  const Rgb before = PaintCentre();
  EXPECT_TRUE(Near(before, Rgb{0, 0, 0}, 8)) << "untextured without the asset side: " << before.r << ","
                                              << before.g << "," << before.b;
  render->SetTextureAssetResolver(assets);
  const Rgb c = PaintCentre();
  EXPECT_TRUE(Near(c, Rgb{230, 20, 40}, 8)) << c.r << "," << c.g << "," << c.b;
  // Turned to look straight up, it sees the face of +y.
  camera->LookAt(Vec3F(0, 1, 0), Vec3F(0, 0, 0), Vec3F(0, 0, 1));
  camera->Update();
  const Rgb up = PaintCentre();
  EXPECT_TRUE(Near(up, Rgb{20, 20, 200}, 8)) << up.r << "," << up.g << "," << up.b;
}

}  // namespace
