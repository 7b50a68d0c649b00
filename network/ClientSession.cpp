#include "network/ClientSession.h"

#include "network/Log.h"

namespace Zemtal {

ClientSession::ClientSession() = default;

ClientSession::~ClientSession() { end(); }

bool ClientSession::tcpBegin(const char* address, std::uint16_t port) {
  if (!address || port == 0) return false;
  m_udp = false;
  if (!m_packetSession.begin() || !m_packetSession.tcpBind() ||
      !EventSelect::begin(m_packetSession.socketHandle()) || !m_packetSession.tcpConnect(address, port)) {
    end();
    return false;
  }
  return true;
}

bool ClientSession::udpBegin(std::uint16_t port) {
  if (port == 0) return false;
  // Set before the event thread starts: the first datagram may be handled at once.
  m_udp = true;
  if (!m_packetSession.begin() || !m_packetSession.udpOpen(port) ||
      !EventSelect::begin(m_packetSession.socketHandle())) {
    end();
    m_udp = false;
    return false;
  }
  return true;
}

bool ClientSession::end() {
  {
    NetworkSession::ThreadSync lock;
    m_packetSession.clearPeerSequences();
  }
  // No lock is held while the threads are waited for: they may need it to finish.
  m_packetSession.end();
  EventSelect::end();
  return true;
}

void ClientSession::OnIoRead() {
  std::uint32_t protocol = 0, length = 0;
  if (m_udp) {
    char sender[kAddressTextSize];
    std::uint16_t senderPort = 0;
    if (!m_packetSession.receiveDatagram(sender, senderPort)) {
      if (m_packetSession.endedByError()) stopEventLoop();
      return;
    }
    while (m_packetSession.extractDatagramPacket(protocol, m_payload, length, sender, senderPort))
      m_readRing.pushReceivedFrom(this, protocol, m_payload, length, sender, senderPort);
    return;
  }
  bool received = m_packetSession.receiveStream();
  if (received) {
    while (m_packetSession.extractStreamPacket(protocol, m_payload, length))
      m_readRing.pushReceived(this, protocol, m_payload, length);
  }
  if (m_packetSession.streamBroken()) {
    Log(LogLevel::Warning, "Stream closed: a frame with an impossible length arrived");
  } else if (!m_packetSession.endedByError()) {
    return;
  }
  // Ending from the event thread: the socket closes now, this thread ends itself.
  m_packetSession.end();
  stopEventLoop();
  reportDisconnected();
}

}  // namespace Zemtal
