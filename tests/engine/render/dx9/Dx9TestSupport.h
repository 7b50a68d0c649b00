#pragma once

// The GL loader must come before wx brings in GL/gl.h.
#include "platform/d3d9/Impl.h"

#include <filesystem>
#include <string>
#include <vector>

#include "engine/render/dx9/DX9Renderer.h"
#include "engine/render/dx9/ResourceDX9.h"
#include "tests/common/TestSupport.h"
#include "tests/engine/render/WindowTestSupport.h"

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

using RenderTest::PumpUntil;
using RenderTest::SceneViewport;
using RenderTest::TestMeshObject;

// Post office, render service on Direct3D 9 and the canvas service, with one small frame.
class Dx9Fixture : public RenderTest::BackEndFixture {
 protected:
  Dx9Fixture() : BackEndFixture(CreateCountingDX9Renderer) {}
  void InstallData() override {
    Dx9Test::InstallData();
    CountingDX9Renderer::presents = 0;
  }
  DX9Renderer* Dx9() const { return dynamic_cast<DX9Renderer*>(render->GetRenderer()); }
};

}  // namespace Dx9Test
