#pragma once

#include "network/ClientSession.h"

namespace Tamrin {

class NetworkService;

// The game's connection to the server: Welcome, UserJoined and UserLeft reach the
// network service from the TCP event thread.
class TCPClientSession : public Zemtal::ClientSession {
 public:
  TCPClientSession() = default;
  // The event thread must be gone before the derived handlers are.
  ~TCPClientSession() override { end(); }

  void OnIoRead() override;
  void OnIoConnected() override;
  void OnIoDisconnected() override;

 private:
  NetworkService* Service() const { return static_cast<NetworkService*>(owner()); }
};

}  // namespace Tamrin
