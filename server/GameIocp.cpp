#include "server/GameIocp.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "server/Log.h"

namespace ZemtalServer {

using SessionSync = NetworkSession::ThreadSync;

// ---------------------------------------------------------------- Iocp

Iocp::Iocp() = default;
Iocp::~Iocp() { end(); }

bool Iocp::begin() {
  m_port = CreateIoCompletionPort(INVALID_HANDLE_VALUE, nullptr, 0, 0);
  if (!m_port) return false;
  m_workerCount = 1;
  for (std::uint32_t i = 0; i < m_workerCount; ++i) {
    {
      std::lock_guard<std::mutex> lock(m_startupMutex);
      m_started = false;
    }
    m_workers.emplace_back(&Iocp::workerLoop, this);
    std::unique_lock<std::mutex> lock(m_startupMutex);
    m_startup.wait(lock, [this] { return m_started; });
  }
  return true;
}

void Iocp::end() {
  if (!m_port) return;
  for (std::size_t i = 0; i < m_workers.size(); ++i) PostQueuedCompletionStatus(m_port, 0, 0, nullptr);
  for (std::thread& worker : m_workers) {
    // A worker never waits for itself; the server is stopped by the main thread.
    if (worker.get_id() == std::this_thread::get_id()) worker.detach();
    else if (worker.joinable()) worker.join();
  }
  m_workers.clear();
  CloseHandle(m_port);
  m_port = nullptr;
}

bool Iocp::registerSocketToIocp(SOCKET socket, ULONG_PTR key) {
  if (!socket || !key) return false;
  return CreateIoCompletionPort(reinterpret_cast<HANDLE>(socket), m_port, key, 0) == m_port;
}

void Iocp::workerLoop() {
  {
    std::lock_guard<std::mutex> lock(m_startupMutex);
    m_started = true;
  }
  m_startup.notify_all();
  // Completions that queued while the worker was busy are handled as one batch, so
  // what they send leaves together.
  constexpr ULONG kBatch = 128;
  OVERLAPPED_ENTRY entries[kBatch];
  for (;;) {
    ULONG count = 0;
    if (!GetQueuedCompletionStatusEx(m_port, entries, kBatch, &count, INFINITE, 0)) {
      if (GetLastError() != WAIT_TIMEOUT) return;  // the port is gone
      continue;
    }
    for (ULONG i = 0; i < count; ++i) {
      const OVERLAPPED_ENTRY& entry = entries[i];
      if (entry.lpCompletionKey == 0) {
        OnIoBatchDone();
        return;
      }
      if (!entry.lpOverlapped) continue;
      IoRecord* record = reinterpret_cast<IoRecord*>(entry.lpOverlapped);
      NetworkSession* owner = record->owner;
      const DWORD bytes = entry.dwNumberOfBytesTransferred;
      // Late completions of an earlier connection of the same object change nothing.
      if (record->generation == owner->generation()) {
        if (entry.Internal != 0) {
          if (record->kind == IoAccept) OnIoAcceptFailed(owner);
          else OnIoDisconnected(owner);
        } else if (bytes == 0) {
          if (record->kind == IoAccept) OnIoConnected(owner);
          else OnIoDisconnected(owner);
        } else if (record->kind == IoRead) {
          OnIoRead(owner, bytes);
        } else if (record->kind == IoWrite) {
          OnIoWrote(owner, bytes, record);
        }
      }
      owner->releaseRecord(record);
    }
    OnIoBatchDone();
  }
}

// ---------------------------------------------------------------- users and rooms

ConnectedUser::ConnectedUser(int slot) : m_slot(slot) { std::memset(&block, 0, sizeof block); }
ConnectedUser::~ConnectedUser() = default;

void ConnectedUser::clearBlock() {
  SessionSync sync;
  std::memset(&block, 0, sizeof block);
}

bool ConnectedUser::reload(SOCKET listenSocket) {
  SessionSync sync;
  clearBlock();
  end();
  if (!begin()) return false;
  return listenSocket && acceptOn(listenSocket);
}

bool ConnectedUserManager::begin(SOCKET listenSocket) {
  ThreadSync sync;
  m_maxUsers = kMaxUsers;
  m_listenSocket = listenSocket;
  for (int i = 0; i < m_maxUsers; ++i) {
    auto user = std::make_unique<ConnectedUser>(i);
    if (!user->begin()) {
      end();
      return false;
    }
    m_users.push_back(std::move(user));
  }
  return true;
}

bool ConnectedUserManager::allAccept() {
  ThreadSync sync;
  for (auto& user : m_users) {
    if (!user->acceptOn(m_listenSocket)) {
      end();
      return false;
    }
  }
  return true;
}

void ConnectedUserManager::end() {
  ThreadSync sync;
  for (auto& user : m_users) {
    user->clearBlock();
    user->end();
  }
  m_users.clear();
}

ConnectedUser* ConnectedUserManager::user(int slot) {
  ThreadSync sync;
  return slot >= 0 && slot < int(m_users.size()) ? m_users[std::size_t(slot)].get() : nullptr;
}

int ConnectedUserManager::count() {
  ThreadSync sync;
  return int(m_users.size());
}

SOCKET ConnectedUserManager::listenSocket() {
  ThreadSync sync;
  return m_listenSocket;
}

bool RoomManager::begin(int count) {
  ThreadSync sync;
  for (int i = 0; i < count; ++i) {
    auto room = std::make_unique<Room>();
    room->id = i;
    m_rooms.push_back(std::move(room));
  }
  return true;
}

void RoomManager::end() {
  ThreadSync sync;
  m_rooms.clear();
}

// ---------------------------------------------------------------- GameIocp

GameIocp::GameIocp()
    : m_spawn{{-75.0f, 71.0f, -910.0f, nullptr}, {13.0f, 71.0f, -910.0f, nullptr}} {}

GameIocp::~GameIocp() { end(); }

std::uint32_t GameIocp::keepAliveIntervalMs() {
  // Test seam only: tests cannot wait half a minute for every keep-alive.
  if (const char* text = std::getenv("ZEMTAL_KEEPALIVE_MS")) {
    long value = std::strtol(text, nullptr, 10);
    if (value > 0 && value < 3600000) return std::uint32_t(value);
  }
  return 30000;
}

bool GameIocp::begin() {
  const char* failed = nullptr;
  m_beginFailureReason.clear();
  if (!Iocp::begin()) failed = "Iocp::begin";
  else if (!m_listenSession.begin()) failed = "listenSession.begin";
  else if (!m_listenSession.tcpBind()) failed = "listenSession.tcpBind";
  else if (!m_listenSession.tcpListen()) {
    failed = "listenSession.tcpListen";
    if (const int error = m_listenSession.lastError()) m_beginFailureReason = std::strerror(error);
  } else if (!registerSocketToIocp(m_listenSession.socketHandle(), reinterpret_cast<ULONG_PTR>(&m_listenSession)))
    failed = "Iocp::registerSocketToIocp";
  else if (!m_users.begin(m_listenSession.socketHandle())) failed = "connectedUserManager.begin";
  else if (!m_rooms.begin(10)) failed = "roomManager.begin";
  else if (!m_users.allAccept()) failed = "connectedUserManager.allAccept";
  if (failed) {
    PrintLogPlain("%s", failed);
    end();
    return false;
  }
  {
    std::lock_guard<std::mutex> lock(m_stopMutex);
    m_stopSignalled = false;
  }
  m_keepAliveRunning = true;
  m_keepAlive = std::thread(&GameIocp::keepAliveLoop, this);
  return true;
}

void GameIocp::end() {
  if (m_keepAliveRunning) {
    {
      std::lock_guard<std::mutex> lock(m_stopMutex);
      m_stopSignalled = true;
    }
    m_stopEvent.notify_all();
    if (m_keepAlive.joinable()) m_keepAlive.join();
    m_keepAliveRunning = false;
  }
  Iocp::end();
  m_rooms.end();
  m_users.end();
  m_listenSession.end();
  m_host = nullptr;
  m_spawn[0].user = m_spawn[1].user = nullptr;
}

void GameIocp::fatalStop() {
  // The main thread stops the server once, however many failures follow this one.
  if (m_fatalStop && !m_fatalStopRequested.exchange(true)) m_fatalStop();
}

void GameIocp::fillRecord(ConnectedUser* user, Zemtal::UserRecord& record) {
  std::memset(&record, 0, sizeof record);
  {
    SessionSync sync;
    Zemtal::SetName(record.name, user->block.name);
    Zemtal::SetName(record.address, user->block.address);
    record.port = user->block.port;
  }
  for (const SpawnSlot& spawn : m_spawn) {
    if (spawn.user == user) {
      record.spawn[0] = spawn.x;
      record.spawn[1] = spawn.y;
      record.spawn[2] = spawn.z;
    }
  }
}

static bool IsConnected(ConnectedUser* user) {
  NetworkSession::ThreadSync sync;
  return user->block.connected == 1;
}

void GameIocp::sendWelcome(ConnectedUser* user) {
  Zemtal::WelcomePayload welcome{};
  {
    SessionSync sync;
    std::snprintf(user->block.name, sizeof user->block.name, "user%d", user->slot());
    Zemtal::SetName(welcome.ownName, user->block.name);
    if (m_host) Zemtal::SetName(welcome.hostName, m_host->block.name);
  }
  for (SpawnSlot& spawn : m_spawn) {
    if (spawn.user == user) break;
    if (!spawn.user) {
      spawn.user = user;
      break;
    }
  }
  for (const SpawnSlot& spawn : m_spawn) {
    if (spawn.user == user) {
      welcome.ownSpawn[0] = spawn.x;
      welcome.ownSpawn[1] = spawn.y;
      welcome.ownSpawn[2] = spawn.z;
    }
  }
  std::uint32_t count = 0;
  for (int i = 0; i < ConnectedUserManager::kMaxUsers && count < Zemtal::kWelcomeUsers; ++i) {
    ConnectedUser* other = m_users.user(i);
    if (!other || other == user || !IsConnected(other)) continue;
    fillRecord(other, welcome.users[count++]);
  }
  welcome.count = count;
  std::uint8_t payload[Zemtal::MessageSize::Welcome];
  std::uint32_t length = Zemtal::WriteWelcome(welcome, payload);
  user->queueStreamPacket(payload, std::uint32_t(Zemtal::TcpProtocol::Welcome), length);
}

void GameIocp::sendUserJoined(ConnectedUser* user) {
  Zemtal::UserRecord record;
  fillRecord(user, record);
  std::uint8_t payload[Zemtal::MessageSize::UserJoined];
  std::uint32_t length = Zemtal::WriteUserJoined(record, payload);
  for (int i = 0; i < ConnectedUserManager::kMaxUsers; ++i) {
    ConnectedUser* other = m_users.user(i);
    if (!other || other == user || !IsConnected(other)) continue;
    other->queueStreamPacket(payload, std::uint32_t(Zemtal::TcpProtocol::UserJoined), length);
  }
}

void GameIocp::sendUserLeft(ConnectedUser* user, const char* name) {
  Zemtal::UserLeftPayload left{};
  Zemtal::SetName(left.name, name);
  std::uint8_t payload[Zemtal::MessageSize::UserLeft];
  std::uint32_t length = Zemtal::WriteUserLeft(left, payload);
  for (int i = 0; i < ConnectedUserManager::kMaxUsers; ++i) {
    ConnectedUser* other = m_users.user(i);
    if (!other || other == user || !IsConnected(other)) continue;
    other->queueStreamPacket(payload, std::uint32_t(Zemtal::TcpProtocol::UserLeft), length);
  }
}

void GameIocp::relayPosition(ConnectedUser* sender, float x, float y, float z) {
  Zemtal::RelayedPositionPayload relayed{};
  {
    SessionSync sync;
    Zemtal::SetName(relayed.name, sender->block.name);
  }
  relayed.position[0] = x;
  relayed.position[1] = y;
  relayed.position[2] = z;
  std::uint8_t payload[Zemtal::MessageSize::RelayedPosition];
  std::uint32_t length = Zemtal::WriteRelayedPosition(relayed, payload);
  for (int i = 0; i < ConnectedUserManager::kMaxUsers; ++i) {
    ConnectedUser* other = m_users.user(i);
    if (!other || other == sender || !IsConnected(other)) continue;
    other->queueStreamPacket(payload, std::uint32_t(Zemtal::TcpProtocol::RelayedPosition), length);
  }
}

void GameIocp::OnIoConnected(NetworkSession* owner) {
  auto* user = static_cast<ConnectedUser*>(owner);
  char address[32] = {};
  std::uint16_t port = 0;
  user->remoteAddress(address, &port);
  if (port != 0) {
    SessionSync sync;
    std::memcpy(user->block.address, address, sizeof address);
    user->block.port = port;
  }
  if (!registerSocketToIocp(user->socketHandle(), reinterpret_cast<ULONG_PTR>(user))) {
    PrintLog("! onIoConnected : Iocp::registerSocketToIOCP");
    fatalStop();
    return;
  }
  if (!m_host) m_host = user;
  {
    SessionSync sync;
    user->block.connected = 1;
  }
  sendWelcome(user);
  sendUserJoined(user);
  SOCKET socket = user->socketHandle();
  if (!user->postReceive()) {
    depart(user);
    return;
  }
  PrintLog("# New client connected : 0x%x(0x%x)\n", unsigned(user->slot()), unsigned(socket));
}

void GameIocp::OnIoRead(NetworkSession* owner, std::uint32_t bytes) {
  auto* user = static_cast<ConnectedUser*>(owner);
  if (!user->appendReceived(bytes)) {
    depart(user);
    return;
  }
  std::uint32_t protocol = 0, length = 0;
  std::uint8_t payload[Zemtal::kMaxReceivedPayload];
  for (;;) {
    PacketSession::Extract result = user->extractStreamPacket(protocol, payload, length);
    if (result == PacketSession::Extract::Broken) {
      // Nothing can find the next frame in a stream that lost its framing.
      depart(user);
      return;
    }
    if (result != PacketSession::Extract::Frame) break;
    Zemtal::ClientPositionPayload position;
    if (protocol == std::uint32_t(Zemtal::TcpProtocol::ClientPosition) &&
        Zemtal::ReadClientPosition(payload, length, position))
      relayPosition(user, position.position[0], position.position[1], position.position[2]);
  }
  if (!user->postReceive()) depart(user);
}

void GameIocp::OnIoWrote(NetworkSession* owner, std::uint32_t, const IoRecord* record) {
  static_cast<ConnectedUser*>(owner)->releaseOldestWrite(record);
}

void GameIocp::OnIoBatchDone() {
  for (int i = 0; i < ConnectedUserManager::kMaxUsers; ++i)
    if (ConnectedUser* user = m_users.user(i)) user->flushWrites();
}

void GameIocp::OnIoDisconnected(NetworkSession* owner) { depart(static_cast<ConnectedUser*>(owner)); }

void GameIocp::OnIoAcceptFailed(NetworkSession* owner) { rearm(static_cast<ConnectedUser*>(owner), false); }

void GameIocp::depart(ConnectedUser* user) {
  char name[32] = {};
  bool wasConnected = false;
  {
    SessionSync sync;
    std::memcpy(name, user->block.name, sizeof name);
    name[31] = 0;
    wasConnected = user->block.connected == 1;
    user->block.connected = 0;
  }
  if (wasConnected) sendUserLeft(user, name);
  if (m_host == user) m_host = nullptr;
  for (SpawnSlot& spawn : m_spawn)
    if (spawn.user == user) spawn.user = nullptr;
  rearm(user, true);
}

void GameIocp::rearm(ConnectedUser* user, bool announce) {
  if (user->reload(m_users.listenSocket())) {
    if (announce)
      PrintLog("# client disconnected : 0x%x(0x%x)\n", unsigned(user->slot()), unsigned(user->socketHandle()));
    return;
  }
  PrintLog("! OnIoDisconnected : ConnectedUser->reload");
  fatalStop();
}

void GameIocp::keepAliveLoop() {
  const auto interval = std::chrono::milliseconds(keepAliveIntervalMs());
  std::uint8_t payload[Zemtal::MessageSize::KeepAlive];
  std::uint32_t length = Zemtal::WriteKeepAlive(payload);
  for (;;) {
    {
      std::unique_lock<std::mutex> lock(m_stopMutex);
      if (m_stopEvent.wait_for(lock, interval, [this] { return m_stopSignalled; })) return;
    }
    ConnectedUserManager::ThreadSync round;
    for (int i = 0; i < ConnectedUserManager::kMaxUsers; ++i) {
      ConnectedUser* user = m_users.user(i);
      if (!user || !IsConnected(user)) continue;
      // Only the socket is closed here: the worker sees the receive fail and runs the
      // departure, which still needs the name to announce.
      if (!user->sendStreamPacket(payload, std::uint32_t(Zemtal::TcpProtocol::KeepAlive), length))
        user->end();
    }
  }
}

}  // namespace ZemtalServer
