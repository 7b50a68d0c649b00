#pragma once

#include <functional>
#include <string>

#include "engine/render/Mesh.h"
#include "engine/scene/Camera.h"
#include "engine/scene/DefaultScenePainter.h"
#include "engine/scene/GraphicsScene.h"
#include "engine/scene/MeshObject.h"
#include "engine/scene/SceneView.h"
#include "tests/engine/render/WindowTestSupport.h"

namespace PainterTest {

using namespace Tamrin;
using RenderTest::Rgb;

// Looks down +z from the origin, `across` units wide and high, seeing from 1 to 50.
inline RefPtr<Camera> MakeOrthographicCamera(float across) {
  RefPtr<Camera> camera(new Camera);
  camera->params.orthographic = 1;
  camera->params.orthoWidth = camera->params.orthoHeight = across;
  camera->params.nearPlane = 1.0f;
  camera->params.farPlane = 50.0f;
  camera->UpdateProjection();
  camera->Update();
  return camera;
}

// A unit sphere before an orthographic camera 4 units across, so it covers the middle
// half of a square view, painted by the whole painter with glow on.
struct SphereScene {
  SphereScene() {
    RefPtr<MeshObject> sphere(new MeshObject(Mesh::CreateSphere(true, false, 16)));
    sphere->transform.position = Vec3F(0, 0, 10);
    sphere->Update();
    scene.AddSceneObject(sphere, false);
    view.SetCamera(camera);
    view.scene = &scene;
    view.Glow = true;
    painter.Init();
  }
  ~SphereScene() { scene.OnRemove(); }

  void Paint(RenderTest::SceneViewport& v) {
    painter.PaintToTarget(v.GetSwapChain()->GetRenderTargetGroup(), v.backgroundColor, view, nullptr, 1.0f,
                          Vec2I(v.width, v.height));
  }

  GraphicsScene scene{nullptr};
  RefPtr<Camera> camera = MakeOrthographicCamera(4.0f);
  SceneView view;
  DefaultScenePainter painter;
};

// The sphere lit in the middle of a width x height picture, the blue background (0, 0,
// 120) in its corners. Default.fx leaves the glow target to GL, so a faint glow may
// spread: the corners keep the blue under it (the combine adds).
inline bool ShowsLitSphereOverBlue(const RenderTest::WindowPixels& pixels, int width, int height,
                                   std::string* seen) {
  if (!pixels.Ok()) return false;
  auto lit = [](const Rgb& c) { return c.r > 120 && c.g > 120 && c.b > 120; };
  auto backdrop = [](const Rgb& c) { return c.b >= 115 && c.r < 60 && c.g < 60 && c.b > c.r + 80; };
  const Rgb centre = pixels.At(width / 2, height / 2);
  const Rgb corners[2] = {pixels.At(3, 3), pixels.At(width - 4, height - 4)};
  if (seen)
    *seen = "centre " + std::to_string(centre.r) + "," + std::to_string(centre.g) + "," + std::to_string(centre.b) +
            " corner " + std::to_string(corners[0].r) + "," + std::to_string(corners[0].g) + "," +
            std::to_string(corners[0].b);
  return lit(centre) && backdrop(corners[0]) && backdrop(corners[1]);
}

struct PaintOptions {
  bool glow = true;
  bool occlusion = false;
};

// The whole painter in a 64 x 64 window that `open` shows. With glow the scene goes to
// the scene targets, is copied onto the paint target and has the (empty) blurred glow
// added over it; the sphere and the background must survive that as they do without.
inline void ExpectPaintShowsTheSphereOverTheBackground(ServiceManager& manager,
                                                       const std::function<RenderingFrame*(Viewport*)>& open,
                                                       PaintOptions options = {}) {
  SphereScene still;
  still.view.Glow = options.glow;
  still.view.SSAO = options.occlusion;
  auto* viewport = new RenderTest::SceneViewport;
  viewport->backgroundColor[2] = 120;
  viewport->backgroundColor[3] = 255;
  viewport->scene = [&](RenderTest::SceneViewport& v) { still.Paint(v); };
  RenderingFrame* frame = open(viewport);
  ASSERT_TRUE(RenderTest::PumpUntil([&] {
    manager.UpdateService();
    return viewport->frames >= 2;
  }));
  EXPECT_EQ(bool(still.painter.glowA), options.glow);
  const unsigned long window = frame->GetCanvas()->GetXWindow();
  std::string seen;
  EXPECT_TRUE(RenderTest::PumpUntil([&] {
    manager.UpdateService();
    return ShowsLitSphereOverBlue(RenderTest::WindowPixels(window), 64, 64, &seen);
  })) << seen << (options.glow ? " with glow" : " without glow");
  viewport->scene = nullptr;
}

}  // namespace PainterTest
