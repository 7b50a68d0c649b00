// A crate scaled up as the designer scales it on the entity's property page, saved with
// its level and played in the real program: it lands on the ground and rests there.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "engine/asset/AssetFactory.h"
#include "engine/asset/AssetManager.h"
#include "engine/asset/AssetService.h"
#include "engine/core/PostalService.h"
#include "engine/core/ServiceManager.h"
#include "engine/scene/GraphicsScene.h"
#include "engine/scene/SceneObject.h"
#include "engine/world/Entity.h"
#include "engine/world/EntityModelPropertyFactory.h"
#include "engine/world/EntityProperties.h"
#include "engine/world/Level.h"
#include "engine/world/LevelComponentFactory.h"
#include "engine/world/LevelService.h"
#include "engine/world/SettingsComponents.h"
#include "game/ScriptProperty.h"
#include "platform/os/Guid.h"
#include "tests/apps/skarn/SkarnTestSupport.h"
#include "tools/contentgen/ContentServices.h"

using namespace SkarnTest;

namespace {

namespace fs = std::filesystem;

struct Sample {
  float t = 0, x = 0, y = 0, z = 0;
};

// The ground's top is y = 0. The crate at scale 1 stands where the shipped field has
// crates, a little above the ground; the scaled one has its centre on the ground's top,
// where a drop onto the ground in the editor puts it, so it reaches through the slab.
constexpr float kStartX = -25.0f, kStartZ = 10.0f;
constexpr float kPlainY = 7.0f, kScaledY = 0.0f;
constexpr float kCrateHalf = 5.0f;  // at scale 1

// The level script: every frame a line of the level time and where the body of each
// crate is.
constexpr const char* kScript = R"(
function Report(name, totalTime, level)
  local found, e = lcLevel.find_entity(name, level)
  if not found then return end
  local p = lcEntity.get_position_physics(e)
  lcBasic.log_info(string.format("body %s %.3f %.3f %.3f %.3f", name, totalTime, p[1], p[2], p[3]))
end
function OnLevelInit(totalTime, frameTime, level) end
function OnLevelUpdate(totalTime, frameTime, level)
  Report("Scaled", totalTime, level)
  Report("Plain", totalTime, level)
end
function OnLevelNotify(text, level) end
function OnInputDeviceDown(device, key, position, level) end
function OnInputDeviceUp(device, key, position, level) end
function PauseUI_InGame(level) end
)";

// The designer's level, made and saved with the engine's own classes from the folder
// of the game: the ground and two crates, one of them scaled on its transform as the
// property page scales it.
bool SaveScaledLevel(const Tamrin::Vec3F& scale) {
  using namespace Tamrin;
  const fs::path home = fs::current_path();
  fs::current_path("Exe");
  bool ok = false;
  {
    ServiceManager manager;
    AddContentServices(manager);
    AssetService* assets = GetService<AssetService>();
    LevelService* levels = GetService<LevelService>();
    Level* level = nullptr;
    if (assets && levels && assets->GetManager()->LoadPackage("../Data/Package/Default.apg"))
      level = levels->CreateEmptyLevel(NewGuid(), "Scaled");
    auto* entities = level ? dynamic_cast<EntityManager*>(level->GetComponent(LevelComponent::Type::EntityManager))
                           : nullptr;
    auto* setting = level ? dynamic_cast<LevelSetting*>(level->GetComponent(LevelComponent::Type::LevelSetting))
                          : nullptr;
    if (entities && setting) {
      setting->scriptName = "Scaled";
      Entity* ground = entities->CreateEntity("Ground", Vec3F(0, -1, 0), Vec3F(1, 1, 1), Vec3F());
      Entity* scaled = entities->CreateEntity("Crate", Vec3F(kStartX, kScaledY, kStartZ), Vec3F(1, 1, 1),
                                              Vec3F(0, 20, 0));
      Entity* plain = entities->CreateEntity("Crate", Vec3F(kStartX + 50, kPlainY, kStartZ), Vec3F(1, 1, 1),
                                             Vec3F(0, 20, 0));
      auto* transform = scaled ? static_cast<EntityModelTransformProperty*>(
                                     scaled->GetModel()->GetProperty(EntityModelProperty::Type::Transform))
                               : nullptr;
      if (ground && plain && transform) {
        scaled->SetName("Scaled");
        plain->SetName("Plain");
        transform->SetValueVec3F(2, &scale);
        transform->overrideMask |= 1u << 2;
        ok = level->Save("../Data/Level/Scaled.lvl");
      }
    }
    manager.Shutdown();
  }
  fs::current_path(home);
  return ok;
}

class ScaledBodyTest : public ShippedGameTest {
 protected:
  void TearDown() override {
    if (!m_skarn) return;
    m_skarn->Signal(SIGTERM);
    m_skarn->WaitExit();
  }
  void Play() {
    ReplaceInConfig("InitialLevel ../Data/Level/Default.lvl", "InitialLevel ../Data/Level/Scaled.lvl");
    TestSupport::WriteFile("Data/Script/Scaled.lua", kScript);
    m_skarn.emplace("Exe");
  }
  std::vector<Sample> Track(const std::string& name) const {
    std::vector<Sample> track;
    std::istringstream lines(Log());
    const std::string tag = "body " + name + " ";
    for (std::string line; std::getline(lines, line);) {
      const size_t at = line.find(tag);
      Sample s;
      if (at != std::string::npos &&
          std::sscanf(line.c_str() + at + tag.size(), "%f %f %f %f", &s.t, &s.x, &s.y, &s.z) == 4)
        track.push_back(s);
    }
    return track;
  }
  std::optional<SkarnProcess> m_skarn;
};

// Never leaves its place on the ground sideways nor is thrown up; lands on the ground
// within a second, stays on it, and lies still over the last seconds. The first sample
// that breaks one of these is reported.
void ExpectRests(const std::vector<Sample>& track, float scale, float startX, float startY,
                 const std::string& name) {
  ASSERT_FALSE(track.empty()) << name;
  const float rest = kCrateHalf * scale;  // its centre on the ground
  const Sample& last = track.back();
  for (const Sample& s : track) {
    const auto off = [](float a, float b, float tolerance) { return !(std::fabs(a - b) <= tolerance); };
    const char* fault = nullptr;
    if (off(s.x, startX, 1.0f) || off(s.z, kStartZ, 1.0f))
      fault = "flew sideways";
    else if (!(s.y < std::max(startY, rest) + 1.0f))
      fault = "was thrown up";
    else if (s.t > 1.0f && off(s.y, rest, 0.2f))
      fault = "is not on the ground";
    else if (s.t > 2.0f && (off(s.x, last.x, 0.05f) || off(s.y, last.y, 0.05f) || off(s.z, last.z, 0.05f)))
      fault = "still moves";
    if (fault) {
      ADD_FAILURE() << name << " " << fault << " at " << s.t << " s: at " << s.x << " " << s.y << " " << s.z
                    << ", last at " << last.x << " " << last.y << " " << last.z << " (rests at y " << rest << ")";
      return;
    }
  }
}

TEST_F(ScaledBodyTest, ACrateScaledToTwoRestsAfterFiveSecondsOfPlay) {
  constexpr float kScale = 2.0f;
  ASSERT_TRUE(SaveScaledLevel(Tamrin::Vec3F(kScale, kScale, kScale)));
  Play();
  ASSERT_TRUE(WaitFor(
      [&] {
        const std::vector<Sample> scaled = Track("Scaled");
        return !scaled.empty() && scaled.back().t > 5.0f && !Track("Plain").empty();
      }))
      << Log();
  ExpectRests(Track("Scaled"), kScale, kStartX, kScaledY, "the scaled crate");
  ExpectRests(Track("Plain"), 1.0f, kStartX + 50, kPlainY, "the crate at scale 1");
}

}  // namespace
