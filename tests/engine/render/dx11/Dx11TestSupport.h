#pragma once

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <thread>

#include <gtest/gtest.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <wx/app.h>
#include <wx/glcanvas.h>

#include "engine/core/Log.h"
#include "engine/core/PostalService.h"
#include "engine/core/ServiceManager.h"
#include "engine/render/Mesh.h"
#include "engine/render/RenderObject.h"
#include "engine/render/RenderService.h"
#include "engine/render/RenderingCanvasService.h"
#include "engine/render/RenderingFrame.h"
#include "engine/render/Viewport.h"
#include "engine/render/dx11/DX11Renderer.h"
#include "tests/common/TestSupport.h"
#include "tests/engine/render/RenderTestSupport.h"

namespace Dx11Test {

using namespace Tamrin;

// The shipped effects and font, copied where "../Data" finds them from the program folder.
inline void InstallData(bool font = true) {
  namespace fs = std::filesystem;
  RenderTest::EnterExeFolder();
  const fs::path data = TestSupport::WorkDir().parent_path() / "Data" / "Shader";
  fs::create_directories(data / "DX11");
  for (const char* name : {"Default.fx", "Text.fx"})
    fs::copy_file(TestSupport::SourceDir() / "Data/Shader/DX11" / name, data / "DX11" / name,
                  fs::copy_options::overwrite_existing);
  if (font)
    fs::copy_file(TestSupport::SourceDir() / "Data/Shader/DefaultFont.png", data / "DefaultFont.png",
                  fs::copy_options::overwrite_existing);
}

// The scene painter's effects and images, beside the ones InstallData copies.
inline void InstallPainterData() {
  namespace fs = std::filesystem;
  const fs::path data = TestSupport::WorkDir().parent_path() / "Data" / "Shader";
  for (const char* name : {"ShadowDepth.fx", "LightBuffer_DirLight.fx", "LightBuffer_PointLight.fx", "Blur.fx",
                           "Copy.fx", "ColorBlurCombine.fx", "SSAO.fx", "SkyBox.fx"})
    fs::copy_file(TestSupport::SourceDir() / "Data/Shader/DX11" / name, data / "DX11" / name,
                  fs::copy_options::overwrite_existing);
  for (const char* name : {"ToonShader.jpg", "Random.png"})
    fs::copy_file(TestSupport::SourceDir() / "Data/Shader" / name, data / name, fs::copy_options::overwrite_existing);
}

// Runs wx events until the condition holds or two seconds pass.
inline bool PumpUntil(const std::function<bool()>& done, int milliseconds = 5000) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(milliseconds);
  while (std::chrono::steady_clock::now() < end) {
    wxTheApp->Yield(true);
    if (done()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  wxTheApp->Yield(true);
  return done();
}

struct Rgb {
  int r = 0, g = 0, b = 0;
};

// What the X server shows of a window.
class WindowPixels {
 public:
  explicit WindowPixels(unsigned long window) {
    m_display = XOpenDisplay(nullptr);
    if (!m_display) return;
    XWindowAttributes attributes;
    if (!XGetWindowAttributes(m_display, window, &attributes)) return;
    m_image = XGetImage(m_display, window, 0, 0, unsigned(attributes.width), unsigned(attributes.height), AllPlanes,
                        ZPixmap);
  }
  ~WindowPixels() {
    if (m_image) XDestroyImage(m_image);
    if (m_display) XCloseDisplay(m_display);
  }
  bool Ok() const { return m_image != nullptr; }
  int Width() const { return m_image ? m_image->width : 0; }
  int Height() const { return m_image ? m_image->height : 0; }
  Rgb At(int x, int y) const {
    unsigned long p = XGetPixel(m_image, x, y);
    return {int((p >> 16) & 0xff), int((p >> 8) & 0xff), int(p & 0xff)};
  }

 private:
  Display* m_display = nullptr;
  XImage* m_image = nullptr;
};

inline bool Near(const Rgb& a, const Rgb& b, int tolerance = 6) {
  return std::abs(a.r - b.r) <= tolerance && std::abs(a.g - b.g) <= tolerance && std::abs(a.b - b.b) <= tolerance;
}

// A mesh object at a chosen place, with whatever material it is given.
class TestMeshObject : public RenderMeshObject, public RenderWorldTransform {
 public:
  explicit TestMeshObject(RefPtr<Mesh> mesh) : m_mesh(std::move(mesh)) {}
  Mesh* GetMesh() const override { return m_mesh.Get(); }
  MaterialInstance& GetMaterialInstance() override { return instance; }
  const Mat4F& GetWorldMatrix() const override { return world; }
  MaterialInstance instance;
  Mat4F world = Mat4F::Identity();

 private:
  RefPtr<Mesh> m_mesh;
};

// A viewport that clears to its background colour, then runs the test's drawing, and
// counts the frames it drew.
class SceneViewport : public Viewport {
 public:
  void Draw() override {
    Renderer* renderer = Renderer::GetCurrent();
    renderer->SetRenderTargetGroup(GetSwapChain()->GetRenderTargetGroup());
    renderer->SetViewportSize(Vec2I(width, height));
    const uint32_t argb = 0xff000000u | uint32_t(backgroundColor[0]) << 16 | uint32_t(backgroundColor[1]) << 8 |
                          uint32_t(backgroundColor[2]);
    renderer->Clear(Renderer::kClearColor | Renderer::kClearDepth, argb, 1.0f, 0);
    if (scene) scene(*this);
    ++frames;
  }
  std::function<void(SceneViewport&)> scene;
  int frames = 0;
};

// The engine as the program assembles it for drawing: post office, render service on
// Direct3D 11 and the canvas service, with one small frame.
class Dx11Fixture : public testing::Test {
 protected:
  void SetUp() override {
    if (!std::getenv("DISPLAY")) GTEST_SKIP() << "needs an X display";
    InstallData(installFont);
    RenderTest::StartLog();
    manager = std::make_unique<ServiceManager>();
    manager->GetConfig().LoadINI("Config.ini");
    manager->AddService(std::make_unique<PostalService>());
    manager->AddService(std::make_unique<RenderService>(CreateDX11Renderer));
    manager->AddService(std::make_unique<RenderingCanvasService>());
    render = GetService<RenderService>();
    ASSERT_NE(render, nullptr);
  }
  void TearDown() override {
    // A paint may still come while the frame waits to be destroyed; the test's
    // objects are gone by then.
    if (frame)
      if (auto* scene = dynamic_cast<SceneViewport*>(frame->GetViewport())) scene->scene = nullptr;
    if (frame) frame->Destroy();
    frame = nullptr;
    if (manager) {
      wxTheApp->Yield(true);
      manager->Shutdown();
      manager.reset();
    }
    Log::Close();
  }

  RenderingFrame* OpenFrame(Viewport* viewport, int width = 64, int height = 64) {
    frame = new RenderingFrame(nullptr, "test", Vec2I(width, height));
    frame->SetClientSize(width, height);
    frame->RegisterMessageHandlers();
    if (auto* canvases = GetService<RenderingCanvasService>()) canvases->AddCanvas(frame);
    frame->Show(true);
    PumpUntil([&] { return frame->GetCanvas()->GetXWindow() != 0; });
    frame->SetViewport(viewport);
    return frame;
  }

  // One update pass, then the window events it caused.
  void Pass() {
    manager->UpdateService();
    wxTheApp->Yield(true);
  }

  DX11Renderer* Dx11() const { return dynamic_cast<DX11Renderer*>(render->GetRenderer()); }

  bool installFont = true;
  std::unique_ptr<ServiceManager> manager;
  RenderService* render = nullptr;
  RenderingFrame* frame = nullptr;
};

}  // namespace Dx11Test
