#include "platform/net/iocp/CompletionPort.h"

#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <chrono>
#include <cstring>
#include <deque>
#include <memory>
#include <mutex>
#include <thread>
#include <unordered_map>

#include <fcntl.h>
#include <netinet/tcp.h>
#include <sys/epoll.h>
#include <sys/eventfd.h>
#include <sys/uio.h>
#include <unistd.h>

namespace iocpnet {
namespace {

thread_local int t_lastError = 0;

int wsaError(int e) {
  switch (e) {
    case EINTR: return WSAEINTR;
    case EBADF: return WSAEBADF;
    case EACCES: case EPERM: return WSAEACCES;
    case EFAULT: return WSAEFAULT;
    case EINVAL: return WSAEINVAL;
    case EMFILE: case ENFILE: return WSAEMFILE;
    case EAGAIN: return WSAEWOULDBLOCK;
    case ENOTSOCK: return WSAENOTSOCK;
    case EADDRINUSE: return WSAEADDRINUSE;
    case EADDRNOTAVAIL: return WSAEADDRNOTAVAIL;
    case ENETDOWN: return WSAENETDOWN;
    case ENETUNREACH: return WSAENETUNREACH;
    case ECONNABORTED: return WSAECONNABORTED;
    case ECONNRESET: case EPIPE: return WSAECONNRESET;
    case ENOBUFS: case ENOMEM: return WSAENOBUFS;
    case ENOTCONN: return WSAENOTCONN;
    case ESHUTDOWN: return WSAESHUTDOWN;
    case ETIMEDOUT: return WSAETIMEDOUT;
    case ECONNREFUSED: return WSAECONNREFUSED;
    default: return WSAEINVAL;
  }
}

int fail(int error) {
  t_lastError = error;
  return SOCKET_ERROR;
}

struct Packet {
  DWORD bytes;
  ULONG_PTR key;
  OVERLAPPED* overlapped;
  int error;
  bool posted;
};

struct Port {
  ~Port() {
    if (epollFd >= 0) ::close(epollFd);
    if (wakeFd >= 0) ::close(wakeFd);
  }

  void post(ULONG_PTR key, OVERLAPPED* overlapped, DWORD bytes, int error) {
    if (overlapped) {
      overlapped->Internal = ULONG_PTR(error);
      overlapped->InternalHigh = bytes;
    }
    std::lock_guard<std::mutex> lock(mutex);
    if (closed) return;
    queue.push_back(Packet{bytes, key, overlapped, error, false});
    ready.notify_one();
  }

  int epollFd = -1;
  int wakeFd = -1;  // tells the reactor to stop
  std::thread reactor;
  std::mutex mutex;
  std::condition_variable ready;
  std::deque<Packet> queue;
  bool closed = false;  // guarded by mutex
};

constexpr int kMaxBuffers = 4;

struct Op {
  OVERLAPPED* overlapped = nullptr;
  iovec buffers[kMaxBuffers] = {};
  int bufferCount = 0;
  DWORD total = 0;
  DWORD done = 0;
  // Accept operations only: whoever sets claimed first completes the operation.
  std::atomic<bool> claimed{false};
  SOCKET acceptSocket = 0;
  char* output = nullptr;
  DWORD receiveLength = 0, localLength = 0, remoteLength = 0;
  std::shared_ptr<Port> port;
  ULONG_PTR key = 0;
};

struct Sock {
  SOCKET handle = 0;
  int fd = -1;
  std::mutex mutex;
  std::shared_ptr<Port> port;
  ULONG_PTR key = 0;
  bool closed = false;
  bool listening = false;
  std::deque<std::unique_ptr<Op>> reads;
  std::deque<std::unique_ptr<Op>> writes;
  std::deque<std::shared_ptr<Op>> accepts;  // listener
  std::shared_ptr<Op> pendingAccept;        // accept socket
};

std::mutex g_tableLock;
std::unordered_map<SOCKET, std::shared_ptr<Sock>> g_sockets;
std::unordered_map<std::uintptr_t, std::shared_ptr<Port>> g_ports;
std::atomic<SOCKET> g_nextSocket{1};
std::atomic<std::uintptr_t> g_nextPort{1};

std::shared_ptr<Sock> findSocket(SOCKET s) {
  std::lock_guard<std::mutex> lock(g_tableLock);
  auto it = g_sockets.find(s);
  return it == g_sockets.end() ? nullptr : it->second;
}

std::shared_ptr<Port> findPort(HANDLE h) {
  std::lock_guard<std::mutex> lock(g_tableLock);
  auto it = g_ports.find(reinterpret_cast<std::uintptr_t>(h));
  return it == g_ports.end() ? nullptr : it->second;
}

void closeFromEpoll(Sock& sock) {
  if (sock.port && sock.fd >= 0) {
    std::lock_guard<std::mutex> lock(sock.port->mutex);
    if (!sock.port->closed) epoll_ctl(sock.port->epollFd, EPOLL_CTL_DEL, sock.fd, nullptr);
  }
}

bool addToEpoll(Sock& sock) {
  epoll_event ev{};
  ev.events = sock.listening ? (EPOLLIN | EPOLLET) : (EPOLLIN | EPOLLOUT | EPOLLRDHUP | EPOLLET);
  ev.data.u64 = sock.handle;
  std::lock_guard<std::mutex> lock(sock.port->mutex);
  if (sock.port->closed) return false;
  return epoll_ctl(sock.port->epollFd, EPOLL_CTL_ADD, sock.fd, &ev) == 0;
}

void complete(Sock& sock, Op& op, DWORD bytes, int error) {
  if (sock.port) sock.port->post(sock.key, op.overlapped, bytes, error);
}

// Caller holds sock.mutex.
void progressReads(Sock& sock) {
  while (!sock.reads.empty()) {
    Op& op = *sock.reads.front();
    ssize_t n = ::readv(sock.fd, op.buffers, op.bufferCount);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && errno == EAGAIN) return;
    if (n < 0) complete(sock, op, 0, wsaError(errno));
    else complete(sock, op, DWORD(n), 0);
    sock.reads.pop_front();
  }
}

// Writes what it can of op; true when the operation is finished (all written or failed).
bool writeSome(Sock& sock, Op& op, int* error) {
  while (op.done < op.total) {
    iovec parts[kMaxBuffers];
    int count = 0;
    DWORD skip = op.done;
    for (int i = 0; i < op.bufferCount; ++i) {
      if (skip >= op.buffers[i].iov_len) {
        skip -= DWORD(op.buffers[i].iov_len);
        continue;
      }
      parts[count].iov_base = static_cast<char*>(op.buffers[i].iov_base) + skip;
      parts[count].iov_len = op.buffers[i].iov_len - skip;
      skip = 0;
      ++count;
    }
    msghdr msg{};
    msg.msg_iov = parts;
    msg.msg_iovlen = size_t(count);
    ssize_t n = ::sendmsg(sock.fd, &msg, MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && errno == EAGAIN) return false;
    if (n < 0) {
      *error = wsaError(errno);
      return true;
    }
    op.done += DWORD(n);
  }
  *error = 0;
  return true;
}

void progressWrites(Sock& sock) {
  while (!sock.writes.empty()) {
    Op& op = *sock.writes.front();
    int error = 0;
    if (!writeSome(sock, op, &error)) return;
    complete(sock, op, op.done, error);
    sock.writes.pop_front();
  }
}

void fillAddresses(Op& op, int fd) {
  sockaddr_in local{}, remote{};
  socklen_t length = sizeof(local);
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&local), &length);
  length = sizeof(remote);
  ::getpeername(fd, reinterpret_cast<sockaddr*>(&remote), &length);
  char* base = op.output + op.receiveLength;
  std::memcpy(base, &local, sizeof(local));
  std::memcpy(base + op.localLength, &remote, sizeof(remote));
}

void finishAccept(Op& op, int fd) {
  std::shared_ptr<Sock> target = findSocket(op.acceptSocket);
  if (!target) {
    ::close(fd);
    op.port->post(op.key, op.overlapped, 0, WSA_OPERATION_ABORTED);
    return;
  }
  std::lock_guard<std::mutex> lock(target->mutex);
  if (target->closed) {
    ::close(fd);
    op.port->post(op.key, op.overlapped, 0, WSA_OPERATION_ABORTED);
    return;
  }
  // Linux hands the listener's linger to the new socket; an abortive close of a
  // player must be our choice, never inherited.
  linger noLinger{0, 0};
  ::setsockopt(fd, SOL_SOCKET, SO_LINGER, &noLinger, sizeof(noLinger));
  int one = 1;
  ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof(one));
  closeFromEpoll(*target);
  ::close(target->fd);
  target->fd = fd;
  if (target->port) addToEpoll(*target);
  target->pendingAccept.reset();
  fillAddresses(op, fd);
  op.port->post(op.key, op.overlapped, 0, 0);
}

// Caller holds the listener's mutex.
void progressAccepts(Sock& listener) {
  while (!listener.accepts.empty()) {
    std::shared_ptr<Op> op = listener.accepts.front();
    if (op->claimed.load()) {
      listener.accepts.pop_front();
      continue;
    }
    int fd = ::accept4(listener.fd, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
    if (fd < 0) {
      if (errno == EAGAIN) return;
      if (errno == EINTR || errno == ECONNABORTED) continue;
      // Out of descriptors or memory: failing the accept would only have it issued
      // again at once, in a busy loop; it stays pending and retries at the next event.
      if (errno == EMFILE || errno == ENFILE || errno == ENOBUFS || errno == ENOMEM) return;
      int error = wsaError(errno);
      listener.accepts.pop_front();
      if (!op->claimed.exchange(true)) op->port->post(op->key, op->overlapped, 0, error);
      continue;
    }
    listener.accepts.pop_front();
    if (op->claimed.exchange(true)) {
      ::close(fd);  // its accept socket was closed a moment ago
      continue;
    }
    finishAccept(*op, fd);
  }
}

constexpr std::uint32_t kAllEvents = ~0u;

// Only the directions the event speaks of: space freed by every acknowledgement must
// not cost a receive attempt.
void progress(Sock& sock, std::uint32_t events) {
  std::lock_guard<std::mutex> lock(sock.mutex);
  if (sock.closed) return;
  if (sock.listening) {
    progressAccepts(sock);
    return;
  }
  const std::uint32_t failure = EPOLLERR | EPOLLHUP;
  if (events & (EPOLLIN | EPOLLRDHUP | failure)) progressReads(sock);
  if (events & (EPOLLOUT | failure)) progressWrites(sock);
}

void reactorLoop(Port* port) {
  epoll_event events[64];
  for (;;) {
    int n = epoll_wait(port->epollFd, events, 64, -1);
    if (n < 0) {
      if (errno == EINTR) continue;
      return;
    }
    for (int i = 0; i < n; ++i) {
      if (events[i].data.u64 == 0) {
        std::lock_guard<std::mutex> lock(port->mutex);
        if (port->closed) return;
        continue;
      }
      if (std::shared_ptr<Sock> sock = findSocket(SOCKET(events[i].data.u64))) progress(*sock, events[i].events);
    }
  }
}

int copyBuffers(Op& op, WSABUF* buffers, DWORD count) {
  if (!buffers || count == 0 || count > DWORD(kMaxBuffers)) return WSAEINVAL;
  for (DWORD i = 0; i < count; ++i) {
    if (!buffers[i].buf && buffers[i].len) return WSAEFAULT;
    op.buffers[i].iov_base = buffers[i].buf;
    op.buffers[i].iov_len = buffers[i].len;
    op.total += buffers[i].len;
  }
  op.bufferCount = int(count);
  return 0;
}

}  // namespace

int WSAStartup(std::uint16_t versionRequested, WSADATA* data) {
  if (data) {
    data->wVersion = versionRequested;
    data->wHighVersion = 0x0202;
  }
  return 0;
}

int WSACleanup() { return 0; }
int WSAGetLastError() { return t_lastError; }
void WSASetLastError(int error) { t_lastError = error; }
int GetLastError() { return t_lastError; }

SOCKET WSASocket(int af, int type, int protocol, void*, unsigned, DWORD) {
  if (af != AF_INET || type != SOCK_STREAM) {
    t_lastError = WSAEINVAL;
    return INVALID_SOCKET;
  }
  int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, protocol);
  if (fd < 0) {
    t_lastError = wsaError(errno);
    return INVALID_SOCKET;
  }
  auto sock = std::make_shared<Sock>();
  sock->fd = fd;
  sock->handle = g_nextSocket++;
  std::lock_guard<std::mutex> lock(g_tableLock);
  g_sockets[sock->handle] = sock;
  return sock->handle;
}

int closesocket(SOCKET s) {
  std::shared_ptr<Sock> sock;
  {
    std::lock_guard<std::mutex> lock(g_tableLock);
    auto it = g_sockets.find(s);
    if (it == g_sockets.end()) return fail(WSAENOTSOCK);
    sock = it->second;
    g_sockets.erase(it);
  }
  std::lock_guard<std::mutex> lock(sock->mutex);
  sock->closed = true;
  // Out of epoll before the descriptor number can be handed to anyone else.
  closeFromEpoll(*sock);
  for (auto& op : sock->reads) complete(*sock, *op, 0, WSA_OPERATION_ABORTED);
  for (auto& op : sock->writes) complete(*sock, *op, op->done, WSA_OPERATION_ABORTED);
  sock->reads.clear();
  sock->writes.clear();
  for (auto& op : sock->accepts)
    if (!op->claimed.exchange(true)) op->port->post(op->key, op->overlapped, 0, WSA_OPERATION_ABORTED);
  sock->accepts.clear();
  if (sock->pendingAccept) {
    Op& op = *sock->pendingAccept;
    if (!op.claimed.exchange(true)) op.port->post(op.key, op.overlapped, 0, WSA_OPERATION_ABORTED);
    sock->pendingAccept.reset();
  }
  ::close(sock->fd);
  sock->fd = -1;
  return 0;
}

int shutdown(SOCKET s, int how) {
  std::shared_ptr<Sock> sock = findSocket(s);
  if (!sock) return fail(WSAENOTSOCK);
  std::lock_guard<std::mutex> lock(sock->mutex);
  int h = how == SD_RECEIVE ? SHUT_RD : how == SD_SEND ? SHUT_WR : SHUT_RDWR;
  if (::shutdown(sock->fd, h) != 0) return fail(wsaError(errno));
  return 0;
}

namespace {
template <class F>
int withFd(SOCKET s, F f) {
  std::shared_ptr<Sock> sock = findSocket(s);
  if (!sock) return fail(WSAENOTSOCK);
  std::lock_guard<std::mutex> lock(sock->mutex);
  if (f(*sock) != 0) return fail(wsaError(errno));
  return 0;
}
}  // namespace

int bind(SOCKET s, const sockaddr* name, int nameLength) {
  return withFd(s, [&](Sock& k) { return ::bind(k.fd, name, socklen_t(nameLength)); });
}

int listen(SOCKET s, int backlog) {
  return withFd(s, [&](Sock& k) {
    int r = ::listen(k.fd, backlog);
    if (r == 0) k.listening = true;
    return r;
  });
}

int setsockopt(SOCKET s, int level, int name, const void* value, int valueLength) {
  return withFd(s, [&](Sock& k) { return ::setsockopt(k.fd, level, name, value, socklen_t(valueLength)); });
}

int getsockopt(SOCKET s, int level, int name, void* value, int* valueLength) {
  return withFd(s, [&](Sock& k) {
    socklen_t length = socklen_t(*valueLength);
    int r = ::getsockopt(k.fd, level, name, value, &length);
    *valueLength = int(length);
    return r;
  });
}

int getsockname(SOCKET s, sockaddr* name, int* nameLength) {
  return withFd(s, [&](Sock& k) {
    socklen_t length = socklen_t(*nameLength);
    int r = ::getsockname(k.fd, name, &length);
    *nameLength = int(length);
    return r;
  });
}

int getpeername(SOCKET s, sockaddr* name, int* nameLength) {
  return withFd(s, [&](Sock& k) {
    socklen_t length = socklen_t(*nameLength);
    int r = ::getpeername(k.fd, name, &length);
    *nameLength = int(length);
    return r;
  });
}

HANDLE CreateIoCompletionPort(HANDLE file, HANDLE existingPort, ULONG_PTR key, DWORD) {
  if (file == INVALID_HANDLE_VALUE) {
    if (existingPort) {
      t_lastError = WSAEINVAL;
      return nullptr;
    }
    auto port = std::make_shared<Port>();
    port->epollFd = epoll_create1(EPOLL_CLOEXEC);
    port->wakeFd = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    epoll_event ev{};
    ev.events = EPOLLIN;
    ev.data.u64 = 0;
    if (port->epollFd < 0 || port->wakeFd < 0 ||
        epoll_ctl(port->epollFd, EPOLL_CTL_ADD, port->wakeFd, &ev) != 0) {
      t_lastError = wsaError(errno);
      return nullptr;
    }
    port->reactor = std::thread(reactorLoop, port.get());
    std::uintptr_t id = g_nextPort++;
    std::lock_guard<std::mutex> lock(g_tableLock);
    g_ports[id] = port;
    return reinterpret_cast<HANDLE>(id);
  }
  std::shared_ptr<Port> port = findPort(existingPort);
  std::shared_ptr<Sock> sock = findSocket(reinterpret_cast<SOCKET>(file));
  if (!port || !sock) {
    t_lastError = ERROR_INVALID_HANDLE;
    return nullptr;
  }
  {
    std::lock_guard<std::mutex> lock(sock->mutex);
    if (sock->closed || sock->port) {
      t_lastError = WSAEINVAL;
      return nullptr;
    }
    sock->port = port;
    sock->key = key;
    if (!addToEpoll(*sock)) {
      sock->port.reset();
      t_lastError = wsaError(errno);
      return nullptr;
    }
  }
  progress(*sock, kAllEvents);  // readiness that came before the association
  return existingPort;
}

BOOL GetQueuedCompletionStatus(HANDLE handle, DWORD* bytes, ULONG_PTR* key, OVERLAPPED** overlapped,
                               DWORD timeoutMs) {
  *overlapped = nullptr;
  std::shared_ptr<Port> port = findPort(handle);
  if (!port) {
    t_lastError = ERROR_INVALID_HANDLE;
    return 0;
  }
  std::unique_lock<std::mutex> lock(port->mutex);
  auto ready = [&] { return port->closed || !port->queue.empty(); };
  if (timeoutMs == INFINITE) port->ready.wait(lock, ready);
  else if (!port->ready.wait_for(lock, std::chrono::milliseconds(timeoutMs), ready)) {
    t_lastError = WAIT_TIMEOUT;
    return 0;
  }
  if (port->closed) {
    t_lastError = ERROR_ABANDONED_WAIT_0;
    return 0;
  }
  Packet packet = port->queue.front();
  port->queue.pop_front();
  *bytes = packet.bytes;
  *key = packet.key;
  *overlapped = packet.overlapped;
  if (!packet.posted && packet.error != 0) {
    t_lastError = packet.error;
    return 0;
  }
  return 1;
}

BOOL PostQueuedCompletionStatus(HANDLE handle, DWORD bytes, ULONG_PTR key, OVERLAPPED* overlapped) {
  std::shared_ptr<Port> port = findPort(handle);
  if (!port) {
    t_lastError = ERROR_INVALID_HANDLE;
    return 0;
  }
  std::lock_guard<std::mutex> lock(port->mutex);
  if (port->closed) {
    t_lastError = ERROR_INVALID_HANDLE;
    return 0;
  }
  port->queue.push_back(Packet{bytes, key, overlapped, 0, true});
  port->ready.notify_one();
  return 1;
}

BOOL CloseHandle(HANDLE handle) {
  std::shared_ptr<Port> port;
  {
    std::lock_guard<std::mutex> lock(g_tableLock);
    auto it = g_ports.find(reinterpret_cast<std::uintptr_t>(handle));
    if (it == g_ports.end()) {
      t_lastError = ERROR_INVALID_HANDLE;
      return 0;
    }
    port = it->second;
    g_ports.erase(it);
  }
  {
    std::lock_guard<std::mutex> lock(port->mutex);
    port->closed = true;
    port->queue.clear();
    port->ready.notify_all();
  }
  std::uint64_t one = 1;
  ssize_t ignored = ::write(port->wakeFd, &one, sizeof(one));
  (void)ignored;
  if (port->reactor.joinable()) {
    if (port->reactor.get_id() == std::this_thread::get_id()) port->reactor.detach();
    else port->reactor.join();
  }
  return 1;
}

BOOL AcceptEx(SOCKET listenSocket, SOCKET acceptSocket, void* outputBuffer, DWORD receiveDataLength,
              DWORD localAddressLength, DWORD remoteAddressLength, DWORD* bytesReceived,
              OVERLAPPED* overlapped) {
  if (bytesReceived) *bytesReceived = 0;
  constexpr DWORD kAreaMin = sizeof(sockaddr_in) + 16;
  if (!outputBuffer || !overlapped || receiveDataLength != 0 || localAddressLength < kAreaMin ||
      remoteAddressLength < kAreaMin) {
    t_lastError = WSAEINVAL;
    return 0;
  }
  std::shared_ptr<Sock> listener = findSocket(listenSocket);
  std::shared_ptr<Sock> target = findSocket(acceptSocket);
  if (!listener || !target || listener == target) {
    t_lastError = WSAENOTSOCK;
    return 0;
  }
  auto op = std::make_shared<Op>();
  op->overlapped = overlapped;
  op->acceptSocket = acceptSocket;
  op->output = static_cast<char*>(outputBuffer);
  op->receiveLength = receiveDataLength;
  op->localLength = localAddressLength;
  op->remoteLength = remoteAddressLength;
  {
    std::lock_guard<std::mutex> lock(listener->mutex);
    if (listener->closed || !listener->listening || !listener->port) {
      t_lastError = WSAEINVAL;
      return 0;
    }
    op->port = listener->port;
    op->key = listener->key;
  }
  {
    std::lock_guard<std::mutex> lock(target->mutex);
    if (target->closed || target->pendingAccept || target->listening) {
      t_lastError = WSAEINVAL;
      return 0;
    }
    target->pendingAccept = op;
  }
  std::lock_guard<std::mutex> lock(listener->mutex);
  if (listener->closed) {
    if (!op->claimed.exchange(true)) op->port->post(op->key, op->overlapped, 0, WSA_OPERATION_ABORTED);
    t_lastError = WSA_IO_PENDING;
    return 0;
  }
  listener->accepts.push_back(op);
  progressAccepts(*listener);
  t_lastError = WSA_IO_PENDING;
  return 0;
}

void GetAcceptExSockaddrs(void* outputBuffer, DWORD receiveDataLength, DWORD localAddressLength,
                          DWORD, sockaddr** localAddress, int* localLength,
                          sockaddr** remoteAddress, int* remoteLength) {
  char* base = static_cast<char*>(outputBuffer) + receiveDataLength;
  *localAddress = reinterpret_cast<sockaddr*>(base);
  *localLength = int(sizeof(sockaddr_in));
  *remoteAddress = reinterpret_cast<sockaddr*>(base + localAddressLength);
  *remoteLength = int(sizeof(sockaddr_in));
}

int WSARecv(SOCKET s, WSABUF* buffers, DWORD bufferCount, DWORD* received, DWORD* flags,
            OVERLAPPED* overlapped, LPWSAOVERLAPPED_COMPLETION_ROUTINE routine) {
  if (flags) *flags = 0;
  if (received) *received = 0;
  if (!overlapped || routine) return fail(WSAEINVAL);
  auto op = std::make_unique<Op>();
  op->overlapped = overlapped;
  if (int e = copyBuffers(*op, buffers, bufferCount)) return fail(e);
  std::shared_ptr<Sock> sock = findSocket(s);
  if (!sock) return fail(WSAENOTSOCK);
  std::lock_guard<std::mutex> lock(sock->mutex);
  if (sock->closed) return fail(WSAENOTSOCK);
  if (!sock->port || sock->listening) return fail(WSAEINVAL);
  if (sock->reads.empty()) {
    for (;;) {
      ssize_t n = ::readv(sock->fd, op->buffers, op->bufferCount);
      if (n < 0 && errno == EINTR) continue;
      if (n < 0 && errno == EAGAIN) break;
      if (n < 0) return fail(wsaError(errno));
      if (received) *received = DWORD(n);
      complete(*sock, *op, DWORD(n), 0);
      return 0;
    }
  }
  sock->reads.push_back(std::move(op));
  return fail(WSA_IO_PENDING);
}

int WSASend(SOCKET s, WSABUF* buffers, DWORD bufferCount, DWORD* sent, DWORD,
            OVERLAPPED* overlapped, LPWSAOVERLAPPED_COMPLETION_ROUTINE routine) {
  if (sent) *sent = 0;
  if (!overlapped || routine) return fail(WSAEINVAL);
  auto op = std::make_unique<Op>();
  op->overlapped = overlapped;
  if (int e = copyBuffers(*op, buffers, bufferCount)) return fail(e);
  std::shared_ptr<Sock> sock = findSocket(s);
  if (!sock) return fail(WSAENOTSOCK);
  std::lock_guard<std::mutex> lock(sock->mutex);
  if (sock->closed) return fail(WSAENOTSOCK);
  if (!sock->port || sock->listening) return fail(WSAEINVAL);
  if (sock->writes.empty()) {
    int error = 0;
    if (writeSome(*sock, *op, &error)) {
      if (error) return fail(error);
      if (sent) *sent = op->done;
      complete(*sock, *op, op->done, 0);
      return 0;
    }
  }
  sock->writes.push_back(std::move(op));
  return fail(WSA_IO_PENDING);
}

}  // namespace iocpnet
