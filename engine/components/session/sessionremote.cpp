// Session components: remote procedures, server administration and the
// answers to the remote link's callbacks. Every administration call needs an
// active session; on a remote one it is one request of the server's
// administration port (the server's refusal raised as its engine error), on a
// local session it sends nothing and gives the empty answer.

#include "components/base/texts.h"
#include "components/engine/engineinstance.h"
#include "components/params/kelvorparams.h"
#include "components/session/session.h"
#include "foundation/database/paramlist.h"
#include "foundation/database/remoteadmin.h"
#include "foundation/database/remoteprocedure.h"
#include "foundation/text/stringroutines.h"
#include "foundation/text/valuetext.h"
#include "platform/data/core/ansitext.h"
#include "platform/data/core/exceptions.h"
#include "platform/data/core/strings.h"
#include "platform/data/db/session.h"

namespace kelvor::components {

using platform::FromAnsi;
using platform::ToAnsi;

// Serves requests that bring back no data. Its steps run in a fixed order: the session check comes
// first, so an inactive session leaves the lists alone, and clearing comes before the raise, so a
// caller that catches the remote error finds its lists empty. A local session returns quietly with
// the lists emptied. With no argument there is nothing to clear.
void TKELVORSession::RemoteRequest(std::initializer_list<platform::TStrings*> Lists) {
  CheckActive();
  for (platform::TStrings* list : Lists) list->Clear();
  if (FHandle->IsRemote()) FHandle->RaiseRemoteUnavailable();
}

// ---- Remote procedures ------------------------------------------------------------------------

TKELVORParam* TKELVORSession::RemoteParamByName(const QString& Value) const { return FRemoteParams->ParamByName(Value); }

// The procedure's results replace the parameters; a local session runs no
// procedure, so they become none.
void TKELVORSession::CallRemoteProcedure(const QString& ProcedureName) {
  // Has to come before the parameters are read and FHandle is dereferenced below.
  CheckActive();
  // A named local, because the call below is handed pointers taken from this block and the block
  // must outlive it. The results go to a separate list, so a call that raises leaves FRemoteParams
  // with the values the caller set.
  const TEngineParamBlock params = FRemoteParams->ToEngineValues();
  TWireParamList results;
  // The kelvor:: prefix is required: an unqualified name would find this member function first,
  // and the free function in the outer namespace would stay hidden.
  kelvor::CallRemoteProcedure(*FHandle, ToAnsi(ProcedureName), params.Count(), params.Definitions(), params.Buffer(),
                              results);
  // This array points at the definitions held by results, so results has to stay in scope until
  // FromEngineValues has read them. With no results the count is 0 and no pointer is followed.
  const std::vector<const TFieldDefinition*> definitions = results.DefinitionPointers();
  FRemoteParams->FromEngineValues(results.Count(), definitions.data(), results.Buffer());
}

// Does not call CheckActive as its neighbours do: it tests for an acquired handle itself, so
// calling it without one is silently ignored rather than raised. The same holds when the engine is
// not running as a server, and Abort then keeps the caller's value.
void TKELVORSession::SendProcedureProgress(const QString& Status, uint16_t PercentDone, bool& Abort) {
  (void)Status, (void)PercentDone, (void)Abort;
  // Only a server procedure has a client to report to, over the remote link.
  if (FAcquiredHandle && FHandle != nullptr && EngineInstance().Settings().EngineType == TEngineType::etServer)
    FHandle->RaiseRemoteUnavailable();
}

void TKELVORSession::RemoveAllRemoteMemoryTables() { RemoteRequest(); }

// ---- Server administration ------------------------------------------------------------------

TRemoteAdministration TKELVORSession::Administration() {
  // The check guards the dereference on the next line. Callers rely on this order too: once
  // Administration() has returned they use FHandle without testing it again.
  CheckActive();
  return TRemoteAdministration(*FHandle);
}

// Common path of the methods that list names. Get makes the one request that differs between them
// and fills a vector of ANSI names; List itself is touched just before and after. If Get raises,
// List is therefore empty and not half filled, and if it finds nothing, List stays empty.
void TKELVORSession::RemoteNames(platform::TStrings& List,
                                 const std::function<void(TRemoteAdministration&, std::vector<AnsiString>&)>& Get) {
  // Done before Administration(), so even the error for an inactive session leaves the caller with
  // an empty list. GetRemoteConfig uses the opposite order.
  List.Clear();
  TRemoteAdministration admin = Administration();
  std::vector<AnsiString> names;
  Get(admin, names);
  AddNames(List, names);
}

// ---- Users ------------------------------------------------------------------------------------

void TKELVORSession::GetRemoteUserNames(platform::TStrings& List) {
  RemoteNames(List, [](TRemoteAdministration& Admin, std::vector<AnsiString>& Names) {
    Admin.GetRemoteUserNames(Names);
  });
}

// The two kinds of output travel differently. IsAdministrator and MaxConnections are handed to the
// request directly, while the description arrives as ANSI text in a local and is converted once
// the request has returned. A request that raises thus leaves UserDescription as it was.
void TKELVORSession::GetRemoteUser(const QString& UserName, QString& UserDescription, bool& IsAdministrator,
                                   uint16_t& MaxConnections) {
  // Comes before the IsRemote test because it also checks that the session is active, which makes
  // FHandle usable on the next line.
  TRemoteAdministration admin = Administration();
  if (!FHandle->IsRemote()) return;  // the caller's values kept as they are
  AnsiString description;
  admin.GetRemoteUser(ToAnsi(UserName), description, IsAdministrator, MaxConnections);
  UserDescription = FromAnsi(description);
}

// Texts cross to the engine as ANSI, converted for this call alone; the flag and the connection
// limit pass through as given. The temporary administration object and the converted strings last
// until the end of the statement, so the request can use them throughout.
void TKELVORSession::AddRemoteUser(const QString& UserName, const QString& UserPassword,
                                   const QString& UserDescription, bool IsAdministrator, uint16_t MaxConnections) {
  Administration().AddRemoteUser(ToAnsi(UserName), ToAnsi(UserPassword), ToAnsi(UserDescription), IsAdministrator,
                                 MaxConnections);
}

void TKELVORSession::ModifyRemoteUser(const QString& UserName, const QString& UserPassword,
                                      const QString& UserDescription, bool IsAdministrator,
                                      uint16_t MaxConnections) {
  Administration().ModifyRemoteUser(ToAnsi(UserName), ToAnsi(UserPassword), ToAnsi(UserDescription),
                                    IsAdministrator, MaxConnections);
}

void TKELVORSession::ModifyRemoteUserPassword(const QString& UserName, const QString& UserPassword) {
  Administration().ModifyRemoteUserPassword(ToAnsi(UserName), ToAnsi(UserPassword));
}

void TKELVORSession::DeleteRemoteUser(const QString& UserName) {
  Administration().DeleteRemoteUser(ToAnsi(UserName));
}

// ---- Databases --------------------------------------------------------------------------------

void TKELVORSession::GetRemoteDatabaseNames(platform::TStrings& List) {
  RemoteNames(List, [](TRemoteAdministration& Admin, std::vector<AnsiString>& Names) {
    Admin.GetRemoteDatabaseNames(Names);
  });
}

// Both texts are assigned after the request has succeeded, so a refusal leaves the pair as the
// caller passed it, with no mix of old and new.
void TKELVORSession::GetRemoteDatabase(const QString& DatabaseName, QString& DatabaseDescription,
                                       QString& ServerPath) {
  TRemoteAdministration admin = Administration();
  // Without this return a local session would go on to overwrite the caller's two texts with the
  // empty locals below.
  if (!FHandle->IsRemote()) return;
  AnsiString description;
  AnsiString path;
  admin.GetRemoteDatabase(ToAnsi(DatabaseName), description, path);
  DatabaseDescription = FromAnsi(description);
  ServerPath = FromAnsi(path);
}

void TKELVORSession::AddRemoteDatabase(const QString& DatabaseName, const QString& DatabaseDescription,
                                       const QString& ServerPath) {
  Administration().AddRemoteDatabase(ToAnsi(DatabaseName), ToAnsi(DatabaseDescription), ToAnsi(ServerPath));
}

void TKELVORSession::ModifyRemoteDatabase(const QString& DatabaseName, const QString& DatabaseDescription,
                                          const QString& ServerPath) {
  Administration().ModifyRemoteDatabase(ToAnsi(DatabaseName), ToAnsi(DatabaseDescription), ToAnsi(ServerPath));
}

void TKELVORSession::DeleteRemoteDatabase(const QString& DatabaseName) {
  Administration().DeleteRemoteDatabase(ToAnsi(DatabaseName));
}

void TKELVORSession::GetRemoteDatabaseUserNames(const QString& DatabaseName, platform::TStrings& List) {
  // Converted once, outside the lambda. Capturing it by reference is sound because RemoteNames
  // runs the lambda before it returns and does not keep it.
  const AnsiString database = ToAnsi(DatabaseName);
  RemoteNames(List, [&database](TRemoteAdministration& Admin, std::vector<AnsiString>& Names) {
    Admin.GetRemoteDatabaseUserNames(database, Names);
  });
}

// UserRights is both input and output. There is no IsRemote test here as in GetRemoteDatabase; the
// starting value of the mask does that work.
void TKELVORSession::GetRemoteDatabaseUser(const QString& DatabaseName, const QString& AuthorizedUser,
                                           TDatabaseRights& UserRights) {
  // Starts from the caller's rights rather than 0, so if the call leaves the mask untouched, the
  // conversion back yields the rights that came in instead of an empty set. The request takes a
  // signed 32-bit mask while the conversion functions use an unsigned one, hence the casts in both
  // directions.
  int32_t mask = static_cast<int32_t>(DatabaseRightsToMask(UserRights));
  Administration().GetRemoteDatabaseUser(ToAnsi(DatabaseName), ToAnsi(AuthorizedUser), mask);
  UserRights = DatabaseRightsFromMask(static_cast<uint32_t>(mask));
}

void TKELVORSession::AddRemoteDatabaseUser(const QString& DatabaseName, const QString& AuthorizedUser,
                                           TDatabaseRights RightsToAssign) {
  // The set of rights is packed into one integer mask, the form the request takes;
  // GetRemoteDatabaseUser does the reverse with the same pair of conversions.
  Administration().AddRemoteDatabaseUser(ToAnsi(DatabaseName), ToAnsi(AuthorizedUser),
                                         static_cast<int32_t>(DatabaseRightsToMask(RightsToAssign)));
}

void TKELVORSession::ModifyRemoteDatabaseUser(const QString& DatabaseName, const QString& AuthorizedUser,
                                              TDatabaseRights RightsToAssign) {
  Administration().ModifyRemoteDatabaseUser(ToAnsi(DatabaseName), ToAnsi(AuthorizedUser),
                                            static_cast<int32_t>(DatabaseRightsToMask(RightsToAssign)));
}

void TKELVORSession::DeleteRemoteDatabaseUser(const QString& DatabaseName, const QString& AuthorizedUser) {
  Administration().DeleteRemoteDatabaseUser(ToAnsi(DatabaseName), ToAnsi(AuthorizedUser));
}

// ---- Procedures -------------------------------------------------------------------------------

void TKELVORSession::GetRemoteProcedureNames(platform::TStrings& List) {
  RemoteNames(List, [](TRemoteAdministration& Admin, std::vector<AnsiString>& Names) {
    Admin.GetRemoteProcedureNames(Names);
  });
}

void TKELVORSession::GetRemoteProcedure(const QString& ProcedureName, QString& ProcedureDescription) {
  TRemoteAdministration admin = Administration();
  // A local session leaves here, so ProcedureDescription keeps its value instead of becoming
  // empty.
  if (!FHandle->IsRemote()) return;
  AnsiString description;
  admin.GetRemoteProcedure(ToAnsi(ProcedureName), description);
  ProcedureDescription = FromAnsi(description);
}

void TKELVORSession::AddRemoteProcedure(const QString& ProcedureName, const QString& ProcedureDescription) {
  Administration().AddRemoteProcedure(ToAnsi(ProcedureName), ToAnsi(ProcedureDescription));
}

void TKELVORSession::ModifyRemoteProcedure(const QString& ProcedureName, const QString& ProcedureDescription) {
  Administration().ModifyRemoteProcedure(ToAnsi(ProcedureName), ToAnsi(ProcedureDescription));
}

void TKELVORSession::DeleteRemoteProcedure(const QString& ProcedureName) {
  Administration().DeleteRemoteProcedure(ToAnsi(ProcedureName));
}

void TKELVORSession::GetRemoteProcedureUserNames(const QString& ProcedureName, platform::TStrings& List) {
  // Must outlive the RemoteNames call, since the lambda holds a reference to it.
  const AnsiString procedure = ToAnsi(ProcedureName);
  RemoteNames(List, [&procedure](TRemoteAdministration& Admin, std::vector<AnsiString>& Names) {
    Admin.GetRemoteProcedureUserNames(procedure, Names);
  });
}

void TKELVORSession::GetRemoteProcedureUser(const QString& ProcedureName, const QString& AuthorizedUser,
                                            TProcedureRights& UserRights) {
  // Same scheme as for database rights, but with the procedure conversions. The two mask types are
  // not interchangeable, so keep each with its own pair of functions.
  int32_t mask = static_cast<int32_t>(ProcedureRightsToMask(UserRights));
  Administration().GetRemoteProcedureUser(ToAnsi(ProcedureName), ToAnsi(AuthorizedUser), mask);
  UserRights = ProcedureRightsFromMask(static_cast<uint32_t>(mask));
}

void TKELVORSession::AddRemoteProcedureUser(const QString& ProcedureName, const QString& AuthorizedUser,
                                            TProcedureRights RightsToAssign) {
  Administration().AddRemoteProcedureUser(ToAnsi(ProcedureName), ToAnsi(AuthorizedUser),
                                          static_cast<int32_t>(ProcedureRightsToMask(RightsToAssign)));
}

void TKELVORSession::ModifyRemoteProcedureUser(const QString& ProcedureName, const QString& AuthorizedUser,
                                               TProcedureRights RightsToAssign) {
  Administration().ModifyRemoteProcedureUser(ToAnsi(ProcedureName), ToAnsi(AuthorizedUser),
                                             static_cast<int32_t>(ProcedureRightsToMask(RightsToAssign)));
}

void TKELVORSession::DeleteRemoteProcedureUser(const QString& ProcedureName, const QString& AuthorizedUser) {
  Administration().DeleteRemoteProcedureUser(ToAnsi(ProcedureName), ToAnsi(AuthorizedUser));
}

// ---- Scheduled events -------------------------------------------------------------------------

void TKELVORSession::GetRemoteEventNames(platform::TStrings& List) {
  RemoteNames(List, [](TRemoteAdministration& Admin, std::vector<AnsiString>& Names) {
    Admin.GetRemoteEventNames(Names);
  });
}

void TKELVORSession::GetRemoteEvent(const QString& EventName, TServerEventSchedule& Schedule,
                                    double& EventLastRun) {
  TRemoteAdministration admin = Administration();
  // On a local session both Schedule and EventLastRun stay as the caller set them.
  if (!FHandle->IsRemote()) return;
  // The engine has its own schedule type, so the answer is received here and translated
  // afterwards. EventLastRun needs no translation and is written by the request directly.
  TEventSchedule remote;
  admin.GetRemoteEvent(ToAnsi(EventName), remote, EventLastRun);
  Schedule = ScheduleFromEngine(remote);
}

void TKELVORSession::AddRemoteEvent(const QString& EventName, const TServerEventSchedule& Schedule) {
  // ScheduleToEngine is the counterpart of the ScheduleFromEngine call in GetRemoteEvent; a field
  // added to the schedule has to be carried by both, or it is lost on a read followed by a modify.
  Administration().AddRemoteEvent(ToAnsi(EventName), ScheduleToEngine(Schedule));
}

void TKELVORSession::ModifyRemoteEvent(const QString& EventName, const TServerEventSchedule& Schedule) {
  Administration().ModifyRemoteEvent(ToAnsi(EventName), ScheduleToEngine(Schedule));
}

void TKELVORSession::DeleteRemoteEvent(const QString& EventName) {
  Administration().DeleteRemoteEvent(ToAnsi(EventName));
}

// ---- The server -------------------------------------------------------------------------------

// Both address lists are cleared first, as on the engine's own server.
void TKELVORSession::GetRemoteConfig(TServerConfigValues& Config, platform::TStrings& AuthorizedAddresses,
                                     platform::TStrings& BlockedAddresses) {
  // Runs before the lists are cleared, so an inactive session raises with both lists still intact.
  TRemoteAdministration admin = Administration();
  AuthorizedAddresses.Clear();
  BlockedAddresses.Clear();
  // A local session ends with two empty lists but an unchanged Config.
  if (!FHandle->IsRemote()) return;
  TServerConfig remote;
  std::vector<AnsiString> authorized;
  std::vector<AnsiString> blocked;
  // All three answers land in locals first. If the request raises, Config keeps its old values and
  // the lists stay empty, since nothing is copied to the caller until it returns.
  admin.GetRemoteConfig(remote, authorized, blocked);
  Config = ConfigFromEngine(remote);
  AddNames(AuthorizedAddresses, authorized);
  AddNames(BlockedAddresses, blocked);
}

void TKELVORSession::ModifyRemoteConfig(const TServerConfigValues& Config,
                                        const platform::TStrings& AuthorizedAddresses,
                                        const platform::TStrings& BlockedAddresses) {
  // The settings and both address lists go out together in one request, so a caller changing a
  // single setting passes the lists along as well, usually as read by GetRemoteConfig.
  Administration().ModifyRemoteConfig(ConfigToEngine(Config), AnsiNames(AuthorizedAddresses),
                                      AnsiNames(BlockedAddresses));
}

int32_t TKELVORSession::GetRemoteLogCount() { return Administration().GetRemoteLogCount(); }

TLogRecord TKELVORSession::GetRemoteLogRecord(int32_t Number) { return Administration().GetRemoteLogRecord(Number); }

void TKELVORSession::StartRemoteServer() { Administration().StartRemoteServer(); }
void TKELVORSession::StopRemoteServer() { Administration().StopRemoteServer(); }

QString TKELVORSession::GetRemoteEngineVersion() {
  // Needed here because this method asks FHandle directly and does not go through
  // Administration(), which would have made the check.
  CheckActive();
  // The version is padded on the right with zeros to four characters, so that the decimals line
  // up: a text of 4.5 becomes 4.50, while 4.25 already has four and stays. With build number 7 the
  // first gives "4.50 Build 7".
  return FromAnsi(PadRight(CurrencyToEngineText(FHandle->RemoteEngineVersion()), 4, '0')) +
         QStringLiteral(" Build ") + QString::number(FHandle->RemoteEngineBuildNumber());
}

double TKELVORSession::GetRemoteDateTime() { return Administration().GetRemoteDateTime(); }
double TKELVORSession::GetRemoteUTCDateTime() { return Administration().GetRemoteUTCDateTime(); }
int64_t TKELVORSession::GetRemoteUpTime() { return Administration().GetRemoteUpTime(); }
double TKELVORSession::GetRemoteMemoryUsage() { return Administration().GetRemoteMemoryUsage(); }
QString TKELVORSession::GetRemoteServerName() { return FromAnsi(Administration().GetRemoteServerName()); }
QString TKELVORSession::GetRemoteServerDescription() {
  return FromAnsi(Administration().GetRemoteServerDescription());
}
QString TKELVORSession::GetRemoteMainAddress() { return FromAnsi(Administration().GetRemoteMainAddress()); }
QString TKELVORSession::GetRemoteAdminAddress() { return FromAnsi(Administration().GetRemoteAdminAddress()); }
int32_t TKELVORSession::GetRemoteMainPort() { return Administration().GetRemoteMainPort(); }
int32_t TKELVORSession::GetRemoteMainThreadCacheSize() { return Administration().GetRemoteMainThreadCacheSize(); }
int32_t TKELVORSession::GetRemoteAdminPort() { return Administration().GetRemoteAdminPort(); }
int32_t TKELVORSession::GetRemoteAdminThreadCacheSize() { return Administration().GetRemoteAdminThreadCacheSize(); }
int32_t TKELVORSession::GetRemoteSessionCount() { return Administration().GetRemoteSessionCount(); }
int32_t TKELVORSession::GetRemoteConnectedSessionCount() {
  return Administration().GetRemoteConnectedSessionCount();
}

// False, Info unchanged, when the server has no such session.
bool TKELVORSession::GetRemoteSessionInfo(int32_t SessionNum, TServerSessionInfo& Info) {
  // Receives the answer in the engine's own type; Info is written after the call has reported
  // success, so a raised error leaves it alone as well.
  TSessionInfo remote;
  if (!Administration().GetRemoteSessionInfo(SessionNum, remote)) return false;
  Info = SessionInfoFromEngine(remote);
  return true;
}

bool TKELVORSession::DisconnectRemoteSession(int32_t SessionID) {
  return Administration().DisconnectRemoteSession(SessionID);
}
bool TKELVORSession::RemoveRemoteSession(int32_t SessionID) { return Administration().RemoveRemoteSession(SessionID); }

// ---- The remote link's callbacks ----------------------------------------------------------------

void TKELVORSession::InstallRemoteCallbacks(TDataSession& Handle) {
  // Turns the untyped pointer back into the session. It is static so that the lambdas below can
  // use it without a capture: the session reaches them through ClientData alone. The cast is valid
  // because each setter is given this, a TKELVORSession pointer; passing a pointer of another type
  // would break it. The session must also stay alive for as long as Handle may call back.
  static constexpr auto self = [](void* ClientData) -> TKELVORSession& {
    return *static_cast<TKELVORSession*>(ClientData);
  };
  Handle.SetLoginCallback(this, [](void* ClientData, AnsiString& User, AnsiString& Pass) {
    TKELVORSession& session = self(ClientData);
    // Must run before the two reads below: RemoteLogin stores what was entered in FHandle, and
    // User and Pass are then taken from there. They are filled even when the login is declined.
    // FHandle has to be set by the time the link asks for a login.
    const bool proceed = session.RemoteLogin();
    User = session.FHandle->UserName();
    Pass = session.FHandle->Password();
    return proceed;
  });
  // The result of RemoteTimeout is dropped here, as with the callbacks that follow; the answer
  // goes back to the link through the reference argument.
  Handle.SetTimeoutCallback(this, [](void* ClientData, bool& StayConnected) {
    self(ClientData).RemoteTimeout(StayConnected);
  });
  Handle.SetSendCallback(this, [](void* ClientData, int32_t Bytes, uint16_t PercentDone) {
    self(ClientData).RemoteSendProgress(Bytes, PercentDone);
  });
  Handle.SetReceiveCallback(this, [](void* ClientData, int32_t Bytes, uint16_t PercentDone) {
    self(ClientData).RemoteReceiveProgress(Bytes, PercentDone);
  });
  Handle.SetTraceCallback(this, [](void* ClientData, const TDataTraceRecord& Record) {
    self(ClientData).RemoteTraceEntry(Record);
  });
  // Two separate answers return by reference: Continue and StopAsking both keep the link's own
  // values unless a handler changes them.
  Handle.SetReconnectCallback(this, [](void* ClientData, bool& Continue, bool& StopAsking) {
    self(ClientData).RemoteReconnect(Continue, StopAsking);
  });
  Handle.SetProcedureProgressCallback(
      this, [](void* ClientData, const AnsiString& Status, uint16_t PercentDone, bool& Abort) {
        self(ClientData).RemoteProcedureProgress(Status, PercentDone, Abort);
      });
}

// Asks for a user name and password, through the handler if one is assigned and the dialog
// otherwise, and returns whether to go on. The entered values are not returned but left in the
// engine session, where the login callback picks them up.
bool TKELVORSession::RemoteLogin() {
  Q_ASSERT(FHandle != nullptr);
  // Starts as true, so a handler that leaves it alone accepts the login; refusing takes an
  // explicit false.
  bool Continue = true;
  // The stored name and password are the starting values, so the handler or dialog can show them
  // or leave them as they are.
  QString userName = FromAnsi(FHandle->UserName());
  QString password = FromAnsi(FHandle->Password());
  // What the handler or the dialog typed reaches the engine session whatever
  // happens next.
  struct TWriteBack {
    TDataSession& Session;
    // References, so the destructor sees the final texts and not those present when writeBack was
    // made. Both strings are declared before writeBack and are therefore destroyed after it;
    // moving them below it would not work.
    const QString &UserName, &Password;
    // Runs on a normal return, on a refused login and when the handler raises an exception.
    ~TWriteBack() {
      Session.SetUserName(ToAnsi(UserName));
      Session.SetPassword(ToAnsi(Password));
    }
  } writeBack{*FHandle, userName, password};
  // An assigned handler replaces the dialog entirely, so a program without a user interface should
  // assign one.
  if (OnRemoteLogin) OnRemoteLogin(this, userName, password, Continue);
  else Continue = platform::RemoteLoginDialog(userName, password);
  // The result is fixed first and writeBack is destroyed next, so the engine session already holds
  // the new values when the caller continues.
  return Continue;
}

// The return value is true with or without a handler and says nothing about the decision, which is
// in StayConnected. With no handler that keeps the value the link passed in.
bool TKELVORSession::RemoteTimeout(bool& StayConnected) {
  if (OnRemoteTimeout) OnRemoteTimeout(this, StayConnected);
  return true;
}

// Without a handler the report is simply dropped. The handler gets no argument through which it
// could stop the transfer.
bool TKELVORSession::RemoteSendProgress(int32_t NumBytes, uint16_t PercentDone) {
  if (OnRemoteSendProgress) OnRemoteSendProgress(this, NumBytes, PercentDone);
  return true;
}

bool TKELVORSession::RemoteReceiveProgress(int32_t NumBytes, uint16_t PercentDone) {
  if (OnRemoteReceiveProgress) OnRemoteReceiveProgress(this, NumBytes, PercentDone);
  return true;
}

// Record is passed on by reference as the link supplied it, so a handler that wants to keep it
// should take a copy.
bool TKELVORSession::RemoteTraceEntry(const TDataTraceRecord& Record) {
  if (OnRemoteTrace) OnRemoteTrace(this, Record);
  return true;
}

bool TKELVORSession::RemoteReconnect(bool& Continue, bool& StopAsking) {
  if (OnRemoteReconnect) OnRemoteReconnect(this, Continue, StopAsking);
  return true;
}

// The status text is converted from ANSI when a handler is there to read it. Abort is the
// handler's way to answer; with no handler it returns to the link unchanged.
bool TKELVORSession::RemoteProcedureProgress(const AnsiString& Status, uint16_t PercentDone, bool& Abort) {
  if (OnRemoteProcedureProgress) OnRemoteProcedureProgress(this, FromAnsi(Status), PercentDone, Abort);
  return true;
}

}  // namespace kelvor::components
