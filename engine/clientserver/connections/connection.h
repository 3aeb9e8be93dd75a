// One server connection: what runs on a connection thread for each socket a
// listener hands it. The connection loop receives a request, opens it, hands
// it to HandleReceive (the port's dispatch) and sends the reply; it answers
// failures with error replies, sends callback messages while a request runs
// and serves the requests that arrive while it waits for their answer.
//
// A connection object belongs to one thread and is reused for the
// connections that thread serves (Initialize at the start of each, Reset at
// the end). Other threads touch it only through CloseConnection and
// Terminate, which end the socket without closing its descriptor.
//
// Everything a client sends is bounded before use (TWireLimits; until its
// login or reconnect succeeds, by a small handshake limit instead), and the
// bytes of its requests come from the server's request budget. Until its
// login or reconnect succeeds a connection is a stranger: it must succeed
// within the login deadline, and its listener is told once it has (its log
// lines are one per burst of its address meanwhile: TStrangerLog); a message
// that cannot be framed, a time-out and a closed socket end the connection,
// a message that cannot be opened is answered with KELVOR_UNCOMPRESS.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>

#include "foundation/base/codepage.h"
#include "foundation/engine/hooks.h"
#include "foundation/os/sockets.h"
#include "clientserver/sessions/servercore.h"
#include "clientserver/sessions/serversession.h"
#include "clientserver/wire/bytechannel.h"
#include "clientserver/wire/callbacks.h"
#include "clientserver/wire/errorreply.h"
#include "clientserver/wire/messagereader.h"
#include "clientserver/wire/messagewriter.h"

namespace kelvor {

class TConnection : public TSessionConnection {
 public:
  explicit TConnection(TServerCore& Core);
  virtual ~TConnection();
  TConnection(const TConnection&) = delete;
  TConnection& operator=(const TConnection&) = delete;

  // Serves one accepted socket until it closes, times out or the connection
  // is terminated. Exceptions are logged, never passed on.
  void Serve(TSocket Socket);

  // Ends the connection being served (from any thread).
  void CloseConnection() override;
  // The listener's eviction of a connection that has not logged in: closes
  // the socket it serves, or the one it is about to serve (the worker may
  // hold it between the listener's lock and Serve). The listener clears it
  // once Serve has returned, before the next socket (ClearEviction).
  void Evict();
  void ClearEviction();
  // Ends it and every later wait: the server is stopping.
  void Terminate();
  bool Terminated() const { return FTerminated.load(); }
  uint32_t ConnectionThreadID() const override { return FThreadID.load(); }
  // Called (on the connection's thread) when the connection being served has
  // logged in or reconnected; its listener stops counting it as a stranger.
  void SetOnAdmitted(std::function<void()> Handler) { FOnAdmitted = std::move(Handler); }

  TServerCore& Core() const { return FCore; }

 protected:
  // Start and end of each connection. Reset runs with the socket closed.
  virtual void Initialize();
  virtual void Reset();
  // Serves one opened request; Callback is set for a request that arrived
  // while a callback message waits for its answer. The base answers every
  // code with KELVOR_REMOTEINVREQUEST.
  virtual void HandleReceive(uint16_t Code, bool Callback);

  // ---- Building replies -------------------------------------------------------------

  TMessageReader& Request() { return FRequest; }
  TMessageWriter& Reply() { return FReply; }
  // A success reply: result code 0, the values packed after BeginReply.
  void BeginReply(uint16_t ResultCode = 0);
  void EndReply();
  // The failure as an error reply, logged first (Info: additional text for
  // the log, such as an SQL statement).
  void BuildErrorReply(const std::exception& E, const AnsiString& Info = {});
  void BuildUnknownRequestReply();
  // Closes the connection once the reply has gone.
  void SetCloseAfterSend() { FCloseAfterSend = true; }
  // A login or reconnect succeeded: the configured limits replace the
  // handshake limit for the requests that follow, the login deadline no
  // longer holds, and the listener is told (SetOnAdmitted).
  void UseConfiguredLimits();

  // Reads a connect request (SessionID nullptr) or a reconnect request into
  // the client's identity. False, with the reply built, when it cannot be
  // read or the connection already has a session (a second one would strand
  // the first).
  bool ReadConnectRequest(int32_t* SessionID);
  // The reply to a connect the server took: the session's id, this engine's
  // version and build (TWireConnected).
  void ReplyConnected();
  // Reads a login request's credential block (its length, then the block
  // enciphered with the connection's key) into the user and the password.
  // A block of another size than announced, or of a size no credentials
  // have, raises KELVOR_UNCOMPRESS; false when it deciphers to lengths past
  // its end (a client with another key).
  bool ReadCredentials(AnsiString& User, AnsiString& Password);
  // Refuses a login: a warning in the server log naming the user, and a
  // reply with the refusal's error code and nothing else.
  void RefuseLogin(const AnsiString& User, uint16_t Code, TLogEventType EventType, const char* Text);
  // While the client's address waits (after its own failed logins, or
  // after failing on a name under attack): refuses the login unchecked and
  // unlogged (KELVOR_REMOTENOLOGIN) and returns true. Otherwise counts the
  // login as failed before its password is checked (CountValidLogin takes
  // it back); while others of the address are being checked, it may first
  // wait for them.
  bool RefuseWaitingLogin(const AnsiString& User);
  // The login counted by RefuseWaitingLogin was invalid: the log says once
  // per burst that logins are slowed down. A login counted and left
  // without either call by the request that began it counts as invalid.
  void CountInvalidLogin(const AnsiString& User);
  // A login succeeded: the bursts of the user name and of the address end.
  void CountValidLogin(const AnsiString& User);

  // ---- Callback messages --------------------------------------------------------------

  // Sends the callback message and, unless it is one-way, waits for its
  // answer, serving other requests meanwhile; the default answer when none
  // comes.
  TRemoteCallbackAnswer SendCallback(const TRemoteCallback& Message);

  // ---- The client -------------------------------------------------------------------

  const TClientIdentity& Client() const { return FClient; }
  TClientIdentity& Client() { return FClient; }
  uint8_t ClientCompression() const { return FClientCompression; }
  bool InitializingConnection() const { return FInitializingConnection; }
  // The session attached to this connection. The connection holds it, so
  // the object lives on if another thread removes it meanwhile; its fields
  // are used only after the session list confirmed it still listed and
  // attached here, and its lock was taken.
  TBaseSession* Session() const { return FSession.get(); }
  int32_t SessionID() const { return FSessionID; }
  // Attaches a session just made or taken over by this thread, with its
  // user name as the list read it under its lock; nullptr detaches.
  void SetSession(std::shared_ptr<TBaseSession> Value, const AnsiString& UserName = {});
  // Keeps the session lock the request being served took until its reply
  // has gone: the administration disconnects or removes a session between
  // a reply and the next request, never between a request and its reply.
  void HoldUntilSent(TSessionLockHold Hold) { FReplyHold = std::move(Hold); }
  // The user name the session's login gave (empty before a login).
  const AnsiString& SessionUserName() const { return FSessionUser; }
  void SetSessionUserName(const AnsiString& Value) { FSessionUser = Value; }
  // The client's data for a log entry, with the request being served.
  TLogClient LogClient() const;
  // A log entry of this connection; left out while the connection has not
  // logged in and its address's burst of such connections is silenced.
  void Log(TLogCategory Category, TLogEventType EventType, const AnsiString& Text) const;
  void Log(TLogCategory Category, TLogEventType EventType, const AnsiString& Text, const TLogClient& Client) const;
  // The engine's cipher state of this connection (the server's key).
  TCipherState& ConnectionCipher() { return FCipher; }

 private:
  // One message off the socket.
  TReceiveResult Receive();
  // Opens the request, dispatches it and sends its reply.
  void ProcessReceive();
  // Opens the received request; false (an error reply built) when it cannot
  // be opened.
  bool OpenRequest();
  // Serves the opened request; a login it counted and left open is
  // counted invalid however it ends.
  void Dispatch(uint16_t Code, bool Callback);
  bool SendReply();
  void CloseSocket();
  TFinishOptions ReplyOptions();
  void LogRequestError(uint16_t ErrorCode, const AnsiString& Message, const AnsiString& Info) const;

  TServerCore& FCore;
  std::atomic<bool> FTerminated{false};
  std::atomic<uint32_t> FThreadID{0};

  // The socket and the channel over it; the lock guards their replacement
  // against CloseConnection from other threads.
  std::mutex FSocketSection;
  TSocket FSocket;
  bool FEvicted = false;  // guarded by FSocketSection
  std::unique_ptr<TSocketChannel> FChannel;

  TMessageReader FRequest;
  TMessageWriter FReply;
  TCipherState FCipher;
  TClientIdentity FClient;
  uint8_t FClientCompression = 0;
  bool FInitializingConnection = true;
  bool FCloseAfterSend = false;
  // The login being checked begins the waits of a burst.
  bool FLoginSlows = false;
  // A login counted by RefuseWaitingLogin and not yet told valid or invalid.
  bool FLoginCounted = false;
  AnsiString FLoginUser;
  int32_t FCallbackDepth = 0;
  // Until the login or reconnect: the time by which it must have succeeded.
  bool FAdmitted = false;
  std::chrono::steady_clock::time_point FLoginDeadline{};
  std::function<void()> FOnAdmitted;
  std::shared_ptr<TBaseSession> FSession;
  TSessionLockHold FReplyHold;
  int32_t FSessionID = 0;
  AnsiString FSessionUser;
};

}  // namespace kelvor
