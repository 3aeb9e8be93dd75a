// The server administration calls, handed to the engine's server interface.
#include "components/engine/serveradmin.h"

#include <vector>

#include "foundation/engine/dataengine.h"
#include "foundation/engine/errors.h"
#include "foundation/engine/serverinterface.h"
#include "platform/data/core/ansitext.h"
#include "platform/data/core/strings.h"

namespace kelvor::components {

using platform::FromAnsi;
using platform::ToAnsi;

namespace {

// Fills List, cleared first, with the names Get gives.
template <class TGet>
void FillNames(platform::TStrings& List, TGet&& Get) {
  // The list is emptied before the server is asked, so a request that fails leaves it empty rather
  // than holding old names. The names are collected in the engine's own string type first and
  // reach List only once Get has returned.
  List.Clear();
  std::vector<AnsiString> names;
  Get(names);
  AddNames(List, names);
}

}  // namespace

void RaiseNoDatabaseServer(TDataEngine& Engine, const AnsiString& ServerName) {
  // A program without the client/server layer cannot make the server of a
  // server engine: it fails as a remote request does.
  Engine.RaiseError(KELVOR_REMOTECONNECT, TErrorContext().WithRemote(ServerName).WithMessage(
                                              "Database servers are not supported by this engine"));
}

// Every administration call comes through here and asks for the running engine's server interface
// anew. No reference is kept between calls, so stopping and restarting the engine cannot leave
// this class with an old one.
TServerInterface& TKELVORServerAdministration::AdminServer() const {
  return ServerInterface(RunningEngine());
}

// ---- Users ---------------------------------------------------------------------------------------

void TKELVORServerAdministration::GetServerUserNames(platform::TStrings& List) const {
  // The server is looked up before FillNames clears the list. If that lookup fails, List keeps its
  // contents; if the name request itself fails, List is already empty. The other name queries
  // follow the same order.
  TServerInterface& server = AdminServer();
  FillNames(List, [&](std::vector<AnsiString>& Names) { server.GetServerUserNames(Names); });
}

void TKELVORServerAdministration::GetServerUser(const QString& UserName, QString& UserDescription,
                                                bool& IsAdministrator, uint16_t& MaxConnections) const {
  TServerInterface& server = AdminServer();
  AnsiString description;
  // Both values are set before the request because the server interface writes to them directly.
  // If the request fails they read false and 0, while UserDescription, assigned only after the
  // call, keeps its old text.
  IsAdministrator = false;
  MaxConnections = 0;
  server.GetServerUser(ToAnsi(UserName), description, IsAdministrator, MaxConnections);
  UserDescription = FromAnsi(description);
}

void TKELVORServerAdministration::AddServerUser(const QString& UserName, const QString& UserPassword,
                                                const QString& UserDescription, bool IsAdministrator,
                                                uint16_t MaxConnections) {
  // All three texts cross to Windows-1252 here, the password included. A character outside that
  // code page has no exact counterpart in the engine, so such a password does not arrive as it was
  // typed.
  AdminServer().AddServerUser(ToAnsi(UserName), ToAnsi(UserPassword), ToAnsi(UserDescription), IsAdministrator,
                              MaxConnections);
}

// There is no way to mark an argument as unchanged: each one is handed on as given. A caller who
// wants to alter only the description therefore supplies the other values too, and since
// GetServerUser returns no password, that one must come from elsewhere. ModifyServerUserPassword
// covers the case where the password alone changes.
void TKELVORServerAdministration::ModifyServerUser(const QString& UserName, const QString& UserPassword,
                                                   const QString& UserDescription, bool IsAdministrator,
                                                   uint16_t MaxConnections) {
  AdminServer().ModifyServerUser(ToAnsi(UserName), ToAnsi(UserPassword), ToAnsi(UserDescription), IsAdministrator,
                                 MaxConnections);
}

void TKELVORServerAdministration::ModifyServerUserPassword(const QString& UserName, const QString& UserPassword) {
  AdminServer().ModifyServerUserPassword(ToAnsi(UserName), ToAnsi(UserPassword));
}

void TKELVORServerAdministration::DeleteServerUser(const QString& UserName) {
  AdminServer().DeleteServerUser(ToAnsi(UserName));
}

// ---- Databases -----------------------------------------------------------------------------------

void TKELVORServerAdministration::GetServerDatabaseNames(platform::TStrings& List) const {
  TServerInterface& server = AdminServer();
  FillNames(List, [&](std::vector<AnsiString>& Names) { server.GetServerDatabaseNames(Names); });
}

void TKELVORServerAdministration::GetServerDatabase(const QString& DatabaseName, QString& DatabaseDescription,
                                                    QString& ServerPath) const {
  TServerInterface& server = AdminServer();
  // Local strings receive the engine's texts because the caller's are UTF-16. Both outputs are
  // assigned after the request, so a failure leaves the description and the path as they were,
  // never one new and one old.
  AnsiString description;
  AnsiString path;
  server.GetServerDatabase(ToAnsi(DatabaseName), description, path);
  DatabaseDescription = FromAnsi(description);
  ServerPath = FromAnsi(path);
}

void TKELVORServerAdministration::AddServerDatabase(const QString& DatabaseName, const QString& DatabaseDescription,
                                                    const QString& ServerPath) {
  // The path is passed on as plain text and is not looked up on this machine; it is the server
  // that has to make sense of it.
  AdminServer().AddServerDatabase(ToAnsi(DatabaseName), ToAnsi(DatabaseDescription), ToAnsi(ServerPath));
}

void TKELVORServerAdministration::ModifyServerDatabase(const QString& DatabaseName,
                                                       const QString& DatabaseDescription,
                                                       const QString& ServerPath) {
  AdminServer().ModifyServerDatabase(ToAnsi(DatabaseName), ToAnsi(DatabaseDescription), ToAnsi(ServerPath));
}

void TKELVORServerAdministration::DeleteServerDatabase(const QString& DatabaseName) {
  AdminServer().DeleteServerDatabase(ToAnsi(DatabaseName));
}

void TKELVORServerAdministration::GetServerDatabaseUserNames(const QString& DatabaseName,
                                                             platform::TStrings& List) const {
  TServerInterface& server = AdminServer();
  // Converted once and captured by reference. That is sound because FillNames runs the lambda
  // before it returns, while this local still lives.
  const AnsiString database = ToAnsi(DatabaseName);
  FillNames(List, [&](std::vector<AnsiString>& Names) { server.GetServerDatabaseUserNames(database, Names); });
}

// Without a server the user holds nothing: the empty mask.
void TKELVORServerAdministration::GetServerDatabaseUser(const QString& DatabaseName, const QString& AuthorizedUser,
                                                        TDatabaseRights& UserRights) const {
  TServerInterface& server = AdminServer();
  // The request may leave the mask unwritten, so it has to start at 0 for the result to be the
  // empty set.
  int32_t mask = 0;
  server.GetServerDatabaseUser(ToAnsi(DatabaseName), ToAnsi(AuthorizedUser), mask);
  // The engine carries the mask as a signed number and the conversion takes an unsigned one. The
  // cast keeps the bits: a mask with only bit 31 set arrives as -2147483648 and becomes
  // 2147483648, still bit 31 alone.
  UserRights = DatabaseRightsFromMask(static_cast<uint32_t>(mask));
}

void TKELVORServerAdministration::AddServerDatabaseUser(const QString& DatabaseName, const QString& AuthorizedUser,
                                                        TDatabaseRights RightsToAssign) {
  AdminServer().AddServerDatabaseUser(ToAnsi(DatabaseName), ToAnsi(AuthorizedUser),
                                      static_cast<int32_t>(DatabaseRightsToMask(RightsToAssign)));
}

void TKELVORServerAdministration::ModifyServerDatabaseUser(const QString& DatabaseName,
                                                           const QString& AuthorizedUser,
                                                           TDatabaseRights RightsToAssign) {
  // The mask is built from RightsToAssign alone; rights the user already holds are neither read
  // nor merged here. For a user with two rights, passing just a third sends a mask with that one
  // right, so a caller who wants all three passes all three, starting from GetServerDatabaseUser.
  AdminServer().ModifyServerDatabaseUser(ToAnsi(DatabaseName), ToAnsi(AuthorizedUser),
                                         static_cast<int32_t>(DatabaseRightsToMask(RightsToAssign)));
}

void TKELVORServerAdministration::DeleteServerDatabaseUser(const QString& DatabaseName,
                                                           const QString& AuthorizedUser) {
  AdminServer().DeleteServerDatabaseUser(ToAnsi(DatabaseName), ToAnsi(AuthorizedUser));
}

// ---- Procedures ----------------------------------------------------------------------------------

void TKELVORServerAdministration::GetServerProcedureNames(platform::TStrings& List) const {
  TServerInterface& server = AdminServer();
  FillNames(List, [&](std::vector<AnsiString>& Names) { server.GetServerProcedureNames(Names); });
}

void TKELVORServerAdministration::GetServerProcedure(const QString& ProcedureName,
                                                     QString& ProcedureDescription) const {
  TServerInterface& server = AdminServer();
  AnsiString description;
  // The description is converted only after the request has succeeded, so on an error the caller's
  // text is unchanged.
  server.GetServerProcedure(ToAnsi(ProcedureName), description);
  ProcedureDescription = FromAnsi(description);
}

void TKELVORServerAdministration::AddServerProcedure(const QString& ProcedureName,
                                                     const QString& ProcedureDescription) {
  AdminServer().AddServerProcedure(ToAnsi(ProcedureName), ToAnsi(ProcedureDescription));
}

void TKELVORServerAdministration::ModifyServerProcedure(const QString& ProcedureName,
                                                        const QString& ProcedureDescription) {
  AdminServer().ModifyServerProcedure(ToAnsi(ProcedureName), ToAnsi(ProcedureDescription));
}

void TKELVORServerAdministration::DeleteServerProcedure(const QString& ProcedureName) {
  AdminServer().DeleteServerProcedure(ToAnsi(ProcedureName));
}

void TKELVORServerAdministration::GetServerProcedureUserNames(const QString& ProcedureName,
                                                              platform::TStrings& List) const {
  TServerInterface& server = AdminServer();
  // Same pattern as for database users: one conversion outside the lambda, which uses it only
  // during the FillNames call.
  const AnsiString procedure = ToAnsi(ProcedureName);
  FillNames(List, [&](std::vector<AnsiString>& Names) { server.GetServerProcedureUserNames(procedure, Names); });
}

void TKELVORServerAdministration::GetServerProcedureUser(const QString& ProcedureName, const QString& AuthorizedUser,
                                                         TProcedureRights& UserRights) const {
  TServerInterface& server = AdminServer();
  int32_t mask = 0;
  server.GetServerProcedureUser(ToAnsi(ProcedureName), ToAnsi(AuthorizedUser), mask);
  // Procedure rights have their own set type and their own mask conversions. The database
  // conversions must not be used here, as nothing ties the bits of one mask to those of the other.
  UserRights = ProcedureRightsFromMask(static_cast<uint32_t>(mask));
}

void TKELVORServerAdministration::AddServerProcedureUser(const QString& ProcedureName, const QString& AuthorizedUser,
                                                         TProcedureRights RightsToAssign) {
  AdminServer().AddServerProcedureUser(ToAnsi(ProcedureName), ToAnsi(AuthorizedUser),
                                       static_cast<int32_t>(ProcedureRightsToMask(RightsToAssign)));
}

void TKELVORServerAdministration::ModifyServerProcedureUser(const QString& ProcedureName,
                                                            const QString& AuthorizedUser,
                                                            TProcedureRights RightsToAssign) {
  // As with database users, the complete set goes out and nothing is merged with the rights
  // already held.
  AdminServer().ModifyServerProcedureUser(ToAnsi(ProcedureName), ToAnsi(AuthorizedUser),
                                          static_cast<int32_t>(ProcedureRightsToMask(RightsToAssign)));
}

void TKELVORServerAdministration::DeleteServerProcedureUser(const QString& ProcedureName,
                                                            const QString& AuthorizedUser) {
  AdminServer().DeleteServerProcedureUser(ToAnsi(ProcedureName), ToAnsi(AuthorizedUser));
}

// ---- Scheduled events ----------------------------------------------------------------------------

void TKELVORServerAdministration::GetServerEventNames(platform::TStrings& List) const {
  TServerInterface& server = AdminServer();
  FillNames(List, [&](std::vector<AnsiString>& Names) { server.GetServerEventNames(Names); });
}

void TKELVORServerAdministration::GetServerEvent(const QString& EventName, TServerEventSchedule& Schedule,
                                                 double& EventLastRun) const {
  TServerInterface& server = AdminServer();
  TEventSchedule schedule;
  // Reset because the server interface writes to it directly: it reads 0 if the request fails or
  // supplies no last run. Schedule is converted afterwards, so in the failing case it keeps its
  // earlier value.
  EventLastRun = 0;
  server.GetServerEvent(ToAnsi(EventName), schedule, EventLastRun);
  Schedule = ScheduleFromEngine(schedule);
}

void TKELVORServerAdministration::AddServerEvent(const QString& EventName, const TServerEventSchedule& Schedule) {
  AdminServer().AddServerEvent(ToAnsi(EventName), ScheduleToEngine(Schedule));
}

void TKELVORServerAdministration::ModifyServerEvent(const QString& EventName,
                                                    const TServerEventSchedule& Schedule) {
  // The whole schedule is converted and sent, not just the parts that differ. To change one part,
  // read the schedule with GetServerEvent, edit it and pass it back.
  AdminServer().ModifyServerEvent(ToAnsi(EventName), ScheduleToEngine(Schedule));
}

void TKELVORServerAdministration::DeleteServerEvent(const QString& EventName) {
  AdminServer().DeleteServerEvent(ToAnsi(EventName));
}

// ---- Settings ------------------------------------------------------------------------------------

void TKELVORServerAdministration::GetServerConfig(TServerConfigValues& Values,
                                                  platform::TStrings& AuthorizedAddresses,
                                                  platform::TStrings& BlockedAddresses) const {
  TServerInterface& server = AdminServer();
  // Everything is fetched into locals first. Unlike the name queries, a failed request therefore
  // leaves Values and both address lists exactly as the caller had them.
  TServerConfig config;
  std::vector<AnsiString> authorized;
  std::vector<AnsiString> blocked;
  server.GetServerConfig(config, authorized, blocked);
  Values = ConfigFromEngine(config);
  // Both lists are cleared before either is filled. If a caller passes one list for both, it ends
  // up with the authorized addresses followed by the blocked ones; clearing the second list later
  // would wipe out the first group.
  AuthorizedAddresses.Clear();
  BlockedAddresses.Clear();
  AddNames(AuthorizedAddresses, authorized);
  AddNames(BlockedAddresses, blocked);
}

void TKELVORServerAdministration::ModifyServerConfig(const TServerConfigValues& Values,
                                                     const platform::TStrings& AuthorizedAddresses,
                                                     const platform::TStrings& BlockedAddresses) {
  // The settings and both address lists travel in a single request, so an empty list is sent as
  // empty and not as "leave unchanged". A caller altering one setting passes back the lists it got
  // from GetServerConfig.
  AdminServer().ModifyServerConfig(ConfigToEngine(Values), AnsiNames(AuthorizedAddresses),
                                   AnsiNames(BlockedAddresses));
}

// ---- Log -----------------------------------------------------------------------------------------

int32_t TKELVORServerAdministration::GetServerLogCount() const { return AdminServer().GetServerLogCount(); }

TLogRecord TKELVORServerAdministration::GetServerLogRecord(int32_t Number) const {
  // The record comes back by value with its texts still in the engine's form, unlike the other
  // queries, which convert to UTF-16. A reader takes the length from the first byte: with Text[0]
  // equal to 5, the text is Text[1] to Text[5] in Windows-1252.
  return AdminServer().GetServerLogRecord(Number);
}

// ---- Listeners and inspection --------------------------------------------------------------------

void TKELVORServerAdministration::StartAdminServer() { AdminServer().StartAdminServer(); }
void TKELVORServerAdministration::StopAdminServer() { AdminServer().StopAdminServer(); }
// The main and the administration server have separate start and stop calls, and nothing here
// couples them: stopping one sends no request about the other.
void TKELVORServerAdministration::StartMainServer() { AdminServer().StartMainServer(); }
void TKELVORServerAdministration::StopMainServer() { AdminServer().StopMainServer(); }

double TKELVORServerAdministration::GetServerUTCDateTime() const { return AdminServer().GetServerUTCDateTime(); }
int64_t TKELVORServerAdministration::GetServerUpTime() const { return AdminServer().GetServerUpTime(); }
double TKELVORServerAdministration::GetServerMemoryUsage() const { return AdminServer().GetServerMemoryUsage(); }
int32_t TKELVORServerAdministration::GetServerSessionCount() const { return AdminServer().GetServerSessionCount(); }

int32_t TKELVORServerAdministration::GetServerConnectedSessionCount() const {
  return AdminServer().GetServerConnectedSessionCount();
}

bool TKELVORServerAdministration::GetServerSessionInfo(int32_t SessionNum, TServerSessionInfo& Info) const {
  TServerInterface& server = AdminServer();
  // Emptied before the request, so that after a false result the caller does not find the previous
  // session's data in Info. This matters in a loop that reuses one variable.
  Info = TServerSessionInfo();
  TSessionInfo info;
  // False is an ordinary outcome, not an error. The count and each session's data are separate
  // requests, so a session can end in between: after a count of 3, one of the three lookups may
  // already find nothing.
  if (!server.GetServerSessionInfo(SessionNum, info)) return false;
  Info = SessionInfoFromEngine(info);
  return true;
}

// Takes a SessionID, while GetServerSessionInfo takes a SessionNum. Neither is translated on the
// way to the server, so a loop's session number must not be passed here in place of the identity.
bool TKELVORServerAdministration::DisconnectServerSession(int32_t SessionID) {
  return AdminServer().DisconnectServerSession(SessionID);
}

bool TKELVORServerAdministration::RemoveServerSession(int32_t SessionID) {
  // The server's answer is returned as it is; a caller has to test it, since a false result raises
  // nothing here.
  return AdminServer().RemoveServerSession(SessionID);
}

}  // namespace kelvor::components
