// The administration of a database server running inside this process,
// offered alike by the engine instance and by every engine component: its
// users, databases, procedures, scheduled events and settings, its two
// listeners, its log and its sessions.
//
// Every call first needs a running engine ("Cannot perform this operation
// when the engine is not active"), then goes to the engine's server
// interface with its texts in Windows-1252. A client engine has no server:
// queries answer empty lists, empty texts, zeros and False, changes do
// nothing. On a server engine (its server made when it started) the
// server's refusals arrive as EKELVOREngineError with the engine's codes.
// Every list is cleared first.
//
// A user's password can be set but is never read back.
#pragma once

#include <array>
#include <cstdint>

#include <QString>

#include "components/base/remotetypes.h"
#include "components/base/rights.h"
#include "foundation/base/codepage.h"

namespace kelvor {
class TDataEngine;
class TServerInterface;
}

namespace kelvor::platform {
class TStrings;
}

namespace kelvor::components {

class TKELVORServerAdministration {
 public:
  // ---- Users ----------------------------------------------------------------------------
  void GetServerUserNames(platform::TStrings& List) const;
  void GetServerUser(const QString& UserName, QString& UserDescription, bool& IsAdministrator,
                     uint16_t& MaxConnections) const;
  void AddServerUser(const QString& UserName, const QString& UserPassword, const QString& UserDescription,
                     bool IsAdministrator, uint16_t MaxConnections);
  void ModifyServerUser(const QString& UserName, const QString& UserPassword, const QString& UserDescription,
                        bool IsAdministrator, uint16_t MaxConnections);
  void ModifyServerUserPassword(const QString& UserName, const QString& UserPassword);
  void DeleteServerUser(const QString& UserName);

  // ---- Databases ------------------------------------------------------------------------
  void GetServerDatabaseNames(platform::TStrings& List) const;
  void GetServerDatabase(const QString& DatabaseName, QString& DatabaseDescription, QString& ServerPath) const;
  void AddServerDatabase(const QString& DatabaseName, const QString& DatabaseDescription, const QString& ServerPath);
  void ModifyServerDatabase(const QString& DatabaseName, const QString& DatabaseDescription,
                            const QString& ServerPath);
  void DeleteServerDatabase(const QString& DatabaseName);
  void GetServerDatabaseUserNames(const QString& DatabaseName, platform::TStrings& List) const;
  // The rights a user holds on a database (the server keeps them as a mask).
  void GetServerDatabaseUser(const QString& DatabaseName, const QString& AuthorizedUser,
                             TDatabaseRights& UserRights) const;
  void AddServerDatabaseUser(const QString& DatabaseName, const QString& AuthorizedUser,
                             TDatabaseRights RightsToAssign);
  void ModifyServerDatabaseUser(const QString& DatabaseName, const QString& AuthorizedUser,
                                TDatabaseRights RightsToAssign);
  void DeleteServerDatabaseUser(const QString& DatabaseName, const QString& AuthorizedUser);

  // ---- Procedures -----------------------------------------------------------------------
  void GetServerProcedureNames(platform::TStrings& List) const;
  void GetServerProcedure(const QString& ProcedureName, QString& ProcedureDescription) const;
  void AddServerProcedure(const QString& ProcedureName, const QString& ProcedureDescription);
  void ModifyServerProcedure(const QString& ProcedureName, const QString& ProcedureDescription);
  void DeleteServerProcedure(const QString& ProcedureName);
  void GetServerProcedureUserNames(const QString& ProcedureName, platform::TStrings& List) const;
  void GetServerProcedureUser(const QString& ProcedureName, const QString& AuthorizedUser,
                              TProcedureRights& UserRights) const;
  void AddServerProcedureUser(const QString& ProcedureName, const QString& AuthorizedUser,
                              TProcedureRights RightsToAssign);
  void ModifyServerProcedureUser(const QString& ProcedureName, const QString& AuthorizedUser,
                                 TProcedureRights RightsToAssign);
  void DeleteServerProcedureUser(const QString& ProcedureName, const QString& AuthorizedUser);

  // ---- Scheduled events -----------------------------------------------------------------
  void GetServerEventNames(platform::TStrings& List) const;
  // The schedule and the time of the last run.
  void GetServerEvent(const QString& EventName, TServerEventSchedule& Schedule, double& EventLastRun) const;
  void AddServerEvent(const QString& EventName, const TServerEventSchedule& Schedule);
  void ModifyServerEvent(const QString& EventName, const TServerEventSchedule& Schedule);
  void DeleteServerEvent(const QString& EventName);

  // ---- Settings -------------------------------------------------------------------------
  void GetServerConfig(TServerConfigValues& Values, platform::TStrings& AuthorizedAddresses,
                       platform::TStrings& BlockedAddresses) const;
  void ModifyServerConfig(const TServerConfigValues& Values, const platform::TStrings& AuthorizedAddresses,
                          const platform::TStrings& BlockedAddresses);

  // ---- Log ------------------------------------------------------------------------------
  int32_t GetServerLogCount() const;
  // A zeroed record without a server.
  TLogRecord GetServerLogRecord(int32_t Number) const;

  // ---- Listeners and inspection ---------------------------------------------------------
  void StartAdminServer();
  void StopAdminServer();
  void StartMainServer();
  void StopMainServer();
  double GetServerUTCDateTime() const;
  int64_t GetServerUpTime() const;  // seconds
  double GetServerMemoryUsage() const;
  int32_t GetServerSessionCount() const;
  int32_t GetServerConnectedSessionCount() const;
  // False (and Info cleared) when there is no such session.
  bool GetServerSessionInfo(int32_t SessionNum, TServerSessionInfo& Info) const;
  bool DisconnectServerSession(int32_t SessionID);
  bool RemoveServerSession(int32_t SessionID);

 protected:
  TKELVORServerAdministration() = default;
  ~TKELVORServerAdministration() = default;
  // The engine, which must run ("Cannot perform this operation when the
  // engine is not active" otherwise).
  virtual TDataEngine& RunningEngine() const = 0;

 private:
  // The running engine's server interface.
  TServerInterface& AdminServer() const;
};

// Refuses to run a database server: the engine error remote requests raise,
// naming ServerName.
[[noreturn]] void RaiseNoDatabaseServer(TDataEngine& Engine, const AnsiString& ServerName);

}  // namespace kelvor::components
