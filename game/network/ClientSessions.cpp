/*
 * Turns network session events into calls on the network service. The TCP session decodes each
 * packet by its protocol id and delivers typed messages, while the UDP session hands datagrams on
 * raw with their sender's address and port. Both first let the base class handle the read and then
 * empty the read ring in a loop. They differ when the service cannot take packets: TCP discards
 * them, UDP leaves them queued.
 */
#include "engine/core/Log.h"
#include "game/network/NetworkService.h"
#include "game/network/TCPClientSession.h"
#include "game/network/UDPClientSession.h"

namespace Tamrin {

namespace {

// One packet taken from a session's read ring.
struct Packet {
  // One Packet is reused for every pop in a loop, so only the first length bytes belong to the
  // current packet; what follows may be left from an earlier one.
  void* owner = nullptr;
  uint32_t protocol = 0;
  uint32_t length = 0;
  char address[Zemtal::kAddressTextSize] = {};
  uint16_t port = 0;
  uint8_t bytes[Zemtal::kPacketBufferSize];
};

}  // namespace

void TCPClientSession::OnIoRead() {
  ClientSession::OnIoRead();
  NetworkService* service = Service();
  Packet packet;
  while (readRing().popReceived(&packet.owner, &packet.protocol, packet.bytes, &packet.length)) {
    // Without a service the loop still runs on, so the ring is emptied and the packets are
    // dropped.
    if (!service) continue;
    switch (static_cast<Zemtal::TcpProtocol>(packet.protocol)) {
      case Zemtal::TcpProtocol::Welcome: {
        Zemtal::WelcomePayload welcome;
        // The payload reaches the service only if the reader accepts these bytes at this length;
        // otherwise the packet is skipped and the loop goes on.
        if (Zemtal::ReadWelcome(packet.bytes, packet.length, welcome)) service->OnWelcome(this, welcome);
        break;
      }
      case Zemtal::TcpProtocol::UserJoined: {
        Zemtal::UserRecord user;
        if (Zemtal::ReadUserJoined(packet.bytes, packet.length, user)) service->OnUserJoined(this, user);
        break;
      }
      case Zemtal::TcpProtocol::UserLeft: {
        Zemtal::UserLeftPayload left;
        if (Zemtal::ReadUserLeft(packet.bytes, packet.length, left)) service->OnUserLeft(this, left);
        break;
      }
      default:  // RelayedPosition and KeepAlive need nothing; unknown ids are ignored
        break;
    }
  }
}

void TCPClientSession::OnIoConnected() {
  Log::Info("[TCPCientSession::OnIoConnected] Successfully connected to the server!");
  if (NetworkService* service = Service()) service->OnConnected(this);
}

void TCPClientSession::OnIoDisconnected() {
  Log::Info("[TCPClientSession::OnIoDisconnected] Successfully disconnected to the server!");
  if (NetworkService* service = Service()) service->OnDisconnected(this);
}

void UDPClientSession::OnIoRead() {
  ClientSession::OnIoRead();
  NetworkService* service = Service();
  // Until the level is set up the packets wait in the ring (up to its capacity).
  if (!service || !service->ReadyForPeers()) return;
  // Once the service is ready, the next read delivers the waiting packets along with the new ones,
  // as the loop pops until the ring is empty.
  Packet packet;
  while (readRing().popReceivedFrom(&packet.owner, &packet.protocol, packet.bytes, &packet.length,
                                    packet.address, &packet.port))
    service->OnDatagram(this, packet.protocol, packet.bytes, packet.length, packet.address, packet.port);
}

}  // namespace Tamrin
