// A remote session's link to a database server: the blocking socket, the
// connect and login exchanges, the request cycle (one request at a time under
// the session's request lock), sending and receiving with progress reports,
// traces and time-outs, the callback messages the session answers itself,
// reconnecting after a lost connection, and the keep-alive pings.
//
// A lost connection leaves the session logged in; the next request (or the
// retry of the one that failed) reconnects to the same server session, which
// proves itself by the session's secret tag, random for each session. A
// request goes again after a reconnect only when sending it failed, or when
// running it twice comes to the same as once (IsRepeatableRequest): a
// request whose reply was lost may have been carried out, and is never
// applied twice. A release of a server object that was lost so goes before
// the next request instead (DeferRelease).
//
// Socket errors belong to the link's own socket (noted for the next engine
// error of the thread that met them), never to a process-wide hook.
//
// The owner's thread and the ping thread use the link, both only under the
// request lock.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <thread>

#include "foundation/database/remotelink.h"
#include "foundation/engine/hooks.h"
#include "foundation/os/sockets.h"
#include "clientserver/wire/bytechannel.h"
#include "clientserver/wire/messagereader.h"
#include "clientserver/wire/messagewriter.h"

namespace kelvor {

class TDataEngine;
class TDataSession;

// Lets the engine's remote sessions connect through TSessionLink.
void InstallRemoteSessions(TDataEngine& Engine);

class TSessionLink final : public TRemoteSessionLink {
 public:
  explicit TSessionLink(TDataSession& Session);
  // Stops pinging and disconnects (without logging out).
  ~TSessionLink() override;

  void Connect() override;
  void Login() override;
  void Logout() noexcept override;
  void Disconnect() noexcept override;
  bool Connected() const override { return FConnected.load(); }
  bool LoggedIn() const override { return FLoggedIn.load(); }
  int32_t RemoteID() const override { return FRemoteID; }
  int64_t RemoteEngineVersion() const override { return FRemoteEngineVersion; }
  int32_t RemoteEngineBuildNumber() const override { return FRemoteEngineBuildNumber; }
  void PingChanged() override;
  bool Pinging() const override { return FPinging.load(); }

  void StartRemoteRequest() override;
  void EndRemoteRequest() noexcept override;
  void CheckForConnection(bool Interactive) override;
  void BeginPack(uint16_t Code) override;
  void Pack(const void* Buffer, int32_t Size) override;
  void EndPack() override;
  void SendReceive(TRemoteCallbackHandler* Handler) override;
  uint16_t ResultCode() const override { return FReply.Code(); }
  void CheckForException() override;
  int32_t Unpack(void* Buffer, int32_t Capacity) override;
  AnsiString UnpackString() override;
  std::vector<uint8_t> UnpackBytes() override;
  std::span<const uint8_t> RemainingReply() const override;
  void DeferRelease(uint16_t Code, int32_t Handle) override;
  void SendDeferredReleases() override;

  // The secret tag the connect and every reconnect carry.
  uint32_t ClientTag() const { return FTag; }
  // The code of the request last sent.
  uint16_t LastRequestCode() const { return FLastRequestCode; }

 private:
  // A new socket to the server; KELVOR_REMOTECONNECT (after Disconnect) when it cannot open.
  void OpenSocket(TTraceEventType Event);
  // Connect (code 0) or reconnect (code 10) request and its reply; raises the
  // server's refusal after Disconnect.
  void Handshake(uint16_t Code);
  void Reconnect();
  void HandleReconnect();
  // Sends the built request; KELVOR_REMOTECOMMLOST (after Disconnect) on failure.
  void Send();
  // Receives the reply, serving callback messages; raises on a time-out,
  // a bad message or a lost connection.
  void Receive(TRemoteCallbackHandler* Handler);
  // Serves one callback message; false for the password question and
  // procedure progress the link answers itself.
  void ServeCallback(TRemoteCallbackHandler* Handler);
  void SendAnswer(uint16_t Type, uint8_t Value, uint8_t StopAsking);
  TFinishOptions RequestOptions();
  TCipherState* ReplyCipher();
  [[noreturn]] void RaiseLink(uint16_t Code, const AnsiString& User = {});
  void Trace(TTraceEventType Event, uint32_t ElapsedMs, uint16_t Code = 0, int32_t Size = 0);
  AnsiString ProcessText() const;

  void StartPinging();
  void StopPinging() noexcept;
  void PingLoop();

  TDataSession& FSession;
  TDataEngine& FEngine;
  std::unique_ptr<TSocket> FSocket;
  std::unique_ptr<TSocketChannel> FChannel;
  TMessageWriter FRequest;
  TMessageReader FReply;
  TCipherState FCipher;
  std::atomic<bool> FConnected{false};
  std::atomic<bool> FLoggedIn{false};
  int32_t FRemoteID = 0;
  int64_t FRemoteEngineVersion = 0;
  int32_t FRemoteEngineBuildNumber = 0;
  const uint32_t FTag;
  bool FReconnectStopAsking = false;
  bool FInitializingConnection = false;
  bool FSendFailed = false;
  uint16_t FLastRequestCode = 0;
  // Releases lost with the connection, to go before the next request
  // (guarded by the session's request lock).
  struct TDeferredRelease {
    uint16_t Code;
    int32_t Handle;
  };
  std::deque<TDeferredRelease> FDeferredReleases;

  // Pinging: one thread that sends a ping every interval while logged in.
  std::thread FPingThread;
  // Guards FPingStop; FPingWake: FPingStop was set. The pings themselves
  // run under the session's request lock.
  std::mutex FPingSection;
  std::condition_variable FPingWake;
  bool FPingStop = false;
  std::atomic<bool> FPinging{false};
};

}  // namespace kelvor
