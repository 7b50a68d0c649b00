/*
 * Checks the Winsock-style calls of the socket layer over loopback, with plain POSIX sockets as
 * the other end. Calls written with a leading :: on an int descriptor are the system's own, while
 * those on a SOCKET go through the layer under test. The tests cover event objects, handle
 * lifetime, datagram receives, and how connect, data, close and errors are reported. Most network
 * events are read by waiting on an event object and then enumerating what the socket recorded.
 * Short sleeps give loopback traffic time to arrive before a call that does not wait.
 */
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <chrono>
#include <cstring>
#include <thread>
#include <unistd.h>
#include <vector>

#include "platform/net/Sockets.h"

namespace {

sockaddr_in loopback(std::uint16_t port) {
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(port);
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  return a;
}

std::uint16_t portOf(SOCKET s) {
  sockaddr_in a{};
  // An int, as the call on a SOCKET takes its length; the POSIX call in Listener takes a
  // socklen_t.
  int n = sizeof a;
  getsockname(s, reinterpret_cast<sockaddr*>(&a), &n);
  return ntohs(a.sin_port);
}

SOCKET boundUdp() {
  SOCKET s = WSASocket(AF_INET, SOCK_DGRAM, 0, nullptr, 0, WSA_FLAG_OVERLAPPED);
  // Port 0 lets the system pick a free port, which portOf then reads back, so tests do not collide
  // on a fixed number.
  sockaddr_in a = loopback(0);
  bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a);
  return s;
}

// A listening POSIX socket on a free port. The backlog lets a connect finish before the test calls
// accept.
struct Listener {
  int fd;
  Listener() {
    fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a = loopback(0);
    ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
    ::listen(fd, 4);
  }
  ~Listener() { ::close(fd); }
  std::uint16_t port() const {
    sockaddr_in a{};
    socklen_t n = sizeof a;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &n);
    return ntohs(a.sin_port);
  }
};

// Returns the recorded event mask, which may be 0 when the event was set with nothing to report,
// -1 when the wait did not succeed, or -2 when the enumeration failed. out is written only on
// success.
long waitAndEnumerate(SOCKET s, WSAEVENT event, DWORD timeoutMs, WSANETWORKEVENTS* out = nullptr) {
  if (WSAWaitForMultipleEvents(1, &event, false, timeoutMs, false) != WSA_WAIT_EVENT_0) return -1;
  WSANETWORKEVENTS events;
  if (WSAEnumNetworkEvents(s, event, &events) != 0) return -2;
  if (out) *out = events;
  return events.lNetworkEvents;
}

}  // namespace

TEST(SocketLayer, EventsResetThemselvesAndTheLowestIndexWins) {
  WSAEVENT events[2] = {WSACreateEvent(), WSACreateEvent()};
  ASSERT_TRUE(events[0] && events[1]);
  EXPECT_EQ(WSAWaitForMultipleEvents(2, events, false, 0, false), WSA_WAIT_TIMEOUT);
  // Set in reverse order, so index 0 coming back first shows that position decides and not the
  // time of setting. Each wait resets just the event it reports, which leaves index 1 for the
  // second wait.
  WSASetEvent(events[1]);
  WSASetEvent(events[0]);
  EXPECT_EQ(WSAWaitForMultipleEvents(2, events, false, 0, false), WSA_WAIT_EVENT_0);
  EXPECT_EQ(WSAWaitForMultipleEvents(2, events, false, 0, false), WSA_WAIT_EVENT_0 + 1);
  auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(WSAWaitForMultipleEvents(2, events, false, 30, false), WSA_WAIT_TIMEOUT);
  // One millisecond under the requested 30 leaves room for timer rounding.
  EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(29));
  std::thread setter([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
    WSASetEvent(events[1]);
  });
  EXPECT_EQ(WSAWaitForMultipleEvents(2, events, false, WSA_INFINITE, false), WSA_WAIT_EVENT_0 + 1);
  setter.join();
  // Waiting for all events at once is expected to be refused, not treated as a wait for one.
  EXPECT_EQ(WSAWaitForMultipleEvents(2, events, true, 0, false), WSA_WAIT_FAILED);
  WSACloseEvent(events[0]);
  WSACloseEvent(events[1]);
}

TEST(SocketLayer, HandlesAreNeverZeroNorReused) {
  SOCKET a = WSASocket(AF_INET, SOCK_DGRAM, 0, nullptr, 0, WSA_FLAG_OVERLAPPED);
  ASSERT_NE(a, INVALID_SOCKET);
  EXPECT_NE(a, 0u);
  EXPECT_EQ(closesocket(a), 0);
  // POSIX hands out the lowest free descriptor, so this socket may well get the number just
  // released. The handle must differ all the same, or the stale one would reach the new socket.
  SOCKET b = WSASocket(AF_INET, SOCK_DGRAM, 0, nullptr, 0, WSA_FLAG_OVERLAPPED);
  EXPECT_NE(b, a);
  EXPECT_EQ(closesocket(a), SOCKET_ERROR);
  EXPECT_EQ(WSAGetLastError(), WSAENOTSOCK);
  closesocket(b);
}

TEST(SocketLayer, OversizedDatagramIsReportedNotCut) {
  SOCKET s = boundUdp();
  int peer = ::socket(AF_INET, SOCK_DGRAM, 0);
  sockaddr_in to = loopback(portOf(s));
  // 5000 bytes do not fit the 4096-byte buffer, while the 10 that follow do.
  std::vector<char> big(5000, 'x'), small(10, 'y');
  ::sendto(peer, big.data(), big.size(), 0, reinterpret_cast<sockaddr*>(&to), sizeof to);
  ::sendto(peer, small.data(), small.size(), 0, reinterpret_cast<sockaddr*>(&to), sizeof to);
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  std::vector<char> buffer(4096);
  WSABUF wsabuf{4096, buffer.data()};
  DWORD got = 0, flags = 0;
  sockaddr_in from{};
  int fromLength = sizeof from;
  EXPECT_EQ(WSARecvFrom(s, &wsabuf, 1, &got, &flags, reinterpret_cast<sockaddr*>(&from), &fromLength, nullptr,
                        nullptr),
            SOCKET_ERROR);
  EXPECT_EQ(WSAGetLastError(), WSAEMSGSIZE);
  // The failed call must have used up the large datagram, so this one gets the small one and not
  // the remaining 904 bytes.
  ASSERT_EQ(WSARecvFrom(s, &wsabuf, 1, &got, &flags, reinterpret_cast<sockaddr*>(&from), &fromLength, nullptr,
                        nullptr),
            0);
  EXPECT_EQ(got, 10u);
  EXPECT_EQ(buffer[0], 'y');
  // With both datagrams gone, an empty queue must fail at once and not block.
  EXPECT_EQ(WSARecvFrom(s, &wsabuf, 1, &got, &flags, nullptr, nullptr, nullptr, nullptr), SOCKET_ERROR);
  EXPECT_EQ(WSAGetLastError(), WSAEWOULDBLOCK);
  ::close(peer);
  closesocket(s);
}

TEST(SocketLayer, ConnectThenDataThenCloseComeInThatOrder) {
  Listener listener;
  SOCKET s = WSASocket(AF_INET, SOCK_STREAM, 0, nullptr, 0, WSA_FLAG_OVERLAPPED);
  WSAEVENT event = WSACreateEvent();
  ASSERT_EQ(WSAEventSelect(s, event, FD_CONNECT | FD_READ | FD_WRITE | FD_CLOSE), 0);
  // An unconnected socket reports nothing.
  EXPECT_EQ(waitAndEnumerate(s, event, 20), 0) << "the selection itself only wakes the waiter";
  // The first wait took the wake-up, so a second one times out.
  EXPECT_EQ(waitAndEnumerate(s, event, 20), -1);

  sockaddr_in to = loopback(listener.port());
  int result = WSAConnect(s, reinterpret_cast<sockaddr*>(&to), sizeof to, nullptr, nullptr, nullptr, nullptr);
  EXPECT_TRUE(result == 0 || WSAGetLastError() == WSAEWOULDBLOCK);
  WSANETWORKEVENTS events;
  long found = 0;
  // A wake-up may carry no connect result, so waiting is repeated a few times.
  for (int i = 0; i < 5 && !(found & FD_CONNECT); ++i) found = waitAndEnumerate(s, event, 2000, &events);
  ASSERT_TRUE(found & FD_CONNECT);
  EXPECT_EQ(events.iErrorCode[FD_CONNECT_BIT], 0);
  EXPECT_TRUE(found & FD_WRITE);

  int peer = ::accept(listener.fd, nullptr, nullptr);
  ASSERT_GE(peer, 0);
  std::vector<char> data(10000, 'd');
  ASSERT_EQ(::send(peer, data.data(), data.size(), 0), ssize_t(data.size()));
  ::close(peer);
  // Data and close are now both waiting at the socket, which is what puts their reporting order to
  // the test.
  std::this_thread::sleep_for(std::chrono::milliseconds(20));

  std::size_t read = 0;
  int closes = 0;
  for (int round = 0; round < 50 && closes == 0; ++round) {
    found = waitAndEnumerate(s, event, 2000);
    // Also rejects -1 and -2, whose set bits would pass the mask tests below.
    ASSERT_GT(found, 0);
    if (found & FD_READ) {
      EXPECT_FALSE(found & FD_CLOSE) << "close comes only after the last byte is read";
      // Smaller than the data on purpose: 10000 bytes need at least three reads, such as 4096,
      // 4096 and 1808, and each must lead to another FD_READ.
      char buffer[4096];
      WSABUF wsabuf{sizeof buffer, buffer};
      DWORD got = 0, flags = 0;
      ASSERT_EQ(WSARecv(s, &wsabuf, 1, &got, &flags, nullptr, nullptr), 0);
      read += got;
    }
    if (found & FD_CLOSE) ++closes;
  }
  EXPECT_EQ(read, data.size());
  EXPECT_EQ(closes, 1);
  EXPECT_EQ(waitAndEnumerate(s, event, 30), -1) << "nothing more after the close";
  closesocket(s);
  WSACloseEvent(event);
}

TEST(SocketLayer, RefusedConnectIsReportedWithItsError) {
  std::uint16_t port;
  {
    // Takes a free port and gives it up at the end of the block, so nothing listens there when the
    // connect is made.
    Listener gone;
    port = gone.port();
  }
  SOCKET s = WSASocket(AF_INET, SOCK_STREAM, 0, nullptr, 0, WSA_FLAG_OVERLAPPED);
  WSAEVENT event = WSACreateEvent();
  WSAEventSelect(s, event, FD_CONNECT | FD_READ | FD_WRITE | FD_CLOSE);
  sockaddr_in to = loopback(port);
  WSAConnect(s, reinterpret_cast<sockaddr*>(&to), sizeof to, nullptr, nullptr, nullptr, nullptr);
  WSANETWORKEVENTS events;
  long found = 0;
  for (int i = 0; i < 5 && !(found & FD_CONNECT); ++i) found = waitAndEnumerate(s, event, 2000, &events);
  // Equality, not a bit test: a refused connect must not bring FD_WRITE or FD_CLOSE along.
  ASSERT_EQ(found, FD_CONNECT);
  EXPECT_EQ(events.iErrorCode[FD_CONNECT_BIT], WSAECONNREFUSED);
  EXPECT_EQ(waitAndEnumerate(s, event, 30), -1);
  closesocket(s);
  WSACloseEvent(event);
}

TEST(SocketLayer, ClosingASocketWakesItsWaiter) {
  SOCKET s = boundUdp();
  WSAEVENT event = WSACreateEvent();
  WSAEventSelect(s, event, FD_READ);
  // The selection itself sets the event, which would end the wait below before the close.
  WSAResetEvent(event);
  DWORD result = 0;
  WSAEVENT waits[1] = {event};
  std::thread waiter([&] { result = WSAWaitForMultipleEvents(1, waits, false, 5000, false); });
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  auto start = std::chrono::steady_clock::now();
  closesocket(s);
  waiter.join();
  EXPECT_EQ(result, WSA_WAIT_EVENT_0);
  // Well under the 5000 ms timeout, so the wake-up must have come from the close.
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(1000));
  WSANETWORKEVENTS events;
  EXPECT_EQ(WSAEnumNetworkEvents(s, event, &events), SOCKET_ERROR);
  WSACloseEvent(event);
}

TEST(SocketLayer, SendingToAClosedPeerFailsWithoutASignal) {
  Listener listener;
  SOCKET s = WSASocket(AF_INET, SOCK_STREAM, 0, nullptr, 0, WSA_FLAG_OVERLAPPED);
  sockaddr_in to = loopback(listener.port());
  WSAConnect(s, reinterpret_cast<sockaddr*>(&to), sizeof to, nullptr, nullptr, nullptr, nullptr);
  int peer = ::accept(listener.fd, nullptr, nullptr);
  ASSERT_GE(peer, 0);
  // Linger on with zero seconds makes close send a reset instead of an orderly end.
  linger hard{1, 0};
  ::setsockopt(peer, SOL_SOCKET, SO_LINGER, &hard, sizeof hard);
  ::close(peer);  // reset
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  char bytes[512] = {};
  WSABUF wsabuf{sizeof bytes, bytes};
  DWORD sent = 0;
  int failures = 0;
  // Linux typically gives ECONNRESET once and EPIPE for later sends, yet the error read after the
  // loop must still be WSAECONNRESET.
  for (int i = 0; i < 5; ++i) failures += WSASend(s, &wsabuf, 1, &sent, 0, nullptr, nullptr) == SOCKET_ERROR;
  EXPECT_GE(failures, 1) << "we are still alive, so no SIGPIPE";
  EXPECT_EQ(WSAGetLastError(), WSAECONNRESET);
  closesocket(s);
}
