#include <wx/frame.h>


#include "engine/render/Mesh.h"
#include "engine/render/RenderingCanvas.h"
#include "engine/scene/Camera.h"
#include "engine/scene/DefaultScenePainter.h"
#include "engine/scene/GraphicsScene.h"
#include "engine/scene/MeshObject.h"
#include "engine/scene/SceneView.h"
#include "tests/engine/render/dx11/Dx11TestSupport.h"

namespace {

using namespace Dx11Test;

class PainterPixels : public Dx11Fixture {
 protected:
  void SetUp() override {
    Dx11Fixture::SetUp();
    // Without a display the fixture skips and no data folder exists to copy into.
    if (IsSkipped() || HasFatalFailure()) return;
    InstallPainterData();
  }
};

// The whole glow path: the scene goes to the scene targets, is copied onto the
// paint target and has the (empty) blurred glow added over it.
TEST_F(PainterPixels, AGlowPaintShowsTheSceneOverTheBackground) {
  GraphicsScene scene(nullptr);
  RefPtr<MeshObject> sphere(new MeshObject(Mesh::CreateSphere(true, false, 16)));
  sphere->transform.position = Vec3F(0, 0, 10);
  sphere->Update();
  scene.AddSceneObject(sphere, false);
  // Orthographic, 4 units across: the unit sphere covers the middle half.
  RefPtr<Camera> camera(new Camera);
  camera->params.orthographic = 1;
  camera->params.orthoWidth = camera->params.orthoHeight = 4.0f;
  camera->params.nearPlane = 1.0f;
  camera->params.farPlane = 50.0f;
  camera->UpdateProjection();
  camera->Update();
  SceneView view;
  view.SetCamera(camera);
  view.scene = &scene;
  view.Glow = true;
  DefaultScenePainter painter;
  painter.Init();

  auto* viewport = new SceneViewport;
  viewport->backgroundColor[2] = 120;
  viewport->backgroundColor[3] = 255;
  viewport->scene = [&](SceneViewport& v) {
    painter.PaintToTarget(v.GetSwapChain()->GetRenderTargetGroup(), v.backgroundColor, view, nullptr, 1.0f,
                          Vec2I(v.width, v.height));
  };
  OpenFrame(viewport);
  ASSERT_TRUE(PumpUntil([&] {
    manager->UpdateService();
    return viewport->frames >= 2;
  }));
  ASSERT_TRUE(painter.glowA);

  // Default.fx leaves the glow target to GL, so a faint glow may spread: the corners
  // keep the blue background under it (the combine adds), the sphere stays lit.
  auto lit = [](const Rgb& c) { return c.r > 120 && c.g > 120 && c.b > 120; };
  auto backdrop = [](const Rgb& c) { return c.b >= 115 && c.r < 60 && c.g < 60 && c.b > c.r + 80; };
  const unsigned long window = frame->GetCanvas()->GetXWindow();
  bool shown = PumpUntil([&] {
    manager->UpdateService();
    WindowPixels pixels(window);
    return pixels.Ok() && lit(pixels.At(32, 32)) && backdrop(pixels.At(3, 3)) &&
           backdrop(pixels.At(60, 60));
  });
  WindowPixels pixels(window);
  ASSERT_TRUE(pixels.Ok());
  const Rgb c = pixels.At(32, 32);
  const Rgb corner = pixels.At(3, 3);
  EXPECT_TRUE(shown) << "centre " << c.r << "," << c.g << "," << c.b << " corner " << corner.r << ","
                     << corner.g << "," << corner.b;
  viewport->scene = nullptr;
}

}  // namespace
