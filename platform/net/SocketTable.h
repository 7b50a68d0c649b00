// Inside of the socket layer: what a socket handle stands for. Shared by the
// event-select half and any other half (a completion port) built on the same sockets.
#pragma once

#include <memory>
#include <mutex>

#include "platform/net/Sockets.h"

namespace netlayer {

struct EventObject;
struct SocketObject;

// A socket the completion port has taken on (associated with a port, or waiting in an
// accept) hands its overlapped calls (those given an overlapped record) to the port
// instead of completing them at once. The port's files implement this; nothing here
// depends on them. The handler is installed once and stays until the socket goes.
class OverlappedHandler {
 public:
  virtual ~OverlappedHandler() = default;
  // Same contract as WSARecvFrom / WSASendTo (from/to null on streams).
  virtual int receive(SocketObject& socket, WSABUF* buffers, DWORD bufferCount, DWORD* received,
                      DWORD* flags, sockaddr* from, int* fromLength, LPWSAOVERLAPPED overlapped) = 0;
  virtual int send(SocketObject& socket, WSABUF* buffers, DWORD bufferCount, DWORD* sent,
                   const sockaddr* to, int toLength, LPWSAOVERLAPPED overlapped) = 0;
  // closesocket took the handle out of the table: operations still pending must
  // complete as failed. Called before the descriptor is shut down, so nothing it
  // still waits for can complete by that shutdown instead.
  virtual void closed(SocketObject& socket) = 0;
};

struct SocketObject {
  enum class State { Fresh, Listening, Connecting, Connected, ConnectFailed, Closed };

  ~SocketObject();

  int fd = -1;  // changes only under mutex, by an accept into this socket
  int type = 0;  // SOCK_STREAM or SOCK_DGRAM
  std::mutex mutex;
  State state = State::Fresh;
  bool closeReported = false;
  bool writeArmed = false;
  EventObject* selectedEvent = nullptr;  // guarded by the table lock
  long selectedMask = 0;
  std::shared_ptr<OverlappedHandler> overlappedHandler;  // guarded by mutex
};

// The handler of a socket, or null for an event-select socket.
std::shared_ptr<OverlappedHandler> handlerOf(SocketObject& socket);

struct EventObject {
  int fd = -1;  // eventfd, counter semantics
  std::shared_ptr<SocketObject> selected;  // guarded by the table lock
};

// The descriptor is closed only when the last reference goes, so a thread still
// waiting on a socket that another thread closed never polls a reused descriptor.
std::shared_ptr<SocketObject> findSocket(SOCKET s);
std::mutex& tableLock();

// The one errno-to-socket-error mapping of the layer.
int wsaErrorFromErrno(int error);
void pokeEvent(EventObject* event);

}  // namespace netlayer
