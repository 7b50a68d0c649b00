// Inside of the socket layer: what a socket handle stands for. Shared by the
// event-select half and any other half (a completion port) built on the same sockets.
#pragma once

#include <memory>
#include <mutex>

#include "platform/net/Sockets.h"

namespace netlayer {

struct EventObject;

struct SocketObject {
  enum class State { Fresh, Connecting, Connected, ConnectFailed, Closed };

  ~SocketObject();

  int fd = -1;
  int type = 0;  // SOCK_STREAM or SOCK_DGRAM
  std::mutex mutex;
  State state = State::Fresh;
  bool closeReported = false;
  bool writeArmed = false;
  EventObject* selectedEvent = nullptr;  // guarded by the table lock
  long selectedMask = 0;
};

struct EventObject {
  int fd = -1;  // eventfd, counter semantics
  std::shared_ptr<SocketObject> selected;  // guarded by the table lock
};

// The descriptor is closed only when the last reference goes, so a thread still
// waiting on a socket that another thread closed never polls a reused descriptor.
std::shared_ptr<SocketObject> findSocket(SOCKET s);
std::mutex& tableLock();

int wsaErrorFromErrno(int error);
void pokeEvent(EventObject* event);

}  // namespace netlayer
