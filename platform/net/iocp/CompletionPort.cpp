#include "platform/net/iocp/CompletionPort.h"

#include <algorithm>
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
#include <vector>

#include <fcntl.h>
#include <netinet/tcp.h>
#include <sys/epoll.h>
#include <sys/eventfd.h>
#include <sys/timerfd.h>
#include <sys/uio.h>
#include <unistd.h>

#include "platform/net/SocketTable.h"
#include "platform/net/iocp/SendRing.h"

using netlayer::SocketObject;
using netlayer::findSocket;
using netlayer::wsaErrorFromErrno;

namespace {

int fail(int error) {
  WSASetLastError(error);
  return SOCKET_ERROR;
}

BOOL falseWith(int error) {
  WSASetLastError(error);
  return 0;
}

struct Packet {
  DWORD bytes;
  ULONG_PTR key;
  OVERLAPPED* overlapped;
  int error;
  bool posted;
};

using Clock = std::chrono::steady_clock;

// How long the reactor leaves the sockets to a caller that went off with a packet.
constexpr auto kCallerGrace = std::chrono::milliseconds(200);

// Readiness reaches the port through two epoll sets holding every associated socket,
// each entry exclusive: the kernel wakes a thread waiting in `callerEpoll` (a caller of
// GetQueuedCompletionStatus, which then does the I/O and takes its completion without
// another thread's hand-off) and only when none waits there the reactor thread on
// `reactorEpoll`. The reactor keeps operations going while nobody waits on the port;
// while a caller waits or was there within the grace, it waits on `idleEpoll` alone,
// so a caller busy with what it took is not raced by a second wake-up per message.
struct Port {
  ~Port() {
    for (int fd : {callerEpoll, reactorEpoll, idleEpoll, stopFd, callerWakeFd, graceTimerFd})
      if (fd >= 0) ::close(fd);
  }

  void post(ULONG_PTR key, OVERLAPPED* overlapped, DWORD bytes, int error) {
    if (overlapped) {
      overlapped->Internal = ULONG_PTR(error);
      overlapped->InternalHigh = bytes;
    }
    std::lock_guard<std::mutex> lock(mutex);
    if (closed) return;
    queue.push_back(Packet{bytes, key, overlapped, error, false});
    wakeOne();
  }

  // Caller holds mutex, after queueing a packet: one waiting caller learns of it.
  // The polling caller needs no word of what it posts itself.
  void wakeOne() {
    if (sleepers > 0) {
      ready.notify_one();
    } else if (polling && poller != std::this_thread::get_id() && !callerWakeArmed) {
      callerWakeArmed = true;
      std::uint64_t one = 1;
      ssize_t ignored = ::write(callerWakeFd, &one, sizeof one);
      (void)ignored;
    }
  }

  // Caller holds lock. Returns true once a packet is queued or the port is closed,
  // false when the time is up. One caller at a time polls the sockets itself; the
  // others sleep until a packet comes or the poller leaves.
  bool await(std::unique_lock<std::mutex>& lock, DWORD timeoutMs);

  // Caller holds mutex. A caller leaves the port; the grace timer runs from now.
  void leave() {
    const Clock::time_point now = Clock::now();
    lastLeave = now;
    // Re-armed at most every half grace: a busy caller costs no timer call per packet.
    if (armedUntil - now > kCallerGrace / 2) return;
    armGrace(now + kCallerGrace);
  }
  void armGrace(Clock::time_point until) {
    armedUntil = until;
    const auto ns = std::max<std::int64_t>(
        std::chrono::duration_cast<std::chrono::nanoseconds>(until - Clock::now()).count(), 1);
    itimerspec spec{};
    spec.it_value.tv_sec = time_t(ns / 1000000000);
    spec.it_value.tv_nsec = long(ns % 1000000000);
    timerfd_settime(graceTimerFd, 0, &spec, nullptr);
  }
  // Caller holds mutex: a caller waits or was there within the grace.
  bool callerNear() const { return polling || sleepers > 0 || Clock::now() - lastLeave < kCallerGrace; }

  int callerEpoll = -1;
  int reactorEpoll = -1;
  int idleEpoll = -1;
  int stopFd = -1;        // in every set: the port is closing
  int callerWakeFd = -1;  // in callerEpoll: a packet came from another thread
  int graceTimerFd = -1;  // in idleEpoll
  std::thread reactor;
  std::mutex mutex;  // guards everything below
  std::condition_variable ready;
  std::deque<Packet> queue;
  bool closed = false;
  bool polling = false;  // a caller is in callerEpoll
  std::thread::id poller;
  bool callerWakeArmed = false;
  int sleepers = 0;
  Clock::time_point lastLeave{};
  Clock::time_point armedUntil{};
};

constexpr int kMaxBuffers = 4;

struct Op {
  OVERLAPPED* overlapped = nullptr;
  iovec buffers[kMaxBuffers] = {};
  int bufferCount = 0;
  DWORD total = 0;
  DWORD done = 0;
  bool held = false;  // a send waiting in its thread's batch: only that thread writes it
  // Accept operations only: whoever sets claimed first completes the operation.
  std::atomic<bool> claimed{false};
  SOCKET acceptSocket = 0;
  char* output = nullptr;
  DWORD receiveLength = 0, localLength = 0, remoteLength = 0;
  std::shared_ptr<Port> port;
  ULONG_PTR key = 0;

  void abortAccept() {
    if (!claimed.exchange(true)) port->post(key, overlapped, 0, WSA_OPERATION_ABORTED);
  }
};

bool isListening(SocketObject& socket) {
  std::lock_guard<std::mutex> lock(socket.mutex);
  return socket.state == SocketObject::State::Listening;
}

// What the port keeps of one socket of the shared table: its association and its
// pending operations. Lock order: a listener's binding, then its accept socket's
// binding, then the socket's own mutex, then the port's.
class Binding final : public netlayer::OverlappedHandler, public std::enable_shared_from_this<Binding> {
 public:
  explicit Binding(SOCKET handle) : handle(handle) {}

  int receive(SocketObject& socket, WSABUF* buffers, DWORD bufferCount, DWORD* received, DWORD* flags,
              sockaddr*, int*, LPWSAOVERLAPPED overlapped) override;
  int send(SocketObject& socket, WSABUF* buffers, DWORD bufferCount, DWORD* sent, const sockaddr*, int,
           LPWSAOVERLAPPED overlapped) override;
  void closed(SocketObject& socket) override;
  void progress(SocketObject& socket, std::uint32_t events);

  // Caller holds mutex.
  int refusal(SocketObject& socket);  // why an overlapped call is refused, or 0
  bool addToEpoll(SocketObject& socket);
  void leaveEpoll(SocketObject& socket);
  void complete(Op& op, DWORD bytes, int error) {
    if (port) port->post(key, op.overlapped, bytes, error);
  }
  void progressReads(SocketObject& socket);
  void progressWrites(int fd);
  void finishHeld(Op& op, int result);
  void progressAccepts(SocketObject& listener);

  const SOCKET handle;
  std::mutex mutex;  // guards everything below
  std::shared_ptr<Port> port;
  ULONG_PTR key = 0;
  bool isClosed = false;
  std::deque<std::unique_ptr<Op>> reads;
  std::deque<std::unique_ptr<Op>> writes;
  std::deque<std::shared_ptr<Op>> accepts;  // listener
  std::shared_ptr<Op> pendingAccept;        // accept socket
};

// The socket's binding; with create, one is made for a socket that has none (never
// for a closed one). Null when there is none or another handler has its calls.
std::shared_ptr<Binding> bindingOf(SocketObject& socket, SOCKET handle = 0, bool create = false) {
  std::lock_guard<std::mutex> lock(socket.mutex);
  if (create && !socket.overlappedHandler && socket.state != SocketObject::State::Closed)
    socket.overlappedHandler = std::make_shared<Binding>(handle);
  return std::dynamic_pointer_cast<Binding>(socket.overlappedHandler);
}

std::mutex g_portLock;
std::unordered_map<std::uintptr_t, std::shared_ptr<Port>> g_ports;
std::atomic<std::uintptr_t> g_nextPort{1};

std::shared_ptr<Port> findPort(HANDLE h) {
  std::lock_guard<std::mutex> lock(g_portLock);
  auto it = g_ports.find(reinterpret_cast<std::uintptr_t>(h));
  return it == g_ports.end() ? nullptr : it->second;
}

void Binding::leaveEpoll(SocketObject& socket) {
  if (port && socket.fd >= 0) {
    std::lock_guard<std::mutex> lock(port->mutex);
    if (!port->closed) {
      epoll_ctl(port->callerEpoll, EPOLL_CTL_DEL, socket.fd, nullptr);
      epoll_ctl(port->reactorEpoll, EPOLL_CTL_DEL, socket.fd, nullptr);
    }
  }
}

bool Binding::addToEpoll(SocketObject& socket) {
  // A peer's close reads as end of data, so input readiness covers it.
  epoll_event ev{};
  ev.events = (isListening(socket) ? EPOLLIN : (EPOLLIN | EPOLLOUT)) | EPOLLET | EPOLLEXCLUSIVE;
  ev.data.u64 = handle;
  std::lock_guard<std::mutex> lock(port->mutex);
  if (port->closed) return false;
  // The callers' set first: its waiter is the one an event wakes when there is one.
  if (epoll_ctl(port->callerEpoll, EPOLL_CTL_ADD, socket.fd, &ev) != 0) return false;
  if (epoll_ctl(port->reactorEpoll, EPOLL_CTL_ADD, socket.fd, &ev) == 0) return true;
  epoll_ctl(port->callerEpoll, EPOLL_CTL_DEL, socket.fd, nullptr);
  return false;
}

// One buffer, the common case, goes by the plain call: the kernel has no vector to
// copy in and check.
ssize_t readSome(int fd, const Op& op) {
  if (op.bufferCount == 1) return ::recv(fd, op.buffers[0].iov_base, op.buffers[0].iov_len, 0);
  return ::readv(fd, op.buffers, op.bufferCount);
}

void Binding::progressReads(SocketObject& socket) {
  while (!reads.empty()) {
    Op& op = *reads.front();
    ssize_t n = readSome(socket.fd, op);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && errno == EAGAIN) return;
    if (n < 0) complete(op, 0, wsaErrorFromErrno(errno));
    else complete(op, DWORD(n), 0);
    reads.pop_front();
  }
}

// Writes what it can of op; true when the operation is finished (all written or failed).
bool writeSome(int fd, Op& op, int* error) {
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
    ssize_t n;
    if (count == 1) {
      n = ::send(fd, parts[0].iov_base, parts[0].iov_len, MSG_NOSIGNAL);
    } else {
      msghdr msg{};
      msg.msg_iov = parts;
      msg.msg_iovlen = size_t(count);
      n = ::sendmsg(fd, &msg, MSG_NOSIGNAL);
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && errno == EAGAIN) return false;
    if (n < 0) {
      *error = wsaErrorFromErrno(errno);
      return true;
    }
    op.done += DWORD(n);
  }
  *error = 0;
  return true;
}

void Binding::progressWrites(int fd) {
  while (!writes.empty()) {
    Op& op = *writes.front();
    if (op.held) return;
    int error = 0;
    if (!writeSome(fd, op, &error)) return;
    complete(op, op.done, error);
    writes.pop_front();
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

// The accept socket takes over the new connection's descriptor.
void finishAccept(Op& op, int fd) {
  std::shared_ptr<SocketObject> target = findSocket(op.acceptSocket);
  std::shared_ptr<Binding> binding = target ? bindingOf(*target) : nullptr;
  if (!binding) {
    ::close(fd);
    op.port->post(op.key, op.overlapped, 0, WSA_OPERATION_ABORTED);
    return;
  }
  std::lock_guard<std::mutex> lock(binding->mutex);
  if (binding->isClosed) {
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
  binding->leaveEpoll(*target);
  {
    std::lock_guard<std::mutex> socketLock(target->mutex);
    ::close(target->fd);
    target->fd = fd;
    target->state = SocketObject::State::Connected;
  }
  if (binding->port) binding->addToEpoll(*target);
  binding->pendingAccept.reset();
  fillAddresses(op, fd);
  op.port->post(op.key, op.overlapped, 0, 0);
}

void Binding::progressAccepts(SocketObject& listener) {
  while (!accepts.empty()) {
    std::shared_ptr<Op> op = accepts.front();
    if (op->claimed.load()) {
      accepts.pop_front();
      continue;
    }
    int fd = ::accept4(listener.fd, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
    if (fd < 0) {
      if (errno == EAGAIN) return;
      if (errno == EINTR || errno == ECONNABORTED) continue;
      // Out of descriptors or memory: failing the accept would only have it issued
      // again at once, in a busy loop; it stays pending and retries at the next event.
      if (errno == EMFILE || errno == ENFILE || errno == ENOBUFS || errno == ENOMEM) return;
      int error = wsaErrorFromErrno(errno);
      accepts.pop_front();
      if (!op->claimed.exchange(true)) op->port->post(op->key, op->overlapped, 0, error);
      continue;
    }
    accepts.pop_front();
    if (op->claimed.exchange(true)) {
      ::close(fd);  // its accept socket was closed a moment ago
      continue;
    }
    finishAccept(*op, fd);
  }
}

constexpr std::uint32_t kAllEvents = ~0u;

// Caller holds mutex; op is the front write, back from its batch with the kernel's result.
void Binding::finishHeld(Op& op, int result) {
  op.held = false;
  if (result == -EAGAIN || result == -EINTR) return;  // stays pending; progressWrites goes on
  if (result >= 0) {
    op.done += DWORD(result);
    if (op.done < op.total) return;
    complete(op, op.done, 0);
  } else {
    complete(op, op.done, wsaErrorFromErrno(-result));
  }
  writes.pop_front();
}

// The sends a thread that takes its completions in batches makes, until it next waits
// on a port: handed to the kernel in one call, so that the receivers each send wakes
// do not switch the sender out once per send. At most one held send per socket, its
// first pending write; later writes of the socket queue behind it as usual.
class SendBatch {
 public:
  ~SendBatch() { flush(); }

  // From a thread's taking of completions with GetQueuedCompletionStatusEx to its next
  // wait: the thread handles a batch, and what it sends then may wait for its next wait.
  bool enabled = false;

  // Caller holds binding's mutex and found no pending write. True when op is held.
  bool hold(Binding& binding, int fd, Op& op) {
    if (!enabled || m_held.size() >= netlayer::SendRing::kEntries || !ring()) return false;
    op.held = true;
    m_held.push_back(Held{binding.shared_from_this(), fd, &op});
    return true;
  }
  // Caller holds no binding: the next hold must find room.
  void makeRoom() {
    if (m_held.size() >= netlayer::SendRing::kEntries) flush();
  }
  void flush();

 private:
  struct Held {
    std::shared_ptr<Binding> binding;
    int fd;  // open while the binding is not closed: the socket outlives its close
    Op* op;  // alive while the binding is not closed
  };

  netlayer::SendRing* ring() {
    if (!m_triedRing) {
      m_triedRing = true;
      auto ring = std::make_unique<netlayer::SendRing>();
      if (ring->usable()) m_ring = std::move(ring);
    }
    return m_ring.get();
  }

  std::vector<Held> m_held, m_sending;
  std::vector<Binding*> m_locked;
  std::vector<msghdr> m_messages;
  std::unique_ptr<netlayer::SendRing> m_ring;
  bool m_triedRing = false;
};

void SendBatch::flush() {
  if (m_held.empty()) return;
  m_sending.swap(m_held);
  // Every socket of the batch is locked over the kernel call, so none is closed (and its
  // buffers given back) while the kernel reads them. Address order keeps two batching
  // threads from locking each other out.
  m_locked.clear();
  for (const Held& h : m_sending) m_locked.push_back(h.binding.get());
  std::sort(m_locked.begin(), m_locked.end());
  m_locked.erase(std::unique(m_locked.begin(), m_locked.end()), m_locked.end());
  for (Binding* b : m_locked) b->mutex.lock();
  m_messages.assign(m_sending.size(), msghdr{});
  for (std::size_t i = 0; i < m_sending.size(); ++i) {
    const Held& h = m_sending[i];
    if (h.binding->isClosed) continue;  // aborted by the close already
    msghdr& msg = m_messages[i];
    msg.msg_iov = h.op->buffers;
    msg.msg_iovlen = std::size_t(h.op->bufferCount);
    if (!m_ring->add(h.fd, &msg, i)) h.op->held = false;  // goes by the plain path below
  }
  m_ring->submitAndWait([&](std::uint64_t i, int result) { m_sending[i].binding->finishHeld(*m_sending[i].op, result); });
  for (const Held& h : m_sending)
    if (!h.binding->isClosed) h.binding->progressWrites(h.fd);
  for (Binding* b : m_locked) b->mutex.unlock();
  m_sending.clear();
}

thread_local SendBatch t_sendBatch;

// Only the directions the event speaks of: space freed by every acknowledgement must
// not cost a receive attempt.
void Binding::progress(SocketObject& socket, std::uint32_t events) {
  std::lock_guard<std::mutex> lock(mutex);
  if (isClosed) return;
  if (isListening(socket)) {
    progressAccepts(socket);
    return;
  }
  const std::uint32_t failure = EPOLLERR | EPOLLHUP;
  if (events & (EPOLLIN | failure)) progressReads(socket);
  if (events & (EPOLLOUT | failure)) progressWrites(socket.fd);
}

void Binding::closed(SocketObject& socket) {
  std::lock_guard<std::mutex> lock(mutex);
  isClosed = true;
  // Out of epoll before the descriptor number can be handed to anyone else.
  leaveEpoll(socket);
  for (auto& op : reads) complete(*op, 0, WSA_OPERATION_ABORTED);
  for (auto& op : writes) complete(*op, op->done, WSA_OPERATION_ABORTED);
  reads.clear();
  writes.clear();
  for (auto& op : accepts) op->abortAccept();
  accepts.clear();
  if (pendingAccept) {
    pendingAccept->abortAccept();
    pendingAccept.reset();
  }
}

constexpr std::uint64_t kStopTag = 0;
constexpr std::uint64_t kCallerWakeTag = ~std::uint64_t(0);

void dispatch(const epoll_event* events, int count) {
  for (int i = 0; i < count; ++i) {
    const std::uint64_t tag = events[i].data.u64;
    if (tag == kStopTag || tag == kCallerWakeTag) continue;
    if (std::shared_ptr<SocketObject> socket = findSocket(SOCKET(tag)))
      if (std::shared_ptr<Binding> binding = bindingOf(*socket)) binding->progress(*socket, events[i].events);
  }
}

void reactorLoop(Port* port) {
  epoll_event events[64];
  for (;;) {
    bool idle = false;
    {
      std::lock_guard<std::mutex> lock(port->mutex);
      if (port->closed) return;
      idle = port->callerNear();
      // A caller that went off may not come back: look again when its grace ends.
      if (idle && !port->polling && port->sleepers == 0 && port->armedUntil < Clock::now())
        port->armGrace(port->lastLeave + kCallerGrace);
    }
    int n = epoll_wait(idle ? port->idleEpoll : port->reactorEpoll, events, 64, -1);
    if (n < 0) {
      if (errno == EINTR) continue;
      return;
    }
    {
      std::lock_guard<std::mutex> lock(port->mutex);
      if (port->closed) return;
    }
    if (idle) {
      std::uint64_t expirations = 0;
      ssize_t ignored = ::read(port->graceTimerFd, &expirations, sizeof expirations);
      (void)ignored;
      continue;
    }
    dispatch(events, n);
  }
}

bool Port::await(std::unique_lock<std::mutex>& lock, DWORD timeoutMs) {
  const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(timeoutMs == INFINITE ? 0 : timeoutMs);
  for (;;) {
    if (closed || !queue.empty()) {
      leave();
      return true;
    }
    int waitMs = -1;
    if (timeoutMs != INFINITE) {
      const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now()).count();
      if (left <= 0) {
        leave();
        return false;
      }
      waitMs = int(std::min<long long>(left, 1 << 30));
    }
    if (polling) {
      ++sleepers;
      if (timeoutMs == INFINITE) ready.wait(lock);
      else ready.wait_until(lock, deadline);
      --sleepers;
      continue;
    }
    polling = true;
    poller = std::this_thread::get_id();
    lock.unlock();
    epoll_event events[64];
    const int n = epoll_wait(callerEpoll, events, 64, waitMs);
    if (n > 0) dispatch(events, n);
    lock.lock();
    polling = false;
    poller = std::thread::id();
    if (callerWakeArmed) {
      std::uint64_t count = 0;
      ssize_t ignored = ::read(callerWakeFd, &count, sizeof count);
      (void)ignored;
      callerWakeArmed = false;
    }
    // Someone else polls while this caller goes off with its packet.
    if (sleepers > 0) ready.notify_one();
  }
}

// The operation of an overlapped call, or why its arguments are refused.
int newOp(LPWSAOVERLAPPED overlapped, WSABUF* buffers, DWORD count, std::unique_ptr<Op>& op) {
  if (!buffers || count == 0 || count > DWORD(kMaxBuffers)) return WSAEINVAL;
  op = std::make_unique<Op>();
  op->overlapped = overlapped;
  for (DWORD i = 0; i < count; ++i) {
    if (!buffers[i].buf && buffers[i].len) return WSAEFAULT;
    op->buffers[i].iov_base = buffers[i].buf;
    op->buffers[i].iov_len = buffers[i].len;
    op->total += buffers[i].len;
  }
  op->bufferCount = int(count);
  return 0;
}

int Binding::refusal(SocketObject& socket) {
  if (isClosed) return WSAENOTSOCK;
  if (!port || isListening(socket)) return WSAEINVAL;
  return 0;
}

int Binding::receive(SocketObject& socket, WSABUF* buffers, DWORD bufferCount, DWORD* received, DWORD* flags,
                     sockaddr*, int*, LPWSAOVERLAPPED overlapped) {
  if (flags) *flags = 0;
  if (received) *received = 0;
  std::unique_ptr<Op> op;
  if (int e = newOp(overlapped, buffers, bufferCount, op)) return fail(e);
  std::lock_guard<std::mutex> lock(mutex);
  if (int e = refusal(socket)) return fail(e);
  if (reads.empty()) {
    for (;;) {
      ssize_t n = readSome(socket.fd, *op);
      if (n < 0 && errno == EINTR) continue;
      if (n < 0 && errno == EAGAIN) break;
      if (n < 0) return fail(wsaErrorFromErrno(errno));
      if (received) *received = DWORD(n);
      complete(*op, DWORD(n), 0);
      return 0;
    }
  }
  reads.push_back(std::move(op));
  return fail(WSA_IO_PENDING);
}

int Binding::send(SocketObject& socket, WSABUF* buffers, DWORD bufferCount, DWORD* sent, const sockaddr*, int,
                  LPWSAOVERLAPPED overlapped) {
  if (sent) *sent = 0;
  std::unique_ptr<Op> op;
  if (int e = newOp(overlapped, buffers, bufferCount, op)) return fail(e);
  t_sendBatch.makeRoom();
  std::lock_guard<std::mutex> lock(mutex);
  if (int e = refusal(socket)) return fail(e);
  if (writes.empty()) {
    if (op->total > 0 && t_sendBatch.hold(*this, socket.fd, *op)) {
      writes.push_back(std::move(op));
      return fail(WSA_IO_PENDING);
    }
    int error = 0;
    if (writeSome(socket.fd, *op, &error)) {
      if (error) return fail(error);
      if (sent) *sent = op->done;
      complete(*op, op->done, 0);
      return 0;
    }
  }
  writes.push_back(std::move(op));
  return fail(WSA_IO_PENDING);
}

}  // namespace

int GetLastError() { return WSAGetLastError(); }

HANDLE CreateIoCompletionPort(HANDLE file, HANDLE existingPort, ULONG_PTR key, DWORD) {
  if (file == INVALID_HANDLE_VALUE) {
    if (existingPort) {
      WSASetLastError(WSAEINVAL);
      return nullptr;
    }
    auto port = std::make_shared<Port>();
    port->callerEpoll = epoll_create1(EPOLL_CLOEXEC);
    port->reactorEpoll = epoll_create1(EPOLL_CLOEXEC);
    port->idleEpoll = epoll_create1(EPOLL_CLOEXEC);
    port->stopFd = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    port->callerWakeFd = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    port->graceTimerFd = timerfd_create(CLOCK_MONOTONIC, TFD_CLOEXEC | TFD_NONBLOCK);
    epoll_event stop{}, wake{}, grace{};
    stop.events = wake.events = grace.events = EPOLLIN;
    stop.data.u64 = kStopTag;
    wake.data.u64 = grace.data.u64 = kCallerWakeTag;
    if (port->callerEpoll < 0 || port->reactorEpoll < 0 || port->idleEpoll < 0 || port->stopFd < 0 ||
        port->callerWakeFd < 0 || port->graceTimerFd < 0 ||
        epoll_ctl(port->reactorEpoll, EPOLL_CTL_ADD, port->stopFd, &stop) != 0 ||
        epoll_ctl(port->idleEpoll, EPOLL_CTL_ADD, port->stopFd, &stop) != 0 ||
        epoll_ctl(port->idleEpoll, EPOLL_CTL_ADD, port->graceTimerFd, &grace) != 0 ||
        epoll_ctl(port->callerEpoll, EPOLL_CTL_ADD, port->stopFd, &stop) != 0 ||
        epoll_ctl(port->callerEpoll, EPOLL_CTL_ADD, port->callerWakeFd, &wake) != 0) {
      WSASetLastError(wsaErrorFromErrno(errno));
      return nullptr;
    }
    port->reactor = std::thread(reactorLoop, port.get());
    std::uintptr_t id = g_nextPort++;
    std::lock_guard<std::mutex> lock(g_portLock);
    g_ports[id] = port;
    return reinterpret_cast<HANDLE>(id);
  }
  const SOCKET handle = reinterpret_cast<SOCKET>(file);
  std::shared_ptr<Port> port = findPort(existingPort);
  std::shared_ptr<SocketObject> socket = findSocket(handle);
  if (!port || !socket) {
    WSASetLastError(ERROR_INVALID_HANDLE);
    return nullptr;
  }
  std::shared_ptr<Binding> binding = socket->type == SOCK_STREAM ? bindingOf(*socket, handle, true) : nullptr;
  if (!binding) {
    WSASetLastError(WSAEINVAL);
    return nullptr;
  }
  {
    std::lock_guard<std::mutex> lock(binding->mutex);
    if (binding->isClosed || binding->port) {
      WSASetLastError(WSAEINVAL);
      return nullptr;
    }
    binding->port = port;
    binding->key = key;
    if (!binding->addToEpoll(*socket)) {
      binding->port.reset();
      WSASetLastError(wsaErrorFromErrno(errno));
      return nullptr;
    }
  }
  binding->progress(*socket, kAllEvents);  // readiness that came before the association
  return existingPort;
}

BOOL GetQueuedCompletionStatus(HANDLE handle, DWORD* bytes, ULONG_PTR* key, OVERLAPPED** overlapped,
                               DWORD timeoutMs) {
  *overlapped = nullptr;
  t_sendBatch.flush();
  t_sendBatch.enabled = false;
  std::shared_ptr<Port> port = findPort(handle);
  if (!port) return falseWith(ERROR_INVALID_HANDLE);
  std::unique_lock<std::mutex> lock(port->mutex);
  if (!port->await(lock, timeoutMs)) return falseWith(WAIT_TIMEOUT);
  if (port->closed) return falseWith(ERROR_ABANDONED_WAIT_0);
  Packet packet = port->queue.front();
  port->queue.pop_front();
  *bytes = packet.bytes;
  *key = packet.key;
  *overlapped = packet.overlapped;
  if (!packet.posted && packet.error != 0) return falseWith(packet.error);
  return 1;
}

BOOL GetQueuedCompletionStatusEx(HANDLE handle, OVERLAPPED_ENTRY* entries, ULONG count, ULONG* removed,
                                 DWORD timeoutMs, BOOL) {
  *removed = 0;
  if (!entries || count == 0) return falseWith(WSAEINVAL);
  t_sendBatch.flush();
  t_sendBatch.enabled = false;
  std::shared_ptr<Port> port = findPort(handle);
  if (!port) return falseWith(ERROR_INVALID_HANDLE);
  std::unique_lock<std::mutex> lock(port->mutex);
  if (!port->await(lock, timeoutMs)) return falseWith(WAIT_TIMEOUT);
  if (port->closed) return falseWith(ERROR_ABANDONED_WAIT_0);
  ULONG taken = 0;
  while (taken < count && !port->queue.empty()) {
    const Packet& packet = port->queue.front();
    entries[taken++] = OVERLAPPED_ENTRY{packet.key, packet.overlapped, ULONG_PTR(packet.posted ? 0 : packet.error),
                                        packet.bytes};
    port->queue.pop_front();
  }
  *removed = taken;
  t_sendBatch.enabled = taken > 0;
  return 1;
}

BOOL PostQueuedCompletionStatus(HANDLE handle, DWORD bytes, ULONG_PTR key, OVERLAPPED* overlapped) {
  std::shared_ptr<Port> port = findPort(handle);
  if (!port) return falseWith(ERROR_INVALID_HANDLE);
  std::lock_guard<std::mutex> lock(port->mutex);
  if (port->closed) return falseWith(ERROR_INVALID_HANDLE);
  port->queue.push_back(Packet{bytes, key, overlapped, 0, true});
  port->wakeOne();
  return 1;
}

BOOL CloseHandle(HANDLE handle) {
  std::shared_ptr<Port> port;
  {
    std::lock_guard<std::mutex> lock(g_portLock);
    auto it = g_ports.find(reinterpret_cast<std::uintptr_t>(handle));
    if (it == g_ports.end()) return falseWith(ERROR_INVALID_HANDLE);
    port = it->second;
    g_ports.erase(it);
  }
  {
    std::lock_guard<std::mutex> lock(port->mutex);
    port->closed = true;
    port->queue.clear();
    port->ready.notify_all();
  }
  // The reactor and a polling caller both see the stop descriptor.
  std::uint64_t one = 1;
  ssize_t ignored = ::write(port->stopFd, &one, sizeof(one));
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
      remoteAddressLength < kAreaMin)
    return falseWith(WSAEINVAL);
  std::shared_ptr<SocketObject> listenerSocket = findSocket(listenSocket);
  std::shared_ptr<SocketObject> targetSocket = findSocket(acceptSocket);
  if (!listenerSocket || !targetSocket || listenerSocket == targetSocket) return falseWith(WSAENOTSOCK);
  std::shared_ptr<Binding> listener = bindingOf(*listenerSocket);
  if (!listener) return falseWith(WSAEINVAL);
  auto op = std::make_shared<Op>();
  op->overlapped = overlapped;
  op->acceptSocket = acceptSocket;
  op->output = static_cast<char*>(outputBuffer);
  op->receiveLength = receiveDataLength;
  op->localLength = localAddressLength;
  op->remoteLength = remoteAddressLength;
  {
    std::lock_guard<std::mutex> lock(listener->mutex);
    if (listener->isClosed || !isListening(*listenerSocket) || !listener->port) return falseWith(WSAEINVAL);
    op->port = listener->port;
    op->key = listener->key;
  }
  std::shared_ptr<Binding> target =
      targetSocket->type == SOCK_STREAM ? bindingOf(*targetSocket, acceptSocket, true) : nullptr;
  if (!target) return falseWith(WSAEINVAL);
  {
    std::lock_guard<std::mutex> lock(target->mutex);
    if (target->isClosed || target->pendingAccept || isListening(*targetSocket)) return falseWith(WSAEINVAL);
    target->pendingAccept = op;
  }
  std::lock_guard<std::mutex> lock(listener->mutex);
  if (listener->isClosed) {
    op->abortAccept();
    return falseWith(WSA_IO_PENDING);
  }
  listener->accepts.push_back(op);
  listener->progressAccepts(*listenerSocket);
  return falseWith(WSA_IO_PENDING);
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
