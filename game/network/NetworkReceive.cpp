// The network service's side of the network threads: what the server and the
// other players say, checked and turned into records and queued work.
#include <cstring>

#include "engine/core/Log.h"
#include "engine/core/PostalService.h"
#include "game/UIMessages.h"
#include "game/network/NetworkParts.h"
#include "game/network/NetworkService.h"
#include "game/network/TCPClientSession.h"
#include "game/network/UDPClientSession.h"

namespace Tamrin {

using namespace NetworkParts;
using Zemtal::UdpProtocol;

// ---- Network threads

void NetworkService::OnConnected(const void* session) {
  {
    MutexHolder hold(*m_spLock);
    if (session != m_spTcp.get()) return;
    m_connected = true;
  }
  PostNotice(kNoticeConnected, 1);
}

void NetworkService::OnDisconnected(const void* session) {
  {
    MutexHolder hold(*m_spLock);
    if (session != m_spTcp.get()) return;
  }
  PostMsg(SimpleMsg::Create(MessageType::QuitLevelRequest));
  PostNotice(kNoticeFailed, -1);
}

void NetworkService::OnWelcome(const void* session, const Zemtal::WelcomePayload& welcome) {
  if (!IsServerName(welcome.hostName) || !IsServerName(welcome.ownName)) {
    Log::Warning("[NetworkService] Welcome refused: names not given by the server");
    return;
  }
  bool partnerNotice = false;
  {
    MutexHolder hold(*m_spLock);
    if (session != m_spTcp.get() || m_myIndex >= 0) return;
    m_hostName = welcome.hostName;
    m_isHost = m_hostName == welcome.ownName;
    m_myIndex = int32_t(m_players.size());
    m_players.push_back({welcome.ownName, ToVec(welcome.ownSpawn), Vec3F(), Vec3F(kPlayerScale, kPlayerScale, kPlayerScale)});
    const uint32_t count = std::min(welcome.count, Zemtal::kWelcomeUsers);
    for (uint32_t i = 0; i < count; ++i) {
      const Zemtal::UserRecord& user = welcome.users[i];
      if (!IsServerName(user.name) || !IsEndpoint(user.address, user.port) || MyNameLocked() == user.name) continue;
      m_peers.push_back({user.name, user.address, user.port});
      AdmitPeerLocked(m_peers.back());
      m_players.push_back({user.name, ToVec(user.spawn), Vec3F(), Vec3F(kPlayerScale, kPlayerScale, kPlayerScale)});
    }
    if (!m_peers.empty()) m_levelPartner = m_peers.front().name;
    partnerNotice = welcome.count == 1;
  }
  if (partnerNotice) PostNotice(kNoticePartner, 2);
}

void NetworkService::OnUserJoined(const void* session, const Zemtal::UserRecord& user) {
  if (!IsServerName(user.name) || !IsEndpoint(user.address, user.port)) {
    Log::Warning("[NetworkService] UserJoined refused: not a player the server names");
    return;
  }
  {
    MutexHolder hold(*m_spLock);
    if (session != m_spTcp.get() || MyNameLocked() == user.name) return;
    // A slot given again after a leave: the server's new word replaces the old one.
    auto peer = std::find_if(m_peers.begin(), m_peers.end(), [&](const PeerRecord& p) { return p.name == user.name; });
    auto player =
        std::find_if(m_players.begin(), m_players.end(), [&](const PlayerRecord& p) { return p.name == user.name; });
    PlayerRecord record{user.name, ToVec(user.spawn), Vec3F(), Vec3F(kPlayerScale, kPlayerScale, kPlayerScale)};
    if (player != m_players.end()) *player = record;
    else m_players.push_back(record);
    if (peer != m_peers.end()) {
      if (m_spUdp && (peer->address != user.address || peer->port != user.port)) {
        m_spUdp->packetSession().removePeer(peer->address.c_str(), peer->port);
        m_spUdp->packetSession().forgetSender(peer->address.c_str(), peer->port);
      }
      *peer = {user.name, user.address, user.port};
    } else {
      m_peers.push_back({user.name, user.address, user.port});
    }
    AdmitPeerLocked({user.name, user.address, user.port});
    if (m_levelPartner.empty()) m_levelPartner = user.name;
    m_readyForPeers = m_pMainCharacter != nullptr;
  }
  PostNotice(kNoticePartner, 2);
}

void NetworkService::OnUserLeft(const void* session, const Zemtal::UserLeftPayload& left) {
  MutexHolder hold(*m_spLock);
  if (session != m_spTcp.get()) return;
  // Its records stay (a slot given again replaces them), but nothing more goes to it.
  const std::string name(left.name, strnlen(left.name, sizeof left.name));
  for (const PeerRecord& peer : m_peers)
    if (peer.name == name && m_spUdp) {
      m_spUdp->packetSession().removePeer(peer.address.c_str(), peer.port);
      m_spUdp->packetSession().forgetSender(peer.address.c_str(), peer.port);
      Log::Info("[NetworkService] %s left: removed as a peer", name.c_str());
    }
  if (!m_levelInProgress || !m_pMainCharacter) return;
  QueueMessage(SimpleMsg1<std::string>::Create(MessageType::LevelNotify, "Net_UserDisconneced"));
}

void NetworkService::AdmitPeerLocked(const PeerRecord& peer) {
  if (!m_spUdp) return;
  Zemtal::PacketSession& session = m_spUdp->packetSession();
  session.admitPeer(peer.address.c_str(), peer.port);
  if (!session.admitSender(peer.address.c_str(), peer.port))
    Log::Warning("[NetworkService] No room to take frames from %s:%u", peer.address.c_str(), unsigned(peer.port));
}

bool NetworkService::FromLevelPartnerLocked(const std::string& sender, const char* what) {
  if (!m_levelPartner.empty() && sender == m_levelPartner) return true;
  if (std::find(m_refusedSenders.begin(), m_refusedSenders.end(), sender) == m_refusedSenders.end()) {
    m_refusedSenders.push_back(sender);
    Log::Warning("[NetworkService] %s from %s refused: not the partner this level started with", what, sender.c_str());
  }
  return false;
}

bool NetworkService::ReadyForPeers() {
  MutexHolder hold(*m_spLock);
  return m_readyForPeers;
}

std::string NetworkService::MyNameLocked() const {
  return m_myIndex >= 0 && size_t(m_myIndex) < m_players.size() ? m_players[size_t(m_myIndex)].name : std::string();
}

const std::string* NetworkService::FindPeerNameLocked(const char* address, uint16_t port) const {
  for (const PeerRecord& peer : m_peers)
    if (peer.port == port && peer.address == address) return &peer.name;
  return nullptr;
}

MovableRockRecord* NetworkService::FindMovableRock(const std::string& name) {
  for (MovableRockRecord& record : m_movableRocks)
    if (record.rockName == name) return &record;
  return nullptr;
}

void NetworkService::OnDatagram(const void* session, uint32_t protocol, const uint8_t* payload, uint32_t length,
                                const char* address, uint16_t port) {
  MutexHolder hold(*m_spLock);
  if (session != m_spUdp.get()) return;
  // The sender is its source endpoint, which only the server can introduce.
  const std::string* found = FindPeerNameLocked(address, port);
  if (!found) return;
  const std::string sender = *found;
  switch (static_cast<UdpProtocol>(protocol)) {
    case UdpProtocol::PlayerStates: {
      Zemtal::PlayerStatesPayload states;
      if (!Zemtal::ReadPlayerStates(payload, length, states) || states.count == 0 || sender != states.states[0].name)
        return;
      // Only the sender speaks for itself; what it says of me or of others is not applied.
      for (uint32_t i = 0; i < states.count; ++i) {
        const Zemtal::EntityState& s = states.states[i];
        if (sender == s.name) m_avatarTransforms.push_back({s.name, ToVec(s.position), ToQuat(s.rotation)});
      }
      break;
    }
    case UdpProtocol::EntityTransform: {
      Zemtal::EntityState s;
      if (Zemtal::ReadEntityState(payload, length, s) && sender == s.name)
        m_avatarTransforms.push_back({s.name, ToVec(s.position), ToQuat(s.rotation)});
      break;
    }
    case UdpProtocol::EntityBodyState: {
      Zemtal::EntityState s;
      if (m_isHost && Zemtal::ReadEntityState(payload, length, s) && sender == s.name)
        m_avatarBodyStates.push_back({s.name, ToVec(s.position), ToQuat(s.rotation)});
      break;
    }
    case UdpProtocol::MovableRockStates: {
      Zemtal::MovableRockStatesPayload rocks;
      if (m_isHost || sender != m_hostName || !FromLevelPartnerLocked(sender, "MovableRockStates") ||
          !Zemtal::ReadMovableRockStates(payload, length, rocks))
        return;
      for (uint32_t i = 0; i < rocks.count; ++i) {
        const Zemtal::RockState& r = rocks.rocks[i];
        MovableRockRecord* record = FindMovableRock(r.name);
        if (!record) break;
        record->grabbed = r.grabbed != 0;
        m_rockStates.push_back({r.name, ToVec(r.position), ToQuat(r.rotation)});
      }
      break;
    }
    case UdpProtocol::GrabRock: {
      Zemtal::GrabRockPayload grab;
      if (!m_isHost || !FromLevelPartnerLocked(sender, "GrabRock") || !Zemtal::ReadGrabRock(payload, length, grab) ||
          sender != grab.playerName)
        return;
      MovableRockRecord* record = FindMovableRock(grab.rockName);
      // The holder repeats its grab every interval; nobody takes a rock another holds.
      if (!record || !(record->ownerName.empty() || record->ownerName == sender)) return;
      record->ownerName = sender;
      record->grabbed = true;
      m_rockVelocities.push_back({grab.rockName, ToVec(grab.velocity), QuaternionF()});
      break;
    }
    case UdpProtocol::ReleaseRock: {
      Zemtal::ReleaseRockPayload release;
      if (!m_isHost || !FromLevelPartnerLocked(sender, "ReleaseRock") ||
          !Zemtal::ReadReleaseRock(payload, length, release) || sender != release.playerName)
        return;
      for (MovableRockRecord& record : m_movableRocks)
        if (record.ownerName == sender) {
          record.ownerName.clear();
          record.grabbed = false;
        }
      break;
    }
    case UdpProtocol::Explosion: {
      Zemtal::ExplosionPayload explosion;
      if (FromLevelPartnerLocked(sender, "Explosion") && Zemtal::ReadExplosion(payload, length, explosion))
        m_explosions.push_back({explosion.rockName, explosion.radius});
      break;
    }
  }
}

}  // namespace Tamrin
