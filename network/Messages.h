// Every multiplayer payload with its exact layout (little-endian, no padding).
// Writers fill exactly the message's size; readers take exactly that size and refuse
// payloads with a wrong length, non-finite floats or a zero-length rotation.
#pragma once

#include <cstdint>

namespace Zemtal {

enum class TcpProtocol : std::uint32_t {
  Welcome = 0x10000001,
  UserJoined = 0x10000002,
  UserLeft = 0x10000003,
  ClientPosition = 0x10000016,
  RelayedPosition = 0x10000017,
  KeepAlive = 0x03000000,
};

enum class UdpProtocol : std::uint32_t {
  EntityTransform = 0x10000001,
  EntityBodyState = 0x10000002,
  PlayerStates = 0x10000003,
  Explosion = 0x10000004,
  MovableRockStates = 0x10000005,
  GrabRock = 0x10000006,
  ReleaseRock = 0x10000007,
};

constexpr std::uint32_t kNameSize = 32;
constexpr std::uint32_t kWelcomeUsers = 4;
constexpr std::uint32_t kPlayerStateRecords = 2;
constexpr std::uint32_t kMaxRockStates = 32;
constexpr std::uint32_t kKeepAliveValue = 0x0000FFFF;

// Name fields read back always hold a terminated text of at most 31 characters and
// zeros after it.
struct UserRecord {
  char name[kNameSize];
  char reservedText[kNameSize];
  std::uint16_t reserved;
  char address[kNameSize];
  std::uint16_t port;
  float spawn[3];
};

struct WelcomePayload {
  char hostName[kNameSize];
  char ownName[kNameSize];
  float ownSpawn[3];
  std::uint32_t count;
  UserRecord users[kWelcomeUsers];
};

struct UserLeftPayload {
  char name[kNameSize];
};

struct ClientPositionPayload {
  float position[3];
};

struct RelayedPositionPayload {
  char name[kNameSize];
  float position[3];
};

struct KeepAlivePayload {
  std::uint32_t value;
};

// EntityTransform and EntityBodyState carry one of these (for the body state the
// three floats are a velocity).
struct EntityState {
  char name[kNameSize];
  float position[3];
  float rotation[4];  // x, y, z, w
};

struct PlayerStatesPayload {
  std::uint32_t count;
  EntityState states[kPlayerStateRecords];
};

struct ExplosionPayload {
  char rockName[kNameSize];
  float radius;
};

struct RockState {
  char name[kNameSize];
  std::uint8_t grabbed;
  float position[3];
  float rotation[4];
};

struct MovableRockStatesPayload {
  std::uint32_t count;
  RockState rocks[kMaxRockStates];
};

struct GrabRockPayload {
  char playerName[kNameSize];
  char rockName[kNameSize];
  float velocity[3];
};

struct ReleaseRockPayload {
  char playerName[kNameSize];
};

namespace MessageSize {
constexpr std::uint32_t UserRecord = 112;
constexpr std::uint32_t Welcome = 528;
constexpr std::uint32_t UserJoined = 112;
constexpr std::uint32_t UserLeft = 32;
constexpr std::uint32_t ClientPosition = 12;
constexpr std::uint32_t RelayedPosition = 44;
constexpr std::uint32_t KeepAlive = 4;
constexpr std::uint32_t EntityState = 60;
constexpr std::uint32_t EntityTransform = 60;
constexpr std::uint32_t EntityBodyState = 60;
constexpr std::uint32_t PlayerStates = 124;
constexpr std::uint32_t Explosion = 36;
constexpr std::uint32_t RockState = 64;
constexpr std::uint32_t MovableRockStates = 2052;
constexpr std::uint32_t GrabRock = 76;
constexpr std::uint32_t ReleaseRock = 32;
}  // namespace MessageSize

// Copies at most 31 characters of src into a name field and zeros the rest.
void SetName(char (&field)[kNameSize], const char* src);

// Each writer fills out (which must hold the message's size) and returns that size.
// Counts above the layout's capacity are written as the capacity.
std::uint32_t WriteWelcome(const WelcomePayload& message, std::uint8_t* out);
std::uint32_t WriteUserJoined(const UserRecord& user, std::uint8_t* out);
std::uint32_t WriteUserLeft(const UserLeftPayload& message, std::uint8_t* out);
std::uint32_t WriteClientPosition(const ClientPositionPayload& message, std::uint8_t* out);
std::uint32_t WriteRelayedPosition(const RelayedPositionPayload& message, std::uint8_t* out);
std::uint32_t WriteKeepAlive(std::uint8_t* out);
std::uint32_t WriteEntityState(const EntityState& state, std::uint8_t* out);  // EntityTransform, EntityBodyState
std::uint32_t WritePlayerStates(const PlayerStatesPayload& message, std::uint8_t* out);
std::uint32_t WriteExplosion(const ExplosionPayload& message, std::uint8_t* out);
std::uint32_t WriteMovableRockStates(const MovableRockStatesPayload& message, std::uint8_t* out);
std::uint32_t WriteGrabRock(const GrabRockPayload& message, std::uint8_t* out);
std::uint32_t WriteReleaseRock(const ReleaseRockPayload& message, std::uint8_t* out);

// Readers: true and out filled only for a sound payload. Counts are cut to the
// layout's capacity; records past the count come back zero.
bool ReadWelcome(const std::uint8_t* payload, std::uint32_t length, WelcomePayload& out);
bool ReadUserJoined(const std::uint8_t* payload, std::uint32_t length, UserRecord& out);
bool ReadUserLeft(const std::uint8_t* payload, std::uint32_t length, UserLeftPayload& out);
bool ReadClientPosition(const std::uint8_t* payload, std::uint32_t length, ClientPositionPayload& out);
bool ReadRelayedPosition(const std::uint8_t* payload, std::uint32_t length, RelayedPositionPayload& out);
bool ReadKeepAlive(const std::uint8_t* payload, std::uint32_t length, KeepAlivePayload& out);
bool ReadEntityState(const std::uint8_t* payload, std::uint32_t length, EntityState& out);
bool ReadPlayerStates(const std::uint8_t* payload, std::uint32_t length, PlayerStatesPayload& out);
bool ReadExplosion(const std::uint8_t* payload, std::uint32_t length, ExplosionPayload& out);
bool ReadMovableRockStates(const std::uint8_t* payload, std::uint32_t length, MovableRockStatesPayload& out);
bool ReadGrabRock(const std::uint8_t* payload, std::uint32_t length, GrabRockPayload& out);
bool ReadReleaseRock(const std::uint8_t* payload, std::uint32_t length, ReleaseRockPayload& out);

}  // namespace Zemtal
