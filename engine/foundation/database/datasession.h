// Engine sessions: the context in which databases are opened, table passwords
// are known, lock retries and waits are chosen and progress is reported. A
// session is local (it opens database folders itself) or remote (every
// operation goes to a database server). The session holds what it does its
// own way by its kind (sessionroad.h), and its databases are made of the
// same kind. The link to the server belongs to the client/server layer
// (remotelink.h).
//
// A session keeps the table passwords (TDataPassword) it knows on a list and
// those removed on a stack, because open tables still use their cipher
// states. Its tables reach it through TTableSession.
//
// A session is used by one thread at a time (its owner serialises the calls);
// the request lock serialises remote requests with the keep-alive pings.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

#include "foundation/base/codepage.h"
#include "foundation/base/md5.h"
#include "foundation/database/datapassword.h"
#include "foundation/database/directorytable.h"
#include "foundation/database/remotelink.h"
#include "foundation/database/tablesession.h"
#include "foundation/engine/dataengine.h"
#include "foundation/engine/hooks.h"

namespace kelvor {

class TDataEngine;
class TDataDirectory;
class TDataSession;
class TSessionRoad;

// The record locking protocol of a session's cursors.
enum TLockProtocol : uint8_t {
  lpPessimistic = 0,  // a record is locked from the start of its edit to its update
  lpOptimistic = 1,   // locked only while written; others' changes found by record hashes
};

// Rights on a database: a 32-bit mask holds bit n for the right of ordinal n.
enum TDatabaseRight : uint8_t {
  drRead = 0,
  drInsert = 1,
  drUpdate = 2,
  drDelete = 3,
  drCreate = 4,
  drAlter = 5,
  drDrop = 6,
  drRename = 7,
  drMaintain = 8,
  drBackup = 9,
  drRestore = 10,
};

// How TDataSession::OpenDataDirectory opens a database.
struct TOpenDirectoryOptions {
  // The database keeps its shared tables open when nobody uses them.
  bool KeepSharedTablesOpen = false;
  // A remote session only makes the database's object here: the server
  // opened it already.
  bool NoRemoteCall = false;
  // An open database of the same folder is shared only under the same name.
  bool CompareNames = false;
  // The open is for a canned SQL result: the in-memory database taken up
  // from the side keeps its kept result table (see TDataDirectory).
  bool ForResultTable = false;
  // The database is opened here whatever the session's kind: a statement
  // that runs here (its own database is here) opens its tables' databases
  // here, also in a session turned remote since.
  bool Here = false;
};

// An object the component layer attaches to an engine object and that goes
// with it.
class TCallbackObject {
 public:
  virtual ~TCallbackObject() = default;
};

// ---- Session callbacks (the first parameter is always the client data) ---------

// Asked for a missing table password: true when the host supplied one (through
// the session's AddPassword).
using pPasswordCallback = bool (*)(void* ClientData);
// The data folder of a named database (server side).
using pGetPathCallback = void (*)(void* ClientData, const AnsiString& DataDirectoryName, AnsiString& Path);
// The rights mask of the session's user on a named database (server side).
using pGetRightsCallback = void (*)(void* ClientData, const AnsiString& DataDirectoryName, int32_t& Rights);
// Raises when the right is not held on the database (server side).
using pCheckRightsCallback = void (*)(void* ClientData, TDataDirectory& DataDirectory, uint8_t RightToCheck);

// ---- Sessions -----------------------------------------------------------------------

class TDataSession final : public TInsideEngineSession, public TRemoteSessionSite, public TTableSession {
 public:
  // Defaults of a new session; the private folder starts as the system's
  // temporary folder.
  explicit TDataSession(TDataEngine& Engine);
  // Frees the open databases first (their tables use the session's passwords
  // and settings), then the passwords, then the rest.
  ~TDataSession();
  TDataSession(const TDataSession&) = delete;
  TDataSession& operator=(const TDataSession&) = delete;

  TDataEngine& DataEngine() const override { return FDataEngine; }

  // ---- Settings -------------------------------------------------------------------

  const AnsiString& Name() const { return FName; }
  void SetName(const AnsiString& Value) { FName = Value; }

  // The folder of temporary tables: the stored folder with its trailing "/";
  // when none is stored, the process's current folder with a trailing "/".
  // Setting an empty value clears it. The text is kept as given (trimmed, with
  // its trailing delimiter): folder names compare without regard to case, but
  // a path that reaches the file system is never case-changed.
  AnsiString PrivateDirectory() const;
  void SetPrivateDirectory(const AnsiString& Value);

  // Number of progress steps of long operations (20); ProgressPercent is the
  // step in percent: 100 div Progress, 100 when Progress is 0.
  uint16_t Progress() const { return FProgress; }
  void SetProgress(uint16_t Value);
  uint16_t ProgressPercent() const { return FProgress == 0 ? 100 : static_cast<uint16_t>(100 / FProgress); }

  bool ForceBufferFlush() const override { return FForceBufferFlush; }
  void SetForceBufferFlush(bool Value);
  bool StrictChangeDetection() const override { return FStrictChangeDetection; }
  void SetStrictChangeDetection(bool Value);
  // Retries of record and table locks (15) and the milliseconds between them (100).
  uint8_t LockRetries() const override { return FLockRetries; }
  void SetLockRetries(uint8_t Value);
  uint16_t LockWait() const override { return FLockWait; }
  void SetLockWait(uint16_t Value);
  TLockProtocol LockProtocol() const { return FLockProtocol; }
  void SetLockProtocol(TLockProtocol Value);

  // The last auto-increment value assigned in this session.
  int32_t SessionLastAutoInc() const { return FSessionLastAutoInc; }
  void SetSessionLastAutoInc(int32_t Value) { FSessionLastAutoInc = Value; }

  // The component layer's object for this session, freed with the session.
  TCallbackObject* CallbackSessionObject() const { return FCallbackSessionObject.get(); }
  void SetCallbackSessionObject(std::unique_ptr<TCallbackObject> Value) { FCallbackSessionObject = std::move(Value); }

  // ---- Remote settings (take effect at the next connection) -----------------------

  bool IsRemote() const;
  // Chooses the session's kind; ignored while connected, as are the
  // encryption settings. Databases open already keep their kind; an open
  // shares only a database of the session's kind at the time.
  void SetIsRemote(bool Value);
  bool IsEncrypted() const { return FIsEncrypted; }
  void SetIsEncrypted(bool Value);
  // The traffic password; its default is the engine's default password. A secret.
  const AnsiString& EncryptPassword() const { return FEncryptPassword; }
  void SetEncryptPassword(const AnsiString& Value);
  uint8_t Compression() const { return FCompression; }
  void SetCompression(uint8_t Value) { FCompression = Value; }
  uint16_t TimeOut() const { return FTimeOut; }
  void SetTimeOut(uint16_t Value) { FTimeOut = Value; }
  // Keep-alive pings while logged in, every PingInterval seconds.
  bool Ping() const { return FPing; }
  void SetPing(bool Value);
  uint16_t PingInterval() const { return FPingInterval; }
  void SetPingInterval(uint16_t Value);
  const AnsiString& Host() const { return FHost; }
  void SetHost(const AnsiString& Value) { FHost = Value; }
  const AnsiString& Address() const { return FAddress; }
  void SetAddress(const AnsiString& Value) { FAddress = Value; }
  int32_t Port() const { return FPort; }
  void SetPort(int32_t Value) { FPort = Value; }
  const AnsiString& Service() const { return FService; }
  void SetService(const AnsiString& Value) { FService = Value; }
  const AnsiString& UserName() const { return FUserName; }
  void SetUserName(const AnsiString& Value) { FUserName = Value; }
  const AnsiString& Password() const { return FPassword; }
  void SetPassword(const AnsiString& Value) { FPassword = Value; }
  bool Tracing() const { return FTracing; }
  void SetTracing(bool Value) { FTracing = Value; }

  // Connection state of a remote session.
  bool Connected() const { return FLink != nullptr && FLink->Connected(); }
  bool LoggedIn() const { return FLink != nullptr && FLink->LoggedIn(); }
  bool Pinging() const { return FLink != nullptr && FLink->Pinging(); }
  int32_t RemoteID() const { return FLink != nullptr ? FLink->RemoteID() : 0; }
  // The server's engine version, fixed point x 10000 (4.31 is 43100).
  int64_t RemoteEngineVersion() const { return FLink != nullptr ? FLink->RemoteEngineVersion() : 0; }
  int32_t RemoteEngineBuildNumber() const { return FLink != nullptr ? FLink->RemoteEngineBuildNumber() : 0; }
  // The server's host name, else its address; empty for a local session.
  AnsiString GetRemoteLocation() const;

  // ---- The remote link ----------------------------------------------------------------

  // Connects to the server and logs in (nothing when logged in already).
  void Connect();
  // Ends the server session; failures are swallowed.
  void Logout() noexcept;
  // Closes the connection; a logged-in session reconnects at its next request.
  void Disconnect() noexcept;
  // The link of a remote session, made through the engine's factory on first
  // use; KELVOR_REMOTECONNECT when the engine has none.
  TRemoteSessionLink& RemoteLink() override;
  bool HasRemoteLink() const { return FLink != nullptr; }
  // Raises KELVOR_REMOTECONNECT naming the server: for the operations that
  // no server request carries.
  [[noreturn]] void RaiseRemoteUnavailable() const;

  void SetLoginCallback(void* ClientData, pLoginCallback Routine) { FLoginCallback = {Routine, ClientData}; }
  void SetTimeoutCallback(void* ClientData, pTimeoutCallback Routine) { FTimeoutCallback = {Routine, ClientData}; }
  void SetSendCallback(void* ClientData, pTransferCallback Routine) { FSendCallback = {Routine, ClientData}; }
  void SetReceiveCallback(void* ClientData, pTransferCallback Routine) { FReceiveCallback = {Routine, ClientData}; }
  void SetTraceCallback(void* ClientData, pTraceCallback Routine) { FTraceCallback = {Routine, ClientData}; }
  void SetReconnectCallback(void* ClientData, pReconnectCallback Routine) {
    FReconnectCallback = {Routine, ClientData};
  }
  void SetProcedureProgressCallback(void* ClientData, pProcedureProgressCallback Routine) {
    FProcedureProgressCallback = {Routine, ClientData};
  }
  // The hooks the link calls; each does nothing (and answers "no") without
  // its callback.
  bool DoLogin(AnsiString& User, AnsiString& Pass);
  bool DoTimeout();
  void DoSendProgress(int32_t Bytes, uint16_t PercentDone);
  void DoReceiveProgress(int32_t Bytes, uint16_t PercentDone);
  void DoTrace(const TDataTraceRecord& Record);
  // False when a callback is set and declined; StopAsking as it left it.
  bool CheckReconnect(bool& StopAsking);
  bool HasReconnectCallback() const { return FReconnectCallback.Routine != nullptr; }
  bool HasTimeoutCallback() const { return FTimeoutCallback.Routine != nullptr; }
  void DoProcedureProgress(const AnsiString& Status, uint16_t PercentDone, bool& Abort);
  // Points the client data of every set callback, and of every open
  // database, at a new owner.
  void CheckCallbacks(void* NewClientData);

  // ---- Server callbacks and engine-call state ----------------------------------------

  void SetPasswordCallback(void* ClientData, pPasswordCallback Routine) { FPasswordCallback = {Routine, ClientData}; }
  // Whether a password request is answered now (not kept aside).
  bool HasPasswordCallback() const { return FPasswordCallback.Routine != nullptr; }
  void SetGetPathCallback(void* ClientData, pGetPathCallback Routine) { FGetPathCallback = {Routine, ClientData}; }
  void SetGetRightsCallback(void* ClientData, pGetRightsCallback Routine) {
    FGetRightsCallback = {Routine, ClientData};
  }
  void SetCheckRightsCallback(void* ClientData, pCheckRightsCallback Routine) {
    FCheckRightsCallback = {Routine, ClientData};
  }

  // True while the session runs a host hook for the engine; the password
  // callback is then kept aside and the session is not a server session.
  bool InsideEngine() const override { return FInsideEngine; }
  void SetInsideEngine(bool Value) override;
  // True when the engine runs as the database server and the session is not
  // inside an engine call made for the server itself.
  bool IsServer() const;

  // The password callback's answer; false without one (also while it is kept
  // aside). Callers loop while it is true and the password is still missing.
  bool AskForPassword() override;
  // The folder of a named database from the get-path callback; Path stays as
  // it is without one.
  void DoGetPath(const AnsiString& DataDirectoryName, AnsiString& Path);
  // The rights mask on a named database from the get-rights callback. Without
  // one a server session holds no rights (Rights := 0); any other session
  // leaves Rights unchanged.
  void DoGetRights(const AnsiString& DataDirectoryName, int32_t& Rights);
  // The check-rights callback raises when the right is not held. Without one a
  // server session is refused (KELVOR_REMOTENOTAUTH, naming the user and database); any other
  // session may.
  void DoCheckRights(TDataDirectory& DataDirectory, uint8_t RightToCheck);
  // Refuses the server session's user an operation on the database
  // (KELVOR_REMOTENOTAUTH, naming the user and the database).
  [[noreturn]] void RaiseNotAuthorized(const TDataDirectory& DataDirectory) const;

  // ---- Table passwords ------------------------------------------------------------------

  // Adds a password (case-sensitive; an empty or known text does nothing),
  // taking it back from the stack when it was removed before.
  void AddPassword(const AnsiString& Value) override;
  // Moves the first listed password with that text to the stack.
  void DeletePassword(const AnsiString& Value);
  // Moves every listed password to the stack, the last first.
  void DeleteAllPasswords();
  bool CheckForPassword(const AnsiString& Value) const { return FindPassword(Value) != nullptr; }
  TDataPassword* GetDataPassword(const AnsiString& Value) const override { return FindPassword(Value); }
  // The first listed password that opens a table whose header holds Digest.
  TDataPassword* GetDataPasswordByDigest(const TMD5Digest& Digest) const override;
  const std::vector<std::unique_ptr<TDataPassword>>& PasswordList() const { return FPasswordList; }
  size_t PasswordCount() const override { return FPasswordList.size(); }
  const std::vector<std::unique_ptr<TDataPassword>>& PasswordStack() const { return FPasswordStack; }

  // ---- Databases ------------------------------------------------------------------------

  // The session's database for a name and folder with its use count raised.
  // An open database of the same folder (compared without regard to case), and
  // with Options.CompareNames of the same name, is shared; else a new one is made.
  // "Memory" opened without a folder has an empty folder; any other database
  // without a folder gets the current folder.
  TDataDirectory& OpenDataDirectory(const AnsiString& DataDirectoryName, const AnsiString& DataDirectoryPath,
                                    const TOpenDirectoryOptions& Options = {});
  // Drops one use; at zero the database leaves the session and is freed. A
  // database not in the session, or unused, is ignored. The in-memory
  // database of a local session that nothing refers to any more (no table,
  // cursor, statement, transaction or callback) is kept aside instead, out of
  // the list, and the next open of the same name and folder takes it up as
  // new: a canned SQL result opens and closes it for every statement.
  void CloseDataDirectory(TDataDirectory* ExistingDataDirectory, bool NoRemoteCall);
  const std::vector<std::unique_ptr<TDataDirectory>>& DataDirectoryList() const { return FDataDirectoryList; }
  bool HasOpenDirectories() const { return !FDataDirectoryList.empty(); }

  // Holds the request lock for a remote request exchange.
  std::recursive_mutex& SessionLock() { return FSessionLock; }

  // How the session's databases make their table objects: the shared table
  // `TDataTable` unless another factory is set (nullptr sets the shared
  // table's again). Tests install stand-ins here before they open a database.
  TDataTableFactory DataTableFactory() const { return FDataTableFactory; }
  void SetDataTableFactory(TDataTableFactory Factory);

 private:
  friend class TLocalSession;
  friend class TRemoteSession;

  TDataPassword* FindPassword(const AnsiString& Value) const;
  // Lists a database made for an open, with its use and keep-open setting.
  TDataDirectory& Adopt(std::unique_ptr<TDataDirectory> Directory, const TOpenDirectoryOptions& Options);
  // Sends the session parameters to the server when remote and logged in.
  void SessionParamsChanged();
  void FreeDataDirectories() noexcept;

  template <class TRoutine>
  struct TCallback {
    TRoutine Routine = nullptr;
    void* ClientData = nullptr;
  };

  TDataEngine& FDataEngine;
  // The request lock: one remote exchange at a time on the session's link
  // (its socket, request and reply buffers). Declared first so that it goes
  // last. Recursive: a callback served during an exchange may send requests
  // of its own on this session, and the host's login and reconnect
  // callbacks run under it.
  std::recursive_mutex FSessionLock;
  AnsiString FName;
  AnsiString FPrivateDirectory;
  // Never nullptr.
  TDataTableFactory FDataTableFactory;
  uint16_t FProgress = 20;
  std::vector<std::unique_ptr<TDataPassword>> FPasswordList;
  std::vector<std::unique_ptr<TDataPassword>> FPasswordStack;
  bool FForceBufferFlush = false;
  bool FStrictChangeDetection = false;
  uint8_t FLockRetries = 15;
  uint16_t FLockWait = 100;
  TLockProtocol FLockProtocol = lpPessimistic;
  // What the session does its own way by its kind; never nullptr.
  std::unique_ptr<TSessionRoad> FRoad;
  bool FInsideEngine = false;

  bool FPing = false;
  uint16_t FPingInterval = 60;
  bool FIsEncrypted = false;
  AnsiString FEncryptPassword;
  uint8_t FCompression = 0;
  AnsiString FHost;
  AnsiString FAddress = "127.0.0.1";
  int32_t FPort = 12005;
  AnsiString FService;
  AnsiString FUserName;
  AnsiString FPassword;
  bool FTracing = false;
  uint16_t FTimeOut = 300;

  TCallback<pPasswordCallback> FPasswordCallback;
  TCallback<pPasswordCallback> FSavedPasswordCallback;
  TCallback<pGetPathCallback> FGetPathCallback;
  TCallback<pGetRightsCallback> FGetRightsCallback;
  TCallback<pCheckRightsCallback> FCheckRightsCallback;
  TCallback<pLoginCallback> FLoginCallback;
  TCallback<pTimeoutCallback> FTimeoutCallback;
  TCallback<pTransferCallback> FSendCallback;
  TCallback<pTransferCallback> FReceiveCallback;
  TCallback<pTraceCallback> FTraceCallback;
  TCallback<pReconnectCallback> FReconnectCallback;
  TCallback<pProcedureProgressCallback> FProcedureProgressCallback;

  std::unique_ptr<TCallbackObject> FCallbackSessionObject;
  int32_t FSessionLastAutoInc = 0;

  // The link goes after the databases (closing a remote database tells the
  // server) and before the request lock.
  std::unique_ptr<TRemoteSessionLink> FLink;
  // Declared last so that they go first, before the passwords their tables use;
  // the destructor frees them explicitly as well.
  std::vector<std::unique_ptr<TDataDirectory>> FDataDirectoryList;
  // The in-memory database as its last close left it (see CloseDataDirectory).
  std::unique_ptr<TDataDirectory> FParkedMemoryDirectory;
};

// ---- The engine's sessions ---------------------------------------------------------

// The sessions started on an engine: its part of the database layer. The
// engine's Reset frees them, the last first.
class TDataSessionList final : public TEnginePart {
 public:
  explicit TDataSessionList(TDataEngine& Engine) : FDataEngine(Engine) {}
  // Empty by then: the engine resets before it frees its parts.
  ~TDataSessionList() override { ResetPart(); }

  // A new local session of the engine, kept on the list until closed.
  TDataSession& Start();
  // Removes the session from the list and frees it; a session not on the list
  // is ignored.
  void Close(TDataSession* Value);
  // Frees every session, the last first.
  void ResetPart() noexcept override;
  size_t Count() const;

 private:
  TDataEngine& FDataEngine;
  // Guards FSessions, the list only (the sessions themselves are not
  // guarded). Sessions are made and freed outside it, and nothing under it
  // calls out, so it is never taken again by its holder.
  mutable std::mutex FSection;
  std::vector<std::unique_ptr<TDataSession>> FSessions;
};

// The engine's session list, reached by the engine object's session routines.
inline TDataSession& StartDataSession(TDataEngine& Engine) { return Engine.Part<TDataSessionList>().Start(); }
inline void CloseDataSession(TDataEngine& Engine, TDataSession* Value) { Engine.Part<TDataSessionList>().Close(Value); }
inline void FreeDataSessions(TDataEngine& Engine) { Engine.Part<TDataSessionList>().ResetPart(); }
inline size_t DataSessionCount(const TDataEngine& Engine) {
  const TDataSessionList* sessions = Engine.FoundPart<TDataSessionList>();
  return sessions != nullptr ? sessions->Count() : 0;
}

}  // namespace kelvor
