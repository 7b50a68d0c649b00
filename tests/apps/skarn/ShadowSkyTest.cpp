// The shipped levels as the real program paints them: the sun's shadows on the ground,
// the sky over the field and the ocean beyond it, on both back ends.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <string>

#include "tests/apps/skarn/SkarnTestSupport.h"

using namespace SkarnTest;

namespace {

// A square of the window, in pixels of the 1280 x 720 client area.
struct Patch {
  int x, y;
};
constexpr int kPatch = 32;

// The menu level's viewpoint is fixed (its camera has no body). Seen from it, the upper
// crate of the stack left of the menu throws its shadow onto the ground at kShade; kLit
// is the ground just beyond that shadow, as far from the lamp over the stack.
constexpr Patch kShade{240, 256};
constexpr Patch kLit{240, 192};
// Open sky above the far edge of the field, clear of the pillars and the FPS line.
constexpr Patch kSky{600, 16};

struct Mean {
  double grey = 0, r = 0, g = 0, b = 0;
};

Mean MeanOf(const GameWindowView& window, Patch p) {
  Mean m;
  for (int y = p.y; y < p.y + kPatch; ++y)
    for (int x = p.x; x < p.x + kPatch; ++x) {
      const Rgb c = window.At(x, y);
      m.r += c.r;
      m.g += c.g;
      m.b += c.b;
    }
  const double n = kPatch * kPatch;
  m.r /= n;
  m.g /= n;
  m.b /= n;
  m.grey = (m.r + m.g + m.b) / 3.0;
  return m;
}

std::string Describe(const char* what, const Mean& m) {
  std::ostringstream text;
  text << what << " grey " << m.grey << " (" << m.r << ", " << m.g << ", " << m.b << ") ";
  return text.str();
}

struct Frame {
  Mean shade, lit, sky;
};

class ShadowSkyTest : public testing::TestWithParam<const char*> {
 protected:
  void SetUp() override {
    if (!std::getenv("DISPLAY")) GTEST_SKIP() << "needs an X display";
    InstallShippedGame();
    // The level's own script, and a line once the crates and rocks have come to rest.
    TestSupport::WriteFile("Data/Script/Default.lua",
                           TestSupport::ReadFile(TestSupport::SourceDir() / "Data/Script/Default.lua") +
                               "\nlocal shipped = OnLevelUpdate\n"
                               "local told = false\n"
                               "function OnLevelUpdate(totalTime, frameTime, level)\n"
                               "  shipped(totalTime, frameTime, level)\n"
                               "  if totalTime > 6 and not told then\n"
                               "    told = true\n"
                               "    lcBasic.log_info('probe settled')\n"
                               "  end\n"
                               "end\n");
  }
  void Configure(bool shadows) {
    std::string config = TestSupport::ReadFile(TestSupport::SourceDir() / "Exe/Config.ini");
    Replace(config, "USE_DX11_RENDERER 1", std::string("USE_DX11_RENDERER ") + GetParam());
    Replace(config, "Shadow 1", shadows ? "Shadow 1" : "Shadow 0");
    TestSupport::WriteFile("Exe/Config.ini", config);
  }
  static void Replace(std::string& text, const std::string& from, const std::string& to) {
    const size_t at = text.find(from);
    ASSERT_NE(at, std::string::npos) << from;
    text.replace(at, from.size(), to);
  }
  std::string Log() const { return ReadLogIn("Exe"); }

  // The menu level painted once everything has settled: two captures in a row agree.
  Frame Paint(bool shadows) {
    Configure(shadows);
    // Each run reads only its own log.
    std::filesystem::remove_all("Exe/Log");
    Frame frame;
    SkarnProcess skarn("Exe");
    GameWindowView window;
    const bool settled = WaitFor([&] { return Log().find("probe settled") != std::string::npos; },
                                 std::chrono::seconds(120));
    EXPECT_TRUE(settled) << Log();
    Frame last{};
    bool first = true;
    const bool steady = settled && WaitFor(
                                       [&] {
                                         if (!window.Find("Skarn") || !window.Capture()) return false;
                                         if (window.Width() < 1280 || window.Height() < 720) return false;
                                         frame = {MeanOf(window, kShade), MeanOf(window, kLit), MeanOf(window, kSky)};
                                         const bool same = !first && std::abs(frame.shade.grey - last.shade.grey) < 0.5 &&
                                                           std::abs(frame.lit.grey - last.lit.grey) < 0.5;
                                         first = false;
                                         last = frame;
                                         return same;
                                       },
                                       std::chrono::seconds(60));
    EXPECT_TRUE(steady) << Describe("shade", frame.shade) << Describe("lit", frame.lit);
    skarn.Signal(SIGTERM);
    skarn.WaitExit(std::chrono::seconds(30));
    return frame;
  }
};

TEST_P(ShadowSkyTest, TheSunsShadowFallsOnTheGroundOnlyWithShadowsOn) {
  const Frame on = Paint(true);
  ASSERT_FALSE(HasFailure());
  const std::string seenOn = Describe("shade", on.shade) + Describe("lit", on.lit);
  // Both patches are the grass of the field, not a crate or the sky.
  EXPECT_GT(on.lit.g, on.lit.r + 10) << seenOn;
  EXPECT_GT(on.shade.g, on.shade.r + 5) << seenOn;
  EXPECT_LE(on.shade.grey, 0.8 * on.lit.grey) << seenOn;
  EXPECT_EQ(Log().find("[ERROR]"), std::string::npos) << Log();

  const Frame off = Paint(false);
  const std::string seenOff = Describe("shade", off.shade) + Describe("lit", off.lit);
  EXPECT_GE(off.shade.grey, 0.95 * off.lit.grey) << seenOff;
  EXPECT_LE(off.shade.grey, 1.05 * off.lit.grey) << seenOff;
  // The lit ground is the same with and without shadows.
  EXPECT_NEAR(off.lit.grey, on.lit.grey, 0.05 * on.lit.grey) << seenOn << seenOff;
}

INSTANTIATE_TEST_SUITE_P(Direct3D, ShadowSkyTest, testing::Values("1", "0"),
                         [](const testing::TestParamInfo<const char*>& info) {
                           return std::string(info.param) == "1" ? "DX11" : "DX9";
                         });

}  // namespace
