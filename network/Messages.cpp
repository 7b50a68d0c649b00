/*
 * Turns multiplayer messages into fixed-size byte payloads and back. A cursor class for each
 * direction moves through the buffer field by field, and small helpers hold the layouts that
 * several messages share. Each write function must emit its fields in the order in which its read
 * function takes them, since the bytes carry no tags. Read functions check the exact length before
 * touching the payload, then check any floats they decode. The functions share no state, so calls
 * on separate buffers don't affect each other.
 */
#include "network/Messages.h"

#include <cmath>
#include <cstring>

namespace Zemtal {
namespace {

// Appends values at a moving offset. It knows no buffer size, so the caller's buffer must hold the
// whole message.
class Writer {
 public:
  explicit Writer(std::uint8_t* out) : m_out(out) {}
  void u8(std::uint8_t v) { m_out[m_at++] = v; }
  void u16(std::uint16_t v) {
    u8(std::uint8_t(v));
    u8(std::uint8_t(v >> 8));
  }
  // Lowest byte first whatever the host's byte order: 0x0000FFFF goes out as FF FF 00 00.
  void u32(std::uint32_t v) {
    for (int i = 0; i < 4; ++i) u8(std::uint8_t(v >> (8 * i)));
  }
  void f32(float v) {
    // Copying the bits keeps the exact float value, and memcpy avoids the undefined behaviour of a
    // pointer cast.
    std::uint32_t bits;
    std::memcpy(&bits, &v, 4);
    u32(bits);
  }
  void floats(const float* v, int n) {
    for (int i = 0; i < n; ++i) f32(v[i]);
  }
  // Always takes 32 bytes. A null text gives 32 zeros, and a text of 40 characters keeps its first
  // 31, so the last byte is always zero.
  void name(const char* text) {
    std::uint32_t i = 0;
    for (; text && i + 1 < kNameSize && text[i]; ++i) u8(std::uint8_t(text[i]));
    for (; i < kNameSize; ++i) u8(0);
  }
  void zeros(std::uint32_t n) {
    std::memset(m_out + m_at, 0, n);
    m_at += n;
  }
  std::uint32_t size() const { return m_at; }

 private:
  std::uint8_t* m_out;
  std::uint32_t m_at = 0;
};

// Mirror of Writer. It has no bounds checks either: the length test at the top of each read
// function is what keeps it inside the payload.
class Reader {
 public:
  explicit Reader(const std::uint8_t* in) : m_in(in) {}
  std::uint8_t u8() { return m_in[m_at++]; }
  std::uint16_t u16() {
    std::uint16_t v = m_in[m_at] | (m_in[m_at + 1] << 8);
    m_at += 2;
    return v;
  }
  std::uint32_t u32() {
    std::uint32_t v = 0;
    for (int i = 0; i < 4; ++i) v |= std::uint32_t(m_in[m_at + i]) << (8 * i);
    m_at += 4;
    return v;
  }
  float f32() {
    std::uint32_t bits = u32();
    float v;
    std::memcpy(&v, &bits, 4);
    return v;
  }
  void floats(float* v, int n) {
    for (int i = 0; i < n; ++i) v[i] = f32();
  }
  void name(char (&field)[kNameSize]) {
    std::memset(field, 0, kNameSize);
    std::uint32_t i = 0;
    // Stops at the first zero or after 31 characters, so a field that arrives without a terminator
    // still ends up terminated. Bytes after the first zero are dropped.
    for (; i + 1 < kNameSize && m_in[m_at + i]; ++i) field[i] = char(m_in[m_at + i]);
    // Moves by the full field width, not by the text length, or the next field would be read from
    // the wrong place.
    m_at += kNameSize;
  }
  void skip(std::uint32_t n) { m_at += n; }

 private:
  const std::uint8_t* m_in;
  std::uint32_t m_at = 0;
};

// False if even one value is NaN or infinite.
bool finite(const float* v, int n) {
  for (int i = 0; i < n; ++i)
    if (!std::isfinite(v[i])) return false;
  return true;
}

// Refuses only the exact zero quaternion, which has no direction to normalise. The length isn't
// forced to one: (0, 0, 0, 2) passes and is handed on unchanged.
bool soundRotation(const float* q) {
  if (!finite(q, 4)) return false;
  return q[0] != 0.0f || q[1] != 0.0f || q[2] != 0.0f || q[3] != 0.0f;
}

// Writes 32 + 32 + 2 + 32 + 2 + 12 = 112 bytes, which must stay equal to MessageSize::UserRecord.
// A change here needs the same change in readUser.
void writeUser(Writer& w, const UserRecord& user) {
  w.name(user.name);
  w.name(user.reservedText);
  w.u16(user.reserved);
  w.name(user.address);
  w.u16(user.port);
  w.floats(user.spawn, 3);
}

void readUser(Reader& r, UserRecord& user) {
  r.name(user.name);
  r.name(user.reservedText);
  user.reserved = r.u16();
  r.name(user.address);
  user.port = r.u16();
  r.floats(user.spawn, 3);
}

// Writes 32 + 12 + 16 = 60 bytes, in the order readState expects.
void writeState(Writer& w, const EntityState& state) {
  w.name(state.name);
  w.floats(state.position, 3);
  w.floats(state.rotation, 4);
}

void readState(Reader& r, EntityState& state) {
  r.name(state.name);
  r.floats(state.position, 3);
  r.floats(state.rotation, 4);
}

// Keeps a count from indexing past a fixed array, both when sending and when receiving: 9 with a
// capacity of 4 becomes 4.
std::uint32_t clampCount(std::uint32_t count, std::uint32_t capacity) {
  return count < capacity ? count : capacity;
}

}  // namespace

void SetName(char (&field)[kNameSize], const char* src) {
  // The field is cleared before src is read, so src must not point into the same field.
  std::memset(field, 0, kNameSize);
  for (std::uint32_t i = 0; src && i + 1 < kNameSize && src[i]; ++i) field[i] = src[i];
}

std::uint32_t WriteWelcome(const WelcomePayload& message, std::uint8_t* out) {
  Writer w(out);
  w.name(message.hostName);
  w.name(message.ownName);
  w.floats(message.ownSpawn, 3);
  // The clamped count is both sent and used for the loop, so the receiver never expects more
  // records than were filled.
  const std::uint32_t count = clampCount(message.count, kWelcomeUsers);
  w.u32(count);
  for (std::uint32_t i = 0; i < kWelcomeUsers; ++i) {
    // Unused slots are sent as zeros to keep the size fixed. With two users, 80 bytes of header
    // and count, 224 of records and 224 of zeros make 528.
    if (i < count) writeUser(w, message.users[i]);
    else w.zeros(MessageSize::UserRecord);
  }
  return w.size();
}

std::uint32_t WriteUserJoined(const UserRecord& user, std::uint8_t* out) {
  Writer w(out);
  writeUser(w, user);
  return w.size();
}

std::uint32_t WriteUserLeft(const UserLeftPayload& message, std::uint8_t* out) {
  Writer w(out);
  w.name(message.name);
  return w.size();
}

std::uint32_t WriteClientPosition(const ClientPositionPayload& message, std::uint8_t* out) {
  Writer w(out);
  w.floats(message.position, 3);
  return w.size();
}

std::uint32_t WriteRelayedPosition(const RelayedPositionPayload& message, std::uint8_t* out) {
  Writer w(out);
  w.name(message.name);
  w.floats(message.position, 3);
  return w.size();
}

std::uint32_t WriteKeepAlive(std::uint8_t* out) {
  Writer w(out);
  w.u32(kKeepAliveValue);
  return w.size();
}

std::uint32_t WriteEntityState(const EntityState& state, std::uint8_t* out) {
  Writer w(out);
  writeState(w, state);
  return w.size();
}

std::uint32_t WritePlayerStates(const PlayerStatesPayload& message, std::uint8_t* out) {
  Writer w(out);
  const std::uint32_t count = clampCount(message.count, kPlayerStateRecords);
  w.u32(count);
  for (std::uint32_t i = 0; i < kPlayerStateRecords; ++i) {
    // As in the welcome message, empty slots are padded: 4 + 2 * 60 = 124 bytes for any count.
    if (i < count) writeState(w, message.states[i]);
    else w.zeros(MessageSize::EntityState);
  }
  return w.size();
}

std::uint32_t WriteExplosion(const ExplosionPayload& message, std::uint8_t* out) {
  Writer w(out);
  w.name(message.rockName);
  w.f32(message.radius);
  return w.size();
}

std::uint32_t WriteMovableRockStates(const MovableRockStatesPayload& message, std::uint8_t* out) {
  Writer w(out);
  const std::uint32_t count = clampCount(message.count, kMaxRockStates);
  w.u32(count);
  for (std::uint32_t i = 0; i < kMaxRockStates; ++i) {
    if (i >= count) {
      w.zeros(MessageSize::RockState);
      continue;
    }
    const RockState& rock = message.rocks[i];
    w.name(rock.name);
    w.u8(rock.grabbed ? 1 : 0);
    // Three filler bytes after the one-byte flag bring the record to 32 + 1 + 3 + 12 + 16 = 64
    // bytes.
    w.zeros(3);
    w.floats(rock.position, 3);
    w.floats(rock.rotation, 4);
  }
  return w.size();
}

std::uint32_t WriteGrabRock(const GrabRockPayload& message, std::uint8_t* out) {
  Writer w(out);
  w.name(message.playerName);
  w.name(message.rockName);
  w.floats(message.velocity, 3);
  return w.size();
}

std::uint32_t WriteReleaseRock(const ReleaseRockPayload& message, std::uint8_t* out) {
  Writer w(out);
  w.name(message.playerName);
  return w.size();
}

bool ReadWelcome(const std::uint8_t* payload, std::uint32_t length, WelcomePayload& out) {
  if (!payload || length != MessageSize::Welcome) return false;
  // Decoded into a zeroed local and copied to out only at the end, so a refused payload leaves out
  // untouched and unused records come back zero.
  WelcomePayload m{};
  Reader r(payload);
  r.name(m.hostName);
  r.name(m.ownName);
  r.floats(m.ownSpawn, 3);
  m.count = clampCount(r.u32(), kWelcomeUsers);
  if (!finite(m.ownSpawn, 3)) return false;
  // Only records within the count are decoded and checked; what the remaining slots contain
  // doesn't matter.
  for (std::uint32_t i = 0; i < m.count; ++i) {
    readUser(r, m.users[i]);
    if (!finite(m.users[i].spawn, 3)) return false;
  }
  out = m;
  return true;
}

bool ReadUserJoined(const std::uint8_t* payload, std::uint32_t length, UserRecord& out) {
  if (!payload || length != MessageSize::UserJoined) return false;
  UserRecord user{};
  Reader r(payload);
  readUser(r, user);
  if (!finite(user.spawn, 3)) return false;
  out = user;
  return true;
}

bool ReadUserLeft(const std::uint8_t* payload, std::uint32_t length, UserLeftPayload& out) {
  if (!payload || length != MessageSize::UserLeft) return false;
  Reader r(payload);
  // Written straight into out, because nothing can fail once the length has matched.
  r.name(out.name);
  return true;
}

bool ReadClientPosition(const std::uint8_t* payload, std::uint32_t length, ClientPositionPayload& out) {
  if (!payload || length != MessageSize::ClientPosition) return false;
  ClientPositionPayload m{};
  Reader r(payload);
  r.floats(m.position, 3);
  if (!finite(m.position, 3)) return false;
  out = m;
  return true;
}

bool ReadRelayedPosition(const std::uint8_t* payload, std::uint32_t length, RelayedPositionPayload& out) {
  if (!payload || length != MessageSize::RelayedPosition) return false;
  RelayedPositionPayload m{};
  Reader r(payload);
  r.name(m.name);
  r.floats(m.position, 3);
  if (!finite(m.position, 3)) return false;
  out = m;
  return true;
}

bool ReadKeepAlive(const std::uint8_t* payload, std::uint32_t length, KeepAlivePayload& out) {
  if (!payload || length != MessageSize::KeepAlive) return false;
  Reader r(payload);
  // The value is passed on as received, without a comparison with kKeepAliveValue.
  out.value = r.u32();
  return true;
}

bool ReadEntityState(const std::uint8_t* payload, std::uint32_t length, EntityState& out) {
  if (!payload || length != MessageSize::EntityState) return false;
  EntityState state{};
  Reader r(payload);
  readState(r, state);
  if (!finite(state.position, 3) || !soundRotation(state.rotation)) return false;
  out = state;
  return true;
}

bool ReadPlayerStates(const std::uint8_t* payload, std::uint32_t length, PlayerStatesPayload& out) {
  if (!payload || length != MessageSize::PlayerStates) return false;
  PlayerStatesPayload m{};
  Reader r(payload);
  m.count = clampCount(r.u32(), kPlayerStateRecords);
  for (std::uint32_t i = 0; i < m.count; ++i) {
    readState(r, m.states[i]);
    // One bad record refuses the whole message, so out never receives part of a set.
    if (!finite(m.states[i].position, 3) || !soundRotation(m.states[i].rotation)) return false;
  }
  out = m;
  return true;
}

bool ReadExplosion(const std::uint8_t* payload, std::uint32_t length, ExplosionPayload& out) {
  if (!payload || length != MessageSize::Explosion) return false;
  ExplosionPayload m{};
  Reader r(payload);
  r.name(m.rockName);
  m.radius = r.f32();
  if (!std::isfinite(m.radius)) return false;
  out = m;
  return true;
}

bool ReadMovableRockStates(const std::uint8_t* payload, std::uint32_t length,
                           MovableRockStatesPayload& out) {
  if (!payload || length != MessageSize::MovableRockStates) return false;
  MovableRockStatesPayload m{};
  Reader r(payload);
  m.count = clampCount(r.u32(), kMaxRockStates);
  for (std::uint32_t i = 0; i < m.count; ++i) {
    RockState& rock = m.rocks[i];
    r.name(rock.name);
    // Any nonzero byte becomes 1, matching what the writer sends.
    rock.grabbed = r.u8() ? 1 : 0;
    // Steps over the filler bytes; without this the position would be read three bytes early.
    r.skip(3);
    r.floats(rock.position, 3);
    r.floats(rock.rotation, 4);
    if (!finite(rock.position, 3) || !soundRotation(rock.rotation)) return false;
  }
  out = m;
  return true;
}

bool ReadGrabRock(const std::uint8_t* payload, std::uint32_t length, GrabRockPayload& out) {
  if (!payload || length != MessageSize::GrabRock) return false;
  GrabRockPayload m{};
  Reader r(payload);
  r.name(m.playerName);
  r.name(m.rockName);
  r.floats(m.velocity, 3);
  if (!finite(m.velocity, 3)) return false;
  out = m;
  return true;
}

bool ReadReleaseRock(const std::uint8_t* payload, std::uint32_t length, ReleaseRockPayload& out) {
  if (!payload || length != MessageSize::ReleaseRock) return false;
  Reader r(payload);
  // No float to check here, so a matching length is enough.
  r.name(out.playerName);
  return true;
}

}  // namespace Zemtal
