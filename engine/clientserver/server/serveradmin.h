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
//
// It is also the server as its engine sees it (TEngineServer): the server
// object attaches its administration to the engine for its lifetime, and
// the engine's server interface hands the host's calls to it.
#pragma once

#include <cstdint>
#include <vector>

#include "foundation/base/codepage.h"
#include "foundation/engine/errors.h"
#include "foundation/engine/serverinterface.h"
#include "clientserver/config/configuration.h"

namespace kelvor {

class TServerControl;

class TServerAdministration final : public TEngineServer {
 public:
  static constexpr uint16_t kMinConnectTimeout = 60;

  explicit TServerAdministration(TServerControl& Server);

  // ---- Users --------------------------------------------------------------------------
  std::vector<AnsiString> GetUserNames() const override;
  void GetUser(const AnsiString& UserName, AnsiString& UserDescription, bool& IsAdministrator,
               uint16_t& MaxConnections) const override;
  void AddUser(const AnsiString& UserName, const AnsiString& UserPassword, const AnsiString& UserDescription,
               bool IsAdministrator, uint16_t MaxConnections) override;
  void ModifyUser(const AnsiString& UserName, const AnsiString& UserPassword, const AnsiString& UserDescription,
                  bool IsAdministrator, uint16_t MaxConnections) override;
  void ModifyUserPassword(const AnsiString& UserName, const AnsiString& UserPassword) override;
  void DeleteUser(const AnsiString& UserName) override;

  // ---- Databases ----------------------------------------------------------------------
  std::vector<AnsiString> GetDatabaseNames() const override;
  void GetDatabase(const AnsiString& DatabaseName, AnsiString& DatabaseDescription, AnsiString& ServerPath) const override;
  void AddDatabase(const AnsiString& DatabaseName, const AnsiString& DatabaseDescription,
                   const AnsiString& ServerPath) override;
  void ModifyDatabase(const AnsiString& DatabaseName, const AnsiString& DatabaseDescription,
                      const AnsiString& ServerPath) override;
  void DeleteDatabase(const AnsiString& DatabaseName) override;
  std::vector<AnsiString> GetDatabaseUserNames(const AnsiString& DatabaseName) const override;
  int32_t GetDatabaseUser(const AnsiString& DatabaseName, const AnsiString& AuthorizedUser) const override;
  void AddDatabaseUser(const AnsiString& DatabaseName, const AnsiString& AuthorizedUser, int32_t Rights) override;
  void ModifyDatabaseUser(const AnsiString& DatabaseName, const AnsiString& AuthorizedUser, int32_t Rights) override;
  void DeleteDatabaseUser(const AnsiString& DatabaseName, const AnsiString& AuthorizedUser) override;

  // ---- Procedures ---------------------------------------------------------------------
  std::vector<AnsiString> GetProcedureNames() const override;
  // The procedures the user may run (an administrator all).
  std::vector<AnsiString> GetProcedureNames(const AnsiString& UserName) const;
  AnsiString GetProcedure(const AnsiString& ProcedureName) const override;
  void AddProcedure(const AnsiString& ProcedureName, const AnsiString& ProcedureDescription) override;
  void ModifyProcedure(const AnsiString& ProcedureName, const AnsiString& ProcedureDescription) override;
  void DeleteProcedure(const AnsiString& ProcedureName) override;
  std::vector<AnsiString> GetProcedureUserNames(const AnsiString& ProcedureName) const override;
  int32_t GetProcedureUser(const AnsiString& ProcedureName, const AnsiString& AuthorizedUser) const override;
  void AddProcedureUser(const AnsiString& ProcedureName, const AnsiString& AuthorizedUser, int32_t Rights) override;
  void ModifyProcedureUser(const AnsiString& ProcedureName, const AnsiString& AuthorizedUser, int32_t Rights) override;
  void DeleteProcedureUser(const AnsiString& ProcedureName, const AnsiString& AuthorizedUser) override;

  // ---- Scheduled events ---------------------------------------------------------------
  std::vector<AnsiString> GetEventNames() const override;
  // The schedule and the last run (whether a run is under way is not told).
  void GetEvent(const AnsiString& EventName, TConfigEventSchedule& Schedule, double& LastRun) const override;
  void AddEvent(const AnsiString& EventName, const TConfigEventSchedule& Schedule) override;
  void ModifyEvent(const AnsiString& EventName, const TConfigEventSchedule& Schedule) override;
  void DeleteEvent(const AnsiString& EventName) override;

  // ---- Settings -----------------------------------------------------------------------
  TServerSettings GetConfig() const;
  void ModifyConfig(TServerSettings Settings);
  // The same with the address lists apart.
  void GetConfig(TServerConfig& Config, std::vector<AnsiString>& AuthorizedAddresses,
                 std::vector<AnsiString>& BlockedAddresses) const override;
  void ModifyConfig(const TServerConfig& Config, const std::vector<AnsiString>& AuthorizedAddresses,
                    const std::vector<AnsiString>& BlockedAddresses) override;

  // ---- The listeners and the main server's sessions --------------------------------------
  void StartAdminServer() override;
  void StopAdminServer() override;
  void StartMainServer() override;
  void StopMainServer() override;
  double GetUTCDateTime() const override;
  int64_t GetUpTime() const override;
  double GetMemoryUsage() const override;
  int32_t GetSessionCount() override;
  int32_t GetConnectedSessionCount() override;
  bool GetSessionInfo(int32_t SessionNum, TSessionInfo& Info) override;
  bool DisconnectSession(int32_t SessionID) override;
  bool RemoveSession(int32_t SessionID) override;

 private:
  [[noreturn]] void Raise(uint16_t Code, TErrorContext Context) const;
  // The database or procedure must be configured before its users are touched.
  void CheckDatabase(const AnsiString& DatabaseName) const;
  void CheckProcedure(const AnsiString& ProcedureName) const;
  TConfiguration& Config() const;

  TServerControl& FServer;
};

}  // namespace kelvor
