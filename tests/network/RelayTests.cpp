#include <gtest/gtest.h>

#include <atomic>
#include <map>
#include <memory>
#include <random>
#include <thread>
#include <vector>

#include "network/ClientSession.h"
#include "tests/network/LoopbackPeer.h"
#include "tests/network/LossyRelay.h"

using namespace Zemtal;
using LoopbackPeer::waitUntil;
using Bytes = std::vector<std::uint8_t>;
using RelayFixture::Faults;
using RelayFixture::LossyRelay;
using RelayFixture::QuietSession;

namespace {

// Takes what the receiver got so far: each datagram's number from its first two bytes.
void drainNumbers(QuietSession& receiver, std::vector<std::uint32_t>& got, std::uint32_t expectLength = 0) {
  void* owner;
  std::uint32_t protocol, length;
  std::uint8_t bytes[kPacketBufferSize];
  char address[32];
  std::uint16_t port;
  while (receiver.readRing().popReceivedFrom(&owner, &protocol, bytes, &length, address, &port)) {
    if (expectLength) {
      EXPECT_EQ(length, expectLength);
    }
    got.push_back(std::uint32_t(bytes[0] | (bytes[1] << 8)));
  }
}

// A rate no stuck sender reaches (a confused one falls to a few a second), yet one a
// loaded machine or a sanitizer build keeps. The full rate, over a thousand a second,
// is what bench/network measures on a quiet machine.
constexpr double kFullRate = 200.0;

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
  std::vector<std::uint32_t> got;
  auto drain = [&] { drainNumbers(*receiver, got, 8); };
  // One frame at a time, each queued once the one before it arrived, so each travels
  // in a datagram of its own and meets the relay's faults.
  std::uint32_t queued = 0;
  EXPECT_TRUE(waitUntil([&] {
    drain();
    if (queued < kCount && queued == got.size()) {
      std::uint8_t payload[8] = {std::uint8_t(queued), std::uint8_t(queued >> 8), 0x5A, 0, 0, 0, 0, 0};
      if (sender->packetSession().sendDatagramPacket("127.0.0.1", relay.frontPort(), 0x10000003, payload, 8)) {
        sender->packetSession().releaseOldestWrite();
        ++queued;
      }
    }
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
  // Frames share datagrams when the queue is full, so the faults are counted on datagrams.
  EXPECT_GT(relay.dropped(), relay.seen() / 5) << "the relay must really lose datagrams (30%)";
  EXPECT_GT(relay.reordered(), relay.seen() / 200) << "and deliver some out of order";
  sender->end();
  receiver->end();
}

TEST(ReliableUdp, AfterAnOutageTheSenderRecoversItsRate) {
  auto receiver = std::make_unique<QuietSession>();
  auto sender = std::make_unique<QuietSession>();
  ASSERT_TRUE(receiver->udpBegin(LoopbackPeer::freeUdpPort()));
  ASSERT_TRUE(sender->udpBegin(LoopbackPeer::freeUdpPort()));
  LossyRelay relay(receiver->packetSession().localPort(), Faults{});
  constexpr std::uint32_t kCount = 6000;
  std::vector<std::uint32_t> got;
  std::uint32_t queued = 0;
  // A busy queue all along, as a game sending every frame keeps it.
  auto pump = [&] {
    while (queued < kCount && queued < got.size() + 200) {
      std::uint8_t payload[4] = {std::uint8_t(queued), std::uint8_t(queued >> 8), 0, 0};
      if (!sender->packetSession().sendDatagramPacket("127.0.0.1", relay.frontPort(), 0x10000003, payload, 4)) break;
      sender->packetSession().releaseOldestWrite();
      ++queued;
    }
    drainNumbers(*receiver, got);
  };
  ASSERT_TRUE(waitUntil([&] {
    pump();
    return got.size() >= 1000;
  }, 10000));
  relay.setDown(true);  // every copy resent into nothing, backing off
  const auto downAt = std::chrono::steady_clock::now();
  EXPECT_TRUE(waitUntil([&] {
    pump();
    return std::chrono::steady_clock::now() - downAt > std::chrono::milliseconds(150);
  }, 5000));
  const std::size_t before = got.size();
  relay.setDown(false);
  const auto resumed = std::chrono::steady_clock::now();
  EXPECT_TRUE(waitUntil([&] {
    pump();
    return got.size() >= kCount;
  }, 30000)) << got.size();
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - resumed).count();
  ASSERT_EQ(got.size(), kCount);
  for (std::uint32_t i = 0; i < kCount; ++i) ASSERT_EQ(got[i], i) << "in order";
  EXPECT_GT(double(kCount - before) / seconds, kFullRate) << "frames a second after the outage";
  sender->end();
  receiver->end();
}
