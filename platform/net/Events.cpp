/*
 * Implements Winsock-style events on eventfd and poll. WSAEventSelect ties one socket to one
 * event, with links both ways under the table lock. A wait polls each event's descriptor and,
 * beside it, that of the selected socket; WSAEnumNetworkEvents then probes the socket, moves its
 * state on and reports what happened. Socket readiness is not used up by the wait, so callers
 * enumerate after a wake or the next wait may return at once. Where both locks are held, the table
 * lock is taken before the socket's mutex.
 */
#include <cerrno>
#include <chrono>
#include <cstring>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include "platform/net/SocketTable.h"
#include "platform/net/Sockets.h"

using namespace netlayer;

namespace {

// Reading an eventfd returns its counter and zeroes it, so several signals merge into one and a
// single reader gets it. At zero the non-blocking read fails and this returns false.
bool consume(EventObject* event) {
  std::uint64_t value = 0;
  return ::read(event->fd, &value, sizeof value) == ssize_t(sizeof value);
}

// What to watch on a selected socket in its present state; 0 when nothing can
// happen (an unconnected or closed socket would otherwise report hang-up for ever).
short watchedEvents(SocketObject& socket) {
  std::lock_guard<std::mutex> lock(socket.mutex);
  using State = SocketObject::State;
  short events = 0;
  if (socket.type == SOCK_DGRAM) {
    if (socket.state == State::Closed) return 0;
    if (socket.selectedMask & FD_READ) events |= POLLIN;
    if (socket.writeArmed && (socket.selectedMask & FD_WRITE)) events |= POLLOUT;
    return events;
  }
  switch (socket.state) {
    case State::Connecting:
      return POLLOUT;
    case State::Connected:
      if (socket.closeReported) return 0;
      events = POLLIN | POLLRDHUP;
      // A socket is writable most of the time, so POLLOUT is watched only while a write report is
      // armed; otherwise waits would keep returning at once.
      if (socket.writeArmed && (socket.selectedMask & FD_WRITE)) events |= POLLOUT;
      return events;
    default:
      return 0;
  }
}

int socketError(int fd) {
  int error = 0;
  socklen_t length = sizeof error;
  if (::getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &length) != 0) return errno;
  return error;
}

}  // namespace

WSAEVENT WSACreateEvent() {
  int fd = ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
  if (fd < 0) {
    WSASetLastError(wsaErrorFromErrno(errno));
    return WSA_INVALID_EVENT;
  }
  auto* event = new EventObject;
  event->fd = fd;
  return event;
}

bool WSACloseEvent(WSAEVENT handle) {
  auto* event = static_cast<EventObject*>(handle);
  if (!event) return false;
  {
    std::lock_guard<std::mutex> guard(tableLock());
    // The socket holds a raw pointer back to the event, which has to go before the event is
    // deleted.
    if (event->selected && event->selected->selectedEvent == event) {
      event->selected->selectedEvent = nullptr;
      event->selected->selectedMask = 0;
    }
    event->selected.reset();
  }
  ::close(event->fd);
  delete event;
  return true;
}

bool WSASetEvent(WSAEVENT handle) {
  auto* event = static_cast<EventObject*>(handle);
  if (!event) return false;
  pokeEvent(event);
  return true;
}

bool WSAResetEvent(WSAEVENT handle) {
  auto* event = static_cast<EventObject*>(handle);
  if (!event) return false;
  consume(event);
  return true;
}

namespace {

// forever: no deadline.
DWORD waitForEvents(DWORD count, const WSAEVENT* events, bool forever, std::chrono::steady_clock::time_point deadline) {
  if (!events || count == 0 || count > WSA_MAXIMUM_WAIT_EVENTS) {
    WSASetLastError(WSAEINVAL);
    return WSA_WAIT_FAILED;
  }
  using Clock = std::chrono::steady_clock;
  for (;;) {
    // Rebuilt on each round, since selections and socket states can change meanwhile. An event
    // takes one slot, and its socket the next one if there is something to watch: with a watched
    // socket on the second of two events, the slots are event 0, event 1, socket 1, and socketSlot
    // is {-1, 2}.
    pollfd fds[2 * WSA_MAXIMUM_WAIT_EVENTS];
    int socketSlot[WSA_MAXIMUM_WAIT_EVENTS];
    std::shared_ptr<SocketObject> held[WSA_MAXIMUM_WAIT_EVENTS];
    nfds_t used = 0;
    for (DWORD i = 0; i < count; ++i) {
      auto* event = static_cast<EventObject*>(events[i]);
      if (!event) {
        WSASetLastError(WSAEINVAL);
        return WSA_WAIT_FAILED;
      }
      fds[used++] = pollfd{event->fd, POLLIN, 0};
      socketSlot[i] = -1;
      {
        std::lock_guard<std::mutex> guard(tableLock());
        held[i] = event->selected;
      }
      if (held[i]) {
        short watch = watchedEvents(*held[i]);
        if (watch) {
          socketSlot[i] = int(used);
          fds[used++] = pollfd{held[i]->fd, watch, 0};
        }
      }
    }
    timespec wait{};
    if (!forever) {
      // Only the time left is waited, so interruptions do not stretch the timeout. 1,500,000,000
      // ns splits into 1 s and 500,000,000 ns; a deadline already past becomes 0 and still polls
      // once.
      auto left = std::chrono::duration_cast<std::chrono::nanoseconds>(deadline - Clock::now()).count();
      if (left < 0) left = 0;
      wait.tv_sec = time_t(left / 1000000000);
      wait.tv_nsec = long(left % 1000000000);
    }
    int ready = ::ppoll(fds, used, forever ? nullptr : &wait, nullptr);
    if (ready < 0) {
      if (errno == EINTR) continue;
      WSASetLastError(wsaErrorFromErrno(errno));
      return WSA_WAIT_FAILED;
    }
    if (ready > 0) {
      nfds_t slot = 0;
      for (DWORD i = 0; i < count; ++i) {
        auto* event = static_cast<EventObject*>(events[i]);
        // Events are checked in order and the first signalled one returns, so later ones keep
        // their signal for the next wait.
        bool signalled = (fds[slot].revents & POLLIN) && consume(event);
        ++slot;
        if (socketSlot[i] >= 0) {
          if (fds[slot].revents) signalled = true;  // the enumeration resets it
          ++slot;
        }
        if (signalled) return WSA_WAIT_EVENT_0 + i;
      }
      // Another waiter took the signal first: wait again for what is left.
    }
    if (!forever && Clock::now() >= deadline) return WSA_WAIT_TIMEOUT;
  }
}

}  // namespace

DWORD WSAWaitForMultipleEvents(DWORD count, const WSAEVENT* events, bool waitAll, DWORD timeoutMs,
                               bool) {
  if (waitAll) {
    WSASetLastError(WSAEINVAL);
    return WSA_WAIT_FAILED;
  }
  return waitForEvents(count, events, timeoutMs == WSA_INFINITE,
                       std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs));
}

DWORD WaitForMultipleEventsMicroseconds(DWORD count, const WSAEVENT* events, std::uint64_t timeoutUs) {
  return waitForEvents(count, events, false,
                       std::chrono::steady_clock::now() + std::chrono::microseconds(timeoutUs));
}

int WSAEventSelect(SOCKET s, WSAEVENT handle, long networkEvents) {
  auto object = findSocket(s);
  if (!object) {
    WSASetLastError(WSAENOTSOCK);
    return SOCKET_ERROR;
  }
  auto* event = static_cast<EventObject*>(handle);
  std::lock_guard<std::mutex> guard(tableLock());
  // The old link is cut on both sides first, so a null event or a zero mask simply ends the
  // selection.
  if (object->selectedEvent) {
    object->selectedEvent->selected.reset();
    object->selectedEvent = nullptr;
  }
  if (!event || networkEvents == 0) {
    std::lock_guard<std::mutex> lock(object->mutex);
    object->selectedMask = 0;
    return 0;
  }
  if (event->selected && event->selected != object) event->selected->selectedEvent = nullptr;
  event->selected = object;
  object->selectedEvent = event;
  {
    std::lock_guard<std::mutex> lock(object->mutex);
    object->selectedMask = networkEvents;
  }
  // A wait already under way built its poll set without this selection; the signal makes it
  // return, and the enumeration that follows may find nothing.
  pokeEvent(event);
  return 0;
}

int WSAEnumNetworkEvents(SOCKET s, WSAEVENT handle, WSANETWORKEVENTS* out) {
  if (!out) {
    WSASetLastError(WSAEFAULT);
    return SOCKET_ERROR;
  }
  auto object = findSocket(s);
  if (!object) {
    WSASetLastError(WSAENOTSOCK);
    return SOCKET_ERROR;
  }
  // Reset before the socket is probed: a signal arriving after the probe then stays set, where a
  // later reset would wipe it out.
  if (auto* event = static_cast<EventObject*>(handle)) consume(event);
  std::memset(out, 0, sizeof *out);

  using State = SocketObject::State;
  std::lock_guard<std::mutex> lock(object->mutex);
  if (object->state == State::Closed) {
    WSASetLastError(WSAENOTSOCK);
    return SOCKET_ERROR;
  }
  pollfd probe{object->fd, POLLIN | POLLOUT | POLLRDHUP, 0};
  if (::poll(&probe, 1, 0) < 0) probe.revents = 0;
  const short r = probe.revents;
  long found = 0;

  if (object->type == SOCK_DGRAM) {
    if (r & (POLLIN | POLLERR)) found |= FD_READ;  // a pending error is read out by the receive
    if (object->writeArmed && (r & POLLOUT)) {
      found |= FD_WRITE;
      object->writeArmed = false;
    }
  } else {
    // Writability marks the end of a connect, good or bad, and SO_ERROR tells which. Success goes
    // on into the connected block below, so one call can report connect, write and read together.
    if (object->state == State::Connecting && (r & (POLLOUT | POLLERR | POLLHUP))) {
      int error = socketError(object->fd);
      found |= FD_CONNECT;
      out->iErrorCode[FD_CONNECT_BIT] = wsaErrorFromErrno(error);
      if (error == 0) {
        object->state = State::Connected;
        found |= FD_WRITE;
      } else {
        object->state = State::ConnectFailed;
      }
    }
    if (object->state == State::Connected && !object->closeReported) {
      if (object->writeArmed && (r & POLLOUT)) {
        found |= FD_WRITE;
        object->writeArmed = false;
      }
      int pending = 0;
      // If the peer sends 10 bytes and closes, pending is 10 and FD_READ is found, not FD_CLOSE;
      // once they are read, pending is 0 and the hang-up gives FD_CLOSE.
      if (::ioctl(object->fd, FIONREAD, &pending) != 0) pending = 0;
      if (pending > 0) {
        found |= FD_READ;
      } else if (r & (POLLIN | POLLRDHUP | POLLHUP | POLLERR)) {
        // Close is reported only once every byte before it has been read.
        found |= FD_CLOSE;
        out->iErrorCode[FD_CLOSE_BIT] = wsaErrorFromErrno(socketError(object->fd));
        object->closeReported = true;
      }
    }
  }
  out->lNetworkEvents = found & object->selectedMask;
  return 0;
}
