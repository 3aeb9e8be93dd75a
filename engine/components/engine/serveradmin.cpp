// The server administration calls. A client engine answers them as having no
// server; a server engine cannot run yet, so none reaches a server.
#include "components/engine/serveradmin.h"

#include <cstring>

#include "components/engine/engineinstance.h"
#include "foundation/engine/dataengine.h"
#include "foundation/engine/errors.h"
#include "platform/data/core/strings.h"

namespace kelvor::components {

void RaiseNoDatabaseServer(TDataEngine& Engine, const AnsiString& ServerName) {
  // The database server (its listeners on the main and administration ports)
  // is not part of this engine yet: it fails as a remote request does.
  Engine.RaiseError(KELVOR_REMOTECONNECT, TErrorContext().WithRemote(ServerName).WithMessage(
                                              "Database servers are not supported by this engine"));
}

TDataEngine& TKELVORServerAdministration::AdminEngine() const {
  TKELVOREngineInstance& instance = ServiceInstance();
  instance.CheckActive();
  TDataEngine& engine = instance.Handle();
  if (engine.IsServer()) RaiseNoDatabaseServer(engine, engine.ServerSettings().ServerName);
  return engine;
}

// ---- Users ---------------------------------------------------------------------------------------

void TKELVORServerAdministration::GetServerUserNames(platform::TStrings& List) const {
  AdminEngine();
  List.Clear();
}

void TKELVORServerAdministration::GetServerUser(const QString&, QString& UserDescription, bool& IsAdministrator,
                                                uint16_t& MaxConnections) const {
  AdminEngine();
  UserDescription.clear();
  IsAdministrator = false;
  MaxConnections = 0;
}

void TKELVORServerAdministration::AddServerUser(const QString&, const QString&, const QString&, bool, uint16_t) {
  AdminEngine();
}

void TKELVORServerAdministration::ModifyServerUser(const QString&, const QString&, const QString&, bool, uint16_t) {
  AdminEngine();
}

void TKELVORServerAdministration::ModifyServerUserPassword(const QString&, const QString&) { AdminEngine(); }

void TKELVORServerAdministration::DeleteServerUser(const QString&) { AdminEngine(); }

// ---- Databases -----------------------------------------------------------------------------------

void TKELVORServerAdministration::GetServerDatabaseNames(platform::TStrings& List) const {
  AdminEngine();
  List.Clear();
}

void TKELVORServerAdministration::GetServerDatabase(const QString&, QString& DatabaseDescription,
                                                    QString& ServerPath) const {
  AdminEngine();
  DatabaseDescription.clear();
  ServerPath.clear();
}

void TKELVORServerAdministration::AddServerDatabase(const QString&, const QString&, const QString&) {
  AdminEngine();
}

void TKELVORServerAdministration::ModifyServerDatabase(const QString&, const QString&, const QString&) {
  AdminEngine();
}

void TKELVORServerAdministration::DeleteServerDatabase(const QString&) { AdminEngine(); }

void TKELVORServerAdministration::GetServerDatabaseUserNames(const QString&, platform::TStrings& List) const {
  AdminEngine();
  List.Clear();
}

// A client engine's server grants nothing: the empty mask.
void TKELVORServerAdministration::GetServerDatabaseUser(const QString&, const QString&,
                                                        TDatabaseRights& UserRights) const {
  AdminEngine();
  UserRights = DatabaseRightsFromMask(0);
}

void TKELVORServerAdministration::AddServerDatabaseUser(const QString&, const QString&, TDatabaseRights) {
  AdminEngine();
}

void TKELVORServerAdministration::ModifyServerDatabaseUser(const QString&, const QString&, TDatabaseRights) {
  AdminEngine();
}

void TKELVORServerAdministration::DeleteServerDatabaseUser(const QString&, const QString&) { AdminEngine(); }

// ---- Procedures ----------------------------------------------------------------------------------

void TKELVORServerAdministration::GetServerProcedureNames(platform::TStrings& List) const {
  AdminEngine();
  List.Clear();
}

void TKELVORServerAdministration::GetServerProcedure(const QString&, QString& ProcedureDescription) const {
  AdminEngine();
  ProcedureDescription.clear();
}

void TKELVORServerAdministration::AddServerProcedure(const QString&, const QString&) { AdminEngine(); }

void TKELVORServerAdministration::ModifyServerProcedure(const QString&, const QString&) { AdminEngine(); }

void TKELVORServerAdministration::DeleteServerProcedure(const QString&) { AdminEngine(); }

void TKELVORServerAdministration::GetServerProcedureUserNames(const QString&, platform::TStrings& List) const {
  AdminEngine();
  List.Clear();
}

void TKELVORServerAdministration::GetServerProcedureUser(const QString&, const QString&,
                                                         TProcedureRights& UserRights) const {
  AdminEngine();
  UserRights = ProcedureRightsFromMask(0);
}

void TKELVORServerAdministration::AddServerProcedureUser(const QString&, const QString&, TProcedureRights) {
  AdminEngine();
}

void TKELVORServerAdministration::ModifyServerProcedureUser(const QString&, const QString&, TProcedureRights) {
  AdminEngine();
}

void TKELVORServerAdministration::DeleteServerProcedureUser(const QString&, const QString&) { AdminEngine(); }

// ---- Scheduled events ----------------------------------------------------------------------------

void TKELVORServerAdministration::GetServerEventNames(platform::TStrings& List) const {
  AdminEngine();
  List.Clear();
}

void TKELVORServerAdministration::GetServerEvent(const QString&, TServerEventSchedule& Schedule,
                                                 double& EventLastRun) const {
  AdminEngine();
  Schedule = TServerEventSchedule();
  EventLastRun = 0;
}

void TKELVORServerAdministration::AddServerEvent(const QString&, const TServerEventSchedule&) { AdminEngine(); }

void TKELVORServerAdministration::ModifyServerEvent(const QString&, const TServerEventSchedule&) { AdminEngine(); }

void TKELVORServerAdministration::DeleteServerEvent(const QString&) { AdminEngine(); }

// ---- Settings ------------------------------------------------------------------------------------

void TKELVORServerAdministration::GetServerConfig(TServerConfigValues& Values,
                                                  platform::TStrings& AuthorizedAddresses,
                                                  platform::TStrings& BlockedAddresses) const {
  AdminEngine();
  Values = TServerConfigValues();
  AuthorizedAddresses.Clear();
  BlockedAddresses.Clear();
}

void TKELVORServerAdministration::ModifyServerConfig(const TServerConfigValues&, const platform::TStrings&,
                                                     const platform::TStrings&) {
  AdminEngine();
}

// ---- Log -----------------------------------------------------------------------------------------

int32_t TKELVORServerAdministration::GetServerLogCount() const {
  AdminEngine();
  return 0;
}

TLogRecord TKELVORServerAdministration::GetServerLogRecord(int32_t) const {
  AdminEngine();
  TLogRecord record;
  std::memset(&record, 0, sizeof record);
  return record;
}

// ---- Listeners and inspection --------------------------------------------------------------------

void TKELVORServerAdministration::StartAdminServer() { AdminEngine(); }
void TKELVORServerAdministration::StopAdminServer() { AdminEngine(); }
void TKELVORServerAdministration::StartMainServer() { AdminEngine(); }
void TKELVORServerAdministration::StopMainServer() { AdminEngine(); }

double TKELVORServerAdministration::GetServerUTCDateTime() const {
  AdminEngine();
  return 0;
}

int64_t TKELVORServerAdministration::GetServerUpTime() const {
  AdminEngine();
  return 0;
}

double TKELVORServerAdministration::GetServerMemoryUsage() const {
  AdminEngine();
  return 0;
}

int32_t TKELVORServerAdministration::GetServerSessionCount() const {
  AdminEngine();
  return 0;
}

int32_t TKELVORServerAdministration::GetServerConnectedSessionCount() const {
  AdminEngine();
  return 0;
}

bool TKELVORServerAdministration::GetServerSessionInfo(int32_t, TServerSessionInfo& Info) const {
  AdminEngine();
  Info = TServerSessionInfo();
  return false;
}

bool TKELVORServerAdministration::DisconnectServerSession(int32_t) {
  AdminEngine();
  return false;
}

bool TKELVORServerAdministration::RemoveServerSession(int32_t) {
  AdminEngine();
  return false;
}

}  // namespace kelvor::components
