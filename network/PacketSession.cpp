/*
 * Puts framing on top of a socket session. An outgoing payload is built into a frame in the
 * scratch buffer, copied into the write ring and sent from there by the base class; incoming bytes
 * land in the reassembly buffer and leave it through the extract calls. One receive can bring
 * several frames, so extraction is repeated until it returns false. The members take ThreadSync
 * before they touch this shared state.
 */
#include "network/PacketSession.h"

namespace Zemtal {

PacketSession::PacketSession() : m_reassembly(new FrameReassembly) {}

PacketSession::~PacketSession() { end(); }

bool PacketSession::begin() {
  // State from an earlier connection is wiped before the base session starts, so the first frame
  // again carries sequence 1 and an old broken mark does not carry over.
  ThreadSync lock;
  m_reassembly->reset();
  m_sendCounter = 0;
  m_streamBroken = false;
  m_writeRing.clear();
  return NetworkSession::begin();
}

bool PacketSession::end() {
  {
    // The inner block ends this lock's scope before NetworkSession::end is called.
    ThreadSync lock;
    m_reassembly->clearPeers();
  }
  return NetworkSession::end();
}

void PacketSession::clearPeerSequences() {
  ThreadSync lock;
  m_reassembly->clearPeers();
}

void PacketSession::restrictSenders(bool restricted) {
  ThreadSync lock;
  m_reassembly->restrictSenders(restricted);
}

bool PacketSession::admitSender(const char* address, std::uint16_t port) {
  ThreadSync lock;
  return m_reassembly->admitSender(address, port);
}

void PacketSession::forgetSender(const char* address, std::uint16_t port) {
  ThreadSync lock;
  m_reassembly->forgetSender(address, port);
}

std::uint64_t PacketSession::rejectedFrames() {
  ThreadSync lock;
  return m_reassembly->rejectedFrames();
}

bool PacketSession::stage(std::uint32_t protocol, const std::uint8_t* payload, std::uint32_t payloadLength,
                          std::uint8_t*& staged, std::uint32_t& length) {
  // A zero length passes if the pointer is not null and gives a 12-byte frame; the longest
  // payload, 4083 bytes, gives 4095.
  if (!payload || payloadLength > kMaxSendPayload) return false;
  // The number is used up even if the ring is full or the send is refused, so receivers can see
  // gaps but no number twice.
  ++m_sendCounter;
  length = PacketFrame::build(m_scratch, m_sendCounter, protocol, payload, payloadLength);
  // The ring holds its own copy, so the next frame can reuse the scratch buffer while this one
  // waits to be sent.
  staged = m_writeRing.push(this, m_scratch, length);
  return staged != nullptr;
}

bool PacketSession::sendDatagramPacket(const char* address, std::uint16_t port, std::uint32_t protocol,
                                       const std::uint8_t* payload, std::uint32_t payloadLength,
                                       std::uint32_t supersedeKey) {
  ThreadSync lock;
  std::uint8_t* staged = nullptr;
  std::uint32_t length = 0;
  if (!stage(protocol, payload, payloadLength, staged, length)) return false;
  if (queueReliable(length, address, port, staged, supersedeKey)) return true;
  // dropNewest takes back whatever was pushed last, which is why one lock spans staging, queueing
  // and this removal.
  m_writeRing.dropNewest();
  return false;
}

bool PacketSession::sendStreamPacket(const std::uint8_t* payload, std::uint32_t protocol,
                                     std::uint32_t payloadLength) {
  ThreadSync lock;
  std::uint8_t* staged = nullptr;
  std::uint32_t length = 0;
  if (!stage(protocol, payload, payloadLength, staged, length)) return false;
  if (send(length, staged)) return true;
  m_writeRing.dropNewest();
  return false;
}

bool PacketSession::releaseOldestWrite() {
  ThreadSync lock;
  return m_writeRing.dropOldest();
}

bool PacketSession::receiveStream() {
  ThreadSync lock;
  if (m_reassembly->freeSpace() == 0) {
    // Cannot happen while every whole frame is taken out; never read past the end.
    m_streamBroken = true;
    return false;
  }
  std::uint32_t count = 0;
  if (!receive(m_reassembly->tail(), m_reassembly->freeSpace(), count)) return false;
  return m_reassembly->commit(count);
}

bool PacketSession::receiveDatagram(char (&senderAddress)[kAddressTextSize], std::uint16_t& senderPort) {
  ThreadSync lock;
  // Emptied first, so leftovers of one datagram cannot be joined to bytes from another sender.
  m_reassembly->clearBuffer();
  std::uint32_t count = 0;
  if (!receiveFrom(senderAddress, senderPort, m_reassembly->tail(), m_reassembly->freeSpace(), count))
    return false;
  return m_reassembly->commit(count);
}

bool PacketSession::appendReceived(std::uint32_t byteCount) {
  ThreadSync lock;
  if (!socketHandle()) return false;
  // Too many bytes are refused whole, not cut short, because a gap in the stream would shift every
  // later frame boundary.
  if (byteCount > kPacketBufferSize || byteCount > m_reassembly->freeSpace()) {
    m_streamBroken = true;
    return false;
  }
  return m_reassembly->append(readBuffer(), byteCount) == byteCount;
}

bool PacketSession::extractStreamPacket(std::uint32_t& protocol, std::uint8_t* payload,
                                        std::uint32_t& payloadLength) {
  ThreadSync lock;
  FrameReassembly::Result result = m_reassembly->extractStream(protocol, payload, payloadLength);
  // The mark stays set through later calls until begin clears it.
  if (result == FrameReassembly::Result::Broken) m_streamBroken = true;
  return result == FrameReassembly::Result::Frame;
}

bool PacketSession::extractDatagramPacket(std::uint32_t& protocol, std::uint8_t* payload,
                                          std::uint32_t& payloadLength, const char* senderAddress,
                                          std::uint16_t senderPort) {
  ThreadSync lock;
  return m_reassembly->extractDatagram(protocol, payload, payloadLength, senderAddress, senderPort) ==
         FrameReassembly::Result::Frame;
}

bool PacketSession::streamBroken() {
  ThreadSync lock;
  return m_streamBroken;
}

std::uint32_t PacketSession::sendCounter() {
  ThreadSync lock;
  return m_sendCounter;
}

std::uint32_t PacketSession::stagedWrites() {
  ThreadSync lock;
  return m_writeRing.size();
}

}  // namespace Zemtal
