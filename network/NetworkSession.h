#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>
#include <thread>

#include "network/MultiThreadSync.h"
#include "network/PacketFrame.h"
#include "network/PacketRing.h"
#include "platform/net/Sockets.h"

namespace Zemtal {

// One socket with its reliable-UDP sender. Every operation holds the class lock.
class NetworkSession : public MultiThreadSync<NetworkSession> {
 public:
  enum IoKind : std::uint32_t { IoAccept = 1, IoRead = 2, IoWrite = 3 };

  struct OverlappedEx {
    WSAOVERLAPPED overlapped;
    std::uint32_t kind;
    NetworkSession* owner;
  };

  // Reliable-UDP timing. A datagram is resent until acknowledged, at most resendMs
  // apart and sooner once the round trip to the peer is known; after giveUpMs it is
  // dropped with a warning so a departed peer blocks nobody.
  // An acknowledgement names the frame it answers (its sequence after the 9999), so
  // only that frame is released. A bare 2-byte acknowledgement names nothing: it is
  // matched to a copy sent no longer than ackWindowMs before it, by count, so a late
  // one from an earlier resend cannot release the datagram after it.
  struct ReliableTiming {
    std::uint32_t resendMs = 10;
    std::uint32_t giveUpMs = 2000;
    std::uint32_t ackWindowMs = 250;
  };

  NetworkSession();
  virtual ~NetworkSession();
  NetworkSession(const NetworkSession&) = delete;
  NetworkSession& operator=(const NetworkSession&) = delete;

  bool begin();
  // Closes the socket and stops the sender; waits for the sender unless called on it.
  bool end();
  bool tcpBind();
  bool tcpConnect(const char* address, std::uint16_t port);
  bool udpOpen(std::uint16_t port);

  // One receive of at most min(4096, capacity) bytes copied to destination; count 0
  // when nothing was there. A socket error ends the session.
  bool receive(std::uint8_t* destination, std::uint32_t capacity, std::uint32_t& count);
  // One datagram. Data datagrams are acknowledged to their sender and reported;
  // acknowledgements, datagrams under 2 bytes, oversized and transient failures are
  // not (false), and only a real socket error ends the session.
  bool receiveFrom(char (&senderAddress)[kAddressTextSize], std::uint16_t& senderPort,
                   std::uint8_t* destination, std::uint32_t capacity, std::uint32_t& count);
  bool sendTo(const char* address, std::uint16_t port, const std::uint8_t* bytes, std::uint32_t length);
  // Stream send; false (session kept) when the socket cannot take the bytes now.
  bool send(std::uint32_t length, const std::uint8_t* bytes);
  bool queueReliable(std::uint32_t length, const char* address, std::uint16_t port,
                     const std::uint8_t* bytes);

  std::uint16_t localPort();
  SOCKET socketHandle();

  void setReliableTiming(const ReliableTiming& timing);
  // True once the session was ended by a socket error rather than by its owner.
  bool endedByError();
  // Waits for the sender thread to finish and frees its events; a no-op on the
  // sender thread itself. Never called with the session lock held.
  void joinSender();

 protected:
  // Closes the socket and tells the sender to stop, without waiting for anything:
  // safe from the session's own threads and with the session lock held.
  bool closeSession();
  void endAfterError();
  const std::uint8_t* readBuffer() const { return m_readBuffer; }

 private:
  struct Ack {
    std::uint32_t address;  // network order
    std::uint16_t port;     // network order
    std::uint64_t atMs;
    bool named;             // carries the sequence of the frame it answers
    std::uint32_t sequence;
  };
  struct Copy {
    std::uint32_t address;
    std::uint16_t port;
    std::uint64_t sentMs;
    std::uint64_t datagram;
  };
  static constexpr int kAckQueue = 64;
  static constexpr int kCopies = 512;

  void reliableSenderLoop();
  bool sendCurrentUntilAcknowledged(const std::uint8_t* bytes, std::uint32_t length, const char* address,
                                    std::uint16_t port);
  // Under the lock: whether an acknowledgement answers the datagram in flight.
  bool takeAcknowledgement(std::uint64_t datagram, bool named, std::uint32_t sequence);
  std::uint64_t resendIntervalUs() const;  // under the lock
  void sampleRoundTrip(std::uint64_t us);   // under the lock
  void recordCopy(std::uint32_t address, std::uint16_t port, std::uint64_t datagram);

  OverlappedEx m_acceptRecord;
  OverlappedEx m_readRecord;
  OverlappedEx m_writeRecord;
  std::uint8_t m_readBuffer[kPacketBufferSize];
  sockaddr_in m_sourceAddress;
  SOCKET m_socket = 0;

  std::thread m_sender;
  std::atomic<std::thread::id> m_senderId{};
  std::mutex m_joinLock;
  WSAEVENT m_readyEvent = nullptr;
  WSAEVENT m_stopEvent = nullptr;
  WSAEVENT m_sendAvailableEvent = nullptr;
  WSAEVENT m_acknowledgedEvent = nullptr;
  PacketRing m_reliableRing;
  bool m_busy = false;
  bool m_endedByError = false;
  ReliableTiming m_timing;

  Ack m_acks[kAckQueue];
  int m_ackCount = 0;
  Copy m_copies[kCopies];
  int m_copyCount = 0;
  std::uint64_t m_datagramCounter = 0;
  // Smoothed round trip and its deviation, in microseconds; 0 before the first sample.
  std::uint64_t m_smoothedRttUs = 0;
  std::uint64_t m_rttDeviationUs = 0;
};

}  // namespace Zemtal
