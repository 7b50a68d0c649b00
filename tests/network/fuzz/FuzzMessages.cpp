// Hands arbitrary payloads to every message reader; the first byte picks the reader
// and whether the length is the exact one.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "network/Messages.h"

using namespace Zemtal;

namespace {

// A name must end inside its field. memchr looks no further than kNameSize, where strlen would run
// on past a missing end.
void checkName(const char* name) {
  if (std::memchr(name, 0, kNameSize) == nullptr) __builtin_trap();
}

// Checks the result only when the reader accepted the payload, since a refused one promises
// nothing about `out`. T is deduced from the reader, so a check written for another message does
// not compile.
template <class T, class Check>
void run(bool (*read)(const std::uint8_t*, std::uint32_t, T&), const std::uint8_t* p, std::uint32_t n,
         Check check) {
  T out{};
  if (read(p, n, out)) check(out);
}

bool sound(const float* v, int n) {
  for (int i = 0; i < n; ++i)
    if (!std::isfinite(v[i])) return false;
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 1) return 0;
  // Indexed by the same number as the switch below, so the order here must match its cases, and
  // the modulus must match the number of entries.
  static const std::uint32_t sizes[] = {528, 112, 32, 12, 44, 4, 60, 124, 36, 2052, 76, 32};
  const int which = data[0] % 12;
  // Mostly the exact size, padded with zeros, so the readers' insides are reached.
  std::vector<std::uint8_t> payload(data + 1, data + size);
  // The top bit keeps the raw length. 0x01 picks reader 1 with exactly 112 bytes, cut or padded;
  // 0x85 is 133, also reader 1, with the length as it came. A lone byte with that bit set gives
  // length 0.
  if ((data[0] & 0x80) == 0) payload.resize(sizes[which], 0);
  const std::uint8_t* p = payload.data();
  const std::uint32_t n = std::uint32_t(payload.size());
  switch (which) {
    case 0:
      run(ReadWelcome, p, n, [](const WelcomePayload& m) {
        checkName(m.hostName);
        checkName(m.ownName);
        // The count is checked before the loop below uses it as an index limit.
        if (m.count > kWelcomeUsers || !sound(m.ownSpawn, 3)) __builtin_trap();
        for (std::uint32_t i = 0; i < m.count; ++i) checkName(m.users[i].address);
      });
      break;
    case 1: run(ReadUserJoined, p, n, [](const UserRecord& u) { checkName(u.name); }); break;
    case 2: run(ReadUserLeft, p, n, [](const UserLeftPayload& m) { checkName(m.name); }); break;
    case 3: run(ReadClientPosition, p, n, [](const ClientPositionPayload& m) {
        if (!sound(m.position, 3)) __builtin_trap();
      }); break;
    case 4: run(ReadRelayedPosition, p, n, [](const RelayedPositionPayload& m) { checkName(m.name); }); break;
    // No field is checked here; the call still shows whether the reader stays inside the payload.
    case 5: run(ReadKeepAlive, p, n, [](const KeepAlivePayload&) {}); break;
    case 6: run(ReadEntityState, p, n, [](const EntityState& s) {
        checkName(s.name);
        if (!sound(s.rotation, 4)) __builtin_trap();
      }); break;
    case 7: run(ReadPlayerStates, p, n, [](const PlayerStatesPayload& m) {
        if (m.count > kPlayerStateRecords) __builtin_trap();
      }); break;
    case 8: run(ReadExplosion, p, n, [](const ExplosionPayload& m) { checkName(m.rockName); }); break;
    case 9: run(ReadMovableRockStates, p, n, [](const MovableRockStatesPayload& m) {
        if (m.count > kMaxRockStates) __builtin_trap();
        for (std::uint32_t i = 0; i < m.count; ++i) checkName(m.rocks[i].name);
      }); break;
    case 10: run(ReadGrabRock, p, n, [](const GrabRockPayload& m) {
        checkName(m.playerName);
        checkName(m.rockName);
      }); break;
    case 11: run(ReadReleaseRock, p, n, [](const ReleaseRockPayload& m) { checkName(m.playerName); }); break;
  }
  return 0;
}
