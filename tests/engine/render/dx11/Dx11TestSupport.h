#pragma once

#include <filesystem>

#include "engine/render/dx11/DX11Renderer.h"
#include "tests/common/TestSupport.h"
#include "tests/engine/render/WindowTestSupport.h"

namespace Dx11Test {

using namespace Tamrin;

// The shipped effects and font, copied where "../Data" finds them from the program folder.
inline void InstallData(bool font = true) {
  namespace fs = std::filesystem;
  RenderTest::EnterExeFolder();
  const fs::path data = TestSupport::WorkDir().parent_path() / "Data" / "Shader";
  fs::create_directories(data / "DX11");
  for (const char* name : {"Default.fx", "Text.fx", "TeleportClone.fx"})
    fs::copy_file(TestSupport::SourceDir() / "Data/Shader/DX11" / name, data / "DX11" / name,
                  fs::copy_options::overwrite_existing);
  if (font)
    fs::copy_file(TestSupport::SourceDir() / "Data/Shader/DefaultFont.png", data / "DefaultFont.png",
                  fs::copy_options::overwrite_existing);
}

// The scene painter's effects and images, beside the ones InstallData copies.
inline void InstallPainterData() { RenderTest::InstallPainterData("DX11"); }

using RenderTest::Near;
using RenderTest::PumpUntil;
using RenderTest::Rgb;
using RenderTest::SceneViewport;
using RenderTest::TestMeshObject;
using RenderTest::WindowPixels;

// The engine as the program assembles it for drawing, on Direct3D 11.
class Dx11Fixture : public RenderTest::BackEndFixture {
 protected:
  Dx11Fixture() : BackEndFixture(CreateDX11Renderer) {}
  void InstallData() override { Dx11Test::InstallData(installFont); }
  DX11Renderer* Dx11() const { return dynamic_cast<DX11Renderer*>(render->GetRenderer()); }

  bool installFont = true;
};

}  // namespace Dx11Test
