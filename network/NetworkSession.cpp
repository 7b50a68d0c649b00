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
  if (length < kFrameHeaderSize) return false;
  std::uint8_t clear[4];
  PacketScrambler::unscramble(bytes + 4, 4, clear);
  sequence = GetU32(clear);
  return true;
}

// Floor of the adaptive resend interval: below it a loopback peer's answer is still
// on its way and every copy would be a spare one.
constexpr std::uint64_t kMinResendUs = 200;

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
  m_acceptRecord = {{}, IoAccept, this};
  m_readRecord = {{}, IoRead, this};
  m_writeRecord = {{}, IoWrite, this};
}

NetworkSession::~NetworkSession() { end(); joinSender(); }

bool NetworkSession::begin() {
  ThreadSync lock;
  if (m_socket) return false;
  std::memset(m_readBuffer, 0, sizeof m_readBuffer);
  std::memset(&m_sourceAddress, 0, sizeof m_sourceAddress);
  m_busy = false;
  m_endedByError = false;
  m_ackCount = 0;
  m_copyCount = 0;
  m_smoothedRttUs = 0;
  m_rttDeviationUs = 0;
  return true;
}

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
  if (m_socket) m_endedByError = true;
  closeSession();
}

bool NetworkSession::end() {
  bool ended = closeSession();
  joinSender();
  return ended;
}

void NetworkSession::joinSender() {
  if (std::this_thread::get_id() == m_senderId.load()) return;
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
  if (!parseAddress(address, port, target)) {
    endAfterError();
    return false;
  }
  if (WSAConnect(m_socket, reinterpret_cast<sockaddr*>(&target), sizeof target, nullptr, nullptr,
                 nullptr, nullptr) == 0)
    return true;
  if (WSAGetLastError() == WSAEWOULDBLOCK) return true;
  endAfterError();
  return false;
}

bool NetworkSession::udpOpen(std::uint16_t port) {
  ThreadSync lock;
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
  m_stopEvent = WSACreateEvent();
  m_readyEvent = WSACreateEvent();
  m_sendAvailableEvent = WSACreateEvent();
  m_acknowledgedEvent = WSACreateEvent();
  if (!m_stopEvent || !m_readyEvent || !m_sendAvailableEvent || !m_acknowledgedEvent) {
    endAfterError();
    return false;
  }
  m_reliableRing.clear();
  try {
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
  WSABUF buffer{capacity < kPacketBufferSize ? capacity : kPacketBufferSize,
                reinterpret_cast<char*>(m_readBuffer)};
  DWORD received = 0, flags = 0;
  if (WSARecv(m_socket, &buffer, 1, &received, &flags, &m_readRecord.overlapped, nullptr) == 0) {
    std::memcpy(destination, m_readBuffer, received);
    count = received;
    return true;
  }
  if (WSAGetLastError() == WSAEWOULDBLOCK) return true;
  endAfterError();
  return false;
}

bool NetworkSession::receiveFrom(char (&senderAddress)[kAddressTextSize], std::uint16_t& senderPort,
                                 std::uint8_t* destination, std::uint32_t capacity, std::uint32_t& count) {
  ThreadSync lock;
  count = 0;
  if (!m_socket || !destination) return false;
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
  if (GetU16(m_readBuffer) == kAcknowledgement) {
    if (m_ackCount == kAckQueue) {
      std::memmove(m_acks, m_acks + 1, sizeof(Ack) * (kAckQueue - 1));
      --m_ackCount;
    }
    Ack ack{from.sin_addr.s_addr, from.sin_port, nowUs(), received >= 6, 0};
    if (ack.named) ack.sequence = GetU32(m_readBuffer + 2);
    m_acks[m_ackCount++] = ack;
    if (m_acknowledgedEvent) WSASetEvent(m_acknowledgedEvent);
    return false;
  }
  if (received > capacity) return false;
  std::memcpy(destination, m_readBuffer, received);
  count = received;
  // Every copy is answered, duplicates too: the answer to an earlier copy may be lost.
  std::uint8_t ack[6];
  PutU16(ack, kAcknowledgement);
  std::uint32_t sequence = 0;
  const bool named = frameSequence(m_readBuffer, received, sequence);
  if (named) PutU32(ack + 2, sequence);
  sendTo(senderAddress, senderPort, ack, named ? 6 : 2);
  return true;
}

bool NetworkSession::sendTo(const char* address, std::uint16_t port, const std::uint8_t* bytes,
                            std::uint32_t length) {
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
  if (WSAGetLastError() == WSAEWOULDBLOCK) return false;
  endAfterError();
  return false;
}

bool NetworkSession::queueReliable(std::uint32_t length, const char* address, std::uint16_t port,
                                   const std::uint8_t* bytes) {
  ThreadSync lock;
  if (!m_socket || !address || port == 0 || !bytes || length == 0 || !m_sendAvailableEvent) return false;
  if (!m_reliableRing.pushTo(this, bytes, length, address, port)) return false;
  if (!m_busy) {
    m_busy = true;
    WSASetEvent(m_sendAvailableEvent);
  }
  return true;
}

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
  m_timing = timing;
}

void NetworkSession::recordCopy(std::uint32_t address, std::uint16_t port, std::uint64_t datagram) {
  const std::uint64_t now = nowUs();
  const std::uint64_t window = std::uint64_t(m_timing.ackWindowMs) * 1000;
  int kept = 0;
  for (int i = 0; i < m_copyCount; ++i)
    if (m_copies[i].sentMs + window >= now) m_copies[kept++] = m_copies[i];
  m_copyCount = kept;
  if (m_copyCount == kCopies) {
    std::memmove(m_copies, m_copies + 1, sizeof(Copy) * (kCopies - 1));
    --m_copyCount;
  }
  m_copies[m_copyCount++] = {address, port, now, datagram};
}

std::uint64_t NetworkSession::resendIntervalUs() const {
  const std::uint64_t ceiling = std::uint64_t(m_timing.resendMs) * 1000;
  if (m_smoothedRttUs == 0) return ceiling;
  const std::uint64_t interval = std::max(kMinResendUs, m_smoothedRttUs + 4 * m_rttDeviationUs);
  return std::min(interval, ceiling);
}

void NetworkSession::sampleRoundTrip(std::uint64_t us) {
  if (m_smoothedRttUs == 0) {
    m_smoothedRttUs = us;
    m_rttDeviationUs = us / 2;
    return;
  }
  const std::uint64_t error = us > m_smoothedRttUs ? us - m_smoothedRttUs : m_smoothedRttUs - us;
  m_rttDeviationUs = (3 * m_rttDeviationUs + error) / 4;
  m_smoothedRttUs = (7 * m_smoothedRttUs + us) / 8;
}

bool NetworkSession::takeAcknowledgement(std::uint64_t datagram, bool named, std::uint32_t sequence) {
  const std::uint64_t window = std::uint64_t(m_timing.ackWindowMs) * 1000;
  bool released = false;
  std::uint32_t address = 0;
  std::uint16_t port = 0;
  for (int c = 0; c < m_copyCount; ++c)
    if (m_copies[c].datagram == datagram) {
      address = m_copies[c].address;
      port = m_copies[c].port;
    }
  for (int a = 0; a < m_ackCount; ++a) {
    const Ack& ack = m_acks[a];
    if (ack.named) {
      // A named answer to an earlier frame is a spare one: it releases nothing.
      if (named && ack.sequence == sequence && ack.address == address && ack.port == port) released = true;
      continue;
    }
    // Each acknowledgement answers one copy: the oldest copy to that peer sent
    // before it and recently enough. Copies of earlier datagrams go first, so a
    // late answer to one of them never releases the datagram now in flight.
    for (int c = 0; c < m_copyCount; ++c) {
      const Copy& copy = m_copies[c];
      if (copy.address != ack.address || copy.port != ack.port) continue;
      if (copy.sentMs > ack.atMs || ack.atMs - copy.sentMs > window) continue;
      if (copy.datagram == datagram) released = true;
      std::memmove(m_copies + c, m_copies + c + 1, sizeof(Copy) * (m_copyCount - c - 1));
      --m_copyCount;
      break;
    }
  }
  m_ackCount = 0;
  return released;
}

bool NetworkSession::sendCurrentUntilAcknowledged(const std::uint8_t* bytes, std::uint32_t length,
                                                  const char* address, std::uint16_t port) {
  sockaddr_in target;
  if (!parseAddress(address, port, target)) return true;  // nothing can deliver it
  std::uint64_t datagram;
  ReliableTiming timing;
  WSAEVENT waits[2];
  {
    ThreadSync lock;
    datagram = ++m_datagramCounter;
    timing = m_timing;
    waits[0] = m_stopEvent;
    waits[1] = m_acknowledgedEvent;
  }
  std::uint32_t sequence = 0;
  const bool named = frameSequence(bytes, length, sequence);
  const std::uint64_t start = nowUs();
  for (int copies = 1;; ++copies) {
    std::uint64_t sentAt, interval;
    {
      ThreadSync lock;
      if (!sendTo(address, port, bytes, length)) return false;
      recordCopy(target.sin_addr.s_addr, target.sin_port, datagram);
      sentAt = nowUs();
      interval = resendIntervalUs();
    }
    const std::uint64_t resendAt = sentAt + interval;
    for (;;) {
      const std::uint64_t now = nowUs();
      if (now >= resendAt) break;
      DWORD result = WaitForMultipleEventsMicroseconds(2, waits, resendAt - now);
      if (result == WSA_WAIT_EVENT_0 + 1) {
        ThreadSync lock;
        if (takeAcknowledgement(datagram, named, sequence)) {
          // Only an answer to a single copy tells the round trip: with several out,
          // which one it answers is unknown.
          if (named && copies == 1) sampleRoundTrip(nowUs() - sentAt);
          return true;
        }
      } else if (result != WSA_WAIT_TIMEOUT) {
        return false;  // stop, or the wait failed
      }
    }
    if (nowUs() - start >= std::uint64_t(timing.giveUpMs) * 1000) {
      Log(LogLevel::Warning, "No acknowledgement from %s:%u for %u ms: datagram dropped", address,
          unsigned(port), unsigned(timing.giveUpMs));
      return true;
    }
  }
}

void NetworkSession::reliableSenderLoop() {
  m_senderId = std::this_thread::get_id();
  WSAEVENT waits[2];
  {
    // Set before the thread started; only joinSender, after this thread ends, changes them.
    waits[0] = m_stopEvent;
    waits[1] = m_sendAvailableEvent;
  }
  WSASetEvent(m_readyEvent);
  std::vector<std::uint8_t> bytes(kPacketBufferSize);
  for (;;) {
    if (WSAWaitForMultipleEvents(2, waits, false, WSA_INFINITE, false) != WSA_WAIT_EVENT_0 + 1) return;
    for (;;) {
      void* owner = nullptr;
      std::uint32_t length = 0;
      char address[kAddressTextSize];
      std::uint16_t port = 0;
      {
        ThreadSync lock;
        if (!m_socket) return;
        // Emptiness and busy change together under the lock, so a datagram queued
        // now either is popped here or finds busy false and signals again.
        if (!m_reliableRing.popTo(&owner, bytes.data(), &length, address, &port)) {
          m_busy = false;
          break;
        }
      }
      if (!sendCurrentUntilAcknowledged(bytes.data(), length, address, port)) return;
    }
  }
}

}  // namespace Zemtal
