// The shipped levels played as a player plays them: the real program started directly
// on Stage1, typed into through the test display, watched through its window and the
// positions a probe added to the level script logs.
#include <gtest/gtest.h>
#include <X11/keysym.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "tests/apps/skarn/SkarnTestSupport.h"

using namespace SkarnTest;

namespace {

struct Probe {
  float t = 0, x = 0, y = 0, z = 0, yaw = 0;
  int paused = 0;
  float gx = 0, gz = 0;
  std::string heroSequence, guardSequence;
  float facingX = 0, facingZ = 0;  // the guard's
};

// Appended to the shipped level script: every frame a "probe" line of the level
// time, the character's body, its facing, the pause, the guard and both animations.
const char* const kProbe = R"(
local shippedUpdate = OnLevelUpdate
function Sequence(entity)
  local _, name = lcEntity.get_property_value_string("Animation", "Sequence Name", entity)
  if name == "" then return "-" end
  return name
end
function OnLevelUpdate(totalTime, frameTime, level)
  shippedUpdate(totalTime, frameTime, level)
  if TestStep then TestStep(totalTime, frameTime, level) end
  local _, me = lcLevel.find_entity("MainChar", level)
  local _, guard = lcLevel.find_entity("Guard", level)
  local h = lcEntity.get_position_physics(me)
  local yaw = lcEntity.get_yaw_pitch(me)
  local _, g = lcEntity.get_position(guard)
  local _, facing = lcEntity.get_direction(false, guard)
  lcBasic.log_info(string.format("probe %.3f %.2f %.2f %.2f %.2f %d %.2f %.2f %s %s %.3f %.3f", totalTime, h[1], h[2],
    h[3], yaw, lcLevel.is_paused(level) and 1 or 0, g[1], g[3], Sequence(me), Sequence(guard), facing[1], facing[3]))
end
)";

class ShippedGameplayTest : public ShippedGameTest {
 protected:
  // Stage1 as the initial level, on the back end asked for, with `step` (a Lua
  // function TestStep(totalTime, frameTime, level), or nothing) driving the test.
  void Start(const std::string& step = "", const char* dx11 = "1") {
    ReplaceInConfig("InitialLevel ../Data/Level/Default.lvl", "InitialLevel ../Data/Level/Stage1.lvl");
    ReplaceInConfig("USE_DX11_RENDERER 1", std::string("USE_DX11_RENDERER ") + dx11);
    TestSupport::WriteFile("Data/Script/Stage1.lua",
                           TestSupport::ReadFile(TestSupport::SourceDir() / "Data/Script/Stage1.lua") + kProbe + step);
    m_skarn.emplace("Exe");
    ASSERT_TRUE(WaitFor([&] { return m_window.Find("Skarn") && !Probes().empty(); }))
        << Log();
  }
  void TearDown() override {
    if (!m_skarn) return;
    m_skarn->Signal(SIGTERM);
    m_skarn->WaitExit();
  }
  std::vector<Probe> Probes() const {
    std::vector<Probe> probes;
    std::istringstream lines(Log());
    for (std::string line; std::getline(lines, line);) {
      const size_t at = line.find("probe ");
      Probe p;
      char hero[32] = {}, guard[32] = {};
      if (at != std::string::npos &&
          std::sscanf(line.c_str() + at, "probe %f %f %f %f %f %d %f %f %31s %31s %f %f", &p.t, &p.x, &p.y, &p.z,
                      &p.yaw, &p.paused, &p.gx, &p.gz, hero, guard, &p.facingX, &p.facingZ) == 12) {
        p.heroSequence = hero;
        p.guardSequence = guard;
        probes.push_back(p);
      }
    }
    return probes;
  }
  Probe Last() const {
    const std::vector<Probe> probes = Probes();
    return probes.empty() ? Probe() : probes.back();
  }
  // Whether the middle column of the window shows a menu's highlighted item.
  bool MenuShown() {
    if (!m_window.Capture()) return false;
    for (int y = 0; y < m_window.Height(); ++y)
      if (MenuHighlight(m_window.At(m_window.Width() / 2, y))) return true;
    return false;
  }
  // The share of sampled pixels that differ clearly between two captures.
  static double Changed(const std::vector<Rgb>& a, const std::vector<Rgb>& b) {
    size_t changed = 0;
    for (size_t i = 0; i < a.size() && i < b.size(); ++i)
      if (std::abs(a[i].r - b[i].r) + std::abs(a[i].g - b[i].g) + std::abs(a[i].b - b[i].b) > 60) ++changed;
    return a.empty() ? 0.0 : double(changed) / double(a.size());
  }
  std::vector<Rgb> Sample() {
    std::vector<Rgb> pixels;
    if (!m_window.Capture()) return pixels;
    // The 3D view above the HUD line.
    for (int y = 0; y < m_window.Height() * 4 / 5; y += 8)
      for (int x = 0; x < m_window.Width(); x += 8) pixels.push_back(m_window.At(x, y));
    return pixels;
  }
  // Waits until the character has landed and the level runs.
  void WaitLanded() {
    ASSERT_TRUE(WaitFor(
        [&] {
          const Probe p = Last();
          return p.t > 2.5f && p.y < 9.0f;
        }))
        << Log();
  }

  std::optional<SkarnProcess> m_skarn;
  GameWindowView m_window;
};

TEST_F(ShippedGameplayTest, EscapeOnADirectlyStartedLevelShowsThePauseAndEscapeResumes) {
  Start();
  WaitLanded();
  ASSERT_FALSE(MenuShown()) << "the HUD has no menu";
  m_window.Press(XK_Escape);
  ASSERT_TRUE(WaitFor([&] { return MenuShown() && Last().paused == 1; })) << Log();
  const float pausedAt = Last().t;
  m_window.Press(XK_Escape);
  ASSERT_TRUE(WaitFor([&] { return !MenuShown() && Last().paused == 0 && Last().t > pausedAt + 1.0f; }))
      << Log();
  EXPECT_EQ(Log().find("[ERROR]"), std::string::npos) << Log();
}

// The turn from one heading to another, -180 to 180 degrees.
float Turned(float from, float to) {
  float d = std::fmod(to - from + 540.0f, 360.0f) - 180.0f;
  return d;
}

TEST_F(ShippedGameplayTest, QAndETurnTheCharacterAndTheView) {
  Start();
  WaitLanded();
  const float startYaw = Last().yaw;
  const std::vector<Rgb> before = Sample();
  m_window.Key(XK_q, true);
  const bool turned = WaitFor([&] { return std::abs(Turned(startYaw, Last().yaw)) > 60.0f; });
  m_window.Key(XK_q, false);
  ASSERT_TRUE(turned) << Log();
  // The view turned with it: most of the picture is another.
  ASSERT_TRUE(WaitFor([&] { return Changed(before, Sample()) > 0.3; }));
  // It keeps the facing it was left with (the body does not snap it back).
  const float leftAt = Last().t;
  ASSERT_TRUE(WaitFor([&] { return Last().t > leftAt + 1.0f; }));
  const float held = Last().yaw;
  EXPECT_GT(std::abs(Turned(startYaw, held)), 60.0f);
  // E turns the other way.
  m_window.Key(XK_e, true);
  const bool back = WaitFor([&] { return std::abs(Turned(held, Last().yaw)) > 20.0f; });
  m_window.Key(XK_e, false);
  ASSERT_TRUE(back) << Log();
  EXPECT_LT(Turned(startYaw, held) * Turned(held, Last().yaw), 0.0f) << Log();
}

// Up walks where the character faces: turned, it walks another way than it did.
TEST_F(ShippedGameplayTest, UpWalksWhereTheCharacterFaces) {
  Start();
  WaitLanded();
  const Probe start = Last();
  m_window.Key(XK_Up, true);
  const bool walked = WaitFor([&] { return std::hypot(Last().x - start.x, Last().z - start.z) > 20.0f; });
  m_window.Key(XK_Up, false);
  ASSERT_TRUE(walked) << Log();
  const Probe end = Last();
  // Facing down the field (yaw about 0), Up walks towards +z.
  EXPECT_GT(end.z - start.z, 15.0f);
  EXPECT_LT(std::abs(end.x - start.x), 5.0f);
}

TEST_F(ShippedGameplayTest, WalkingOffTheFieldRestartsTheLevel) {
  Start();
  WaitLanded();
  // The field ends 125 behind the start; Down walks backwards off it.
  m_window.Key(XK_Down, true);
  const bool fell = WaitFor([&] { return Last().y < -40.0f; });
  m_window.Key(XK_Down, false);
  ASSERT_TRUE(fell) << Log();
  // Below -100 the level starts again: the character drops onto the start once more.
  ASSERT_TRUE(WaitFor(
      [&] {
        const Probe p = Last();
        return p.t > 2.5f && p.y > 7.0f && p.y < 9.0f && std::abs(p.z + 75.0f) < 1.0f;
      }))
      << Log();
  EXPECT_EQ(Log().find("[ERROR]"), std::string::npos) << Log();
}

// The guard runs for the hiding spot nearest it when the player comes close, and goes
// back to its round once the player is far. The probe's step puts the player 45 from
// the guard, walks it up to 15 from it, and once the guard has stood for a second
// carries the player to the far end of the field.
const char* const kApproachGuard = R"(
local phase, stoodSince = "start", nil
function TestStep(totalTime, frameTime, level)
  if totalTime < 2.5 then return end
  local _, me = lcLevel.find_entity("MainChar", level)
  local _, guard = lcLevel.find_entity("Guard", level)
  local _, g = lcEntity.get_position(guard)
  local h = lcEntity.get_position_physics(me)
  local v = lcEntity.get_velocity(me)
  if phase == "start" then
    lcEntity.set_position_physics({g[1], 9, g[3] - 45}, me)
    phase = "approach"
  elseif phase == "approach" then
    local to = {g[1] - h[1], 0, g[3] - h[3]}
    if lcBasic.vec3_length(to) > 15 then
      local walk = lcBasic.vec3_product(lcBasic.vec3_normalize(to), 30)
      lcEntity.set_velocity({walk[1], v[2], walk[3]}, me)
    else
      lcEntity.set_velocity({0, v[2], 0}, me)
      if Sequence(guard) == "Idle" then
        stoodSince = stoodSince or totalTime
        if totalTime - stoodSince > 1 then
          lcEntity.set_position_physics({150, 9, -180}, me)
          phase = "away"
        end
      else
        stoodSince = nil
      end
    end
  end
end
)";

struct HideLine {
  size_t at;
  float x, z;
};

TEST_F(ShippedGameplayTest, TheGuardHidesWhenThePlayerComesAndGoesBackWhenItLeaves) {
  Start(kApproachGuard);
  const auto hidden = [&](HideLine* line) {
    const std::string log = Log();
    const size_t at = log.find("[Guard] hiding at ");
    if (at == std::string::npos) return false;
    line->at = at;
    return std::sscanf(log.c_str() + at, "[Guard] hiding at %f %f", &line->x, &line->z) == 2;
  };
  HideLine spot{};
  ASSERT_TRUE(WaitFor([&] { return hidden(&spot); })) << Log();
  // It reaches the spot and stands there.
  ASSERT_TRUE(WaitFor(
      [&] {
        const Probe p = Last();
        return std::hypot(p.gx - spot.x, p.gz - spot.z) < 1.5f && p.guardSequence == "Idle";
      }))
      << Log();
  // The player gone, it walks its round again, away from the spot.
  ASSERT_TRUE(WaitFor(
      [&] {
        const Probe p = Last();
        return std::hypot(p.gx - spot.x, p.gz - spot.z) > 10.0f && p.guardSequence == "Walk";
      }))
      << Log();
  EXPECT_NE(Log().find("[Guard] back on its round", spot.at), std::string::npos);
  // Walking, it faces the way it goes.
  const std::vector<Probe> probes = Probes();
  int walkedFrames = 0;
  for (size_t i = 1; i < probes.size(); ++i) {
    const float dx = probes[i].gx - probes[i - 1].gx, dz = probes[i].gz - probes[i - 1].gz;
    const float moved = std::hypot(dx, dz);
    if (moved < 0.2f || probes[i].guardSequence != "Walk") continue;
    ++walkedFrames;
    EXPECT_GT((dx * probes[i].facingX + dz * probes[i].facingZ) / moved, 0.9f) << "at " << probes[i].t;
  }
  EXPECT_GT(walkedFrames, 0);
  EXPECT_EQ(Log().find("[ERROR]"), std::string::npos) << Log();
}

// The probe's step looks down through the navigation mesh where a crate stands, then
// pushes the crate to the far corner and keeps looking at the spot it left.
const char* const kPushCrate = R"(
local spot = nil
function TestStep(totalTime, frameTime, level)
  if totalTime < 3 then return end
  local _, crate = lcLevel.find_entity("Crate_1", level)
  local when = "after"
  if not spot then
    local _, at = lcEntity.get_position(crate)
    spot, when = at, "before"
  end
  local hit = lcNavigationMesh.raycast({spot[1], 50, spot[3]}, {0, -1, 0}, crate)
  lcBasic.log_info(string.format("navprobe %s %d", when, hit and 1 or 0))
  if when == "before" then lcEntity.set_position_physics({120, 6, -120}, crate) end
end
)";

// Where the crate stood there is no walkable cell until the level rebuilds the mesh
// once the crate has gone; then there is.
TEST_F(ShippedGameplayTest, PushingACrateAwayRebuildsTheNavigationMesh) {
  Start(kPushCrate);
  const std::string rebuilt = "[Stage1] navigation mesh rebuilt";
  ASSERT_TRUE(WaitFor(
      [&] {
        const std::string log = Log();
        const size_t at = log.find(rebuilt);
        return at != std::string::npos && log.find("navprobe after 1", at) != std::string::npos;
      }))
      << Log();
  const std::string log = Log();
  EXPECT_NE(log.find("navprobe before 0"), std::string::npos) << log;
  const size_t at = log.find(rebuilt);
  EXPECT_EQ(log.substr(0, at).find("navprobe after 1"), std::string::npos) << "the mesh changed before the rebuild";
  EXPECT_EQ(log.find("[ERROR]"), std::string::npos) << log;
}

// The camera of this step stands to the left of a stretch of open ground at the near
// end of the field and looks at it from above, the ground behind; the character is put
// at the start of that stretch, free to walk along it.
const char* const kWatchCharacter = R"(
local eye = nil
function TestStep(totalTime, frameTime, level)
  if totalTime < 2.5 then return end
  if not eye then
    local _, me = lcLevel.find_entity("MainChar", level)
    local _, made = lcLevel.create_entity("Viewer", {-180, 26, -148}, {1, 1, 1}, {0, 0, 0}, level)
    lcEntity.set_name("TestEye", made)
    eye = made
    lcEntity.set_position_physics({-120, 9, -160}, me)
    lcPlayViewport.SetCameraEntityName("TestEye")
  end
  lcEntity.look_at({-180, 26, -148}, {-120, 4, -148}, eye)
end
)";

// The figure's red cloth over the green ground.
bool Cloth(const Rgb& c) { return c.r > 25 && c.r > 2 * c.g && c.r > 2 * c.b; }

class SkinnedCharacter : public ShippedGameplayTest, public testing::WithParamInterface<const char*> {
 protected:
  // How far apart the figure's feet are, seen from its side, in shares of its height;
  // -1 when no figure is seen. Where the figure stands in the picture does not matter.
  double Stride() {
    if (!m_window.Capture()) return -1;
    int top = -1, bottom = -1;
    for (int y = 0; y < m_window.Height() * 9 / 10; ++y)
      for (int x = 0; x < m_window.Width(); x += 2)
        if (Cloth(m_window.At(x, y))) {
          if (top < 0) top = y;
          bottom = y;
          break;
        }
    if (top < 0 || bottom - top < 60) return -1;
    const int y = bottom - (bottom - top) / 20;
    int left = m_window.Width(), right = -1;
    for (int x = 0; x < m_window.Width(); ++x)
      if (Cloth(m_window.At(x, y))) {
        left = std::min(left, x);
        right = std::max(right, x);
      }
    return right < left ? -1 : double(right - left) / double(bottom - top);
  }
};

// Walking, its legs swing apart and together; idling, it stands with its feet together
// and does not move.
TEST_P(SkinnedCharacter, WalksWithItsLimbsAndStandsStillWhenIdle) {
  ReplaceInConfig("Shadow 1", "Shadow 0");
  ReplaceInConfig("SSAO 1", "SSAO 0");
  Start(kWatchCharacter, GetParam());
  ASSERT_TRUE(WaitFor([&] { return Last().t > 3.5f && Last().heroSequence == "Idle" && Stride() >= 0; }))
      << Log();
  const double standing = Stride();

  // Up and Down walk it to and fro along the stretch until it is seen striding.
  const float from = Last().z;
  KeySym held = XK_Up;
  m_window.Key(held, true);
  double widest = 0;
  bool walked = false;
  WaitFor(
      [&] {
        const Probe p = Last();
        walked = walked || p.heroSequence == "Walk";
        widest = std::max(widest, Stride());
        const KeySym way = p.z > from + 20.0f ? XK_Down : p.z < from + 2.0f ? XK_Up : held;
        if (way != held) {
          m_window.Key(held, false);
          m_window.Key(held = way, true);
        }
        return walked && widest > standing + 0.2;
      });
  m_window.Key(held, false);
  const bool strode = walked && widest > standing + 0.2;
  EXPECT_TRUE(walked) << Log();
  EXPECT_TRUE(strode) << "standing " << standing << ", widest stride " << widest;

  ASSERT_TRUE(WaitFor([&] { return Last().heroSequence == "Idle"; })) << Log();
  const float idleFrom = Last().t;
  ASSERT_TRUE(WaitFor([&] { return Last().t > idleFrom + 0.5f; }));
  const double still = Stride();
  EXPECT_NEAR(still, standing, 0.03) << "idle, the feet come together again";
  ASSERT_TRUE(WaitFor([&] { return Last().t > idleFrom + 2.0f; }));
  EXPECT_NEAR(Stride(), still, 0.01) << "the idle figure moves";
}

INSTANTIATE_TEST_SUITE_P(BackEnds, SkinnedCharacter, testing::Values("1", "0"),
                         [](const testing::TestParamInfo<const char*>& info) {
                           return std::string(info.param[0] == '1' ? "DX11" : "DX9");
                         });

}  // namespace
