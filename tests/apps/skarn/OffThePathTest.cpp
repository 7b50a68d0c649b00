// The game off the happy path, as a player meets it: levels that cannot be loaded and
// a settings page left without applying. The real program on the shipped content,
// seen and typed into through the test display.
#include <gtest/gtest.h>
#include <X11/keysym.h>

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "tests/apps/skarn/SkarnTestSupport.h"

using namespace SkarnTest;

namespace {

using Clock = std::chrono::steady_clock;

bool Near(const Rgb& c, int r, int g, int b) {
  return std::abs(c.r - r) < 14 && std::abs(c.g - g) < 14 && std::abs(c.b - b) < 14;
}

// Some pixel of the window's middle column has the colour (menu.css).
bool ColourInMiddleColumn(const GameWindowView& window, int r, int g, int b) {
  for (int y = 0; y < window.Height(); ++y)
    if (Near(window.At(window.Width() / 2, y), r, g, b)) return true;
  return false;
}

// The failure page's border, #c8553d; no other page has it.
bool FailurePageShown(GameWindowView& window) {
  return window.Find("Skarn") && window.Capture() && ColourInMiddleColumn(window, 0xc8, 0x55, 0x3d);
}

// The highlighted item of a menu, #d9b45a.
bool MenuShown(GameWindowView& window) {
  return window.Find("Skarn") && window.Capture() && ColourInMiddleColumn(window, 0xd9, 0xb4, 0x5a);
}

void SetConfig(const std::string& key, const std::string& value) {
  std::string config = TestSupport::ReadFile("Exe/Config.ini");
  const size_t at = config.find(key + " ");
  ASSERT_NE(at, std::string::npos) << key;
  const size_t end = config.find('\n', at);
  config.replace(at, end - at, key + " " + value);
  TestSupport::WriteFile("Exe/Config.ini", config);
}

// A level file cut short: the first bytes of a shipped level.
void CutLevel(const std::string& path) {
  const std::string whole = TestSupport::ReadFile(TestSupport::SourceDir() / "Data/Level/Stage1.lvl");
  TestSupport::WriteFile(path, whole.substr(0, whole.size() / 3));
}

class OffThePath : public ShippedGameTest {
 protected:
  // The moment the failure was logged, then the page within 2 s of it. Two seconds of
  // wall time hold where the game has a core to itself; on a machine that runs more
  // work than it has cores, each of its processes gets that share of a core, so the
  // bound stretches by the run queue's excess.
  void ExpectFailurePageSoonAfter(GameWindowView& window, const std::string& failureLine) {
    ASSERT_TRUE(WaitFor([&] { return LogHas(failureLine); })) << Log();
    const auto failed = Clock::now();
    ASSERT_TRUE(WaitFor([&] { return FailurePageShown(window); })) << Log();
    const auto shownAfter = Clock::now() - failed;
    double load = 0;
    const double cores = double(std::max(1L, sysconf(_SC_NPROCESSORS_ONLN)));
    const double stretch = getloadavg(&load, 1) == 1 ? std::max(1.0, load / cores) : 1.0;
    EXPECT_LT(std::chrono::duration<double>(shownAfter).count(), 2.0 * stretch) << "load " << load;
  }
  void Stop(SkarnProcess& skarn) {
    skarn.Signal(SIGTERM);
    const int status = skarn.WaitExit();
    ASSERT_NE(status, -1) << "Skarn did not exit";
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  }
};

struct BadStart {
  const char* name;
  const char* level;   // InitialLevel
  const char* reason;  // the first error line of the load, as logged
};

class BadStarts : public OffThePath, public testing::WithParamInterface<BadStart> {};

// The page names the file and the reason and leads to the main menu, which returns
// to the menu's own level.
TEST_P(BadStarts, ShowTheFailurePageAndLeadToTheMainMenu) {
  if (std::string(GetParam().name) == "Cut") CutLevel("Data/Level/Cut.lvl");
  SetConfig("InitialLevel", GetParam().level);
  SkarnProcess skarn("Exe");
  GameWindowView window;
  ExpectFailurePageSoonAfter(window, "[Assert] pLevel [PlayFrame,62]");
  EXPECT_TRUE(LogHas(GetParam().reason)) << Log();
  EXPECT_TRUE(LogHas(std::string("[PlayFrame] level [") + GetParam().level + "] cannot be loaded")) << Log();
  window.Press(XK_Return);  // Main Menu
  ASSERT_TRUE(WaitFor([&] { return LogHas("[LUA][Default] level started"); })) << Log();
  EXPECT_TRUE(WaitFor([&] { return MenuShown(window) && !FailurePageShown(window); }));
  Stop(skarn);
}

INSTANTIATE_TEST_SUITE_P(
    Levels, BadStarts,
    testing::Values(BadStart{"Missing", "../Data/Level/Missing.lvl",
                             "[FileStream::Open] Cannot open file [../Data/Level/Missing.lvl]"},
                    BadStart{"Folder", "../Data/Level", "[FileStream::Open] Cannot open file [../Data/Level]"},
                    BadStart{"Cut", "../Data/Level/Cut.lvl", "[FileStream::PopFront][../Data/Level/Cut.lvl] fread failed."}),
    [](const auto& info) { return std::string(info.param.name); });

// New Game on a cut Stage1: the page instead of a black window, and the keys reach it,
// not the main menu it replaced (Down, Enter there would start a multiplayer connect).
TEST_F(OffThePath, NewGameOnACutStageShowsThePageAndTheKeysReachIt) {
  CutLevel("Data/Level/Stage1.lvl");
  SkarnProcess skarn("Exe");
  GameWindowView window;
  ASSERT_TRUE(WaitFor([&] { return MenuShown(window); })) << Log();
  window.Press(XK_Return);  // New Game
  ExpectFailurePageSoonAfter(window, "[Assert] m_pLevel [PlayFrame,244]");
  EXPECT_TRUE(LogHas("[LevelService::CreateLevel] Level Creation From File[../Data/Level/Stage1.lvl] Failed."));
  window.Press(XK_Down);    // Quit
  window.Press(XK_Return);
  const int status = skarn.WaitExit();
  ASSERT_NE(status, -1) << "the page did not take the keys\n" << Log();
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
}

// Neither the level nor the main menu's page: nothing to show, so the program says
// why where the one who started it looks, and fails.
TEST_F(OffThePath, NoLevelAndNoMainMenuEndsWithTheReasonOnStandardError) {
  SetConfig("InitialLevel", "../Data/Level/Missing.lvl");
  SetConfig("MainMenu", "../Data/UI/Gone.html");
  const int saved = ::dup(2);
  const int errors = ::open("stderr.txt", O_WRONLY | O_CREAT | O_TRUNC, 0644);
  ::dup2(errors, 2);
  SkarnProcess skarn("Exe");
  ::dup2(saved, 2);
  ::close(saved);
  ::close(errors);
  const int status = skarn.WaitExit();
  ASSERT_NE(status, -1) << "Skarn kept running";
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) != 0) << status;
  const std::string said = TestSupport::ReadFile("stderr.txt");
  EXPECT_NE(said.find("Skarn: the level [../Data/Level/Missing.lvl] cannot be loaded: [FileStream::Open] Cannot "
                      "open file [../Data/Level/Missing.lvl]\n"),
            std::string::npos)
      << said;
  EXPECT_NE(said.find("Skarn: the page [../Data/UI/Gone.html] cannot be opened: no such file\n"), std::string::npos)
      << said;
}

}  // namespace

namespace {

// The settings page's lamps, top to bottom: lit (#2ee6a8) or not (#9a3a78). A lamp is a
// solid square of 14 pixels, which the level behind the page never draws.
std::string Lamps(GameWindowView& window) {
  if (!window.Find("Skarn") || !window.Capture()) return "";
  std::string lamps;
  int lastRow = -100;
  for (int y = 0; y < window.Height(); ++y) {
    char found = 0;
    int run = 0;
    char runKind = 0;
    for (int x = 0; x < window.Width() && !found; ++x) {
      const Rgb c = window.At(x, y);
      const char kind = Near(c, 0x2e, 0xe6, 0xa8) ? '1' : Near(c, 0x9a, 0x3a, 0x78) ? '0' : 0;
      run = kind && kind == runKind ? run + 1 : (kind ? 1 : 0);
      runKind = kind;
      if (run >= 10) found = kind;
    }
    if (!found) continue;
    if (y > lastRow + 4) lamps += found;
    lastRow = y;
  }
  return lamps;
}

class SettingsInForce : public OffThePath {
 protected:
  // From the main menu (New Game selected): Multiplayer, Settings.
  void OpenSettings(GameWindowView& window) {
    window.Press(XK_Down);
    window.Press(XK_Down);
    window.Press(XK_Return);
    ASSERT_TRUE(WaitFor([&] { return Lamps(window).size() == 6; })) << Lamps(window);
  }
};

// Full screen off, shadows, occlusion, sound and music on, no inverted pad: the shipped
// configuration. A change left by Back is not in force, so the page shows it undone.
TEST_F(SettingsInForce, AChangeLeftByBackIsNotShownNextTime) {
  SkarnProcess skarn("Exe");
  GameWindowView window;
  ASSERT_TRUE(WaitFor([&] { return MenuShown(window); })) << Log();
  OpenSettings(window);
  EXPECT_EQ(Lamps(window), "011110");
  window.Press(XK_Down);    // Shadows
  window.Press(XK_Return);  // Off, not applied
  EXPECT_TRUE(WaitFor([&] { return Lamps(window) == "001110"; })) << Lamps(window);
  window.Press(XK_Escape);  // Back
  ASSERT_TRUE(WaitFor([&] { return Lamps(window).empty() && MenuShown(window); }))
      << Lamps(window);
  OpenSettings(window);
  EXPECT_TRUE(WaitFor([&] { return Lamps(window) == "011110"; })) << Lamps(window);
  Stop(skarn);
}

// Full screen applied, then left by F6: the page shows it off again.
TEST_F(SettingsInForce, FullScreenUndoneByF6IsShownOff) {
  SkarnProcess skarn("Exe");
  GameWindowView window;
  ASSERT_TRUE(WaitFor([&] { return MenuShown(window); })) << Log();
  OpenSettings(window);
  window.Press(XK_Return);  // Full screen: On
  window.Press(XK_Up);      // Back
  window.Press(XK_Up);      // Apply
  window.Press(XK_Return);
  auto height = [&] {
    int w = 0, h = 0;
    window.Size(&w, &h);
    return h;
  };
  ASSERT_TRUE(WaitFor([&] { return height() >= 1024 && Lamps(window).empty(); }))
      << height() << " " << Lamps(window) << "\n" << Log();
  window.Press(XK_F6);
  ASSERT_TRUE(WaitFor([&] { return height() == 720 && MenuShown(window); }))
      << height();
  OpenSettings(window);
  EXPECT_TRUE(WaitFor([&] { return Lamps(window) == "011110"; })) << Lamps(window);
  Stop(skarn);
}

}  // namespace
