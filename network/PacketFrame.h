// The frame every message travels in: u32 total length (clear), u32 sequence,
// u32 protocol id, payload; everything after the length word scrambled.
#pragma once

#include <cstdint>
#include <cstring>

namespace Zemtal {

constexpr std::uint32_t kFrameHeaderSize = 12;
constexpr std::uint32_t kPacketBufferSize = 4096;  // one receive, one ring slot, largest frame taken
constexpr std::uint32_t kMaxSendPayload = kPacketBufferSize - kFrameHeaderSize - 1;  // a sent frame is < 4096
constexpr std::uint32_t kMaxReceivedPayload = kPacketBufferSize - kFrameHeaderSize;
constexpr std::uint32_t kReassemblySize = 3 * kPacketBufferSize;
// The answer to every data datagram: u16 9999 then the u32 sequence of its first
// frame, neither framed nor scrambled; a bare 9999 (no frame to name) is understood too.
constexpr std::uint16_t kAcknowledgement = 9999;
constexpr std::uint32_t kAddressTextSize = 32;

inline void PutU16(std::uint8_t* p, std::uint16_t v) {
  p[0] = std::uint8_t(v);
  p[1] = std::uint8_t(v >> 8);
}
inline void PutU32(std::uint8_t* p, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = std::uint8_t(v >> (8 * i));
}
inline std::uint16_t GetU16(const std::uint8_t* p) { return std::uint16_t(p[0] | (p[1] << 8)); }
inline std::uint32_t GetU32(const std::uint8_t* p) {
  return std::uint32_t(p[0]) | (std::uint32_t(p[1]) << 8) | (std::uint32_t(p[2]) << 16) |
         (std::uint32_t(p[3]) << 24);
}

// Copies at most 31 characters and always terminates.
void CopyAddressText(char (&dst)[kAddressTextSize], const char* src);

struct PacketFrame {
  // Writes the scrambled frame into out (kPacketBufferSize bytes, zeroed first) and
  // returns its length, or 0 when the payload is missing or too long to send.
  static std::uint32_t build(std::uint8_t* out, std::uint32_t sequence, std::uint32_t protocol,
                             const std::uint8_t* payload, std::uint32_t payloadLength);
  // The same frame into exactly its length of out (frameLength bytes), nothing zeroed.
  static std::uint32_t frameLength(std::uint32_t payloadLength) { return payloadLength + kFrameHeaderSize; }
  static void write(std::uint8_t* out, std::uint32_t sequence, std::uint32_t protocol,
                    const std::uint8_t* payload, std::uint32_t payloadLength);
};

// Last accepted sequence of one datagram sender.
struct PeerSequence {
  char address[kAddressTextSize];
  std::uint16_t port;
  std::uint32_t lastSequence;
  std::uint64_t lastUse;  // 0 = free record
  bool admitted;          // named by the owner: never given to another sender
};

// Reassembly buffer and sequence rules of one session, on plain bytes.
class FrameReassembly {
 public:
  enum class Result {
    Frame,     // one accepted frame was taken
    NeedMore,  // no whole frame left (datagram: the rest of it is dropped)
    Broken,    // stream: impossible length; the buffer was emptied, the stream must close
  };

  // Fixed table: a sender not seen for longest gives its record to a new one, so
  // a flood of made-up sources costs nothing but their own records. Admitted
  // senders keep theirs.
  static constexpr int kPeerRecords = 16;
  // How far ahead of a sender's last taken sequence a frame may be. Its counter is
  // shared by all its peers and skips superseded and refused frames, yet never by
  // this much between two frames one peer takes; a forged far-ahead sequence would
  // otherwise make every real frame after it stale.
  static constexpr std::uint32_t kSequenceWindow = 1u << 16;

  FrameReassembly() { reset(); }

  void reset();        // buffer, count, last sequence and peer records
  void clearBuffer();  // the buffer only
  void clearPeers();

  std::uint32_t byteCount() const { return m_count; }
  std::uint32_t freeSpace() const { return kReassemblySize - m_count; }
  const std::uint8_t* data() const { return m_buffer; }
  // Appends at most the free space; returns the bytes taken.
  std::uint32_t append(const std::uint8_t* bytes, std::uint32_t count);
  // For receives straight into the buffer: tail() has freeSpace() bytes; commit adds
  // what was written there (false when count exceeds the free space).
  std::uint8_t* tail() { return m_buffer + m_count; }
  bool commit(std::uint32_t count);

  // payload must hold kMaxReceivedPayload bytes. Frames with a stale sequence are
  // consumed and skipped.
  Result extractStream(std::uint32_t& protocol, std::uint8_t* payload, std::uint32_t& payloadLength);
  // The buffer holds one datagram from the given sender; frames must lie wholly inside it.
  Result extractDatagram(std::uint32_t& protocol, std::uint8_t* payload, std::uint32_t& payloadLength,
                         const char* senderAddress, std::uint16_t senderPort);

  std::uint32_t lastStreamSequence() const { return m_lastSequence; }
  const PeerSequence* peerRecords() const { return m_peers; }

  // Once restricted, datagram frames are taken only from admitted senders. Admitting
  // a sender known before keeps its last sequence; forgetting one frees its record.
  void restrictSenders(bool restricted) { m_restricted = restricted; }
  bool admitSender(const char* address, std::uint16_t port);
  void forgetSender(const char* address, std::uint16_t port);
  // Datagram frames dropped for coming from a sender not admitted or from beyond the
  // window; neither moves any sender's window.
  std::uint64_t rejectedFrames() const { return m_rejected; }

 private:
  enum class Take { Frame, NeedMore, BadLength };
  Take takeFrame(std::uint32_t& sequence, std::uint32_t& protocol, std::uint8_t* payload,
                 std::uint32_t& payloadLength);
  bool acceptFromPeer(const char* address, std::uint16_t port, std::uint32_t sequence);
  PeerSequence* findRecord(const char* key, std::uint16_t port);

  std::uint8_t m_buffer[kReassemblySize];
  std::uint32_t m_count = 0;
  std::uint32_t m_lastSequence = 0;
  PeerSequence m_peers[kPeerRecords];
  std::uint64_t m_useClock = 0;
  bool m_restricted = false;
  std::uint64_t m_rejected = 0;
};

}  // namespace Zemtal
