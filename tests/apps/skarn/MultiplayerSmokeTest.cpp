// Two players through the real server: two games on the test display, each in a folder
// of its own, meet in the lobby and play the multiplayer level together.
#include <gtest/gtest.h>
#include <X11/keysym.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "tests/apps/skarn/SkarnTestSupport.h"
#include "tests/server/ServerHarness.h"

using namespace SkarnTest;

namespace {

namespace fs = std::filesystem;

// One player's copy of the shipped game, small and titled after the player, with the
// lobby in place of the main menu so that it connects as soon as it opens.
void InstallPlayer(const std::string& folder, const std::string& title) {
  fs::create_directories(folder);
  const fs::path home = fs::current_path();
  fs::current_path(folder);
  InstallShippedGame();
  std::string config = TestSupport::ReadFile("Exe/Config.ini");
  config += "\nTitle " + title + "\nResolution_Width 640\nResolution_Height 360\n";
  TestSupport::WriteFile("Exe/Config.ini", config);
  fs::copy_file("Data/UI/Multiplayer.html", "Data/UI/MainMenu.html", fs::copy_options::overwrite_existing);
  fs::current_path(home);
}

class TwoPlayers : public testing::Test {
 protected:
  void SetUp() override {
    if (!std::getenv("DISPLAY")) GTEST_SKIP() << "needs an X display";
    if (!ServerTest::EnterFreshNetworkNamespace()) GTEST_SKIP() << "needs root for a network namespace";
    ASSERT_TRUE(server.start());
    ASSERT_TRUE(server.waitRunning()) << server.output();
    InstallPlayer("A", "PlayerA");
    InstallPlayer("B", "PlayerB");
  }
  void TearDown() override {
    if (server.pid() <= 0) return;
    server.pressKey();
    server.pressKey();
    server.waitExit();
  }
  static std::string Log(const char* player) { return ReadLogIn(fs::path(player) / "Exe"); }
  static bool LogHas(const char* player, const std::string& needle) {
    return Log(player).find(needle) != std::string::npos;
  }
  static void Stop(SkarnProcess& skarn) {
    skarn.Signal(SIGTERM);
    const int status = skarn.WaitExit(std::chrono::seconds(30));
    ASSERT_NE(status, -1) << "Skarn did not exit";
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  }

  ServerTest::ServerProcess server;
};

TEST_F(TwoPlayers, MeetInTheLobbyAndPlayTheMultiplayerLevel) {
  const std::string connected = "[TCPCientSession::OnIoConnected] Successfully connected to the server!";
  SkarnProcess a("A/Exe");
  ASSERT_TRUE(WaitFor([&] { return LogHas("A", connected); }, std::chrono::seconds(90))) << Log("A");
  SkarnProcess b("B/Exe");
  ASSERT_TRUE(WaitFor([&] { return LogHas("B", connected); }, std::chrono::seconds(90))) << Log("B");

  // 'A' loads the level once the page has heard that the partner is there; until
  // then it does nothing, so each player presses it until its level is set up.
  GameWindowView windowA, windowB;
  auto setUp = [&](const char* player, GameWindowView& window, const char* title) {
    return WaitFor(
        [&] {
          if (LogHas(player, "[NetworkService::SetUpMultiplayerLevel]")) return true;
          if (window.Find(title)) window.Press(XK_a);
          return false;
        },
        std::chrono::seconds(60));
  };
  ASSERT_TRUE(setUp("A", windowA, "PlayerA")) << Log("A");
  ASSERT_TRUE(setUp("B", windowB, "PlayerB")) << Log("B");
  EXPECT_TRUE(LogHas("A", "[CreateLevel] ../Data/Level/Multi.lvl"));
  EXPECT_TRUE(LogHas("A", "[NetworkService::SetUpMultiplayerLevel] user0 (host) at -75.0 71.0 -910.0 with 1 other"));
  EXPECT_TRUE(LogHas("B", "[NetworkService::SetUpMultiplayerLevel] user1 (guest) at 13.0 71.0 -910.0 with 1 other"));

  // Each game's character reaches the other game directly.
  EXPECT_TRUE(WaitFor([&] { return LogHas("A", "[NetworkService] First state of user1"); }, std::chrono::seconds(30)))
      << Log("A");
  EXPECT_TRUE(WaitFor([&] { return LogHas("B", "[NetworkService] First state of user0"); }, std::chrono::seconds(30)))
      << Log("B");

  Stop(b);
  Stop(a);
  EXPECT_EQ(Log("A").find("[ERROR]"), std::string::npos) << Log("A");
  EXPECT_EQ(Log("B").find("[ERROR]"), std::string::npos) << Log("B");
}

}  // namespace
