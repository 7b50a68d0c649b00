#pragma once

// What the back-end suites share when they draw into real windows: the services the
// program assembles for drawing, a small frame, a viewport that runs the test's
// drawing, and what the X server shows of a window.

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <thread>

#include <gtest/gtest.h>
#include <wx/app.h>
#include <wx/glcanvas.h>

#include "engine/core/Log.h"
#include "engine/core/PostalService.h"
#include "engine/core/ServiceManager.h"
#include "engine/render/Mesh.h"
#include "engine/render/RenderObject.h"
#include "engine/render/RenderService.h"
#include "engine/render/RenderingCanvas.h"
#include "engine/render/RenderingCanvasService.h"
#include "engine/render/RenderingFrame.h"
#include "engine/render/Viewport.h"
#include "tests/common/TestSupport.h"
#include "tests/engine/render/RenderTestSupport.h"
#include "tests/support/WindowPixels.h"

namespace RenderTest {

// The scene painter's effects of one back end's folder and its images, where "../Data"
// finds them from the program folder.
inline void InstallPainterData(const char* backEnd) {
  namespace fs = std::filesystem;
  const fs::path data = TestSupport::WorkDir().parent_path() / "Data" / "Shader";
  fs::create_directories(data / backEnd);
  for (const char* name : {"ShadowDepth.fx", "LightBuffer_DirLight.fx", "LightBuffer_PointLight.fx", "Blur.fx",
                           "Copy.fx", "ColorBlurCombine.fx", "SSAO.fx", "SkyBox.fx"})
    fs::copy_file(TestSupport::SourceDir() / "Data/Shader" / backEnd / name, data / backEnd / name,
                  fs::copy_options::overwrite_existing);
  for (const char* name : {"ToonShader.jpg", "Random.png"})
    fs::copy_file(TestSupport::SourceDir() / "Data/Shader" / name, data / name, fs::copy_options::overwrite_existing);
}

// The one event pump of the window suites: runs wx events until the condition holds or
// the deadline passes (a bound in milliseconds only lets what is queued through); the
// condition's last answer.
inline bool PumpUntil(const std::function<bool()>& done, int milliseconds = -1) {
  const auto end = std::chrono::steady_clock::now() +
                   (milliseconds < 0 ? TestSupport::Deadline() : std::chrono::milliseconds(milliseconds));
  while (std::chrono::steady_clock::now() < end) {
    wxTheApp->Yield(true);
    if (done()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  wxTheApp->Yield(true);
  return done();
}

// Asks the window to repaint and runs events until that paint was handled, by every
// handler the window has; false if no paint came before the deadline.
inline bool PaintOnce(wxWindow& window) {
  struct Counter {
    void OnPaint(wxPaintEvent& event) {
      ++paints;
      event.Skip();
    }
    int paints = 0;
  } counter;
  window.Bind(wxEVT_PAINT, &Counter::OnPaint, &counter);
  window.Refresh(false);
  window.Update();
  const bool painted = PumpUntil([&] { return counter.paints > 0; });
  window.Unbind(wxEVT_PAINT, &Counter::OnPaint, &counter);
  return painted;
}

using TestSupport::Near;
using TestSupport::Rgb;
using TestSupport::WindowPixels;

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

// A frame of the given client size on its own viewport, registered with the canvas
// service and shown; the caller destroys it.
inline RenderingFrame* OpenRenderingFrame(Viewport* viewport, int width, int height) {
  auto* frame = new RenderingFrame(nullptr, "test", Vec2I(width, height));
  frame->SetClientSize(width, height);
  frame->RegisterMessageHandlers();
  if (auto* canvases = GetService<RenderingCanvasService>()) canvases->AddCanvas(frame);
  frame->Show(true);
  PumpUntil([&] { return frame->GetCanvas()->GetXWindow() != 0; });
  frame->SetViewport(viewport);
  return frame;
}

// A test of the engine as a program assembles it: a fresh log, the services
// `AddServices` adds in the program's order, and the test's window. On tear-down the
// window goes first and the events still queued for it run while the services live.
template <class Frame>
class ServiceFixture : public testing::Test {
 protected:
  // Lays out what the services read (folders, data, config file) before the log starts.
  virtual void Prepare() {}
  virtual void AddServices(ServiceManager& services) = 0;

  void SetUp() override {
    if (!std::getenv("DISPLAY")) GTEST_SKIP() << "needs an X display";
    Prepare();
    StartLog();
    manager = std::make_unique<ServiceManager>();
    AddServices(*manager);
  }
  void TearDown() override {
    if (frame) frame->Destroy();
    frame = nullptr;
    if (manager) {
      wxTheApp->Yield(true);
      manager->Shutdown();
      manager.reset();
    }
    Log::Close();
  }

  std::unique_ptr<ServiceManager> manager;
  Frame* frame = nullptr;
};

// The engine as the program assembles it for drawing on one back end: post office,
// render service and the canvas service, with one small frame.
class BackEndFixture : public ServiceFixture<RenderingFrame> {
 protected:
  explicit BackEndFixture(RenderService::RendererCreator creator) : m_creator(creator) {}
  // Copies what the suite's tests read from "../Data".
  virtual void InstallData() = 0;

  void Prepare() override { InstallData(); }
  void AddServices(ServiceManager& services) override {
    services.AddService(std::make_unique<PostalService>());
    services.AddService(std::make_unique<RenderService>(m_creator));
    services.AddService(std::make_unique<RenderingCanvasService>());
  }
  void SetUp() override {
    ServiceFixture::SetUp();
    if (IsSkipped()) return;
    render = GetService<RenderService>();
    ASSERT_NE(render, nullptr);
  }
  void TearDown() override {
    // A paint may still come while the frame waits to be destroyed; the test's
    // objects are gone by then.
    if (frame)
      if (auto* scene = dynamic_cast<SceneViewport*>(frame->GetViewport())) scene->scene = nullptr;
    ServiceFixture::TearDown();
  }

  RenderingFrame* OpenFrame(Viewport* viewport, int width = 64, int height = 64) {
    frame = OpenRenderingFrame(viewport, width, height);
    return frame;
  }

  // One update pass, then the window events it caused.
  void Pass() {
    manager->UpdateService();
    wxTheApp->Yield(true);
  }

  // Opens the frame on the viewport and runs one pass, after which the device exists.
  void OpenDevice(Viewport* viewport) {
    OpenFrame(viewport);
    Pass();
    ASSERT_NE(render->GetRenderer(), nullptr);
    ASSERT_TRUE(render->GetRenderer()->IsDeviceCreated());
  }

  // A material (`into`, or a new one) of an effect written into the renderer's shader folder.
  Material* MakeEffectMaterial(const std::string& name, const std::string& source, Material* into = nullptr) {
    std::ofstream(render->GetRenderer()->GetShaderFolder() + name) << source;
    Material* material = into ? into : new Material(AssetLocation::MakeEmpty(0));
    material->SetShaderCodePath(name);
    return material;
  }

  RenderService* render = nullptr;

 private:
  RenderService::RendererCreator m_creator;
};

}  // namespace RenderTest
