// The connection loop, replies, error replies and callback messages.
#include "clientserver/connections/connection.h"

#include <algorithm>
#include <utility>

#include "foundation/base/blowfish.h"
#include "foundation/base/scopedrelease.h"
#include "foundation/engine/dataengine.h"
#include "foundation/engine/engineerror.h"
#include "foundation/engine/requestcodes.h"
#include "foundation/engine/wireversions.h"
#include "foundation/os/os.h"
#include "foundation/protocol/sessionwire.h"
#include "clientserver/wire/setaside.h"

namespace kelvor {

namespace {

// Requests waiting on a callback answer may themselves send callback
// messages; deeper than this, callbacks take their default answer at once.
constexpr int32_t kMaxCallbackDepth = 4;

// The largest message, and inflated parameter area, of a peer that has not
// logged in: it is served only connect, reconnect, ping, logout and login,
// each a few hundred bytes, so a stranger cannot make the server inflate a
// whole configured limit.
constexpr int32_t kHandshakeMessageSize = 64 << 10;

// Engine errors a client meets in daily work: returned, not logged.
bool IsQuietError(uint16_t Code) {
  return Code == KELVOR_KEYORRECDELETED || Code == KELVOR_NOCURRREC || Code == KELVOR_RECNOTFOUND ||
         Code == KELVOR_KEYVIOL;
}

}  // namespace

TConnection::TConnection(TServerCore& Core)
    : FCore(Core),
      FRequest(Core.Engine(), Core.Options().Limits, &Core.RequestBudget()),
      FReply(Core.Engine()) {}

TConnection::~TConnection() = default;

void TConnection::Initialize() {
  FInitializingConnection = true;
  FCloseAfterSend = false;
  SetSession(nullptr);
  FClient = TClientIdentity{};
  FClient.Address = FSocket.PeerAddress();
  FCipher = FCore.NewConnectionCipher();
  FClientCompression = 0;
  FCallbackDepth = 0;
  FAdmitted = false;
  FLoginDeadline = std::chrono::steady_clock::now() + FCore.Options().LoginDeadline;
  TWireLimits handshake = FCore.Options().Limits;
  handshake.MaxMessageSize = std::min(handshake.MaxMessageSize, kHandshakeMessageSize);
  FRequest.SetLimits(handshake);
  FRequest.SetBudgetHolder({});
}

void TConnection::UseConfiguredLimits() {
  FRequest.SetLimits(FCore.Options().Limits);
  // The user's share of the request budget holds what his requests take.
  FRequest.SetBudgetHolder(FSessionUser);
  if (FAdmitted) return;
  FAdmitted = true;
  if (FOnAdmitted) FOnAdmitted();
}

void TConnection::Reset() {
  // A connection that never logged in: its address's burst may now be
  // silenced, said once (the lines that follow are left out).
  if (!FAdmitted && FCore.StrangerLog().Ended(FClient.Address))
    FCore.LogEvent(lcWarning, leDisconnect, "Connections without a login not logged after repeated ones",
                   LogClient());
  FCipher = TCipherState();
  FRequest.Shrink();
  FReply.Shrink();
  FInitializingConnection = false;
  FCloseAfterSend = false;
}

void TConnection::Serve(TSocket Socket) {
  FThreadID.store(CurrentThreadID());
  {
    std::lock_guard lock(FSocketSection);
    FSocket = std::move(Socket);
    FChannel = std::make_unique<TSocketChannel>(FSocket);
    // A terminate or an eviction that came before the socket ends it at once.
    if (FTerminated.load() || FEvicted) FSocket.Shutdown();
  }
  try {
    if (!FTerminated.load() && FSocket.IsOpen()) {
      Initialize();
      while (!FTerminated.load() && FChannel->Connected()) {
        TReceiveResult received;
        try {
          received = Receive();
        } catch (const std::exception& e) {
          Log(lcError, leNone, AnsiString("Internal error receiving request [") + e.what() + "]");
          break;
        }
        // An idle client loses its connection; its session stays for a reconnect.
        if (received != TReceiveResult::Received) break;
        try {
          ProcessReceive();
        } catch (const std::exception& e) {
          Log(lcError, leNone, AnsiString("Internal error processing request [") + e.what() + "]");
          break;
        }
      }
    }
    CloseSocket();
    Reset();
  } catch (const std::exception& e) {
    Log(lcError, leNone, AnsiString("Internal error [") + e.what() + "]");
    CloseSocket();
  } catch (...) {
    Log(lcError, leNone, "Internal error [unknown exception]");
    CloseSocket();
  }
  std::lock_guard lock(FSocketSection);
  FChannel.reset();
  FSocket.Close();
}

void TConnection::CloseSocket() {
  std::lock_guard lock(FSocketSection);
  FSocket.Shutdown();
}

void TConnection::CloseConnection() {
  std::lock_guard lock(FSocketSection);
  FSocket.Shutdown();
}

void TConnection::Evict() {
  std::lock_guard lock(FSocketSection);
  FEvicted = true;
  FSocket.Shutdown();
}

void TConnection::ClearEviction() {
  std::lock_guard lock(FSocketSection);
  FEvicted = false;
}

void TConnection::Terminate() {
  FTerminated.store(true);
  CloseConnection();
}

TReceiveResult TConnection::Receive() {
  TReceiveOptions options;
  options.TimeoutMs = uint32_t{FCore.Configuration().Timeout()} * 1000;
  if (!FAdmitted) {
    // A stranger's every wait ends by its login deadline, however it sends.
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(FLoginDeadline -
                                                                          std::chrono::steady_clock::now());
    if (left.count() <= 0) return TReceiveResult::TimedOut;
    options.TimeoutMs = static_cast<uint32_t>(std::min<int64_t>(options.TimeoutMs, left.count()));
  }
  options.StallEndsReceive = true;
  options.MessageDeadline = FCore.Options().MessageDeadline;
  // The replies to what arrives: a client that stops reading them ends its
  // connection as one that stops sending does.
  FChannel->SetSendTimeout(options.TimeoutMs);
  options.Terminated = [this] {
    return FTerminated.load() || (!FAdmitted && std::chrono::steady_clock::now() >= FLoginDeadline);
  };
  return FRequest.Receive(*FChannel, options);
}

bool TConnection::OpenRequest() {
  const bool encrypted = FClient.Encrypted && !FInitializingConnection;
  try {
    FRequest.Open(encrypted ? &FCipher : nullptr);
    FClientCompression = FRequest.SenderLevel();
    return true;
  } catch (const EKELVOREngineError& e) {
    // Framed but not readable: the stream is still in step.
    BuildErrorReply(e);
    return false;
  }
}

void TConnection::ProcessReceive() {
  FReply.Discard();
  const bool opened = OpenRequest();
  try {
    if (opened) Dispatch(FRequest.Code(), false);
  } catch (...) {
    FReplyHold.Release();
    throw;
  }
  // The session lock the request took goes when this scope ends, after the reply.
  const TSessionLockHold held = std::move(FReplyHold);
  // A ping has no reply; a request that could not be opened has its error reply.
  const bool ping = opened && FRequest.Code() == REQUEST_PING;
  if (!FTerminated.load() && FChannel->Connected() && !ping) {
    if (!SendReply() || FCloseAfterSend) CloseSocket();
    FInitializingConnection = false;
  }
  FRequest.Shrink();
  FReply.Shrink();
}

TFinishOptions TConnection::ReplyOptions() {
  const bool encrypted = FClient.Encrypted && !FInitializingConnection;
  return {.SenderLevel = FClientCompression, .PeerVersion = FClient.Version, .Cipher = encrypted ? &FCipher : nullptr};
}

bool TConnection::SendReply() { return FReply.Finished() && FReply.Send(*FChannel); }

void TConnection::HandleReceive(uint16_t, bool) { BuildUnknownRequestReply(); }

void TConnection::Dispatch(uint16_t Code, bool Callback) {
  // Other logins of the name and address wait for this one's outcome.
  TScopedRelease settle([this] {
    if (FLoginCounted) CountInvalidLogin(FLoginUser);
  });
  HandleReceive(Code, Callback);
  settle.Release();
}

// ---- Replies ------------------------------------------------------------------------------

void TConnection::BeginReply(uint16_t ResultCode) { FReply.Begin(ResultCode); }

void TConnection::EndReply() { FReply.Finish(ReplyOptions()); }

void TConnection::BuildErrorReply(const std::exception& E, const AnsiString& Info) {
  const TErrorReply reply = ErrorReplyOf(E, FCore.Engine().DataExtension());
  LogRequestError(reply.ErrorCode, E.what(), Info);
  kelvor::BuildErrorReply(FReply, reply, FClient.Version, ReplyOptions());
}

void TConnection::BuildUnknownRequestReply() {
  kelvor::BuildUnknownRequestReply(FReply, FClient.Version, ReplyOptions());
}

void TConnection::LogRequestError(uint16_t ErrorCode, const AnsiString& Message, const AnsiString& Info) const {
  if (IsQuietError(ErrorCode)) return;
  AnsiString text = "Engine error [" + Message + "]";
  if (!Info.empty()) text += " Additional info [" + Info + "]";
  Log(lcError, leNone, text);
}

void TConnection::RefuseLogin(const AnsiString& User, uint16_t Code, TLogEventType EventType, const char* Text) {
  TLogClient client = LogClient();
  client.User = User;
  Core().LogEvent(lcWarning, EventType, Text, client);
  BeginReply(Code);
  EndReply();
}

bool TConnection::RefuseWaitingLogin(const AnsiString& User) {
  const TLoginStart start = FCore.LoginGuard().Begin(User, FClient.Address);
  FLoginSlows = start == TLoginStart::CheckAndSlow;
  if (start != TLoginStart::Refused) {
    FLoginCounted = true;
    FLoginUser = User;
    return false;
  }
  BeginReply(KELVOR_REMOTENOLOGIN);
  EndReply();
  return true;
}

void TConnection::CountInvalidLogin(const AnsiString& User) {
  if (FLoginCounted) {
    FLoginCounted = false;
    FCore.LoginGuard().Failed(User, FClient.Address);
  }
  if (!FLoginSlows) return;
  FLoginSlows = false;
  TLogClient client = LogClient();
  client.User = User;
  FCore.LogEvent(lcWarning, leInvalidLogin, "Logins slowed down after repeated invalid logins", client);
}

void TConnection::CountValidLogin(const AnsiString& User) {
  if (!FLoginCounted) return;
  FLoginCounted = false;
  FCore.LoginGuard().Succeeded(User, FClient.Address);
}

bool TConnection::ReadCredentials(AnsiString& User, AnsiString& Password) {
  std::vector<uint8_t> block = wirecredentials::Read(FRequest);
  FCore.Engine().Hooks().Decrypt(FCipher, block.data(), block.size());
  const bool readable = wirecredentials::ParseBlock(block, User, Password);
  WipeBytes(block.data(), block.size());
  return readable;
}

bool TConnection::ReadConnectRequest(int32_t* SessionID) {
  try {
    TWireConnect connect =
        TWireConnect::Read(FRequest, SessionID != nullptr ? REQUEST_RECONNECT : REQUEST_CONNECTPARAMS);
    FClient.Version = connect.Version;
    if (SessionID != nullptr) *SessionID = connect.SessionID;
    FClient.Encrypted = connect.Encrypted;
    FClient.Process = std::move(connect.Process);
    FClient.Tag = connect.Tag;
  } catch (const std::exception& e) {
    BuildErrorReply(e);
    return false;
  }
  if (FSession != nullptr) {
    BuildUnknownRequestReply();
    return false;
  }
  return true;
}

void TConnection::ReplyConnected() {
  BeginReply();
  TWireConnected{.SessionID = FSessionID, .EngineVersion = KELVOR_ENGINE_VERSION, .BuildNumber = KELVOR_SERVER_BUILD}
      .Pack(FReply, FClient.Version);
  EndReply();
}

// ---- The client -------------------------------------------------------------------------

void TConnection::SetSession(std::shared_ptr<TBaseSession> Value, const AnsiString& UserName) {
  FSession = std::move(Value);
  // The identity never changes: it is read without a lock.
  FSessionID = FSession != nullptr ? FSession->Identity() : 0;
  FSessionUser = FSession != nullptr ? UserName : AnsiString();
}

TLogClient TConnection::LogClient() const {
  TLogClient client;
  client.Version = FClient.Version;
  client.Address = FClient.Address;
  client.Encrypted = FClient.Encrypted;
  client.User = SessionUserName();
  client.Request = FRequest.Opened() ? FRequest.Code() : 0;
  client.Thread = FThreadID.load();
  client.Session = FSessionID;
  return client;
}

void TConnection::Log(TLogCategory Category, TLogEventType EventType, const AnsiString& Text) const {
  Log(Category, EventType, Text, LogClient());
}

void TConnection::Log(TLogCategory Category, TLogEventType EventType, const AnsiString& Text,
                      const TLogClient& Client) const {
  if (!FAdmitted && FCore.StrangerLog().Silenced(FClient.Address)) return;
  FCore.LogEvent(Category, EventType, Text, Client);
}

// ---- Callback messages ------------------------------------------------------------------

TRemoteCallbackAnswer TConnection::SendCallback(const TRemoteCallback& Message) {
  const TRemoteCallbackAnswer fallback = DefaultCallbackAnswer(Message.Type);
  if (FTerminated.load() || !FChannel || !FChannel->Connected() || FCallbackDepth >= kMaxCallbackDepth)
    return fallback;
  ++FCallbackDepth;
  TRemoteCallbackAnswer answer = fallback;
  {
    // The request being served and the reply being built survive the exchange.
    const TSetAside request(FRequest, TMessageReader(FCore.Engine(), FRequest.Limits(), FRequest.Budget(),
                                                     FRequest.BudgetHolder()));
    const TSetAside reply(FReply, TMessageWriter(FCore.Engine()));
    try {
      FReply.Begin(KELVOR_REMOTECALLBACK);
      PackCallback(FReply, Message, FClient.Version);
      FReply.Finish(ReplyOptions());
      if (!FReply.Send(*FChannel)) {
        CloseSocket();
      } else if (!IsOneWayCallback(Message.Type)) {
        while (!FTerminated.load() && FChannel->Connected()) {
          if (Receive() != TReceiveResult::Received) break;
          if (!OpenRequest()) {
            if (!SendReply()) CloseSocket();
            continue;
          }
          const uint16_t code = FRequest.Code();
          if (code == REQUEST_CALLBACKRESPONSE) {
            try {
              answer = UnpackCallbackAnswer(FRequest, Message.Type);
            } catch (const EKELVOREngineError&) {
              answer = fallback;
            }
            break;
          }
          FReply.Discard();
          Dispatch(code, true);
          if (code != REQUEST_PING && !SendReply()) CloseSocket();
        }
      }
    } catch (...) {
      // A message that could not be framed leaves the stream out of step.
      answer = fallback;
      CloseSocket();
    }
  }
  --FCallbackDepth;
  return answer;
}

}  // namespace kelvor
