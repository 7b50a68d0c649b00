// The shipped levels as the real program paints them: the sun's shadows on the ground,
// the sky over the field and the ocean beyond it, on both back ends.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <functional>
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
// The sea between the far edge of the field and the horizon, between the pillars.
constexpr Patch kSea{600, 60};
// From where the new game's character comes to rest: open sky above the field, clear
// of the pillars, the orb and the guard's round.
constexpr Patch kSky{760, 100};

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

// The largest change of one pixel of the patch between two pictures of it.
int LargestChange(const std::vector<Rgb>& a, const std::vector<Rgb>& b) {
  int largest = 0;
  for (size_t i = 0; i < a.size() && i < b.size(); ++i)
    largest = std::max({largest, std::abs(a[i].r - b[i].r), std::abs(a[i].g - b[i].g), std::abs(a[i].b - b[i].b)});
  return largest;
}

std::vector<Rgb> PixelsOf(const GameWindowView& window, Patch p) {
  std::vector<Rgb> pixels;
  for (int y = p.y; y < p.y + kPatch; ++y)
    for (int x = p.x; x < p.x + kPatch; ++x) pixels.push_back(window.At(x, y));
  return pixels;
}

std::string Describe(const char* what, const Mean& m) {
  std::ostringstream text;
  text << what << " grey " << m.grey << " (" << m.r << ", " << m.g << ", " << m.b << ") ";
  return text.str();
}

class ShadowSkyTest : public ShippedGameTest, public testing::WithParamInterface<const char*> {
 protected:

  // Plays the level (Default or Stage1) on this back end until its bodies have come to
  // rest, then hands `look` the game window while the program still runs.
  void Play(const std::string& level, bool shadows, const std::function<void(GameWindowView&)>& look) {
    std::string config = TestSupport::ReadFile(TestSupport::SourceDir() / "Exe/Config.ini");
    ReplaceOnce(config, "USE_DX11_RENDERER 1", std::string("USE_DX11_RENDERER ") + GetParam());
    ReplaceOnce(config, "Shadow 1", shadows ? "Shadow 1" : "Shadow 0");
    ReplaceOnce(config, "InitialLevel ../Data/Level/Default.lvl", "InitialLevel ../Data/Level/" + level + ".lvl");
    TestSupport::WriteFile("Exe/Config.ini", config);
    // The level's own script, and a line once the crates, rocks and the character rest.
    const std::string script = "Data/Script/" + level + ".lua";
    TestSupport::WriteFile(script, TestSupport::ReadFile(TestSupport::SourceDir() / script) +
                                       "\nlocal shipped = OnLevelUpdate\n"
                                       "local told = false\n"
                                       "function OnLevelUpdate(totalTime, frameTime, level)\n"
                                       "  shipped(totalTime, frameTime, level)\n"
                                       "  if totalTime > 6 and not told then\n"
                                       "    told = true\n"
                                       "    lcBasic.log_info('probe settled')\n"
                                       "  end\n"
                                       "end\n");
    // Each run reads only its own log.
    std::filesystem::remove_all("Exe/Log");
    SkarnProcess skarn("Exe");
    GameWindowView window;
    const bool settled = WaitFor([&] { return Log().find("probe settled") != std::string::npos; });
    ASSERT_TRUE(settled) << Log();
    ASSERT_TRUE(WaitFor(
        [&] { return window.Find("Skarn") && window.Capture() && window.Width() >= 1280 && window.Height() >= 720; }));
    look(window);
    skarn.Signal(SIGTERM);
    skarn.WaitExit();
    EXPECT_EQ(Log().find("[ERROR]"), std::string::npos) << Log();
  }

  struct Ground {
    Mean shade, lit;
  };
  // The two ground patches once two captures in a row agree.
  Ground GroundOfMenuLevel(bool shadows) {
    Ground ground;
    Play("Default", shadows, [&](GameWindowView& window) {
      Ground last{};
      bool first = true;
      const bool steady = WaitFor(
          [&] {
            if (!window.Capture()) return false;
            ground = {MeanOf(window, kShade), MeanOf(window, kLit)};
            const bool same = !first && std::abs(ground.shade.grey - last.shade.grey) < 0.5 &&
                              std::abs(ground.lit.grey - last.lit.grey) < 0.5;
            first = false;
            last = ground;
            return same;
          });
      EXPECT_TRUE(steady) << Describe("shade", ground.shade) << Describe("lit", ground.lit);
    });
    return ground;
  }
};

TEST_P(ShadowSkyTest, TheSunsShadowFallsOnTheGroundOnlyWithShadowsOn) {
  const Ground on = GroundOfMenuLevel(true);
  ASSERT_FALSE(HasFailure());
  const std::string seenOn = Describe("shade", on.shade) + Describe("lit", on.lit);
  // Both patches are the grass of the field, not a crate or the sky.
  EXPECT_GT(on.lit.g, on.lit.r + 10) << seenOn;
  EXPECT_GT(on.shade.g, on.shade.r + 5) << seenOn;
  EXPECT_LE(on.shade.grey, 0.8 * on.lit.grey) << seenOn;

  const Ground off = GroundOfMenuLevel(false);
  const std::string seenOff = Describe("shade", off.shade) + Describe("lit", off.lit);
  EXPECT_GE(off.shade.grey, 0.95 * off.lit.grey) << seenOff;
  EXPECT_LE(off.shade.grey, 1.05 * off.lit.grey) << seenOff;
  // The lit ground is the same with and without shadows.
  EXPECT_NEAR(off.lit.grey, on.lit.grey, 0.05 * on.lit.grey) << seenOn << seenOff;
}

// Beyond the menu level's field lies the sea: bluish water whose waves move.
TEST_P(ShadowSkyTest, TheSeaBeyondTheFieldMovesWithItsWaves) {
  Play("Default", true, [&](GameWindowView& window) {
    const std::vector<Rgb> first = PixelsOf(window, kSea);
    const Mean sea = MeanOf(window, kSea);
    EXPECT_GT(sea.grey, 40) << Describe("sea", sea);
    EXPECT_GT(sea.b, sea.r + 20) << Describe("sea", sea);
    int change = 0;
    EXPECT_TRUE(WaitFor(
        [&] {
          if (!window.Capture()) return false;
          change = LargestChange(first, PixelsOf(window, kSea));
          return change > 6;
        }))
        << "the water stays still: " << change;
  });
}

// The new game's sky is the generated cube map: light and blue above the horizon.
TEST_P(ShadowSkyTest, TheSkyOverTheFieldIsNotBlack) {
  Play("Stage1", true, [&](GameWindowView& window) {
    const Mean sky = MeanOf(window, kSky);
    EXPECT_GT(sky.grey, 100) << Describe("sky", sky);
    EXPECT_GT(sky.b, sky.r + 20) << Describe("sky", sky);
  });
}

INSTANTIATE_TEST_SUITE_P(Direct3D, ShadowSkyTest, testing::Values("1", "0"),
                         [](const testing::TestParamInfo<const char*>& info) {
                           return std::string(info.param) == "1" ? "DX11" : "DX9";
                         });

}  // namespace
