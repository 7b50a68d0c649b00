#include "server/ServerSession.h"

#include <arpa/inet.h>

#include <cerrno>
#include <cstring>

namespace ZemtalServer {

using Sync = NetworkSession::ThreadSync;

namespace {
// The accept writes both addresses into the read buffer, 32 bytes each.
constexpr DWORD kAddressArea = 32;
}  // namespace

NetworkSession::NetworkSession() {
  std::memset(m_records, 0, sizeof m_records);
  for (std::uint32_t i = 0; i < kRecordCount; ++i) {
    m_records[i].owner = this;
    m_records[i].index = i;
    m_freeRecords[i] = kRecordCount - 1 - i;
  }
  m_freeCount = kRecordCount;
  std::memset(m_readBuffer, 0, sizeof m_readBuffer);
}

NetworkSession::~NetworkSession() { end(); }

bool NetworkSession::begin() {
  Sync sync;
  if (m_socket) return false;
  std::memset(m_readBuffer, 0, sizeof m_readBuffer);
  ++m_generation;
  return true;
}

bool NetworkSession::end() {
  Sync sync;
  if (!m_socket) return false;
  shutdown(m_socket, SD_BOTH);
  closesocket(m_socket);
  m_socket = 0;
  return true;
}

bool NetworkSession::tcpBind() {
  Sync sync;
  if (m_socket) return false;
  SOCKET s = WSASocket(AF_INET, SOCK_STREAM, IPPROTO_TCP, nullptr, 0, WSA_FLAG_OVERLAPPED);
  if (s == INVALID_SOCKET) return false;
  m_socket = s;
  return true;
}

bool NetworkSession::tcpListen() {
  Sync sync;
  if (!m_socket) return false;
  // A restarted server must get its port back while old connections linger in TIME_WAIT.
  int one = 1;
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(kServerPort);
  address.sin_addr.s_addr = htonl(INADDR_ANY);
  linger abortive{1, 0};
  if (setsockopt(m_socket, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one) != 0 ||
      bind(m_socket, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
      listen(m_socket, 10) != 0 ||
      setsockopt(m_socket, SOL_SOCKET, SO_LINGER, &abortive, sizeof abortive) != 0) {
    m_lastError = errno;  // before end(): its shutdown of an unconnected socket sets errno again
    end();
    return false;
  }
  m_lastError = 0;
  return true;
}

IoRecord* NetworkSession::takeRecord(IoKind kind) {
  if (m_freeCount == 0) return nullptr;
  IoRecord* record = &m_records[m_freeRecords[--m_freeCount]];
  std::memset(&record->overlapped, 0, sizeof record->overlapped);
  record->kind = kind;
  record->generation = m_generation;
  record->inUse = true;
  record->slotReleased = false;
  return record;
}

void NetworkSession::releaseRecord(IoRecord* record) {
  Sync sync;
  if (!record || record->owner != this || !record->inUse) return;
  record->inUse = false;
  m_freeRecords[m_freeCount++] = record->index;
}

std::uint32_t NetworkSession::generation() {
  Sync sync;
  return m_generation;
}

bool NetworkSession::acceptOn(SOCKET listenSocket) {
  Sync sync;
  if (m_socket || !listenSocket) return false;
  SOCKET s = WSASocket(AF_INET, SOCK_STREAM, IPPROTO_TCP, nullptr, 0, WSA_FLAG_OVERLAPPED);
  if (s == INVALID_SOCKET) return false;
  m_socket = s;
  IoRecord* record = takeRecord(IoAccept);
  if (!record) {
    end();
    return false;
  }
  DWORD bytes = 0;
  if (!AcceptEx(listenSocket, s, m_readBuffer, 0, kAddressArea, kAddressArea, &bytes,
                &record->overlapped)) {
    int error = WSAGetLastError();
    if (error != WSA_IO_PENDING && error != WSAEWOULDBLOCK) {
      releaseRecord(record);
      end();
      return false;
    }
  }
  return true;
}

bool NetworkSession::postReceive() {
  Sync sync;
  if (!m_socket) return false;
  IoRecord* record = takeRecord(IoRead);
  if (!record) {
    end();
    return false;
  }
  WSABUF buffer{Zemtal::kPacketBufferSize, reinterpret_cast<char*>(m_readBuffer)};
  DWORD received = 0, flags = 0;
  if (WSARecv(m_socket, &buffer, 1, &received, &flags, &record->overlapped, nullptr) == SOCKET_ERROR) {
    int error = WSAGetLastError();
    if (error != WSA_IO_PENDING && error != WSAEWOULDBLOCK) {
      releaseRecord(record);
      end();
      return false;
    }
  }
  return true;
}

bool NetworkSession::send(std::uint32_t length, const std::uint8_t* bytes, bool* immediate) {
  Sync sync;
  if (immediate) *immediate = false;
  if (!m_socket || !bytes || !length) return false;
  IoRecord* record = takeRecord(IoWrite);
  if (!record) {
    end();
    return false;
  }
  WSABUF buffer{length, reinterpret_cast<char*>(const_cast<std::uint8_t*>(bytes))};
  DWORD sent = 0;
  if (WSASend(m_socket, &buffer, 1, &sent, 0, &record->overlapped, nullptr) == SOCKET_ERROR) {
    int error = WSAGetLastError();
    if (error != WSA_IO_PENDING && error != WSAEWOULDBLOCK) {
      releaseRecord(record);
      end();
      return false;
    }
    return true;
  }
  // Written whole already: the staged copy is no longer needed, so the ring does not
  // wait for the worker to reach this completion (under load it may lag far behind).
  record->slotReleased = true;
  if (immediate) *immediate = true;
  return true;
}

void NetworkSession::remoteAddress(char* address, std::uint16_t* port) {
  Sync sync;
  sockaddr* local = nullptr;
  sockaddr* remote = nullptr;
  int localLength = 0, remoteLength = 0;
  GetAcceptExSockaddrs(m_readBuffer, 0, kAddressArea, kAddressArea, &local, &localLength, &remote,
                       &remoteLength);
  sockaddr_in in{};
  std::memcpy(&in, remote, sizeof in);
  char text[INET_ADDRSTRLEN] = {};
  inet_ntop(AF_INET, &in.sin_addr, text, sizeof text);
  std::memset(address, 0, 32);
  std::strncpy(address, text, 31);
  *port = ntohs(in.sin_port);
}

SOCKET NetworkSession::socketHandle() {
  Sync sync;
  return m_socket;
}

PacketSession::PacketSession() = default;
PacketSession::~PacketSession() = default;

bool PacketSession::begin() {
  Sync sync;
  m_reassembly.reset();
  m_sendCounter = 0;
  m_unsentSlots = 0;
  m_writeRing.clear();
  return NetworkSession::begin();
}

bool PacketSession::end() {
  Sync sync;
  m_reassembly.clearPeers();
  return NetworkSession::end();
}

bool PacketSession::appendReceived(std::uint32_t byteCount) {
  Sync sync;
  if (!m_socket || byteCount > Zemtal::kPacketBufferSize) return false;
  return m_reassembly.append(m_readBuffer, byteCount) == byteCount;
}

PacketSession::Extract PacketSession::extractStreamPacket(std::uint32_t& protocol, std::uint8_t* payload,
                                                          std::uint32_t& payloadLength) {
  Sync sync;
  switch (m_reassembly.extractStream(protocol, payload, payloadLength)) {
    case Zemtal::FrameReassembly::Result::Frame: return Extract::Frame;
    case Zemtal::FrameReassembly::Result::Broken: return Extract::Broken;
    default: return Extract::None;
  }
}

bool PacketSession::queueStreamPacket(const std::uint8_t* payload, std::uint32_t protocol,
                                      std::uint32_t payloadLength) {
  Sync sync;
  if (!m_socket || !payload || payloadLength + Zemtal::kFrameHeaderSize >= Zemtal::kPacketBufferSize)
    return false;
  const std::uint32_t length = Zemtal::PacketFrame::frameLength(payloadLength);
  bool fresh = false;
  std::uint8_t* staged = m_writeRing.extend(this, length, m_unsentSlots > 0, &fresh);
  if (!staged) {
    // A player whose ring is full reads nothing; dropping its joins and leaves
    // silently would leave it with a wrong picture, so it is let go.
    end();
    return false;
  }
  Zemtal::PacketFrame::write(staged, ++m_sendCounter, protocol, payload, payloadLength);
  if (fresh) ++m_unsentSlots;
  return true;
}

bool PacketSession::flushWrites() {
  Sync sync;
  while (m_unsentSlots > 0) {
    const Zemtal::PacketRing::Slot* slot = m_writeRing.newest(m_unsentSlots - 1);
    bool immediate = false;
    if (!slot || !send(slot->length, slot->data, &immediate)) {
      m_unsentSlots = 0;
      return false;
    }
    --m_unsentSlots;
    // Sends of one socket complete in order, so every older staged slot is written
    // too and the oldest is free to go.
    if (immediate) dropOldestWrite();
  }
  return true;
}

bool PacketSession::sendStreamPacket(const std::uint8_t* payload, std::uint32_t protocol,
                                     std::uint32_t payloadLength) {
  Sync sync;
  return queueStreamPacket(payload, protocol, payloadLength) && flushWrites();
}

void PacketSession::releaseOldestWrite(const IoRecord* record) {
  Sync sync;
  if (record && record->slotReleased) return;
  dropOldestWrite();
}

void PacketSession::dropOldestWrite() {
  m_writeRing.dropOldest();
  // An empty ring starts again at its first slot: a player who keeps up is served
  // from the same few cached pages instead of a fresh (possibly never touched) page
  // per send.
  if (m_writeRing.empty()) m_writeRing.clear();
}

std::uint32_t PacketSession::pendingWrites() {
  Sync sync;
  return m_writeRing.size();
}

}  // namespace ZemtalServer
