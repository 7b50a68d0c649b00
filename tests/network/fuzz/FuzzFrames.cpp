// Feeds arbitrary bytes to the frame extractors: as a stream cut into pieces the
// input itself chooses, and as datagrams from a few senders.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "network/PacketFrame.h"

using namespace Zemtal;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // Kept between inputs to save the set-up, and reset each time so that a result depends on the
  // current input alone.
  static auto stream = std::make_unique<FrameReassembly>();
  static auto datagrams = std::make_unique<FrameReassembly>();
  stream->reset();
  datagrams->reset();
  std::vector<std::uint8_t> payload(kMaxReceivedPayload);
  std::size_t at = 0;
  while (at < size) {
    // One input byte sets the size of the next piece, from 1 to 63 * 97 + 1 = 6112 bytes; a byte
    // of 2 gives 195. What is left of the input limits it, down to 0 when the control byte is the
    // last one.
    const std::size_t piece = 1 + (data[at] % 64) * 97;
    ++at;
    std::size_t n = piece < size - at ? piece : size - at;
    std::uint32_t taken = stream->append(data + at, std::uint32_t(n));
    if (stream->byteCount() > kReassemblySize) __builtin_trap();
    std::uint32_t protocol, length;
    FrameReassembly::Result result;
    while ((result = stream->extractStream(protocol, payload.data(), length)) == FrameReassembly::Result::Frame)
      if (length > kMaxReceivedPayload) __builtin_trap();
    if (result == FrameReassembly::Result::Broken && stream->byteCount() != 0) __builtin_trap();
    // A full buffer that holds no complete frame would refuse all later pieces, so it is emptied
    // to go on.
    if (taken == 0 && stream->freeSpace() == 0) stream->clearBuffer();

    datagrams->clearBuffer();
    datagrams->append(data + at, std::uint32_t(n));
    const char* senders[] = {"127.0.0.1", "127.0.0.2", "10.0.0.1"};
    const char* sender = senders[n % 3];
    while (datagrams->extractDatagram(protocol, payload.data(), length, sender, std::uint16_t(n % 5)) ==
           FrameReassembly::Result::Frame)
      if (length > kMaxReceivedPayload) __builtin_trap();
    // A datagram stands alone: whatever its bytes were, nothing may stay behind to run into the
    // next one.
    if (datagrams->byteCount() != 0) __builtin_trap();
    at += n;
  }
  return 0;
}
