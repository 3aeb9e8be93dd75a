// The administration requests of a remote session.
#include "foundation/database/remoteadmin.h"

#include <utility>

#include "foundation/database/datasession.h"
#include "foundation/database/remotelink.h"
#include "foundation/engine/requestcodes.h"
#include "foundation/protocol/adminwire.h"

namespace kelvor {

// The test each exchange in this class starts with. On a session that is not remote nothing is
// sent: getters with a result return zero, false or an empty value, and those with reference
// parameters leave them as they were, except the name lists, which are emptied.
bool TRemoteAdministration::Remote() const { return FSession.IsRemote(); }

// For requests made of strings alone whose reply carries nothing the caller needs. The strings go
// out in the order of the list, so that order is part of the request's layout; an empty list sends
// the bare code. The views point at the caller's strings, which outlive the call.
void TRemoteAdministration::Send(uint16_t Code, std::initializer_list<std::string_view> Texts) {
  if (!Remote()) return;
  TRemoteRequest request(FSession, Code);
  for (std::string_view text : Texts) request.PutString(text);
  // Everything is put before the exchange and anything read comes after it; each request in this
  // class keeps that order.
  request.Exchange();
}

// Texts narrows the request, such as the database whose users are asked for; it is empty for the
// lists of the whole server.
void TRemoteAdministration::Names(uint16_t Code, std::initializer_list<std::string_view> Texts,
                                  std::vector<AnsiString>& List) {
  // Cleared before the session is tested, so a caller never takes names from an earlier call for
  // the answer, not even on a session that is not remote.
  List.clear();
  if (!Remote()) return;
  TRemoteRequest request(FSession, Code);
  for (std::string_view text : Texts) request.PutString(text);
  request.Exchange();
  List = request.GetNames();
}

// Serves databases and procedures alike, for adding, changing and removing a user: Name is the
// database or procedure, Entry the user, and Code alone tells which action is meant.
void TRemoteAdministration::SendRights(uint16_t Code, const AnsiString& Name, const AnsiString& Entry,
                                       int32_t Rights) {
  if (!Remote()) return;
  TRemoteRequest request(FSession, Code);
  request.PutString(Name);
  // Pack is given the code as well, so it has to be the one the request was opened with.
  TWireRightsEntry{.User = Entry, .Rights = Rights}.Pack(request, Code);
  request.Exchange();
}

// The question has the same form as SendRights, name first and then an entry, but only the entry's
// user is filled in. The answer is a single 32-bit number.
void TRemoteAdministration::GetRights(uint16_t Code, const AnsiString& Name, const AnsiString& Entry,
                                      int32_t& Rights) {
  if (!Remote()) return;
  TRemoteRequest request(FSession, Code);
  request.PutString(Name);
  TWireRightsEntry{.User = Entry}.Pack(request, Code);
  request.Exchange();
  // Assigned only after the exchange, so Rights keeps the caller's value if the exchange throws.
  Rights = request.Get<int32_t>();
}

// For questions that need no arguments. T decides how many bytes are taken from the reply, so it
// has to match what the server writes for that code. A zero can also mean that the session is not
// remote, so a caller who must tell the two apart asks the session first.
template <class T>
T TRemoteAdministration::Value(uint16_t Code) {
  if (!Remote()) return T{};
  TRemoteRequest request(FSession, Code);
  request.Exchange();
  return request.Get<T>();
}

// The string counterpart of Value, needed because a string is read with GetString and not as a
// fixed-width number.
AnsiString TRemoteAdministration::Text(uint16_t Code) {
  if (!Remote()) return {};
  TRemoteRequest request(FSession, Code);
  request.Exchange();
  return request.GetString();
}

// ---- Users ----------------------------------------------------------------------------------

void TRemoteAdministration::GetRemoteUserNames(std::vector<AnsiString>& List) {
  Names(REQUEST_GETUSERNAMES, {}, List);
}

// The reply carries the user without the name, which the caller already has. TWireUser::Read takes
// the server's engine version, as Pack does in SendUser, so both directions follow the same
// version.
void TRemoteAdministration::GetRemoteUser(const AnsiString& UserName, AnsiString& UserDescription,
                                          bool& IsAdministrator, uint16_t& MaxConnections) {
  if (!Remote()) return;
  TRemoteRequest request(FSession, REQUEST_GETUSER);
  request.PutString(UserName);
  request.Exchange();
  // The password's place: empty from our servers, and never handed on.
  TWireUser user = TWireUser::Read(request, FSession.RemoteEngineVersion());
  // The outputs are set only after the whole reply was read, so a failure while reading does not
  // leave them half changed.
  UserDescription = std::move(user.Description);
  IsAdministrator = user.IsAdministrator;
  MaxConnections = user.MaxConnections;
}

// Adding and modifying differ in the code only, so both share this layout: the name first, then
// the remaining values packed for the server's engine version.
void TRemoteAdministration::SendUser(uint16_t Code, const AnsiString& UserName, const AnsiString& UserPassword,
                                     const AnsiString& UserDescription, bool IsAdministrator,
                                     uint16_t MaxConnections) {
  if (!Remote()) return;
  TRemoteRequest request(FSession, Code);
  request.PutString(UserName);
  TWireUser::Pack(request, FSession.RemoteEngineVersion(), UserPassword, UserDescription, IsAdministrator,
                  MaxConnections);
  request.Exchange();
}

void TRemoteAdministration::AddRemoteUser(const AnsiString& UserName, const AnsiString& UserPassword,
                                          const AnsiString& UserDescription, bool IsAdministrator,
                                          uint16_t MaxConnections) {
  SendUser(REQUEST_ADDUSER, UserName, UserPassword, UserDescription, IsAdministrator, MaxConnections);
}

// Sends the full set of values, not just the changed ones. GetRemoteUser returns no password, so a
// caller who reads a user, edits it and sends it back must supply the password from elsewhere.
void TRemoteAdministration::ModifyRemoteUser(const AnsiString& UserName, const AnsiString& UserPassword,
                                             const AnsiString& UserDescription, bool IsAdministrator,
                                             uint16_t MaxConnections) {
  SendUser(REQUEST_MODIFYUSER, UserName, UserPassword, UserDescription, IsAdministrator, MaxConnections);
}

// Sends name and password only, so unlike ModifyRemoteUser it needs no description, administrator
// mark or connection limit from the caller. Both arguments are strings, so swapping them would
// still compile.
void TRemoteAdministration::ModifyRemoteUserPassword(const AnsiString& UserName, const AnsiString& UserPassword) {
  Send(REQUEST_CHANGEOWNPASSWORD, {UserName, UserPassword});
}

void TRemoteAdministration::DeleteRemoteUser(const AnsiString& UserName) { Send(REQUEST_DELETEUSER, {UserName}); }

// ---- Databases ------------------------------------------------------------------------------

void TRemoteAdministration::GetRemoteDatabaseNames(std::vector<AnsiString>& List) {
  Names(REQUEST_GETDBNAMES, {}, List);
}

// Description and path come back together as one entry, the same type SendDatabase packs. Both
// outputs stay untouched on a session that is not remote.
void TRemoteAdministration::GetRemoteDatabase(const AnsiString& DatabaseName, AnsiString& DatabaseDescription,
                                              AnsiString& ServerPath) {
  if (!Remote()) return;
  TRemoteRequest request(FSession, REQUEST_GETDB);
  request.PutString(DatabaseName);
  request.Exchange();
  TWireDatabaseEntry entry = TWireDatabaseEntry::Read(request);
  DatabaseDescription = std::move(entry.Description);
  ServerPath = std::move(entry.Path);
}

// The name goes ahead of the entry because it is not part of it. Adding and modifying both send
// description and path, so a change to one of them has to repeat the other.
void TRemoteAdministration::SendDatabase(uint16_t Code, const AnsiString& DatabaseName,
                                         const AnsiString& DatabaseDescription, const AnsiString& ServerPath) {
  if (!Remote()) return;
  TRemoteRequest request(FSession, Code);
  request.PutString(DatabaseName);
  TWireDatabaseEntry{.Description = DatabaseDescription, .Path = ServerPath}.Pack(request);
  request.Exchange();
}

void TRemoteAdministration::AddRemoteDatabase(const AnsiString& DatabaseName, const AnsiString& DatabaseDescription,
                                              const AnsiString& ServerPath) {
  SendDatabase(REQUEST_ADDDB, DatabaseName, DatabaseDescription, ServerPath);
}

void TRemoteAdministration::ModifyRemoteDatabase(const AnsiString& DatabaseName,
                                                 const AnsiString& DatabaseDescription, const AnsiString& ServerPath) {
  SendDatabase(REQUEST_MODIFYDB, DatabaseName, DatabaseDescription, ServerPath);
}

void TRemoteAdministration::DeleteRemoteDatabase(const AnsiString& DatabaseName) {
  Send(REQUEST_DELETEDB, {DatabaseName});
}

// The database name goes out as the request's one string, and List is replaced by the answer.
void TRemoteAdministration::GetRemoteDatabaseUserNames(const AnsiString& DatabaseName,
                                                       std::vector<AnsiString>& List) {
  Names(REQUEST_GETDBUSERNAMES, {DatabaseName}, List);
}

// UserRights is changed only on a remote session, so a caller should give it a starting value.
void TRemoteAdministration::GetRemoteDatabaseUser(const AnsiString& DatabaseName, const AnsiString& AuthorizedUser,
                                                  int32_t& UserRights) {
  GetRights(REQUEST_GETDBUSER, DatabaseName, AuthorizedUser, UserRights);
}

void TRemoteAdministration::AddRemoteDatabaseUser(const AnsiString& DatabaseName, const AnsiString& AuthorizedUser,
                                                  int32_t Rights) {
  SendRights(REQUEST_ADDDBUSER, DatabaseName, AuthorizedUser, Rights);
}

// Rights is sent as one complete number that the caller has worked out; nothing is merged with the
// present rights here.
void TRemoteAdministration::ModifyRemoteDatabaseUser(const AnsiString& DatabaseName,
                                                     const AnsiString& AuthorizedUser, int32_t Rights) {
  SendRights(REQUEST_MODIFYDBUSER, DatabaseName, AuthorizedUser, Rights);
}

// Uses the same name and entry form as adding a user, with 0 in the place of the rights; the
// request code makes it a removal.
void TRemoteAdministration::DeleteRemoteDatabaseUser(const AnsiString& DatabaseName,
                                                     const AnsiString& AuthorizedUser) {
  SendRights(REQUEST_DELETEDBUSER, DatabaseName, AuthorizedUser, 0);
}

// ---- Procedures -----------------------------------------------------------------------------

void TRemoteAdministration::GetRemoteProcedureNames(std::vector<AnsiString>& List) {
  Names(REQUEST_GETPROCNAMES, {}, List);
}

// Cannot go through Text, which sends no arguments: the procedure's name has to be put before the
// exchange.
void TRemoteAdministration::GetRemoteProcedure(const AnsiString& ProcedureName, AnsiString& ProcedureDescription) {
  if (!Remote()) return;
  TRemoteRequest request(FSession, REQUEST_GETPROC);
  request.PutString(ProcedureName);
  request.Exchange();
  ProcedureDescription = request.GetString();
}

// Name and description are both plain strings, so their order in the list is all that tells them
// apart on the wire. ModifyRemoteProcedure sends them in the same order.
void TRemoteAdministration::AddRemoteProcedure(const AnsiString& ProcedureName,
                                               const AnsiString& ProcedureDescription) {
  Send(REQUEST_ADDPROC, {ProcedureName, ProcedureDescription});
}

void TRemoteAdministration::ModifyRemoteProcedure(const AnsiString& ProcedureName,
                                                  const AnsiString& ProcedureDescription) {
  Send(REQUEST_MODIFYPROC, {ProcedureName, ProcedureDescription});
}

void TRemoteAdministration::DeleteRemoteProcedure(const AnsiString& ProcedureName) {
  Send(REQUEST_DELETEPROC, {ProcedureName});
}

void TRemoteAdministration::GetRemoteProcedureUserNames(const AnsiString& ProcedureName,
                                                        std::vector<AnsiString>& List) {
  Names(REQUEST_GETPROCUSERNAMES, {ProcedureName}, List);
}

// Same exchange as for a database user; the code tells the server that the first string names a
// procedure.
void TRemoteAdministration::GetRemoteProcedureUser(const AnsiString& ProcedureName,
                                                   const AnsiString& AuthorizedUser, int32_t& UserRights) {
  GetRights(REQUEST_GETPROCUSER, ProcedureName, AuthorizedUser, UserRights);
}

void TRemoteAdministration::AddRemoteProcedureUser(const AnsiString& ProcedureName,
                                                   const AnsiString& AuthorizedUser, int32_t Rights) {
  SendRights(REQUEST_ADDPROCUSER, ProcedureName, AuthorizedUser, Rights);
}

void TRemoteAdministration::ModifyRemoteProcedureUser(const AnsiString& ProcedureName,
                                                      const AnsiString& AuthorizedUser, int32_t Rights) {
  SendRights(REQUEST_MODIFYPROCUSER, ProcedureName, AuthorizedUser, Rights);
}

// Rights are 0 here for the same reason as in DeleteRemoteDatabaseUser.
void TRemoteAdministration::DeleteRemoteProcedureUser(const AnsiString& ProcedureName,
                                                      const AnsiString& AuthorizedUser) {
  SendRights(REQUEST_DELETEPROCUSER, ProcedureName, AuthorizedUser, 0);
}

// ---- Scheduled events -----------------------------------------------------------------------

void TRemoteAdministration::GetRemoteEventNames(std::vector<AnsiString>& List) {
  Names(REQUEST_GETEVENTNAMES, {}, List);
}

// The reply holds the schedule and the time of the last run. Only the schedule travels back in
// SendEvent, so a caller cannot set LastRun through this class.
void TRemoteAdministration::GetRemoteEvent(const AnsiString& EventName, TEventSchedule& Schedule,
                                           double& LastRun) {
  if (!Remote()) return;
  TRemoteRequest request(FSession, REQUEST_GETEVENT);
  request.PutString(EventName);
  request.Exchange();
  TWireEvent event = TWireEvent::Read(request);
  Schedule = std::move(event.Schedule);
  LastRun = event.LastRun;
}

// Sends the schedule as a whole after the event's name; a caller changing one part of it starts
// from the schedule GetRemoteEvent gave.
void TRemoteAdministration::SendEvent(uint16_t Code, const AnsiString& EventName,
                                      const TEventSchedule& Schedule) {
  if (!Remote()) return;
  TRemoteRequest request(FSession, Code);
  request.PutString(EventName);
  wireschedule::Pack(request, Schedule);
  request.Exchange();
}

void TRemoteAdministration::AddRemoteEvent(const AnsiString& EventName, const TEventSchedule& Schedule) {
  SendEvent(REQUEST_ADDEVENT, EventName, Schedule);
}

void TRemoteAdministration::ModifyRemoteEvent(const AnsiString& EventName, const TEventSchedule& Schedule) {
  SendEvent(REQUEST_MODIFYEVENT, EventName, Schedule);
}

void TRemoteAdministration::DeleteRemoteEvent(const AnsiString& EventName) {
  Send(REQUEST_DELETEEVENT, {EventName});
}

// ---- Settings and the log -------------------------------------------------------------------

void TRemoteAdministration::GetRemoteConfig(TServerConfig& Config,
                                            std::vector<AnsiString>& AuthorizedAddresses,
                                            std::vector<AnsiString>& BlockedAddresses) {
  if (!Remote()) return;
  TRemoteRequest request(FSession, REQUEST_GETCONFIG);
  request.Exchange();
  TWireServerConfig config = TWireServerConfig::Read(request);
  // The settings are replaced, but the address patterns below are appended to the caller's lists:
  // a list holding 2 patterns has 5 after the server sent 3. Pass empty lists to get the server's
  // patterns alone.
  Config = std::move(config.Config);
  // The patterns can be moved out because config is a local that ends with this call.
  for (AnsiString& pattern : config.AuthorizedAddresses) AuthorizedAddresses.push_back(std::move(pattern));
  for (AnsiString& pattern : config.BlockedAddresses) BlockedAddresses.push_back(std::move(pattern));
}

void TRemoteAdministration::ModifyRemoteConfig(const TServerConfig& Config,
                                               const std::vector<AnsiString>& AuthorizedAddresses,
                                               const std::vector<AnsiString>& BlockedAddresses) {
  // The settings and both address lists go out together in one request, so a caller who wants to
  // change a single setting reads them with GetRemoteConfig first and passes the rest back.
  if (!Remote()) return;
  TRemoteRequest request(FSession, REQUEST_MODIFYCONFIG);
  TWireServerConfig{.Config = Config, .AuthorizedAddresses = AuthorizedAddresses, .BlockedAddresses = BlockedAddresses}
      .Pack(request);
  request.Exchange();
}

int32_t TRemoteAdministration::GetRemoteLogCount() { return Value<int32_t>(REQUEST_GETLOGCOUNT); }

// A session that is not remote gets a default record, which has to be told from a real one by
// asking the session. Number goes out as a 32-bit value, the same width GetRemoteLogCount returns.
TDataLogRecord TRemoteAdministration::GetRemoteLogRecord(int32_t Number) {
  if (!Remote()) return TDataLogRecord{};
  TRemoteRequest request(FSession, REQUEST_GETLOGRECORD);
  request.Put(Number);
  request.Exchange();
  return wirelogrecord::Read(request);
}

// ---- The server -----------------------------------------------------------------------------

void TRemoteAdministration::StartRemoteServer() { Send(REQUEST_STARTSERVER, {}); }
void TRemoteAdministration::StopRemoteServer() { Send(REQUEST_STOPSERVER, {}); }
// On a session that is not remote this gives 0.0, which is a number like any other to date
// arithmetic, so test the session before using it.
double TRemoteAdministration::GetRemoteDateTime() { return Value<double>(REQUEST_GETDATETIME); }
double TRemoteAdministration::GetRemoteUTCDateTime() { return Value<double>(REQUEST_GETUTCDATETIME); }
// The only 64-bit integer asked for through Value; a narrower type here would take too few bytes
// from the reply.
int64_t TRemoteAdministration::GetRemoteUpTime() { return Value<int64_t>(REQUEST_GETUPTIME); }
double TRemoteAdministration::GetRemoteMemoryUsage() { return Value<double>(REQUEST_GETMEMORYUSAGE); }
AnsiString TRemoteAdministration::GetRemoteServerName() { return Text(REQUEST_GETSERVERNAME); }
AnsiString TRemoteAdministration::GetRemoteServerDescription() { return Text(REQUEST_GETSERVERDESC); }
AnsiString TRemoteAdministration::GetRemoteMainAddress() { return Text(REQUEST_GETMAINADDRESS); }
AnsiString TRemoteAdministration::GetRemoteAdminAddress() { return Text(REQUEST_GETADMINADDRESS); }
// Ports are read as 32-bit numbers, so the width must stay int32_t even though a port fits in 16
// bits.
int32_t TRemoteAdministration::GetRemoteMainPort() { return Value<int32_t>(REQUEST_GETMAINPORT); }
int32_t TRemoteAdministration::GetRemoteAdminPort() { return Value<int32_t>(REQUEST_GETADMINPORT); }
int32_t TRemoteAdministration::GetRemoteMainThreadCacheSize() {
  return Value<int32_t>(REQUEST_GETMAINTHREADCACHESIZE);
}
int32_t TRemoteAdministration::GetRemoteAdminThreadCacheSize() {
  return Value<int32_t>(REQUEST_GETADMINTHREADCACHESIZE);
}
int32_t TRemoteAdministration::GetRemoteSessionCount() { return Value<int32_t>(REQUEST_GETSESSIONS); }
int32_t TRemoteAdministration::GetRemoteConnectedSessionCount() {
  return Value<int32_t>(REQUEST_GETCONNECTEDSESSIONS);
}

// The result is what the reader makes of the reply. False also stands for a session that is not
// remote, and Info is then left as it was.
bool TRemoteAdministration::GetRemoteSessionInfo(int32_t SessionNum, TSessionInfo& Info) {
  if (!Remote()) return false;
  TRemoteRequest request(FSession, REQUEST_GETSESSIONINFO);
  request.Put(SessionNum);
  request.Exchange();
  return wiresessioninfo::Read(request, Info);
}

// The server answers with one byte, and any value but 0 counts as true. It is read as uint8_t and
// compared, since a byte other than 0 or 1 must not be stored in a bool directly. False can mean a
// server's 0 or a session that is not remote.
bool TRemoteAdministration::SessionResult(uint16_t Code, int32_t SessionID) {
  if (!Remote()) return false;
  TRemoteRequest request(FSession, Code);
  request.Put(SessionID);
  request.Exchange();
  return request.Get<uint8_t>() != 0;
}

// Differs from RemoveRemoteSession in the request code only; what becomes of the session is
// decided by the server.
bool TRemoteAdministration::DisconnectRemoteSession(int32_t SessionID) {
  return SessionResult(REQUEST_DISCONNECTSESSION, SessionID);
}

bool TRemoteAdministration::RemoveRemoteSession(int32_t SessionID) {
  return SessionResult(REQUEST_REMOVESESSION, SessionID);
}

}  // namespace kelvor
