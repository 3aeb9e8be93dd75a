// The main server's dispatch and its session and database requests.
#include "clientserver/requests/serverconnection.h"

#include <algorithm>

#include "foundation/base/blowfish.h"
#include "foundation/base/scopedrelease.h"
#include "foundation/database/datadirectory.h"
#include "foundation/database/datasession.h"
#include "foundation/engine/dataengine.h"
#include "foundation/engine/engineerror.h"
#include "foundation/engine/requestcodes.h"
#include "foundation/engine/wireversions.h"
#include "foundation/os/folders.h"
#include "foundation/protocol/adminwire.h"
#include "foundation/protocol/databasewire.h"
#include "foundation/os/os.h"
#include "foundation/text/stringroutines.h"
#include "foundation/text/textlib.h"

namespace kelvor {

namespace {

// The callbacks registered in this file pass the connection as an untyped pointer. The cast back
// holds only because what is passed is the `this` of a TServerConnection, so a new registration
// must pass exactly that.
TServerConnection& ConnectionOf(void* ClientData) { return *static_cast<TServerConnection*>(ClientData); }

}  // namespace

TServerConnection::TServerConnection(TServerCore& Core) : TConnection(Core) {}

void TServerConnection::Initialize() {
  TConnection::Initialize();
  // The count flag, the counted name and the failed-login tally belong to one client, so they
  // start afresh with each initialization.
  FCountsUser = false;
  FCountedUser.clear();
  FInvalidLogins = 0;
}

void TServerConnection::Reset() {
  TConnection::Reset();
  Log(lcInformation, leDisconnect, "Connection closed");
  // The count is given back here because a lost connection never reaches Logout. After a Logout
  // this finds nothing counted and does nothing.
  ReleaseUserCount();
  if (Session() != nullptr) {
    // Kept as a dead session for a later reconnect (when logged in).
    Core().Sessions().DetachServerSession(*Session(), *this);
    // Cleared only after the detach, which still needs the session that the connection refers to.
    SetSession(nullptr);
  }
}

void TServerConnection::ReleaseUserCount() {
  // The flag makes a second call harmless, so Reset, Login and Logout can each call this without
  // knowing whether a count is held. Without it, one connection could lower the user's count
  // twice.
  if (!FCountsUser) return;
  // The release uses the name that was counted, kept in FCountedUser, rather than the session's
  // current user name, so that the count taken and the count given back belong to the same user.
  Core().Configuration().DisconnectUser(FCountedUser);
  FCountsUser = false;
  FCountedUser.clear();
}

// ---- Engine-session hooks ---------------------------------------------------------------

void TServerConnection::BindEngineSession(TDataSession& Session) {
  // The engine's need for a password becomes a question to the client: the message goes out and a
  // nonzero value in the answer reports success to the engine.
  Session.SetPasswordCallback(this, [](void* ClientData) {
    TRemoteCallback message;
    message.Type = ctPassword;
    return ConnectionOf(ClientData).SendCallback(message).Value != 0;
  });
  Session.SetGetPathCallback(this, [](void* ClientData, const AnsiString& Name, AnsiString& Path) {
    TServerConnection& connection = ConnectionOf(ClientData);
    // An in-memory database has no entry to look up in the configuration. It lives in the
    // session's own folder, the same one OpenDatabase uses.
    if (IsMemoryDatabaseName(Name)) {
      Path = connection.ServerSession().MemoryFolder();
      return;
    }
    if (!connection.Core().Configuration().CheckForDatabase(connection.SessionUserName(), Name, Path))
      connection.Core().Engine().RaiseError(KELVOR_REMOTENODB, TErrorContext().WithDatabase(Name));
  });
  // In-memory databases get full administrative rights, as their tables belong to the session. For
  // others the rights come from the configuration, by user and database name.
  Session.SetGetRightsCallback(this, [](void* ClientData, const AnsiString& Name, int32_t& Rights) {
    TServerConnection& connection = ConnectionOf(ClientData);
    Rights = IsMemoryDatabaseName(Name)
                 ? TConfiguration::GetAdminRights()
                 : connection.Core().Configuration().GetDatabaseRights(connection.SessionUserName(), Name);
  });
  Session.SetCheckRightsCallback(this, [](void* ClientData, TDataDirectory& Database, uint8_t RightToCheck) {
    TServerConnection& connection = ConnectionOf(ClientData);
    // RightToCheck is a bit number, not a mask. The range test comes first, so that an oversized
    // number is refused before it is used as a shift. With rights of 5 (binary 101), right 2
    // passes because 5 & 4 is 4, while right 1 is refused because 5 & 2 is 0.
    if (RightToCheck > drRestore || (Database.ServerRights() & (1 << RightToCheck)) == 0)
      connection.Core().Engine().RaiseError(
          KELVOR_REMOTENOTAUTH,
          TErrorContext().WithDatabase(Database.Name()).WithUser(connection.SessionUserName()));
  });
  // What the session's cursors and statements relay to the client (a
  // callback filter's question, above all, which lives as long as its
  // filter) goes through this connection from now on: the one that served
  // them before may be gone, or serving another client.
  Session.CheckCallbacks(this);
}

// ---- Dispatch ---------------------------------------------------------------------------

void TServerConnection::HandleReceive(uint16_t Code, bool Callback) {
  // A request waiting on a callback answer holds its session: the session
  // cannot be set up, taken over or ended from inside it.
  if (Callback && (Code == REQUEST_CONNECTPARAMS || Code == REQUEST_RECONNECT || Code == REQUEST_LOGOUT)) {
    BuildUnknownRequestReply();
    return;
  }
  switch (Code) {
    case REQUEST_CONNECTPARAMS:
      // The refusal has already been built as a reply, so the connection closes only after that
      // reply has been sent; closing at once would lose the reason.
      if (!Connect()) SetCloseAfterSend();
      return;
    case REQUEST_RECONNECT:
      if (!Reconnect()) SetCloseAfterSend();
      return;
    case REQUEST_PING:
      // Answered before the session test below, so a ping needs neither a session nor a login, and
      // it takes no session lock.
      return;
    case REQUEST_LOGOUT:
      Logout();
      return;
    default:
      break;
  }
  // From here on a session is required: a client that sends another request before connecting gets
  // the unknown-request reply.
  if (Session() == nullptr) {
    BuildUnknownRequestReply();
    return;
  }
  // The session may have been removed or disconnected meanwhile: it is
  // confirmed and locked in one step, and stays locked until the reply has
  // gone (a nested request runs under its outer request's lock).
  if (!Callback) {
    if (!Core().Sessions().AcquireSession(*Session(), *this)) {
      // The administration removed or disconnected it, or a reconnect took
      // it over, and closed this connection: the request is not run, and the
      // client meets the closed connection, as it would have a moment later.
      SetSession(nullptr);
      // With the session cleared first, a later Reset finds none to detach and leaves alone a
      // session that may by now be served by another connection.
      CloseConnection();
      return;
    }
    HoldUntilSent(TSessionLockHold(*Session()));
  }

  // An exception from a handler becomes an error reply here, which is why the handlers below
  // simply raise. Connect, Reconnect and Logout run before this block and are not covered by it.
  try {
    // The client may not have received the last reply before the connection
    // was lost: its next positions bring the session's cursors back.
    if (FResynchCursors && !Callback) {
      // Cleared before the work, so that if bringing the cursors back raises an error, it is
      // reported once and the next request does not run into it again.
      FResynchCursors = false;
      ResynchCursors();
    }
    // Login is the one request here that a session may make before it is logged in. For others the
    // tests run left to right: RunHandler is called only for a logged-in session and a code served
    // on the main port.
    if (Code == REQUEST_LOGIN)
      Login();
    else if (!Session()->LoggedIn() || !IsServedRequest(TServerPort::Main, Code) || !RunHandler(Code))
      BuildUnknownRequestReply();
  } catch (const std::exception& e) {
    BuildErrorReply(e);
  }
}

// Returns whether some handler took the code; on false, HandleReceive builds the unknown-request
// reply. A handler listed here counts as having taken the code even if it raises, as the exception
// passes straight to HandleReceive.
bool TServerConnection::RunHandler(uint16_t Code) {
  switch (Code) {
    case REQUEST_SESSIONPARAMS: SessionParams(); return true;
    case REQUEST_DELALLMEMTABLES: DeleteMemoryTables(); return true;
    case REQUEST_GETTABLENAMES: GetTableNames(); return true;
    case REQUEST_OPENDATADIR: OpenDatabase(); return true;
    case REQUEST_CLOSEDATADIR: CloseDatabase(); return true;
    case REQUEST_ADDPASSWORD:
    case REQUEST_DELPASSWORD:
    case REQUEST_DELALLPASSWORDS: Passwords(Code); return true;
    case REQUEST_STARTTRANS:
    case REQUEST_COMMITTRANS:
    case REQUEST_ROLLBACKTRANS: Transactions(Code); return true;
    case REQUEST_BACKUP: Backup(); return true;
    case REQUEST_BACKUPINFO: BackupInfo(); return true;
    case REQUEST_RESTORE: Restore(); return true;
    case REQUEST_CHANGEOWNPASSWORD: ChangeOwnPassword(); return true;
    case REQUEST_GETDBNAMES:
    case REQUEST_GETPROCNAMES: GetNames(Code); return true;
    case REQUEST_GETDBUSER: GetDatabaseUser(); return true;
    case REQUEST_GETSERVERNAME:
    case REQUEST_GETSERVERDESC:
    case REQUEST_GETDATETIME:
    case REQUEST_GETUTCDATETIME: ServerInformation(Code); return true;
    case REQUEST_CREATESTMT:
    case REQUEST_PREPARESTMT:
    case REQUEST_EXECUTESTMT:
    case REQUEST_FREESTMT:
    case REQUEST_SAVERESULT:
    case REQUEST_PROCEDURE: return RunStatementHandler(Code);
    // The cursor handlers are tried first, and the table handlers see the code only if those
    // decline it.
    default: return RunCursorHandler(Code) || RunTableHandler(Code);
  }
}

// ---- Connect, reconnect, login, logout ----------------------------------------------------

void TServerConnection::RefuseConnection(uint16_t Code, TLogEventType EventType, const char* Text) {
  Log(lcWarning, EventType, Text);
  // The reply carries only the code. Closing is left to HandleReceive, which does it after sending
  // when Connect or Reconnect returns false.
  BeginReply(Code);
  EndReply();
}

// Returns 0 when the connection may go on, otherwise the code already sent to the client, so a
// caller must not build a second reply. The first failing test decides: where encryption is
// required, an unencrypted client from a blocked address is told about encryption, not about its
// address.
uint16_t TServerConnection::CheckNewConnection(bool IsReconnect) {
  if (Core().Options().EncryptedOnly && !Client().Encrypted) {
    RefuseConnection(KELVOR_REMOTEENCRYPTREQ, leEncryptionMismatch,
                     IsReconnect ? "Re-connection rejected, encrypted connection required"
                                 : "Connection rejected, encrypted connection required");
    return KELVOR_REMOTEENCRYPTREQ;
  }
  if (!Core().Sessions().CheckMaxConnections()) {
    RefuseConnection(KELVOR_REMOTEMAXCONNECT, leMaxConnect,
                     IsReconnect ? "Re-connection rejected, max connections reached"
                                 : "Connection rejected, max connections reached");
    return KELVOR_REMOTEMAXCONNECT;
  }
  if (!Core().Configuration().CheckIPAddress(Client().Address)) {
    RefuseConnection(KELVOR_REMOTEADDRESSBLOCK, leAddressBlock,
                     IsReconnect ? "Re-connection rejected, address is blocked"
                                 : "Connection rejected, address is blocked");
    return KELVOR_REMOTEADDRESSBLOCK;
  }
  return 0;
}

bool TServerConnection::Connect() {
  // The null pointer means that no session ID is expected; Reconnect passes a variable to receive
  // one.
  if (!ReadConnectRequest(nullptr)) return false;
  if (!IsAcceptedClientVersion(Client().Version)) {
    RefuseConnection(KELVOR_REMOTEVERSION, leVersionMismatch, "Connection rejected, incorrect client version");
    return false;
  }
  if (CheckNewConnection(false) != 0) return false;
  // HandleReceive calls this outside its own try block, so a failure to create the session has to
  // be turned into a reply here. Returning false then closes the connection once that reply is
  // sent.
  try {
    SetSession(Core().Sessions().ConnectServerSession(*this, Client()));
  } catch (const std::exception& e) {
    BuildErrorReply(e);
    return false;
  }
  Log(lcInformation, leConnect, "Connection accepted");
  ReplyConnected();
  return true;
}

bool TServerConnection::Reconnect() {
  int32_t sessionID = 0;
  if (!ReadConnectRequest(&sessionID)) return false;
  if (CheckNewConnection(true) != 0) return false;
  AnsiString user;
  std::shared_ptr<TServerSession> session = Core().Sessions().ReconnectServerSession(*this, sessionID, Client(), user);
  if (session == nullptr) {
    // This connection has no session yet, so the log entry is given the ID the client asked for;
    // otherwise the failed attempt could not be matched to a session.
    TLogClient client = LogClient();
    client.Session = sessionID;
    Log(lcWarning, leNoSession, "Re-connection rejected, session not found", client);
    BeginReply(KELVOR_REMOTECONNECT);
    EndReply();
    return false;
  }
  SetSession(std::move(session), user);
  // Must follow SetSession, which supplies the user name tested here. On refusal FCountsUser stays
  // false, so Reset gives back no count, but it does detach the session taken up above.
  if (!Core().Configuration().CheckUserMaxConnections(SessionUserName())) {
    RefuseConnection(KELVOR_REMOTEMAXCONNECT, leMaxConnect, "Connection rejected, max user connections reached");
    return false;
  }
  // From here the user's place is this connection's to give back, which ReleaseUserCount does.
  FCountsUser = true;
  FCountedUser = SessionUserName();
  // Only a mark: the cursors are brought back by the next request that is not nested in a
  // callback, once HandleReceive has locked the session.
  FResynchCursors = true;
  UseConfiguredLimits();
  Log(lcInformation, leReconnect, "Re-connection accepted");
  BeginReply();
  EndReply();
  return true;
}

void TServerConnection::Login() {
  AnsiString user;
  AnsiString password;
  // False leads to the same branch as a wrong password, and LoginUser is then not called at all.
  bool readable = false;
  try {
    // Credentials that decipher to nonsense (a client with another key) are
    // an invalid login like any other.
    readable = ReadCredentials(user, password);
  } catch (const std::exception& e) {
    BuildErrorReply(e);
    return;
  }
  TConfiguration& configuration = Core().Configuration();
  // Tested before the password, so a login refused because logins are denied does not count as an
  // invalid attempt.
  if (configuration.DenyLogins()) {
    RefuseLogin(user, KELVOR_REMOTENOLOGIN, leLoginDenied, "Login denied");
  } else if (RefuseWaitingLogin(user)) {
    // This refusal and the invalid login below raise the same tally. With MaxLoginAttempts at 3,
    // the first two failures give 1 and 2 and leave the connection open; the third gives 3 and
    // closes it after the reply. A valid login does not set the tally back.
    if (++FInvalidLogins >= Core().Options().MaxLoginAttempts) SetCloseAfterSend();
  } else if (!readable || !configuration.LoginUser(user, password)) {
    RefuseLogin(user, KELVOR_REMOTEINVLOGIN, leInvalidLogin, "Invalid login");
    CountInvalidLogin(user);
    // Guessing is slow: a connection gets a few tries, then is closed.
    if (++FInvalidLogins >= Core().Options().MaxLoginAttempts) SetCloseAfterSend();
  } else {
    CountValidLogin(user);
    // A second login on the connection gives back the first one's count.
    ReleaseUserCount();
    // A session that is already logged in holds its place and skips this test, so logging in again
    // cannot be refused for the server's total.
    if (!Session()->LoggedIn() && !Core().Sessions().CheckMaxConnections()) {
      // Sessions that have not logged in hold no place: the check is made again here.
      RefuseLogin(user, KELVOR_REMOTEMAXCONNECT, leMaxConnect, "Connection rejected, max connections reached");
    } else if (!configuration.CheckUserMaxConnections(user)) {
      // The earlier count was given back above, so a user limited to one connection can log in
      // again on it without being blocked by their own count. After a refusal FCountsUser is false
      // and nothing remains to be released.
      RefuseLogin(user, KELVOR_REMOTEMAXCONNECT, leMaxConnect, "Connection rejected, max user connections reached");
    } else {
      FCountsUser = true;
      FCountedUser = user;
      Core().Sessions().LoginServerSession(ServerSession(), user);
      SetSessionUserName(user);
      UseConfiguredLimits();
      Log(lcInformation, leLogin, "Login");
      BeginReply();
      EndReply();
    }
  }
  // The branches above fall through to this line rather than return, so the password bytes are
  // overwritten after a refused login as well as an accepted one. An early return added to one of
  // them would skip this.
  WipeBytes(password.data(), password.size());
}

void TServerConnection::Logout() {
  Log(lcInformation, leLogout, "Logout");
  ReleaseUserCount();
  if (Session() != nullptr) {
    // Removing the session closes this connection; there is no reply.
    Core().Sessions().RemoveServerSession(SessionID());
    // With no session left on the connection, Reset does not try to keep one for a reconnect. That
    // is the difference between logging out and merely losing the connection.
    SetSession(nullptr);
  }
  // Also reached without a session, when nothing has been removed and the connection still has to
  // be closed.
  CloseConnection();
}

// ---- Session settings and in-memory tables -------------------------------------------------

void TServerConnection::SessionParams() {
  TDataSession& session = ServerSession().DataSession();
  // The whole request is read before the first setting changes, so an error while reading leaves
  // the session's settings as they were.
  const TWireSessionParams params = TWireSessionParams::Read(Request());
  session.SetForceBufferFlush(params.ForceBufferFlush);
  session.SetStrictChangeDetection(params.StrictChangeDetection);
  session.SetLockRetries(params.LockRetries);
  session.SetLockWait(params.LockWait);
  // Whatever value arrives other than lpOptimistic becomes lpPessimistic, so the session never
  // receives a lock protocol outside these two.
  session.SetLockProtocol(params.LockProtocol == lpOptimistic ? lpOptimistic : lpPessimistic);
  session.SetProgress(params.Progress);
  BeginReply();
  EndReply();
}

void TServerConnection::DeleteMemoryTables() {
  // The computer name is read but not used: a session removes only its own
  // in-memory tables, never another client's.
  Request().UnpackString();
  Core().DeleteMemoryTables(ServerSession().MemoryFolder());
  BeginReply();
  EndReply();
}

// ---- Databases --------------------------------------------------------------------------

void TServerConnection::RaiseInvalidRequest() { Core().Engine().RaiseError(KELVOR_REMOTEINVREQUEST); }

// Compares addresses only and never follows the pointer. CloseDatabase relies on this when it asks
// about a database that its close may just have freed.
bool TServerConnection::HasOpenDatabase(const TDataDirectory* Database) {
  const auto& open = ServerSession().DataSession().DataDirectoryList();
  return std::any_of(open.begin(), open.end(), [&](const auto& Directory) { return Directory.get() == Database; });
}

// Takes the handle from the request's current position, so a handler must call it before reading
// the fields that follow the handle.
TDataDirectory& TServerConnection::DatabaseParam() {
  const auto handle = Request().UnpackValue<int32_t>();
  auto* database = static_cast<TDataDirectory*>(ServerSession().Handles().Find(THandleKind::Database, handle));
  // The handle must be known as a database handle and its database must still be in the session's
  // open list. The dereference below depends on RaiseInvalidRequest not returning.
  if (database == nullptr || !HasOpenDatabase(database)) RaiseInvalidRequest();
  return *database;
}

void TServerConnection::PackNames(const std::vector<AnsiString>& Names) { wirestream::PutNames(Reply(), Names); }

void TServerConnection::GetTableNames() {
  TDataDirectory& database = DatabaseParam();
  std::vector<AnsiString> names;
  // The list is gathered before the reply is begun, so an error here still goes out as a plain
  // error reply.
  database.ListTableNames(names, false);
  BeginReply();
  PackNames(names);
  EndReply();
}

void TServerConnection::OpenDatabase() {
  const TWireOpenDatabase open = TWireOpenDatabase::Read(Request(), Client().Version);
  const AnsiString& name = open.Name;
  const bool keepTablesOpen = open.KeepTablesOpen;
  TServerSession& session = ServerSession();
  TConfiguration& configuration = Core().Configuration();
  TDataDirectory* database = nullptr;
  if (IsMemoryDatabaseName(name)) {
    // Whatever form of the in-memory name the client sent, the database is opened as "Memory" on
    // the session's own folder, with no configuration lookup.
    database = &session.DataSession().OpenDataDirectory(
        "Memory", session.MemoryFolder(), {.KeepSharedTablesOpen = keepTablesOpen, .NoRemoteCall = true});
    database->SetServerRights(TConfiguration::GetAdminRights());
  } else {
    AnsiString path;
    // The lookup goes by user as well as by name, and also supplies the path: the client names a
    // database and never chooses the server's folder.
    if (!configuration.CheckForDatabase(SessionUserName(), name, path))
      Core().Engine().RaiseError(KELVOR_REMOTENODB, TErrorContext().WithDatabase(name));
    database = &session.DataSession().OpenDataDirectory(
        name, path, {.KeepSharedTablesOpen = keepTablesOpen, .NoRemoteCall = true, .CompareNames = true});
    // These are the bits that the check-rights callback set in BindEngineSession tests later, so
    // they must be in place before the client works with the database.
    database->SetServerRights(configuration.GetDatabaseRights(SessionUserName(), name));
  }
  // Until Done is called, an error closes the database again. Otherwise a failure while making the
  // handle or the reply would leave it open with no handle at the client to close it by.
  TUndoOnError close([&] { session.DataSession().CloseDataDirectory(database, true); });
  const int32_t handle = session.Handles().HandleOf(THandleKind::Database, database);
  BeginReply();
  TWireOpenedDatabase{.Handle = handle, .ReadOnly = database->ReadOnly()}.Pack(Reply());
  EndReply();
  // The reply now holds the handle, so closing is left to the client's own request or the end of
  // the session.
  close.Done();
}

void TServerConnection::CloseDatabase() {
  TDataDirectory& database = DatabaseParam();
  TServerSession& session = ServerSession();
  // Its last close frees the database: the client's cursors and statements
  // on it go first.
  if (database.UseCount() == 1) session.Handles().FreeOwned(&database);
  session.DataSession().CloseDataDirectory(&database, true);
  // The reference may no longer point to a live object, so only its address is used. If the client
  // opened the database twice, the first close leaves it in the list and its handle stays valid;
  // the second removes it and the handle is forgotten.
  if (!HasOpenDatabase(&database)) session.Handles().Forget(THandleKind::Database, &database);
  BeginReply();
  EndReply();
}

void TServerConnection::Passwords(uint16_t Code) {
  TDataSession& session = ServerSession().DataSession();
  // RunHandler sends three codes here, so the last branch stands for REQUEST_DELALLPASSWORDS, and
  // it reads no string from the request.
  if (Code == REQUEST_ADDPASSWORD)
    session.AddPassword(Request().UnpackString());
  else if (Code == REQUEST_DELPASSWORD)
    session.DeletePassword(Request().UnpackString());
  else
    session.DeleteAllPasswords();
  BeginReply();
  EndReply();
}

void TServerConnection::Transactions(uint16_t Code) {
  TDataDirectory& database = DatabaseParam();
  if (Code == REQUEST_STARTTRANS) {
    // The table list is read according to the client's version, because its form in the request
    // depends on it.
    database.StartTransaction(true, wiretransaction::ReadTables(Request(), Client().Version));
  } else if (Code == REQUEST_COMMITTRANS) {
    // The server always releases the transaction's locks.
    const TWireCommit commit = TWireCommit::Read(Request());
    database.CommitTransaction({.ForceFlush = commit.ForceFlush, .NoRemoteCall = true});
  } else {
    // The only code left is REQUEST_ROLLBACKTRANS, as RunHandler sends just three codes here. A
    // fourth one routed to this method would roll back unless it got its own branch.
    database.RollbackTransaction(true);
  }
  BeginReply();
  EndReply();
}

// ---- Backups ----------------------------------------------------------------------------

AnsiString TServerConnection::ClientFileFolder(TDataDirectory& Database) {
  // An in-memory database keeps its client-named files in the server's temporary directory, made
  // absolute; another database keeps them in its own directory.
  return Database.InMemory() ? AbsolutePath(Core().Configuration().TemporaryDirectory())
                             : Database.Directory();
}

void TServerConnection::RaiseFileNotAuthorized(TDataDirectory& Database) {
  Core().Engine().RaiseError(KELVOR_REMOTENOTAUTH,
                             TErrorContext().WithDatabase(Database.Name()).WithUser(SessionUserName()));
}

AnsiString TServerConnection::BackupPath(TDataDirectory& Database, const AnsiString& FileName) {
  const AnsiString folder = ClientFileFolder(Database);
  const std::optional<AnsiString> path = PathInsideFolder(folder, FileName);
  // Two tests: the name must give a path within the folder, and that path must then also stay
  // inside it. The first has to come first, since the second dereferences its result.
  if (!path || !PathStaysInsideFolder(folder, *path)) RaiseFileNotAuthorized(Database);
  return *path;
}

TFilePlace TServerConnection::BackupPlace(TDataDirectory& Database, const AnsiString& FileName) {
  TFilePlace place = TFilePlace::Inside(ClientFileFolder(Database), FileName);
  // A refused place is turned into an error here, so Backup, BackupInfo and Restore can use the
  // result without testing it again.
  if (place.Refused()) RaiseFileNotAuthorized(Database);
  return place;
}

namespace {

// Relays a database's stepped progress and log lines as one-way callback
// messages while a backup or restore runs.
class TBackupReports {
 public:
  TBackupReports(TDataDirectory& Database, void* Connection, bool SteppedProgress, bool Log,
                 pSteppedProgressCallback Progress, pLogCallback LogLine)
      : FDatabase(Database) {
    // A callback is set only if the client asked for it, so a client that wants just log lines
    // gets no progress messages.
    if (SteppedProgress) FDatabase.SetSteppedProgressCallback(Connection, Progress);
    if (Log) FDatabase.SetLogCallback(Connection, LogLine);
  }
  // Both callbacks are cleared whether or not they were set, and also when the backup or restore
  // raises. The database can outlive the operation and must not go on calling into this
  // connection.
  ~TBackupReports() {
    FDatabase.SetSteppedProgressCallback(nullptr, nullptr);
    FDatabase.SetLogCallback(nullptr, nullptr);
  }
  // Copying is barred because the first copy destroyed would clear the callbacks while the other
  // was still meant to report.
  TBackupReports(const TBackupReports&) = delete;
  TBackupReports& operator=(const TBackupReports&) = delete;

 private:
  TDataDirectory& FDatabase;
};

}  // namespace

void TServerConnection::RelaySteppedProgress(void* ClientData, const AnsiString& StatusText, uint16_t PercentDone) {
  TRemoteCallback message;
  message.Type = ctSteppedProgress;
  message.Text = StatusText;
  message.PercentDone = PercentDone;
  // The result is ignored, as nothing is asked of the client here, unlike the password callback,
  // which acts on the answer.
  ConnectionOf(ClientData).SendCallback(message);
}

void TServerConnection::RelayLog(void* ClientData, const AnsiString& LogText) {
  TRemoteCallback message;
  message.Type = ctLog;
  message.Text = LogText;
  ConnectionOf(ClientData).SendCallback(message);
}

void TServerConnection::Backup() {
  TDataDirectory& database = DatabaseParam();
  const TWireBackup backup = TWireBackup::Read(Request(), REQUEST_BACKUP);
  // Checked before the file name is resolved, so a user without the backup right is refused
  // whatever name was sent.
  ServerSession().DataSession().DoCheckRights(database, drBackup);
  const TFilePlace place = BackupPlace(database, backup.FileName);
  bool done;
  {
    // The inner scope ends the reporting before the reply is begun, so no progress or log message
    // can fall in the middle of it.
    TBackupReports reports(
        database, this, backup.SendProgress, backup.SendLog, &RelaySteppedProgress, &RelayLog);
    // The level from the client is capped at 9: 12 becomes 9, while 6 stays 6.
    done = database.Backup(place, backup.Description, std::min<uint8_t>(backup.Compression, 9), backup.Tables,
                           backup.SendProgress, backup.SendLog);
  }
  BeginReply();
  // A backup that reports failure without raising is still a normal reply, with 0 in place of 1;
  // the client has to look at the value.
  Reply().PackValue<uint8_t>(done ? 1 : 0);
  EndReply();
}

void TServerConnection::BackupInfo() {
  TDataDirectory& database = DatabaseParam();
  const AnsiString fileName = Request().UnpackString();
  // Reading a backup's details takes the restore right, not the backup right. The file name is
  // read before this because it follows the handle in the request.
  ServerSession().DataSession().DoCheckRights(database, drRestore);
  TWireBackupInfo info;
  info.Done =
      database.BackupInfo(BackupPlace(database, fileName), info.Description, info.BackupTime, info.Tables);
  BeginReply();
  info.Pack(Reply());
  EndReply();
}

void TServerConnection::Restore() {
  TDataDirectory& database = DatabaseParam();
  const TWireBackup restore = TWireBackup::Read(Request(), REQUEST_RESTORE);
  ServerSession().DataSession().DoCheckRights(database, drRestore);
  const TFilePlace place = BackupPlace(database, restore.FileName);
  bool done;
  {
    TBackupReports reports(
        database, this, restore.SendProgress, restore.SendLog, &RelaySteppedProgress, &RelayLog);
    // Restore shares its request type with Backup but passes on neither a description nor a
    // compression level.
    done = database.Restore(place, restore.Tables, restore.SendProgress, restore.SendLog);
  }
  BeginReply();
  Reply().PackValue<uint8_t>(done ? 1 : 0);
  EndReply();
}

// ---- Users, lists and information -------------------------------------------------------

void TServerConnection::ChangeOwnPassword() {
  const AnsiString user = Request().UnpackString();
  AnsiString password = Request().UnpackString();
  // The name must be the session's own user; otherwise the && stops before the password is
  // changed. Both failures end in the same KELVOR_REMOTENOUSER error.
  const bool changed = SameTextAnsiCase(user, SessionUserName()) &&
                       Core().Configuration().ModifyUserPassword(SessionUserName(), password);
  // Wiped before the result is tested, because raising the error would skip a wipe placed after
  // it.
  WipeBytes(password.data(), password.size());
  if (!changed) Core().Engine().RaiseError(KELVOR_REMOTENOUSER, TErrorContext().WithUser(user));
  BeginReply();
  EndReply();
}

void TServerConnection::GetNames(uint16_t Code) {
  std::vector<AnsiString> names;
  if (Code == REQUEST_GETDBNAMES)
    Core().Configuration().GetDatabaseList(SessionUserName(), true, names);
  else
    Core().Configuration().GetProcedureList(SessionUserName(), true, names);
  BeginReply();
  PackNames(names);
  EndReply();
}

void TServerConnection::GetDatabaseUser() {
  const AnsiString database = Request().UnpackString();
  const AnsiString user = TWireRightsEntry::Read(Request(), REQUEST_GETDBUSER).User;
  TConfiguration& configuration = Core().Configuration();
  // One error serves two cases, a name that is not the session's own and a user not found for the
  // database, so the client cannot tell them apart.
  const auto noUser = [&] {
    Core().Engine().RaiseError(KELVOR_REMOTENODBUSER, TErrorContext().WithDatabase(database).WithUser(user));
  };
  // Comes before the database lookup, so asking about another user gives the same answer whether
  // or not the database exists.
  if (!SameTextAnsiCase(user, SessionUserName())) noUser();
  if (!configuration.DatabaseExists(database))
    Core().Engine().RaiseError(KELVOR_REMOTENODB, TErrorContext().WithDatabase(database));
  int32_t rights = 0;
  if (!configuration.MatchDatabaseUser(database, user, rights)) noUser();
  BeginReply();
  Reply().PackValue<int32_t>(rights);
  EndReply();
}

void TServerConnection::ServerInformation(uint16_t Code) {
  BeginReply();
  switch (Code) {
    case REQUEST_GETSERVERNAME: Reply().PackString(Core().Options().Name); break;
    case REQUEST_GETSERVERDESC: Reply().PackString(Core().Options().Description); break;
    case REQUEST_GETDATETIME: Reply().PackValue<double>(Core().Now()); break;
    // RunHandler sends four codes here, so the default is REQUEST_GETUTCDATETIME. Like the
    // server's own time above it, the value is sent as a double.
    default: Reply().PackValue<double>(UTCNow()); break;
  }
  EndReply();
}

}  // namespace kelvor
