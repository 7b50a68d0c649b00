// A lossy, repeating, reordering datagram relay between two reliable-UDP sessions on
// loopback, for the relay tests and the reliable-UDP benchmark.
#pragma once

#include <poll.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <map>
#include <random>
#include <thread>
#include <vector>

#include "network/ClientSession.h"
#include "tests/network/LoopbackPeer.h"

namespace RelayFixture {

using namespace Zemtal;
using Bytes = std::vector<std::uint8_t>;

class QuietSession : public ClientSession {
 public:
  ~QuietSession() override { end(); }
  void OnIoConnected() override {}
  void OnIoDisconnected() override {}
};

// What the relay does to each datagram, in both directions.
struct Faults {
  int lossPercent = 0;
  int maxDelayMs = 0;        // every datagram waits up to this long
  int duplicatePercent = 0;  // sent twice
  int holdBackPercent = 0;   // held for holdBackMs, so later ones overtake it
  int holdBackMs = 0;
  int fixedDelayMs = 0;  // every datagram waits this long first: a link's latency, one way
};

// Forwards datagrams between a sender (who talks to front) and a target port (reached
// from back), dropping, repeating and delaying both directions, so copies and their
// answers overtake each other.
class LossyRelay {
 public:
  LossyRelay(std::uint16_t target, int lossPercent, int maxDelayMs)
      : LossyRelay(target, Faults{lossPercent, maxDelayMs, 0, 0, 0}) {}
  LossyRelay(std::uint16_t target, const Faults& faults)
      : m_target(target), m_faults(faults), m_thread([this] { run(); }) {}
  ~LossyRelay() {
    m_stop = true;
    m_thread.join();
  }
  std::uint16_t frontPort() const { return m_front.port(); }
  void setDown(bool down) { m_down = down; }  // drops everything while down
  int seen() const { return m_seen; }  // datagrams taken in, both ways
  int dropped() const { return m_dropped; }
  int reordered() const { return m_reordered; }

 private:
  using Clock = std::chrono::steady_clock;
  struct Pending {
    const LoopbackPeer::Udp* via;
    std::uint16_t to;
    Bytes bytes;
    std::uint64_t serial;
  };

  void schedule(const LoopbackPeer::Udp* via, std::uint16_t to, const Bytes& bytes) {
    ++m_seen;
    if (m_down || int(m_random() % 100) < m_faults.lossPercent) {
      ++m_dropped;
      return;
    }
    const int copies = int(m_random() % 100) < m_faults.duplicatePercent ? 2 : 1;
    for (int i = 0; i < copies; ++i) {
      auto at = Clock::now() + std::chrono::milliseconds(m_faults.fixedDelayMs) +
                std::chrono::microseconds(m_random() % (m_faults.maxDelayMs * 1000 + 1));
      if (int(m_random() % 100) < m_faults.holdBackPercent) at += std::chrono::milliseconds(m_faults.holdBackMs);
      m_pending.emplace(at, Pending{via, to, bytes, m_serial++});
    }
  }

  void run() {
    std::uint64_t lastSent = 0;
    while (!m_stop) {
      pollfd fds[2] = {{m_front.fd, POLLIN, 0}, {m_back.fd, POLLIN, 0}};
      // A short wait: held-back datagrams must leave on time, not a millisecond late.
      timespec wait{0, 100000};
      ppoll(fds, 2, &wait, nullptr);
      Bytes got;
      std::uint16_t from = 0;
      if ((fds[0].revents & POLLIN) && m_front.receive(got, 0, &from)) {
        m_sender = from;
        schedule(&m_back, m_target, got);
      }
      if ((fds[1].revents & POLLIN) && m_back.receive(got, 0, &from) && m_sender)
        schedule(&m_front, m_sender, got);
      while (!m_pending.empty() && m_pending.begin()->first <= Clock::now()) {
        Pending& p = m_pending.begin()->second;
        if (p.serial < lastSent) ++m_reordered;
        lastSent = p.serial;
        p.via->sendTo(p.to, p.bytes);
        m_pending.erase(m_pending.begin());
      }
    }
  }

  LoopbackPeer::Udp m_front, m_back;
  std::uint16_t m_target;
  std::uint16_t m_sender = 0;
  Faults m_faults;
  std::mt19937 m_random{20261221};
  std::multimap<Clock::time_point, Pending> m_pending;
  std::uint64_t m_serial = 0;
  std::atomic<int> m_seen{0};
  std::atomic<int> m_dropped{0};
  std::atomic<int> m_reordered{0};
  std::atomic<bool> m_stop{false};
  std::atomic<bool> m_down{false};
  std::thread m_thread;
};

}  // namespace RelayFixture
