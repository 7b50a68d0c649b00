#include "tests/engine/render/PainterScenes.h"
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

TEST_F(PainterPixels, AGlowPaintShowsTheSceneOverTheBackground) {
  PainterTest::ExpectPaintShowsTheSphereOverTheBackground(*manager, [&](Viewport* v) { return OpenFrame(v); });
}

}  // namespace
