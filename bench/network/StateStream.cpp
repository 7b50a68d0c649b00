#include "bench/network/StateStream.h"

#include <algorithm>
#include <chrono>
#include <cstring>
#include <memory>
#include <thread>
#include <vector>

using namespace RelayFixture;

namespace StateStreamBench {
namespace {

constexpr std::uint32_t kStateProtocol = 0x10000003;
constexpr std::uint32_t kEventProtocol = 0x10000004;

std::uint64_t NowUs() {
  return std::uint64_t(std::chrono::duration_cast<std::chrono::microseconds>(
                           std::chrono::steady_clock::now().time_since_epoch())
                           .count());
}

}  // namespace

StreamOutcome RunStream(const StreamCase& c, int seconds) {
  StreamOutcome outcome;
  auto receiver = std::make_unique<QuietSession>();
  auto sender = std::make_unique<QuietSession>();
  if (!receiver->udpBegin(LoopbackPeer::freeUdpPort()) || !sender->udpBegin(LoopbackPeer::freeUdpPort())) return outcome;
  LossyRelay relay(receiver->packetSession().localPort(), c.faults);
  LoopbackPeer::Udp silent;  // bound, never read: no refusal tells the sender it is gone
  PacketSession& out = sender->packetSession();

  std::vector<std::uint32_t> events;
  std::uint64_t newestStateUs = 0;
  std::vector<double> ages;
  auto drain = [&] {
    void* owner;
    std::uint32_t protocol, length;
    std::uint8_t bytes[kPacketBufferSize];
    char address[32];
    std::uint16_t port;
    while (receiver->readRing().popReceivedFrom(&owner, &protocol, bytes, &length, address, &port)) {
      if (protocol == kStateProtocol && length >= 8) {
        std::uint64_t sentUs;
        std::memcpy(&sentUs, bytes, 8);
        newestStateUs = std::max(newestStateUs, sentUs);
      } else if (protocol == kEventProtocol && length >= 4) {
        std::uint32_t index;
        std::memcpy(&index, bytes, 4);
        events.push_back(index);
      }
    }
  };
  auto send = [&](std::uint32_t protocol, const std::uint8_t* payload, std::uint32_t length, std::uint32_t key) {
    bool taken = out.sendDatagramPacket("127.0.0.1", relay.frontPort(), protocol, payload, length, key);
    if (taken) out.releaseOldestWrite();
    if (c.silentPeer && out.sendDatagramPacket("127.0.0.1", silent.port(), protocol, payload, length, key))
      out.releaseOldestWrite();
    return taken;
  };

  const std::uint64_t start = NowUs();
  const std::uint64_t end = start + std::uint64_t(seconds) * 1000000;
  const std::uint64_t blackoutAt = start + (end - start) / 2;
  std::uint64_t nextState = start, nextEvent = start, nextSample = start;
  bool down = false;
  for (std::uint64_t now = NowUs(); now < end; now = NowUs()) {
    if (c.blackoutMs > 0) {
      const bool shouldBeDown = now >= blackoutAt && now < blackoutAt + std::uint64_t(c.blackoutMs) * 1000;
      if (shouldBeDown != down) relay.setDown(down = shouldBeDown);
    }
    if (now >= nextState) {
      std::uint8_t payload[8];
      std::memcpy(payload, &now, 8);
      send(kStateProtocol, payload, 8, kStateProtocol);
      nextState += 5000;
    }
    if (now >= nextEvent) {
      std::uint8_t payload[4];
      std::memcpy(payload, &outcome.eventsSent, 4);
      if (send(kEventProtocol, payload, 4, 0)) ++outcome.eventsSent;
      nextEvent += 100000;
    }
    drain();
    if (now >= nextSample) {
      if (newestStateUs != 0) ages.push_back(double(now - newestStateUs) / 1000.0);
      nextSample += 10000;
    }
    std::this_thread::sleep_for(std::chrono::microseconds(200));
  }
  relay.setDown(false);
  // Whatever is still on its way may come in; nothing more is sent.
  const std::uint64_t settle = NowUs() + 3000000;
  while (events.size() < outcome.eventsSent && NowUs() < settle) {
    drain();
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  drain();
  outcome.eventsDelivered = std::uint32_t(events.size());
  outcome.eventsExact = events.size() == outcome.eventsSent;
  for (std::uint32_t i = 0; outcome.eventsExact && i < events.size(); ++i) outcome.eventsExact = events[i] == i;
  if (!ages.empty()) {
    std::sort(ages.begin(), ages.end());
    outcome.ageP99Ms = ages[std::min(ages.size() - 1, ages.size() * 99 / 100)];
  }
  sender->end();
  receiver->end();
  return outcome;
}

}  // namespace StateStreamBench
