// A TCP relay on loopback between remote sessions and the server that can cut
// a connection in the middle of an exchange: armed, it passes the client's
// next request on whole, drops the server's reply and closes both sides, as a
// network that fails after the server received a request. Connections are
// relayed one after another, so a reconnect goes through the relay too.
#pragma once

#include <atomic>
#include <cstdint>
#include <thread>
#include <vector>

#include "foundation/os/sockets.h"

namespace kelvor::wiretest {

class TCutProxy {
 public:
  explicit TCutProxy(int32_t ServerPort) : FServerPort(ServerPort) {
    if (!FListener.Listen("127.0.0.1", 0)) return;
    FPort = FListener.BoundPort();
    FThread = std::thread([this] { Run(); });
  }
  ~TCutProxy() {
    FStop.store(true);
    FListener.Interrupt();
    if (FThread.joinable()) FThread.join();
  }
  TCutProxy(const TCutProxy&) = delete;
  TCutProxy& operator=(const TCutProxy&) = delete;

  // The port clients connect to (0 when the relay could not listen).
  int32_t Port() const { return FPort; }
  // The server's next reply is dropped and the connection cut.
  void CutNextReply() { FCutArmed.store(true); }
  // Connections accepted and cuts made so far.
  int32_t Connections() const { return FConnections.load(); }
  int32_t Cuts() const { return FCuts.load(); }

 private:
  void Run() {
    while (!FStop.load()) {
      if (FListener.WaitForConnection(50) != TSocketWait::Ready) continue;
      TSocket client = FListener.Accept();
      if (!client.IsOpen()) continue;
      TSocket server;
      if (!server.Connect("127.0.0.1", FServerPort)) continue;
      FConnections.fetch_add(1);
      Relay(client, server);
    }
  }

  // Passes bytes both ways until a side closes, the relay stops or a cut.
  void Relay(TSocket& Client, TSocket& Server) {
    std::vector<uint8_t> buffer(65536);
    const auto pass = [&](TSocket& From, TSocket& To) {
      const int32_t read = From.Receive(buffer.data(), static_cast<int32_t>(buffer.size()));
      return read > 0 && To.Send(buffer.data(), read);
    };
    while (!FStop.load()) {
      if (Client.WaitForData(5) == TSocketWait::Ready && !pass(Client, Server)) return;
      if (Server.WaitForData(5) != TSocketWait::Ready) continue;
      if (FCutArmed.exchange(false)) {
        FCuts.fetch_add(1);
        return;
      }
      if (!pass(Server, Client)) return;
    }
  }

  const int32_t FServerPort;
  TListeningSocket FListener;
  int32_t FPort = 0;
  std::atomic<bool> FStop{false};
  std::atomic<bool> FCutArmed{false};
  std::atomic<int32_t> FConnections{0};
  std::atomic<int32_t> FCuts{0};
  std::thread FThread;
};

}  // namespace kelvor::wiretest
