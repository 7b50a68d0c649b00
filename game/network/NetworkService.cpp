#include "game/network/NetworkService.h"

#include <cstdlib>

#include "engine/core/Log.h"
#include "engine/core/PostalService.h"
#include "engine/core/ServiceManager.h"
#include "engine/world/LevelService.h"
#include "engine/world/physics/PhysicsMath.h"
#include "engine/render/RenderingCanvasService.h"
#include "engine/scene/Camera.h"
#include "game/InputMsg.h"
#include "game/PlayFrame.h"
#include "game/PlayViewport.h"
#include "game/UIMessages.h"
#include "game/network/NetworkParts.h"
#include "game/network/TCPClientSession.h"
#include "game/network/UDPClientSession.h"
#include "network/Log.h"
#include "platform/os/Time.h"

namespace Tamrin {

using namespace NetworkParts;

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
  // Only endpoints the server names may speak to us.
  m_spUdp->packetSession().restrictSenders(true);
  {
    // The Welcome can arrive while the datagram session opens, and opening it forgets
    // every sender admitted so far: the peers it named would never be heard.
    MutexHolder hold(*m_spLock);
    for (const PeerRecord& peer : m_peers) AdmitPeerLocked(peer);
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
  m_hasEndTrigger = false;
  m_heardFrom.clear();
  m_levelPartner.clear();
  m_refusedSenders.clear();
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
  if (!m_pMainCharacter || !m_hasEndTrigger) return false;
  const auto* trigger = static_cast<TriggerMsg*>(message);
  const Guid& a = trigger->GetValue1();
  const Guid& b = trigger->GetValue2();
  const Guid& end = m_endTrigger;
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

// The ray from the game window's camera through the centre of its view.
bool NetworkService::PickRay(Ray& ray, bool report) {
  if (m_pickRay) return m_pickRay(ray);
  RenderingCanvasService* canvases = GetService<RenderingCanvasService>();
  auto* frame = canvases ? dynamic_cast<PlayFrame*>(canvases->FindCanvas(PlayFrame::kWindowName)) : nullptr;
  PlayViewport* viewport = frame ? frame->GetPlayViewport() : nullptr;
  RefPtr<Camera> camera = viewport ? viewport->GetSceneView().GetCamera() : RefPtr<Camera>();
  if (!camera) {
    if (report) ReportAssert("pService", "NetworkService", __LINE__);
    return false;
  }
  camera->GetPickingRay(ray, 0.0f, 0.0f);
  return true;
}

bool NetworkService::OnInputDeviceDown(Message* message) {
  const auto* input = static_cast<InputMsg*>(message);
  if (input->GetDevice() != kMouseDevice || input->GetCode() != kLeftButton) return false;
  if (!m_pMainCharacter || m_grabbedRock >= 0 || IsHost()) return false;
  Ray ray;
  if (!PickRay(ray)) return false;
  EntityManager* entities = EntitiesOf(m_pMainCharacter->GetLevel());
  if (!entities) {
    ReportAssert("pEntityManager", "NetworkService", __LINE__);
    return false;
  }
  Entity* picked = entities->PickEntityExcludingModel(ray, "MainChar");
  if (!picked || picked->GetName().find("MovableRock") == std::string::npos) return false;
  MutexHolder hold(*m_spLock);
  for (size_t i = 0; i < m_movableRocks.size(); ++i) {
    MovableRockRecord& record = m_movableRocks[i];
    if (record.rock != picked) continue;
    if (record.ownerName.empty() && !record.grabbed) {
      record.ownerName = MyNameLocked();
      m_grabbedRock = int32_t(i);
      Vec3F position;
      QuaternionF orientation;
      ReadPose(picked, position, orientation);
      const float reach = Vec3LengthSq(ray.direction);
      m_holdDepth = reach > 0.0f ? Vec3Dot(position - ray.origin, ray.direction) / reach : 0.0f;
      if (RigidBody* body = RigidBodyOf(picked)) body->m_IsGrabbed = true;
      Log::Info("[NetworkService] %s holds %s", record.ownerName.c_str(), record.rockName.c_str());
    }
    break;
  }
  return false;
}

bool NetworkService::OnInputDeviceUp(Message* message) {
  const auto* input = static_cast<InputMsg*>(message);
  if (input->GetDevice() != kMouseDevice || input->GetCode() != kLeftButton) return false;
  if (m_grabbedRock < 0 || IsHost()) return false;
  Entity* rock = nullptr;
  {
    MutexHolder hold(*m_spLock);
    if (size_t(m_grabbedRock) < m_movableRocks.size()) {
      m_movableRocks[size_t(m_grabbedRock)].ownerName.clear();
      rock = m_movableRocks[size_t(m_grabbedRock)].rock;
    }
    m_grabbedRock = -1;
  }
  if (RigidBody* body = RigidBodyOf(rock)) body->m_IsGrabbed = false;
  if (rock) Log::Info("[NetworkService] %s released", rock->GetName().c_str());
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
  m_movableRocks.push_back({std::string(), false, entity->GetName().substr(0, 31), entity});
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

void NetworkService::ClearLevelInProgress() {
  MutexHolder hold(*m_spLock);
  m_levelInProgress = false;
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

// ---- Main thread: applying what the network threads queued

Entity* NetworkService::FindAvatar(const std::string& name) const {
  for (Entity* avatar : m_avatars)
    if (avatar->GetName() == name) return avatar;
  return nullptr;
}

Entity* NetworkService::FindExplosiveRock(const std::string& name) const {
  for (Entity* rock : m_explosiveRocks)
    if (rock->GetName() == name) return rock;
  return nullptr;
}

void NetworkService::RemoveExplosiveRock(Entity* rock) {
  MutexHolder hold(*m_spLock);
  Erase(m_explosiveRocks, rock);
}

void NetworkService::ApplyPose(const std::vector<Entity*>& candidates, const Pose& pose) {
  for (Entity* entity : candidates) {
    if (entity->GetName() != pose.name) continue;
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
  auto* physics = dynamic_cast<PhysicsScene*>(level->GetComponent(LevelComponent::Type::PhysicsScene));
  if (PhysicsBody* body = BodyOf(rock); physics && body) physics->Explosion(body, explosion.radius);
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
      if (record.rockName == velocity.name)
        if (RigidBody* body = RigidBodyOf(record.rock)) {
          // A rock at rest sleeps, and a sleeping body would keep still whatever it is told.
          body->m_Velocity = velocity.vector;
          body->SetAwake(true);
        }
  for (const Pose& pose : transforms) {
    // Once per player and session: the first sign that the peers reach each other.
    if (std::find(m_heardFrom.begin(), m_heardFrom.end(), pose.name) == m_heardFrom.end() && FindAvatar(pose.name)) {
      m_heardFrom.push_back(pose.name);
      Log::Info("[NetworkService] First state of %s", pose.name.c_str());
    }
    ApplyPose(m_avatars, pose);
  }
  for (const Pose& pose : rockStates) ApplyPose(rocks, pose);
  for (Pose pose : bodyStates) {
    RigidBody* body = RigidBodyOf(FindAvatar(pose.name));
    if (!body) continue;
    QuaternionNormalize(pose.rotation);
    body->m_Velocity = pose.vector;
    body->m_Orientation = pose.rotation;
    body->m_Force = Vec3F();
    body->UpdateDerived();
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
