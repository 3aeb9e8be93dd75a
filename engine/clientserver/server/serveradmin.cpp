// The server's administration operations over its configuration.
#include "clientserver/server/serveradmin.h"

#include "foundation/engine/dataengine.h"
#include "foundation/engine/errors.h"
#include "foundation/text/stringroutines.h"
#include "clientserver/server/servercontrol.h"

namespace kelvor {

namespace {

// The engine's own database names: the in-memory database, and the name the
// engine gives the results of remote queries.
bool IsReservedDatabaseName(const AnsiString& Name) {
  // AddDatabase asks this before it touches the configuration, so neither name can be added
  // through it.
  return SameTextAnsiCase(Name, "Memory") || SameTextAnsiCase(Name, "Remote_Query");
}

// An empty name counts as blank too, because the search finds nothing in it and gives npos. A name
// with spaces around other characters, such as " a ", is not blank and goes on untrimmed.
bool IsBlank(const AnsiString& Name) { return Name.find_first_not_of(" \t") == AnsiString::npos; }

}  // namespace

// Only the reference is kept and nothing is called on the server here. The server object must
// outlive its administration.
TServerAdministration::TServerAdministration(TServerControl& Server) : FServer(Server) {}

// The configuration is fetched through the server on each call and nothing is cached here. A const
// method can still return it for changing, since constness does not reach through the reference
// FServer.
TConfiguration& TServerAdministration::Config() const { return FServer.Configuration(); }

// The callers set what failed in the context (user, database, procedure or event) and the server's
// name is added here. It must not return: the callers have no else branch, so the code after a
// failed check would otherwise run on as if the check had passed.
void TServerAdministration::Raise(uint16_t Code, TErrorContext Context) const {
  FServer.Core().Engine().RaiseError(Code, Context.WithRemote(FServer.Name()));
}

// ---- Users --------------------------------------------------------------------------------

std::vector<AnsiString> TServerAdministration::GetUserNames() const {
  // The list is built in a local vector and returned by value, so the caller holds a copy that
  // later changes to the users do not touch.
  std::vector<AnsiString> names;
  Config().GetUserList(names);
  return names;
}

void TServerAdministration::GetUser(const AnsiString& UserName, AnsiString& UserDescription, bool& IsAdministrator,
                                    uint16_t& MaxConnections) const {
  // One call both looks the user up and fills the outputs. Since a false answer raises, a caller
  // that gets control back knows the user was found.
  if (!Config().GetUser(UserName, UserDescription, IsAdministrator, MaxConnections))
    Raise(KELVOR_REMOTENOUSER, TErrorContext().WithUser(UserName));
}

void TServerAdministration::AddUser(const AnsiString& UserName, const AnsiString& UserPassword,
                                    const AnsiString& UserDescription, bool IsAdministrator,
                                    uint16_t MaxConnections) {
  // Tested before the configuration is asked, so a blank name is never stored. The error carries
  // no user, as there is no name worth showing.
  if (IsBlank(UserName)) Raise(KELVOR_REMOTEINVUSER, {});
  // With blank names out of the way, a false answer is reported as a name already in use.
  if (!Config().AddUser(UserName, UserPassword, UserDescription, IsAdministrator, MaxConnections))
    Raise(KELVOR_REMOTEDUPUSER, TErrorContext().WithUser(UserName));
}

void TServerAdministration::ModifyUser(const AnsiString& UserName, const AnsiString& UserPassword,
                                       const AnsiString& UserDescription, bool IsAdministrator,
                                       uint16_t MaxConnections) {
  // All the settings are handed over together, the password among them, so the caller must supply
  // each one and not just the one that changes. There is no blank test here: a name the
  // configuration does not know is reported as no such user.
  if (!Config().ModifyUser(UserName, UserPassword, UserDescription, IsAdministrator, MaxConnections))
    Raise(KELVOR_REMOTENOUSER, TErrorContext().WithUser(UserName));
}

void TServerAdministration::ModifyUserPassword(const AnsiString& UserName, const AnsiString& UserPassword) {
  // For a change of password alone: the caller need not know the description, the administrator
  // flag or the connection limit, which ModifyUser would ask for.
  if (!Config().ModifyUserPassword(UserName, UserPassword))
    Raise(KELVOR_REMOTENOUSER, TErrorContext().WithUser(UserName));
}

void TServerAdministration::DeleteUser(const AnsiString& UserName) {
  // Deleting a name that is not there is an error and not a silent success, so a caller repeating
  // a delete must expect KELVOR_REMOTENOUSER.
  if (!Config().DeleteUser(UserName)) Raise(KELVOR_REMOTENOUSER, TErrorContext().WithUser(UserName));
}

// ---- Databases ----------------------------------------------------------------------------

std::vector<AnsiString> TServerAdministration::GetDatabaseNames() const {
  std::vector<AnsiString> names;
  // No user is named in the call, so the list is not narrowed to what a particular user may open.
  Config().GetAllDatabaseList(names);
  return names;
}

void TServerAdministration::GetDatabase(const AnsiString& DatabaseName, AnsiString& DatabaseDescription,
                                        AnsiString& ServerPath) const {
  // CheckDatabase relies on this raise as its test that a database exists.
  if (!Config().GetDatabase(DatabaseName, DatabaseDescription, ServerPath))
    Raise(KELVOR_REMOTENODB, TErrorContext().WithDatabase(DatabaseName));
}

void TServerAdministration::AddDatabase(const AnsiString& DatabaseName, const AnsiString& DatabaseDescription,
                                        const AnsiString& ServerPath) {
  // Built once because both failures below report the same database.
  const TErrorContext context = TErrorContext().WithDatabase(DatabaseName);
  // Blank and reserved names share one error. The context still carries the name, so the report
  // shows which one was refused.
  if (IsBlank(DatabaseName) || IsReservedDatabaseName(DatabaseName)) Raise(KELVOR_REMOTEINVDB, context);
  // The configuration answers false for two different reasons and this flag tells them apart: set,
  // the directory was at fault (KELVOR_REMOTEINVDB); left false, the name is taken
  // (KELVOR_REMOTEDUPDB). It must start as false for the second reading to hold.
  bool directoryError = false;
  if (!Config().AddDatabase(DatabaseName, DatabaseDescription, ServerPath, directoryError))
    Raise(directoryError ? KELVOR_REMOTEINVDB : KELVOR_REMOTEDUPDB, context);
}

void TServerAdministration::ModifyDatabase(const AnsiString& DatabaseName, const AnsiString& DatabaseDescription,
                                           const AnsiString& ServerPath) {
  // The same flag as in AddDatabase, but a failure without it means here that the database is
  // unknown, not that its name is taken.
  bool directoryError = false;
  if (!Config().ModifyDatabase(DatabaseName, DatabaseDescription, ServerPath, directoryError))
    Raise(directoryError ? KELVOR_REMOTEINVDB : KELVOR_REMOTENODB, TErrorContext().WithDatabase(DatabaseName));
}

void TServerAdministration::DeleteDatabase(const AnsiString& DatabaseName) {
  if (!Config().DeleteDatabase(DatabaseName)) Raise(KELVOR_REMOTENODB, TErrorContext().WithDatabase(DatabaseName));
}

// Calls GetDatabase only for the error it raises and drops the description and path. It returns
// normally only when the database is configured.
void TServerAdministration::CheckDatabase(const AnsiString& DatabaseName) const {
  AnsiString description;
  AnsiString path;
  GetDatabase(DatabaseName, description, path);
}

std::vector<AnsiString> TServerAdministration::GetDatabaseUserNames(const AnsiString& DatabaseName) const {
  std::vector<AnsiString> names;
  // No CheckDatabase is needed first, since the false answer already means an unknown database. A
  // database without users is a success with an empty list.
  if (!Config().GetDatabaseUserList(DatabaseName, names))
    Raise(KELVOR_REMOTENODB, TErrorContext().WithDatabase(DatabaseName));
  return names;
}

int32_t TServerAdministration::GetDatabaseUser(const AnsiString& DatabaseName,
                                               const AnsiString& AuthorizedUser) const {
  // Comes first so that an unknown database gets its own error. Without it the lookup below would
  // fail as well and blame the user with KELVOR_REMOTENODBUSER.
  CheckDatabase(DatabaseName);
  int32_t rights = 0;
  if (!Config().GetDatabaseUser(DatabaseName, AuthorizedUser, rights))
    Raise(KELVOR_REMOTENODBUSER, TErrorContext().WithDatabase(DatabaseName).WithUser(AuthorizedUser));
  return rights;
}

void TServerAdministration::AddDatabaseUser(const AnsiString& DatabaseName, const AnsiString& AuthorizedUser,
                                            int32_t Rights) {
  // The user's name is tested before the database, so a call wrong in both gets
  // KELVOR_REMOTEINVDBUSER. Only the database goes into the context, the user's name being blank.
  if (IsBlank(AuthorizedUser)) Raise(KELVOR_REMOTEINVDBUSER, TErrorContext().WithDatabase(DatabaseName));
  CheckDatabase(DatabaseName);
  // Rights is passed on as it came; no bit of it is tested here. After the check above, a false
  // answer is taken to mean that the user is already listed for this database.
  if (!Config().AddDatabaseUser(DatabaseName, AuthorizedUser, Rights))
    Raise(KELVOR_REMOTEDUPDBUSER, TErrorContext().WithDatabase(DatabaseName).WithUser(AuthorizedUser));
}

void TServerAdministration::ModifyDatabaseUser(const AnsiString& DatabaseName, const AnsiString& AuthorizedUser,
                                               int32_t Rights) {
  CheckDatabase(DatabaseName);
  // Changes an existing entry only: a user not yet listed for the database raises and is not
  // added.
  if (!Config().ModifyDatabaseUser(DatabaseName, AuthorizedUser, Rights))
    Raise(KELVOR_REMOTENODBUSER, TErrorContext().WithDatabase(DatabaseName).WithUser(AuthorizedUser));
}

void TServerAdministration::DeleteDatabaseUser(const AnsiString& DatabaseName, const AnsiString& AuthorizedUser) {
  CheckDatabase(DatabaseName);
  // This removes the user's entry for the one database named; the user's own record is the matter
  // of DeleteUser.
  if (!Config().DeleteDatabaseUser(DatabaseName, AuthorizedUser))
    Raise(KELVOR_REMOTENODBUSER, TErrorContext().WithDatabase(DatabaseName).WithUser(AuthorizedUser));
}

// ---- Procedures ---------------------------------------------------------------------------

std::vector<AnsiString> TServerAdministration::GetProcedureNames() const {
  std::vector<AnsiString> names;
  Config().GetAllProcedureList(names);
  return names;
}

std::vector<AnsiString> TServerAdministration::GetProcedureNames(const AnsiString& UserName) const {
  std::vector<AnsiString> names;
  // The call's result, if it has one, is not looked at, so an unknown user raises nothing here.
  // The caller gets whatever names the configuration filled in.
  Config().GetProcedureList(UserName, true, names);
  return names;
}

AnsiString TServerAdministration::GetProcedure(const AnsiString& ProcedureName) const {
  AnsiString description;
  // Also serves CheckProcedure, which needs only the error for an unknown procedure.
  if (!Config().GetProcedure(ProcedureName, description))
    Raise(KELVOR_REMOTENOPROC, TErrorContext().WithProcedure(ProcedureName));
  return description;
}

void TServerAdministration::AddProcedure(const AnsiString& ProcedureName, const AnsiString& ProcedureDescription) {
  // As with users, a blank name is refused before the configuration sees it and the error names no
  // procedure.
  if (IsBlank(ProcedureName)) Raise(KELVOR_REMOTEINVPROC, {});
  if (!Config().AddProcedure(ProcedureName, ProcedureDescription))
    Raise(KELVOR_REMOTEDUPPROC, TErrorContext().WithProcedure(ProcedureName));
}

void TServerAdministration::ModifyProcedure(const AnsiString& ProcedureName,
                                            const AnsiString& ProcedureDescription) {
  if (!Config().ModifyProcedure(ProcedureName, ProcedureDescription))
    Raise(KELVOR_REMOTENOPROC, TErrorContext().WithProcedure(ProcedureName));
}

void TServerAdministration::DeleteProcedure(const AnsiString& ProcedureName) {
  if (!Config().DeleteProcedure(ProcedureName))
    Raise(KELVOR_REMOTENOPROC, TErrorContext().WithProcedure(ProcedureName));
}

// The description GetProcedure returns is dropped; what counts is that it raises when the
// procedure is not configured.
void TServerAdministration::CheckProcedure(const AnsiString& ProcedureName) const { GetProcedure(ProcedureName); }

std::vector<AnsiString> TServerAdministration::GetProcedureUserNames(const AnsiString& ProcedureName) const {
  std::vector<AnsiString> names;
  if (!Config().GetProcedureUserList(ProcedureName, names))
    Raise(KELVOR_REMOTENOPROC, TErrorContext().WithProcedure(ProcedureName));
  return names;
}

int32_t TServerAdministration::GetProcedureUser(const AnsiString& ProcedureName,
                                                const AnsiString& AuthorizedUser) const {
  // Separates an unknown procedure from a user who has no entry for it, as CheckDatabase does for
  // databases.
  CheckProcedure(ProcedureName);
  int32_t rights = 0;
  if (!Config().GetProcedureUser(ProcedureName, AuthorizedUser, rights))
    Raise(KELVOR_REMOTENOPROCUSER, TErrorContext().WithProcedure(ProcedureName).WithUser(AuthorizedUser));
  return rights;
}

void TServerAdministration::AddProcedureUser(const AnsiString& ProcedureName, const AnsiString& AuthorizedUser,
                                             int32_t Rights) {
  // The order matches AddDatabaseUser: first the blank user, then the procedure, then the
  // duplicate.
  if (IsBlank(AuthorizedUser)) Raise(KELVOR_REMOTEINVPROCUSER, TErrorContext().WithProcedure(ProcedureName));
  CheckProcedure(ProcedureName);
  if (!Config().AddProcedureUser(ProcedureName, AuthorizedUser, Rights))
    Raise(KELVOR_REMOTEDUPPROCUSER, TErrorContext().WithProcedure(ProcedureName).WithUser(AuthorizedUser));
}

void TServerAdministration::ModifyProcedureUser(const AnsiString& ProcedureName, const AnsiString& AuthorizedUser,
                                                int32_t Rights) {
  CheckProcedure(ProcedureName);
  if (!Config().ModifyProcedureUser(ProcedureName, AuthorizedUser, Rights))
    Raise(KELVOR_REMOTENOPROCUSER, TErrorContext().WithProcedure(ProcedureName).WithUser(AuthorizedUser));
}

void TServerAdministration::DeleteProcedureUser(const AnsiString& ProcedureName, const AnsiString& AuthorizedUser) {
  CheckProcedure(ProcedureName);
  if (!Config().DeleteProcedureUser(ProcedureName, AuthorizedUser))
    Raise(KELVOR_REMOTENOPROCUSER, TErrorContext().WithProcedure(ProcedureName).WithUser(AuthorizedUser));
}

// ---- Scheduled events ---------------------------------------------------------------------

std::vector<AnsiString> TServerAdministration::GetEventNames() const {
  std::vector<AnsiString> names;
  Config().GetEventList(names);
  return names;
}

void TServerAdministration::GetEvent(const AnsiString& EventName, TConfigEventSchedule& Schedule,
                                     double& LastRun) const {
  // The event is read into a local first, so when the name is unknown the caller's Schedule and
  // LastRun keep their old values.
  TConfigEvent event;
  if (!Config().GetEvent(EventName, event)) Raise(KELVOR_REMOTENOEVENT, TErrorContext().WithEvent(EventName));
  Schedule = event.Schedule;
  LastRun = event.LastRun;
}

void TServerAdministration::AddEvent(const AnsiString& EventName, const TConfigEventSchedule& Schedule) {
  if (IsBlank(EventName)) Raise(KELVOR_REMOTEINVEVENT, {});
  // Only a name and a schedule go in: the last run is not something a caller can set, here or in
  // ModifyEvent.
  if (!Config().AddEvent(EventName, Schedule)) Raise(KELVOR_REMOTEDUPEVENT, TErrorContext().WithEvent(EventName));
}

void TServerAdministration::ModifyEvent(const AnsiString& EventName, const TConfigEventSchedule& Schedule) {
  if (!Config().ModifyEvent(EventName, Schedule)) Raise(KELVOR_REMOTENOEVENT, TErrorContext().WithEvent(EventName));
}

void TServerAdministration::DeleteEvent(const AnsiString& EventName) {
  if (!Config().DeleteEvent(EventName)) Raise(KELVOR_REMOTENOEVENT, TErrorContext().WithEvent(EventName));
}

// ---- Settings -----------------------------------------------------------------------------

TServerSettings TServerAdministration::GetConfig() const { return Config().GetServer(); }

void TServerAdministration::ModifyConfig(TServerSettings Settings) {
  // Settings is the method's own copy, so the caller's value is not changed. A time-out of 15 is
  // stored as 60, while 60 and 300 stay as they are.
  if (Settings.Timeout < kMinConnectTimeout) Settings.Timeout = kMinConnectTimeout;
  Config().ModifyServer(Settings);
  // Follows the storing, so if ModifyServer throws, the running sweep keeps its former interval.
  FServer.SetDeadSessionInterval(Settings.DeadSessionInterval);
}

void TServerAdministration::GetConfig(TServerConfig& Config, std::vector<AnsiString>& AuthorizedAddresses,
                                      std::vector<AnsiString>& BlockedAddresses) const {
  // The parameter Config hides the method Config() in this body, which is why the settings are
  // read through the other GetConfig.
  TServerSettings settings = GetConfig();
  Config.DenyLogins = settings.DenyLogins;
  Config.MaxConnections = settings.MaxConnections;
  Config.ConnectTimeout = settings.Timeout;
  Config.DeadSessionInterval = settings.DeadSessionInterval;
  Config.DeadSessionExpires = settings.DeadSessionExpires;
  Config.MaxDeadSessions = settings.MaxDeadSessions;
  Config.TempDirectory = settings.TemporaryDirectory;
  // The lists can be moved out because settings is a local copy that is not read again.
  AuthorizedAddresses = std::move(settings.AuthorizedAddresses);
  BlockedAddresses = std::move(settings.BlockedAddresses);
}

void TServerAdministration::ModifyConfig(const TServerConfig& Config,
                                         const std::vector<AnsiString>& AuthorizedAddresses,
                                         const std::vector<AnsiString>& BlockedAddresses) {
  // Starts from default settings, not from the stored ones. A field of TServerSettings that is not
  // assigned below would be stored with its default, so a new setting must be added both here and
  // in GetConfig.
  TServerSettings settings;
  settings.DenyLogins = Config.DenyLogins;
  settings.MaxConnections = Config.MaxConnections;
  settings.Timeout = Config.ConnectTimeout;
  settings.DeadSessionInterval = Config.DeadSessionInterval;
  settings.DeadSessionExpires = Config.DeadSessionExpires;
  settings.MaxDeadSessions = Config.MaxDeadSessions;
  settings.TemporaryDirectory = Config.TempDirectory;
  settings.AuthorizedAddresses = AuthorizedAddresses;
  settings.BlockedAddresses = BlockedAddresses;
  // Going through the other overload applies the minimum time-out and the new sweep interval to
  // this path too.
  ModifyConfig(std::move(settings));
}

// ---- The listeners and the main server's sessions ------------------------------------------

void TServerAdministration::StartAdminServer() { FServer.StartAdminServer(); }
void TServerAdministration::StopAdminServer() { FServer.StopAdminServer(); }
void TServerAdministration::StartMainServer() { FServer.StartMainServer(); }
void TServerAdministration::StopMainServer() { FServer.StopMainServer(); }
double TServerAdministration::GetUTCDateTime() const { return FServer.GetUTCDateTime(); }
int64_t TServerAdministration::GetUpTime() const { return FServer.GetUpTime(); }
double TServerAdministration::GetMemoryUsage() const { return FServer.GetMemoryUsage(); }
int32_t TServerAdministration::GetSessionCount() { return FServer.Sessions().SessionCount(); }
int32_t TServerAdministration::GetConnectedSessionCount() { return FServer.Sessions().ConnectedSessionCount(); }

bool TServerAdministration::GetSessionInfo(int32_t SessionNum, TSessionInfo& Info) {
  // Unlike the configuration's operations, the session calls hand a false answer back and raise
  // nothing. This one takes a session number, while DisconnectSession and RemoveSession take a
  // session ID.
  return FServer.Sessions().GetServerSessionInfo(SessionNum, Info);
}

bool TServerAdministration::DisconnectSession(int32_t SessionID) {
  return FServer.Sessions().DisconnectServerSession(SessionID);
}

bool TServerAdministration::RemoveSession(int32_t SessionID) {
  return FServer.Sessions().RemoveServerSession(SessionID);
}

}  // namespace kelvor
