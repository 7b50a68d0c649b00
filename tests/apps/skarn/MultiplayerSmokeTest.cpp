// Two players through the real server: two games on the test display, each in a folder
// of its own, meet in the lobby and play the multiplayer level together.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "tests/apps/skarn/SkarnTestSupport.h"
#include "tests/server/ServerHarness.h"

using namespace SkarnTest;

namespace {

class TwoPlayers : public testing::Test {
 protected:
  void SetUp() override {
    if (!std::getenv("DISPLAY")) GTEST_SKIP() << "needs an X display";
    if (!ServerTest::EnterFreshNetworkNamespace()) GTEST_SKIP() << "needs root for a network namespace";
    ASSERT_TRUE(server.start());
    ASSERT_TRUE(server.waitForOutput("# Zemtal Game Server Running... #\n", int(TestSupport::Deadline().count())))
        << server.output();
    InstallTwoPlayers();
  }
  void TearDown() override {
    if (server.pid() <= 0) return;
    server.pressKey();
    server.pressKey();
    server.waitExit(int(TestSupport::Deadline().count()));
  }

  ServerTest::ServerProcess server;
  Player a{"A"}, b{"B"};
};

TEST_F(TwoPlayers, MeetInTheLobbyAndPlayTheMultiplayerLevel) {
  ASSERT_EQ(StartTwoPlayers(a, b), "");
  EXPECT_TRUE(LogHas("A", "[CreateLevel] ../Data/Level/Multi.lvl"));
  EXPECT_TRUE(LogHas("A", "[NetworkService::SetUpMultiplayerLevel] user0 (host) at -75.0 71.0 -910.0 with 1 other"));
  EXPECT_TRUE(LogHas("B", "[NetworkService::SetUpMultiplayerLevel] user1 (guest) at 13.0 71.0 -910.0 with 1 other"));
  Stop(*b.game);
  Stop(*a.game);
  EXPECT_EQ(LogOf("A").find("[ERROR]"), std::string::npos) << LogOf("A");
  EXPECT_EQ(LogOf("B").find("[ERROR]"), std::string::npos) << LogOf("B");
}

}  // namespace
