// The remote half of a session as the engine sees it: the request exchange
// with a database server (one request at a time under the session's request
// lock: pack the values, send, receive with the server's callback messages
// served on the way, raise the server's error, unpack the reply), connecting,
// logging in and out, and the records and callbacks that go with them.
//
// The link itself belongs to the client/server layer, above this one; it
// registers a factory on the engine (TRemoteLinkFactory) and each remote
// session makes its link through it when it first connects. An engine whose
// process has no client/server layer refuses remote sessions with
// KELVOR_REMOTECONNECT.
//
// TRemoteRequest is how the engine's remote roads (sessions, databases,
// cursors) run one exchange: it holds the request lock from packing to
// unpacking and always ends the request, also on failure.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string_view>
#include <type_traits>
#include <vector>

#include "foundation/base/codepage.h"
#include "foundation/database/paramlist.h"
#include "foundation/engine/dataengine.h"
#include "foundation/engine/errors.h"

namespace kelvor {

class TDataSession;

// ---- The trace record ------------------------------------------------------------

enum TTraceEventType : uint8_t { teConnect = 0, teReconnect = 1, teDisconnect = 2, teRequest = 3, teReply = 4 };

// One trace entry of a remote session, handed to the trace callback. Texts are
// length-prefixed (byte 0 the length, at most 255 characters).
//
//   offset  width  field
//      0      8    DateTime              local date-time (day-count double)
//      8      1    EventType             TTraceEventType
//      9      4    ElapsedTime           milliseconds spent
//     13      1    RemoteEncryption      the session asks for encryption
//     14      1    RemoteCompression     the session's compression level
//     15    256    RemoteHost
//    271    256    RemoteAddress
//    527      4    RemotePort
//    531    256    RemoteService
//    787    256    RemoteUser
//   1043      2    RemoteRequestID       request code (request events), else 0
//   1045    256    RemoteRequestName     empty: the engine keeps no name table
//   1301      4    RemoteRequestSize     bytes sent (request events), else 0
//   1305      2    RemoteReplyResultID   result code (reply events), else 0
//   1307    256    RemoteReplyResultName empty, as the request name
//   1563      4    RemoteReplySize       27 + the opened parameter bytes (reply events)
#pragma pack(push, 1)
struct TDataTraceRecord {
  double DateTime;
  uint8_t EventType;
  uint32_t ElapsedTime;
  uint8_t RemoteEncryption;
  uint8_t RemoteCompression;
  char RemoteHost[256];
  char RemoteAddress[256];
  int32_t RemotePort;
  char RemoteService[256];
  char RemoteUser[256];
  uint16_t RemoteRequestID;
  char RemoteRequestName[256];
  int32_t RemoteRequestSize;
  uint16_t RemoteReplyResultID;
  char RemoteReplyResultName[256];
  int32_t RemoteReplySize;
};
#pragma pack(pop)
static_assert(sizeof(TDataTraceRecord) == 1567);
static_assert(offsetof(TDataTraceRecord, EventType) == 8);
static_assert(offsetof(TDataTraceRecord, ElapsedTime) == 9);
static_assert(offsetof(TDataTraceRecord, RemoteHost) == 15);
static_assert(offsetof(TDataTraceRecord, RemoteAddress) == 271);
static_assert(offsetof(TDataTraceRecord, RemotePort) == 527);
static_assert(offsetof(TDataTraceRecord, RemoteService) == 531);
static_assert(offsetof(TDataTraceRecord, RemoteUser) == 787);
static_assert(offsetof(TDataTraceRecord, RemoteRequestID) == 1043);
static_assert(offsetof(TDataTraceRecord, RemoteRequestName) == 1045);
static_assert(offsetof(TDataTraceRecord, RemoteRequestSize) == 1301);
static_assert(offsetof(TDataTraceRecord, RemoteReplyResultID) == 1305);
static_assert(offsetof(TDataTraceRecord, RemoteReplyResultName) == 1307);
static_assert(offsetof(TDataTraceRecord, RemoteReplySize) == 1563);

// Writes Text as a length-prefixed field of 256 bytes (cut at 255 characters).
void SetTraceText(char (&Field)[256], std::string_view Text);

// ---- Callbacks of a remote session (the first parameter is the client data) -----

// Asked for credentials when the session has none: true when they were supplied.
using pLoginCallback = bool (*)(void* ClientData, AnsiString& UserName, AnsiString& Password);
// A reply is late: set StayConnected to wait again.
using pTimeoutCallback = void (*)(void* ClientData, bool& StayConnected);
// Bytes moved so far and the percent done of one message.
using pTransferCallback = void (*)(void* ClientData, int32_t Bytes, uint16_t PercentDone);
using pTraceCallback = void (*)(void* ClientData, const TDataTraceRecord& Record);
// The connection was lost: Continue false aborts; StopAsking ends the questions.
using pReconnectCallback = void (*)(void* ClientData, bool& Continue, bool& StopAsking);
// A stored procedure on the server reports: set Abort to stop it.
using pProcedureProgressCallback = void (*)(void* ClientData, const AnsiString& Status, uint16_t PercentDone,
                                            bool& Abort);

// ---- Callback messages a requester serves ----------------------------------------

// The types of the server's callback messages.
enum TCallbackType : uint16_t {
  ctPassword = 0,
  ctFilter = 1,
  ctProgress = 2,
  ctAbortProgress = 3,
  ctSteppedProgress = 4,
  ctLog = 5,
  ctDataLost = 6,
  ctProcedureProgress = 7,
  ctCachedUpdateError = 8,
};

// The values of one callback message of the server, by type; members a type
// does not carry stay as they are. A requester's handler is given those the session does not answer
// itself (every type but the password question and procedure progress).
struct TRemoteCallback {
  uint16_t Type = 0;
  std::vector<uint8_t> RecordImage;     // 1, 8
  std::vector<uint8_t> OldRecordImage;  // 8
  int32_t RecordNumber = 0;             // 1, 8
  uint16_t PercentDone = 0;             // 2, 3, 4, 7
  bool Abort = false;                   // 3, 7
  AnsiString Text;                      // 4 step, 5 log line, 6 context, 7 status
  uint8_t Cause = 0;                    // 6
  bool Continue = false;                // 6
  bool StopAsking = false;              // 6
  uint8_t Operation = 0;                // 8
  bool Retrying = false;                // 8
  TErrorContext Error;                  // 8
};

// The answer: Value is the one answer byte (for a data loss the continue
// flag), StopAsking the second byte of a data loss.
struct TRemoteCallbackAnswer {
  uint8_t Value = 0;
  uint8_t StopAsking = 0;
  bool operator==(const TRemoteCallbackAnswer&) const = default;
};

class TRemoteCallbackHandler {
 public:
  virtual TRemoteCallbackAnswer ServeCallback(const TRemoteCallback& Callback) = 0;

 protected:
  ~TRemoteCallbackHandler() = default;
};

// ---- The link --------------------------------------------------------------------------

class TRemoteSessionLink {
 public:
  virtual ~TRemoteSessionLink() = default;

  // Opens the connection and sends the connect request (nothing when
  // connected); logs in with the session's credentials or the login callback.
  virtual void Connect() = 0;
  virtual void Login() = 0;
  // Ends the server session; every failure is swallowed.
  virtual void Logout() noexcept = 0;
  // Closes the socket; the server keeps a logged-in session for a reconnect.
  virtual void Disconnect() noexcept = 0;
  virtual bool Connected() const = 0;
  virtual bool LoggedIn() const = 0;
  virtual int32_t RemoteID() const = 0;
  virtual int64_t RemoteEngineVersion() const = 0;
  virtual int32_t RemoteEngineBuildNumber() const = 0;
  // The session's Ping or PingInterval changed.
  virtual void PingChanged() = 0;
  virtual bool Pinging() const = 0;

  // ---- One request exchange ---------------------------------------------------------

  // Enters and leaves the request lock (re-entrant for its holder); the end
  // shrinks the buffers back.
  virtual void StartRemoteRequest() = 0;
  virtual void EndRemoteRequest() noexcept = 0;
  // Reconnects when the connection was lost (asking the reconnect callback
  // when Interactive).
  virtual void CheckForConnection(bool Interactive) = 0;
  virtual void BeginPack(uint16_t Code) = 0;
  virtual void Pack(const void* Buffer, int32_t Size) = 0;
  virtual void EndPack() = 0;
  // Sends and receives, serving callback messages through Handler (without
  // one each gets its default answer). A request is sent again after one
  // reconnect only when sending it failed, or when it changes no data.
  virtual void SendReceive(TRemoteCallbackHandler* Handler) = 0;
  virtual uint16_t ResultCode() const = 0;
  // Raises the server's error when the result code is not 0.
  virtual void CheckForException() = 0;
  // The next reply value into Buffer (at most Capacity bytes); its length.
  virtual int32_t Unpack(void* Buffer, int32_t Capacity) = 0;
  virtual AnsiString UnpackString() = 0;
  virtual std::vector<uint8_t> UnpackBytes() = 0;
  // The reply's values not read yet, as they stand in the opened reply.
  virtual std::span<const uint8_t> RemainingReply() const = 0;

  // ---- Releases lost with the connection --------------------------------------------

  // A release of a server object (a cursor's close or free, a statement's
  // free: Code with the object's handle) whose exchange was lost with the
  // connection. It goes before the next request on the same server session
  // (SendDeferredReleases), in the order the releases came, so the server
  // keeps nothing the client has let go: a cursor it kept would count as the
  // client's use of its table, and the next open of that table would be
  // answered without the table's definitions the client then waits for.
  // A connect to a new server session forgets them: the old session's
  // objects go with it.
  virtual void DeferRelease(uint16_t Code, int32_t Handle) = 0;
  // Sends the deferred releases under the request lock; an answer of any
  // kind settles one (an error says there was nothing left to release). A
  // lost connection keeps it and those after it, and is raised.
  virtual void SendDeferredReleases() = 0;
};

// Made once per engine by the client/server layer; without it remote
// sessions cannot connect.
class TRemoteLinkFactory final : public TEnginePart {
 public:
  using TMake = std::function<std::unique_ptr<TRemoteSessionLink>(TDataSession& Session)>;
  explicit TRemoteLinkFactory(TDataEngine& /*Engine*/) {}
  void SetMake(TMake Make) { FMake = std::move(Make); }
  const TMake& Make() const { return FMake; }

 private:
  TMake FMake;
};

// ---- One exchange ----------------------------------------------------------------------

// What a request needs of its session: the engine its errors go through and
// the session's link. The session implements it, so this file and the
// session's do not include each other.
class TRemoteSessionSite {
 public:
  virtual TDataEngine& DataEngine() const = 0;
  // The session's link, made on first use.
  virtual TRemoteSessionLink& RemoteLink() = 0;

 protected:
  ~TRemoteSessionSite() = default;
};

// A request's values go out and its reply's come back as parameter-list
// values too (a statement's execute, a procedure call).
class TRemoteRequest final : public TParamWriter, public TParamReader {
 public:
  // Enters the request lock, makes sure of the connection and begins the request.
  TRemoteRequest(TRemoteSessionSite& Session, uint16_t Code);
  // Leaves the request lock.
  ~TRemoteRequest();
  TRemoteRequest(const TRemoteRequest&) = delete;
  TRemoteRequest& operator=(const TRemoteRequest&) = delete;

  TRemoteRequest& Put(const void* Buffer, int32_t Size) {
    FLink.Pack(Buffer, Size);
    return *this;
  }
  template <class T>
  TRemoteRequest& Put(const T& Value) {
    static_assert(std::is_trivially_copyable_v<T> && !std::is_pointer_v<T>);
    return Put(&Value, static_cast<int32_t>(sizeof(T)));
  }
  TRemoteRequest& PutString(std::string_view Text) { return Put(Text.data(), static_cast<int32_t>(Text.size())); }
  TRemoteRequest& PutNames(const std::vector<AnsiString>& Names) {
    wirestream::PutNames(*this, Names);
    return *this;
  }
  void Pack(const void* Bytes, int32_t Count) override { Put(Bytes, Count); }

  // Finishes, sends, receives and raises the server's error.
  void Exchange(TRemoteCallbackHandler* Handler = nullptr);
  // Exchange without raising the server's error: its reply arrived.
  void Transmit(TRemoteCallbackHandler* Handler = nullptr);

  template <class T>
  T Get() {
    static_assert(std::is_trivially_copyable_v<T>);
    T value{};
    FLink.Unpack(&value, static_cast<int32_t>(sizeof(T)));
    return value;
  }
  int32_t Get(void* Buffer, int32_t Capacity) { return FLink.Unpack(Buffer, Capacity); }
  AnsiString GetString() { return FLink.UnpackString(); }
  TDataEngine& DataEngine() const override;
  int32_t Unpack(void* Buffer, int32_t Capacity) override { return FLink.Unpack(Buffer, Capacity); }
  std::vector<uint8_t> UnpackBytes() override { return FLink.UnpackBytes(); }
  AnsiString UnpackString() override { return FLink.UnpackString(); }
  int32_t RemainingSize() const override { return static_cast<int32_t>(FLink.RemainingReply().size()); }
  std::vector<AnsiString> GetNames() { return wirestream::GetNames(*this); }
  TRemoteSessionLink& Link() { return FLink; }

 private:
  TRemoteSessionSite& FSession;
  TRemoteSessionLink& FLink;
};

// Releases a server object (Code: a cursor's close or free, a statement's
// free) and never raises: the server's answer settles it either way, and a
// release lost with the connection is deferred (DeferRelease).
void ReleaseRemoteObject(TRemoteSessionSite& Session, uint16_t Code, int32_t Handle) noexcept;

}  // namespace kelvor
