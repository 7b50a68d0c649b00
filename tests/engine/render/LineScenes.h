#pragma once

#include <functional>
#include <string>

#include "engine/render/Mesh.h"
#include "tests/engine/render/WindowTestSupport.h"

namespace LineTest {

using namespace Tamrin;
using RenderTest::Rgb;

// Three lines across a 64 x 64 window, drawn without a material as the editor draws
// its axes and gizmos: red through row 16, green through row 32, blue through row 48.
// Each colour is the four vertex-colour bytes in memory order.
inline void ExpectHelperLinesShowTheirColours(ServiceManager& manager,
                                              const std::function<RenderingFrame*(Viewport*)>& open) {
  // Pixel rows counted from the bottom, through their centres, in clip space.
  auto row = [](int fromBottom) { return -1.0f + (2.0f * float(fromBottom) + 1.0f) / 64.0f; };
  const Vec3F points[6] = {{-0.9f, row(47), 0.5f}, {0.9f, row(47), 0.5f}, {-0.9f, row(31), 0.5f},
                           {0.9f, row(31), 0.5f},  {-0.9f, row(15), 0.5f}, {0.9f, row(15), 0.5f}};
  auto bytes = [](uint32_t r, uint32_t g, uint32_t b) { return r | g << 8 | b << 16 | 255u << 24; };
  const uint32_t colours[3][2] = {{bytes(255, 0, 0), bytes(255, 0, 0)},
                                  {bytes(0, 255, 0), bytes(0, 255, 0)},
                                  {bytes(0, 0, 255), bytes(0, 0, 255)}};
  RenderTest::TestMeshObject lines(Mesh::CreateLineList(points, colours, 3));
  auto* viewport = new RenderTest::SceneViewport;
  viewport->backgroundColor[3] = 255;
  viewport->scene = [&](RenderTest::SceneViewport&) {
    Renderer* renderer = Renderer::GetCurrent();
    renderer->view = Mat4F::Identity();
    renderer->projection = Mat4F::Identity();
    renderer->Draw(&lines, MaterialGlobalEnvironment());
  };
  RenderingFrame* frame = open(viewport);
  const unsigned long window = frame->GetCanvas()->GetXWindow();
  const struct {
    int row;
    Rgb colour;
  } expected[] = {{16, {255, 0, 0}}, {32, {0, 255, 0}}, {48, {0, 0, 255}}};
  std::string seen;
  auto shows = [&] {
    RenderTest::WindowPixels pixels(window);
    if (!pixels.Ok()) return false;
    seen.clear();
    bool all = true;
    for (const auto& e : expected) {
      const Rgb c = pixels.At(32, e.row);
      seen += " row " + std::to_string(e.row) + ": " + std::to_string(c.r) + "," + std::to_string(c.g) + "," +
              std::to_string(c.b);
      all = all && RenderTest::Near(c, e.colour, 3);
    }
    return all;
  };
  EXPECT_TRUE(RenderTest::PumpUntil([&] {
    manager.UpdateService();
    return viewport->frames >= 2 && shows();
  })) << seen;
  viewport->scene = nullptr;
}

}  // namespace LineTest
