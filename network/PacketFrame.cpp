#include "network/PacketFrame.h"

#include "network/PacketScrambler.h"

namespace Zemtal {

void CopyAddressText(char (&dst)[kAddressTextSize], const char* src) {
  std::memset(dst, 0, sizeof dst);
  if (!src) return;
  for (std::uint32_t i = 0; i + 1 < kAddressTextSize && src[i]; ++i) dst[i] = src[i];
}

std::uint32_t PacketFrame::build(std::uint8_t* out, std::uint32_t sequence, std::uint32_t protocol,
                                 const std::uint8_t* payload, std::uint32_t payloadLength) {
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

void FrameReassembly::clearPeers() {
  std::memset(m_peers, 0, sizeof m_peers);
  m_useClock = 0;
}

std::uint32_t FrameReassembly::append(const std::uint8_t* bytes, std::uint32_t count) {
  if (!bytes) return 0;
  std::uint32_t taken = count < freeSpace() ? count : freeSpace();
  std::memcpy(m_buffer + m_count, bytes, taken);
  m_count += taken;
  return taken;
}

bool FrameReassembly::commit(std::uint32_t count) {
  if (count > freeSpace()) return false;
  m_count += count;
  return true;
}

FrameReassembly::Take FrameReassembly::takeFrame(std::uint32_t& sequence, std::uint32_t& protocol,
                                                 std::uint8_t* payload, std::uint32_t& payloadLength) {
  if (m_count < 4) return Take::NeedMore;
  const std::uint32_t length = GetU32(m_buffer);
  if (length < kFrameHeaderSize || length > kPacketBufferSize) return Take::BadLength;
  if (m_count < length) return Take::NeedMore;
  PacketScrambler::unscramble(m_buffer + 4, length - 4, m_buffer + 4);
  sequence = GetU32(m_buffer + 4);
  protocol = GetU32(m_buffer + 8);
  payloadLength = length - kFrameHeaderSize;
  std::memcpy(payload, m_buffer + kFrameHeaderSize, payloadLength);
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
        clearBuffer();
        return Result::Broken;
      case Take::Frame:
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
    if (takeFrame(sequence, protocol, payload, payloadLength) != Take::Frame) {
      clearBuffer();  // nothing of one datagram may join the next
      return Result::NeedMore;
    }
    if (acceptFromPeer(senderAddress, senderPort, sequence)) return Result::Frame;
  }
}

bool FrameReassembly::acceptFromPeer(const char* address, std::uint16_t port, std::uint32_t sequence) {
  char key[kAddressTextSize];
  CopyAddressText(key, address);
  ++m_useClock;
  PeerSequence* oldest = &m_peers[0];
  for (PeerSequence& peer : m_peers) {
    if (peer.lastUse != 0 && peer.port == port && std::strcmp(peer.address, key) == 0) {
      peer.lastUse = m_useClock;
      if (sequence <= peer.lastSequence) return false;
      peer.lastSequence = sequence;
      return true;
    }
    if (peer.lastUse < oldest->lastUse) oldest = &peer;
  }
  std::memcpy(oldest->address, key, sizeof key);
  oldest->port = port;
  oldest->lastSequence = sequence;
  oldest->lastUse = m_useClock;
  return true;
}

}  // namespace Zemtal
