// The completion-port server: ten user objects waiting in accepts on port 11550,
// the welcome and join/leave announcements, the position relay and the keep-alive.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "network/Messages.h"
#include "network/MultiThreadSync.h"
#include "platform/net/iocp/CompletionPort.h"
#include "server/ServerSession.h"

namespace ZemtalServer {

class Iocp {
 public:
  Iocp();
  virtual ~Iocp();
  Iocp(const Iocp&) = delete;
  Iocp& operator=(const Iocp&) = delete;

  bool begin();
  void end();
  bool registerSocketToIocp(SOCKET socket, ULONG_PTR key);

 protected:
  virtual void OnIoRead(NetworkSession* owner, std::uint32_t bytes) = 0;
  virtual void OnIoWrote(NetworkSession* owner, std::uint32_t bytes, const IoRecord* record) = 0;
  virtual void OnIoConnected(NetworkSession* owner) = 0;
  virtual void OnIoDisconnected(NetworkSession* owner) = 0;
  // A failed accept leaves the object without a player; it must wait again.
  virtual void OnIoAcceptFailed(NetworkSession* owner) = 0;
  // After every batch of completions the worker took at once.
  virtual void OnIoBatchDone() = 0;

 private:
  void workerLoop();

  HANDLE m_port = nullptr;
  std::uint32_t m_workerCount = 0;
  std::vector<std::thread> m_workers;
  std::mutex m_startupMutex;
  std::condition_variable m_startup;
  bool m_started = false;
};

struct ConnectedUserBlock {
  char name[32];
  char reservedText[32];
  char address[32];
  std::uint16_t reserved;
  std::uint16_t port;
  std::int32_t inRoom;
  std::int32_t connected;
  std::uint8_t reservedTail[4];
};

class ConnectedUser : public PacketSession {
 public:
  explicit ConnectedUser(int slot);
  ~ConnectedUser() override;

  // Clears the block, ends and begins the session, then waits in an accept again.
  bool reload(SOCKET listenSocket);
  void clearBlock();

  int slot() const { return m_slot; }
  ConnectedUserBlock block;  // guarded by the session lock

 private:
  int m_slot;
};

class ConnectedUserManager : public Zemtal::MultiThreadSync<ConnectedUserManager> {
 public:
  static constexpr int kMaxUsers = 10;

  bool begin(SOCKET listenSocket);
  bool allAccept();
  void end();

  ConnectedUser* user(int slot);  // null outside 0..count-1
  int count();
  SOCKET listenSocket();

 private:
  std::vector<std::unique_ptr<ConnectedUser>> m_users;
  int m_maxUsers = 0;
  SOCKET m_listenSocket = 0;
};

struct Room : Zemtal::MultiThreadSync<Room> {
  int id = 0;
};

class RoomManager : public Zemtal::MultiThreadSync<RoomManager> {
 public:
  bool begin(int count);
  void end();

 private:
  std::vector<std::unique_ptr<Room>> m_rooms;
};

struct SpawnSlot {
  float x, y, z;
  ConnectedUser* user;  // null = free
};

class GameIocp : public Iocp {
 public:
  GameIocp();
  ~GameIocp() override;

  bool begin();
  void end();
  // Why the last begin failed, in the system's words ("" when it did not or none is known).
  const std::string& beginFailureReason() const { return m_beginFailureReason; }

  // Called (from the worker) when the server cannot go on; the main thread stops it.
  void setFatalStopHandler(std::function<void()> handler) { m_fatalStop = std::move(handler); }

  void sendWelcome(ConnectedUser* user);
  void sendUserJoined(ConnectedUser* user);
  void sendUserLeft(ConnectedUser* user, const char* name);
  void relayPosition(ConnectedUser* sender, float x, float y, float z);

 protected:
  void OnIoRead(NetworkSession* owner, std::uint32_t bytes) override;
  void OnIoWrote(NetworkSession* owner, std::uint32_t bytes, const IoRecord* record) override;
  void OnIoConnected(NetworkSession* owner) override;
  void OnIoDisconnected(NetworkSession* owner) override;
  void OnIoAcceptFailed(NetworkSession* owner) override;
  // Sends what the batch staged: one send per player, not one per message.
  void OnIoBatchDone() override;

 private:
  // Every way a player goes ends here, once per connection.
  void depart(ConnectedUser* user);
  void rearm(ConnectedUser* user, bool announce);
  void fatalStop();
  void keepAliveLoop();
  void fillRecord(ConnectedUser* user, Zemtal::UserRecord& record);
  static std::uint32_t keepAliveIntervalMs();

  NetworkSession m_listenSession;
  ConnectedUserManager m_users;
  RoomManager m_rooms;
  std::thread m_keepAlive;
  std::mutex m_stopMutex;
  std::condition_variable m_stopEvent;
  bool m_stopSignalled = false;
  bool m_keepAliveRunning = false;
  SpawnSlot m_spawn[2];
  ConnectedUser* m_host = nullptr;
  std::function<void()> m_fatalStop;
  std::string m_beginFailureReason;
  std::atomic<bool> m_fatalStopRequested{false};
};

}  // namespace ZemtalServer
