#include <gtest/gtest.h>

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
  AddEntity(AddModel("Hero", {new EntityModelCameraProperty}), "hero");
  level->SetFrozen(false);
  level->UpdateTimer();
  RunFixture("WalkLevel");
  ASSERT_TRUE(lua.CallFunction(init, 0.0f, 0.0f, static_cast<void*>(level)));
  ASSERT_NE(Find("Crate_0"), nullptr);
  for (int frame = 0; frame < 60 && !level->IsPaused(); ++frame) Frame();

  EXPECT_TRUE(level->IsPaused());
  EXPECT_NEAR(TransformOf(Find("hero"))->translation.z, 9.0f, 1e-4f);
  const std::vector<Posted> posted = Deliver();
  ASSERT_EQ(posted.size(), 3u);
  EXPECT_EQ(posted[0].text, "walk_started");
  EXPECT_EQ(posted[1].type, MessageType::DeleteEntityRequest);
  EXPECT_EQ(posted[1].entity, Find("Crate_0")->GetGuid());
  EXPECT_EQ(posted[2].text, "walk_done 27");
  // Paused, the script stands still.
  Frame();
  EXPECT_EQ(level->GetFrameTime(), 0.0f);
  EXPECT_TRUE(Deliver().empty());
  EXPECT_TRUE(Errors().empty());
  EXPECT_TRUE(Warnings().empty());
}

}  // namespace
}  // namespace LibraryTest
