// The session component TKELVORSession: one engine session (TDataSession)
// for the databases and datasets that name it. It is registered with the
// engine instance for its whole life; it keeps every session setting while
// inactive and hands them down when it activates: the engine starts (through
// the default engine component) and the default session first, then the
// engine session named "<SessionName>_<number>" is made and set up. Settings
// marked live reach an active engine session at once; the others can change
// only while the session is inactive. Deactivating closes the session's
// databases (frees the temporary ones) and frees the engine session.
//
// It also keeps the registry of its database components, answers the
// engine's request for a missing table password (its OnPassword event, else
// the form library's password dialog), and forwards table passwords, remote
// procedure calls and server administration to the engine session. A remote
// session (SessionType stRemote) is kept and checked like a local one; it
// connects and logs in when it activates, through the remote link the program
// installed on the engine (without one the activation fails with the engine
// error of a remote request that cannot connect, KELVOR_REMOTECONNECT, and the
// session stays inactive); its databases and datasets then work through the
// server. Server administration on an active remote session is one request
// each (served by the administration port, to administrators); on an active
// local session it sends nothing: lists come back empty, results empty, 0 or
// false, and in-out arguments keep their values.
//
// Passwords go one way: the remote password and the traffic password are
// written, never read back, and no operation returns a server user's password.
#pragma once

#include <cstdint>
#include <functional>
#include <initializer_list>
#include <memory>
#include <vector>

#include <QString>

#include "components/base/remotetypes.h"
#include "components/engine/registeredsession.h"
#include "foundation/base/codepage.h"
#include "foundation/database/datasession.h"
#include "foundation/database/remoteadmin.h"
#include "platform/data/core/object.h"
#include "platform/data/db/session.h"

namespace kelvor::platform {
class TStrings;
}

namespace kelvor::components {

class TKELVORDatabase;
class TKELVORParam;
class TKELVORParams;

enum class TSessionType : uint8_t { stLocal, stRemote };

// Asked for a missing table password; Continue (false on entry) true once a
// password was added with AddPassword.
using TPasswordEvent = std::function<void(QObject* Sender, bool& Continue)>;
// Asked for a remote login; Continue (true on entry) false to give up.
using TLoginEvent = std::function<void(QObject* Sender, QString& UserName, QString& Password, bool& Continue)>;
using TTimeoutEvent = std::function<void(QObject* Sender, bool& StayConnected)>;
using TSendReceiveProgressEvent = std::function<void(QObject* Sender, int32_t NumBytes, uint16_t PercentDone)>;
using TTraceEvent = std::function<void(QObject* Sender, const TTraceRecord& TraceRecord)>;
using TReconnectEvent = std::function<void(QObject* Sender, bool& Continue, bool& StopAsking)>;
using TProcedureProgressEvent =
    std::function<void(QObject* Sender, const QString& Status, uint16_t PercentDone, bool& Abort)>;

class TKELVORSession : public TRegisteredSession, public platform::IDBSession {
 public:
  // Fails with "This auto-session already exists" when the owner holds a
  // session with AutoSessionName on (before this one joins the owner).
  explicit TKELVORSession(platform::TComponent* AOwner);
  ~TKELVORSession() override;

  // The session of Owner's components with AutoSessionName on; nullptr when
  // none. A database or dataset made on that owner binds to it.
  static TKELVORSession* FindAutoSession(const platform::TComponent* Owner);

  // ---- Life ------------------------------------------------------------------------------

  bool Active() const override { return FHandle != nullptr; }
  // While read from a form resource the value waits for Loaded.
  void SetActive(bool Value) override;
  void Open() { SetActive(true); }
  void Close() { SetActive(false); }

  // The engine session; reading it activates the session.
  TDataSession& Handle();
  // The engine session, nullptr while inactive.
  TDataSession* HandleOrNull() const { return FHandle; }
  // Wraps an engine session someone else owns (in an engine callback): takes
  // its name and settings and answers its password requests unless another
  // component already does; deactivating lets it go without freeing it.
  void AttachHandle(TDataSession& AHandle);

  // ---- Names -----------------------------------------------------------------------------

  // Only while inactive and not automatically named; a name another session
  // has is refused.
  void SetSessionName(const QString& Value);
  bool AutoSessionName() const { return FAutoSessionName; }
  // On: the session takes a session number and is named "<component
  // name>_<number + 1>", a name its owner's databases and datasets take too;
  // it must be inactive and the owner's only session. Off: the number goes back.
  void SetAutoSessionName(bool Value);
  // The automatic session number (-1: none taken).
  int32_t SessionNumber() const { return FSessionNumber; }
  // Renaming the component renames an automatically named session.
  void SetName(const QString& NewName) override;

  // ---- Settings (defaults as the engine session's) ------------------------------------------

  bool KeepConnections() const { return FKeepConnections; }
  // The KeepConnection of the temporary databases OpenDatabase makes.
  void SetKeepConnections(bool Value) { FKeepConnections = Value; }
  // The folder of temporary tables; the system's temporary folder by default. Live.
  const QString& PrivateDir() const { return FPrivateDir; }
  void SetPrivateDir(const QString& Value);
  // Steps of progress reports (20). Live; a value above 100 is ignored.
  uint16_t ProgressSteps() const { return FProgressSteps; }
  void SetProgressSteps(uint16_t Value);
  bool ForceBufferFlush() const { return FForceBufferFlush; }
  void SetForceBufferFlush(bool Value);  // live
  bool StrictChangeDetection() const { return FStrictChangeDetection; }
  void SetStrictChangeDetection(bool Value);  // live
  // Retries of record and table locks (15) and milliseconds between them (100). Live.
  uint8_t LockRetryCount() const { return FLockRetryCount; }
  void SetLockRetryCount(uint8_t Value);
  uint16_t LockWaitTime() const { return FLockWaitTime; }
  void SetLockWaitTime(uint16_t Value);
  TLockProtocol LockProtocol() const { return FLockProtocol; }
  void SetLockProtocol(TLockProtocol Value);  // live

  // Remote settings: those without "live" only while inactive.
  TSessionType SessionType() const { return FSessionType; }
  void SetSessionType(TSessionType Value);
  bool RemoteEncryption() const { return FRemoteEncryption; }
  void SetRemoteEncryption(bool Value);
  // The traffic password (the engine's default password unless set).
  void SetRemoteEncryptionPassword(const QString& Value);
  uint8_t RemoteCompression() const { return FRemoteCompression; }
  void SetRemoteCompression(uint8_t Value);  // live
  const QString& RemoteHost() const { return FRemoteHost; }
  void SetRemoteHost(const QString& Value);
  const QString& RemoteAddress() const { return FRemoteAddress; }
  void SetRemoteAddress(const QString& Value);
  int32_t RemotePort() const { return FRemotePort; }
  void SetRemotePort(int32_t Value);
  const QString& RemoteService() const { return FRemoteService; }
  void SetRemoteService(const QString& Value);
  bool RemoteTrace() const { return FRemoteTrace; }
  void SetRemoteTrace(bool Value);  // live
  const QString& RemoteUser() const { return FRemoteUser; }
  void SetRemoteUser(const QString& Value);
  // The login password: handed to the engine session, never read back.
  void SetRemotePassword(const QString& Value);
  // Seconds to wait for a reply (300); live; below 60 becomes 60.
  uint16_t RemoteTimeout() const { return FRemoteTimeout; }
  void SetRemoteTimeout(uint16_t Value);
  bool RemotePing() const { return FRemotePing; }
  void SetRemotePing(bool Value);  // live
  // Seconds between pings (60); live; below 30 becomes 30.
  uint16_t RemotePingInterval() const { return FRemotePingInterval; }
  void SetRemotePingInterval(uint16_t Value);
  QString EngineVersion() const;
  void SetEngineVersion(const QString&) {}

  // The engine session's values while active, else empty or 0. The server
  // user's are those of the session an engine callback runs for.
  QString CurrentRemoteUser() const;
  int32_t CurrentRemoteID() const;
  QString CurrentServerUser() const;
  QString CurrentServerUserAddress() const;

  // ---- Databases ---------------------------------------------------------------------------

  // Activates the session; the registered database of that name (a folder
  // path matches a database on that folder), else a new temporary one owned
  // by this session (on the folder when the name is a path), connected and
  // counted as used.
  TKELVORDatabase* OpenDatabase(const QString& DatabaseName);
  // Counts one use off; an unused database that does not keep its
  // connection closes, a temporary one is freed.
  void CloseDatabase(TKELVORDatabase* Database);
  // The registered database of that name (a path compares as a folder, both
  // without letter case); nullptr when none.
  TKELVORDatabase* FindDatabase(const QString& DatabaseName) const;
  // Frees every unused temporary database.
  void DropConnections();
  // The names of the databases that are not temporary, sorted.
  void GetDatabaseNames(platform::TStrings& List) const;
  // The tables of a database (opened for the call, as OpenDatabase does).
  void GetTableNames(const QString& DatabaseName, platform::TStrings& List);
  int DatabaseCount() const { return static_cast<int>(FDatabases.size()); }
  // Registration of the database components bound to this session.
  void AddDatabase(TKELVORDatabase* Database);
  void RemoveDatabase(TKELVORDatabase* Database);

  // ---- Table passwords (an active session) -------------------------------------------------

  void AddPassword(const QString& Password) override;
  void RemovePassword(const QString& Password) override;
  void RemoveAllPasswords() override;
  // The engine asks this for a missing table password: OnPassword when
  // assigned; else false in a server engine; else the form library's password
  // dialog when one is installed; else false. True means a password was added
  // (the engine then tries again).
  bool GetPassword();

  // ---- Remote procedures and server administration (an active session) -------------------

  // Parameters of remote procedure calls, owned by this session.
  TKELVORParams& RemoteParams() const { return *FRemoteParams; }
  TKELVORParam* RemoteParamByName(const QString& Value) const;
  // Runs a server procedure with RemoteParams; RemoteParams then holds its
  // results (none on a local session).
  void CallRemoteProcedure(const QString& ProcedureName);
  // Inside a server procedure (server engine, attached session): reports
  // progress to the calling client. Elsewhere nothing.
  void SendProcedureProgress(const QString& Status, uint16_t PercentDone, bool& Abort);
  void RemoveAllRemoteMemoryTables();

  // Users (a user's password is never read back).
  void GetRemoteUserNames(platform::TStrings& List);
  void GetRemoteUser(const QString& UserName, QString& UserDescription, bool& IsAdministrator,
                     uint16_t& MaxConnections);
  void AddRemoteUser(const QString& UserName, const QString& UserPassword, const QString& UserDescription,
                     bool IsAdministrator, uint16_t MaxConnections);
  void ModifyRemoteUser(const QString& UserName, const QString& UserPassword, const QString& UserDescription,
                        bool IsAdministrator, uint16_t MaxConnections);
  void ModifyRemoteUserPassword(const QString& UserName, const QString& UserPassword);
  void DeleteRemoteUser(const QString& UserName);
  // Databases.
  void GetRemoteDatabaseNames(platform::TStrings& List);
  void GetRemoteDatabase(const QString& DatabaseName, QString& DatabaseDescription, QString& ServerPath);
  void AddRemoteDatabase(const QString& DatabaseName, const QString& DatabaseDescription, const QString& ServerPath);
  void ModifyRemoteDatabase(const QString& DatabaseName, const QString& DatabaseDescription,
                            const QString& ServerPath);
  void DeleteRemoteDatabase(const QString& DatabaseName);
  void GetRemoteDatabaseUserNames(const QString& DatabaseName, platform::TStrings& List);
  void GetRemoteDatabaseUser(const QString& DatabaseName, const QString& AuthorizedUser,
                             TDatabaseRights& UserRights);
  void AddRemoteDatabaseUser(const QString& DatabaseName, const QString& AuthorizedUser,
                             TDatabaseRights RightsToAssign);
  void ModifyRemoteDatabaseUser(const QString& DatabaseName, const QString& AuthorizedUser,
                                TDatabaseRights RightsToAssign);
  void DeleteRemoteDatabaseUser(const QString& DatabaseName, const QString& AuthorizedUser);
  // Procedures.
  void GetRemoteProcedureNames(platform::TStrings& List);
  void GetRemoteProcedure(const QString& ProcedureName, QString& ProcedureDescription);
  void AddRemoteProcedure(const QString& ProcedureName, const QString& ProcedureDescription);
  void ModifyRemoteProcedure(const QString& ProcedureName, const QString& ProcedureDescription);
  void DeleteRemoteProcedure(const QString& ProcedureName);
  void GetRemoteProcedureUserNames(const QString& ProcedureName, platform::TStrings& List);
  void GetRemoteProcedureUser(const QString& ProcedureName, const QString& AuthorizedUser,
                              TProcedureRights& UserRights);
  void AddRemoteProcedureUser(const QString& ProcedureName, const QString& AuthorizedUser,
                              TProcedureRights RightsToAssign);
  void ModifyRemoteProcedureUser(const QString& ProcedureName, const QString& AuthorizedUser,
                                 TProcedureRights RightsToAssign);
  void DeleteRemoteProcedureUser(const QString& ProcedureName, const QString& AuthorizedUser);
  // Scheduled events.
  void GetRemoteEventNames(platform::TStrings& List);
  void GetRemoteEvent(const QString& EventName, TServerEventSchedule& Schedule, double& EventLastRun);
  void AddRemoteEvent(const QString& EventName, const TServerEventSchedule& Schedule);
  void ModifyRemoteEvent(const QString& EventName, const TServerEventSchedule& Schedule);
  void DeleteRemoteEvent(const QString& EventName);
  // The server.
  // Clears both address lists first.
  void GetRemoteConfig(TServerConfigValues& Config, platform::TStrings& AuthorizedAddresses,
                       platform::TStrings& BlockedAddresses);
  void ModifyRemoteConfig(const TServerConfigValues& Config, const platform::TStrings& AuthorizedAddresses,
                          const platform::TStrings& BlockedAddresses);
  int32_t GetRemoteLogCount();
  // Zero-filled on a local session.
  TLogRecord GetRemoteLogRecord(int32_t Number);
  void StartRemoteServer();
  void StopRemoteServer();
  // The server's version as "<version> Build <build>" (no request).
  QString GetRemoteEngineVersion();
  double GetRemoteDateTime();
  double GetRemoteUTCDateTime();
  int64_t GetRemoteUpTime();
  double GetRemoteMemoryUsage();
  QString GetRemoteServerName();
  QString GetRemoteServerDescription();
  QString GetRemoteMainAddress();
  QString GetRemoteAdminAddress();
  int32_t GetRemoteMainPort();
  int32_t GetRemoteMainThreadCacheSize();
  int32_t GetRemoteAdminPort();
  int32_t GetRemoteAdminThreadCacheSize();
  int32_t GetRemoteSessionCount();
  int32_t GetRemoteConnectedSessionCount();
  // Sessions of the server; the outputs change only when the answer is true.
  bool GetRemoteSessionInfo(int32_t SessionNum, TServerSessionInfo& Info);
  bool DisconnectRemoteSession(int32_t SessionID);
  bool RemoveRemoteSession(int32_t SessionID);

  // ---- The remote link's callbacks ---------------------------------------------------------
  // What the engine session's remote link asks of the component while it
  // connects and sends; each answers "go on" unless it says otherwise.

  // The login: user name and password start as the engine session's; the
  // OnRemoteLogin event, else the form library's login dialog, may change
  // them, and the values reach the engine session again also when the
  // handler raises. Answers whether to go on (false without either).
  bool RemoteLogin();
  // Hands the callbacks below to the engine session of a remote session.
  void InstallRemoteCallbacks(TDataSession& Handle);
  bool RemoteTimeout(bool& StayConnected);
  bool RemoteSendProgress(int32_t NumBytes, uint16_t PercentDone);
  bool RemoteReceiveProgress(int32_t NumBytes, uint16_t PercentDone);
  bool RemoteTraceEntry(const TDataTraceRecord& Record);
  bool RemoteReconnect(bool& Continue, bool& StopAsking);
  bool RemoteProcedureProgress(const AnsiString& Status, uint16_t PercentDone, bool& Abort);

  // ---- Events (Sender: this session) -------------------------------------------------------

  platform::TNotifyEvent OnStartup, OnShutdown;
  TPasswordEvent OnPassword;
  TLoginEvent OnRemoteLogin;
  TTimeoutEvent OnRemoteTimeout;
  TSendReceiveProgressEvent OnRemoteSendProgress, OnRemoteReceiveProgress;
  TTraceEvent OnRemoteTrace;
  TReconnectEvent OnRemoteReconnect;
  TProcedureProgressEvent OnRemoteProcedureProgress;

 protected:
  void Loaded() override;

 private:
  void Activate();
  void Deactivate();
  void CheckActive() const;
  void CheckInactive() const;
  // Stores a live setting, handing it to an active engine session first.
  template <class T, class TApply>
  void SetLive(T& Setting, T Value, TApply Apply);
  // Stores a setting that may change only while the session is inactive.
  template <class T>
  void SetWhileInactive(T& Setting, const T& Value);
  // "<component name>_<number + 1>", taken by the owner's databases and datasets.
  void UpdateAutoSessionName();
  void PropagateSessionName();
  // Before a remote request this session cannot send yet: an active session,
  // the lists cleared. A local session then sends nothing; a remote one
  // raises the error of a request that cannot be sent.
  void RemoteRequest(std::initializer_list<platform::TStrings*> Lists = {});
  // The server administration of this session, which must be active.
  TRemoteAdministration Administration();
  // Clears List, then adds the names Get fetches.
  void RemoteNames(platform::TStrings& List,
                   const std::function<void(TRemoteAdministration&, std::vector<AnsiString>&)>& Get);

  TDataSession* FHandle = nullptr;
  bool FAcquiredHandle = false;
  std::vector<TKELVORDatabase*> FDatabases;
  bool FStreamedActive = false;
  bool FKeepConnections = true;
  bool FAutoSessionName = false;
  bool FUpdatingAutoSessionName = false;
  int32_t FSessionNumber = -1;
  QString FPrivateDir;
  uint16_t FProgressSteps = 20;
  bool FForceBufferFlush = false;
  bool FStrictChangeDetection = false;
  uint8_t FLockRetryCount = 15;
  uint16_t FLockWaitTime = 100;
  TLockProtocol FLockProtocol = lpPessimistic;
  TSessionType FSessionType = TSessionType::stLocal;
  bool FRemoteEncryption = false;
  QString FRemoteEncryptionPassword;
  uint8_t FRemoteCompression = 0;
  QString FRemoteHost;
  QString FRemoteAddress = QStringLiteral("127.0.0.1");
  int32_t FRemotePort = 12005;
  QString FRemoteService;
  bool FRemoteTrace = false;
  QString FRemoteUser;
  QString FRemotePassword;
  uint16_t FRemoteTimeout = 300;
  bool FRemotePing = false;
  uint16_t FRemotePingInterval = 60;
  std::unique_ptr<TKELVORParams> FRemoteParams;
};

}  // namespace kelvor::components
