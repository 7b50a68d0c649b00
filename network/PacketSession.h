#pragma once

#include <cstdint>
#include <memory>

#include "network/NetworkSession.h"
#include "network/PacketFrame.h"
#include "network/PacketRing.h"

namespace Zemtal {

// A session that speaks in frames: builds, scrambles and stages outgoing frames and
// takes incoming ones apart under the sequence rules.
class PacketSession : public NetworkSession {
 public:
  PacketSession();
  ~PacketSession() override;

  bool begin();
  // Empties the sender records and ends the socket session.
  bool end();
  void clearPeerSequences();
  // See FrameReassembly: datagram frames only from admitted senders, once restricted.
  void restrictSenders(bool restricted);
  bool admitSender(const char* address, std::uint16_t port);
  void forgetSender(const char* address, std::uint16_t port);
  std::uint64_t rejectedFrames();

  // Frame, scramble, stage in the write ring and queue on the reliable sender (see
  // queueReliable for supersedeKey). A refused send takes its staged frame back out
  // of the write ring.
  bool sendDatagramPacket(const char* address, std::uint16_t port, std::uint32_t protocol,
                          const std::uint8_t* payload, std::uint32_t payloadLength, std::uint32_t supersedeKey = 0);
  // The same on the stream socket.
  bool sendStreamPacket(const std::uint8_t* payload, std::uint32_t protocol, std::uint32_t payloadLength);
  bool releaseOldestWrite();

  // One receive appended to the reassembly buffer. A full buffer marks the stream broken.
  bool receiveStream();
  // One datagram, which replaces whatever the buffer held.
  bool receiveDatagram(char (&senderAddress)[kAddressTextSize], std::uint16_t& senderPort);
  // Appends byteCount bytes of the read buffer (a receive completed elsewhere).
  bool appendReceived(std::uint32_t byteCount);

  // payload must hold kMaxReceivedPayload bytes. Stale frames are skipped; false when
  // no accepted frame is left.
  bool extractStreamPacket(std::uint32_t& protocol, std::uint8_t* payload, std::uint32_t& payloadLength);
  bool extractDatagramPacket(std::uint32_t& protocol, std::uint8_t* payload, std::uint32_t& payloadLength,
                             const char* senderAddress, std::uint16_t senderPort);

  // True once the stream met an impossible frame length or filled the buffer
  // without a whole frame; the stream cannot be trusted after that and must close.
  bool streamBroken();
  std::uint32_t sendCounter();
  std::uint32_t stagedWrites();

 private:
  bool stage(std::uint32_t protocol, const std::uint8_t* payload, std::uint32_t payloadLength,
             std::uint8_t*& staged, std::uint32_t& length);

  std::unique_ptr<FrameReassembly> m_reassembly;
  std::uint32_t m_sendCounter = 0;
  PacketRing m_writeRing;
  std::uint8_t m_scratch[kPacketBufferSize];
  bool m_streamBroken = false;
};

}  // namespace Zemtal
