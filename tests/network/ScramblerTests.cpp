/*
 * Tests a byte scrambler whose running state depends on the data already processed. Fixed expected
 * bytes pin the output, random buffers check that unscramble reverses scramble, and a flipped bit
 * shows how damage spreads. Both calls take destination, length and source, and the two buffers
 * may be the same.
 */
#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "network/PacketScrambler.h"
#include "tests/network/HandBytes.h"

using Zemtal::PacketScrambler;

TEST(PacketScrambler, KnownBytesFromTheSharedConstants) {
  // Worked out by hand from s = 0xC1A7, M = 0x6B1D, A = 0x3C59.
  std::uint8_t plain[] = {0x00, 0x01, 0x02, 0xFF};
  std::uint8_t out[4] = {};
  ASSERT_TRUE(PacketScrambler::scramble(out, 4, plain));
  // Each output byte is the input xor the high byte of s; then s = (s + output) * M + A in 16
  // bits. So 0x00 gives 0xC1, s becomes 0xBA21, and 0x01 ^ 0xBA = 0xBB.
  EXPECT_EQ(out[0], 0xC1);
  EXPECT_EQ(out[1], 0xBB);
  EXPECT_EQ(out[2], 0x59);
  EXPECT_EQ(out[3], 0x58);
}

TEST(PacketScrambler, RoundTripOverRandomLengthsInPlace) {
  std::mt19937 random(1234);
  for (int round = 0; round < 300; ++round) {
    std::uint32_t length = 1 + random() % 4100;
    std::vector<std::uint8_t> original(length);
    for (auto& b : original) b = std::uint8_t(random());
    std::vector<std::uint8_t> work = original;
    ASSERT_TRUE(PacketScrambler::scramble(work.data(), length, work.data()));
    if (length > 16) {
      EXPECT_NE(work, original);
    }
    ASSERT_TRUE(PacketScrambler::unscramble(work.data(), length, work.data()));
    ASSERT_EQ(work, original) << "length " << length;
  }
}

TEST(PacketScrambler, OneDamagedByteSpoilsTheRest) {
  std::vector<std::uint8_t> plain = HandBytes::pattern(64, 3);
  std::vector<std::uint8_t> scrambled(64);
  PacketScrambler::scramble(scrambled.data(), 64, plain.data());
  scrambled[10] ^= 0x40;
  std::vector<std::uint8_t> back(64);
  PacketScrambler::unscramble(scrambled.data(), 64, back.data());
  for (int i = 0; i < 10; ++i) EXPECT_EQ(back[i], plain[i]);
  EXPECT_NE(back[10], plain[10]);
  int spoiled = 0;
  for (int i = 11; i < 64; ++i) spoiled += back[i] != plain[i];
  // Of the 53 later bytes a few may match by chance.
  EXPECT_GT(spoiled, 40);
}

TEST(PacketScrambler, RefusesNullAndEmptyWithoutTouching) {
  std::uint8_t buffer[4] = {1, 2, 3, 4};
  EXPECT_FALSE(PacketScrambler::scramble(nullptr, 4, buffer));
  EXPECT_FALSE(PacketScrambler::scramble(buffer, 4, nullptr));
  EXPECT_FALSE(PacketScrambler::scramble(buffer, 0, buffer));
  EXPECT_FALSE(PacketScrambler::unscramble(buffer, 0, buffer));
  EXPECT_FALSE(PacketScrambler::unscramble(nullptr, 4, buffer));
  EXPECT_EQ(buffer[0], 1);
  EXPECT_EQ(buffer[3], 4);
}
