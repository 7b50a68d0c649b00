// Plain POSIX sockets on 127.0.0.1 that play the other end in session tests.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <thread>
#include <vector>

namespace LoopbackPeer {

// Port 0 asks the kernel for a free port when the address is bound; portOf then finds out which
// one it chose.
inline sockaddr_in loopback(std::uint16_t port) {
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(port);
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  return a;
}

inline std::uint16_t portOf(int fd) {
  sockaddr_in a{};
  socklen_t n = sizeof a;
  getsockname(fd, reinterpret_cast<sockaddr*>(&a), &n);
  return ntohs(a.sin_port);
}

// Owns one socket for its lifetime, bound to loopback from construction, so port() can be handed
// to the other end before anything is sent.
struct Udp {
  int fd = -1;
  Udp() {
    fd = socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in a = loopback(0);
    bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
  }
  ~Udp() { close(fd); }
  std::uint16_t port() const { return portOf(fd); }
  void sendTo(std::uint16_t port, const std::vector<std::uint8_t>& bytes) const {
    sockaddr_in a = loopback(port);
    sendto(fd, bytes.data(), bytes.size(), 0, reinterpret_cast<sockaddr*>(&a), sizeof a);
  }
  // One datagram within timeoutMs, or false.
  bool receive(std::vector<std::uint8_t>& out, int timeoutMs, std::uint16_t* fromPort = nullptr) const {
    pollfd p{fd, POLLIN, 0};
    if (poll(&p, 1, timeoutMs) <= 0) return false;
    // Larger than any UDP datagram, so nothing is cut off; the buffer is trimmed to the received
    // size below. An empty datagram returns true with out empty.
    out.resize(70000);
    sockaddr_in from{};
    socklen_t n = sizeof from;
    ssize_t got = recvfrom(fd, out.data(), out.size(), 0, reinterpret_cast<sockaddr*>(&from), &n);
    if (got < 0) return false;
    out.resize(std::size_t(got));
    if (fromPort) *fromPort = ntohs(from.sin_port);
    return true;
  }
};

// A port that was free a moment ago (for endpoints that must be given one).
inline std::uint16_t freeUdpPort() {
  // The port is read before the probe's destructor closes the socket, which frees the port for the
  // caller to bind.
  Udp probe;
  return probe.port();
}

struct TcpListener {
  int fd = -1;
  TcpListener() {
    fd = socket(AF_INET, SOCK_STREAM, 0);
    int one = 1;
    setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    sockaddr_in a = loopback(0);
    bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
    // The kernel completes connections into this backlog, so a client can connect before the test
    // calls accept.
    listen(fd, 16);
  }
  ~TcpListener() { close(fd); }
  std::uint16_t port() const { return portOf(fd); }
  // Returns -1 on timeout or failure; otherwise the caller owns the new descriptor and must close
  // it.
  int accept(int timeoutMs) const {
    pollfd p{fd, POLLIN, 0};
    if (poll(&p, 1, timeoutMs) <= 0) return -1;
    return ::accept(fd, nullptr, nullptr);
  }
};

inline bool waitUntil(const std::function<bool()>& done, int timeoutMs) {
  auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  while (std::chrono::steady_clock::now() < end) {
    if (done()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  // One last check catches a condition that came true during the final sleep, and means done()
  // runs even when timeoutMs is 0.
  return done();
}

}  // namespace LoopbackPeer
