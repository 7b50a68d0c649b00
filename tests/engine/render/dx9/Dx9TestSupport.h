#pragma once

// The GL loader must come before wx brings in GL/gl.h.
#include "platform/d3d9/Impl.h"

#include <chrono>
#include <filesystem>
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
#include "engine/render/RenderingCanvasService.h"
#include "engine/render/RenderingFrame.h"
#include "engine/render/Viewport.h"
#include "engine/render/dx9/DX9Renderer.h"
#include "engine/render/dx9/ResourceDX9.h"
#include "tests/common/TestSupport.h"
#include "tests/engine/render/RenderTestSupport.h"

namespace Dx9Test {

using namespace Tamrin;

// The shipped effects, copied where "../Data" finds them from the program folder.
inline void InstallData() {
  namespace fs = std::filesystem;
  RenderTest::EnterExeFolder();
  const fs::path data = TestSupport::WorkDir().parent_path() / "Data" / "Shader";
  fs::create_directories(data / "DX9");
  for (const char* name : {"Default.fx", "Text.fx", "TeleportClone.fx"})
    fs::copy_file(TestSupport::SourceDir() / "Data/Shader/DX9" / name, data / "DX9" / name,
                  fs::copy_options::overwrite_existing);
  fs::copy_file(TestSupport::SourceDir() / "Data/Shader/DefaultFont.png", data / "DefaultFont.png",
                fs::copy_options::overwrite_existing);
}

inline bool PumpUntil(const std::function<bool()>& done, int milliseconds = 2000) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(milliseconds);
  while (std::chrono::steady_clock::now() < end) {
    wxTheApp->Yield(true);
    if (done()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  wxTheApp->Yield(true);
  return done();
}

// B, G, R, A bytes of one back-buffer pixel.
inline std::vector<int> BackBufferPixel(DX9Renderer* renderer, int x, int y) {
  IDirect3DSurface9* back = nullptr;
  if (FAILED(renderer->GetDevice()->GetBackBuffer(0, 0, D3DBACKBUFFER_TYPE_MONO, &back))) return {};
  std::vector<uint8_t> px;
  const bool ok = gl::Device::Get()->Read(static_cast<d3d9::SurfaceImpl*>(back)->Target(), 0, 0, px);
  const UINT width = static_cast<d3d9::SurfaceImpl*>(back)->desc.Width;
  back->Release();
  if (!ok) return {};
  const uint8_t* p = &px[(size_t(y) * width + size_t(x)) * 4];
  return {p[0], p[1], p[2], p[3]};
}

inline bool Near(const std::vector<int>& a, const std::vector<int>& b, int tolerance = 4) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (std::abs(a[i] - b[i]) > tolerance) return false;
  return true;
}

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

// A device resource that counts the reset hooks it sees.
class ResetProbe : public RendererData {
 public:
  bool IsDeviceDependent() override { return true; }
  bool OnBeforeDeviceReset() override {
    ++before;
    return true;
  }
  bool OnAfterDeviceReset() override {
    ++after;
    return true;
  }
  int before = 0, after = 0;
};

// Counts what reaches the renderer's Present.
class CountingDX9Renderer : public DX9Renderer {
 public:
  bool Present(Viewport* viewport) override {
    ++presents;
    return DX9Renderer::Present(viewport);
  }
  static inline int presents = 0;
};
inline Renderer* CreateCountingDX9Renderer() { return new CountingDX9Renderer; }

// A viewport that clears to its background colour, runs the test's drawing and counts frames.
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

// Post office, render service on Direct3D 9 and the canvas service, with one small frame.
class Dx9Fixture : public testing::Test {
 protected:
  void SetUp() override {
    if (!std::getenv("DISPLAY")) GTEST_SKIP() << "needs an X display";
    InstallData();
    RenderTest::StartLog();
    CountingDX9Renderer::presents = 0;
    manager = std::make_unique<ServiceManager>();
    manager->GetConfig().LoadINI("Config.ini");
    manager->AddService(std::make_unique<PostalService>());
    manager->AddService(std::make_unique<RenderService>(CreateCountingDX9Renderer));
    manager->AddService(std::make_unique<RenderingCanvasService>());
    render = GetService<RenderService>();
    ASSERT_NE(render, nullptr);
  }
  void TearDown() override {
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
  void Pass() {
    manager->UpdateService();
    wxTheApp->Yield(true);
  }
  DX9Renderer* Dx9() const { return dynamic_cast<DX9Renderer*>(render->GetRenderer()); }

  std::unique_ptr<ServiceManager> manager;
  RenderService* render = nullptr;
  RenderingFrame* frame = nullptr;
};

}  // namespace Dx9Test
