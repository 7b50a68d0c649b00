// Players meeting through the server: welcome, joins, leaves, relay and keep-alive.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <memory>
#include <set>
#include <thread>
#include <vector>

#include "tests/server/ServerHarness.h"

using namespace ServerTest;

namespace {

constexpr float kSpawn0[3] = {-75.0f, 71.0f, -910.0f};
constexpr float kSpawn1[3] = {13.0f, 71.0f, -910.0f};
constexpr float kNoSpawn[3] = {0.0f, 0.0f, 0.0f};

const float* SpawnOfSlot(int slot) { return slot == 0 ? kSpawn0 : slot == 1 ? kSpawn1 : kNoSpawn; }

void ExpectSpawn(const float* got, const float* want, const std::string& who) {
  for (int i = 0; i < 3; ++i) EXPECT_EQ(got[i], want[i]) << who << " axis " << i;
}

std::string Name(int slot) { return "user" + std::to_string(slot); }

class ServerRelay : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!EnterFreshNetworkNamespace()) GTEST_SKIP() << "needs root for a network namespace";
    ASSERT_TRUE(server_.start(keepAliveMs()));
    ASSERT_TRUE(server_.waitRunning()) << server_.output();
  }
  void TearDown() override {
    if (server_.pid() <= 0) return;
    server_.pressKey();
    server_.pressKey();
    EXPECT_EQ(server_.waitExit(), 0) << "server did not stop cleanly";
  }
  virtual int keepAliveMs() { return 0; }

  // Connects one player and returns it with its Welcome.
  std::unique_ptr<Client> Join(Welcome* welcome) {
    auto c = std::make_unique<Client>();
    EXPECT_TRUE(c->connect());
    std::optional<Received> r = c->nextOf(kWelcome);
    EXPECT_TRUE(r.has_value()) << "no welcome: " << c->lastEnd();
    if (r) *welcome = ParseWelcome(r->payload);
    return c;
  }

  ServerProcess server_;
};

class ServerFanOut : public ServerRelay, public ::testing::WithParamInterface<int> {};

TEST_P(ServerFanOut, WelcomesAndAnnouncesEveryPlayer) {
  const int players = GetParam();
  std::vector<std::unique_ptr<Client>> clients;
  for (int k = 0; k < players && k < 10; ++k) {
    Welcome w;
    clients.push_back(Join(&w));
    const std::string who = Name(k);
    EXPECT_EQ(w.ownName, who);
    EXPECT_EQ(w.hostName, "user0");
    ExpectSpawn(w.spawn, SpawnOfSlot(k), who);
    EXPECT_EQ(w.count, std::uint32_t(std::min(k, 4))) << who;
    EXPECT_TRUE(w.tailZero) << who;
    for (std::uint32_t i = 0; i < w.count && i < 4; ++i) {
      EXPECT_EQ(w.users[i].name, Name(int(i)));
      EXPECT_EQ(w.users[i].address, "127.0.0.1");
      EXPECT_EQ(w.users[i].port, clients[i]->localPort());
      EXPECT_TRUE(w.users[i].zeroReserved);
      ExpectSpawn(w.users[i].spawn, SpawnOfSlot(int(i)), w.users[i].name);
    }
    // Everyone already there hears about the newcomer, with its own address and port.
    for (int j = 0; j < k; ++j) {
      std::optional<Received> joined = clients[std::size_t(j)]->nextOf(kUserJoined);
      ASSERT_TRUE(joined.has_value()) << Name(j) << " not told about " << who;
      ASSERT_EQ(joined->payload.size(), 112u);
      Record r = ParseRecord(joined->payload.data());
      EXPECT_EQ(r.name, who);
      EXPECT_EQ(r.address, "127.0.0.1");
      EXPECT_EQ(r.port, clients.back()->localPort());
      ExpectSpawn(r.spawn, SpawnOfSlot(k), who);
    }
  }
  if (players > 10) {
    // An eleventh player finds no free user object and is not welcomed.
    Client extra;
    ASSERT_TRUE(extra.connect());
    EXPECT_FALSE(extra.nextOf(kWelcome, 500).has_value());
    for (auto& c : clients) EXPECT_FALSE(c->nextOf(kUserJoined, 50).has_value());
  }
  // Nobody got a message meant for someone else.
  for (auto& c : clients) EXPECT_FALSE(c->next(50).has_value());
}

INSTANTIATE_TEST_SUITE_P(Players, ServerFanOut, ::testing::Values(1, 2, 5, 10, 11));

TEST_F(ServerRelay, HostLeavingLeavesNoHostUntilTheNextPlayer) {
  Welcome w0, w1, w2;
  auto first = Join(&w0);
  auto second = Join(&w1);
  ASSERT_TRUE(first->nextOf(kUserJoined).has_value());
  first->close();
  std::optional<Received> left = second->nextOf(kUserLeft);
  ASSERT_TRUE(left.has_value());
  ASSERT_EQ(left->payload.size(), 32u);
  EXPECT_EQ(NameField(left->payload.data()), "user0");

  auto third = Join(&w2);
  EXPECT_EQ(w2.ownName, "user2");
  EXPECT_EQ(w2.hostName, "user2");  // the remaining player was not promoted
  ExpectSpawn(w2.spawn, kSpawn0, "freed spawn 0");
  ASSERT_EQ(w2.count, 1u);
  EXPECT_EQ(w2.users[0].name, "user1");
  ExpectSpawn(w2.users[0].spawn, kSpawn1, "user1");
  std::optional<Received> joined = second->nextOf(kUserJoined);
  ASSERT_TRUE(joined.has_value());
  EXPECT_EQ(ParseRecord(joined->payload.data()).name, "user2");
}

TEST_F(ServerRelay, APlayerTakingAFreedObjectGetsItsNameAndSpawn) {
  std::vector<std::unique_ptr<Client>> clients;
  for (int k = 0; k < 10; ++k) {
    Welcome w;
    clients.push_back(Join(&w));
  }
  clients[1]->close();
  for (int k = 0; k < 10; ++k) {
    if (k == 1) continue;
    std::optional<Received> left = clients[std::size_t(k)]->nextOf(kUserLeft);
    ASSERT_TRUE(left.has_value()) << Name(k);
    EXPECT_EQ(NameField(left->payload.data()), "user1");
    // Exactly one announcement per departure.
    EXPECT_FALSE(clients[std::size_t(k)]->nextOf(kUserLeft, k == 0 ? 200 : 10).has_value());
  }
  Welcome again;
  auto back = Join(&again);
  EXPECT_EQ(again.ownName, "user1");
  EXPECT_EQ(again.hostName, "user0");
  ExpectSpawn(again.spawn, kSpawn1, "rejoined");
  EXPECT_EQ(again.count, 4u);
  EXPECT_EQ(again.users[0].name, "user0");
  EXPECT_EQ(again.users[1].name, "user2");
}

TEST_F(ServerRelay, PositionsReachEveryOtherPlayerAndNeverTheSender) {
  std::vector<std::unique_ptr<Client>> clients;
  for (int k = 0; k < 3; ++k) {
    Welcome w;
    clients.push_back(Join(&w));
  }
  for (int k = 0; k < 3; ++k)
    while (clients[std::size_t(k)]->next(100)) {
    }
  clients[1]->sendPosition(1.5f, -2.25f, 1e6f);
  clients[1]->sendPosition(0.0f, 4.0f, -910.0f);
  for (int k : {0, 2}) {
    for (const auto& want : {Floats({1.5f, -2.25f, 1e6f}), Floats({0.0f, 4.0f, -910.0f})}) {
      std::optional<Received> r = clients[std::size_t(k)]->next();
      ASSERT_TRUE(r.has_value()) << Name(k);
      EXPECT_EQ(r->protocol, kRelayedPosition);
      ASSERT_EQ(r->payload.size(), 44u);
      EXPECT_EQ(NameField(r->payload.data()), "user1");
      EXPECT_EQ(std::vector<std::uint8_t>(r->payload.begin() + 32, r->payload.end()), want);
    }
  }
  EXPECT_FALSE(clients[1]->next(300).has_value());
}

TEST_F(ServerRelay, SequencesOfEachPlayerStartAtOneAndGrow) {
  Welcome w;
  auto first = Join(&w);
  Welcome w2;
  auto second = Join(&w2);
  second->sendPosition(1, 2, 3);
  std::optional<Received> joined = first->nextOf(kUserJoined);
  std::optional<Received> relayed = first->nextOf(kRelayedPosition);
  ASSERT_TRUE(joined && relayed);
  // first got Welcome (1), UserJoined (2), RelayedPosition (3).
  EXPECT_EQ(joined->sequence, 2u);
  EXPECT_EQ(relayed->sequence, 3u);
}

TEST_F(ServerRelay, TenPlayersBurstingAtOnceAreAllServedWhole) {
  // Every player's burst fans out to nine others while the worker's write completions
  // queue up behind the reads; players that read must neither lose a position nor be
  // taken for players that read nothing.
  constexpr int kBurst = 2000;
  std::vector<std::unique_ptr<Client>> clients;
  for (int k = 0; k < 10; ++k) {
    Welcome w;
    clients.push_back(Join(&w));
  }
  for (auto& c : clients)
    while (c->next(50)) {
    }
  std::vector<int> relayed(10, 0), left(10, 0);
  std::vector<std::thread> readers;
  for (int k = 0; k < 10; ++k) {
    readers.emplace_back([&, k] {
      while (relayed[std::size_t(k)] < 9 * kBurst) {
        std::optional<Received> r = clients[std::size_t(k)]->next(3000);
        if (!r) return;
        if (r->protocol == kRelayedPosition) ++relayed[std::size_t(k)];
        if (r->protocol == kUserLeft) ++left[std::size_t(k)];
      }
    });
  }
  std::vector<std::thread> senders;
  for (int k = 0; k < 10; ++k) {
    senders.emplace_back([&, k] {
      std::vector<std::uint8_t> batch;
      for (int i = 1; i <= kBurst; ++i) {
        std::vector<std::uint8_t> f = Frame(std::uint32_t(i), kClientPosition, Floats({float(i), float(k), 0}));
        batch.insert(batch.end(), f.begin(), f.end());
      }
      clients[std::size_t(k)]->sendBytes(batch);
    });
  }
  for (auto& t : senders) t.join();
  for (auto& t : readers) t.join();
  for (int k = 0; k < 10; ++k) {
    EXPECT_EQ(relayed[std::size_t(k)], 9 * kBurst) << Name(k);
    EXPECT_EQ(left[std::size_t(k)], 0) << Name(k);
  }
}

// The RelayedPosition payload as a client must see it: the 32-byte name, then x, y, z.
std::vector<std::uint8_t> RelayedPayload(const std::string& name, float x, float y, float z) {
  std::vector<std::uint8_t> out(32, 0);
  std::copy(name.begin(), name.end(), out.begin());
  std::vector<std::uint8_t> floats = Floats({x, y, z});
  out.insert(out.end(), floats.begin(), floats.end());
  return out;
}

// Reads everything already sent to a joined player; the sequence of the last frame
// (1 when nothing came after the Welcome that joining took).
std::uint32_t Drain(Client& c) {
  std::uint32_t last = 1;
  while (std::optional<Received> r = c.next(100, true)) last = r->sequence;
  return last;
}

std::vector<std::uint8_t> BurstOfPositions(int count, float y) {
  std::vector<std::uint8_t> batch;
  for (int i = 1; i <= count; ++i) {
    std::vector<std::uint8_t> f = Frame(std::uint32_t(i), kClientPosition, Floats({float(i), y, 0.5f}));
    batch.insert(batch.end(), f.begin(), f.end());
  }
  return batch;
}

TEST_F(ServerRelay, ABurstReachesEachPlayerByteForByteAsOneFrameEach) {
  // Thousands of positions arrive in a few receives, so their relays leave in shared
  // sends; the stream must be exactly the frames one send each would have made.
  constexpr int kBurst = 3000;
  std::vector<std::unique_ptr<Client>> clients;
  for (int k = 0; k < 3; ++k) {
    Welcome w;
    clients.push_back(Join(&w));
  }
  std::vector<std::uint32_t> last;
  for (auto& c : clients) last.push_back(Drain(*c));
  clients[1]->sendBytes(BurstOfPositions(kBurst, -7.0f));
  for (int k : {0, 2}) {
    std::vector<std::uint8_t> want;
    for (int i = 1; i <= kBurst; ++i) {
      std::vector<std::uint8_t> f = Frame(last[std::size_t(k)] + std::uint32_t(i), kRelayedPosition,
                                          RelayedPayload("user1", float(i), -7.0f, 0.5f));
      want.insert(want.end(), f.begin(), f.end());
    }
    std::vector<std::uint8_t> got = clients[std::size_t(k)]->raw(want.size(), 5000);
    ASSERT_EQ(got.size(), want.size()) << Name(k);
    auto mismatch = std::mismatch(got.begin(), got.end(), want.begin());
    EXPECT_TRUE(mismatch.first == got.end())
        << Name(k) << " differs at byte " << (mismatch.first - got.begin());
    EXPECT_FALSE(clients[std::size_t(k)]->next(200).has_value()) << Name(k) << " got more";
  }
  EXPECT_FALSE(clients[1]->next(200).has_value());
}

TEST_F(ServerRelay, InterleavedBurstsKeepEveryStreamInOrder) {
  // Ten players burst at once: each one's stream must count up by one, and the
  // positions of every sender must come in the order they were sent.
  constexpr int kBurst = 1000;
  std::vector<std::unique_ptr<Client>> clients;
  for (int k = 0; k < 10; ++k) {
    Welcome w;
    clients.push_back(Join(&w));
  }
  std::vector<std::uint32_t> last;
  for (auto& c : clients) last.push_back(Drain(*c));
  std::vector<std::string> faults(10);
  std::vector<std::thread> readers;
  for (int k = 0; k < 10; ++k) {
    readers.emplace_back([&, k] {
      std::vector<int> nextIndex(10, 1);
      std::uint32_t sequence = last[std::size_t(k)];
      for (int got = 0; got < 9 * kBurst && faults[std::size_t(k)].empty(); ++got) {
        std::optional<Received> r = clients[std::size_t(k)]->next(5000, true);
        std::string& fault = faults[std::size_t(k)];
        if (!r) fault = "stopped after " + std::to_string(got);
        else if (r->sequence != ++sequence) fault = "sequence " + std::to_string(r->sequence);
        else if (r->protocol != kRelayedPosition || r->payload.size() != 44) fault = "not a relay";
        if (!fault.empty()) break;
        float x, y;
        std::memcpy(&x, r->payload.data() + 32, 4);
        std::memcpy(&y, r->payload.data() + 36, 4);
        int from = int(y);
        if (from < 0 || from >= 10 || from == k || NameField(r->payload.data()) != Name(from))
          fault = "from " + NameField(r->payload.data());
        else if (int(x) != nextIndex[std::size_t(from)]++)
          fault = Name(from) + "'s position " + std::to_string(int(x)) + " out of order";
      }
    });
  }
  std::vector<std::thread> senders;
  for (int k = 0; k < 10; ++k)
    senders.emplace_back([&, k] { clients[std::size_t(k)]->sendBytes(BurstOfPositions(kBurst, float(k))); });
  for (auto& t : senders) t.join();
  for (auto& t : readers) t.join();
  for (int k = 0; k < 10; ++k) EXPECT_EQ(faults[std::size_t(k)], "") << Name(k);
}

TEST_F(ServerRelay, ASlowReaderStillGetsEverything) {
  // A small receive window read in sips: the server holds what the socket cannot take
  // yet and hands over all of it, in order, without letting the player go.
  constexpr int kPositions = 20000;
  Welcome w;
  auto slow = std::make_unique<Client>();
  ASSERT_TRUE(slow->connect(4096));
  ASSERT_TRUE(slow->nextOf(kWelcome).has_value());
  auto sender = Join(&w);
  ASSERT_TRUE(slow->nextOf(kUserJoined).has_value());
  std::thread send([&] {
    for (int round = 0; round < kPositions / 1000; ++round) {
      std::vector<std::uint8_t> batch;
      for (int i = 1; i <= 1000; ++i) {
        int index = round * 1000 + i;
        std::vector<std::uint8_t> f = Frame(std::uint32_t(index), kClientPosition, Floats({float(index), 1, 2}));
        batch.insert(batch.end(), f.begin(), f.end());
      }
      sender->sendBytes(batch);
    }
  });
  int got = 0;
  bool inOrder = true;
  while (got < kPositions) {
    std::optional<Received> r = slow->next(5000);
    if (!r || r->protocol != kRelayedPosition) break;
    float x;
    std::memcpy(&x, r->payload.data() + 32, 4);
    inOrder = inOrder && int(x) == got + 1;
    if (++got % 200 == 0) std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  send.join();
  EXPECT_EQ(got, kPositions);
  EXPECT_TRUE(inOrder);
  EXPECT_FALSE(slow->next(200).has_value());
}

class ServerKeepAlive : public ServerRelay {
 protected:
  int keepAliveMs() override { return 150; }
};

TEST_F(ServerKeepAlive, EveryConnectedPlayerGetsKeepAlivesAtTheInterval) {
  Welcome w;
  auto a = Join(&w);
  auto b = Join(&w);
  auto start = std::chrono::steady_clock::now();
  std::uint32_t lastSequence = 0;
  int seen = 0;
  while (seen < 4) {
    std::optional<Received> r = a->next(1000, true);
    ASSERT_TRUE(r.has_value()) << "keep-alives stopped after " << seen;
    if (r->protocol != kKeepAlive) continue;
    EXPECT_EQ(r->payload, (std::vector<std::uint8_t>{0xFF, 0xFF, 0x00, 0x00}));
    EXPECT_GT(r->sequence, lastSequence);
    lastSequence = r->sequence;
    ++seen;
  }
  auto elapsed = std::chrono::steady_clock::now() - start;
  EXPECT_GE(elapsed, std::chrono::milliseconds(450));
  EXPECT_LT(elapsed, std::chrono::milliseconds(2000));
  std::optional<Received> forB = b->next(1000, true);
  ASSERT_TRUE(forB.has_value());
  EXPECT_EQ(forB->protocol, kKeepAlive);
}

TEST_F(ServerKeepAlive, AKilledPlayerIsAnnouncedOnce) {
  Welcome w;
  auto watcher = Join(&w);
  pid_t child = ::fork();
  if (child == 0) {
    Client doomed;
    if (!doomed.connect() || !doomed.nextOf(kWelcome)) ::_exit(1);
    ::pause();
    ::_exit(0);
  }
  std::optional<Received> joined = watcher->nextOf(kUserJoined);
  ASSERT_TRUE(joined.has_value());
  ::kill(child, SIGKILL);
  ::waitpid(child, nullptr, 0);
  std::optional<Received> left = watcher->nextOf(kUserLeft);
  ASSERT_TRUE(left.has_value());
  EXPECT_EQ(NameField(left->payload.data()), "user1");
  EXPECT_FALSE(watcher->nextOf(kUserLeft, 500).has_value());
}

// The real interval, once: nothing early, and one within the thirty seconds.
TEST_F(ServerRelay, KeepAliveComesEveryThirtySecondsByDefault) {
  Welcome w;
  auto a = Join(&w);
  auto start = std::chrono::steady_clock::now();
  std::optional<Received> r = a->next(33000, true);
  auto elapsed = std::chrono::steady_clock::now() - start;
  ASSERT_TRUE(r.has_value()) << a->lastEnd() << " after " << std::chrono::duration_cast<std::chrono::milliseconds>(elapsed).count() << " ms";
  EXPECT_EQ(r->protocol, kKeepAlive);
  EXPECT_GE(elapsed, std::chrono::milliseconds(29000));
}

}  // namespace
