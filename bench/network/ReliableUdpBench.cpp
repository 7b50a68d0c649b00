// Reliable UDP through a loopback relay: 20,000 datagrams one way, first over a clean
// relay, then through 30% loss, 25% duplication and 10% hold-back (3 ms) both ways.
// Prints, per case, whether every datagram arrived exactly once and in order, and
//   rate <case> <datagrams a second>
//   ratio faulty <clean rate / faulty rate>
// Then the game's state stream (see StateStream.h) through each impairment:
//   age_p99_ms <case> <ms>
//   events <case> <delivered>/<sent>
#include <chrono>
#include <cstdio>
#include <memory>
#include <vector>

#include "bench/network/StateStream.h"
#include "tests/network/LossyRelay.h"

using namespace RelayFixture;

namespace {

struct Outcome {
  double rate = 0;
  bool exact = false;
};

Outcome Run(const Faults& faults, std::uint32_t count) {
  auto receiver = std::make_unique<QuietSession>();
  auto sender = std::make_unique<QuietSession>();
  if (!receiver->udpBegin(LoopbackPeer::freeUdpPort()) || !sender->udpBegin(LoopbackPeer::freeUdpPort())) return {};
  LossyRelay relay(receiver->packetSession().localPort(), faults);
  std::vector<std::uint32_t> got;
  got.reserve(count);
  std::uint32_t queued = 0;
  const auto start = std::chrono::steady_clock::now();
  const auto deadline = start + std::chrono::seconds(120);
  while (got.size() < count && std::chrono::steady_clock::now() < deadline) {
    // The sender's queue is bounded: keep it topped up, as a game sending every frame does.
    while (queued < count && queued < got.size() + 400) {
      std::uint8_t payload[8] = {std::uint8_t(queued), std::uint8_t(queued >> 8), std::uint8_t(queued >> 16), 0x5A};
      if (!sender->packetSession().sendDatagramPacket("127.0.0.1", relay.frontPort(), 0x10000003, payload, 8)) break;
      sender->packetSession().releaseOldestWrite();
      ++queued;
    }
    void* owner;
    std::uint32_t protocol, length;
    std::uint8_t bytes[kPacketBufferSize];
    char address[32];
    std::uint16_t port;
    bool any = false;
    while (receiver->readRing().popReceivedFrom(&owner, &protocol, bytes, &length, address, &port)) {
      got.push_back(std::uint32_t(bytes[0] | (bytes[1] << 8) | (bytes[2] << 16)));
      any = true;
    }
    if (!any) std::this_thread::sleep_for(std::chrono::microseconds(200));
  }
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  Outcome outcome;
  outcome.rate = double(got.size()) / seconds;
  outcome.exact = got.size() == count;
  for (std::uint32_t i = 0; outcome.exact && i < count; ++i) outcome.exact = got[i] == i;
  sender->end();
  receiver->end();
  return outcome;
}

}  // namespace

int main() {
  constexpr std::uint32_t kCount = 20000;
  const Outcome clean = Run(Faults{}, kCount);
  const Outcome faulty = Run(Faults{30, 0, 25, 10, 3}, kCount);
  std::printf("exact clean %s\nexact faulty %s\n", clean.exact ? "yes" : "no", faulty.exact ? "yes" : "no");
  std::printf("rate clean %.0f\nrate faulty %.0f\n", clean.rate, faulty.rate);
  std::printf("ratio faulty %.2f\n", faulty.rate > 0 ? clean.rate / faulty.rate : 0.0);

  using StateStreamBench::StreamCase;
  const StreamCase cases[] = {
      {"clean", Faults{}},
      {"loss30", Faults{30, 0, 0, 0, 0}},
      {"dup25_hold10_3ms", Faults{0, 0, 25, 10, 3}},
      {"blackout150ms", Faults{}, 150},
      {"delay50ms_loss5", Faults{5, 0, 0, 0, 0, 50}},
      {"reorder", Faults{0, 8, 0, 0, 0}},
      {"silent_peer", Faults{}, 0, true},
  };
  bool eventsExact = true;
  for (const StreamCase& c : cases) {
    const StateStreamBench::StreamOutcome o = StateStreamBench::RunStream(c, 4);
    std::printf("age_p99_ms %s %.1f\n", c.name, o.ageP99Ms);
    std::printf("events %s %u/%u%s\n", c.name, o.eventsDelivered, o.eventsSent, o.eventsExact ? "" : " (not exact or not in order)");
    eventsExact = eventsExact && o.eventsExact;
  }
  return clean.exact && faulty.exact && eventsExact ? 0 : 1;
}
