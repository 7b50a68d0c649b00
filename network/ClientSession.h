#pragma once

#include <cstdint>

#include "network/EventSelect.h"
#include "network/PacketRing.h"
#include "network/PacketSession.h"

namespace Zemtal {

// One TCP or UDP endpoint: its socket session, its event thread and the ring in
// which received packets wait for the owner. OnIoConnected and OnIoDisconnected
// belong to the concrete session.
class ClientSession : public EventSelect {
 public:
  ClientSession();
  ~ClientSession() override;

  bool tcpBegin(const char* address, std::uint16_t port);
  bool udpBegin(std::uint16_t port);
  // Ends the socket and both threads; always true. Safe from the session's own threads.
  bool end();

  // Reads once and moves every accepted frame into the read ring. A TCP stream that
  // fails or carries an impossible frame is closed and reported disconnected once.
  void OnIoRead() override;

  PacketSession& packetSession() { return m_packetSession; }
  PacketRing& readRing() { return m_readRing; }
  bool isUdp() const { return m_udp; }
  void* owner() const { return m_owner; }
  // Set before tcpBegin or udpBegin: handlers may run at once.
  void setOwner(void* owner) { m_owner = owner; }

 private:
  PacketSession m_packetSession;
  PacketRing m_readRing;
  bool m_udp = false;
  void* m_owner = nullptr;
  std::uint8_t m_payload[kPacketBufferSize];
};

}  // namespace Zemtal
