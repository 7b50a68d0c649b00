// Players that send nonsense, vanish mid-frame or stop reading must cost the server
// nothing but their own connection.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>
#include <random>
#include <set>
#include <thread>
#include <vector>

#include "tests/server/ServerHarness.h"

using namespace ServerTest;

namespace {

std::vector<std::uint8_t> WithLength(std::uint32_t length) {
  std::vector<std::uint8_t> out(16, 0x5A);
  for (int i = 0; i < 4; ++i) out[std::size_t(i)] = std::uint8_t(length >> (8 * i));
  return out;
}

std::size_t Count(const std::string& text, const std::string& part) {
  std::size_t n = 0;
  for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
  return n;
}

class ServerHostile : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!EnterFreshNetworkNamespace()) GTEST_SKIP() << "needs root for a network namespace";
    ASSERT_TRUE(server_.start());
    ASSERT_TRUE(server_.waitRunning()) << server_.output();
    ASSERT_TRUE(hostile_.connect());
    ASSERT_TRUE(hostile_.nextOf(kWelcome).has_value());
    ASSERT_TRUE(watcher_.connect());
    ASSERT_TRUE(watcher_.nextOf(kWelcome).has_value());
    ASSERT_TRUE(hostile_.nextOf(kUserJoined).has_value());
  }
  void TearDown() override {
    if (server_.pid() <= 0) return;
    server_.pressKey();
    server_.pressKey();
    EXPECT_EQ(server_.waitExit(), 0);
  }

  // The server must still welcome a newcomer and tell the watcher about it.
  void ExpectStillServing() {
    Client late;
    ASSERT_TRUE(late.connect());
    EXPECT_TRUE(late.nextOf(kWelcome).has_value()) << "server stopped accepting";
    EXPECT_TRUE(watcher_.nextOf(kUserJoined).has_value());
  }

  void ExpectHostileLeft() {
    EXPECT_TRUE(hostile_.closedWithin(3000)) << "hostile player kept";
    std::optional<Received> left = watcher_.nextOf(kUserLeft);
    ASSERT_TRUE(left.has_value());
    EXPECT_EQ(NameField(left->payload.data()), "user0");
  }

  // A good position gets through afterwards, with the next fresh sequence.
  void ExpectRelayOf(std::uint32_t sequence) {
    hostile_.sendBytes(Frame(sequence, kClientPosition, Floats({7, 8, 9})));
    std::optional<Received> r = watcher_.next();
    ASSERT_TRUE(r.has_value());
    EXPECT_EQ(r->protocol, kRelayedPosition);
    EXPECT_EQ(std::vector<std::uint8_t>(r->payload.begin() + 32, r->payload.end()), Floats({7, 8, 9}));
  }

  ServerProcess server_;
  Client hostile_;
  Client watcher_;
};

class ServerBadLength : public ServerHostile, public ::testing::WithParamInterface<std::uint32_t> {};

TEST_P(ServerBadLength, ClosesTheStreamAndAnnouncesTheDeparture) {
  hostile_.sendBytes(WithLength(GetParam()));
  ExpectHostileLeft();
  ExpectStillServing();
}

INSTANTIATE_TEST_SUITE_P(Lengths, ServerBadLength, ::testing::Values(0u, 5u, 11u, 4097u, 0xFFFFFFFFu));

TEST_F(ServerHostile, SequenceZeroFloodIsDroppedWithoutRelay) {
  std::vector<std::uint8_t> flood;
  for (int i = 0; i < 2000; ++i) {
    std::vector<std::uint8_t> f = Frame(0, kClientPosition, Floats({1, 2, 3}));
    flood.insert(flood.end(), f.begin(), f.end());
  }
  hostile_.sendBytes(flood);
  EXPECT_FALSE(watcher_.next(300).has_value());
  ExpectRelayOf(1);
  // Repeats of an accepted sequence are dropped too.
  hostile_.sendBytes(Frame(1, kClientPosition, Floats({1, 2, 3})));
  EXPECT_FALSE(watcher_.next(200).has_value());
}

struct BadPosition {
  const char* name;
  std::vector<std::uint8_t> payload;
};

class ServerBadPosition : public ServerHostile, public ::testing::WithParamInterface<BadPosition> {};

TEST_P(ServerBadPosition, IsDroppedAndThePlayerStays) {
  hostile_.sendBytes(Frame(1, kClientPosition, GetParam().payload));
  EXPECT_FALSE(watcher_.next(300).has_value());
  ExpectRelayOf(2);
}

INSTANTIATE_TEST_SUITE_P(
    Payloads, ServerBadPosition,
    ::testing::Values(
        BadPosition{"Short", Floats({1, 2})}, BadPosition{"Empty", {}},
        BadPosition{"Long", Floats({1, 2, 3, 4})},
        BadPosition{"NaN", Floats({1, std::numeric_limits<float>::quiet_NaN(), 3})},
        BadPosition{"Infinite", Floats({std::numeric_limits<float>::infinity(), 2, 3})}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(ServerHostile, OneByteTrickleIsReassembled) {
  std::vector<std::uint8_t> frame = Frame(1, kClientPosition, Floats({4, 5, 6}));
  for (std::uint8_t b : frame) {
    hostile_.sendBytes({b});
    std::this_thread::sleep_for(std::chrono::milliseconds(3));
  }
  std::optional<Received> r = watcher_.next();
  ASSERT_TRUE(r.has_value());
  EXPECT_EQ(std::vector<std::uint8_t>(r->payload.begin() + 32, r->payload.end()), Floats({4, 5, 6}));
  EXPECT_FALSE(watcher_.next(100).has_value());
}

TEST_F(ServerHostile, SixtyFourKilobytesOfGarbageCloseOnlyThatPlayer) {
  std::mt19937 random(1234);
  std::vector<std::uint8_t> garbage(64 * 1024);
  for (auto& b : garbage) b = std::uint8_t(random());
  hostile_.sendBytes(garbage);
  ExpectHostileLeft();
  ExpectStillServing();
}

TEST_F(ServerHostile, ResetInTheMiddleOfAFrame) {
  std::vector<std::uint8_t> frame = Frame(1, kClientPosition, Floats({1, 2, 3}));
  frame.resize(10);
  hostile_.sendBytes(frame);
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  hostile_.resetAbortively();
  std::optional<Received> left = watcher_.nextOf(kUserLeft);
  ASSERT_TRUE(left.has_value());
  EXPECT_EQ(NameField(left->payload.data()), "user0");
  EXPECT_FALSE(watcher_.next(50).has_value());  // half a frame is never relayed
  ExpectStillServing();
}

TEST_F(ServerHostile, APlayerThatReadsNothingIsLetGo) {
  // The hostile player never reads; the watcher floods positions that the server
  // must relay to it until its connection is given up.
  std::vector<std::uint8_t> batch;
  std::uint32_t sequence = 0;
  bool left = false;
  for (int round = 0; round < 400 && !left; ++round) {
    batch.clear();
    for (int i = 0; i < 1000; ++i) {
      std::vector<std::uint8_t> f = Frame(++sequence, kClientPosition, Floats({1, 2, 3}));
      batch.insert(batch.end(), f.begin(), f.end());
    }
    watcher_.sendBytes(batch);
    std::optional<Received> r = watcher_.next(1);
    left = r && r->protocol == kUserLeft;
    if (left) {
      EXPECT_EQ(NameField(r->payload.data()), "user0");
    }
  }
  if (!left) {
    std::optional<Received> r = watcher_.nextOf(kUserLeft, 3000);
    left = r.has_value();
    if (left) {
      EXPECT_EQ(NameField(r->payload.data()), "user0");
    }
  }
  EXPECT_TRUE(left) << "a player reading nothing was kept forever";
  // Hundreds of its sends were still pending; their late failures must not make
  // the object leave (and re-arm) again.
  ASSERT_TRUE(server_.waitForOutput("# client disconnected : 0x0("));
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  EXPECT_EQ(Count(server_.output(), "# client disconnected : 0x0("), 1u) << server_.output();
  EXPECT_FALSE(watcher_.nextOf(kUserLeft, 100).has_value());
  ExpectStillServing();
}

class ServerChurn : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!EnterFreshNetworkNamespace()) GTEST_SKIP() << "needs root for a network namespace";
    ASSERT_TRUE(server_.start());
    ASSERT_TRUE(server_.waitRunning()) << server_.output();
  }
  void TearDown() override {
    if (server_.pid() <= 0) return;
    server_.pressKey();
    server_.pressKey();
    EXPECT_EQ(server_.waitExit(), 0);
  }
  ServerProcess server_;
};

TEST_F(ServerChurn, HundredConnectAndResetCyclesThenTenRealPlayers) {
  for (int i = 0; i < 100; ++i) {
    Client c;
    ASSERT_TRUE(c.connect());
    c.resetAbortively();
  }
  // Ten at once must not fill the slots either.
  {
    std::vector<std::unique_ptr<Client>> burst;
    for (int i = 0; i < 10; ++i) {
      burst.push_back(std::make_unique<Client>());
      ASSERT_TRUE(burst.back()->connect());
    }
    for (auto& c : burst) c->resetAbortively();
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  std::set<std::string> names;
  std::vector<std::unique_ptr<Client>> players;
  for (int i = 0; i < 10; ++i) {
    players.push_back(std::make_unique<Client>());
    ASSERT_TRUE(players.back()->connect());
    std::optional<Received> r = players.back()->nextOf(kWelcome);
    ASSERT_TRUE(r.has_value()) << "player " << i << " not welcomed";
    Welcome w = ParseWelcome(r->payload);
    EXPECT_EQ(w.count, std::uint32_t(std::min(i, 4)));
    EXPECT_TRUE(w.hostName.rfind("user", 0) == 0);
    names.insert(w.ownName);
  }
  EXPECT_EQ(names.size(), 10u);
  EXPECT_EQ(*names.begin(), "user0");
  EXPECT_EQ(*names.rbegin(), "user9");
  Client extra;
  ASSERT_TRUE(extra.connect());
  EXPECT_FALSE(extra.nextOf(kWelcome, 300).has_value());
}

}  // namespace
