/*
 * Tests the bounded packet queue between a pushing and a popping side: its capacity of 499
 * entries, its oldest-first order, what it refuses, and its use by two threads at once. Most tests
 * put a running number or a distinct length into the entries, so a lost, repeated or swapped entry
 * shows up when it is popped. The last test runs a producer thread against the test's own thread,
 * with limits on waiting so that a stall ends in a failure.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <thread>
#include <vector>

#include "network/PacketRing.h"

using Zemtal::PacketRing;

namespace {
// Only its address is used, as the owner pointer stored with each entry.
std::uint8_t g_owner;
}

TEST(PacketRing, HoldsFourHundredNinetyNineOldestFirst) {
  auto ring = std::make_unique<PacketRing>();
  for (std::uint32_t i = 0; i < 499; ++i) {
    // The number is split over two bytes because 498 does not fit in one: 300 becomes 44 and 1,
    // read back as 44 + 1 * 256.
    std::uint8_t bytes[4] = {std::uint8_t(i), std::uint8_t(i >> 8), 1, 2};
    ASSERT_NE(ring->push(&g_owner, bytes, 4), nullptr) << i;
  }
  std::uint8_t one = 1;
  EXPECT_EQ(ring->push(&g_owner, &one, 1), nullptr);
  EXPECT_EQ(ring->size(), 499u);

  void* owner = nullptr;
  std::vector<std::uint8_t> out(Zemtal::kPacketBufferSize);
  std::uint32_t length = 0;
  char address[32];
  std::uint16_t port = 0;
  ASSERT_TRUE(ring->popTo(&owner, out.data(), &length, address, &port));
  EXPECT_EQ(owner, &g_owner);
  EXPECT_EQ(length, 4u);
  EXPECT_EQ(out[0], 0);
  // One pop frees exactly one slot: this push fills it and the next is refused again.
  EXPECT_NE(ring->push(&g_owner, &one, 1), nullptr);
  EXPECT_EQ(ring->push(&g_owner, &one, 1), nullptr);
  for (std::uint32_t i = 1; i < 499; ++i) {
    ASSERT_TRUE(ring->popTo(&owner, out.data(), &length, address, &port));
    ASSERT_EQ(out[0] | (out[1] << 8), int(i));
  }
  // The one-byte entry pushed into the freed slot comes out last, told apart by its length.
  ASSERT_TRUE(ring->popTo(&owner, out.data(), &length, address, &port));
  EXPECT_EQ(length, 1u);
  EXPECT_FALSE(ring->popTo(&owner, out.data(), &length, address, &port));
}

TEST(PacketRing, ReceivedEntriesKeepProtocolAndSender) {
  auto ring = std::make_unique<PacketRing>();
  std::uint8_t payload[3] = {7, 8, 9};
  ASSERT_NE(ring->pushReceivedFrom(&g_owner, 0x10000004, payload, 3, "127.0.0.9", 4321), nullptr);
  ASSERT_NE(ring->pushReceived(&g_owner, 0x03000000, payload, 0), nullptr) << "an empty payload is a packet";
  void* owner;
  std::uint32_t protocol = 0, length = 0;
  std::uint8_t out[Zemtal::kPacketBufferSize];
  char address[32];
  std::uint16_t port = 0;
  // A null address is refused without using up the entry; the next call still gets it.
  EXPECT_FALSE(ring->popReceivedFrom(&owner, &protocol, out, &length, nullptr, &port));
  ASSERT_TRUE(ring->popReceivedFrom(&owner, &protocol, out, &length, address, &port));
  EXPECT_EQ(protocol, 0x10000004u);
  EXPECT_EQ(length, 3u);
  EXPECT_EQ(out[2], 9);
  EXPECT_STREQ(address, "127.0.0.9");
  EXPECT_EQ(port, 4321);
  ASSERT_TRUE(ring->popReceived(&owner, &protocol, out, &length));
  EXPECT_EQ(protocol, 0x03000000u);
  EXPECT_EQ(length, 0u);
}

TEST(PacketRing, RefusesOversizedAndTakesBackTheNewest) {
  auto ring = std::make_unique<PacketRing>();
  // One byte over the limit. The size of 1 checked further down also shows that the refused push
  // stored nothing.
  std::vector<std::uint8_t> big(Zemtal::kPacketBufferSize + 1, 1);
  EXPECT_EQ(ring->push(&g_owner, big.data(), std::uint32_t(big.size())), nullptr);
  std::uint8_t a = 'a', b = 'b';
  ring->push(&g_owner, &a, 1);
  ring->push(&g_owner, &b, 1);
  EXPECT_TRUE(ring->dropNewest());
  EXPECT_EQ(ring->size(), 1u);
  void* owner;
  std::uint8_t out[Zemtal::kPacketBufferSize];
  std::uint32_t length;
  char address[32];
  std::uint16_t port;
  ASSERT_TRUE(ring->popTo(&owner, out, &length, address, &port));
  EXPECT_EQ(out[0], 'a');
  EXPECT_FALSE(ring->dropNewest());
  EXPECT_FALSE(ring->dropOldest());
}

// Each entry carries its number twice, as protocol and in the payload, so an entry made of two
// different pushes is caught as well as one out of order.
TEST(PacketRing, OneProducerOneConsumerLoseNothing) {
  auto ring = std::make_unique<PacketRing>();
  constexpr std::uint32_t kCount = 20000;
  std::atomic<bool> failed{false};
  std::thread producer([&] {
    for (std::uint32_t i = 0; i < kCount; ++i) {
      std::uint8_t bytes[4] = {std::uint8_t(i), std::uint8_t(i >> 8), std::uint8_t(i >> 16), 0};
      int spins = 0;
      while (!ring->pushReceived(&g_owner, i, bytes, 4)) {
        // The flag stops the producer when the consumer gave up, and the spin limit ends it if the
        // ring stays full.
        if (failed || ++spins > 10000000) {
          failed = true;
          return;
        }
        std::this_thread::yield();
      }
    }
  });
  std::uint32_t expected = 0;
  std::uint32_t maxSize = 0;
  int idle = 0;
  // The idle count is never reset, so it limits the empty polls of the whole run.
  while (expected < kCount && idle < 10000000 && !failed) {
    maxSize = std::max(maxSize, ring->size());
    void* owner;
    std::uint32_t protocol, length;
    std::uint8_t out[Zemtal::kPacketBufferSize];
    if (!ring->popReceived(&owner, &protocol, out, &length)) {
      ++idle;
      std::this_thread::yield();
      continue;
    }
    if (protocol != expected || std::uint32_t(out[0] | (out[1] << 8) | (out[2] << 16)) != expected) {
      // ADD_FAILURE does not return, unlike an ASSERT, which would leave before the join and
      // destroy a running thread.
      ADD_FAILURE() << "entry " << protocol << " where " << expected << " was due";
      failed = true;
      break;
    }
    ++expected;
  }
  producer.join();
  EXPECT_FALSE(failed);
  EXPECT_EQ(expected, kCount);
  EXPECT_LE(maxSize, 499u);
}
