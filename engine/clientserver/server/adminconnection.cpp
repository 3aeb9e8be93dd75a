// The administration server's dispatch and requests.
#include "clientserver/server/adminconnection.h"

#include <algorithm>
#include <array>
#include <utility>

#include "foundation/base/blowfish.h"
#include "foundation/engine/dataengine.h"
#include "foundation/engine/errors.h"
#include "foundation/engine/requestcodes.h"
#include "foundation/engine/wireversions.h"
#include "foundation/os/os.h"
#include "foundation/protocol/adminwire.h"
#include "foundation/text/textlib.h"
#include "clientserver/server/adminsessions.h"
#include "clientserver/server/servercontrol.h"

namespace kelvor {

namespace {

// Clients before users had connection limits are given this one.

}  // namespace

// FServer and FAdmin work on the same server object. Session, log and main listener requests go
// straight to FServer, while users, databases, procedures, events and settings are read and
// changed through FAdmin.
TAdminConnection::TAdminConnection(TServerControl& Server) : TConnection(Server.Core()), FServer(Server), FAdmin(Server) {}

// Only forgets the flag and the name, without calling DisconnectUser. A count still held at this
// point would never be given back, so it has to be released through Reset or Logout first.
void TAdminConnection::Initialize() {
  TConnection::Initialize();
  FCountsUser = false;
  FCountedUser.clear();
}

// Gives back the user's connection count and detaches the session, in that order, with the session
// ID read before the pointer is dropped. After Logout both are already gone, so the count is not
// returned twice and no removed session is touched.
void TAdminConnection::Reset() {
  TConnection::Reset();
  Log(lcInformation, leDisconnect, "Admin connection closed");
  ReleaseUserCount();
  if (Session() != nullptr) {
    // A logged-in session stays for a reconnect.
    FServer.AdminSessions().DisconnectAdminSession(*this, SessionID());
    SetSession(nullptr);
  }
}

// Gives back at most one count, however often it is called, because the flag is cleared with the
// release. The name is kept apart from the session's user name so that the user who was counted is
// the one released.
void TAdminConnection::ReleaseUserCount() {
  if (!FCountsUser) return;
  Core().Configuration().DisconnectUser(FCountedUser);
  FCountsUser = false;
  FCountedUser.clear();
}

// ---- Dispatch ---------------------------------------------------------------------------

void TAdminConnection::HandleReceive(uint16_t Code, bool Callback) {
  // The administration server sends no callback messages.
  if (Callback) {
    BuildUnknownRequestReply();
    return;
  }
  // These codes are answered before the session check: connect and reconnect are what give the
  // connection its session, and ping and logout must work without one.
  switch (Code) {
    case REQUEST_CONNECTPARAMS:
      // On false the connection closes only after the send, so a refusal built by Connect or
      // Reconnect can still reach the client.
      if (!Connect()) SetCloseAfterSend();
      return;
    case REQUEST_RECONNECT:
      if (!Reconnect()) SetCloseAfterSend();
      return;
    case REQUEST_PING:
      return;
    case REQUEST_LOGOUT:
      Logout();
      return;
    default:
      break;
  }
  try {
    AnsiString user;
    // The null test comes first, so the session list is asked only when the connection holds a
    // session. The name it fills in may still be empty here, since a client that has not logged in
    // must be able to get as far as Login.
    if (Session() == nullptr || !FServer.AdminSessions().CheckForSession(*this, SessionID(), user)) {
      BuildUnknownRequestReply();
      return;
    }
    // Login has to come before CheckForLogin, which turns away sessions with an empty user name
    // and so would refuse the very request that sets one.
    if (Code == REQUEST_LOGIN) {
      Login();
      return;
    }
    if (!CheckForLogin()) return;
    // Both must know the code. A new request added to RunHandler's switch alone still gets the
    // unknown-request reply until IsServedRequest accepts it for the admin port.
    if (!IsServedRequest(TServerPort::Admin, Code) || !RunHandler(Code)) BuildUnknownRequestReply();
  } catch (const std::exception& e) {
    // Handlers report failure by throwing, and the exception becomes the reply here. That is why
    // they return nothing and do not build error replies themselves.
    BuildErrorReply(e);
  }
}

// Ends in one of three ways: true lets the request go on, false means the reply is already built,
// and a lost administrator right is raised as an error for HandleReceive to answer. The name comes
// from the session list, not from this connection's own copy.
bool TAdminConnection::CheckForLogin() {
  AnsiString user;
  if (!FServer.AdminSessions().CheckForSession(*this, SessionID(), user) || user.empty()) {
    BuildUnknownRequestReply();
    return false;
  }
  // The right is checked at every request: an administrator demoted or
  // deleted since his login may do nothing more.
  if (!Core().Configuration().CheckForAdministrator(user))
    Core().Engine().RaiseError(KELVOR_REMOTENOTADMIN, TErrorContext().WithUser(user).WithRemote(FServer.Name()));
  return true;
}

// Sends each code to the handler of its group and returns false only for a code not listed. The
// group handlers treat their last request as the fallback, so a code added here needs its own
// branch there too: one routed to ServerValues without a case would be answered with the UTC time.
bool TAdminConnection::RunHandler(uint16_t Code) {
  switch (Code) {
    // Acknowledged without reading the parameters, so whatever the client sends with it has no
    // effect here.
    case REQUEST_SESSIONPARAMS: EmptyReply(); return true;
    case REQUEST_GETUSERNAMES:
    case REQUEST_ADDUSER:
    case REQUEST_MODIFYUSER:
    case REQUEST_DELETEUSER:
    case REQUEST_GETUSER: Users(Code); return true;
    case REQUEST_GETDBNAMES:
    case REQUEST_ADDDB:
    case REQUEST_MODIFYDB:
    case REQUEST_DELETEDB:
    case REQUEST_GETDB:
    case REQUEST_GETDBUSERNAMES:
    case REQUEST_ADDDBUSER:
    case REQUEST_MODIFYDBUSER:
    case REQUEST_DELETEDBUSER:
    case REQUEST_GETDBUSER: Databases(Code); return true;
    case REQUEST_GETPROCNAMES:
    case REQUEST_ADDPROC:
    case REQUEST_MODIFYPROC:
    case REQUEST_DELETEPROC:
    case REQUEST_GETPROC:
    case REQUEST_GETPROCUSERNAMES:
    case REQUEST_ADDPROCUSER:
    case REQUEST_MODIFYPROCUSER:
    case REQUEST_DELETEPROCUSER:
    case REQUEST_GETPROCUSER: Procedures(Code); return true;
    case REQUEST_GETEVENTNAMES:
    case REQUEST_ADDEVENT:
    case REQUEST_MODIFYEVENT:
    case REQUEST_DELETEEVENT:
    case REQUEST_GETEVENT: Events(Code); return true;
    case REQUEST_MODIFYCONFIG:
    case REQUEST_GETCONFIG: Settings(Code); return true;
    case REQUEST_GETSESSIONS:
    case REQUEST_GETCONNECTEDSESSIONS:
    case REQUEST_GETSESSIONINFO:
    case REQUEST_DISCONNECTSESSION:
    case REQUEST_REMOVESESSION: Sessions(Code); return true;
    case REQUEST_GETLOGCOUNT:
    case REQUEST_GETLOGRECORD:
    case REQUEST_GETSERVERNAME:
    case REQUEST_GETSERVERDESC:
    case REQUEST_STARTSERVER:
    case REQUEST_STOPSERVER:
    case REQUEST_GETUPTIME:
    case REQUEST_GETMEMORYUSAGE:
    case REQUEST_GETMAINPORT:
    case REQUEST_GETADMINPORT:
    case REQUEST_GETMAINADDRESS:
    case REQUEST_GETMAINTHREADCACHESIZE:
    case REQUEST_GETADMINADDRESS:
    case REQUEST_GETADMINTHREADCACHESIZE:
    case REQUEST_GETDATETIME:
    case REQUEST_GETUTCDATETIME: ServerValues(Code); return true;
    default: return false;
  }
}

// ---- Connect, reconnect, login, logout ----------------------------------------------------

void TAdminConnection::Refuse(uint16_t Code, TLogEventType EventType, const char* Text, int32_t SessionID) {
  // During a reconnect the connection has no session yet, so the ID the client asked for is put
  // into the log entry. With zero the entry keeps what LogClient supplied.
  TLogClient client = LogClient();
  if (SessionID != 0) client.Session = SessionID;
  Log(lcWarning, EventType, Text, client);
  BeginReply(Code);
  EndReply();
}

bool TAdminConnection::Connect() {
  // The null pointer says that a first connect carries no session ID; Reconnect passes a place for
  // one. A request that fails here returns before any of the checks below.
  if (!ReadConnectRequest(nullptr)) return false;
  if (!IsAcceptedClientVersion(Client().Version)) {
    Refuse(KELVOR_REMOTEVERSION, leVersionMismatch, "Connection rejected, incorrect client version");
    return false;
  }
  // Administration always travels enciphered, whatever the main server asks.
  if (!Client().Encrypted) {
    Refuse(KELVOR_REMOTEENCRYPTREQ, leEncryptionMismatch, "Admin connection rejected, encrypted connection required");
    return false;
  }
  // The checks all stand before ConnectAdminSession, so a refused client leaves no session behind
  // in the list.
  if (!Core().Configuration().CheckIPAddress(Client().Address)) {
    Refuse(KELVOR_REMOTEADDRESSBLOCK, leAddressBlock, "Admin connection rejected, address is blocked");
    return false;
  }
  // No user name is given with the new session, so administration requests stay refused until
  // Login succeeds.
  SetSession(FServer.AdminSessions().ConnectAdminSession(*this, Client()));
  Log(lcInformation, leConnect, "Admin connection accepted");
  ReplyConnected();
  return true;
}

bool TAdminConnection::Reconnect() {
  int32_t sessionID = 0;
  if (!ReadConnectRequest(&sessionID)) return false;
  // Encryption and address are tested again because the session may be taken over by a different
  // connection from a different place; having passed at the first connect proves nothing about
  // this one.
  if (!Client().Encrypted) {
    Refuse(KELVOR_REMOTEENCRYPTREQ, leEncryptionMismatch,
           "Admin re-connection rejected, encrypted connection required", sessionID);
    return false;
  }
  if (!Core().Configuration().CheckIPAddress(Client().Address)) {
    Refuse(KELVOR_REMOTEADDRESSBLOCK, leAddressBlock, "Admin re-connection rejected, address is blocked", sessionID);
    return false;
  }
  AnsiString user;
  // Besides the session this fills in the user who had logged in with it. The name stays empty if
  // nobody had, and then no count is taken below and the client must still log in.
  std::shared_ptr<TAdminSession> session =
      FServer.AdminSessions().ReconnectAdminSession(*this, sessionID, Client(), user);
  if (session == nullptr) {
    Refuse(KELVOR_REMOTECONNECT, leNoSession, "Admin re-connection rejected, session not found", sessionID);
    return false;
  }
  SetSession(std::move(session), user);
  // Only the connection whose count was taken gives one back at its end.
  if (!user.empty()) {
    // Success counts as one connection taken for the user, which DisconnectUser later gives back.
    // On refusal FCountsUser stays false, so the later Reset detaches the session set above
    // without returning a count that was never taken.
    if (!Core().Configuration().CheckUserMaxConnections(user)) {
      Refuse(KELVOR_REMOTEMAXCONNECT, leMaxConnect, "Connection rejected, max user connections reached");
      return false;
    }
    FCountsUser = true;
    FCountedUser = user;
    // Taking over a session that never logged in leaves the connection a stranger.
    UseConfiguredLimits();
  }
  Log(lcInformation, leReconnect, "Admin re-connection accepted");
  EmptyReply();
  return true;
}

// Tests in order: a waiting period, the password, the administrator right, the user's connection
// limit and the session itself. The first failure decides the reply, and the connection is marked
// as counted only when all have passed.
void TAdminConnection::Login() {
  AnsiString user;
  AnsiString password;
  bool readable = false;
  try {
    readable = ReadCredentials(user, password);
  } catch (const std::exception& e) {
    BuildErrorReply(e);
    return;
  }
  TConfiguration& configuration = Core().Configuration();
  // The empty branch relies on RefuseWaitingLogin having answered already. It stands first so that
  // a login told to wait never reaches LoginUser, and a right password cannot be told from a wrong
  // one.
  if (RefuseWaitingLogin(user)) {
    // Refused unchecked.
  } else if (!readable || !configuration.LoginUser(user, password)) {
    // Unreadable credentials are handled like a wrong password: same code, same log text, and both
    // count as an invalid login.
    RefuseLogin(user, KELVOR_REMOTEINVLOGIN, leInvalidLogin, "Invalid admin login");
    CountInvalidLogin(user);
  } else if (!configuration.CheckForAdministrator(user)) {
    // The password was right: no guess, the count is taken back.
    CountValidLogin(user);
    // The client gets a different code than for a wrong password, but the log text is the same.
    RefuseLogin(user, KELVOR_REMOTENOTADMIN, leInvalidLogin, "Invalid admin login");
  } else {
    CountValidLogin(user);
    // A second login on the same connection must first return the count of the earlier one. With a
    // limit of one, the same user logging in again goes from one to zero and back to one; without
    // this line his own connection would fill the limit and refuse him.
    ReleaseUserCount();
    if (!configuration.CheckUserMaxConnections(user)) {
      RefuseLogin(user, KELVOR_REMOTEMAXCONNECT, leMaxConnect, "Connection rejected, max user connections reached");
    } else if (!FServer.AdminSessions().LoginAdminSession(*this, SessionID(), user)) {
      // The count was taken just above but FCountsUser is not set yet, so ReleaseUserCount would
      // do nothing here and the count is returned directly.
      configuration.DisconnectUser(user);
      BuildUnknownRequestReply();
    } else {
      // From here on the connection owns the count, and Reset, Logout or another login gives it
      // back.
      FCountsUser = true;
      FCountedUser = user;
      SetSessionUserName(user);
      UseConfiguredLimits();
      Log(lcInformation, leLogin, "Admin login");
      EmptyReply();
    }
  }
  // None of the branches above returns early, so that refused and accepted logins alike arrive
  // here and the password's bytes are overwritten. A new branch should keep to that.
  WipeBytes(password.data(), password.size());
}

// Removes the session outright, where Reset only disconnects it, so it cannot be taken up again by
// a reconnect. No reply is built. Without a session, it just closes the connection.
void TAdminConnection::Logout() {
  Log(lcInformation, leLogout, "Logout");
  ReleaseUserCount();
  if (Session() != nullptr) {
    FServer.AdminSessions().RemoveAdminSession(SessionID());
    SetSession(nullptr);
  }
  CloseConnection();
}

// ---- Parameters and replies ---------------------------------------------------------------

void TAdminConnection::EmptyReply() {
  BeginReply();
  EndReply();
}

void TAdminConnection::FixedParam(void* Buffer, int32_t Size) {
  // A short read is an error, so the caller never goes on with a partly filled buffer. If Size is
  // 8 and Unpack returns 5, KELVOR_UNCOMPRESS is raised.
  if (Request().Unpack(Buffer, Size) != Size) Core().Engine().RaiseError(KELVOR_UNCOMPRESS);
}


// Writes into a reply already begun, so it belongs between BeginReply and EndReply.
void TAdminConnection::PackNames(const std::vector<AnsiString>& Names) { wirestream::PutNames(Reply(), Names); }


// ---- Users --------------------------------------------------------------------------------

void TAdminConnection::Users(uint16_t Code) {
  // The list request carries no name and must be answered before the unpacking below. The names
  // are fetched before BeginReply, so an error raised by FAdmin does not leave a half-built reply;
  // the other handlers keep the same order.
  if (Code == REQUEST_GETUSERNAMES) {
    const auto names = FAdmin.GetUserNames();
    BeginReply();
    PackNames(names);
    EndReply();
    return;
  }
  // Parameters are read from the request in sequence, so the name has to be taken before the user
  // record that follows it.
  const AnsiString name = Request().UnpackString();
  if (Code == REQUEST_ADDUSER || Code == REQUEST_MODIFYUSER) {
    // The record's layout depends on the client's version, for reading here and for packing in the
    // reply below.
    TWireUser user = TWireUser::Read(Request(), Client().Version);
    // Wipes the password when the block is left, also when AddUser or ModifyUser throws. It holds
    // a reference, so it must be declared after user: it is then destroyed first, while the text
    // still exists.
    struct TWipe {
      AnsiString& Text;
      ~TWipe() { WipeBytes(Text.data(), Text.size()); }
    } wipe{user.Password};
    if (Code == REQUEST_ADDUSER)
      FAdmin.AddUser(name, user.Password, user.Description, user.IsAdministrator, user.MaxConnections);
    else
      FAdmin.ModifyUser(name, user.Password, user.Description, user.IsAdministrator, user.MaxConnections);
    EmptyReply();
  } else if (Code == REQUEST_DELETEUSER) {
    FAdmin.DeleteUser(name);
    EmptyReply();
  } else {
    // What remains is REQUEST_GETUSER.
    AnsiString description;
    bool administrator = false;
    uint16_t maxConnections = 0;
    FAdmin.GetUser(name, description, administrator, maxConnections);
    BeginReply();
    // The password's place stays in the layout; the password is never sent.
    TWireUser::Pack(Reply(), Client().Version, {}, description, administrator, maxConnections);
    EndReply();
  }
}

// ---- Databases ----------------------------------------------------------------------------

void TAdminConnection::Databases(uint16_t Code) {
  if (Code == REQUEST_GETDBNAMES) {
    const auto names = FAdmin.GetDatabaseNames();
    BeginReply();
    PackNames(names);
    EndReply();
    return;
  }
  const AnsiString name = Request().UnpackString();
  // Requests about the database itself return from inside the switch. Only the four about a user's
  // rights on it fall through to the code below.
  switch (Code) {
    case REQUEST_ADDDB:
    case REQUEST_MODIFYDB: {
      const TWireDatabaseEntry entry = TWireDatabaseEntry::Read(Request());
      if (Code == REQUEST_ADDDB)
        FAdmin.AddDatabase(name, entry.Description, entry.Path);
      else
        FAdmin.ModifyDatabase(name, entry.Description, entry.Path);
      EmptyReply();
      return;
    }
    case REQUEST_DELETEDB:
      FAdmin.DeleteDatabase(name);
      EmptyReply();
      return;
    case REQUEST_GETDB: {
      TWireDatabaseEntry entry;
      FAdmin.GetDatabase(name, entry.Description, entry.Path);
      BeginReply();
      entry.Pack(Reply());
      EndReply();
      return;
    }
    case REQUEST_GETDBUSERNAMES: {
      const auto names = FAdmin.GetDatabaseUserNames(name);
      BeginReply();
      PackNames(names);
      EndReply();
      return;
    }
    default:
      break;
  }
  // Code is passed along because the four requests do not all need the same fields: get and delete
  // use only the user, while add and modify also use the rights.
  const TWireRightsEntry entry = TWireRightsEntry::Read(Request(), Code);
  if (Code == REQUEST_GETDBUSER) {
    const int32_t rights = FAdmin.GetDatabaseUser(name, entry.User);
    BeginReply();
    Reply().PackValue<int32_t>(rights);
    EndReply();
    return;
  }
  if (Code == REQUEST_DELETEDBUSER)
    FAdmin.DeleteDatabaseUser(name, entry.User);
  else if (Code == REQUEST_ADDDBUSER)
    FAdmin.AddDatabaseUser(name, entry.User, entry.Rights);
  else
    FAdmin.ModifyDatabaseUser(name, entry.User, entry.Rights);
  EmptyReply();
}

// ---- Procedures ---------------------------------------------------------------------------

void TAdminConnection::Procedures(uint16_t Code) {
  if (Code == REQUEST_GETPROCNAMES) {
    // Unlike the other name lists, this one is asked for on behalf of the logged-in user, whose
    // name was set by Login or taken over in Reconnect.
    const auto names = FAdmin.GetProcedureNames(SessionUserName());
    BeginReply();
    PackNames(names);
    EndReply();
    return;
  }
  const AnsiString name = Request().UnpackString();
  // Follows the same pattern as Databases: requests about the procedure return inside the switch,
  // and those about its users' rights go on below it.
  switch (Code) {
    case REQUEST_ADDPROC:
    case REQUEST_MODIFYPROC: {
      const AnsiString description = Request().UnpackString();
      if (Code == REQUEST_ADDPROC)
        FAdmin.AddProcedure(name, description);
      else
        FAdmin.ModifyProcedure(name, description);
      EmptyReply();
      return;
    }
    case REQUEST_DELETEPROC:
      FAdmin.DeleteProcedure(name);
      EmptyReply();
      return;
    case REQUEST_GETPROC: {
      const AnsiString description = FAdmin.GetProcedure(name);
      BeginReply();
      Reply().PackString(description);
      EndReply();
      return;
    }
    case REQUEST_GETPROCUSERNAMES: {
      const auto names = FAdmin.GetProcedureUserNames(name);
      BeginReply();
      PackNames(names);
      EndReply();
      return;
    }
    default:
      break;
  }
  // The entry comes after the procedure's name in the request, and its reading depends on Code
  // just as for databases.
  const TWireRightsEntry entry = TWireRightsEntry::Read(Request(), Code);
  if (Code == REQUEST_GETPROCUSER) {
    const int32_t rights = FAdmin.GetProcedureUser(name, entry.User);
    BeginReply();
    Reply().PackValue<int32_t>(rights);
    EndReply();
    return;
  }
  if (Code == REQUEST_DELETEPROCUSER)
    FAdmin.DeleteProcedureUser(name, entry.User);
  else if (Code == REQUEST_ADDPROCUSER)
    FAdmin.AddProcedureUser(name, entry.User, entry.Rights);
  else
    FAdmin.ModifyProcedureUser(name, entry.User, entry.Rights);
  EmptyReply();
}

// ---- Scheduled events ---------------------------------------------------------------------

void TAdminConnection::Events(uint16_t Code) {
  if (Code == REQUEST_GETEVENTNAMES) {
    const auto names = FAdmin.GetEventNames();
    BeginReply();
    PackNames(names);
    EndReply();
    return;
  }
  const AnsiString name = Request().UnpackString();
  // Add, modify and delete share the empty reply at the end. Reading an event builds its own reply
  // and must return before reaching it.
  if (Code == REQUEST_ADDEVENT) {
    // The schedule is unpacked while the call's arguments are formed. This is in order only
    // because the name was already taken in a statement of its own.
    FAdmin.AddEvent(name, wireschedule::Read(Request()));
  } else if (Code == REQUEST_MODIFYEVENT) {
    FAdmin.ModifyEvent(name, wireschedule::Read(Request()));
  } else if (Code == REQUEST_DELETEEVENT) {
    FAdmin.DeleteEvent(name);
  } else {
    // The last run is sent back with the schedule but is never accepted from the client: add and
    // modify read a schedule alone.
    TWireEvent event;
    FAdmin.GetEvent(name, event.Schedule, event.LastRun);
    BeginReply();
    event.Pack(Reply());
    EndReply();
    return;
  }
  EmptyReply();
}

// ---- Settings -----------------------------------------------------------------------------

void TAdminConnection::Settings(uint16_t Code) {
  if (Code == REQUEST_MODIFYCONFIG) {
    TWireServerConfig config = TWireServerConfig::Read(Request());
    // Every field is copied from the request and the whole set is handed over, so a client
    // changing one setting must send the others with their present values. A setting added to
    // TServerSettings needs a line here and one in the reply below. ConnectTimeout on the wire is
    // Timeout in the settings.
    TServerSettings settings;
    settings.DenyLogins = config.Config.DenyLogins;
    settings.MaxConnections = config.Config.MaxConnections;
    settings.Timeout = config.Config.ConnectTimeout;
    settings.DeadSessionInterval = config.Config.DeadSessionInterval;
    settings.DeadSessionExpires = config.Config.DeadSessionExpires;
    settings.MaxDeadSessions = config.Config.MaxDeadSessions;
    settings.TemporaryDirectory = std::move(config.Config.TempDirectory);
    settings.AuthorizedAddresses = std::move(config.AuthorizedAddresses);
    settings.BlockedAddresses = std::move(config.BlockedAddresses);
    FAdmin.ModifyConfig(settings);
    EmptyReply();
    return;
  }
  // Not const, because its texts and address lists are moved into the wire record. They must not
  // be read from settings afterwards.
  TServerSettings settings = FAdmin.GetConfig();
  const TWireServerConfig config{.Config = {.DenyLogins = settings.DenyLogins,
                                            .MaxConnections = settings.MaxConnections,
                                            .ConnectTimeout = settings.Timeout,
                                            .DeadSessionInterval = settings.DeadSessionInterval,
                                            .DeadSessionExpires = settings.DeadSessionExpires,
                                            .MaxDeadSessions = settings.MaxDeadSessions,
                                            .TempDirectory = std::move(settings.TemporaryDirectory)},
                                 .AuthorizedAddresses = std::move(settings.AuthorizedAddresses),
                                 .BlockedAddresses = std::move(settings.BlockedAddresses)};
  BeginReply();
  config.Pack(Reply());
  EndReply();
}

// ---- The main server's sessions -----------------------------------------------------------

void TAdminConnection::Sessions(uint16_t Code) {
  // These are the main server's sessions, not the administration sessions that this connection
  // logs in to.
  TServerSessionList& sessions = FServer.Sessions();
  switch (Code) {
    case REQUEST_GETSESSIONS:
    case REQUEST_GETCONNECTEDSESSIONS: {
      const int32_t count =
          Code == REQUEST_GETSESSIONS ? sessions.SessionCount() : sessions.ConnectedSessionCount();
      BeginReply();
      Reply().PackValue<int32_t>(count);
      EndReply();
      return;
    }
    case REQUEST_GETSESSIONINFO: {
      TSessionInfo info;
      // An unknown ID is not an error: found is false and a null pointer is packed in place of the
      // information, so the client still gets a normal reply.
      const bool found = sessions.GetServerSessionInfo(Request().UnpackValue<int32_t>(), info);
      BeginReply();
      wiresessioninfo::Pack(Reply(), found ? &info : nullptr);
      EndReply();
      return;
    }
    default: {
      // Disconnect and remove both end up here and differ only in the call made.
      const auto sessionID = Request().UnpackValue<int32_t>();
      const bool done = Code == REQUEST_DISCONNECTSESSION ? sessions.DisconnectServerSession(sessionID)
                                                          : sessions.RemoveServerSession(sessionID);
      BeginReply();
      // The result travels as one byte, 1 or 0, so a session that could not be handled is reported
      // to the client without raising an error.
      Reply().PackValue<uint8_t>(done ? 1 : 0);
      EndReply();
      return;
    }
  }
}

// ---- The server's values, log and main listener ---------------------------------------------

void TAdminConnection::ServerValues(uint16_t Code) {
  const TServerOptions& options = FServer.Options();
  // Only the main server is started or stopped. The empty reply is built after the call returns,
  // so a start that throws is answered with the error instead.
  if (Code == REQUEST_STARTSERVER || Code == REQUEST_STOPSERVER) {
    if (Code == REQUEST_STARTSERVER)
      FServer.StartMainServer();
    else
      FServer.StopMainServer();
    EmptyReply();
    return;
  }
  // Kept apart from the switch below because it reads a parameter and fetches the record, both of
  // which should happen before a reply is begun.
  if (Code == REQUEST_GETLOGRECORD) {
    const TDataLogRecord record = FServer.GetLogRecord(Request().UnpackValue<int32_t>());
    BeginReply();
    wirelogrecord::Pack(Reply(), record);
    EndReply();
    return;
  }
  // The remaining requests take no parameters and each packs exactly one value, so they share one
  // BeginReply and EndReply.
  BeginReply();
  switch (Code) {
    case REQUEST_GETLOGCOUNT: Reply().PackValue<int32_t>(FServer.GetLogCount()); break;
    case REQUEST_GETSERVERNAME: Reply().PackString(FServer.Name()); break;
    case REQUEST_GETSERVERDESC: Reply().PackString(FServer.Description()); break;
    // The type named in each PackValue fixes the width the client reads: up time is 64 bits wide,
    // while ports, counts and cache sizes are 32. Changing one changes the protocol.
    case REQUEST_GETUPTIME: Reply().PackValue<int64_t>(FServer.GetUpTime()); break;
    case REQUEST_GETMEMORYUSAGE: Reply().PackValue<double>(FServer.GetMemoryUsage()); break;
    case REQUEST_GETMAINPORT: Reply().PackValue<int32_t>(FServer.MainPort()); break;
    case REQUEST_GETADMINPORT: Reply().PackValue<int32_t>(FServer.AdminPort()); break;
    case REQUEST_GETMAINADDRESS: Reply().PackString(options.MainAddress); break;
    case REQUEST_GETMAINTHREADCACHESIZE: Reply().PackValue<int32_t>(options.MainThreadCacheSize); break;
    case REQUEST_GETADMINADDRESS: Reply().PackString(options.AdminAddress); break;
    case REQUEST_GETADMINTHREADCACHESIZE: Reply().PackValue<int32_t>(options.AdminThreadCacheSize); break;
    case REQUEST_GETDATETIME: Reply().PackValue<double>(Core().Now()); break;
    // Stands for REQUEST_GETUTCDATETIME, the only listed code left. The case before it answers
    // with the engine's own clock instead.
    default: Reply().PackValue<double>(FServer.GetUTCDateTime()); break;
  }
  EndReply();
}

}  // namespace kelvor
