#include "tests/engine/render/dx9/Dx9TestSupport.h"

#include <sstream>
#include <string>

#include "tests/engine/render/PainterScenes.h"

namespace {

using namespace Dx9Test;

class PainterPixels : public Dx9Fixture {
 protected:
  void SetUp() override {
    Dx9Fixture::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    RenderTest::InstallPainterData("DX9");
  }
};

// The glow path paints into scene targets that this back end must clear itself: left
// as they were made, the whole view came out black.
TEST_F(PainterPixels, AGlowPaintShowsTheSceneOverTheBackground) {
  PainterTest::ExpectPaintShowsTheSphereOverTheBackground(*manager, [&](Viewport* v) { return OpenFrame(v); });
}

// The occlusion pass gives the viewport its full size back while its half-size target
// is still bound; the device refuses so large a viewport there, which was logged as
// an error at every paint.
TEST_F(PainterPixels, APaintWithOcclusionLogsNoError) {
  PainterTest::ExpectPaintShowsTheSphereOverTheBackground(
      *manager, [&](Viewport* v) { return OpenFrame(v); }, {.occlusion = true});
  std::istringstream log(RenderTest::LogText());
  for (std::string line; std::getline(log, line);)
    EXPECT_FALSE(line.find("[ERROR]") != std::string::npos && line.find("DX9Renderer") != std::string::npos)
        << line;
}

// One back buffer serves every window, as large as the largest: a smaller view is
// painted into its own part of it, with and without glow, not stretched over the whole.
TEST_F(PainterPixels, APaintBesideALargerWindowFillsItsOwnWindow) {
  auto* large = new SceneViewport;
  RenderingFrame* other = RenderTest::OpenRenderingFrame(large, 160, 120);
  ASSERT_TRUE(PumpUntil([&] {
    manager->UpdateService();
    return large->frames >= 1;
  }));
  ASSERT_GE(Dx9()->GetPresentParameters().BackBufferWidth, 160u);
  for (bool glow : {true, false}) {
    PainterTest::ExpectPaintShowsTheSphereOverTheBackground(
        *manager, [&](Viewport* v) { return OpenFrame(v); }, {.glow = glow});
    frame->Destroy();
    frame = nullptr;
  }
  other->Destroy();
}

}  // namespace
