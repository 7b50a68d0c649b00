/*
 * Builds frames and cuts received bytes back into them: a plain 4-byte length, then sequence,
 * protocol and payload, scrambled together. Received bytes enter FrameReassembly through append or
 * commit, and an extract call is repeated until it stops returning a frame. Both extract calls
 * share takeFrame and differ in how they reject old frames: a stream keeps one last sequence,
 * datagrams keep one per sender in a fixed table. For datagrams the buffer must be drained with
 * the same sender before the next one is added.
 */
#include "network/PacketFrame.h"

#include "network/PacketScrambler.h"

namespace Zemtal {

// Text that is too long is cut to leave room for the terminator. The address keys are made through
// this function, so both sides of a comparison are cut alike.
void CopyAddressText(char (&dst)[kAddressTextSize], const char* src) {
  std::memset(dst, 0, sizeof dst);
  if (!src) return;
  for (std::uint32_t i = 0; i + 1 < kAddressTextSize && src[i]; ++i) dst[i] = src[i];
}

std::uint32_t PacketFrame::build(std::uint8_t* out, std::uint32_t sequence, std::uint32_t protocol,
                                 const std::uint8_t* payload, std::uint32_t payloadLength) {
  // A null payload is refused even with length 0, and 0 is returned for any refusal. Otherwise the
  // output must have room for kPacketBufferSize bytes, since that much is cleared whatever the
  // frame's length.
  if (!out || !payload || payloadLength > kMaxSendPayload) return 0;
  std::memset(out, 0, kPacketBufferSize);
  write(out, sequence, protocol, payload, payloadLength);
  return frameLength(payloadLength);
}

void PacketFrame::write(std::uint8_t* out, std::uint32_t sequence, std::uint32_t protocol,
                        const std::uint8_t* payload, std::uint32_t payloadLength) {
  const std::uint32_t length = frameLength(payloadLength);
  PutU32(out, length);
  PutU32(out + 4, sequence);
  PutU32(out + 8, protocol);
  if (payloadLength) std::memcpy(out + kFrameHeaderSize, payload, payloadLength);
  // Scrambled in place as the last step, once all fields are written. The length stays plain
  // because the receiver must know where the frame ends before it can unscramble it.
  PacketScrambler::scramble(out + 4, length - 4, out + 4);
}

void FrameReassembly::reset() {
  clearBuffer();
  m_lastSequence = 0;
  clearPeers();
}

void FrameReassembly::clearBuffer() {
  std::memset(m_buffer, 0, sizeof m_buffer);
  m_count = 0;
}

// Drops admissions along with sequences. A lastUse of 0 marks a free record, and the clock is
// raised before each use, so a record in use does not hold 0.
void FrameReassembly::clearPeers() {
  std::memset(m_peers, 0, sizeof m_peers);
  m_useClock = 0;
}

std::uint32_t FrameReassembly::append(const std::uint8_t* bytes, std::uint32_t count) {
  if (!bytes) return 0;
  // Takes only what fits and returns that number; the caller still holds the rest and can offer it
  // after extracting frames.
  std::uint32_t taken = count < freeSpace() ? count : freeSpace();
  std::memcpy(m_buffer + m_count, bytes, taken);
  m_count += taken;
  return taken;
}

bool FrameReassembly::commit(std::uint32_t count) {
  // Counts bytes already placed in the free part of the buffer, without copying. Unlike append it
  // takes all or nothing.
  if (count > freeSpace()) return false;
  m_count += count;
  return true;
}

FrameReassembly::Take FrameReassembly::takeFrame(std::uint32_t& sequence, std::uint32_t& protocol,
                                                 std::uint8_t* payload, std::uint32_t& payloadLength) {
  if (m_count < 4) return Take::NeedMore;
  const std::uint32_t length = GetU32(m_buffer);
  // The length comes from the other side and sizes the copies below, so it is checked before use.
  // The payload buffer must hold the largest frame less its header.
  if (length < kFrameHeaderSize || length > kPacketBufferSize) return Take::BadLength;
  if (m_count < length) return Take::NeedMore;
  // Unscrambled only when the whole frame is present, and removed in the same call, so no bytes
  // are unscrambled twice.
  PacketScrambler::unscramble(m_buffer + 4, length - 4, m_buffer + 4);
  sequence = GetU32(m_buffer + 4);
  protocol = GetU32(m_buffer + 8);
  payloadLength = length - kFrameHeaderSize;
  std::memcpy(payload, m_buffer + kFrameHeaderSize, payloadLength);
  // What follows moves to the front: with 100 bytes held and a frame of 60, the last 40 move to
  // offset 0 and bytes 40 to 99 are cleared.
  std::memmove(m_buffer, m_buffer + length, m_count - length);
  std::memset(m_buffer + (m_count - length), 0, length);
  m_count -= length;
  return Take::Frame;
}

FrameReassembly::Result FrameReassembly::extractStream(std::uint32_t& protocol, std::uint8_t* payload,
                                                       std::uint32_t& payloadLength) {
  if (!payload) return Result::NeedMore;
  for (;;) {
    std::uint32_t sequence = 0;
    switch (takeFrame(sequence, protocol, payload, payloadLength)) {
      case Take::NeedMore:
        return Result::NeedMore;
      case Take::BadLength:
        // After a bad length the start of the next frame is unknown, so all the buffered bytes go.
        // The last sequence is kept.
        clearBuffer();
        return Result::Broken;
      case Take::Frame:
        // Sequences must rise but may skip numbers. As the start value is 0, a frame with sequence
        // 0 is not accepted.
        if (sequence > m_lastSequence) {
          m_lastSequence = sequence;
          return Result::Frame;
        }
        break;  // stale: dropped, go on with what follows it
    }
  }
}

FrameReassembly::Result FrameReassembly::extractDatagram(std::uint32_t& protocol, std::uint8_t* payload,
                                                         std::uint32_t& payloadLength,
                                                         const char* senderAddress,
                                                         std::uint16_t senderPort) {
  if (!payload || !senderAddress) {
    clearBuffer();
    return Result::NeedMore;
  }
  for (;;) {
    std::uint32_t sequence = 0;
    // A bad length and an incomplete frame end alike: the rest of the datagram is dropped and
    // Broken is not reported, as the next datagram starts afresh.
    if (takeFrame(sequence, protocol, payload, payloadLength) != Take::Frame) {
      clearBuffer();  // nothing of one datagram may join the next
      return Result::NeedMore;
    }
    if (acceptFromPeer(senderAddress, senderPort, sequence)) return Result::Frame;
  }
}

PeerSequence* FrameReassembly::findRecord(const char* key, std::uint16_t port) {
  for (PeerSequence& peer : m_peers)
    if (peer.lastUse != 0 && peer.port == port && std::strcmp(peer.address, key) == 0) return &peer;
  return nullptr;
}

bool FrameReassembly::admitSender(const char* address, std::uint16_t port) {
  if (!address) return false;
  char key[kAddressTextSize];
  CopyAddressText(key, address);
  if (PeerSequence* peer = findRecord(key, port)) {
    // A sender already on record keeps its last sequence, so admitting it does not let old frames
    // in again.
    peer->admitted = true;
    return true;
  }
  for (PeerSequence& peer : m_peers)
    if (!peer.admitted) {
      // A free record, else the one unused for longest among those not admitted.
      PeerSequence* chosen = &peer;
      for (PeerSequence& other : m_peers)
        if (!other.admitted && other.lastUse < chosen->lastUse) chosen = &other;
      std::memcpy(chosen->address, key, sizeof key);
      chosen->port = port;
      chosen->lastSequence = 0;
      chosen->lastUse = ++m_useClock;
      chosen->admitted = true;
      return true;
    }
  return false;  // every record holds an admitted sender
}

void FrameReassembly::forgetSender(const char* address, std::uint16_t port) {
  if (!address) return;
  char key[kAddressTextSize];
  CopyAddressText(key, address);
  // Clearing the record frees it and ends the admission; while restricted, further frames from
  // this sender are rejected.
  if (PeerSequence* peer = findRecord(key, port)) std::memset(peer, 0, sizeof *peer);
}

bool FrameReassembly::acceptFromPeer(const char* address, std::uint16_t port, std::uint32_t sequence) {
  char key[kAddressTextSize];
  CopyAddressText(key, address);
  ++m_useClock;
  if (PeerSequence* peer = findRecord(key, port)) {
    if (m_restricted && !peer->admitted) {
      ++m_rejected;
      return false;
    }
    // Even a stale frame counts as use, so an active sender is less likely to lose its record to a
    // new one.
    peer->lastUse = m_useClock;
    // Duplicates and late frames are dropped without counting as rejected. Past this test the
    // sequence is the larger one, so the subtraction below cannot wrap.
    if (sequence <= peer->lastSequence) return false;
    // An admitted sender's first frame sets its window wherever it is.
    if (peer->lastSequence != 0 && sequence - peer->lastSequence > kSequenceWindow) {
      ++m_rejected;
      return false;
    }
    peer->lastSequence = sequence;
    return true;
  }
  if (m_restricted) {
    ++m_rejected;
    return false;
  }
  // A new sender takes a free record, which has the lowest lastUse, or else the least recently
  // used one. Admitted senders are not displaced, so when they fill the table the frame is
  // rejected.
  PeerSequence* oldest = nullptr;
  for (PeerSequence& peer : m_peers)
    if (!peer.admitted && (!oldest || peer.lastUse < oldest->lastUse)) oldest = &peer;
  if (!oldest) {
    ++m_rejected;
    return false;
  }
  std::memcpy(oldest->address, key, sizeof key);
  oldest->port = port;
  oldest->lastSequence = sequence;
  oldest->lastUse = m_useClock;
  oldest->admitted = false;
  return true;
}

}  // namespace Zemtal
