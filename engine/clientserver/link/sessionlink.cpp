// The remote session link: connect, login, the request cycle, reconnects and pings.
#include "clientserver/link/sessionlink.h"

#include <algorithm>
#include <chrono>
#include <string>

#include "foundation/base/blowfish.h"
#include "foundation/base/md5.h"
#include "foundation/database/datasession.h"
#include "foundation/engine/dataengine.h"
#include "foundation/engine/engineerror.h"
#include "foundation/engine/errors.h"
#include "foundation/engine/requestcodes.h"
#include "foundation/os/os.h"
#include "foundation/os/random.h"
#include "foundation/protocol/sessionwire.h"
#include "clientserver/wire/callbacks.h"
#include "clientserver/wire/errorreply.h"
#include "clientserver/wire/requesttable.h"
#include "clientserver/wire/setaside.h"

namespace kelvor {

namespace {

// Invalid logins in a row before the link gives up.
constexpr int kLoginTries = 3;

// The steady clock keeps the result free of changes to the system time. The cast to 32 bits wraps
// after about 49.7 days.
uint32_t ElapsedSince(std::chrono::steady_clock::time_point Start) {
  return static_cast<uint32_t>(
      std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - Start).count());
}

// The percent a transfer has reached, and whether it is a report: every
// step of the session's progress setting and the end.
class TProgressSteps {
 public:
  // A step of 0 counts as 1; otherwise a piece that leaves the percent unchanged would be reported
  // too.
  explicit TProgressSteps(uint16_t Step) : FStep(std::max<uint16_t>(Step, 1)) {}
  // Reports once the percent is at least a step above the last one reported. With a step of 10 and
  // a total of 2000, 180 bytes (9 percent) pass silently, 250 bytes (12 percent) are reported, and
  // the next report comes at 22. The end is reported however small its step; a total of 0 or less
  // reports nothing.
  bool Next(int32_t Done, int32_t Total, uint16_t& Percent) {
    if (Total <= 0) return false;
    // Widened first, because 30,000,000 bytes times 100 no longer fits in 32 bits.
    Percent = static_cast<uint16_t>(int64_t{Done} * 100 / Total);
    if (Percent < FLast + FStep && Done < Total) return false;
    FLast = Percent;
    return true;
  }

 private:
  uint16_t FStep;
  uint16_t FLast = 0;
};

}  // namespace

void InstallRemoteSessions(TDataEngine& Engine) {
  Engine.Part<TRemoteLinkFactory>().SetMake(
      [](TDataSession& Session) -> std::unique_ptr<TRemoteSessionLink> { return std::make_unique<TSessionLink>(Session); });
}

TSessionLink::TSessionLink(TDataSession& Session)
    : FSession(Session),
      FEngine(Session.DataEngine()),
      FRequest(Session.DataEngine()),
      FReply(Session.DataEngine()),
      // Never 0, so that a server can tell a tag from none.
      FTag(SecureRandom32() | 1) {}

// The ping thread uses the socket and the messages of this object, so it is joined before anything
// is torn down.
TSessionLink::~TSessionLink() {
  StopPinging();
  Disconnect();
}

// The name is cut to 15 characters and the process number follows without a separator:
// WORKSTATION-ACCOUNTS with process 4120 gives WORKSTATION-ACC4120.
AnsiString TSessionLink::ProcessText() const {
  return ComputerNameText().substr(0, 15) + std::to_string(CurrentProcessID());
}

[[noreturn]] void TSessionLink::RaiseLink(uint16_t Code, const AnsiString& User) {
  FEngine.RaiseError(Code, TErrorContext().WithRemote(FSession.GetRemoteLocation()).WithUser(User));
}

// Does nothing unless the session traces. Code and Size reach the record for requests and replies
// alone; for other events they are ignored.
void TSessionLink::Trace(TTraceEventType Event, uint32_t ElapsedMs, uint16_t Code, int32_t Size) {
  if (!FSession.Tracing()) return;
  TDataTraceRecord record{};
  record.DateTime = LocalNow();
  record.EventType = Event;
  record.ElapsedTime = ElapsedMs;
  record.RemoteEncryption = FSession.IsEncrypted() ? 1 : 0;
  record.RemoteCompression = FSession.Compression();
  SetTraceText(record.RemoteHost, FSession.Host());
  SetTraceText(record.RemoteAddress, FSession.Address());
  record.RemotePort = FSession.Port();
  SetTraceText(record.RemoteService, FSession.Service());
  SetTraceText(record.RemoteUser, FSession.UserName());
  if (Event == teRequest) {
    record.RemoteRequestID = Code;
    record.RemoteRequestSize = Size;
  } else if (Event == teReply) {
    record.RemoteReplyResultID = Code;
    record.RemoteReplySize = Size;
  }
  FSession.DoTrace(record);
}

// ---- Connecting ---------------------------------------------------------------------------

void TSessionLink::OpenSocket(TTraceEventType Event) {
  // Shared by the first connect and the reconnect, which differ here just in the event traced. The
  // host name wins over the address when both are set.
  const auto start = std::chrono::steady_clock::now();
  auto socket = std::make_unique<TSocket>();
  const AnsiString& target = FSession.Host().empty() ? FSession.Address() : FSession.Host();
  if (!socket->Connect(target, FSession.Port())) {
    // The new socket is still local here, so its error is noted before RaiseLink unwinds and
    // destroys it.
    FEngine.NoteSocketError(socket->LastError());
    Disconnect();
    RaiseLink(KELVOR_REMOTECONNECT);
  }
  // The members are filled only after the connect succeeded, and FConnected is set last, once both
  // the socket and the channel built on it exist.
  FSocket = std::move(socket);
  FChannel = std::make_unique<TSocketChannel>(*FSocket);
  FConnected.store(true);
  Trace(Event, ElapsedSince(start));
}

// Opens a new server session but does not log in. Any failure on the way leaves the link
// disconnected and raises.
void TSessionLink::Connect() {
  if (FConnected.load()) return;
  std::lock_guard lock(FSession.SessionLock());
  FReconnectStopAsking = false;
  // With 0 the handshake names no earlier session; the server's reply supplies the new number.
  // DeferRelease also takes 0 to mean that there is no server session to release anything in.
  FRemoteID = 0;
  // A new server session: the old one's objects went with it.
  FDeferredReleases.clear();
  OpenSocket(teConnect);
  try {
    // The key is the MD5 digest of the session's encryption password. Reconnect does not come
    // through here, so it goes on with the same FCipher.
    TMD5Digest digest{};
    MD5String(FSession.EncryptPassword(), digest);
    FCipher = FEngine.Hooks().CryptoInit(&digest, sizeof digest);
  } catch (...) {
    Disconnect();
    RaiseLink(KELVOR_REMOTECONNECT);
  }
  Handshake(REQUEST_CONNECTPARAMS);
}

// Sends the connect parameters and waits for the verdict, for a new session and for a resumed one.
// While FInitializingConnection is set, ReplyCipher returns null, so both the request and its
// reply travel without the cipher.
void TSessionLink::Handshake(uint16_t Code) {
  FInitializingConnection = true;
  struct TClearMark {
    bool& Mark;
    // Cleared by a destructor because Send, Receive and RaiseLink can throw; a mark left set would
    // keep later messages unenciphered.
    ~TClearMark() { Mark = false; }
  } clear{FInitializingConnection};
  FRequest.Begin(Code);
  TWireConnect{.Version = KELVOR_ENGINE_VERSION,
               .SessionID = FRemoteID,
               .Encrypted = FSession.IsEncrypted(),
               .Process = ProcessText(),
               .Tag = FTag}
      .Pack(FRequest, Code);
  EndPack();
  Send();
  Receive(nullptr);
  if (ResultCode() != 0) {
    const uint16_t refused = ResultCode();
    Disconnect();
    RaiseLink(refused);
  }
  // Only a new session takes its number and the server's version from the reply. A reconnect keeps
  // the values it already has.
  if (Code == REQUEST_CONNECTPARAMS) {
    const TWireConnected connected = TWireConnected::Read(FReply);
    FRemoteID = connected.SessionID;
    FRemoteEngineVersion = connected.EngineVersion;
    FRemoteEngineBuildNumber = connected.BuildNumber;
  }
}

// Repeats until the server accepts, another error comes back, or the third invalid login in a row.
// After an invalid login the stored name and password are emptied, which makes the next round ask
// through DoLogin.
void TSessionLink::Login() {
  std::lock_guard lock(FSession.SessionLock());
  for (int tries = 0;;) {
    AnsiString user = FSession.UserName();
    AnsiString password = FSession.Password();
    if ((user.empty() || password.empty()) && !FSession.DoLogin(user, password)) {
      Disconnect();
      RaiseLink(KELVOR_REMOTEINVLOGIN, user);
    }
    // The block counts each in one byte. A longer name or password is
    // refused as an invalid login, never cut: a cut one could be another's.
    if (user.size() > wirecredentials::kMaxCredentialLength ||
        password.size() > wirecredentials::kMaxCredentialLength) {
      WipeBytes(password.data(), password.size());
      Disconnect();
      RaiseLink(KELVOR_REMOTEINVLOGIN, user);
    }
    // Always enciphered with the session's key.
    std::vector<uint8_t> block = wirecredentials::MakeBlock(user, password);
    // Done even when the session itself is not encrypted, since EndPack would then add no cipher.
    // The plain password is wiped as soon as the block is enciphered.
    FEngine.Hooks().Encrypt(FCipher, block.data(), block.size());
    WipeBytes(password.data(), password.size());
    CheckForConnection(true);
    BeginPack(REQUEST_LOGIN);
    wirecredentials::Pack(FRequest, block);
    EndPack();
    Send();
    Receive(nullptr);
    const uint16_t result = ResultCode();
    if (result == 0) {
      FSession.SetUserName(user);
      // Must precede StartPinging, which does nothing while the link is not logged in.
      FLoggedIn.store(true);
      StartPinging();
      return;
    }
    if (result != KELVOR_REMOTEINVLOGIN || ++tries >= kLoginTries) {
      Disconnect();
      RaiseLink(result, user);
    }
    // Asked again through the login callback.
    FSession.SetUserName({});
    FSession.SetPassword({});
  }
}

void TSessionLink::Logout() noexcept {
  if (!FLoggedIn.load()) return;
  // Joined before the session lock is taken: a ping in progress needs that lock, and waiting for
  // the thread while holding it would never end.
  StopPinging();
  std::lock_guard lock(FSession.SessionLock());
  // The first try uses the present connection or restores it; a failed send disconnects, so the
  // second goes through HandleReconnect. Errors are swallowed, as the method must not throw.
  for (int attempt = 0; attempt < 2; ++attempt) {
    try {
      if (attempt == 0)
        CheckForConnection(true);
      else
        HandleReconnect();
      BeginPack(REQUEST_LOGOUT);
      EndPack();
      // The server sends no reply.
      Send();
      FLoggedIn.store(false);
      Disconnect();
      return;
    } catch (...) {
    }
  }
}

// May be called repeatedly and in any state: the exchange lets the shutdown and the trace happen
// once per connection. The channel goes before the socket it was built on.
void TSessionLink::Disconnect() noexcept {
  if (FConnected.exchange(false)) {
    FSocket->Shutdown();
    FSocket->Close();
    Trace(teDisconnect, 0);
  }
  FChannel.reset();
  FSocket.reset();
}

// Resumes the server session under the number in FRemoteID, without asking; HandleReconnect is the
// variant that asks first.
void TSessionLink::Reconnect() {
  if (FConnected.load()) return;
  OpenSocket(teReconnect);
  // The interrupted request is sent again unchanged afterwards.
  const TSetAside interrupted(FRequest, TMessageWriter(FEngine));
  // Packs into FRequest itself, which is why the interrupted request has to be set aside by now.
  Handshake(REQUEST_RECONNECT);
}

// Asks the session whether to reconnect; a no becomes EKELVORAbort. If the answer also said to
// stop asking, later calls abort at once until Connect clears the flag.
void TSessionLink::HandleReconnect() {
  if (FReconnectStopAsking) throw EKELVORAbort();
  if (!FSession.CheckReconnect(FReconnectStopAsking)) throw EKELVORAbort();
  FReconnectStopAsking = false;
  Reconnect();
}

void TSessionLink::CheckForConnection(bool Interactive) {
  if (FConnected.load()) return;
  if (Interactive)
    HandleReconnect();
  else
    Reconnect();
}

// ---- The request cycle --------------------------------------------------------------------

void TSessionLink::StartRemoteRequest() { FSession.SessionLock().lock(); }

// Counterpart of StartRemoteRequest. The unlock comes last because both buffers are shared with
// other users of the session lock, the ping thread among them.
void TSessionLink::EndRemoteRequest() noexcept {
  FRequest.Shrink();
  FReply.Shrink();
  FSession.SessionLock().unlock();
}

void TSessionLink::BeginPack(uint16_t Code) { FRequest.Begin(Code); }
void TSessionLink::Pack(const void* Buffer, int32_t Size) { FRequest.Pack(Buffer, Size); }
void TSessionLink::EndPack() { FRequest.Finish(RequestOptions()); }

TFinishOptions TSessionLink::RequestOptions() {
  return {.SenderLevel = FSession.Compression(), .PeerVersion = FRemoteEngineVersion, .Cipher = ReplyCipher()};
}

// Serves both directions, as RequestOptions uses it for outgoing messages too. Null means no
// cipher.
TCipherState* TSessionLink::ReplyCipher() {
  return FSession.IsEncrypted() && !FInitializingConnection ? &FCipher : nullptr;
}

// Returns only when the whole request went out; otherwise it disconnects and raises. FSendFailed
// tells SendReceive which case it was, and with it whether a resend can repeat work on the server.
void TSessionLink::Send() {
  const auto start = std::chrono::steady_clock::now();
  FSendFailed = false;
  FLastRequestCode = FRequest.Code();
  // Pings report nothing.
  const bool report = !FPinging.load();
  if (report) FSession.DoSendProgress(0, 0);
  TProgressSteps steps(FSession.ProgressPercent());
  // A server that stops taking bytes is asked about as one that stops
  // sending them.
  if (FChannel != nullptr)
    FChannel->SetSendTimeout(uint32_t{FSession.TimeOut()} * 1000, [this] { return FSession.DoTimeout(); });
  const bool sent = FChannel != nullptr && FConnected.load() &&
                    FRequest.Send(*FChannel, [&](int32_t Done, int32_t Total) {
                      uint16_t percent = 0;
                      if (report && steps.Next(Done, Total, percent)) FSession.DoSendProgress(Done, percent);
                    });
  if (!sent) {
    FSendFailed = true;
    // Read before Disconnect, which destroys the socket.
    const bool timedOut = FSocket != nullptr && FSocket->LastError() == sockerr::TimedOut;
    if (FSocket != nullptr) FEngine.NoteSocketError(FSocket->LastError());
    Disconnect();
    // The time-out callback has already had its say, so this is an abort, which SendReceive does
    // not follow with a reconnect.
    if (timedOut && FSession.HasTimeoutCallback()) throw EKELVORAbort();
    RaiseLink(KELVOR_REMOTECOMMLOST);
  }
  Trace(teRequest, ElapsedSince(start), FRequest.Code(), FRequest.TotalSize());
}

// Loops until a message other than a callback arrives and leaves it opened in FReply; callbacks
// are served on the way. The start time lies outside the loop, so the traced time includes serving
// them.
void TSessionLink::Receive(TRemoteCallbackHandler* Handler) {
  const auto start = std::chrono::steady_clock::now();
  const bool report = !FPinging.load();
  for (;;) {
    TProgressSteps steps(FSession.ProgressPercent());
    bool firstPiece = true;
    TReceiveOptions options;
    options.TimeoutMs = uint32_t{FSession.TimeOut()} * 1000;
    // A reply that stalls halfway asks the time-out callback as one that
    // never began does.
    options.KeepWaiting = [this] { return FSession.DoTimeout(); };
    options.Progress = [&](int32_t Done, int32_t Total) {
      if (!report) return;
      if (firstPiece) FSession.DoReceiveProgress(0, 0);
      firstPiece = false;
      uint16_t percent = 0;
      if (steps.Next(Done, Total, percent)) FSession.DoReceiveProgress(Done, percent);
    };
    TReceiveResult result = TReceiveResult::Bad;
    try {
      result = FChannel != nullptr ? FReply.Receive(*FChannel, options) : TReceiveResult::Bad;
    } catch (const EKELVOREngineError&) {
      result = TReceiveResult::Bad;
    }
    if (result == TReceiveResult::TimedOut) {
      // Only a wait before the first byte leaves the stream in step.
      if (FReply.ReceivedSize() == 0 && FSession.DoTimeout()) continue;
      // With a callback, the wait was given up on purpose and ends as an abort. Without one it is
      // a lost connection, after which SendReceive may still reconnect.
      const bool asked = FSession.HasTimeoutCallback();
      Disconnect();
      if (asked) throw EKELVORAbort();
      RaiseLink(KELVOR_REMOTECOMMLOST);
    }
    if (result == TReceiveResult::Bad) {
      if (FSocket != nullptr) FEngine.NoteSocketError(FSocket->LastError());
      Disconnect();
      RaiseLink(KELVOR_REMOTECOMMLOST);
    }
    try {
      FReply.Open(ReplyCipher());
    } catch (const EKELVOREngineError&) {
      Disconnect();
      RaiseLink(KELVOR_REMOTECOMMLOST);
    }
    Trace(teReply, ElapsedSince(start), FReply.Code(), FReply.OpenedSize());
    if (FReply.Code() != KELVOR_REMOTECALLBACK) return;
    ServeCallback(Handler);
  }
}

// Password and progress callbacks are answered by the session itself. Others go to the handler, or
// get the default answer when there is none.
void TSessionLink::ServeCallback(TRemoteCallbackHandler* Handler) {
  TRemoteCallback message;
  try {
    message = UnpackCallback(FReply, KELVOR_ENGINE_VERSION);
  } catch (const EKELVOREngineError&) {
    Disconnect();
    RaiseLink(KELVOR_REMOTECOMMLOST);
  }
  TRemoteCallbackAnswer answer;
  switch (message.Type) {
    case ctPassword:
      answer.Value = FSession.AskForPassword() ? 1 : 0;
      break;
    case ctProcedureProgress: {
      // Starts from the value the server sent, which stands unless the session changes it.
      bool abort = message.Abort;
      FSession.DoProcedureProgress(message.Text, message.PercentDone, abort);
      answer.Value = abort ? 1 : 0;
      break;
    }
    default: {
      answer = DefaultCallbackAnswer(message.Type);
      if (Handler == nullptr) break;
      // A handler may send requests of its own on this session: the request
      // being answered survives them.
      const TSetAside answered(FRequest, TMessageWriter(FEngine));
      answer = Handler->ServeCallback(message);
      break;
    }
  }
  if (!IsOneWayCallback(message.Type)) SendAnswer(message.Type, answer.Value, answer.StopAsking);
}

void TSessionLink::SendAnswer(uint16_t Type, uint8_t Value, uint8_t StopAsking) {
  // SendReceive may yet send the original request again and looks at its code, so the answer must
  // not overwrite it.
  const TSetAside answered(FRequest, TMessageWriter(FEngine));
  FRequest.Begin(REQUEST_CALLBACKRESPONSE);
  PackCallbackAnswer(FRequest, Type, TRemoteCallbackAnswer{Value, StopAsking});
  EndPack();
  Send();
}

// Expects a request finished with EndPack and sends it at most twice. A failure on the second try
// is passed on, and an abort becomes a lost connection without a retry. The result code in the
// reply is left for the caller to check.
void TSessionLink::SendReceive(TRemoteCallbackHandler* Handler) {
  for (int attempt = 0;; ++attempt) {
    try {
      Send();
      Receive(Handler);
      return;
    } catch (const EKELVORAbort&) {
      RaiseLink(KELVOR_REMOTECOMMLOST);
    } catch (const std::exception&) {
      if (attempt > 0) throw;
      // A request whose reply was lost may have been carried out: only one
      // that never went whole, or one that changes nothing, goes again.
      if (!FSendFailed && !IsRepeatableRequest(FRequest.Code())) throw;
      try {
        HandleReconnect();
      } catch (const EKELVORAbort&) {
        RaiseLink(KELVOR_REMOTECOMMLOST);
      }
    }
  }
}

void TSessionLink::CheckForException() {
  // Qualified, because the plain name would find this member instead of the free function.
  kelvor::CheckForException(FReply, FRemoteEngineVersion, FSession.GetRemoteLocation());
}

int32_t TSessionLink::Unpack(void* Buffer, int32_t Capacity) { return FReply.Unpack(Buffer, Capacity); }
AnsiString TSessionLink::UnpackString() { return FReply.UnpackString(); }
std::vector<uint8_t> TSessionLink::UnpackBytes() { return FReply.UnpackBytes(); }

// The span owns nothing: it points into FReply and must be used before the next reply is received
// or the buffer shrinks.
std::span<const uint8_t> TSessionLink::RemainingReply() const {
  return {FReply.Data() + FReply.UnpackPosition(), static_cast<size_t>(FReply.RemainingSize())};
}

// Queues the release without sending it. Disconnect keeps FRemoteID, so releases can be queued
// while the connection is down and go out after a reconnect.
void TSessionLink::DeferRelease(uint16_t Code, int32_t Handle) {
  std::lock_guard lock(FSession.SessionLock());
  if (FRemoteID != 0 && Handle != 0) FDeferredReleases.push_back({Code, Handle});
}

// Takes no lock, so the caller must hold the session lock. It packs into FRequest and must
// therefore run before the caller begins its own request.
void TSessionLink::SendDeferredReleases() {
  while (!FDeferredReleases.empty()) {
    const TDeferredRelease release = FDeferredReleases.front();
    BeginPack(release.Code);
    Pack(&release.Handle, static_cast<int32_t>(sizeof release.Handle));
    EndPack();
    SendReceive(nullptr);
    // Removed only after the exchange succeeded; if SendReceive throws, the release stays first in
    // the queue.
    FDeferredReleases.pop_front();
  }
}

// ---- Pinging ------------------------------------------------------------------------------

void TSessionLink::PingChanged() {
  // A restart is needed because PingLoop reads the interval once, when it begins.
  StopPinging();
  StartPinging();
}

void TSessionLink::StartPinging() {
  // A thread still joinable is left running: assigning over it would end the program.
  if (!FLoggedIn.load() || !FSession.Ping() || FPingThread.joinable()) return;
  {
    std::lock_guard lock(FPingSection);
    FPingStop = false;
  }
  FPingThread = std::thread([this] {
    LowerCurrentThreadPriority();
    PingLoop();
  });
}

// Blocks until a ping in progress is done, so it must be called neither from the ping thread nor
// with the session lock held.
void TSessionLink::StopPinging() noexcept {
  if (!FPingThread.joinable()) return;
  {
    std::lock_guard lock(FPingSection);
    // Set under the lock so that the change cannot fall between the loop's check and its wait,
    // where the wake-up would be lost.
    FPingStop = true;
  }
  FPingWake.notify_all();
  FPingThread.join();
}

void TSessionLink::PingLoop() {
  const auto interval = std::chrono::seconds(std::max<uint16_t>(FSession.PingInterval(), 1));
  std::unique_lock wait(FPingSection);
  // Ends when FPingStop is set; a wait that runs out instead means a ping is due.
  while (!FPingWake.wait_for(wait, interval, [this] { return FPingStop; })) {
    // Released during the ping so that StopPinging can set its flag without waiting for the
    // network.
    wait.unlock();
    FPinging.store(true);
    {
      std::lock_guard lock(FSession.SessionLock());
      // A failed send disconnects, so the second try opens a new connection. Neither asks the
      // user, and if both fail the next interval tries again.
      for (int attempt = 0; attempt < 2; ++attempt) {
        try {
          if (attempt == 0)
            CheckForConnection(false);
          else
            Reconnect();
          FRequest.Begin(REQUEST_PING);
          EndPack();
          // No reply comes to a ping.
          Send();
          break;
        } catch (...) {
        }
      }
      // Still under the session lock, since FRequest is shared with ordinary requests.
      FRequest.Shrink();
    }
    FPinging.store(false);
    wait.lock();
  }
}

}  // namespace kelvor
