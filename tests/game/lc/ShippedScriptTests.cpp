#include <gtest/gtest.h>

#include <filesystem>

#include "tests/game/PlayTestSupport.h"

namespace PlayTest {
namespace {

// The shipped level "Stage1" with its own script, package and pages.
class ShippedScriptTest : public PlayFixture {
 protected:
  void SetUp() override {
    PlayFixture::SetUp();
    if (IsSkipped()) return;
    namespace fs = std::filesystem;
    for (const char* folder : {"Level", "Package", "Script", "UI"})
      fs::copy(TestSupport::SourceDir() / "Data" / folder, data / folder,
               fs::copy_options::recursive | fs::copy_options::overwrite_existing);
    Open("../Data/Level/Stage1.lvl");
    ASSERT_NE(frame->GetLevel(), nullptr);
  }
};

TEST_F(ShippedScriptTest, ThePauseStopsTheLevelsClockUntilEscapeResumes) {
  Level& level = *frame->GetLevel();
  EXPECT_FALSE(level.IsPaused());
  Key(WXK_ESCAPE);
  EXPECT_TRUE(level.IsPaused());
  Key(WXK_ESCAPE, false);
  Key(WXK_ESCAPE);
  EXPECT_FALSE(level.IsPaused());
  // Resumed by the page instead, the script walks on with the level.
  Key(WXK_ESCAPE, false);
  Key(WXK_ESCAPE);
  ASSERT_TRUE(level.IsPaused());
  level.SetPaused(false);
  Paint();
  Key(WXK_ESCAPE);
  EXPECT_TRUE(level.IsPaused()) << "a second Escape opens the pause page again";
  // The script ran without an error of its own.
  EXPECT_EQ(Count("[LUA] Function:"), 0u);
}

}  // namespace
}  // namespace PlayTest
