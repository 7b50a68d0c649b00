#pragma once

#include <atomic>
#include <mutex>
#include <thread>

#include "platform/net/Sockets.h"

namespace Zemtal {

// One event thread per socket, calling the handlers for the socket's network events.
class EventSelect {
 public:
  EventSelect();
  virtual ~EventSelect();
  EventSelect(const EventSelect&) = delete;
  EventSelect& operator=(const EventSelect&) = delete;

  bool begin(SOCKET socket);
  // Stops the event thread and waits for it, unless called on that thread.
  bool end();

  virtual void OnIoRead() = 0;
  virtual void OnIoConnected() = 0;
  virtual void OnIoDisconnected() = 0;

 protected:
  // From a handler: the thread ends once the handler returns.
  void stopEventLoop() { m_loopEnding = true; }
  // Calls OnIoDisconnected unless it was already called for this socket.
  void reportDisconnected();

 private:
  void eventLoop();
  void joinThread();

  WSAEVENT m_socketEvent = nullptr;
  WSAEVENT m_startupEvent = nullptr;
  WSAEVENT m_stopEvent = nullptr;
  std::thread m_thread;
  std::atomic<std::thread::id> m_threadId{};
  std::mutex m_joinLock;
  SOCKET m_socket = 0;
  std::atomic<bool> m_loopEnding{false};
  std::atomic<bool> m_disconnectReported{false};
};

}  // namespace Zemtal
