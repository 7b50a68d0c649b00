// The server's build of the networking library's sessions: one TCP socket driven by
// the completion port (accept, receive, send), with the shared framing rules. No
// event threads, no datagrams, no reliable sender.
#pragma once

#include <cstdint>

#include "network/MultiThreadSync.h"
#include "network/PacketFrame.h"
#include "network/PacketRing.h"
#include "platform/net/iocp/CompletionPort.h"

namespace ZemtalServer {

constexpr std::uint16_t kServerPort = 11550;

enum IoKind : std::uint32_t { IoAccept = 1, IoRead = 2, IoWrite = 3 };

class NetworkSession;

// Extended overlapped record. A record stays with its operation until the worker has
// handled the completion, and carries the generation of the connection it was issued
// for, so a late completion of an earlier connection is recognised as stale.
struct IoRecord {
  OVERLAPPED overlapped;
  std::uint32_t kind;
  NetworkSession* owner;
  std::uint32_t generation;
  std::uint32_t index;
  bool inUse;
  // A send that completed at once has already given its ring slot back.
  bool slotReleased;
};

class NetworkSession : public Zemtal::MultiThreadSync<NetworkSession> {
 public:
  // A record stays taken until the worker reaches its completion, and the worker may
  // lag: while it handles one receive (at most 170 positions, each sent to nine
  // players) the completions of the others' receives wait behind it. Ten receives'
  // worth per player, with room for the late completions of a previous connection.
  static constexpr std::uint32_t kRecordCount = 4096;

  NetworkSession();
  virtual ~NetworkSession();
  NetworkSession(const NetworkSession&) = delete;
  NetworkSession& operator=(const NetworkSession&) = delete;

  bool begin();
  bool end();
  bool tcpBind();
  bool tcpListen();
  // The system's error number of the last failed tcpListen (0 when none failed).
  int lastError() const { return m_lastError; }
  bool acceptOn(SOCKET listenSocket);
  bool postReceive();
  // immediate (optional) tells whether every byte was written before it returned.
  bool send(std::uint32_t length, const std::uint8_t* bytes, bool* immediate = nullptr);
  void remoteAddress(char* address, std::uint16_t* port);
  SOCKET socketHandle();

  // Each connection (begin to end) has its own number.
  std::uint32_t generation();
  // Hands a completed record back; the worker calls it for every completion.
  void releaseRecord(IoRecord* record);
  std::uint8_t* readBuffer() { return m_readBuffer; }

 protected:
  IoRecord* takeRecord(IoKind kind);

  IoRecord m_records[kRecordCount];
  std::uint32_t m_freeRecords[kRecordCount];
  std::uint32_t m_freeCount = 0;
  std::uint8_t m_readBuffer[Zemtal::kPacketBufferSize];
  SOCKET m_socket = 0;
  std::uint32_t m_generation = 0;
  int m_lastError = 0;
};

class PacketSession : public NetworkSession {
 public:
  PacketSession();
  ~PacketSession() override;

  bool begin();
  bool end();
  // Appends a completed receive; false when the session has no socket or the bytes do
  // not fit.
  bool appendReceived(std::uint32_t byteCount);
  enum class Extract { Frame, None, Broken };
  Extract extractStreamPacket(std::uint32_t& protocol, std::uint8_t* payload, std::uint32_t& payloadLength);
  // Frames are staged in order; frames staged between two flushes leave in one send
  // (a send per ring slot), so their bytes and order on the wire are unchanged.
  bool queueStreamPacket(const std::uint8_t* payload, std::uint32_t protocol, std::uint32_t payloadLength);
  // Sends every staged frame not sent yet; false when the session could not send.
  bool flushWrites();
  // Queue and flush at once.
  bool sendStreamPacket(const std::uint8_t* payload, std::uint32_t protocol, std::uint32_t payloadLength);
  // At a completed write; nothing when that send had already released its slot.
  void releaseOldestWrite(const IoRecord* record = nullptr);
  std::uint32_t pendingWrites();

 private:
  // Caller holds the session lock.
  void dropOldestWrite();

  Zemtal::FrameReassembly m_reassembly;
  Zemtal::PacketRing m_writeRing;
  std::uint32_t m_sendCounter = 0;
  std::uint32_t m_unsentSlots = 0;  // the newest slots of the ring, not handed to a send yet
};

}  // namespace ZemtalServer
