#include "tests/engine/render/dx9/Dx9TestSupport.h"

#include "tests/engine/render/GlowScene.h"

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
  GlowTest::ExpectGlowPaintShowsTheSphereOverTheBackground(*manager, [&](Viewport* v) { return OpenFrame(v); });
}

}  // namespace
