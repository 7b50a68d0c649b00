#pragma once

#include "network/ClientSession.h"

namespace Tamrin {

class NetworkService;

// The game's endpoint towards the other players, bound to the local port of the
// server connection so that the server's word on where a player is holds for UDP.
class UDPClientSession : public Zemtal::ClientSession {
 public:
  UDPClientSession() = default;
  ~UDPClientSession() override { end(); }

  void OnIoRead() override;
  void OnIoConnected() override {}
  void OnIoDisconnected() override {}

 private:
  NetworkService* Service() const { return static_cast<NetworkService*>(owner()); }
};

}  // namespace Tamrin
