// A designer's session file, played on the frame through the editor's own commands.

#include <cstdlib>

#include "editor/frame/EditorScript.h"
#include "engine/world/SettingsComponents.h"
#include "tests/editor/EditorTestSupport.h"

namespace EditorTest {
namespace {

namespace fs = std::filesystem;

// Plays script text on an open frame. The lines take effect during later passes, so tests wait
// with PassUntil for a visible result.
class EditorSession : public EditorFixture {
 protected:
  void Play(const std::string& lines) {
    const fs::path file = fs::absolute("session.txt");
    TestSupport::WriteFile(file, lines);
    // The variable is set only around the start call, so the path must be read within it, and no
    // later start picks up this session. The path is absolute and does not depend on the working
    // folder.
    setenv(kEditorScriptVariable, file.c_str(), 1);
    StartEditorScriptFromEnvironment(frame);
    unsetenv(kEditorScriptVariable);
  }
  // Runs a pass before each check and returns false once the time is up.
  bool PassUntil(const std::function<bool()>& done, int milliseconds = 20000) {
    return PumpUntil(
        [&] {
          Pass();
          return done();
        },
        milliseconds);
  }
  std::string ScriptName() {
    return dynamic_cast<LevelSetting*>(Current()->GetComponent(LevelComponent::Type::LevelSetting))->scriptName;
  }
};

TEST_F(EditorSession, BuildsAndSavesALevelAsTheMenusAndTheDropTargetDo) {
  OpenFrame();
  AddSphereModel("Ball");
  // Answers come before the command that needs them: dialog-row before the menu item that opens
  // the dialog, choose-file before the save.
  Play("# a ball and a script\n"
       "drop PERSPECTIVE Models Ball 0.5 0.5\n"
       "dialog-row \"Script Name\" Castle\n"
       "menu LevelSetting\n"
       "choose-file ../Data/Level/Built.lvl\n"
       "menu SaveLevelAs\n");
  // The save is the last line, so once the file exists the lines before it have run.
  ASSERT_TRUE(PassUntil([] { return fs::exists("../Data/Level/Built.lvl"); }));
  EXPECT_NE(Entities()->FindEntityByName("Ball_0"), nullptr) << "the drop made no entity";
  EXPECT_EQ(ScriptName(), "Castle");
  std::string reason;
  EXPECT_TRUE(CheckLevelFile("../Data/Level/Built.lvl", reason)) << reason;
}

// A line that cannot be done stops the session there: nothing after it runs.
TEST_F(EditorSession, StopsAtALineItCannotDo) {
  const struct {
    const char* name;
    const char* lines;
  } cases[] = {
      {"an unknown command", "frobnicate\n"},
      {"a menu item that does not exist", "menu Explode\n"},
      {"a row the dialog lacks", "dialog-row \"No Such Row\" x\nmenu LevelSetting\n"},
      {"a point outside the view", "drop TOP Models Ball 1.5 0.5\n"},
  };
  OpenFrame();
  AddSphereModel("Ball");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Level* before = Current();
    // The first NewLevel shows that the session began; the last would replace the level again if
    // the bad line did not stop it.
    Play(std::string("menu NewLevel\n") + c.lines + "menu NewLevel\n");
    ASSERT_TRUE(PassUntil([&] { return Current() != before; })) << "the first line did not run";
    Level* first = Current();
    // The condition is never met, so this waits the full 1500 ms, time enough for a further line
    // to show itself.
    PassUntil([] { return false; }, 1500);
    EXPECT_EQ(Current(), first) << "the session went on past the line";
    EXPECT_EQ(ScriptName(), "");
  }
}

}  // namespace
}  // namespace EditorTest
