// The game as a player starts it: the real program on the shipped content, seen and
// typed into through the test display.
#include <gtest/gtest.h>
#include <X11/keysym.h>

#include <cstdlib>
#include <set>
#include <string>
#include <utility>

#include "tests/apps/skarn/SkarnTestSupport.h"

using namespace SkarnTest;

namespace {

bool HighlightInColumn(const GameWindowView& window, int x) {
  for (int y = 0; y < window.Height(); ++y)
    if (MenuHighlight(window.At(x, y))) return true;
  return false;
}

class GameWindowTest : public ShippedGameTest {
 protected:
  // Waits for the game window with the main menu drawn over the level.
  bool WaitForMenu(GameWindowView& window) {
    return WaitFor([&] {
      if (!window.Find("Skarn") || !window.Capture()) return false;
      return window.Width() > 640 && HighlightInColumn(window, window.Width() / 2);
    });
  }
};

// On either back end the page's colours come out as the page has them. (The Direct3D 9
// folder does not hold the scene painter's effects yet, so only the Direct3D 11 game
// draws its level without an error line.)
class GameWindowRenderers : public GameWindowTest, public testing::WithParamInterface<const char*> {};

TEST_P(GameWindowRenderers, StartsOnTheInitialLevelWithTheMainMenuOverIt) {
  ReplaceInConfig("USE_DX11_RENDERER 1", std::string("USE_DX11_RENDERER ") + GetParam());
  SkarnProcess skarn("Exe");
  GameWindowView window;
  ASSERT_TRUE(WaitForMenu(window)) << Log();
  int width = 0, height = 0;
  ASSERT_TRUE(window.Size(&width, &height));
  EXPECT_EQ(width, 1280);
  EXPECT_EQ(height, 720);

  // The level itself: many colours, and the ground's green below the menu.
  std::set<int> colours;
  bool ground = false;
  for (int y = 0; y < window.Height(); y += 7)
    for (int x = 0; x < window.Width(); x += 7) {
      const Rgb c = window.At(x, y);
      colours.insert(c.r << 16 | c.g << 8 | c.b);
      if (y > 600 && c.g > c.r + 15 && c.g > c.b + 15) ground = true;
    }
  EXPECT_GT(colours.size(), 50u);
  const bool dx11 = std::string(GetParam()) == "1";
  if (dx11) {
    EXPECT_TRUE(ground);
  }

  Stop(skarn);
  const std::string log = Log();
  EXPECT_NE(log.find("[CreateLevel] ../Data/Level/Default.lvl"), std::string::npos) << log;
  EXPECT_NE(log.find("[LUA][Default] level started"), std::string::npos) << log;
  EXPECT_EQ(log.find("UIObject.fx]"), std::string::npos) << log;
  if (dx11) {
    EXPECT_EQ(log.find("[ERROR]"), std::string::npos) << log;
  }
}

INSTANTIATE_TEST_SUITE_P(Direct3D, GameWindowRenderers, testing::Values("1", "0"),
                         [](const testing::TestParamInfo<const char*>& info) {
                           return std::string(info.param) == "1" ? "DX11" : "DX9";
                         });

// Enter on "New Game" reaches the page, the page asks for the level (message 35), the
// window switches levels and the new level's script runs and takes the keys.
TEST_F(GameWindowTest, TheMenuStartsANewGameAndItsScriptTakesTheKeys) {
  // The new game's script also records the keys it is given.
  TestSupport::WriteFile("Data/Script/Stage1.lua",
                         TestSupport::ReadFile(TestSupport::SourceDir() / "Data/Script/Stage1.lua") +
                             "\nlocal shipped = OnInputDeviceDown\n"
                             "function OnInputDeviceDown(device, key, position, level)\n"
                             "  local f = io.open('keys.txt', 'a') f:write(device, ':', key, ' ') f:close()\n"
                             "  shipped(device, key, position, level)\n"
                             "end\n");
  SkarnProcess skarn("Exe");
  GameWindowView window;
  ASSERT_TRUE(WaitForMenu(window)) << Log();
  window.Press(XK_Return);
  ASSERT_TRUE(WaitFor([&] { return LogHas("[LUA][Stage1] level started"); })) << Log();
  EXPECT_TRUE(LogHas("[CreateLevel] ../Data/Level/Stage1.lvl"));
  window.Press(XK_a);
  window.Press(XK_space);
  window.Press(XK_F1);
  auto keys = [] {
    return std::filesystem::exists("Exe/keys.txt") ? TestSupport::ReadFile("Exe/keys.txt") : std::string();
  };
  EXPECT_TRUE(WaitFor([&] { return keys() == "1:24 1:3 1:0 "; })) << keys();

  // Escape pauses the level and opens the pause page; Escape there resumes it through
  // the level's handle, so the next Escape pauses again. The page's "Main Menu" quits
  // the level to the menu page, which returns to the menu's own level.
  auto menuShown = [&] { return window.Capture() && HighlightInColumn(window, window.Width() / 2); };
  ASSERT_TRUE(WaitFor([&] { return !menuShown(); }));
  window.Press(XK_Escape);
  ASSERT_TRUE(WaitFor(menuShown));
  window.Press(XK_Escape);
  ASSERT_TRUE(WaitFor([&] { return !menuShown(); }));
  window.Press(XK_Escape);
  ASSERT_TRUE(WaitFor(menuShown));
  window.Press(XK_Down);
  window.Press(XK_Down);
  window.Press(XK_Return);
  auto defaultStarts = [&] {
    const std::string log = Log();
    const size_t first = log.find("[LUA][Default] level started");
    return first != std::string::npos && log.find("[LUA][Default] level started", first + 1) != std::string::npos;
  };
  EXPECT_TRUE(WaitFor(defaultStarts)) << Log();
  Stop(skarn);
  EXPECT_EQ(Log().find("[ERROR]"), std::string::npos) << Log();
}

// The first row of the highlighted item in the middle column, or -1.
int HighlightTop(const GameWindowView& window) {
  for (int y = 0; y < window.Height(); ++y)
    if (MenuHighlight(window.At(window.Width() / 2, y))) return y;
  return -1;
}

// The settings page applies its values through the game (here full screen on), and F6
// switches full screen back off.
TEST_F(GameWindowTest, TheSettingsPageAppliesFullScreenAndF6LeavesIt) {
  SkarnProcess skarn("Exe");
  GameWindowView window;
  ASSERT_TRUE(WaitForMenu(window)) << Log();
  const int menuTop = HighlightTop(window);
  window.Press(XK_Down);  // Multiplayer
  window.Press(XK_Down);  // Settings
  window.Press(XK_Return);
  // The settings page is taller: its first item sits higher than the menu's.
  ASSERT_TRUE(WaitFor([&] {
    if (!window.Capture()) return false;
    const int top = HighlightTop(window);
    return top >= 0 && top < menuTop - 40;
  }));
  window.Press(XK_Return);  // Full screen: On
  window.Press(XK_Up);      // Back
  window.Press(XK_Up);      // Apply
  window.Press(XK_Return);
  auto size = [&] {
    int w = 0, h = 0;
    window.Size(&w, &h);
    return std::make_pair(w, h);
  };
  // F6 follows as soon as the window takes the screen, before the game may have been
  // told its new size, as a quick player's key does on a busy machine.
  EXPECT_TRUE(WaitFor([&] { return size().second >= 1024; }, std::chrono::milliseconds(1)))
      << size().first << "x" << size().second;
  window.Press(XK_F6);
  EXPECT_TRUE(WaitFor([&] { return size() == std::make_pair(1280, 720); })) << size().first << "x" << size().second;
  Stop(skarn);
  EXPECT_EQ(Log().find("[ERROR]"), std::string::npos) << Log();
}

}  // namespace
