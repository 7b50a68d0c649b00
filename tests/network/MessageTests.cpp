/*
 * Pins the byte layout of the network messages against frames built by hand with the HandBytes
 * helpers. The layout tests send a filled payload through its Write function and compare whole
 * buffers, and several also feed the hand-built bytes to the matching Read function. A table of
 * reader cases then drives one test that damages a valid frame in one place at a time and expects
 * a refusal. The offsets in that table follow the records built by handUser and handState, so a
 * layout change has to be made in both.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "network/Messages.h"
#include "tests/network/HandBytes.h"

using namespace Zemtal;
using HandBytes::Bytes;
namespace hb = HandBytes;

namespace {

// Appends one 112-byte user record: name at 0, 34 zero bytes at 32, address at 66, port at 98 and
// the floats at 100, 104 and 108. UserJoined is this record alone; Welcome carries four of them
// from byte 80.
void handUser(Bytes& b, const std::string& name, const std::string& address, std::uint16_t port, float x,
              float y, float z) {
  hb::name(b, name);
  hb::zeros(b, 32);
  hb::u16(b, 0);
  hb::name(b, address);
  hb::u16(b, port);
  hb::f32(b, x);
  hb::f32(b, y);
  hb::f32(b, z);
}

// Appends one 60-byte state: name at 0, position at 32, rotation at 44 with its last component at
// 56. The array references fix the lengths at three and four floats, so a wrong count does not
// compile.
void handState(Bytes& b, const std::string& name, const float (&p)[3], const float (&q)[4]) {
  hb::name(b, name);
  for (float v : p) hb::f32(b, v);
  for (float v : q) hb::f32(b, v);
}

// The record starts zeroed, so the fields not set here match the 34 zero bytes that handUser puts
// between name and address.
UserRecord user(const char* name, const char* address, std::uint16_t port, float x, float y, float z) {
  UserRecord u{};
  SetName(u.name, name);
  SetName(u.address, address);
  u.port = port;
  u.spawn[0] = x;
  u.spawn[1] = y;
  u.spawn[2] = z;
  return u;
}

// Runs a Write function on a buffer filled with 0xCD and cuts it to the returned size. A padding
// byte or unused slot the writer skips stays 0xCD and fails the comparison with the zeros in the
// hand-built frame, and a wrong return value fails on length. The 4096 bytes leave room for the
// largest message here, 2052 bytes.
Bytes written(std::function<std::uint32_t(std::uint8_t*)> write) {
  Bytes out(4096, 0xCD);
  std::uint32_t n = write(out.data());
  out.resize(n);
  return out;
}

void putFloat(Bytes& b, std::size_t offset, float v) { std::memcpy(b.data() + offset, &v, 4); }

}  // namespace

// The frame is two names (64 bytes), the spawn at 64, the count at 76 and four user slots from 80:
// 80 + 4 * 112 = 528. The frame keeps its full size whatever the count is.
TEST(Messages, WelcomeLayout) {
  WelcomePayload m{};
  SetName(m.hostName, "user0");
  SetName(m.ownName, "user1");
  m.ownSpawn[0] = 13;
  m.ownSpawn[1] = 71;
  m.ownSpawn[2] = -910;
  m.count = 1;
  m.users[0] = user("user0", "127.0.0.1", 50123, -75, 71, -910);
  m.users[1] = user("stale", "1.2.3.4", 1, 1, 1, 1);  // past the count: written as zeros

  Bytes hand;
  hb::name(hand, "user0");
  hb::name(hand, "user1");
  hb::f32(hand, 13);
  hb::f32(hand, 71);
  hb::f32(hand, -910);
  hb::u32(hand, 1);
  handUser(hand, "user0", "127.0.0.1", 50123, -75, 71, -910);
  // The three slots past the count, including the one that holds "stale" in the payload.
  hb::zeros(hand, 3 * 112);
  ASSERT_EQ(hand.size(), 528u);
  EXPECT_EQ(written([&](std::uint8_t* o) { return WriteWelcome(m, o); }), hand);

  WelcomePayload back{};
  ASSERT_TRUE(ReadWelcome(hand.data(), 528, back));
  EXPECT_STREQ(back.hostName, "user0");
  EXPECT_STREQ(back.ownName, "user1");
  EXPECT_EQ(back.ownSpawn[2], -910.0f);
  EXPECT_EQ(back.count, 1u);
  EXPECT_STREQ(back.users[0].address, "127.0.0.1");
  EXPECT_EQ(back.users[0].port, 50123);
  EXPECT_EQ(back.users[0].spawn[0], -75.0f);
  EXPECT_EQ(back.users[1].name[0], 0);
}

// A count beyond the array is lowered to the array's size, not refused, on writing and on reading
// alike: 9 and 1000 become 4 for users, 33 becomes 32 for rocks. Without the cut, a loop over the
// count would run past the fixed arrays.
TEST(Messages, CountsAreCutToTheLayout) {
  WelcomePayload m{};
  m.count = 9;
  for (auto& u : m.users) u = user("u", "127.0.0.1", 1, 0, 0, 0);
  Bytes out = written([&](std::uint8_t* o) { return WriteWelcome(m, o); });
  // The count sits after two 32-byte names and three floats, at 76, low byte first.
  EXPECT_EQ(hb::Bytes(out.begin() + 76, out.begin() + 80), (Bytes{4, 0, 0, 0}));

  Bytes hand;
  hb::zeros(hand, 76);
  hb::u32(hand, 1000);
  for (int i = 0; i < 4; ++i) handUser(hand, "user" + std::to_string(i), "127.0.0.1", 1, 0, 0, 0);
  WelcomePayload back{};
  ASSERT_TRUE(ReadWelcome(hand.data(), 528, back));
  EXPECT_EQ(back.count, 4u);
  EXPECT_STREQ(back.users[3].name, "user3");

  // The buffer holds 32 rocks of 64 bytes after the count, 4 + 32 * 64 = 2052, while the count
  // claims 33.
  Bytes rocks;
  hb::u32(rocks, 33);
  for (int i = 0; i < 32; ++i) {
    hb::name(rocks, "MovableRock_" + std::to_string(i));
    hb::zeros(rocks, 4);
    hb::zeros(rocks, 12);
    hb::f32(rocks, 0);
    hb::f32(rocks, 0);
    hb::f32(rocks, 0);
    // The last rotation component is 1 because a counted rock with an all-zero rotation would be
    // refused, and this read has to succeed.
    hb::f32(rocks, 1);
  }
  MovableRockStatesPayload rockBack{};
  ASSERT_TRUE(ReadMovableRockStates(rocks.data(), 2052, rockBack));
  EXPECT_EQ(rockBack.count, 32u);
}

TEST(Messages, TcpSmallLayouts) {
  {
    UserRecord u = user("user4", "127.0.0.5", 40000, 0, 0, 0);
    Bytes hand;
    handUser(hand, "user4", "127.0.0.5", 40000, 0, 0, 0);
    EXPECT_EQ(written([&](std::uint8_t* o) { return WriteUserJoined(u, o); }), hand);
    UserRecord back{};
    ASSERT_TRUE(ReadUserJoined(hand.data(), 112, back));
    EXPECT_STREQ(back.name, "user4");
    EXPECT_EQ(back.port, 40000);
  }
  {
    UserLeftPayload m{};
    SetName(m.name, "user2");
    Bytes hand;
    hb::name(hand, "user2");
    EXPECT_EQ(written([&](std::uint8_t* o) { return WriteUserLeft(m, o); }), hand);
  }
  {
    ClientPositionPayload m{{1.5f, -2.0f, 3.25f}};
    Bytes hand;
    hb::f32(hand, 1.5f);
    hb::f32(hand, -2.0f);
    hb::f32(hand, 3.25f);
    EXPECT_EQ(written([&](std::uint8_t* o) { return WriteClientPosition(m, o); }), hand);
    ClientPositionPayload back{};
    ASSERT_TRUE(ReadClientPosition(hand.data(), 12, back));
    EXPECT_EQ(back.position[2], 3.25f);
  }
  {
    RelayedPositionPayload m{};
    SetName(m.name, "user1");
    m.position[0] = 4;
    Bytes hand;
    hb::name(hand, "user1");
    hb::f32(hand, 4);
    hb::f32(hand, 0);
    hb::f32(hand, 0);
    EXPECT_EQ(written([&](std::uint8_t* o) { return WriteRelayedPosition(m, o); }), hand);
  }
  // A keep-alive has no payload struct, so the writer gets only the output pointer and the four
  // bytes are constant.
  EXPECT_EQ(written([](std::uint8_t* o) { return WriteKeepAlive(o); }), (Bytes{0xFF, 0xFF, 0x00, 0x00}));
}

TEST(Messages, UdpLayouts) {
  const float p[3] = {1, 2, 3};
  // A unit quaternion: 0.36 + 0.64 = 1.
  const float q[4] = {0, 0.6f, 0, 0.8f};
  {
    PlayerStatesPayload m{};
    m.count = 1;
    SetName(m.states[0].name, "user0");
    std::memcpy(m.states[0].position, p, sizeof p);
    std::memcpy(m.states[0].rotation, q, sizeof q);
    // Set beyond the count of 1, so the writer must leave this name out and fill the slot with 60
    // zeros.
    SetName(m.states[1].name, "ignored");
    Bytes hand;
    hb::u32(hand, 1);
    handState(hand, "user0", p, q);
    hb::zeros(hand, 60);
    ASSERT_EQ(hand.size(), 124u);
    EXPECT_EQ(written([&](std::uint8_t* o) { return WritePlayerStates(m, o); }), hand);
    PlayerStatesPayload back{};
    // The second slot's rotation is all zeros, which is refused inside the count; here it passes
    // because checking stops at the count.
    ASSERT_TRUE(ReadPlayerStates(hand.data(), 124, back)) << "a zero second record is fine past the count";
    EXPECT_EQ(back.count, 1u);
    EXPECT_EQ(back.states[0].rotation[3], 0.8f);
  }
  {
    EntityState s{};
    SetName(s.name, "user1");
    std::memcpy(s.position, p, sizeof p);
    std::memcpy(s.rotation, q, sizeof q);
    Bytes hand;
    handState(hand, "user1", p, q);
    EXPECT_EQ(written([&](std::uint8_t* o) { return WriteEntityState(s, o); }), hand);
  }
  {
    ExplosionPayload m{};
    SetName(m.rockName, "ExplosiveRock_3");
    m.radius = 12.5f;
    Bytes hand;
    hb::name(hand, "ExplosiveRock_3");
    hb::f32(hand, 12.5f);
    EXPECT_EQ(written([&](std::uint8_t* o) { return WriteExplosion(m, o); }), hand);
  }
  {
    MovableRockStatesPayload m{};
    m.count = 2;
    SetName(m.rocks[0].name, "MovableRock_0");
    m.rocks[0].grabbed = 1;
    std::memcpy(m.rocks[0].position, p, sizeof p);
    std::memcpy(m.rocks[0].rotation, q, sizeof q);
    SetName(m.rocks[1].name, "MovableRock_1");
    std::memcpy(m.rocks[1].rotation, q, sizeof q);
    Bytes hand;
    hb::u32(hand, 2);
    hb::name(hand, "MovableRock_0");
    hb::u8(hand, 1);
    // The grabbed flag is one byte followed by three zero bytes, which puts the position at 36
    // within the rock and the rotation at 48.
    hb::zeros(hand, 3);
    for (float v : p) hb::f32(hand, v);
    for (float v : q) hb::f32(hand, v);
    hb::name(hand, "MovableRock_1");
    // An unset grabbed flag with its padding, then a position of zero.
    hb::zeros(hand, 4 + 12);
    for (float v : q) hb::f32(hand, v);
    hb::zeros(hand, 30 * 64);
    ASSERT_EQ(hand.size(), 2052u);
    EXPECT_EQ(written([&](std::uint8_t* o) { return WriteMovableRockStates(m, o); }), hand);
    MovableRockStatesPayload back{};
    ASSERT_TRUE(ReadMovableRockStates(hand.data(), 2052, back));
    EXPECT_EQ(back.count, 2u);
    EXPECT_EQ(back.rocks[0].grabbed, 1);
    EXPECT_EQ(back.rocks[1].grabbed, 0);
    EXPECT_STREQ(back.rocks[1].name, "MovableRock_1");
  }
  {
    GrabRockPayload m{};
    SetName(m.playerName, "user1");
    SetName(m.rockName, "MovableRock_4");
    std::memcpy(m.velocity, p, sizeof p);
    Bytes hand;
    hb::name(hand, "user1");
    hb::name(hand, "MovableRock_4");
    for (float v : p) hb::f32(hand, v);
    EXPECT_EQ(written([&](std::uint8_t* o) { return WriteGrabRock(m, o); }), hand);
    GrabRockPayload back{};
    ASSERT_TRUE(ReadGrabRock(hand.data(), 76, back));
    EXPECT_STREQ(back.rockName, "MovableRock_4");
  }
  {
    ReleaseRockPayload m{};
    SetName(m.playerName, "user1");
    Bytes hand;
    hb::name(hand, "user1");
    EXPECT_EQ(written([&](std::uint8_t* o) { return WriteReleaseRock(m, o); }), hand);
  }
}

namespace {

// One row for each message reader. Each offset counts from the start of the frame and must lie in
// a record within the valid frame's count, since damage past the count would not be refused.
struct ReaderCase {
  const char* message;
  std::uint32_t size;
  std::function<bool(const std::uint8_t*, std::uint32_t)> read;
  std::vector<std::size_t> floatOffsets;     // fields that must be finite
  std::vector<std::size_t> rotationOffsets;  // quaternions that must not be zero
  std::function<Bytes()> valid;
};

// Gives readers with different payload types one signature so they fit in one table. T is deduced
// from the function pointer, and the decoded payload is dropped because only the verdict matters
// here.
template <class T>
std::function<bool(const std::uint8_t*, std::uint32_t)> reader(bool (*fn)(const std::uint8_t*, std::uint32_t, T&)) {
  return [fn](const std::uint8_t* p, std::uint32_t n) {
    T out{};
    return fn(p, n, out);
  };
}

Bytes validState() {
  Bytes b;
  handState(b, "user0", {1, 2, 3}, {0, 0, 0, 1});
  return b;
}

// Offsets into repeated records are written as slot start plus field: in Welcome 80 + 100 is the
// first user's spawn x, in PlayerStates 64 + 44 is the second state's rotation (64 = 4 + 60), and
// in MovableRockStates 68 + 48 is the second rock's (68 = 4 + 64).
std::vector<ReaderCase> readerCases() {
  return {
      {"Welcome", 528, reader(ReadWelcome), {64, 68, 72, 80 + 100, 80 + 108}, {},
       [] {
         Bytes b;
         hb::zeros(b, 76);
         hb::u32(b, 1);
         handUser(b, "user0", "127.0.0.1", 1, 0, 0, 0);
         hb::zeros(b, 336);
         return b;
       }},
      {"UserJoined", 112, reader(ReadUserJoined), {100, 104, 108}, {}, [] { return Bytes(112, 0); }},
      {"UserLeft", 32, reader(ReadUserLeft), {}, {}, [] { return Bytes(32, 0); }},
      {"ClientPosition", 12, reader(ReadClientPosition), {0, 4, 8}, {}, [] { return Bytes(12, 0); }},
      {"RelayedPosition", 44, reader(ReadRelayedPosition), {32, 36, 40}, {}, [] { return Bytes(44, 0); }},
      {"KeepAlive", 4, reader(ReadKeepAlive), {}, {}, [] { return Bytes{0xFF, 0xFF, 0, 0}; }},
      {"EntityState", 60, reader(ReadEntityState), {32, 36, 40, 44, 56}, {44}, validState},
      {"PlayerStates", 124, reader(ReadPlayerStates), {4 + 32, 4 + 52, 64 + 32, 64 + 48}, {4 + 44, 64 + 44},
       [] {
         Bytes b;
         // Both slots are counted, so that damage to the second one is seen too.
         hb::u32(b, 2);
         Bytes s = validState();
         b.insert(b.end(), s.begin(), s.end());
         b.insert(b.end(), s.begin(), s.end());
         return b;
       }},
      {"Explosion", 36, reader(ReadExplosion), {32}, {}, [] { return Bytes(36, 0); }},
      {"MovableRockStates", 2052, reader(ReadMovableRockStates), {4 + 36, 68 + 48, 68 + 60}, {4 + 48, 68 + 48},
       [] {
         Bytes b;
         hb::u32(b, 2);
         for (int i = 0; i < 2; ++i) {
           hb::name(b, "MovableRock_" + std::to_string(i));
           hb::zeros(b, 4 + 12);
           hb::f32(b, 0);
           hb::f32(b, 0);
           hb::f32(b, 0);
           hb::f32(b, 1);
         }
         hb::zeros(b, 30 * 64);
         return b;
       }},
      {"GrabRock", 76, reader(ReadGrabRock), {64, 68, 72}, {}, [] { return Bytes(76, 0); }},
      {"ReleaseRock", 32, reader(ReadReleaseRock), {}, {}, [] { return Bytes(32, 0); }},
  };
}

}  // namespace

TEST(Messages, ReadersTakeOnlyTheExactSizeAndSoundValues) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const float inf = std::numeric_limits<float>::infinity();
  for (const ReaderCase& c : readerCases()) {
    Bytes good = c.valid();
    // Guards the table itself: a frame of the wrong size would make the refusals below
    // meaningless.
    ASSERT_EQ(good.size(), c.size) << c.message;
    EXPECT_TRUE(c.read(good.data(), c.size)) << c.message;
    // A real extra byte backs the larger size, so a reader that wrongly accepts it still stays
    // within the buffer.
    Bytes longer = good;
    longer.push_back(0);
    EXPECT_FALSE(c.read(longer.data(), c.size + 1)) << c.message;
    EXPECT_FALSE(c.read(good.data(), c.size - 1)) << c.message;
    EXPECT_FALSE(c.read(nullptr, c.size)) << c.message;
    for (std::size_t offset : c.floatOffsets) {
      for (float bad : {nan, inf, -inf}) {
        // Each try starts from a fresh copy, so the one bad float is the only reason to refuse.
        Bytes b = good;
        putFloat(b, offset, bad);
        EXPECT_FALSE(c.read(b.data(), c.size)) << c.message << " float at " << offset;
      }
    }
    for (std::size_t offset : c.rotationOffsets) {
      Bytes b = good;
      // Sixteen bytes are the four floats of one quaternion.
      std::memset(b.data() + offset, 0, 16);
      EXPECT_FALSE(c.read(b.data(), c.size)) << c.message << " rotation at " << offset;
    }
  }
}

TEST(Messages, NamesAreReadBoundedAndTerminated) {
  // All 32 bytes are filled with no terminator; the reader keeps 31 and ends the string itself.
  Bytes b(32, 'A');
  UserLeftPayload out{};
  ASSERT_TRUE(ReadUserLeft(b.data(), 32, out));
  EXPECT_EQ(std::string(out.name), std::string(31, 'A'));
  Bytes c;
  hb::name(c, "ab");
  c[5] = 'Z';  // bytes after the terminator carry no meaning
  // The output still holds the 31 letters from the read above, so the zero expected at index 5
  // shows that the reader clears the rest of the field as well as ending the string.
  ASSERT_TRUE(ReadUserLeft(c.data(), 32, out));
  EXPECT_STREQ(out.name, "ab");
  EXPECT_EQ(out.name[5], 0);

  UserLeftPayload m{};
  // SetName cuts 40 characters to 31 and keeps the last byte for the terminator.
  std::string longName(40, 'x');
  SetName(m.name, longName.c_str());
  Bytes w = written([&](std::uint8_t* o) { return WriteUserLeft(m, o); });
  EXPECT_EQ(w[30], 'x');
  EXPECT_EQ(w[31], 0);
}
