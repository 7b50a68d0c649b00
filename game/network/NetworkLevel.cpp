// The network service on the main thread: setting the multiplayer level up and
// sending the local states to the other players.
#include "engine/core/Log.h"
#include "game/network/NetworkParts.h"
#include "game/network/NetworkService.h"
#include "game/network/UDPClientSession.h"

namespace Tamrin {

using namespace NetworkParts;
using Zemtal::UdpProtocol;

// ---- Setting up the level

void NetworkService::SetUpMultiplayerLevel(Level* level) {
  if (!level) return;
  {
    // The lock covers only the index check and the pending request. The block closes before
    // SetUpLevel, which takes the same lock itself.
    MutexHolder hold(*m_spLock);
    if (m_myIndex < 0) {
      // Before the Welcome nobody knows where I stand: set up once it arrives.
      m_pendingSetUpLevel = level->GetGuid();
      // The level is remembered by its Guid rather than by pointer, so the pending request does
      // not hold on to a level object.
      m_setUpPending = true;
      return;
    }
  }
  SetUpLevel(level);
}

void NetworkService::SetUpLevel(Level* level) {
  EntityManager* entities = EntitiesOf(level);
  if (!entities) return;
  // The player records are copied under the lock, so that the entities can be built below without
  // holding it.
  std::vector<PlayerRecord> players;
  PlayerRecord me;
  bool host = false;
  {
    MutexHolder hold(*m_spLock);
    m_setUpPending = false;
    // The index must lie inside the player list before it is used; otherwise the level is left as
    // it is.
    if (m_myIndex < 0 || size_t(m_myIndex) >= m_players.size()) return;
    me = m_players[size_t(m_myIndex)];
    // The host is whoever bears the host's name. The result is stored for later IsHost calls and
    // also copied into a local for use outside the lock.
    m_isHost = me.name == m_hostName;
    host = m_isHost;
    // Everyone but the local player is collected: with three players and m_myIndex 1, entries 0
    // and 2 are taken.
    for (size_t i = 0; i < m_players.size(); ++i)
      if (int32_t(i) != m_myIndex) players.push_back(m_players[i]);
  }
  Entity* endTrigger = entities->FindEntityByName("changelevel_trigger_0");
  // Flag and Guid are set together on each set-up, so a level without the trigger clears what an
  // earlier level left.
  m_hasEndTrigger = endTrigger != nullptr;
  m_endTrigger = endTrigger ? endTrigger->GetGuid() : Guid();
  Log::Info("[NetworkService::SetUpMultiplayerLevel] %s (%s) at %.1f %.1f %.1f with %u other players",
            me.name.c_str(), host ? "host" : "guest", me.position.x, me.position.y, me.position.z,
            unsigned(players.size()));

  if (Entity* mainChar = entities->FindEntityByName("MainChar")) {
    if (EntityModelTransformProperty* transform = TransformOf(mainChar)) {
      // Position and scale must be in the transform before BuildBody runs below, or the body would
      // be rebuilt from the old ones.
      transform->SetValueVec3F(1, &me.position);
      transform->SetValueVec3F(2, &me.scale);
    }
    // The body was built where the level file put the character, at its unit size.
    if (EntityModelPhysicsProperty* physics = PhysicsPropertyOf(mainChar)) physics->BuildBody();
    mainChar->GetModel()->SetProperty(EntityModelNetworkProperty::Create(level, mainChar));
    // With one host and one guest, both machines agree: the host's figure gets the material on its
    // left hand and the guest's on its right, because CreateAvatar picks the opposite side for the
    // other player.
    AssignEmptyHand(mainChar, host ? "left_hand" : "right_hand");
  }
  for (const PlayerRecord& player : players) CreateAvatar(level, player);

  for (size_t i = 0; i < entities->GetEntityCount(); ++i) {
    Entity* entity = entities->GetEntity(i);
    // The name is searched for the text anywhere, so numbered or prefixed rocks match too.
    const bool rock = entity->GetName().find("ExplosiveRock") != std::string::npos ||
                      entity->GetName().find("MovableRock") != std::string::npos;
    if (rock && entity->GetModel())
      entity->GetModel()->SetProperty(EntityModelNetworkProperty::Create(level, entity));
  }
}

void NetworkService::CreateAvatar(Level* level, const PlayerRecord& player) {
  EntityManager* entities = EntitiesOf(level);
  if (!entities) return;
  Entity* avatar = entities->CreateEntity("MultiPlayer", player.position, player.scale, Vec3F());
  if (!avatar) return;
  avatar->SetName(player.name);
  avatar->GetModel()->SetProperty(EntityModelNetworkProperty::Create(level, avatar));
  // The choice rests on the local role, so m_isHost must be settled first; SetUpLevel does that
  // before it creates avatars.
  AssignEmptyHand(avatar, IsHost() ? "right_hand" : "left_hand");
}

// ---- Sending

bool NetworkService::SendToPeer(const PeerRecord& peer, uint32_t protocol, const uint8_t* payload, uint32_t length,
                                uint32_t supersedeKey) {
  // Returns false if there is no UDP session or the session does not take the packet;
  // releaseOldestWrite follows only a packet that was taken.
  UDPClientSession* udp = m_spUdp.get();
  if (!udp) return false;
  Zemtal::PacketSession& session = udp->packetSession();
  if (!session.sendDatagramPacket(peer.address.c_str(), peer.port, protocol, payload, length, supersedeKey))
    return false;
  session.releaseOldestWrite();
  return true;
}

void NetworkService::SendToEveryPeer(uint32_t protocol, const uint8_t* payload, uint32_t length,
                                     uint32_t supersedeKey) {
  // The result for each peer is ignored, so a failed send to one does not keep the message from
  // the rest.
  for (const PeerRecord& peer : GetPeers()) SendToPeer(peer, protocol, payload, length, supersedeKey);
}

// The record is copied out, so the caller can use it after the lock is gone. Without a host among
// the peers, out stays untouched.
bool NetworkService::FindHostPeer(PeerRecord& out) {
  MutexHolder hold(*m_spLock);
  for (const PeerRecord& peer : m_peers)
    if (peer.name == m_hostName) {
      out = peer;
      return true;
    }
  return false;
}

bool NetworkService::ReadPose(Entity* entity, Vec3F& position, QuaternionF& orientation) {
  if (!entity) return false;
  // A rigid body takes precedence over the transform. On false both outputs keep the caller's
  // values.
  if (RigidBody* body = RigidBodyOf(entity)) {
    position = body->m_Position;
    orientation = body->m_Orientation;
    return true;
  }
  EntityModelTransformProperty* transform = TransformOf(entity);
  if (!transform) return false;
  position = transform->translation;
  orientation = transform->orientation;
  return true;
}

void NetworkService::SendPlayerStates() {
  if (!m_pMainCharacter) return;
  Zemtal::PlayerStatesPayload states{};
  std::string me;
  {
    MutexHolder hold(*m_spLock);
    // MyNameLocked expects the lock to be held already, and the name is copied so that the rest
    // can run without it.
    me = MyNameLocked();
  }
  Vec3F position;
  QuaternionF orientation;
  Zemtal::SetName(states.states[0].name, me.c_str());
  ReadPose(m_pMainCharacter, position, orientation);
  PutVec(states.states[0].position, position);
  PutQuat(states.states[0].rotation, orientation);
  states.count = 1;
  // Slot 0 is the local character and slot 1 the first avatar, so count is 1 or 2 and further
  // avatars are not sent.
  if (!m_avatars.empty()) {
    Entity* avatar = m_avatars.front();
    Zemtal::SetName(states.states[1].name, avatar->GetName().c_str());
    // Reset first, so that a failed ReadPose does not send the local character's pose under the
    // avatar's name.
    position = Vec3F();
    orientation = QuaternionF();
    ReadPose(avatar, position, orientation);
    PutVec(states.states[1].position, position);
    PutQuat(states.states[1].rotation, orientation);
    states.count = 2;
  }
  uint8_t bytes[Zemtal::MessageSize::PlayerStates];
  const uint32_t length = Zemtal::WritePlayerStates(states, bytes);
  // Only the newest state matters: a queued one not yet sent gives way to it.
  SendToEveryPeer(uint32_t(UdpProtocol::PlayerStates), bytes, length, uint32_t(UdpProtocol::PlayerStates));
}

void NetworkService::SendRockStates() {
  std::vector<MovableRockRecord> rocks = GetMovableRocks();
  Zemtal::RockState states[Zemtal::kMaxRockStates] = {};
  uint32_t count = 0;
  for (const MovableRockRecord& record : rocks) {
    // Rocks beyond kMaxRockStates are left out of the message.
    if (count == Zemtal::kMaxRockStates) break;
    Zemtal::RockState& state = states[count++];
    Zemtal::SetName(state.name, record.rockName.c_str());
    state.grabbed = record.ownerName.empty() ? 0 : 1;
    Vec3F position;
    QuaternionF orientation;
    // A rock whose pose cannot be read still takes a slot with its name and grabbed flag; its pose
    // stays zero.
    if (ReadPose(record.rock, position, orientation)) {
      PutVec(state.position, position);
      PutQuat(state.rotation, orientation);
    }
  }
  SendMovableRockStates(states, count);
}

void NetworkService::SendMovableRockStates(const Zemtal::RockState* states, uint32_t count) {
  Zemtal::MovableRockStatesPayload message{};
  // The count is clamped before the copy, which keeps it within kMaxRockStates even if a caller
  // passes more.
  message.count = std::min(count, Zemtal::kMaxRockStates);
  std::copy(states, states + message.count, message.rocks);
  uint8_t bytes[Zemtal::MessageSize::MovableRockStates];
  const uint32_t length = Zemtal::WriteMovableRockStates(message, bytes);
  SendToEveryPeer(uint32_t(UdpProtocol::MovableRockStates), bytes, length, uint32_t(UdpProtocol::MovableRockStates));
}

void NetworkService::SendGrabRock() {
  Zemtal::GrabRockPayload grab{};
  Entity* rock = nullptr;
  {
    MutexHolder hold(*m_spLock);
    // Without a valid grabbed rock nothing is sent. Name and rock are taken under one lock, so
    // they belong to the same record.
    if (m_grabbedRock < 0 || size_t(m_grabbedRock) >= m_movableRocks.size()) return;
    const MovableRockRecord& record = m_movableRocks[size_t(m_grabbedRock)];
    Zemtal::SetName(grab.playerName, MyNameLocked().c_str());
    Zemtal::SetName(grab.rockName, record.rockName.c_str());
    rock = record.rock;
  }
  // Worked out after the lock is released, as is the host lookup, which locks for itself.
  PutVec(grab.velocity, CarryVelocity(rock));
  PeerRecord host;
  if (!FindHostPeer(host)) return;
  uint8_t bytes[Zemtal::MessageSize::GrabRock];
  const uint32_t length = Zemtal::WriteGrabRock(grab, bytes);
  // Goes to the host alone and, unlike the state messages, without a supersede key.
  SendToPeer(host, uint32_t(UdpProtocol::GrabRock), bytes, length);
}

// The host simulates every rock, so the holder steers the host's rock with the velocity
// it sends: towards the point of the view's ray at the depth where the rock was picked.
// Its own copy follows the host's word.
Vec3F NetworkService::CarryVelocity(Entity* rock) {
  RigidBody* body = RigidBodyOf(rock);
  if (!body) return Vec3F();
  Ray ray;
  // Without a view ray there is no target, so the rock's present velocity is sent on unchanged.
  if (!PickRay(ray, false)) return body->m_Velocity;
  const Vec3F target = ray.origin + ray.direction * m_holdDepth;
  // This speed would cover the whole gap in kCarrySeconds, so it shrinks as the rock nears the
  // target and is zero on arrival.
  Vec3F velocity = (target - body->m_Position) * (1.0f / kCarrySeconds);
  const float speed = Vec3Length(velocity);
  // Scaling keeps the direction and cuts only the length: at twice kMaxCarrySpeed the factor is
  // 0.5, which brings the speed down to the limit.
  if (speed > kMaxCarrySpeed) velocity = velocity * (kMaxCarrySpeed / speed);
  return velocity;
}

void NetworkService::SendExplosion(const std::string& rockName, float radius) {
  Zemtal::ExplosionPayload explosion{};
  Zemtal::SetName(explosion.rockName, rockName.c_str());
  explosion.radius = radius;
  uint8_t bytes[Zemtal::MessageSize::Explosion];
  const uint32_t length = Zemtal::WriteExplosion(explosion, bytes);
  // An explosion goes to every peer, not just the host as grabbing and releasing do.
  SendToEveryPeer(uint32_t(UdpProtocol::Explosion), bytes, length);
}

void NetworkService::SendReleaseRock() {
  Zemtal::ReleaseRockPayload release{};
  {
    MutexHolder hold(*m_spLock);
    // The message names only the player, not the rock, so the receiver has to know what that
    // player holds.
    Zemtal::SetName(release.playerName, MyNameLocked().c_str());
  }
  PeerRecord host;
  if (!FindHostPeer(host)) return;
  uint8_t bytes[Zemtal::MessageSize::ReleaseRock];
  const uint32_t length = Zemtal::WriteReleaseRock(release, bytes);
  SendToPeer(host, uint32_t(UdpProtocol::ReleaseRock), bytes, length);
}

}  // namespace Tamrin
