// The administration of a database server, as its administrators reach it
// through the administration port and its host through the engine: the
// configuration's operations on users, databases, procedures and their user
// rights, scheduled events and server settings, each raising the engine
// error that names what failed (with the server's name as the remote name).
//
// A user's password is set, never read: GetUser gives the other settings.
// The database names "Memory" and "Remote_Query" belong to the engine and
// cannot be published. A connection time-out below 60 seconds is stored as
// 60; a changed dead-session interval reaches the sweep's timer at once.
#pragma once

#include <cstdint>
#include <vector>

#include "foundation/base/codepage.h"
#include "foundation/engine/errors.h"
#include "clientserver/config/configuration.h"

namespace kelvor {

class TDataServer;

class TServerAdministration {
 public:
  static constexpr uint16_t kMinConnectTimeout = 60;

  explicit TServerAdministration(TDataServer& Server);

  // ---- Users --------------------------------------------------------------------------
  std::vector<AnsiString> GetUserNames() const;
  void GetUser(const AnsiString& UserName, AnsiString& UserDescription, bool& IsAdministrator,
               uint16_t& MaxConnections) const;
  void AddUser(const AnsiString& UserName, const AnsiString& UserPassword, const AnsiString& UserDescription,
               bool IsAdministrator, uint16_t MaxConnections);
  void ModifyUser(const AnsiString& UserName, const AnsiString& UserPassword, const AnsiString& UserDescription,
                  bool IsAdministrator, uint16_t MaxConnections);
  void ModifyUserPassword(const AnsiString& UserName, const AnsiString& UserPassword);
  void DeleteUser(const AnsiString& UserName);

  // ---- Databases ----------------------------------------------------------------------
  std::vector<AnsiString> GetDatabaseNames() const;
  void GetDatabase(const AnsiString& DatabaseName, AnsiString& DatabaseDescription, AnsiString& ServerPath) const;
  void AddDatabase(const AnsiString& DatabaseName, const AnsiString& DatabaseDescription,
                   const AnsiString& ServerPath);
  void ModifyDatabase(const AnsiString& DatabaseName, const AnsiString& DatabaseDescription,
                      const AnsiString& ServerPath);
  void DeleteDatabase(const AnsiString& DatabaseName);
  std::vector<AnsiString> GetDatabaseUserNames(const AnsiString& DatabaseName) const;
  int32_t GetDatabaseUser(const AnsiString& DatabaseName, const AnsiString& AuthorizedUser) const;
  void AddDatabaseUser(const AnsiString& DatabaseName, const AnsiString& AuthorizedUser, int32_t Rights);
  void ModifyDatabaseUser(const AnsiString& DatabaseName, const AnsiString& AuthorizedUser, int32_t Rights);
  void DeleteDatabaseUser(const AnsiString& DatabaseName, const AnsiString& AuthorizedUser);

  // ---- Procedures ---------------------------------------------------------------------
  std::vector<AnsiString> GetProcedureNames() const;
  // The procedures the user may run (an administrator all).
  std::vector<AnsiString> GetProcedureNames(const AnsiString& UserName) const;
  AnsiString GetProcedure(const AnsiString& ProcedureName) const;
  void AddProcedure(const AnsiString& ProcedureName, const AnsiString& ProcedureDescription);
  void ModifyProcedure(const AnsiString& ProcedureName, const AnsiString& ProcedureDescription);
  void DeleteProcedure(const AnsiString& ProcedureName);
  std::vector<AnsiString> GetProcedureUserNames(const AnsiString& ProcedureName) const;
  int32_t GetProcedureUser(const AnsiString& ProcedureName, const AnsiString& AuthorizedUser) const;
  void AddProcedureUser(const AnsiString& ProcedureName, const AnsiString& AuthorizedUser, int32_t Rights);
  void ModifyProcedureUser(const AnsiString& ProcedureName, const AnsiString& AuthorizedUser, int32_t Rights);
  void DeleteProcedureUser(const AnsiString& ProcedureName, const AnsiString& AuthorizedUser);

  // ---- Scheduled events ---------------------------------------------------------------
  std::vector<AnsiString> GetEventNames() const;
  // The schedule and the last run (whether a run is under way is not told).
  void GetEvent(const AnsiString& EventName, TConfigEventSchedule& Schedule, double& LastRun) const;
  void AddEvent(const AnsiString& EventName, const TConfigEventSchedule& Schedule);
  void ModifyEvent(const AnsiString& EventName, const TConfigEventSchedule& Schedule);
  void DeleteEvent(const AnsiString& EventName);

  // ---- Settings -----------------------------------------------------------------------
  TServerSettings GetConfig() const;
  void ModifyConfig(TServerSettings Settings);

 private:
  [[noreturn]] void Raise(uint16_t Code, TErrorContext Context) const;
  // The database or procedure must be configured before its users are touched.
  void CheckDatabase(const AnsiString& DatabaseName) const;
  void CheckProcedure(const AnsiString& ProcedureName) const;
  TConfiguration& Config() const;

  TDataServer& FServer;
};

}  // namespace kelvor
