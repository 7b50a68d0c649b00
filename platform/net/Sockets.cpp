/*
 * Carries out Windows-style socket calls on nonblocking POSIX descriptors, with numeric handles
 * standing for shared socket objects. A call looks its handle up under the table lock, keeps the
 * object alive through the shared pointer, makes the kernel call outside that lock and turns errno
 * into a WSA code kept per thread. Sends and receives that carry an overlapped structure go to the
 * socket's handler when one is installed; the rest finish or fail at once. Closing removes the
 * handle first, then tells the handler, then shuts the connection down.
 */
#include "platform/net/Sockets.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <sys/uio.h>
#include <unistd.h>
#include <unordered_map>

#include "platform/net/SocketTable.h"

namespace netlayer {
namespace {

// Caller holds tableLock. The map is allocated once and never destroyed, so threads still running
// at process exit can use it.
std::unordered_map<SOCKET, std::shared_ptr<SocketObject>>& table() {
  static auto* sockets = new std::unordered_map<SOCKET, std::shared_ptr<SocketObject>>;
  return *sockets;
}

// From 1 up, as the server has always numbered them: its log prints them.
SOCKET g_nextHandle = 1;
// Success does not reset this, so it means something only right after a failed call on the same
// thread.
thread_local int t_lastError = 0;

int fail(int error) {
  t_lastError = error;
  return SOCKET_ERROR;
}

// Call it before anything else can overwrite errno.
int failErrno() { return fail(wsaErrorFromErrno(errno)); }

constexpr int kMaxBuffers = 16;

// On a datagram socket MSG_TRUNC reports the datagram's true length; on a stream it
// would throw the bytes away.
int truncFlag(const SocketObject& object) { return object.type == SOCK_DGRAM ? MSG_TRUNC : 0; }

// Translates the caller's buffers for the kernel and adds up their room: lengths 100 and 400 give
// a total of 500. A null buffer is accepted only with length 0, and 17 buffers are refused because
// the callers' arrays hold 16.
bool gather(WSABUF* buffers, DWORD count, iovec* iov, std::size_t& total) {
  if (!buffers || count == 0 || count > kMaxBuffers) return false;
  total = 0;
  for (DWORD i = 0; i < count; ++i) {
    if (!buffers[i].buf && buffers[i].len) return false;
    iov[i].iov_base = buffers[i].buf;
    iov[i].iov_len = buffers[i].len;
    total += buffers[i].len;
  }
  return true;
}

}  // namespace

// Runs when the last reference goes, so closesocket cannot free the descriptor number while
// another thread is still inside a call on it.
SocketObject::~SocketObject() {
  if (fd >= 0) ::close(fd);
}

// Returns a copy so the handler outlives the lock. The lock must be gone before the handler is
// called, since the completion-port handler takes this same mutex to check for a listening socket.
std::shared_ptr<OverlappedHandler> handlerOf(SocketObject& socket) {
  std::lock_guard<std::mutex> lock(socket.mutex);
  return socket.overlappedHandler;
}

std::mutex& tableLock() {
  static auto* lock = new std::mutex;
  return *lock;
}

std::shared_ptr<SocketObject> findSocket(SOCKET s) {
  std::lock_guard<std::mutex> guard(tableLock());
  auto it = table().find(s);
  return it == table().end() ? nullptr : it->second;
}

// Takes the code as an argument, so callers may save errno first. Codes without a counterpart here
// become WSAEINVAL.
int wsaErrorFromErrno(int error) {
  switch (error) {
    case 0: return 0;
    case EINTR: return WSAEINTR;
    case EBADF: return WSAEBADF;
    case EACCES: case EPERM: return WSAEACCES;
    case EFAULT: return WSAEFAULT;
    case EINVAL: return WSAEINVAL;
    case EMFILE: case ENFILE: return WSAEMFILE;
#if EAGAIN != EWOULDBLOCK
    // A separate label only where the two values differ; equal case labels would not compile.
    case EAGAIN:
#endif
    case EWOULDBLOCK: return WSAEWOULDBLOCK;
    case EINPROGRESS: return WSAEINPROGRESS;
    case EALREADY: return WSAEALREADY;
    case ENOTSOCK: return WSAENOTSOCK;
    case EMSGSIZE: return WSAEMSGSIZE;
    case EAFNOSUPPORT: return WSAEAFNOSUPPORT;
    case EADDRINUSE: return WSAEADDRINUSE;
    case EADDRNOTAVAIL: return WSAEADDRNOTAVAIL;
    case ENETDOWN: return WSAENETDOWN;
    case ENETUNREACH: return WSAENETUNREACH;
    case ENETRESET: return WSAENETRESET;
    case ECONNABORTED: return WSAECONNABORTED;
    // Writing to a connection the peer has dropped can give either code; callers see one.
    case ECONNRESET: case EPIPE: return WSAECONNRESET;
    case ENOBUFS: case ENOMEM: return WSAENOBUFS;
    case EISCONN: return WSAEISCONN;
    case ENOTCONN: return WSAENOTCONN;
    case ESHUTDOWN: return WSAESHUTDOWN;
    case ETIMEDOUT: return WSAETIMEDOUT;
    case ECONNREFUSED: return WSAECONNREFUSED;
    case EHOSTUNREACH: case EHOSTDOWN: return WSAEHOSTUNREACH;
    default: return WSAEINVAL;
  }
}

// Adds one to the event's counter, which wakes its waiter. Null is accepted, so a socket without a
// selected event needs no check. Callers here hold tableLock while they read selectedEvent.
void pokeEvent(EventObject* event) {
  if (!event) return;
  std::uint64_t one = 1;
  ssize_t written = ::write(event->fd, &one, sizeof one);
  (void)written;  // a full counter is still signalled
}

}  // namespace netlayer

using namespace netlayer;

// Accepts whatever version is asked for and reports 2.2 as the highest, 0x0202. Failure is the
// return value itself and leaves the thread's last error alone.
int WSAStartup(std::uint16_t versionRequested, WSADATA* data) {
  if (!data) return WSAEFAULT;
  data->wVersion = versionRequested;
  data->wHighVersion = MAKEWORD(2, 2);
  return 0;
}

int WSACleanup() { return 0; }
int WSAGetLastError() { return t_lastError; }
void WSASetLastError(int error) { t_lastError = error; }

SOCKET WSASocket(int af, int type, int protocol, void*, unsigned, DWORD) {
  if (af != AF_INET || (type != SOCK_STREAM && type != SOCK_DGRAM)) {
    t_lastError = WSAEAFNOSUPPORT;
    return INVALID_SOCKET;
  }
  // The completion-port half reads and writes without MSG_DONTWAIT, so a blocking descriptor would
  // stall it with its locks held.
  int fd = ::socket(af, type | SOCK_NONBLOCK | SOCK_CLOEXEC, protocol);
  if (fd < 0) {
    failErrno();
    return INVALID_SOCKET;
  }
  auto object = std::make_shared<SocketObject>();
  object->fd = fd;
  object->type = type;
  std::lock_guard<std::mutex> guard(tableLock());
  // Starting at 1 also keeps handles apart from tag 0, which the completion port's epoll sets use
  // for their stop descriptor.
  SOCKET handle = g_nextHandle;
  ++g_nextHandle;
  table()[handle] = object;
  return handle;
}

int closesocket(SOCKET s) {
  std::shared_ptr<SocketObject> object;
  {
    // Finding and erasing under one lock lets just one of two racing closers go on; the other gets
    // WSAENOTSOCK.
    std::lock_guard<std::mutex> guard(tableLock());
    auto it = table().find(s);
    if (it == table().end()) return fail(WSAENOTSOCK);
    object = it->second;
    table().erase(it);
  }
  // The handler is called with no lock held. Finishing an accept looks up a socket while holding a
  // binding's mutex, so calling closed under the table lock could deadlock.
  std::shared_ptr<OverlappedHandler> handler;
  {
    std::lock_guard<std::mutex> lock(object->mutex);
    // Once Closed is set, the completion port no longer creates a handler for this socket, so the
    // one read here is the last to be told.
    object->state = SocketObject::State::Closed;
    handler = object->overlappedHandler;
  }
  // Before the shutdown: a pending operation must fail, not complete with its effects.
  if (handler) handler->closed(*object);
  std::lock_guard<std::mutex> guard(tableLock());
  {
    // A finishing accept swaps the descriptor under this mutex; without it the shutdown could hit
    // a number already closed.
    std::lock_guard<std::mutex> lock(object->mutex);
    ::shutdown(object->fd, SHUT_RDWR);
  }
  pokeEvent(object->selectedEvent);  // a waiting thread must stop watching this socket
  return 0;
}

// Shares its name with the POSIX function. The int descriptor, against the wider SOCKET, makes the
// inner call choose the POSIX overload; bind, listen and the option calls rely on the same.
int shutdown(SOCKET s, int how) {
  auto object = findSocket(s);
  if (!object) return fail(WSAENOTSOCK);
  // Values other than 0 and 1 shut down both directions.
  int mode = how == SD_RECEIVE ? SHUT_RD : how == SD_SEND ? SHUT_WR : SHUT_RDWR;
  if (::shutdown(object->fd, mode) != 0) return failErrno();
  return 0;
}

int bind(SOCKET s, const sockaddr* name, int nameLength) {
  auto object = findSocket(s);
  if (!object) return fail(WSAENOTSOCK);
  if (!name || nameLength < int(sizeof(sockaddr_in))) return fail(WSAEFAULT);
  if (::bind(object->fd, name, socklen_t(nameLength)) != 0) return failErrno();
  return 0;
}

int listen(SOCKET s, int backlog) {
  auto object = findSocket(s);
  if (!object) return fail(WSAENOTSOCK);
  if (::listen(object->fd, backlog) != 0) return failErrno();
  std::lock_guard<std::mutex> lock(object->mutex);
  // Set only after the kernel agrees. The completion port reads this state to decide between
  // accepting and transferring data.
  object->state = SocketObject::State::Listening;
  return 0;
}

int setsockopt(SOCKET s, int level, int name, const void* value, int valueLength) {
  auto object = findSocket(s);
  if (!object) return fail(WSAENOTSOCK);
  // A negative length would turn into a huge unsigned one in the cast: -1 becomes 4294967295.
  if (valueLength < 0) return fail(WSAEFAULT);
  if (::setsockopt(object->fd, level, name, value, socklen_t(valueLength)) != 0) return failErrno();
  return 0;
}

int getsockopt(SOCKET s, int level, int name, void* value, int* valueLength) {
  auto object = findSocket(s);
  if (!object) return fail(WSAENOTSOCK);
  if (!valueLength || *valueLength < 0) return fail(WSAEFAULT);
  socklen_t length = socklen_t(*valueLength);
  if (::getsockopt(object->fd, level, name, value, &length) != 0) return failErrno();
  *valueLength = int(length);
  return 0;
}

namespace {

using AddressCall = int (*)(int, sockaddr*, socklen_t*);

// Common body of the two address queries. The type of call picks the POSIX overload at each use.
// The length goes in as the room available, comes back as the address's size, and is untouched on
// failure.
int queryAddress(SOCKET s, AddressCall call, sockaddr* name, int* nameLength) {
  auto object = findSocket(s);
  if (!object) return fail(WSAENOTSOCK);
  if (!name || !nameLength || *nameLength < 0) return fail(WSAEFAULT);
  socklen_t length = socklen_t(*nameLength);
  if (call(object->fd, name, &length) != 0) return failErrno();
  *nameLength = int(length);
  return 0;
}

}  // namespace

int getsockname(SOCKET s, sockaddr* name, int* nameLength) {
  return queryAddress(s, ::getsockname, name, nameLength);
}

int getpeername(SOCKET s, sockaddr* name, int* nameLength) {
  return queryAddress(s, ::getpeername, name, nameLength);
}

int WSAConnect(SOCKET s, const sockaddr* name, int nameLength, WSABUF*, WSABUF*, void*, void*) {
  auto object = findSocket(s);
  if (!object) return fail(WSAENOTSOCK);
  if (!name || nameLength < int(sizeof(sockaddr_in))) return fail(WSAEFAULT);
  int result = ::connect(object->fd, name, socklen_t(nameLength));
  // Saved at once, before locking or waking can change errno.
  int error = result == 0 ? 0 : errno;
  // Connecting a datagram socket only fixes its peer, so there is no Connecting state and no event
  // to wait for.
  if (object->type != SOCK_STREAM) return result == 0 ? 0 : fail(wsaErrorFromErrno(error));
  if (result != 0 && error != EINPROGRESS) return fail(wsaErrorFromErrno(error));
  {
    std::lock_guard<std::mutex> lock(object->mutex);
    // FD_CONNECT is reported once the socket turns writable, even when the connect
    // finished at once.
    object->state = SocketObject::State::Connecting;
  }
  {
    // Poked after the state change, so a thread this wakes finds the socket Connecting.
    std::lock_guard<std::mutex> guard(tableLock());
    pokeEvent(object->selectedEvent);
  }
  return result == 0 ? 0 : fail(WSAEWOULDBLOCK);
}

int WSARecv(SOCKET s, WSABUF* buffers, DWORD bufferCount, DWORD* received, DWORD* flags,
            LPWSAOVERLAPPED overlapped, LPWSAOVERLAPPED_COMPLETION_ROUTINE routine) {
  return WSARecvFrom(s, buffers, bufferCount, received, flags, nullptr, nullptr, overlapped, routine);
}

int WSARecvFrom(SOCKET s, WSABUF* buffers, DWORD bufferCount, DWORD* received, DWORD* flags,
                sockaddr* from, int* fromLength, LPWSAOVERLAPPED overlapped,
                LPWSAOVERLAPPED_COMPLETION_ROUTINE) {
  auto object = findSocket(s);
  if (!object) return fail(WSAENOTSOCK);
  // The handler checks the arguments by its own rules, such as at most 4 buffers in the completion
  // port, so the checks below cover only immediate calls.
  if (overlapped)
    if (auto handler = handlerOf(*object))
      return handler->receive(*object, buffers, bufferCount, received, flags, from, fromLength, overlapped);
  iovec iov[kMaxBuffers];
  std::size_t total = 0;
  if (!gather(buffers, bufferCount, iov, total) || !received) return fail(WSAEFAULT);
  if (from && (!fromLength || *fromLength < 0)) return fail(WSAEFAULT);
  msghdr message{};
  message.msg_iov = iov;
  message.msg_iovlen = bufferCount;
  message.msg_name = from;
  message.msg_namelen = from ? socklen_t(*fromLength) : 0;
  // MSG_TRUNC makes the kernel report the datagram's true length, so an oversized
  // one is recognised (and already discarded) rather than taken truncated.
  ssize_t n = ::recvmsg(object->fd, &message, MSG_DONTWAIT | truncFlag(*object));
  // Zero is not a failure: on a stream it means the peer has finished sending, and the call
  // succeeds with a count of 0.
  if (n < 0) return failErrno();
  if (from) *fromLength = int(message.msg_namelen);
  // With 500 bytes of room, a 600-byte datagram returns 600 and fails here. The sender's address
  // is already stored by then, but the received count is not.
  if (object->type == SOCK_DGRAM && std::size_t(n) > total) return fail(WSAEMSGSIZE);
  *received = DWORD(n);
  if (flags) *flags = 0;
  return 0;
}

namespace {

// Null to sends to the connected peer. A stream may take fewer bytes than offered, so the caller
// must look at the sent count and offer the rest again.
int sendCommon(SOCKET s, WSABUF* buffers, DWORD bufferCount, DWORD* sent, const sockaddr* to,
               int toLength, LPWSAOVERLAPPED overlapped) {
  auto object = findSocket(s);
  if (!object) return fail(WSAENOTSOCK);
  if (overlapped)
    if (auto handler = handlerOf(*object))
      return handler->send(*object, buffers, bufferCount, sent, to, toLength, overlapped);
  iovec iov[kMaxBuffers];
  std::size_t total = 0;
  if (!gather(buffers, bufferCount, iov, total) || !sent) return fail(WSAEFAULT);
  if (to && toLength < int(sizeof(sockaddr_in))) return fail(WSAEFAULT);
  msghdr message{};
  message.msg_iov = iov;
  message.msg_iovlen = bufferCount;
  message.msg_name = const_cast<sockaddr*>(to);
  message.msg_namelen = to ? socklen_t(toLength) : 0;
  // Without MSG_NOSIGNAL, writing to a broken stream would raise SIGPIPE, which ends the process
  // by default, instead of returning EPIPE.
  ssize_t n = ::sendmsg(object->fd, &message, MSG_DONTWAIT | MSG_NOSIGNAL);
  if (n < 0) {
    int error = errno;
    if (error == EAGAIN || error == EWOULDBLOCK) {
      std::lock_guard<std::mutex> lock(object->mutex);
      // Notes under the socket's mutex that a send found no room.
      object->writeArmed = true;
    }
    return fail(wsaErrorFromErrno(error));
  }
  *sent = DWORD(n);
  return 0;
}

}  // namespace

int WSASend(SOCKET s, WSABUF* buffers, DWORD bufferCount, DWORD* sent, DWORD, LPWSAOVERLAPPED overlapped,
            LPWSAOVERLAPPED_COMPLETION_ROUTINE) {
  return sendCommon(s, buffers, bufferCount, sent, nullptr, 0, overlapped);
}

int WSASendTo(SOCKET s, WSABUF* buffers, DWORD bufferCount, DWORD* sent, DWORD, const sockaddr* to,
              int toLength, LPWSAOVERLAPPED overlapped, LPWSAOVERLAPPED_COMPLETION_ROUTINE) {
  // Refused here because sendCommon would take null as a send to the connected peer.
  if (!to) return fail(WSAEFAULT);
  return sendCommon(s, buffers, bufferCount, sent, to, toLength, overlapped);
}
