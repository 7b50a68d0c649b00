// The game's traffic through the relay: the newest state of one object 200 times a
// second plus an event every 0.1 s, as the host sends its player state and rock events.
#pragma once

#include "tests/network/LossyRelay.h"

namespace StateStreamBench {

struct StreamCase {
  const char* name;
  RelayFixture::Faults faults;
  int blackoutMs = 0;         // the relay drops everything this long, mid-run
  bool silentPeer = false;    // the sender also streams to a peer that never answers
};

struct StreamOutcome {
  double ageP99Ms = 0;       // age of the newest state the receiver holds, sampled every 10 ms
  std::uint32_t eventsSent = 0;
  std::uint32_t eventsDelivered = 0;
  bool eventsExact = false;  // each event once, in order
};

StreamOutcome RunStream(const StreamCase& c, int seconds);

}  // namespace StateStreamBench
