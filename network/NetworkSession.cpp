/*
 * Runs one TCP or UDP socket and, for UDP, a thread that repeats a datagram until its peer answers
 * or stays silent too long. queueReliable puts a frame in the peer's queue and wakes that thread,
 * whose senderPass joins frames into a datagram and sends the copies. receiveFrom, on the caller's
 * thread, answers data and notes acknowledgements in m_acks; the next senderPass matches them to
 * what is in flight and releases it. An m_socket of 0 means closed, and both threads test it under
 * the class lock. After a close, end or joinSender must run before udpOpen can start a new thread.
 */
#include "network/NetworkSession.h"

#include <arpa/inet.h>
#include <chrono>
#include <algorithm>
#include <cstring>
#include <vector>

#include "network/Log.h"
#include "network/PacketScrambler.h"

namespace Zemtal {
namespace {

// The steady clock does not jump when the wall clock is set, so the time stamps of copies, answers
// and wake-ups can be subtracted from each other.
std::uint64_t nowUs() {
  return std::uint64_t(std::chrono::duration_cast<std::chrono::microseconds>(
                           std::chrono::steady_clock::now().time_since_epoch())
                           .count());
}

// Errors a datagram socket meets in normal life (an ICMP answer to an earlier send,
// a full queue); they cost one datagram, not the session.
bool transientDatagramError(int error) {
  switch (error) {
    case WSAECONNRESET:
    case WSAECONNREFUSED:
    case WSAEHOSTUNREACH:
    case WSAENETUNREACH:
    case WSAENETRESET:
    case WSAENOBUFS:
    case WSAEWOULDBLOCK:
    case WSAEINTR:
      return true;
    default:
      return false;
  }
}

// The sequence of a frame, read from its scrambled header; false for bytes too short
// to be a frame (a datagram of the plain session, not built by the packet layer).
bool frameSequence(const std::uint8_t* bytes, std::uint32_t length, std::uint32_t& sequence) {
  // The sequence opens the scrambled part of a frame, right after the plain 4-byte length, so four
  // bytes from offset 4 are enough to name the frame without unscrambling the rest.
  if (length < kFrameHeaderSize) return false;
  std::uint8_t clear[4];
  PacketScrambler::unscramble(bytes + 4, 4, clear);
  sequence = GetU32(clear);
  return true;
}

// Floor of the adaptive resend interval: below it a loopback peer's answer is still
// on its way and every copy would be a spare one.
constexpr std::uint64_t kMinResendUs = 200;

// Takes numeric IPv4 text only; a host name or null text gives false. Address and port are stored
// in network order, the form in which peers are compared.
bool parseAddress(const char* text, std::uint16_t port, sockaddr_in& out) {
  std::memset(&out, 0, sizeof out);
  out.sin_family = AF_INET;
  out.sin_port = htons(port);
  return text && inet_pton(AF_INET, text, &out.sin_addr) == 1;
}

}  // namespace

NetworkSession::NetworkSession() {
  std::memset(m_readBuffer, 0, sizeof m_readBuffer);
  std::memset(&m_sourceAddress, 0, sizeof m_sourceAddress);
  std::memset(&m_acceptRecord, 0, sizeof m_acceptRecord);
  std::memset(&m_readRecord, 0, sizeof m_readRecord);
  std::memset(&m_writeRecord, 0, sizeof m_writeRecord);
  // The owner pointer and the kind travel with each overlapped record, so whoever holds a record
  // can tell which session and which operation it belongs to.
  m_acceptRecord = {{}, IoAccept, this};
  m_readRecord = {{}, IoRead, this};
  m_writeRecord = {{}, IoWrite, this};
}

// The sender thread uses this object's members, so it has to be joined before they are destroyed.
// The second join finds nothing to do when end has already finished the work.
NetworkSession::~NetworkSession() { end(); joinSender(); }

// Prepares a session for a new socket without opening one: peers and their refusals, old
// acknowledgements and the error mark are forgotten, while the timing settings stay. Refused while
// a socket is open.
bool NetworkSession::begin() {
  ThreadSync lock;
  if (m_socket) return false;
  std::memset(m_readBuffer, 0, sizeof m_readBuffer);
  std::memset(&m_sourceAddress, 0, sizeof m_sourceAddress);
  m_endedByError = false;
  m_ackCount = 0;
  m_peers.clear();
  return true;
}

// Clearing m_socket under the lock makes later operations fail at their first test, and the stop
// event wakes a sender that is waiting without the lock. False means there was nothing to close,
// so calling it twice does no harm.
bool NetworkSession::closeSession() {
  ThreadSync lock;
  if (!m_socket) return false;
  shutdown(m_socket, SD_BOTH);
  closesocket(m_socket);
  m_socket = 0;
  if (m_stopEvent) WSASetEvent(m_stopEvent);
  return true;
}

void NetworkSession::endAfterError() {
  ThreadSync lock;
  // Marked only while a socket is still open, so an error noticed after the owner closed the
  // session does not turn that into an end by error. The mark has to come before closeSession
  // clears m_socket.
  if (m_socket) m_endedByError = true;
  closeSession();
}

bool NetworkSession::end() {
  // The lock is released again before the join. The sender needs it to finish its pass, so joining
  // with it held would leave both threads waiting for each other.
  bool ended = closeSession();
  joinSender();
  return ended;
}

void NetworkSession::joinSender() {
  // A thread cannot join itself, so on the sender this returns at once and another thread has to
  // do the join and free the events.
  if (std::this_thread::get_id() == m_senderId.load()) return;
  // Two threads may end the session together. This lock lets one join while the other waits and
  // then finds the thread no longer joinable. It is taken before the session lock, which is
  // acquired only after the join.
  std::lock_guard<std::mutex> joining(m_joinLock);
  if (m_sender.joinable()) m_sender.join();
  m_senderId = std::thread::id();
  ThreadSync lock;
  if (m_socket) return;  // a new socket may own the events now
  for (WSAEVENT* event : {&m_readyEvent, &m_stopEvent, &m_sendAvailableEvent, &m_acknowledgedEvent}) {
    if (*event) WSACloseEvent(*event);
    *event = nullptr;
  }
}

bool NetworkSession::endedByError() {
  ThreadSync lock;
  return m_endedByError;
}

// Creates the stream socket but binds no address; tcpConnect needs the socket made here.
bool NetworkSession::tcpBind() {
  ThreadSync lock;
  if (m_socket) return false;
  SOCKET s = WSASocket(AF_INET, SOCK_STREAM, IPPROTO_TCP, nullptr, 0, WSA_FLAG_OVERLAPPED);
  if (s == INVALID_SOCKET) return false;
  m_socket = s;
  return true;
}

bool NetworkSession::tcpConnect(const char* address, std::uint16_t port) {
  ThreadSync lock;
  if (!address || port == 0 || !m_socket) return false;
  sockaddr_in target;
  // Address text that cannot be parsed ends the session as an error, whereas a null address, port
  // 0 or a missing socket only returns false and changes nothing.
  if (!parseAddress(address, port, target)) {
    endAfterError();
    return false;
  }
  if (WSAConnect(m_socket, reinterpret_cast<sockaddr*>(&target), sizeof target, nullptr, nullptr,
                 nullptr, nullptr) == 0)
    return true;
  // On a non-blocking socket the connection is still being made at this point, so true means
  // started, not necessarily connected.
  if (WSAGetLastError() == WSAEWOULDBLOCK) return true;
  endAfterError();
  return false;
}

bool NetworkSession::udpOpen(std::uint16_t port) {
  ThreadSync lock;
  // Assigning to a std::thread that is still joinable terminates the program, so a sender that has
  // stopped but was not joined also blocks a new open.
  if (m_socket || m_sender.joinable()) return false;
  SOCKET s = WSASocket(AF_INET, SOCK_DGRAM, IPPROTO_UDP, nullptr, 0, WSA_FLAG_OVERLAPPED);
  if (s == INVALID_SOCKET) return false;
  m_socket = s;
  sockaddr_in local;
  std::memset(&local, 0, sizeof local);
  local.sin_family = AF_INET;
  local.sin_port = htons(port);
  local.sin_addr.s_addr = htonl(INADDR_ANY);
  if (bind(m_socket, reinterpret_cast<sockaddr*>(&local), sizeof local) != 0) {
    endAfterError();
    return false;
  }
  // The events must exist before the thread starts, because the sender copies their handles once
  // and then waits on those copies.
  m_stopEvent = WSACreateEvent();
  m_readyEvent = WSACreateEvent();
  m_sendAvailableEvent = WSACreateEvent();
  m_acknowledgedEvent = WSACreateEvent();
  if (!m_stopEvent || !m_readyEvent || !m_sendAvailableEvent || !m_acknowledgedEvent) {
    endAfterError();
    return false;
  }
  m_peers.clear();
  try {
    // Thread creation can throw when the system has no resources left; that is turned into an
    // ordinary failure with the socket closed.
    m_sender = std::thread([this] { reliableSenderLoop(); });
  } catch (...) {
    endAfterError();
    return false;
  }
  m_senderId = m_sender.get_id();
  // The sender signals ready before it takes any lock, so waiting here is safe.
  WSAWaitForMultipleEvents(1, &m_readyEvent, false, WSA_INFINITE, false);
  return true;
}

bool NetworkSession::receive(std::uint8_t* destination, std::uint32_t capacity, std::uint32_t& count) {
  ThreadSync lock;
  count = 0;
  if (!m_socket || !destination || capacity == 0) return false;
  // Asks for no more than the caller can hold. Bytes taken from a stream cannot be read again, so
  // any surplus would be lost.
  WSABUF buffer{capacity < kPacketBufferSize ? capacity : kPacketBufferSize,
                reinterpret_cast<char*>(m_readBuffer)};
  DWORD received = 0, flags = 0;
  if (WSARecv(m_socket, &buffer, 1, &received, &flags, &m_readRecord.overlapped, nullptr) == 0) {
    std::memcpy(destination, m_readBuffer, received);
    count = received;
    return true;
  }
  // Nothing to read is a success with count 0; false is left for bad arguments and for errors that
  // end the session.
  if (WSAGetLastError() == WSAEWOULDBLOCK) return true;
  endAfterError();
  return false;
}

bool NetworkSession::receiveFrom(char (&senderAddress)[kAddressTextSize], std::uint16_t& senderPort,
                                 std::uint8_t* destination, std::uint32_t capacity, std::uint32_t& count) {
  ThreadSync lock;
  count = 0;
  if (!m_socket || !destination) return false;
  // Reads with the full buffer whatever the caller's capacity is, so an acknowledgement is still
  // recognised when the caller offers little room.
  WSABUF buffer{kPacketBufferSize, reinterpret_cast<char*>(m_readBuffer)};
  DWORD received = 0, flags = 0;
  sockaddr_in from;
  std::memset(&from, 0, sizeof from);
  int fromLength = sizeof from;
  if (WSARecvFrom(m_socket, &buffer, 1, &received, &flags, reinterpret_cast<sockaddr*>(&from), &fromLength,
                  &m_readRecord.overlapped, nullptr) != 0) {
    int error = WSAGetLastError();
    if (error == WSAEMSGSIZE) {
      Log(LogLevel::Warning, "A datagram longer than %u bytes was dropped", kPacketBufferSize);
      return false;
    }
    if (!transientDatagramError(error)) endAfterError();
    return false;
  }
  m_sourceAddress = from;
  std::memset(senderAddress, 0, kAddressTextSize);
  if (!inet_ntop(AF_INET, &from.sin_addr, senderAddress, kAddressTextSize)) return false;
  senderPort = ntohs(from.sin_port);
  if (received < 2) return false;
  // Only a removal for silence is lifted here. A peer refused through removePeer stays refused
  // whatever it sends, until admitPeer.
  if (Peer* peer = findPeer(from.sin_addr.s_addr, from.sin_port); peer && peer->removedForSilence) {
    // It speaks again (its link came back): send to it again.
    peer->removed = peer->removedForSilence = false;
    Log(LogLevel::Info, "%s:%u answers again: peer taken back", peer->text, unsigned(peer->hostPort));
  }
  if (GetU16(m_readBuffer) == kAcknowledgement) {
    // When the queue is full the oldest answer gives way to the newest. A lost answer costs at
    // most another copy, since the datagram stays in flight and is resent.
    if (m_ackCount == kAckQueue) {
      std::memmove(m_acks, m_acks + 1, sizeof(Ack) * (kAckQueue - 1));
      --m_ackCount;
    }
    // The arrival time is kept with the answer because the sender handles it later, and both the
    // round trip and the matching of bare answers depend on when it came in. Six bytes are the
    // 2-byte mark plus a 4-byte sequence; a shorter answer is a bare one.
    Ack ack{from.sin_addr.s_addr, from.sin_port, nowUs(), received >= 6, 0};
    if (ack.named) ack.sequence = GetU32(m_readBuffer + 2);
    m_acks[m_ackCount++] = ack;
    if (m_acknowledgedEvent) WSASetEvent(m_acknowledgedEvent);
    return false;
  }
  // Leaves before the answer is sent, so a datagram the caller has no room for is not acknowledged
  // and its sender goes on treating it as undelivered.
  if (received > capacity) return false;
  std::memcpy(destination, m_readBuffer, received);
  count = received;
  // Every copy is answered, duplicates too: the answer to an earlier copy may be lost.
  std::uint8_t ack[6];
  PutU16(ack, kAcknowledgement);
  std::uint32_t sequence = 0;
  // Several frames may share the datagram, but the answer carries the sequence of the first, which
  // is also the one the sending side keeps as the name of what is in flight.
  const bool named = frameSequence(m_readBuffer, received, sequence);
  if (named) PutU32(ack + 2, sequence);
  sendTo(senderAddress, senderPort, ack, named ? 6 : 2);
  return true;
}

bool NetworkSession::sendTo(const char* address, std::uint16_t port, const std::uint8_t* bytes,
                            std::uint32_t length) {
  // True does not mean delivered, nor even sent: a transient error is reported as success too. The
  // sender thread relies on this, because it stops when a copy returns false.
  ThreadSync lock;
  if (!m_socket || !address || port == 0 || !bytes || length == 0) return false;
  sockaddr_in target;
  if (!parseAddress(address, port, target)) return false;
  WSABUF buffer{length, reinterpret_cast<char*>(const_cast<std::uint8_t*>(bytes))};
  DWORD sent = 0;
  if (WSASendTo(m_socket, &buffer, 1, &sent, 0, reinterpret_cast<sockaddr*>(&target), sizeof target,
                &m_writeRecord.overlapped, nullptr) == 0)
    return true;
  // A lost datagram is the reliable sender's to repeat; only a dead socket ends us.
  if (transientDatagramError(WSAGetLastError())) return true;
  endAfterError();
  return false;
}

bool NetworkSession::send(std::uint32_t length, const std::uint8_t* bytes) {
  ThreadSync lock;
  if (!m_socket || !bytes || length == 0) return false;
  WSABUF buffer{length, reinterpret_cast<char*>(const_cast<std::uint8_t*>(bytes))};
  DWORD sent = 0;
  if (WSASend(m_socket, &buffer, 1, &sent, 0, &m_writeRecord.overlapped, nullptr) == 0) {
    if (sent == length) return true;
    endAfterError();  // half a frame on the stream would corrupt everything after it
    return false;
  }
  // Nothing was taken by the socket, so the stream is still whole and the caller may offer the
  // same bytes again.
  if (WSAGetLastError() == WSAEWOULDBLOCK) return false;
  endAfterError();
  return false;
}

bool NetworkSession::queueReliable(std::uint32_t length, const char* address, std::uint16_t port,
                                   const std::uint8_t* bytes, std::uint32_t supersedeKey) {
  ThreadSync lock;
  if (!m_socket || !address || port == 0 || !bytes || length == 0 || length > kPacketBufferSize ||
      !m_sendAvailableEvent)
    return false;
  // Creates the peer's record on first use; null comes back only for address text that cannot be
  // parsed.
  Peer* peer = findPeer(address, port, true);
  if (!peer || peer->removed) return false;
  // The old frame is removed before the limit is tested, so a replacement still fits when the peer
  // is full. At most one queued frame can match, because each insertion with a key removes its
  // predecessor. A frame already in flight is not touched.
  if (supersedeKey != 0) {
    for (auto it = peer->queue.begin(); it != peer->queue.end(); ++it)
      if (it->key == supersedeKey) {
        peer->queue.erase(it);
        break;
      }
  }
  // Frames in flight count as well: with 490 queued and 9 in flight the peer holds 499, and the
  // next frame is refused.
  if (peer->queue.size() + peer->inFlightFrames >= kPeerFrames) return false;
  peer->queue.push_back({std::vector<std::uint8_t>(bytes, bytes + length), supersedeKey});
  WSASetEvent(m_sendAvailableEvent);
  return true;
}

void NetworkSession::removePeer(const char* address, std::uint16_t port) {
  ThreadSync lock;
  // Creates a record for a peer not seen before, so the refusal is remembered and holds for its
  // first frame too.
  if (Peer* peer = findPeer(address, port, true)) {
    dropWaiting(*peer);
    peer->removed = true;
    peer->removedForSilence = false;
  }
}

void NetworkSession::admitPeer(const char* address, std::uint16_t port) {
  ThreadSync lock;
  // An unknown peer needs no record here, since only a record can carry a refusal. Frames dropped
  // at removal do not come back.
  if (Peer* peer = findPeer(address, port, false)) peer->removed = peer->removedForSilence = false;
}

std::uint32_t NetworkSession::framesWaiting(const char* address, std::uint16_t port) {
  ThreadSync lock;
  const Peer* peer = findPeer(address, port, false);
  return peer ? std::uint32_t(peer->queue.size()) + peer->inFlightFrames : 0;
}

bool NetworkSession::peerRemoved(const char* address, std::uint16_t port) {
  ThreadSync lock;
  const Peer* peer = findPeer(address, port, false);
  return peer && peer->removed;
}

NetworkSession::Peer* NetworkSession::findPeer(const char* address, std::uint16_t port, bool create) {
  sockaddr_in target;
  if (!parseAddress(address, port, target)) return nullptr;
  // Peers are matched by their binary address and port, not by text. The text in the record is
  // written back from the binary form for sendTo and the log.
  if (Peer* peer = findPeer(target.sin_addr.s_addr, target.sin_port)) return peer;
  if (!create) return nullptr;
  auto peer = std::make_unique<Peer>();
  peer->address = target.sin_addr.s_addr;
  peer->port = target.sin_port;
  inet_ntop(AF_INET, &target.sin_addr, peer->text, kAddressTextSize);
  peer->hostPort = port;
  // The vector owns each peer through a pointer, so a Peer* stays valid when the vector grows.
  // Records remain until the next begin or udpOpen clears them.
  m_peers.push_back(std::move(peer));
  return m_peers.back().get();
}

NetworkSession::Peer* NetworkSession::findPeer(std::uint32_t address, std::uint16_t port) {
  for (auto& peer : m_peers)
    if (peer->address == address && peer->port == port) return peer.get();
  return nullptr;
}

// Asks the system, so after udpOpen with port 0 it gives the port that was actually assigned; 0
// means no socket or a failed query.
std::uint16_t NetworkSession::localPort() {
  ThreadSync lock;
  if (!m_socket) return 0;
  sockaddr_in local;
  int length = sizeof local;
  if (getsockname(m_socket, reinterpret_cast<sockaddr*>(&local), &length) != 0) return 0;
  return ntohs(local.sin_port);
}

SOCKET NetworkSession::socketHandle() {
  ThreadSync lock;
  return m_socket;
}

void NetworkSession::setReliableTiming(const ReliableTiming& timing) {
  ThreadSync lock;
  // Takes effect from the next pass. A datagram in flight keeps its present interval until it is
  // resent.
  m_timing = timing;
}

std::uint64_t NetworkSession::firstIntervalUs(const Peer& peer) const {
  // With a smoothed round trip of 800 us and a deviation of 100 us the first resend is due after
  // 1200 us. At 9000 and 1000 the sum is 13000, which the default base of 10 ms cuts to 10000.
  const std::uint64_t base = std::uint64_t(m_timing.resendMs) * 1000;
  if (peer.smoothedRttUs == 0) return base;
  return std::min(std::max(kMinResendUs, peer.smoothedRttUs + 4 * peer.rttDeviationUs), base);
}

void NetworkSession::sampleRoundTrip(Peer& peer, std::uint64_t us) {
  // A smoothed value of 0 means no sample yet, so it is kept at 1 or more from here on. A first
  // sample of 800 us stores 800 and a deviation of 400.
  if (peer.smoothedRttUs == 0) {
    peer.smoothedRttUs = std::max<std::uint64_t>(us, 1);
    peer.rttDeviationUs = us / 2;
    return;
  }
  // The error is taken against the old average, so the deviation is updated first. After 800 and
  // 400, a sample of 1600 gives an error of 800, a deviation of (1200 + 800) / 4 = 500 and an
  // average of (5600 + 1600) / 8 = 900.
  const std::uint64_t error = us > peer.smoothedRttUs ? us - peer.smoothedRttUs : peer.smoothedRttUs - us;
  peer.rttDeviationUs = (3 * peer.rttDeviationUs + error) / 4;
  peer.smoothedRttUs = std::max<std::uint64_t>((7 * peer.smoothedRttUs + us) / 8, 1);
}

// Forgets the copies too, so a late bare answer finds nothing to match once the peer is taken
// back. The round-trip figures are kept.
void NetworkSession::dropWaiting(Peer& peer) {
  peer.queue.clear();
  peer.inFlight.clear();
  peer.inFlightFrames = 0;
  peer.copies.clear();
}

void NetworkSession::takeAcknowledgements() {
  const std::uint64_t window = std::uint64_t(m_timing.ackWindowMs) * 1000;
  for (int a = 0; a < m_ackCount; ++a) {
    const Ack& ack = m_acks[a];
    Peer* peer = findPeer(ack.address, ack.port);
    if (!peer || peer->removed) continue;
    // Any answer proves the peer is alive, even one that releases nothing, so the give-up time
    // starts again before the matching is done.
    peer->heardUs = std::max(peer->heardUs, ack.atUs);
    if (peer->inFlightFrames == 0) continue;
    bool released = false;
    if (ack.named) {
      // A named answer to an earlier frame is a spare one: it releases nothing.
      released = peer->named && ack.sequence == peer->sequence;
    } else {
      // Each bare acknowledgement answers one copy: the oldest sent before it and
      // recently enough, so a late answer to an earlier datagram's copy is used up
      // on that copy and never releases the datagram now in flight.
      for (auto c = peer->copies.begin(); c != peer->copies.end(); ++c) {
        if (c->sentUs > ack.atUs || ack.atUs - c->sentUs > window) continue;
        released = c->datagram == peer->datagram;
        peer->copies.erase(c);
        break;
      }
    }
    if (!released) continue;
    // Only an answer to a single copy tells the round trip: with several out, which
    // one it answers is unknown.
    if (peer->named && peer->copiesSent == 1 && ack.atUs >= peer->resendAtUs - peer->intervalUs)
      sampleRoundTrip(*peer, ack.atUs - (peer->resendAtUs - peer->intervalUs));
    peer->inFlight.clear();
    peer->inFlightFrames = 0;
  }
  // Emptied as a whole: answers that matched nothing are not kept for a later pass.
  m_ackCount = 0;
}

bool NetworkSession::sendCopy(Peer& peer, std::uint64_t now) {
  if (!sendTo(peer.text, peer.hostPort, peer.inFlight.data(), std::uint32_t(peer.inFlight.size()))) return false;
  ++peer.copiesSent;
  const std::uint64_t window = std::uint64_t(m_timing.ackWindowMs) * 1000;
  // Copies sit in order of sending, so the ones too old to match a bare answer are at the front.
  // The size limit bounds the list when resends are frequent.
  while (!peer.copies.empty() && (peer.copies.size() >= kCopies || peer.copies.front().sentUs + window < now))
    peer.copies.pop_front();
  peer.copies.push_back({now, peer.datagram});
  // The time of the last copy can be recovered as resendAtUs minus intervalUs, which
  // takeAcknowledgements uses to measure the round trip. The two must therefore change together.
  peer.resendAtUs = now + peer.intervalUs;
  return true;
}

// Whole frames from the front of the queue, as many as one datagram holds: the
// receiver takes every frame of a datagram in turn, so a slow link carries the
// newest state and every event waiting with it in one round trip.
bool NetworkSession::startDatagram(Peer& peer, std::uint64_t now) {
  peer.inFlight.clear();
  peer.inFlightFrames = 0;
  while (!peer.queue.empty()) {
    const std::vector<std::uint8_t>& frame = peer.queue.front().bytes;
    // The first frame is taken whatever its size, or a full-size one would never leave the queue.
    // A joined datagram stays below the buffer size: with 4096 bytes, frames of 3000 and 1096 go
    // out separately.
    if (peer.inFlightFrames > 0 && peer.inFlight.size() + frame.size() >= kPacketBufferSize) break;
    peer.inFlight.insert(peer.inFlight.end(), frame.begin(), frame.end());
    ++peer.inFlightFrames;
    peer.queue.pop_front();
  }
  peer.named = frameSequence(peer.inFlight.data(), std::uint32_t(peer.inFlight.size()), peer.sequence);
  // The counter is shared by all peers and does not restart, so an old copy cannot be mistaken for
  // one of the new datagram.
  peer.datagram = ++m_datagramCounter;
  peer.copiesSent = 0;
  // The give-up time runs from here. Without this a peer that had been idle for longer than
  // giveUpMs would be removed as soon as its datagram went unanswered.
  peer.heardUs = now;
  peer.intervalUs = firstIntervalUs(peer);
  return sendCopy(peer, now);
}

bool NetworkSession::senderPass(std::uint64_t& wakeUs) {
  wakeUs = 0;
  takeAcknowledgements();
  // Read after the acknowledgements are taken, so no heardUs lies after it and the unsigned
  // difference below cannot wrap.
  const std::uint64_t now = nowUs();
  const std::uint64_t giveUp = std::uint64_t(m_timing.giveUpMs) * 1000;
  const std::uint64_t ceiling = std::max<std::uint64_t>(std::uint64_t(m_timing.resendCeilingMs) * 1000, 1);
  for (auto& owned : m_peers) {
    Peer& peer = *owned;
    if (peer.removed) continue;
    if (peer.inFlightFrames > 0 && now - peer.heardUs >= giveUp) {
      Log(LogLevel::Warning, "No acknowledgement from %s:%u for %u ms: peer removed, %u frames dropped",
          peer.text, unsigned(peer.hostPort), unsigned(m_timing.giveUpMs),
          unsigned(peer.queue.size() + peer.inFlightFrames));
      dropWaiting(peer);
      peer.removed = peer.removedForSilence = true;
      continue;
    }
    // With the default timing and no round trip known, copies leave at 0, 10, 30, 70, 150, 310 and
    // 630 ms, then every 320 ms. A ceiling set below the first interval does not shorten it.
    if (peer.inFlightFrames > 0 && now >= peer.resendAtUs) {
      // Unanswered: back off, so a peer that does not answer is not flooded.
      peer.intervalUs = std::max(std::min(peer.intervalUs * 2, ceiling), peer.intervalUs);
      if (!sendCopy(peer, now)) return false;
    }
    // Tested after the resend and not as its alternative, so a peer whose datagram was just
    // released starts the next one in the same pass.
    if (peer.inFlightFrames == 0 && !peer.queue.empty() && !startDatagram(peer, now)) return false;
    if (peer.inFlightFrames > 0) {
      // The earlier of the next resend and the give-up time, so a silent peer is removed on time
      // even when its resend interval is long. The earliest over all peers becomes the wake-up
      // time.
      const std::uint64_t due = std::min(peer.resendAtUs, peer.heardUs + giveUp);
      wakeUs = wakeUs == 0 ? due : std::min(wakeUs, due);
    }
  }
  return true;
}

void NetworkSession::reliableSenderLoop() {
  m_senderId = std::this_thread::get_id();
  WSAEVENT waits[3];
  {
    // Set before the thread started; only joinSender, after this thread ends, changes them.
    waits[0] = m_stopEvent;
    waits[1] = m_sendAvailableEvent;
    waits[2] = m_acknowledgedEvent;
  }
  // udpOpen holds the session lock while it waits for this signal, so the first pass below starts
  // only after udpOpen has let go of it.
  WSASetEvent(m_readyEvent);
  for (;;) {
    std::uint64_t wakeUs = 0;
    {
      ThreadSync lock;
      if (!m_socket) return;
      if (!senderPass(wakeUs)) return;
    }
    DWORD result;
    // The wait happens without the lock, so other threads can queue frames and record answers.
    // With nothing in flight only an event can bring new work.
    if (wakeUs == 0) {
      result = WSAWaitForMultipleEvents(3, waits, false, WSA_INFINITE, false);
    } else {
      const std::uint64_t now = nowUs();
      // The moment has passed since the wake-up time was worked out, and the unsigned difference
      // would wrap into a very long wait, so another pass runs at once.
      if (wakeUs <= now) continue;
      result = WaitForMultipleEventsMicroseconds(3, waits, wakeUs - now);
    }
    if (result == WSA_WAIT_EVENT_0 || (result != WSA_WAIT_TIMEOUT && result != WSA_WAIT_EVENT_0 + 1 &&
                                       result != WSA_WAIT_EVENT_0 + 2))
      return;  // stop, or the wait failed
  }
}

}  // namespace Zemtal
