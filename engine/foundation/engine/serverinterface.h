// The database server of a server engine as the engine offers it to its
// host: the administration of the server's users, databases, procedures,
// scheduled events and settings, its two listeners, its log and sessions,
// and the twelve notifications through which the server reports back.
//
// The engine knows its server only through TEngineServer. The client/server
// layer registers how a server is made (SetMake); Initialize of a server
// engine then makes the engine's one server from the engine's server
// settings, and Reset frees it. A server a host makes itself attaches itself
// for its lifetime instead.
//
// On a client engine, or a server engine without a server, every query
// answers an empty list, an empty text, 0, false or a zeroed record and every
// change does nothing, without an error; a list handed in is cleared in any
// case. On a server the refusals are the engine errors the server's
// administration raises, with the server's name as the remote name.
//
// Each callback is a routine and the client data it is given first; setting
// one stores the pair and nothing else, an empty routine removes it. A
// notification calls its callback only on a server engine and when it is set.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

#include "foundation/base/codepage.h"
#include "foundation/engine/dataengine.h"
#include "foundation/engine/hooks.h"
#include "foundation/engine/serverlogrecord.h"

namespace kelvor {

// The parameter list of a server procedure's call and answer (database layer).
class TWireParamList;

// ---- Values of the server's administration --------------------------------------------
// Alike on every road: the engine's own, the administration port's requests
// and a remote session's calls of them.

// A scheduled event's schedule: the run type (TEventRunType), dates and times
// as day counts, days element 0 Sunday, months element 0 January; the day of
// the month (1 to 31, then 32 to 36 for a weekday of the first to the last
// week) and the weekday (1 Sunday) count from 1.
struct TEventSchedule {
  AnsiString Description;
  uint8_t RunType = 0;
  double StartDate = 0;
  double EndDate = 0;
  double StartTime = 0;
  double EndTime = 0;
  uint16_t Interval = 0;
  std::array<bool, 7> Days{};
  uint8_t DayOfMonth = 0;
  uint8_t DayOfWeek = 0;
  std::array<bool, 12> Months{};
};

// The server's settings but its address lists (those travel apart), in the
// engine's texts and in those of the component layer.
template <class TText>
struct TBasicServerConfig {
  bool DenyLogins = false;
  uint16_t MaxConnections = 0;
  uint16_t ConnectTimeout = 0;       // seconds
  uint16_t DeadSessionInterval = 0;  // seconds
  uint16_t DeadSessionExpires = 0;   // seconds
  uint16_t MaxDeadSessions = 0;
  TText TempDirectory;
};
using TServerConfig = TBasicServerConfig<AnsiString>;

// One session of the main server as the server reports it.
template <class TText>
struct TBasicSessionInfo {
  int32_t SessionID = 0;
  double CreatedOn = 0;
  double LastConnectedOn = 0;
  TText UserName;
  TText UserAddress;  // empty while disconnected
  bool IsEncrypted = false;
  TText LastAddress;
};
using TSessionInfo = TBasicSessionInfo<AnsiString>;

// ---- The server as the engine sees it -------------------------------------------------

// The server object an engine made and owns: freeing it stops the server.
class TEngineServerObject {
 public:
  virtual ~TEngineServerObject() = default;
};

// The server's administration, listeners and sessions.
class TEngineServer {
 public:
  virtual ~TEngineServer() = default;

  virtual std::vector<AnsiString> GetUserNames() const = 0;
  // A user's password is set, never read.
  virtual void GetUser(const AnsiString& UserName, AnsiString& UserDescription, bool& IsAdministrator,
                       uint16_t& MaxConnections) const = 0;
  virtual void AddUser(const AnsiString& UserName, const AnsiString& UserPassword, const AnsiString& UserDescription,
                       bool IsAdministrator, uint16_t MaxConnections) = 0;
  virtual void ModifyUser(const AnsiString& UserName, const AnsiString& UserPassword,
                          const AnsiString& UserDescription, bool IsAdministrator, uint16_t MaxConnections) = 0;
  virtual void ModifyUserPassword(const AnsiString& UserName, const AnsiString& UserPassword) = 0;
  virtual void DeleteUser(const AnsiString& UserName) = 0;

  virtual std::vector<AnsiString> GetDatabaseNames() const = 0;
  virtual void GetDatabase(const AnsiString& DatabaseName, AnsiString& DatabaseDescription,
                           AnsiString& ServerPath) const = 0;
  virtual void AddDatabase(const AnsiString& DatabaseName, const AnsiString& DatabaseDescription,
                           const AnsiString& ServerPath) = 0;
  virtual void ModifyDatabase(const AnsiString& DatabaseName, const AnsiString& DatabaseDescription,
                              const AnsiString& ServerPath) = 0;
  virtual void DeleteDatabase(const AnsiString& DatabaseName) = 0;
  virtual std::vector<AnsiString> GetDatabaseUserNames(const AnsiString& DatabaseName) const = 0;
  virtual int32_t GetDatabaseUser(const AnsiString& DatabaseName, const AnsiString& AuthorizedUser) const = 0;
  virtual void AddDatabaseUser(const AnsiString& DatabaseName, const AnsiString& AuthorizedUser, int32_t Rights) = 0;
  virtual void ModifyDatabaseUser(const AnsiString& DatabaseName, const AnsiString& AuthorizedUser,
                                  int32_t Rights) = 0;
  virtual void DeleteDatabaseUser(const AnsiString& DatabaseName, const AnsiString& AuthorizedUser) = 0;

  virtual std::vector<AnsiString> GetProcedureNames() const = 0;
  virtual AnsiString GetProcedure(const AnsiString& ProcedureName) const = 0;
  virtual void AddProcedure(const AnsiString& ProcedureName, const AnsiString& ProcedureDescription) = 0;
  virtual void ModifyProcedure(const AnsiString& ProcedureName, const AnsiString& ProcedureDescription) = 0;
  virtual void DeleteProcedure(const AnsiString& ProcedureName) = 0;
  virtual std::vector<AnsiString> GetProcedureUserNames(const AnsiString& ProcedureName) const = 0;
  virtual int32_t GetProcedureUser(const AnsiString& ProcedureName, const AnsiString& AuthorizedUser) const = 0;
  virtual void AddProcedureUser(const AnsiString& ProcedureName, const AnsiString& AuthorizedUser,
                                int32_t Rights) = 0;
  virtual void ModifyProcedureUser(const AnsiString& ProcedureName, const AnsiString& AuthorizedUser,
                                   int32_t Rights) = 0;
  virtual void DeleteProcedureUser(const AnsiString& ProcedureName, const AnsiString& AuthorizedUser) = 0;

  virtual std::vector<AnsiString> GetEventNames() const = 0;
  // The schedule and the last run (whether a run is under way is not told).
  virtual void GetEvent(const AnsiString& EventName, TEventSchedule& Schedule, double& LastRun) const = 0;
  virtual void AddEvent(const AnsiString& EventName, const TEventSchedule& Schedule) = 0;
  virtual void ModifyEvent(const AnsiString& EventName, const TEventSchedule& Schedule) = 0;
  virtual void DeleteEvent(const AnsiString& EventName) = 0;

  virtual void GetConfig(TServerConfig& Config, std::vector<AnsiString>& AuthorizedAddresses,
                         std::vector<AnsiString>& BlockedAddresses) const = 0;
  virtual void ModifyConfig(const TServerConfig& Config, const std::vector<AnsiString>& AuthorizedAddresses,
                            const std::vector<AnsiString>& BlockedAddresses) = 0;

  virtual void StartAdminServer() = 0;
  virtual void StopAdminServer() = 0;
  virtual void StartMainServer() = 0;
  virtual void StopMainServer() = 0;
  virtual double GetUTCDateTime() const = 0;
  virtual int64_t GetUpTime() const = 0;
  virtual double GetMemoryUsage() const = 0;
  virtual int32_t GetSessionCount() = 0;
  virtual int32_t GetConnectedSessionCount() = 0;
  virtual bool GetSessionInfo(int32_t SessionNum, TSessionInfo& Info) = 0;
  virtual bool DisconnectSession(int32_t SessionID) = 0;
  virtual bool RemoveSession(int32_t SessionID) = 0;
};

// ---- Callbacks --------------------------------------------------------------------------

using pServerNotifyCallback = void (*)(void* ClientData);
using pServerLogEventCallback = void (*)(void* ClientData, TDataLogRecord& LogRecord);
using pServerLogCountCallback = void (*)(void* ClientData, int32_t& LogCount);
using pServerLogRecordCallback = void (*)(void* ClientData, int32_t Number, TDataLogRecord& LogRecord);
using pServerConnectCallback = void (*)(void* ClientData, bool IsEncrypted, const AnsiString& ConnectAddress,
                                        void*& UserData);
using pServerReconnectCallback = void (*)(void* ClientData, bool IsEncrypted, const AnsiString& ConnectAddress,
                                          void* UserData);
using pServerLoginCallback = void (*)(void* ClientData, const AnsiString& UserName, void* UserData);
using pServerLogoutCallback = void (*)(void* ClientData, void*& UserData);
using pServerDisconnectCallback = void (*)(void* ClientData, void* UserData, const AnsiString& LastConnectAddress);
using pServerScheduledEventCallback = void (*)(void* ClientData, const AnsiString& EventName, bool& Completed);
// Runs a server procedure for a server session: Params as the client sent
// them (an engine parameter block), Result what the client gets back.
using pServerProcedureCallback = void (*)(void* ClientData, TInsideEngineSession* Session,
                                          const AnsiString& ProcedureName, const TWireParamList& Params,
                                          TWireParamList& Result);

// Marks a session as inside the engine while it lives, unless it already was.
class TInsideEngineScope {
 public:
  explicit TInsideEngineScope(TInsideEngineSession& Session)
      : FSession(Session.InsideEngine() ? nullptr : &Session) {
    if (FSession != nullptr) FSession->SetInsideEngine(true);
  }
  ~TInsideEngineScope() {
    if (FSession != nullptr) FSession->SetInsideEngine(false);
  }
  TInsideEngineScope(const TInsideEngineScope&) = delete;
  TInsideEngineScope& operator=(const TInsideEngineScope&) = delete;

 private:
  TInsideEngineSession* FSession;
};

// ---- The engine's part ------------------------------------------------------------------

class TServerInterface final : public TEngineServerPart {
 public:
  using TMake = std::function<std::unique_ptr<TEngineServerObject>(TDataEngine& Engine,
                                                                   const TEngineServerSettings& Settings)>;

  explicit TServerInterface(TDataEngine& Engine) : FEngine(Engine) {}
  ~TServerInterface() override;

  // ---- The server object --------------------------------------------------------------

  void SetMake(TMake Make);
  // Called by Initialize of a server engine: makes its server unless one is
  // there, or nothing when no way to make one is registered. The server
  // attaches itself while it is made.
  void MakeServer(const TEngineServerSettings& Settings) override;
  // Called by Reset: frees the server the engine made.
  void FreeServer() noexcept override;
  // A server object attaches its administration for its lifetime.
  void Attach(TEngineServer& Server);
  void Detach(TEngineServer& Server) noexcept;
  // True on a server engine with a server.
  bool HasServer() const { return Server() != nullptr; }
  // The server object the engine made (nullptr when none), for a host that
  // knows its type.
  TEngineServerObject* ServerObject() const;
  void ResetPart() noexcept override { FreeServer(); }

  // ---- Callbacks ----------------------------------------------------------------------

  void SetServerStartCallback(void* ClientData, pServerNotifyCallback Callback);
  void SetServerStopCallback(void* ClientData, pServerNotifyCallback Callback);
  void SetServerLogEventCallback(void* ClientData, pServerLogEventCallback Callback);
  void SetServerLogCountCallback(void* ClientData, pServerLogCountCallback Callback);
  void SetServerLogRecordCallback(void* ClientData, pServerLogRecordCallback Callback);
  void SetServerConnectCallback(void* ClientData, pServerConnectCallback Callback);
  void SetServerReconnectCallback(void* ClientData, pServerReconnectCallback Callback);
  void SetServerLoginCallback(void* ClientData, pServerLoginCallback Callback);
  void SetServerLogoutCallback(void* ClientData, pServerLogoutCallback Callback);
  void SetServerDisconnectCallback(void* ClientData, pServerDisconnectCallback Callback);
  void SetServerScheduledEventCallback(void* ClientData, pServerScheduledEventCallback Callback);
  void SetServerProcedureCallback(void* ClientData, pServerProcedureCallback Callback);

  // ---- Administration -----------------------------------------------------------------

  void GetServerUserNames(std::vector<AnsiString>& List) const;
  void GetServerUser(const AnsiString& UserName, AnsiString& UserDescription, bool& IsAdministrator,
                     uint16_t& MaxConnections) const;
  void AddServerUser(const AnsiString& UserName, const AnsiString& UserPassword, const AnsiString& UserDescription,
                     bool IsAdministrator, uint16_t MaxConnections);
  void ModifyServerUser(const AnsiString& UserName, const AnsiString& UserPassword,
                        const AnsiString& UserDescription, bool IsAdministrator, uint16_t MaxConnections);
  void ModifyServerUserPassword(const AnsiString& UserName, const AnsiString& UserPassword);
  void DeleteServerUser(const AnsiString& UserName);

  void GetServerDatabaseNames(std::vector<AnsiString>& List) const;
  void GetServerDatabase(const AnsiString& DatabaseName, AnsiString& DatabaseDescription,
                         AnsiString& ServerPath) const;
  void AddServerDatabase(const AnsiString& DatabaseName, const AnsiString& DatabaseDescription,
                         const AnsiString& ServerPath);
  void ModifyServerDatabase(const AnsiString& DatabaseName, const AnsiString& DatabaseDescription,
                            const AnsiString& ServerPath);
  void DeleteServerDatabase(const AnsiString& DatabaseName);
  void GetServerDatabaseUserNames(const AnsiString& DatabaseName, std::vector<AnsiString>& List) const;
  void GetServerDatabaseUser(const AnsiString& DatabaseName, const AnsiString& AuthorizedUser,
                             int32_t& UserRights) const;
  void AddServerDatabaseUser(const AnsiString& DatabaseName, const AnsiString& AuthorizedUser,
                             int32_t RightsToAssign);
  void ModifyServerDatabaseUser(const AnsiString& DatabaseName, const AnsiString& AuthorizedUser,
                                int32_t RightsToAssign);
  void DeleteServerDatabaseUser(const AnsiString& DatabaseName, const AnsiString& AuthorizedUser);

  void GetServerProcedureNames(std::vector<AnsiString>& List) const;
  void GetServerProcedure(const AnsiString& ProcedureName, AnsiString& ProcedureDescription) const;
  void AddServerProcedure(const AnsiString& ProcedureName, const AnsiString& ProcedureDescription);
  void ModifyServerProcedure(const AnsiString& ProcedureName, const AnsiString& ProcedureDescription);
  void DeleteServerProcedure(const AnsiString& ProcedureName);
  void GetServerProcedureUserNames(const AnsiString& ProcedureName, std::vector<AnsiString>& List) const;
  void GetServerProcedureUser(const AnsiString& ProcedureName, const AnsiString& AuthorizedUser,
                              int32_t& UserRights) const;
  void AddServerProcedureUser(const AnsiString& ProcedureName, const AnsiString& AuthorizedUser,
                              int32_t RightsToAssign);
  void ModifyServerProcedureUser(const AnsiString& ProcedureName, const AnsiString& AuthorizedUser,
                                 int32_t RightsToAssign);
  void DeleteServerProcedureUser(const AnsiString& ProcedureName, const AnsiString& AuthorizedUser);

  void GetServerEventNames(std::vector<AnsiString>& List) const;
  void GetServerEvent(const AnsiString& EventName, TEventSchedule& Schedule, double& EventLastRun) const;
  void AddServerEvent(const AnsiString& EventName, const TEventSchedule& Schedule);
  void ModifyServerEvent(const AnsiString& EventName, const TEventSchedule& Schedule);
  void DeleteServerEvent(const AnsiString& EventName);

  // The address lists are cleared first.
  void GetServerConfig(TServerConfig& Config, std::vector<AnsiString>& AuthorizedAddresses,
                       std::vector<AnsiString>& BlockedAddresses) const;
  // A connection time-out below 60 seconds is stored as 60; the dead-session
  // sweep runs at the new interval at once.
  void ModifyServerConfig(const TServerConfig& Config, const std::vector<AnsiString>& AuthorizedAddresses,
                          const std::vector<AnsiString>& BlockedAddresses);

  // ---- Control and inspection -----------------------------------------------------------

  void StartAdminServer();
  void StopAdminServer();
  void StartMainServer();
  void StopMainServer();
  double GetServerUTCDateTime() const;
  // -1 while the main listener is stopped, else the seconds since it started.
  int64_t GetServerUpTime() const;
  double GetServerMemoryUsage() const;
  int32_t GetServerSessionCount() const;
  int32_t GetServerConnectedSessionCount() const;
  // SessionNum counts from 1; false when out of range (Info unchanged).
  bool GetServerSessionInfo(int32_t SessionNum, TSessionInfo& Info) const;
  bool DisconnectServerSession(int32_t SessionID);
  bool RemoveServerSession(int32_t SessionID);

  // ---- Notifications of the server ------------------------------------------------------

  void ServerStart() const;
  void ServerStop() const;
  // The callback gets a copy: the server keeps no log of its own.
  void LogServerEvent(const TDataLogRecord& LogRecord) const;
  // 0 without the callback.
  int32_t GetServerLogCount() const;
  // Zero-filled, then filled by the callback.
  TDataLogRecord GetServerLogRecord(int32_t Number) const;
  // The host's data for the new session; nullptr without the callback.
  void* ServerConnect(bool IsEncrypted, const AnsiString& ConnectAddress) const;
  void ServerReconnect(bool IsEncrypted, const AnsiString& ConnectAddress, void* UserData) const;
  void ServerLogin(const AnsiString& UserName, void* UserData) const;
  void ServerLogout(void*& UserData) const;
  void ServerDisconnect(void* UserData, const AnsiString& LastConnectAddress) const;
  // Completed stays as it is without the callback.
  void ServerScheduledEvent(const AnsiString& EventName, bool& Completed) const;
  // Result arrives empty. The session is inside the engine while the
  // callback runs, so that the host's engine calls on it run as its own.
  void ServerProcedure(TInsideEngineSession& Session, const AnsiString& ProcedureName, const TWireParamList& Params,
                       TWireParamList& Result) const;

 private:
  // The server of a server engine; nullptr otherwise.
  TEngineServer* Server() const;
  template <class TRoutine>
  THook<TRoutine> Hook(const THook<TRoutine>& Stored) const;
  template <class TRoutine>
  void Store(THook<TRoutine>& Stored, void* ClientData, TRoutine Callback);

  TDataEngine& FEngine;
  // Guards everything below. The hooks are copied out under it and called
  // outside it.
  mutable std::mutex FSection;
  TMake FMake;
  std::unique_ptr<TEngineServerObject> FOwnedServer;
  TEngineServer* FServer = nullptr;
  THook<pServerNotifyCallback> FServerStart;
  THook<pServerNotifyCallback> FServerStop;
  THook<pServerLogEventCallback> FServerLogEvent;
  THook<pServerLogCountCallback> FServerLogCount;
  THook<pServerLogRecordCallback> FServerLogRecord;
  THook<pServerConnectCallback> FServerConnect;
  THook<pServerReconnectCallback> FServerReconnect;
  THook<pServerLoginCallback> FServerLogin;
  THook<pServerLogoutCallback> FServerLogout;
  THook<pServerDisconnectCallback> FServerDisconnect;
  THook<pServerScheduledEventCallback> FServerScheduledEvent;
  THook<pServerProcedureCallback> FServerProcedure;
};

// The engine's server interface, registered on first use.
inline TServerInterface& ServerInterface(TDataEngine& Engine) { return Engine.Part<TServerInterface>(); }

}  // namespace kelvor
