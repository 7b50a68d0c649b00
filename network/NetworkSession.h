#pragma once

#include <atomic>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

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

  // Reliable-UDP timing. Every peer has its own queue and one datagram in flight,
  // resent until acknowledged: first after resendMs (sooner once the round trip to
  // the peer is known), then at doubling intervals up to resendCeilingMs, and at the
  // first interval again once the peer answers. A peer that answers nothing for
  // giveUpMs while a datagram waits is removed with a warning, its queue dropped,
  // and refused until it sends something again or admitPeer; so a silent or
  // departed peer delays nobody else.
  // An acknowledgement names the frame it answers (its sequence after the 9999), so
  // only that frame is released. A bare 2-byte acknowledgement names nothing: it is
  // matched to a copy sent to that peer no longer than ackWindowMs before it, by
  // count, so a late one from an earlier resend cannot release the datagram after it.
  struct ReliableTiming {
    std::uint32_t resendMs = 10;
    std::uint32_t giveUpMs = 5000;
    std::uint32_t ackWindowMs = 250;
    std::uint32_t resendCeilingMs = 320;
  };

  // Frames waiting for one peer, queued and in flight together.
  static constexpr std::uint32_t kPeerFrames = 499;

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
  // Queues one frame for the peer. A frame with a non-zero supersedeKey replaces the
  // peer's queued, not yet sent frame of the same key (the newer one goes last, so
  // sequences stay in order); key 0 frames are never replaced. Refused for a removed
  // peer and when the peer already holds kPeerFrames.
  bool queueReliable(std::uint32_t length, const char* address, std::uint16_t port,
                     const std::uint8_t* bytes, std::uint32_t supersedeKey = 0);
  // Drops everything waiting for the peer and refuses it until admitPeer, whatever it sends.
  void removePeer(const char* address, std::uint16_t port);
  void admitPeer(const char* address, std::uint16_t port);
  // Frames queued or in flight for the peer; 0 for an unknown or removed one.
  std::uint32_t framesWaiting(const char* address, std::uint16_t port);
  bool peerRemoved(const char* address, std::uint16_t port);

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
    std::uint64_t atUs;
    bool named;             // carries the sequence of the frame it answers
    std::uint32_t sequence;
  };
  struct Copy {
    std::uint64_t sentUs;
    std::uint64_t datagram;
  };
  struct Pending {
    std::vector<std::uint8_t> bytes;
    std::uint32_t key;
  };
  struct Peer {
    std::uint32_t address = 0;  // network order
    std::uint16_t port = 0;     // network order
    char text[kAddressTextSize] = {};
    std::uint16_t hostPort = 0;
    bool removed = false;
    bool removedForSilence = false;  // taken back as soon as it sends anything
    std::deque<Pending> queue;
    // The datagram in flight: whole frames, the first one's sequence names it.
    std::vector<std::uint8_t> inFlight;
    std::uint32_t inFlightFrames = 0;
    bool named = false;
    std::uint32_t sequence = 0;
    std::uint64_t datagram = 0;
    int copiesSent = 0;
    std::uint64_t resendAtUs = 0;
    std::uint64_t intervalUs = 0;
    std::uint64_t heardUs = 0;  // last answer, or when the datagram began waiting
    std::deque<Copy> copies;    // recent copies, for bare acknowledgements
    // Smoothed round trip and its deviation, in microseconds; 0 before the first sample.
    std::uint64_t smoothedRttUs = 0;
    std::uint64_t rttDeviationUs = 0;
  };
  static constexpr int kAckQueue = 64;
  static constexpr std::size_t kCopies = 64;

  void reliableSenderLoop();
  // Under the lock: one pass of the sender; false when the socket failed. wakeUs is
  // when the next pass is due (0: nothing pending).
  bool senderPass(std::uint64_t& wakeUs);
  void takeAcknowledgements();
  bool startDatagram(Peer& peer, std::uint64_t now);
  bool sendCopy(Peer& peer, std::uint64_t now);
  void dropWaiting(Peer& peer);
  Peer* findPeer(const char* address, std::uint16_t port, bool create);
  Peer* findPeer(std::uint32_t address, std::uint16_t port);
  std::uint64_t firstIntervalUs(const Peer& peer) const;
  static void sampleRoundTrip(Peer& peer, std::uint64_t us);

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
  bool m_endedByError = false;
  ReliableTiming m_timing;

  Ack m_acks[kAckQueue];
  int m_ackCount = 0;
  std::vector<std::unique_ptr<Peer>> m_peers;
  std::uint64_t m_datagramCounter = 0;
};

}  // namespace Zemtal
