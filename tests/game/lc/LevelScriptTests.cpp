#include <gtest/gtest.h>

#include "engine/world/navigation/NavigationProperties.h"
#include "game/ScriptFunction.h"
#include "tests/game/lc/LibraryFixture.h"

namespace LibraryTest {
namespace {

// A level script of tests/game/lc/scripts run through its hooks as the game window
// runs it: once at the start, then every frame of 1/60 s.
class LevelScriptTest : public LibraryFixture {
 protected:
  void Frame() {
    counter += 1000000000 / 60;
    level->UpdateTimer();
    ASSERT_TRUE(lua.CallFunction(update, level->GetTotalTime(), level->GetFrameTime(), static_cast<void*>(level)));
  }

  ScriptFunction init{"OnLevelInit"};
  ScriptFunction update{"OnLevelUpdate"};
};

TEST_F(LevelScriptTest, TheHeroWalksToTheCrateAndTheClockStops) {
  SavePackage("Extra.apg", {"Crate"});
  Entity* hero =
      AddEntity(AddModel("Hero", {new EntityModelCameraProperty, new EntityModelNavMeshProperty}), "hero",
                Vec3F(-30, 5, 0));
  // A ground plate with a pillar between the two.
  using Role = EntityModelNavMeshProperty::Role;
  AddBox("ground", Vec3F(0, 4, 0), Vec3F(50, 1, 50), Role::Ground, 0);
  AddBox("pillar", Vec3F(0, 10, 0), Vec3F(4, 5, 4), Role::Blocker, 0);
  AddBall("rock", Vec3F(30, 5, 10));
  AddBall("pebble", Vec3F(30, 5, 20));
  level->SetFrozen(false);
  level->UpdateTimer();
  RunFixture("WalkLevel");
  ASSERT_TRUE(lua.CallFunction(init, 0.0f, 0.0f, static_cast<void*>(level)));
  ASSERT_NE(Find("Crate_0"), nullptr);
  int frames = 0;
  for (; frames < 600 && !level->IsPaused(); ++frames) Frame();

  EXPECT_TRUE(level->IsPaused());
  const Vec3F at = TransformOf(hero)->translation;
  EXPECT_NEAR(at.x, 30.0f, 1e-3f);
  EXPECT_NEAR(at.z, 0.0f, 1e-3f);
  // Around the pillar, not through it: longer than the straight 60 at 1/3 a frame.
  EXPECT_GT(frames, 181);
  const std::vector<Posted> posted = Deliver();
  ASSERT_EQ(posted.size(), 3u);
  EXPECT_EQ(posted[0].text, "walk_started");
  EXPECT_EQ(posted[1].type, MessageType::DeleteEntityRequest);
  EXPECT_EQ(posted[1].entity, Find("Crate_0")->GetGuid());
  EXPECT_EQ(posted[2].text, "walk_done " + std::to_string(frames));
  // The rock's blast pushed the pebble away from it.
  EXPECT_EQ(Run("return lcEntity.get_velocity(pebble)"), "{0, 0, 100}");
  // Paused, the script stands still.
  Frame();
  EXPECT_EQ(level->GetFrameTime(), 0.0f);
  EXPECT_TRUE(Deliver().empty());
  EXPECT_TRUE(Errors().empty());
  EXPECT_TRUE(Warnings().empty());
}

}  // namespace
}  // namespace LibraryTest
