// The new game's level as it ships, played by the real program: its bodies, its guard
// and its teleport pads, watched through positions the level script logs.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

#include "tests/apps/skarn/SkarnTestSupport.h"

using namespace SkarnTest;

namespace {

struct Probe {
  float t, x, y, z, gx, gz;
};

class ShippedContentTest : public ShippedGameTest {
 protected:
  void SetUp() override {
    ShippedGameTest::SetUp();
    if (IsSkipped()) return;
    ReplaceInConfig("InitialLevel ../Data/Level/Default.lvl", "InitialLevel ../Data/Level/Stage1.lvl");
  }
  // Every "probe" line of the log, in order.
  std::vector<Probe> Probes() const {
    std::vector<Probe> probes;
    std::istringstream lines(Log());
    for (std::string line; std::getline(lines, line);) {
      const size_t at = line.find("probe ");
      Probe p{};
      if (at != std::string::npos &&
          std::sscanf(line.c_str() + at, "probe %f %f %f %f %f %f", &p.t, &p.x, &p.y, &p.z, &p.gx, &p.gz) == 6)
        probes.push_back(p);
    }
    return probes;
  }
};

// The script logs the character's body and the guard twice a second; at 4 s it puts
// the character onto pad A, which must carry it to pad B.
TEST_F(ShippedContentTest, TheCharacterLandsTheGuardWalksAndThePadsTeleport) {
  TestSupport::WriteFile(
      "Data/Script/Stage1.lua",
      TestSupport::ReadFile(TestSupport::SourceDir() / "Data/Script/Stage1.lua") +
          "\nlocal shipped = OnLevelUpdate\n"
          "local moved = false\n"
          "function OnLevelUpdate(totalTime, frameTime, level)\n"
          "  shipped(totalTime, frameTime, level)\n"
          "  local _, me = lcLevel.find_entity('MainChar', level)\n"
          "  local _, guard = lcLevel.find_entity('Guard', level)\n"
          "  local _, pad = lcLevel.find_entity('TeleportA', level)\n"
          "  if totalTime > 4 and not moved then\n"
          "    moved = true\n"
          "    local _, p = lcEntity.get_position(pad)\n"
          "    lcEntity.set_position_physics({p[1], 9, p[3]}, me)\n"
          "  end\n"
          "  if math.floor(totalTime * 2) ~= math.floor((totalTime - frameTime) * 2) then\n"
          "    local h = lcEntity.get_position_physics(me)\n"
          "    local _, g = lcEntity.get_position(guard)\n"
          "    lcBasic.log_info(string.format('probe %.2f %.2f %.2f %.2f %.2f %.2f', totalTime, h[1], h[2], h[3],"
          " g[1], g[3]))\n"
          "  end\n"
          "end\n");
  SkarnProcess skarn("Exe");
  ASSERT_TRUE(WaitFor([&] { return !Probes().empty() && Probes().back().t > 7.5f; })) << Log();
  skarn.Signal(SIGTERM);
  skarn.WaitExit();
  const std::vector<Probe> probes = Probes();

  // Dropped from 30: it comes to rest on the ground (the body is 16 high, tilted a
  // little) and stays there.
  const Probe* landed = nullptr;
  for (const Probe& p : probes)
    if (p.t > 2.5f && p.t < 4.0f) landed = &p;
  ASSERT_NE(landed, nullptr);
  EXPECT_GT(landed->y, 7.5f);
  EXPECT_LT(landed->y, 9.0f);
  EXPECT_NEAR(landed->x, 0.0f, 0.1f);
  EXPECT_NEAR(landed->z, -75.0f, 0.1f);
  EXPECT_LT(probes.front().y, 30.0f) << "it falls from the start";

  // Pad A carried it to pad B, where it stands on the ground again.
  const Probe& last = probes.back();
  EXPECT_NEAR(last.x, 60.0f, 1.0f);
  EXPECT_NEAR(last.z, 80.0f, 1.0f);
  EXPECT_GT(last.y, 7.5f);
  EXPECT_LT(last.y, 9.0f);

  // The guard walks its round: it gets well away from where it started (its round may
  // have brought it back near there by the last probe).
  float walked = 0.0f;
  for (const Probe& p : probes)
    walked = std::max(walked, std::hypot(p.gx - probes.front().gx, p.gz - probes.front().gz));
  EXPECT_GT(walked, 10.0f);

  EXPECT_EQ(Log().find("[ERROR]"), std::string::npos) << Log();
}

}  // namespace
