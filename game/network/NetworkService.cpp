#include "game/network/NetworkService.h"

#include <arpa/inet.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "engine/asset/Asset.h"
#include "engine/asset/AssetManager.h"
#include "engine/core/Log.h"
#include "engine/core/PostalService.h"
#include "engine/core/ServiceManager.h"
#include "engine/scene/MeshObject.h"
#include "engine/scene/SceneObject.h"
#include "engine/world/Entity.h"
#include "engine/world/EntityProperties.h"
#include "engine/world/Level.h"
#include "engine/world/LevelService.h"
#include "game/InputMsg.h"
#include "game/UIMessages.h"
#include "game/network/TCPClientSession.h"
#include "game/network/UDPClientSession.h"
#include "network/Log.h"
#include "platform/os/Time.h"

namespace Tamrin {

namespace {

using Zemtal::TcpProtocol;
using Zemtal::UdpProtocol;

constexpr int32_t kMouseDevice = 2;
constexpr int32_t kLeftButton = 1;
constexpr float kPlayerScale = 15.0f;
constexpr float kExplosionScale = 10.0f;

using TriggerMsg = SimpleMsg3<Guid, Guid, Vec3F>;

// The server names players "user0" to "user9"; nothing else is taken from it.
bool IsServerName(const char* name) {
  return std::strlen(name) == 5 && std::strncmp(name, "user", 4) == 0 && name[4] >= '0' && name[4] <= '9';
}

bool IsEndpoint(const char* address, uint16_t port) {
  in_addr parsed;
  return port != 0 && inet_pton(AF_INET, address, &parsed) == 1;
}

Vec3F ToVec(const float* v) { return Vec3F(v[0], v[1], v[2]); }
QuaternionF ToQuat(const float* q) { return QuaternionF(q[0], q[1], q[2], q[3]); }

void PutVec(float* out, const Vec3F& v) {
  out[0] = v.x;
  out[1] = v.y;
  out[2] = v.z;
}

void PutQuat(float* out, const QuaternionF& q) {
  out[0] = q.x;
  out[1] = q.y;
  out[2] = q.z;
  out[3] = q.w;
}

void NormalizeQuaternion(QuaternionF& q) {
  const float length = std::sqrt(q.x * q.x + q.y * q.y + q.z * q.z + q.w * q.w);
  if (length == 0.0f || !std::isfinite(length)) {
    q = QuaternionF(1.0f, 0.0f, 0.0f, 0.0f);
    return;
  }
  q = QuaternionF(q.x / length, q.y / length, q.z / length, q.w / length);
}

EntityModelTransformProperty* TransformOf(Entity* entity) {
  if (!entity || !entity->GetModel()) return nullptr;
  return static_cast<EntityModelTransformProperty*>(
      entity->GetModel()->GetProperty(EntityModelProperty::Type::Transform));
}

EntityManager* EntitiesOf(Level* level) {
  return level ? dynamic_cast<EntityManager*>(level->GetComponent(LevelComponent::Type::EntityManager)) : nullptr;
}

void AssignMaterialBelow(SceneObject* object, Material* material) {
  if (auto* mesh = dynamic_cast<MeshObject*>(object)) mesh->GetMaterialInstance().AssignMaterial(material);
  if (auto* node = dynamic_cast<SceneNode*>(object))
    for (uint32_t i = 0; i < node->GetChildCount(); ++i) AssignMaterialBelow(node->GetChild(i).Get(), material);
}

// Gives the node of that name under the entity's scene graph the "empty_hand" material.
void AssignEmptyHand(Entity* entity, const char* nodeName) {
  TopSceneNode* node = entity ? entity->GetSceneNode() : nullptr;
  AssetManager* assets = FindAssetManager();
  if (!node || !assets) return;
  auto* material = dynamic_cast<AssetMaterial*>(assets->FindAssetByName(AssetType::Material, "empty_hand"));
  SceneObject* hand = node->FindByName(nodeName);
  if (!material || !hand) return;
  AssignMaterialBelow(hand, material->GetMaterial());
}

template <class T>
bool Erase(std::vector<T*>& list, const T* item) {
  auto it = std::find(list.begin(), list.end(), item);
  if (it == list.end()) return false;
  list.erase(it);
  return true;
}

}  // namespace

NetworkService::NetworkService() : Service(kId, 0) {}

NetworkService::~NetworkService() { EndRunningSessions(); }

bool NetworkService::OnInit() {
  m_spLock = std::make_unique<Mutex>();
  RegisterHandlers();
  Zemtal::SetLogCallback([](Zemtal::LogLevel level, const char* text) {
    if (level == Zemtal::LogLevel::Error) Log::Error("%s", text);
    else if (level == Zemtal::LogLevel::Warning) Log::Warning("%s", text);
    else Log::Info("%s", text);
  });
  return true;
}

void NetworkService::OnRemove() {
  // No network thread may outlive the service.
  EndRunningSessions();
  UnregisterSessionHandlers();
  UnregisterHandlers();
  Zemtal::SetLogCallback({});
}

void NetworkService::RegisterHandlers() {
  PostalService* postal = GetService<PostalService>();
  if (!postal) return;
  postal->AddHandler<NetworkService, &NetworkService::OnInputDeviceDown>(MessageType::InputDeviceDown, this);
  postal->AddHandler<NetworkService, &NetworkService::OnInputDeviceUp>(MessageType::InputDeviceUp, this);
  postal->AddHandler<NetworkService, &NetworkService::OnConnectionRequest>(MessageType::ConnectionRequest, this);
  postal->AddHandler<NetworkService, &NetworkService::OnTriggerNotify>(MessageType::TriggerNotify, this);
  postal->AddHandler<NetworkService, &NetworkService::OnClearNetworkData>(MessageType::ClearNetworkData, this);
  postal->AddHandler<NetworkService, &NetworkService::OnLevelRemoved>(MessageType::LevelRemoved, this);
  postal->AddHandler<NetworkService, &NetworkService::OnEntityRemoved>(MessageType::EntityRemoved, this);
}

void NetworkService::UnregisterHandlers() {
  PostalService* postal = GetService<PostalService>();
  if (!postal) return;
  for (int32_t type : {MessageType::InputDeviceDown, MessageType::InputDeviceUp, MessageType::ConnectionRequest,
                       MessageType::TriggerNotify, MessageType::ClearNetworkData, MessageType::LevelRemoved,
                       MessageType::EntityRemoved})
    postal->RemoveHandler(type, this);
}

void NetworkService::RegisterSessionHandlers() {
  PostalService* postal = GetService<PostalService>();
  if (!postal || m_sessionHandlers) return;
  postal->AddHandler<NetworkService, &NetworkService::OnLoadMultiplayerLevelRequest>(
      MessageType::LoadMultiplayerLevelRequest, this);
  postal->AddHandler<NetworkService, &NetworkService::OnQuitLevelRequest>(MessageType::QuitLevelRequest, this);
  m_sessionHandlers = true;
}

void NetworkService::UnregisterSessionHandlers() {
  PostalService* postal = GetService<PostalService>();
  if (!postal || !m_sessionHandlers) return;
  postal->RemoveHandler(MessageType::LoadMultiplayerLevelRequest, this);
  postal->RemoveHandler(MessageType::QuitLevelRequest, this);
  m_sessionHandlers = false;
}

// ---- Sessions

bool NetworkService::BeginSessions() {
  // A start always begins clean: old sessions ended, nothing learnt from them kept.
  EndRunningSessions();
  ClearLevelState();
  RegisterSessionHandlers();
  Log::Info("[NetworkService::OnInit] Start");

  auto tcp = std::make_unique<TCPClientSession>();
  auto udp = std::make_unique<UDPClientSession>();
  Log::Info("+ Prepare Startup\n");
  Log::Info("\t - Winsock2 DLL loading :");
  Log::Info("[ OK ]\n");

  const std::string serverIP = ConfigString("ServerIP").substr(0, 31);
  const std::string portText = ConfigString("ServerPort");
  char* end = nullptr;
  const unsigned long portValue = std::strtoul(portText.c_str(), &end, 10);
  const uint16_t serverPort = (end && *end == '\0' && portValue <= 0xFFFF) ? uint16_t(portValue) : 0;

  tcp->setOwner(this);
  udp->setOwner(this);
  {
    MutexHolder hold(*m_spLock);
    m_spTcp = std::move(tcp);
    m_spUdp = std::move(udp);
    m_connected = false;
    m_connectFailed = false;
    m_connectStartMs = Platform::timeGetTime();
  }
  if (!m_spTcp->tcpBegin(serverIP.c_str(), serverPort)) {
    Log::Info("[NetworkService::OnInit] TCP Network Session Begin Failed");
    return false;
  }
  if (!m_spUdp->udpBegin(m_spTcp->packetSession().localPort())) {
    Log::Info("[NetworkService::OnInit] UDP Network Session Begin Failed");
    return false;
  }
  Log::Info("[NetworkService::OnInit] Succeeded");
  return true;
}

void NetworkService::EndRunningSessions() {
  std::unique_ptr<TCPClientSession> tcp;
  std::unique_ptr<UDPClientSession> udp;
  if (m_spLock) {
    MutexHolder hold(*m_spLock);
    tcp = std::move(m_spTcp);
    udp = std::move(m_spUdp);
  } else {
    tcp = std::move(m_spTcp);
    udp = std::move(m_spUdp);
  }
  // Ending waits for the event threads, whose handlers may be waiting for the lock.
  if (udp) udp->end();
  if (tcp) tcp->end();
}

bool NetworkService::EndSessions() {
  if (!HasSessions()) return false;
  ClearLevelState();
  Log::Info("[NetworkService::OnRemove] Start");
  EndRunningSessions();
  Log::Info("+ Prepare Stop\n");
  Log::Info("\t - Winsock2 DLL unloading : [ OK ]\n");
  Log::Info("[NetworkService::OnRemove] Succeeded");
  UnregisterSessionHandlers();
  return true;
}

void NetworkService::ClearLevelState() {
  MutexHolder hold(*m_spLock);
  m_avatars.clear();
  m_movableRocks.clear();
  m_explosiveRocks.clear();
  m_peers.clear();
  m_players.clear();
  m_pMainCharacter = nullptr;
  m_grabbedRock = -1;
  m_myIndex = -1;
  m_reachedEnd = false;
  m_partnerReachedEnd = false;
  m_levelInProgress = true;
  m_isHost = false;
  m_hostName.clear();
  m_pEndTrigger = nullptr;
  m_setUpPending = false;
  m_readyForPeers = false;
  m_messagesToPost.clear();
  m_rockVelocities.clear();
  m_avatarTransforms.clear();
  m_avatarBodyStates.clear();
  m_rockStates.clear();
  m_explosions.clear();
}

uint16_t NetworkService::GetLocalPort() const {
  return m_spTcp ? m_spTcp->packetSession().localPort() : 0;
}

// ---- Notices and queued messages

void NetworkService::PostNotice(const char* text, int32_t code) {
  if (m_pEditorLevel) return;
  PostMsg(CallJSFunctionRequest::CreateNetworkNotice(text, code));
}

void NetworkService::QueueMessage(const MessagePtr& message) { m_messagesToPost.push_back(message); }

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
      m_players.push_back({user.name, ToVec(user.spawn), Vec3F(), Vec3F(kPlayerScale, kPlayerScale, kPlayerScale)});
    }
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
    if (peer != m_peers.end()) *peer = {user.name, user.address, user.port};
    else m_peers.push_back({user.name, user.address, user.port});
    m_readyForPeers = m_pMainCharacter != nullptr;
  }
  PostNotice(kNoticePartner, 2);
}

void NetworkService::OnUserLeft(const void* session, const Zemtal::UserLeftPayload&) {
  MutexHolder hold(*m_spLock);
  if (session != m_spTcp.get() || !m_levelInProgress || !m_pMainCharacter) return;
  QueueMessage(SimpleMsg1<std::string>::Create(MessageType::LevelNotify, "Net_UserDisconneced"));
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
      if (m_isHost || sender != m_hostName || !Zemtal::ReadMovableRockStates(payload, length, rocks)) return;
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
      if (!m_isHost || !Zemtal::ReadGrabRock(payload, length, grab) || sender != grab.playerName) return;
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
      if (!m_isHost || !Zemtal::ReadReleaseRock(payload, length, release) || sender != release.playerName) return;
      for (MovableRockRecord& record : m_movableRocks)
        if (record.ownerName == sender) {
          record.ownerName.clear();
          record.grabbed = false;
        }
      break;
    }
    case UdpProtocol::Explosion: {
      Zemtal::ExplosionPayload explosion;
      if (Zemtal::ReadExplosion(payload, length, explosion))
        m_explosions.push_back({explosion.rockName, explosion.radius});
      break;
    }
  }
}

// ---- Main thread: handlers

bool NetworkService::OnConnectionRequest(Message*) {
  if (!BeginSessions()) {
    EndSessions();
    PostNotice(kNoticeFailed, -1);
  }
  return true;
}

bool NetworkService::OnClearNetworkData(Message*) { return true; }

bool NetworkService::OnLoadMultiplayerLevelRequest(Message* message) {
  const auto* request = static_cast<SimpleMsg1<std::string>*>(message);
  PostMsg(SimpleMsg1<std::string>::Create(MessageType::LoadLevelRequest, request->GetValue()));
  return true;
}

bool NetworkService::OnQuitLevelRequest(Message*) {
  EndSessions();
  return true;
}

bool NetworkService::OnTriggerNotify(Message* message) {
  if (!m_pMainCharacter || !m_pEndTrigger) return false;
  const auto* trigger = static_cast<TriggerMsg*>(message);
  const Guid& a = trigger->GetValue1();
  const Guid& b = trigger->GetValue2();
  const Guid& end = m_pEndTrigger->GetGuid();
  auto pairs = [&](const Entity* entity) {
    return (a == entity->GetGuid() && b == end) || (b == entity->GetGuid() && a == end);
  };
  if (pairs(m_pMainCharacter)) m_reachedEnd = true;
  for (const Entity* avatar : m_avatars)
    if (pairs(avatar)) m_partnerReachedEnd = true;
  if (m_reachedEnd && m_partnerReachedEnd) {
    {
      MutexHolder hold(*m_spLock);
      m_levelInProgress = false;
    }
    PostMsg(SimpleMsg1<std::string>::Create(MessageType::LevelNotify, "Net_LevelCompleted"));
  }
  return false;
}

bool NetworkService::OnInputDeviceDown(Message* message) {
  const auto* input = static_cast<InputMsg*>(message);
  if (input->GetDevice() != kMouseDevice || input->GetCode() != kLeftButton) return false;
  if (!m_pMainCharacter || m_grabbedRock >= 0 || IsHost()) return false;
  if (!m_pickRay) {
    ReportAssert("pService", "NetworkService", __LINE__);
    return false;
  }
  Ray ray;
  if (!m_pickRay(ray)) return false;
  EntityManager* entities = EntitiesOf(m_pMainCharacter->GetLevel());
  if (!entities) {
    ReportAssert("pEntityManager", "NetworkService", __LINE__);
    return false;
  }
  Entity* picked = entities->PickEntityExcludingModel(ray, "MainChar");
  if (!picked || picked->name.find("MovableRock") == std::string::npos) return false;
  MutexHolder hold(*m_spLock);
  for (size_t i = 0; i < m_movableRocks.size(); ++i) {
    MovableRockRecord& record = m_movableRocks[i];
    if (record.rock != picked) continue;
    if (record.ownerName.empty() && !record.grabbed) {
      record.ownerName = MyNameLocked();
      m_grabbedRock = int32_t(i);
    }
    break;
  }
  return false;
}

bool NetworkService::OnInputDeviceUp(Message* message) {
  const auto* input = static_cast<InputMsg*>(message);
  if (input->GetDevice() != kMouseDevice || input->GetCode() != kLeftButton) return false;
  if (m_grabbedRock < 0 || IsHost()) return false;
  {
    MutexHolder hold(*m_spLock);
    if (size_t(m_grabbedRock) < m_movableRocks.size()) m_movableRocks[size_t(m_grabbedRock)].ownerName.clear();
    m_grabbedRock = -1;
  }
  SendReleaseRock();
  return false;
}

bool NetworkService::OnLevelRemoved(Message* message) {
  const auto* removed = static_cast<LevelRemovedMsg*>(message);
  Level* level = removed->GetValue().get();
  if (!level) return false;
  std::vector<Entity*> held;
  {
    MutexHolder hold(*m_spLock);
    if (m_pMainCharacter) held.push_back(m_pMainCharacter);
    held.insert(held.end(), m_avatars.begin(), m_avatars.end());
    held.insert(held.end(), m_explosiveRocks.begin(), m_explosiveRocks.end());
    for (const MovableRockRecord& record : m_movableRocks) held.push_back(record.rock);
  }
  for (Entity* entity : held)
    if (entity && entity->GetLevel() == level) ForgetEntity(entity);
  if (m_pEndTrigger && m_pEndTrigger->GetLevel() == level) m_pEndTrigger = nullptr;
  return false;
}

bool NetworkService::OnEntityRemoved(Message* message) {
  const auto* removed = static_cast<EntityMsg*>(message);
  if (removed->entity) ForgetEntity(removed->entity.get());
  return false;
}

// ---- Registration by the network property

void NetworkService::SetMainCharacter(Entity* entity) {
  MutexHolder hold(*m_spLock);
  m_pMainCharacter = entity;
  m_readyForPeers = entity && !m_peers.empty();
}

void NetworkService::AddRemotePlayer(Entity* entity) {
  MutexHolder hold(*m_spLock);
  if (std::find(m_avatars.begin(), m_avatars.end(), entity) == m_avatars.end()) m_avatars.push_back(entity);
}

void NetworkService::AddMovableRock(Entity* entity) {
  MutexHolder hold(*m_spLock);
  for (const MovableRockRecord& record : m_movableRocks)
    if (record.rock == entity) return;
  m_movableRocks.push_back({std::string(), false, entity->name.substr(0, 31), entity});
}

void NetworkService::AddExplosiveRock(Entity* entity) {
  MutexHolder hold(*m_spLock);
  if (std::find(m_explosiveRocks.begin(), m_explosiveRocks.end(), entity) == m_explosiveRocks.end())
    m_explosiveRocks.push_back(entity);
}

void NetworkService::ForgetEntity(Entity* entity) {
  if (!entity || !m_spLock) return;
  MutexHolder hold(*m_spLock);
  if (m_pMainCharacter == entity) {
    m_pMainCharacter = nullptr;
    m_readyForPeers = false;
  }
  if (m_pEndTrigger == entity) m_pEndTrigger = nullptr;
  Erase(m_avatars, entity);
  Erase(m_explosiveRocks, entity);
  for (size_t i = 0; i < m_movableRocks.size(); ++i) {
    if (m_movableRocks[i].rock != entity) continue;
    if (m_grabbedRock == int32_t(i)) m_grabbedRock = -1;
    else if (m_grabbedRock > int32_t(i)) --m_grabbedRock;
    m_movableRocks.erase(m_movableRocks.begin() + std::ptrdiff_t(i));
    break;
  }
}

bool NetworkService::IsHost() const {
  MutexHolder hold(*m_spLock);
  return m_isHost;
}

bool NetworkService::IsGrabbedRock(const Entity* entity) {
  MutexHolder hold(*m_spLock);
  return m_grabbedRock >= 0 && size_t(m_grabbedRock) < m_movableRocks.size() &&
         m_movableRocks[size_t(m_grabbedRock)].rock == entity;
}

std::vector<PlayerRecord> NetworkService::GetPlayers() {
  MutexHolder hold(*m_spLock);
  return m_players;
}

std::vector<PeerRecord> NetworkService::GetPeers() {
  MutexHolder hold(*m_spLock);
  return m_peers;
}

std::vector<MovableRockRecord> NetworkService::GetMovableRocks() {
  MutexHolder hold(*m_spLock);
  return m_movableRocks;
}

int32_t NetworkService::GetMyIndex() {
  MutexHolder hold(*m_spLock);
  return m_myIndex;
}

std::string NetworkService::GetHostName() {
  MutexHolder hold(*m_spLock);
  return m_hostName;
}

// ---- Setting up the level

void NetworkService::SetUpMultiplayerLevel(Level* level) {
  if (!level) return;
  {
    MutexHolder hold(*m_spLock);
    if (m_myIndex < 0) {
      // Before the Welcome nobody knows where I stand: set up once it arrives.
      m_pendingSetUpLevel = level->GetGuid();
      m_setUpPending = true;
      return;
    }
  }
  SetUpLevel(level);
}

void NetworkService::SetUpLevel(Level* level) {
  EntityManager* entities = EntitiesOf(level);
  if (!entities) return;
  std::vector<PlayerRecord> players;
  PlayerRecord me;
  bool host = false;
  {
    MutexHolder hold(*m_spLock);
    m_setUpPending = false;
    if (m_myIndex < 0 || size_t(m_myIndex) >= m_players.size()) return;
    me = m_players[size_t(m_myIndex)];
    m_isHost = me.name == m_hostName;
    host = m_isHost;
    for (size_t i = 0; i < m_players.size(); ++i)
      if (int32_t(i) != m_myIndex) players.push_back(m_players[i]);
  }
  m_pEndTrigger = entities->FindEntityByName("changelevel_trigger_0");

  if (Entity* mainChar = entities->FindEntityByName("MainChar")) {
    if (EntityModelTransformProperty* transform = TransformOf(mainChar)) {
      transform->SetValueVec3F(1, &me.position);
      transform->SetValueVec3F(2, &me.scale);
    }
    mainChar->GetModel()->SetProperty(EntityModelNetworkProperty::Create(level, mainChar));
    AssignEmptyHand(mainChar, host ? "left_hand" : "right_hand");
  }
  for (const PlayerRecord& player : players) CreateAvatar(level, player);

  for (size_t i = 0; i < entities->GetEntityCount(); ++i) {
    Entity* entity = entities->GetEntity(i);
    const bool rock = entity->name.find("ExplosiveRock") != std::string::npos ||
                      entity->name.find("MovableRock") != std::string::npos;
    if (rock && entity->GetModel())
      entity->GetModel()->SetProperty(EntityModelNetworkProperty::Create(level, entity));
  }
}

void NetworkService::CreateAvatar(Level* level, const PlayerRecord& player) {
  EntityManager* entities = EntitiesOf(level);
  if (!entities) return;
  Entity* avatar = entities->CreateEntity("MultiPlayer", player.position, player.scale, Vec3F());
  if (!avatar) return;
  avatar->name = player.name;
  avatar->GetModel()->SetProperty(EntityModelNetworkProperty::Create(level, avatar));
  AssignEmptyHand(avatar, IsHost() ? "right_hand" : "left_hand");
}

// ---- Sending

bool NetworkService::SendToPeer(const PeerRecord& peer, uint32_t protocol, const uint8_t* payload, uint32_t length) {
  UDPClientSession* udp = m_spUdp.get();
  if (!udp) return false;
  Zemtal::PacketSession& session = udp->packetSession();
  if (!session.sendDatagramPacket(peer.address.c_str(), peer.port, protocol, payload, length)) return false;
  session.releaseOldestWrite();
  return true;
}

void NetworkService::SendToEveryPeer(uint32_t protocol, const uint8_t* payload, uint32_t length) {
  for (const PeerRecord& peer : GetPeers()) SendToPeer(peer, protocol, payload, length);
}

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
  if (m_pBodies) return m_pBodies->GetPose(entity, position, orientation);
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
    me = MyNameLocked();
  }
  Vec3F position;
  QuaternionF orientation;
  Zemtal::SetName(states.states[0].name, me.c_str());
  ReadPose(m_pMainCharacter, position, orientation);
  PutVec(states.states[0].position, position);
  PutQuat(states.states[0].rotation, orientation);
  states.count = 1;
  if (!m_avatars.empty()) {
    Entity* avatar = m_avatars.front();
    Zemtal::SetName(states.states[1].name, avatar->name.c_str());
    position = Vec3F();
    orientation = QuaternionF();
    ReadPose(avatar, position, orientation);
    PutVec(states.states[1].position, position);
    PutQuat(states.states[1].rotation, orientation);
    states.count = 2;
  }
  uint8_t bytes[Zemtal::MessageSize::PlayerStates];
  const uint32_t length = Zemtal::WritePlayerStates(states, bytes);
  SendToEveryPeer(uint32_t(UdpProtocol::PlayerStates), bytes, length);
}

void NetworkService::SendRockStates() {
  std::vector<MovableRockRecord> rocks = GetMovableRocks();
  Zemtal::RockState states[Zemtal::kMaxRockStates] = {};
  uint32_t count = 0;
  for (const MovableRockRecord& record : rocks) {
    if (count == Zemtal::kMaxRockStates) break;
    Zemtal::RockState& state = states[count++];
    Zemtal::SetName(state.name, record.rockName.c_str());
    state.grabbed = record.ownerName.empty() ? 0 : 1;
    Vec3F position;
    QuaternionF orientation;
    if (ReadPose(record.rock, position, orientation)) {
      PutVec(state.position, position);
      PutQuat(state.rotation, orientation);
    }
  }
  SendMovableRockStates(states, count);
}

void NetworkService::SendMovableRockStates(const Zemtal::RockState* states, uint32_t count) {
  Zemtal::MovableRockStatesPayload message{};
  message.count = std::min(count, Zemtal::kMaxRockStates);
  std::copy(states, states + message.count, message.rocks);
  uint8_t bytes[Zemtal::MessageSize::MovableRockStates];
  const uint32_t length = Zemtal::WriteMovableRockStates(message, bytes);
  SendToEveryPeer(uint32_t(UdpProtocol::MovableRockStates), bytes, length);
}

void NetworkService::SendGrabRock() {
  Zemtal::GrabRockPayload grab{};
  Entity* rock = nullptr;
  {
    MutexHolder hold(*m_spLock);
    if (m_grabbedRock < 0 || size_t(m_grabbedRock) >= m_movableRocks.size()) return;
    const MovableRockRecord& record = m_movableRocks[size_t(m_grabbedRock)];
    Zemtal::SetName(grab.playerName, MyNameLocked().c_str());
    Zemtal::SetName(grab.rockName, record.rockName.c_str());
    rock = record.rock;
  }
  Vec3F velocity;
  if (m_pBodies) m_pBodies->GetVelocity(rock, velocity);
  PutVec(grab.velocity, velocity);
  PeerRecord host;
  if (!FindHostPeer(host)) return;
  uint8_t bytes[Zemtal::MessageSize::GrabRock];
  const uint32_t length = Zemtal::WriteGrabRock(grab, bytes);
  SendToPeer(host, uint32_t(UdpProtocol::GrabRock), bytes, length);
}

void NetworkService::SendExplosion(const std::string& rockName, float radius) {
  Zemtal::ExplosionPayload explosion{};
  Zemtal::SetName(explosion.rockName, rockName.c_str());
  explosion.radius = radius;
  uint8_t bytes[Zemtal::MessageSize::Explosion];
  const uint32_t length = Zemtal::WriteExplosion(explosion, bytes);
  SendToEveryPeer(uint32_t(UdpProtocol::Explosion), bytes, length);
}

void NetworkService::SendReleaseRock() {
  Zemtal::ReleaseRockPayload release{};
  {
    MutexHolder hold(*m_spLock);
    Zemtal::SetName(release.playerName, MyNameLocked().c_str());
  }
  PeerRecord host;
  if (!FindHostPeer(host)) return;
  uint8_t bytes[Zemtal::MessageSize::ReleaseRock];
  const uint32_t length = Zemtal::WriteReleaseRock(release, bytes);
  SendToPeer(host, uint32_t(UdpProtocol::ReleaseRock), bytes, length);
}

// ---- Main thread: applying what the network threads queued

Entity* NetworkService::FindAvatar(const std::string& name) const {
  for (Entity* avatar : m_avatars)
    if (avatar->name == name) return avatar;
  return nullptr;
}

Entity* NetworkService::FindExplosiveRock(const std::string& name) const {
  for (Entity* rock : m_explosiveRocks)
    if (rock->name == name) return rock;
  return nullptr;
}

void NetworkService::RemoveExplosiveRock(Entity* rock) {
  MutexHolder hold(*m_spLock);
  Erase(m_explosiveRocks, rock);
}

void NetworkService::ApplyPose(const std::vector<Entity*>& candidates, const Pose& pose) {
  for (Entity* entity : candidates) {
    if (entity->name != pose.name) continue;
    if (EntityModelTransformProperty* transform = TransformOf(entity)) {
      transform->orientation = pose.rotation;
      transform->SetValueVec3F(1, &pose.vector);
    }
    return;
  }
}

void NetworkService::ApplyExplosion(const Explosion& explosion) {
  Entity* rock = FindExplosiveRock(explosion.rockName);
  // Only a rock of the level being played: a peer names rocks, never other entities.
  if (!rock || !m_pMainCharacter || !rock->GetLevel() || rock->GetLevel() != m_pMainCharacter->GetLevel()) return;
  Level* level = rock->GetLevel();
  if (m_pBodies) m_pBodies->Explode(level, rock, explosion.radius);
  Vec3F position;
  QuaternionF orientation;
  ReadPose(rock, position, orientation);
  if (EntityManager* entities = EntitiesOf(level))
    entities->CreateEntity("Explosion", position, Vec3F(kExplosionScale, kExplosionScale, kExplosionScale), Vec3F());
  PostMsg(EntityMsg::Create(MessageType::DeleteEntityRequest, rock->GetGuid(), level->GetGuid()));
  RemoveExplosiveRock(rock);
}

void NetworkService::Drain() {
  std::vector<MessagePtr> messages;
  std::vector<Pose> velocities, transforms, rockStates, bodyStates;
  std::vector<Explosion> explosions;
  {
    MutexHolder hold(*m_spLock);
    messages.swap(m_messagesToPost);
    velocities.swap(m_rockVelocities);
    transforms.swap(m_avatarTransforms);
    rockStates.swap(m_rockStates);
    bodyStates.swap(m_avatarBodyStates);
    explosions.swap(m_explosions);
  }
  for (const MessagePtr& message : messages) PostMsg(message);
  const std::vector<MovableRockRecord> records = GetMovableRocks();
  std::vector<Entity*> rocks;
  for (const MovableRockRecord& record : records) rocks.push_back(record.rock);
  for (const Pose& velocity : velocities)
    for (const MovableRockRecord& record : records)
      if (record.rockName == velocity.name && m_pBodies) m_pBodies->SetVelocity(record.rock, velocity.vector);
  for (const Pose& pose : transforms) ApplyPose(m_avatars, pose);
  for (const Pose& pose : rockStates) ApplyPose(rocks, pose);
  for (Pose pose : bodyStates) {
    Entity* avatar = FindAvatar(pose.name);
    NormalizeQuaternion(pose.rotation);
    if (avatar && m_pBodies) m_pBodies->SetBodyState(avatar, pose.vector, pose.rotation);
  }
  for (const Explosion& explosion : explosions) ApplyExplosion(explosion);
}

bool NetworkService::OnUpdate() {
  bool setUp = false, failed = false;
  Guid pending;
  {
    MutexHolder hold(*m_spLock);
    setUp = m_setUpPending && m_myIndex >= 0;
    pending = m_pendingSetUpLevel;
    // A connect that never completes must not leave the page waiting.
    failed = m_spTcp && !m_connected && !m_connectFailed &&
             Platform::timeGetTime() - m_connectStartMs >= m_connectTimeoutMs;
    if (failed) m_connectFailed = true;
  }
  if (failed) {
    Log::Warning("[NetworkService] No connection to the server within %u ms", m_connectTimeoutMs);
    EndSessions();
    PostNotice(kNoticeFailed, -1);
  }
  if (setUp) {
    LevelService* levels = GetService<LevelService>();
    Level* level = levels ? levels->FindLevel(pending) : nullptr;
    if (level) SetUpLevel(level);
    else m_setUpPending = false;
  }
  Drain();
  return true;
}

}  // namespace Tamrin
