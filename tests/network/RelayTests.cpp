#include <gtest/gtest.h>

#include <atomic>
#include <map>
#include <memory>
#include <random>
#include <thread>
#include <vector>

#include "network/ClientSession.h"
#include "tests/network/LoopbackPeer.h"

using namespace Zemtal;
using LoopbackPeer::waitUntil;
using Bytes = std::vector<std::uint8_t>;

namespace {

class QuietSession : public ClientSession {
 public:
  ~QuietSession() override { end(); }
  void OnIoConnected() override {}
  void OnIoDisconnected() override {}
};

// What the relay does to each datagram, in both directions.
struct Faults {
  int lossPercent = 0;
  int maxDelayMs = 0;        // every datagram waits up to this long
  int duplicatePercent = 0;  // sent twice
  int holdBackPercent = 0;   // held for holdBackMs, so later ones overtake it
  int holdBackMs = 0;
};

// Forwards datagrams between a sender (who talks to front) and a target port (reached
// from back), dropping, repeating and delaying both directions, so copies and their
// answers overtake each other.
class LossyRelay {
 public:
  LossyRelay(std::uint16_t target, int lossPercent, int maxDelayMs)
      : LossyRelay(target, Faults{lossPercent, maxDelayMs, 0, 0, 0}) {}
  LossyRelay(std::uint16_t target, const Faults& faults)
      : m_target(target), m_faults(faults), m_thread([this] { run(); }) {}
  ~LossyRelay() {
    m_stop = true;
    m_thread.join();
  }
  std::uint16_t frontPort() const { return m_front.port(); }
  void setDown(bool down) { m_down = down; }  // drops everything while down
  int dropped() const { return m_dropped; }
  int reordered() const { return m_reordered; }

 private:
  using Clock = std::chrono::steady_clock;
  struct Pending {
    const LoopbackPeer::Udp* via;
    std::uint16_t to;
    Bytes bytes;
    std::uint64_t serial;
  };

  void schedule(const LoopbackPeer::Udp* via, std::uint16_t to, const Bytes& bytes) {
    if (m_down || int(m_random() % 100) < m_faults.lossPercent) {
      ++m_dropped;
      return;
    }
    const int copies = int(m_random() % 100) < m_faults.duplicatePercent ? 2 : 1;
    for (int i = 0; i < copies; ++i) {
      auto at = Clock::now() + std::chrono::microseconds(m_random() % (m_faults.maxDelayMs * 1000 + 1));
      if (int(m_random() % 100) < m_faults.holdBackPercent) at += std::chrono::milliseconds(m_faults.holdBackMs);
      m_pending.emplace(at, Pending{via, to, bytes, m_serial++});
    }
  }

  void run() {
    std::uint64_t lastSent = 0;
    while (!m_stop) {
      pollfd fds[2] = {{m_front.fd, POLLIN, 0}, {m_back.fd, POLLIN, 0}};
      // A short wait: held-back datagrams must leave on time, not a millisecond late.
      timespec wait{0, 100000};
      ppoll(fds, 2, &wait, nullptr);
      Bytes got;
      std::uint16_t from = 0;
      if ((fds[0].revents & POLLIN) && m_front.receive(got, 0, &from)) {
        m_sender = from;
        schedule(&m_back, m_target, got);
      }
      if ((fds[1].revents & POLLIN) && m_back.receive(got, 0, &from) && m_sender)
        schedule(&m_front, m_sender, got);
      while (!m_pending.empty() && m_pending.begin()->first <= Clock::now()) {
        Pending& p = m_pending.begin()->second;
        if (p.serial < lastSent) ++m_reordered;
        lastSent = p.serial;
        p.via->sendTo(p.to, p.bytes);
        m_pending.erase(m_pending.begin());
      }
    }
  }

  LoopbackPeer::Udp m_front, m_back;
  std::uint16_t m_target;
  std::uint16_t m_sender = 0;
  Faults m_faults;
  std::mt19937 m_random{20261221};
  std::multimap<Clock::time_point, Pending> m_pending;
  std::uint64_t m_serial = 0;
  std::atomic<int> m_dropped{0};
  std::atomic<int> m_reordered{0};
  std::atomic<bool> m_stop{false};
  std::atomic<bool> m_down{false};
  std::thread m_thread;
};

// Takes what the receiver got so far: each datagram's number from its first two bytes.
void drainNumbers(QuietSession& receiver, std::vector<std::uint32_t>& got, std::uint32_t expectLength = 0) {
  void* owner;
  std::uint32_t protocol, length;
  std::uint8_t bytes[kPacketBufferSize];
  char address[32];
  std::uint16_t port;
  while (receiver.readRing().popReceivedFrom(&owner, &protocol, bytes, &length, address, &port)) {
    if (expectLength) EXPECT_EQ(length, expectLength);
    got.push_back(std::uint32_t(bytes[0] | (bytes[1] << 8)));
  }
}

// The rate a healthy sender keeps through the faulty relay; sanitizer builds run
// several times slower and only need to show it is not stuck.
#if defined(TAMRIN_PLAIN_MALLOC)
constexpr double kFullRate = 250.0;
#else
constexpr double kFullRate = 1000.0;
#endif

}  // namespace

TEST(ReliableUdp, ThroughALossyDelayingRelayEachDatagramArrivesOnceInOrder) {
  // Answers come back within 2 x 8 ms here, so a 40 ms window never takes a late one for new.
  const NetworkSession::ReliableTiming timing{5, 10000, 40};
  auto receiver = std::make_unique<QuietSession>();
  auto sender = std::make_unique<QuietSession>();
  receiver->packetSession().setReliableTiming(timing);
  sender->packetSession().setReliableTiming(timing);
  ASSERT_TRUE(receiver->udpBegin(LoopbackPeer::freeUdpPort()));
  ASSERT_TRUE(sender->udpBegin(LoopbackPeer::freeUdpPort()));
  LossyRelay relay(receiver->packetSession().localPort(), 20, 8);

  constexpr std::uint32_t kCount = 150;
  for (std::uint32_t i = 0; i < kCount; ++i) {
    std::uint8_t payload[8] = {std::uint8_t(i), std::uint8_t(i >> 8), 0x5A, 0, 0, 0, 0, 0};
    ASSERT_TRUE(sender->packetSession().sendDatagramPacket("127.0.0.1", relay.frontPort(), 0x10000003,
                                                           payload, 8));
    sender->packetSession().releaseOldestWrite();
  }

  std::vector<std::uint32_t> got;
  auto drain = [&] { drainNumbers(*receiver, got, 8); };
  EXPECT_TRUE(waitUntil([&] {
    drain();
    return got.size() >= kCount;
  }, 30000)) << got.size();
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  drain();
  ASSERT_EQ(got.size(), kCount) << "each datagram exactly once";
  for (std::uint32_t i = 0; i < kCount; ++i) ASSERT_EQ(got[i], i) << "in order";
  EXPECT_GT(relay.dropped(), 10) << "the relay must really lose datagrams";
  EXPECT_GT(relay.reordered(), 5) << "and deliver some out of order";
  sender->end();
  receiver->end();
}

TEST(ReliableUdp, ThroughLossDuplicationAndHoldBackEveryDatagramArrivesOnceInOrderAtFullRate) {
  auto receiver = std::make_unique<QuietSession>();
  auto sender = std::make_unique<QuietSession>();
  ASSERT_TRUE(receiver->udpBegin(LoopbackPeer::freeUdpPort()));
  ASSERT_TRUE(sender->udpBegin(LoopbackPeer::freeUdpPort()));
  LossyRelay relay(receiver->packetSession().localPort(), Faults{30, 0, 25, 10, 3});

  constexpr std::uint32_t kCount = 20000;
  std::vector<std::uint32_t> got;
  got.reserve(kCount);
  auto drain = [&] { drainNumbers(*receiver, got); };
  const auto start = std::chrono::steady_clock::now();
  std::uint32_t queued = 0;
  // The sender's queue is bounded: keep it topped up, as a game sending every frame does.
  EXPECT_TRUE(waitUntil([&] {
    while (queued < kCount && queued < got.size() + 400) {
      std::uint8_t payload[8] = {std::uint8_t(queued), std::uint8_t(queued >> 8), 0x5A, 0, 0, 0, 0, 0};
      if (!sender->packetSession().sendDatagramPacket("127.0.0.1", relay.frontPort(), 0x10000003, payload, 8))
        break;
      sender->packetSession().releaseOldestWrite();
      ++queued;
    }
    drain();
    return got.size() >= kCount;
  }, 60000)) << got.size();
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  drain();
  ASSERT_EQ(got.size(), kCount) << "each datagram exactly once";
  for (std::uint32_t i = 0; i < kCount; ++i) ASSERT_EQ(got[i], i) << "in order";
  EXPECT_GT(kCount / seconds, kFullRate) << "datagrams a second";
  EXPECT_GT(relay.dropped(), int(kCount / 10)) << "the relay must really lose datagrams";
  EXPECT_GT(relay.reordered(), 100) << "and deliver some out of order";
  sender->end();
  receiver->end();
}

TEST(ReliableUdp, AfterAnOutageTheSenderRecoversItsRate) {
  auto receiver = std::make_unique<QuietSession>();
  auto sender = std::make_unique<QuietSession>();
  ASSERT_TRUE(receiver->udpBegin(LoopbackPeer::freeUdpPort()));
  ASSERT_TRUE(sender->udpBegin(LoopbackPeer::freeUdpPort()));
  LossyRelay relay(receiver->packetSession().localPort(), Faults{});
  constexpr std::uint32_t kCount = 400;
  for (std::uint32_t i = 0; i < kCount; ++i) {
    std::uint8_t payload[4] = {std::uint8_t(i), std::uint8_t(i >> 8), 0, 0};
    ASSERT_TRUE(sender->packetSession().sendDatagramPacket("127.0.0.1", relay.frontPort(), 0x10000003, payload, 4));
    sender->packetSession().releaseOldestWrite();
  }
  std::vector<std::uint32_t> got;
  auto drain = [&] { drainNumbers(*receiver, got); };
  ASSERT_TRUE(waitUntil([&] {
    drain();
    return got.size() >= 50;
  }, 5000));
  relay.setDown(true);  // an outage with a busy queue: every copy resent into nothing
  std::this_thread::sleep_for(std::chrono::milliseconds(150));
  drain();
  const std::size_t before = got.size();
  relay.setDown(false);
  const auto resumed = std::chrono::steady_clock::now();
  EXPECT_TRUE(waitUntil([&] {
    drain();
    return got.size() >= kCount;
  }, 10000)) << got.size();
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - resumed).count();
  ASSERT_EQ(got.size(), kCount);
  for (std::uint32_t i = 0; i < kCount; ++i) ASSERT_EQ(got[i], i) << "in order";
  EXPECT_GT(double(kCount - before) / seconds, kFullRate) << "datagrams a second after the outage";
  sender->end();
  receiver->end();
}
