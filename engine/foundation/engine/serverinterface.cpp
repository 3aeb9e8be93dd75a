// The engine's server interface: the server object made, attached and
// freed, the administration handed to it, the notifications to the host.
#include "foundation/engine/serverinterface.h"

#include <cstring>

namespace kelvor {

// Keeps an engine's link to its database server and passes calls both ways. The administration and
// control methods fetch the attached server through Server() and forward to it; the notifications
// fetch a stored callback through Hook() and call the host. FOwnedServer holds the object made
// here, while FServer merely points at whichever server has attached itself, so the two can
// differ. One mutex guards both pointers, the maker and the callbacks, and it is released before
// any server or host code runs, since that code may come back into this class. The destructor
// frees the server first, while the mutex and FServer still exist for its detaching.
TServerInterface::~TServerInterface() { FreeServer(); }

// ---- The server object --------------------------------------------------------------------

void TServerInterface::SetMake(TMake Make) {
  std::lock_guard lock(FSection);
  // Replaces the maker for the next MakeServer; a server already made stays as it is. An empty
  // function turns making off.
  FMake = std::move(Make);
}

// Works in three steps: check and copy the maker under the lock, run it without the lock, then
// store the result under the lock again. FServer is not set here but by the Attach call that comes
// from inside the maker. If the maker throws, FOwnedServer keeps its old value.
void TServerInterface::MakeServer(const TEngineServerSettings& Settings) {
  TMake make;
  {
    std::lock_guard lock(FSection);
    // Tests the attached server, not the owned one, so a server that a host made and attached
    // itself also keeps the engine from making a second one.
    if (FServer != nullptr || !FMake) return;
    // Copied rather than moved, so the maker is still there when the engine is initialized again
    // after a reset.
    make = FMake;
  }
  // Made outside the lock: the server attaches itself while it is made.
  std::unique_ptr<TEngineServerObject> server = make(FEngine, Settings);
  // The maker has returned, so its Attach call has released the lock and taking it again cannot
  // block on this thread. A plain std::mutex must not be locked twice by one thread.
  std::lock_guard lock(FSection);
  FOwnedServer = std::move(server);
}

// Frees only what MakeServer stored. A server that a host made stays attached until it calls
// Detach itself. Being noexcept, an exception that left this method would end the program.
void TServerInterface::FreeServer() noexcept {
  std::unique_ptr<TEngineServerObject> server;
  {
    std::lock_guard lock(FSection);
    // The move leaves FOwnedServer null, so a second call, such as the destructor's after a reset,
    // finds nothing to free. From here ServerObject() answers nullptr, while Server() can still
    // answer the server until it detaches.
    server = std::move(FOwnedServer);
  }
  // Freed outside the lock: the server detaches itself as it goes.
  server.reset();
}

// Stores a bare pointer without taking ownership, so the server must call Detach before it dies. A
// later Attach replaces an earlier one.
void TServerInterface::Attach(TEngineServer& Server) {
  std::lock_guard lock(FSection);
  FServer = &Server;
}

void TServerInterface::Detach(TEngineServer& Server) noexcept {
  std::lock_guard lock(FSection);
  // Clears the pointer only if it is still this server's. If A attaches, then B, a late Detach
  // from A leaves B in place.
  if (FServer == &Server) FServer = nullptr;
}

// The pointer stays owned by this class and is valid until FreeServer. For a server that a host
// attached itself this answers nullptr although HasServer() is true.
TEngineServerObject* TServerInterface::ServerObject() const {
  std::lock_guard lock(FSection);
  return FOwnedServer.get();
}

TEngineServer* TServerInterface::Server() const {
  // The engine's kind is tested first, so on a client engine even an attached server is not
  // answered, and the administration calls below fall through to their empty answers.
  if (!FEngine.IsServer()) return nullptr;
  std::lock_guard lock(FSection);
  // The lock ends with this return, so the callers below use the server without holding it.
  return FServer;
}

// ---- Callbacks ------------------------------------------------------------------------------

template <class TRoutine>
THook<TRoutine> TServerInterface::Hook(const THook<TRoutine>& Stored) const {
  // An empty hook tests false, so on a client engine the notifications skip callbacks that have
  // been stored.
  if (!FEngine.IsServer()) return {};
  std::lock_guard lock(FSection);
  // Returns a copy, so the routine runs without the lock and may itself set or remove callbacks. A
  // pair replaced after the copy still serves the notification already under way.
  return Stored;
}

// Shared by all the setters. It does not ask what kind of engine this is: a callback may be stored
// at any time, and Hook() decides at the call whether it is used.
template <class TRoutine>
void TServerInterface::Store(THook<TRoutine>& Stored, void* ClientData, TRoutine Callback) {
  std::lock_guard lock(FSection);
  // Routine and client data change together under one lock, so Hook() never pairs a new routine
  // with old client data. A null routine drops the client data too, leaving no pointer to a host
  // object behind.
  Stored = {Callback, Callback != nullptr ? ClientData : nullptr};
}

void TServerInterface::SetServerStartCallback(void* ClientData, pServerNotifyCallback Callback) {
  Store(FServerStart, ClientData, Callback);
}
void TServerInterface::SetServerStopCallback(void* ClientData, pServerNotifyCallback Callback) {
  Store(FServerStop, ClientData, Callback);
}
void TServerInterface::SetServerLogEventCallback(void* ClientData, pServerLogEventCallback Callback) {
  Store(FServerLogEvent, ClientData, Callback);
}
void TServerInterface::SetServerLogCountCallback(void* ClientData, pServerLogCountCallback Callback) {
  Store(FServerLogCount, ClientData, Callback);
}
void TServerInterface::SetServerLogRecordCallback(void* ClientData, pServerLogRecordCallback Callback) {
  Store(FServerLogRecord, ClientData, Callback);
}
// The one callback that creates the host's user data for a session; the later session callbacks
// receive that pointer as the caller hands it in.
void TServerInterface::SetServerConnectCallback(void* ClientData, pServerConnectCallback Callback) {
  Store(FServerConnect, ClientData, Callback);
}
void TServerInterface::SetServerReconnectCallback(void* ClientData, pServerReconnectCallback Callback) {
  Store(FServerReconnect, ClientData, Callback);
}
void TServerInterface::SetServerLoginCallback(void* ClientData, pServerLoginCallback Callback) {
  Store(FServerLogin, ClientData, Callback);
}
void TServerInterface::SetServerLogoutCallback(void* ClientData, pServerLogoutCallback Callback) {
  Store(FServerLogout, ClientData, Callback);
}
void TServerInterface::SetServerDisconnectCallback(void* ClientData, pServerDisconnectCallback Callback) {
  Store(FServerDisconnect, ClientData, Callback);
}
void TServerInterface::SetServerScheduledEventCallback(void* ClientData, pServerScheduledEventCallback Callback) {
  Store(FServerScheduledEvent, ClientData, Callback);
}
void TServerInterface::SetServerProcedureCallback(void* ClientData, pServerProcedureCallback Callback) {
  Store(FServerProcedure, ClientData, Callback);
}

// ---- Administration -------------------------------------------------------------------------
// Each asks the server when there is one; a list is cleared before.

void TServerInterface::GetServerUserNames(std::vector<AnsiString>& List) const {
  // Cleared before the server is asked, so if the server raises an error the caller holds an empty
  // list and not the names of an earlier call.
  List.clear();
  if (TEngineServer* server = Server()) List = server->GetUserNames();
}

void TServerInterface::GetServerUser(const AnsiString& UserName, AnsiString& UserDescription, bool& IsAdministrator,
                                     uint16_t& MaxConnections) const {
  // Without a server the three results keep whatever the caller put in them, so preset them before
  // the call.
  if (TEngineServer* server = Server()) server->GetUser(UserName, UserDescription, IsAdministrator, MaxConnections);
}

void TServerInterface::AddServerUser(const AnsiString& UserName, const AnsiString& UserPassword,
                                     const AnsiString& UserDescription, bool IsAdministrator,
                                     uint16_t MaxConnections) {
  if (TEngineServer* server = Server())
    server->AddUser(UserName, UserPassword, UserDescription, IsAdministrator, MaxConnections);
}

void TServerInterface::ModifyServerUser(const AnsiString& UserName, const AnsiString& UserPassword,
                                        const AnsiString& UserDescription, bool IsAdministrator,
                                        uint16_t MaxConnections) {
  if (TEngineServer* server = Server())
    server->ModifyUser(UserName, UserPassword, UserDescription, IsAdministrator, MaxConnections);
}

void TServerInterface::ModifyServerUserPassword(const AnsiString& UserName, const AnsiString& UserPassword) {
  if (TEngineServer* server = Server()) server->ModifyUserPassword(UserName, UserPassword);
}

void TServerInterface::DeleteServerUser(const AnsiString& UserName) {
  if (TEngineServer* server = Server()) server->DeleteUser(UserName);
}

void TServerInterface::GetServerDatabaseNames(std::vector<AnsiString>& List) const {
  List.clear();
  if (TEngineServer* server = Server()) List = server->GetDatabaseNames();
}

void TServerInterface::GetServerDatabase(const AnsiString& DatabaseName, AnsiString& DatabaseDescription,
                                         AnsiString& ServerPath) const {
  // Both texts are written by the server alone; with none attached they stay as passed in.
  if (TEngineServer* server = Server()) server->GetDatabase(DatabaseName, DatabaseDescription, ServerPath);
}

void TServerInterface::AddServerDatabase(const AnsiString& DatabaseName, const AnsiString& DatabaseDescription,
                                         const AnsiString& ServerPath) {
  if (TEngineServer* server = Server()) server->AddDatabase(DatabaseName, DatabaseDescription, ServerPath);
}

void TServerInterface::ModifyServerDatabase(const AnsiString& DatabaseName, const AnsiString& DatabaseDescription,
                                            const AnsiString& ServerPath) {
  if (TEngineServer* server = Server()) server->ModifyDatabase(DatabaseName, DatabaseDescription, ServerPath);
}

void TServerInterface::DeleteServerDatabase(const AnsiString& DatabaseName) {
  if (TEngineServer* server = Server()) server->DeleteDatabase(DatabaseName);
}

void TServerInterface::GetServerDatabaseUserNames(const AnsiString& DatabaseName,
                                                  std::vector<AnsiString>& List) const {
  List.clear();
  if (TEngineServer* server = Server()) List = server->GetDatabaseUserNames(DatabaseName);
}

void TServerInterface::GetServerDatabaseUser(const AnsiString& DatabaseName, const AnsiString& AuthorizedUser,
                                             int32_t& UserRights) const {
  // Assigned only when a server answers. A caller that passes in 5 and has no server still reads 5
  // afterwards, so preset it to the value that should mean no rights.
  if (TEngineServer* server = Server()) UserRights = server->GetDatabaseUser(DatabaseName, AuthorizedUser);
}

void TServerInterface::AddServerDatabaseUser(const AnsiString& DatabaseName, const AnsiString& AuthorizedUser,
                                             int32_t RightsToAssign) {
  if (TEngineServer* server = Server()) server->AddDatabaseUser(DatabaseName, AuthorizedUser, RightsToAssign);
}

void TServerInterface::ModifyServerDatabaseUser(const AnsiString& DatabaseName, const AnsiString& AuthorizedUser,
                                                int32_t RightsToAssign) {
  if (TEngineServer* server = Server()) server->ModifyDatabaseUser(DatabaseName, AuthorizedUser, RightsToAssign);
}

void TServerInterface::DeleteServerDatabaseUser(const AnsiString& DatabaseName, const AnsiString& AuthorizedUser) {
  if (TEngineServer* server = Server()) server->DeleteDatabaseUser(DatabaseName, AuthorizedUser);
}

void TServerInterface::GetServerProcedureNames(std::vector<AnsiString>& List) const {
  List.clear();
  if (TEngineServer* server = Server()) List = server->GetProcedureNames();
}

void TServerInterface::GetServerProcedure(const AnsiString& ProcedureName, AnsiString& ProcedureDescription) const {
  // The description is replaced only by a server's answer and is otherwise left as passed in.
  if (TEngineServer* server = Server()) ProcedureDescription = server->GetProcedure(ProcedureName);
}

void TServerInterface::AddServerProcedure(const AnsiString& ProcedureName, const AnsiString& ProcedureDescription) {
  if (TEngineServer* server = Server()) server->AddProcedure(ProcedureName, ProcedureDescription);
}

void TServerInterface::ModifyServerProcedure(const AnsiString& ProcedureName,
                                             const AnsiString& ProcedureDescription) {
  if (TEngineServer* server = Server()) server->ModifyProcedure(ProcedureName, ProcedureDescription);
}

void TServerInterface::DeleteServerProcedure(const AnsiString& ProcedureName) {
  if (TEngineServer* server = Server()) server->DeleteProcedure(ProcedureName);
}

void TServerInterface::GetServerProcedureUserNames(const AnsiString& ProcedureName,
                                                   std::vector<AnsiString>& List) const {
  List.clear();
  if (TEngineServer* server = Server()) List = server->GetProcedureUserNames(ProcedureName);
}

void TServerInterface::GetServerProcedureUser(const AnsiString& ProcedureName, const AnsiString& AuthorizedUser,
                                              int32_t& UserRights) const {
  // As with the database rights, UserRights is untouched without a server.
  if (TEngineServer* server = Server()) UserRights = server->GetProcedureUser(ProcedureName, AuthorizedUser);
}

void TServerInterface::AddServerProcedureUser(const AnsiString& ProcedureName, const AnsiString& AuthorizedUser,
                                              int32_t RightsToAssign) {
  if (TEngineServer* server = Server()) server->AddProcedureUser(ProcedureName, AuthorizedUser, RightsToAssign);
}

void TServerInterface::ModifyServerProcedureUser(const AnsiString& ProcedureName, const AnsiString& AuthorizedUser,
                                                 int32_t RightsToAssign) {
  if (TEngineServer* server = Server()) server->ModifyProcedureUser(ProcedureName, AuthorizedUser, RightsToAssign);
}

void TServerInterface::DeleteServerProcedureUser(const AnsiString& ProcedureName, const AnsiString& AuthorizedUser) {
  if (TEngineServer* server = Server()) server->DeleteProcedureUser(ProcedureName, AuthorizedUser);
}

void TServerInterface::GetServerEventNames(std::vector<AnsiString>& List) const {
  List.clear();
  if (TEngineServer* server = Server()) List = server->GetEventNames();
}

void TServerInterface::GetServerEvent(const AnsiString& EventName, TEventSchedule& Schedule,
                                      double& EventLastRun) const {
  // Schedule and EventLastRun are not reset beforehand; without a server they keep the caller's
  // values.
  if (TEngineServer* server = Server()) server->GetEvent(EventName, Schedule, EventLastRun);
}

void TServerInterface::AddServerEvent(const AnsiString& EventName, const TEventSchedule& Schedule) {
  if (TEngineServer* server = Server()) server->AddEvent(EventName, Schedule);
}

void TServerInterface::ModifyServerEvent(const AnsiString& EventName, const TEventSchedule& Schedule) {
  if (TEngineServer* server = Server()) server->ModifyEvent(EventName, Schedule);
}

void TServerInterface::DeleteServerEvent(const AnsiString& EventName) {
  if (TEngineServer* server = Server()) server->DeleteEvent(EventName);
}

void TServerInterface::GetServerConfig(TServerConfig& Config, std::vector<AnsiString>& AuthorizedAddresses,
                                       std::vector<AnsiString>& BlockedAddresses) const {
  // Only the two lists are emptied up front. Config is not reset, so without a server its fields
  // stay as the caller set them.
  AuthorizedAddresses.clear();
  BlockedAddresses.clear();
  if (TEngineServer* server = Server()) server->GetConfig(Config, AuthorizedAddresses, BlockedAddresses);
}

void TServerInterface::ModifyServerConfig(const TServerConfig& Config,
                                          const std::vector<AnsiString>& AuthorizedAddresses,
                                          const std::vector<AnsiString>& BlockedAddresses) {
  // Passes the settings on as given. The minimum connection time-out is not applied here, so it
  // has to come from the server behind the interface.
  if (TEngineServer* server = Server()) server->ModifyConfig(Config, AuthorizedAddresses, BlockedAddresses);
}

// ---- Control and inspection -------------------------------------------------------------------

void TServerInterface::StartAdminServer() {
  // Runs without FSection held, as do the other three listener calls, so a notification raised
  // from inside the start or stop can take the lock in Hook().
  if (TEngineServer* server = Server()) server->StartAdminServer();
}

void TServerInterface::StopAdminServer() {
  if (TEngineServer* server = Server()) server->StopAdminServer();
}

void TServerInterface::StartMainServer() {
  if (TEngineServer* server = Server()) server->StartMainServer();
}

void TServerInterface::StopMainServer() {
  if (TEngineServer* server = Server()) server->StopMainServer();
}

double TServerInterface::GetServerUTCDateTime() const {
  TEngineServer* server = Server();
  return server != nullptr ? server->GetUTCDateTime() : 0;
}

int64_t TServerInterface::GetServerUpTime() const {
  TEngineServer* server = Server();
  // Without a server the answer is 0, not the -1 of a stopped main listener, so 0 can mean either
  // no server or one that started less than a second ago. Use HasServer() to tell them apart.
  return server != nullptr ? server->GetUpTime() : 0;
}

double TServerInterface::GetServerMemoryUsage() const {
  TEngineServer* server = Server();
  return server != nullptr ? server->GetMemoryUsage() : 0;
}

int32_t TServerInterface::GetServerSessionCount() const {
  TEngineServer* server = Server();
  // GetSessionCount is not const on the server, yet may be called here: the constness of this
  // method covers the FServer pointer and not the object it points to.
  return server != nullptr ? server->GetSessionCount() : 0;
}

int32_t TServerInterface::GetServerConnectedSessionCount() const {
  TEngineServer* server = Server();
  return server != nullptr ? server->GetConnectedSessionCount() : 0;
}

bool TServerInterface::GetServerSessionInfo(int32_t SessionNum, TSessionInfo& Info) const {
  TEngineServer* server = Server();
  // The && stops at a missing server, so Info is then left unchanged. SessionNum is a position,
  // not an id: with three sessions the valid numbers are 1, 2 and 3, whereas the two calls below
  // take the SessionID found in Info.
  return server != nullptr && server->GetSessionInfo(SessionNum, Info);
}

bool TServerInterface::DisconnectServerSession(int32_t SessionID) {
  TEngineServer* server = Server();
  // False covers both a missing server and a server that answers false.
  return server != nullptr && server->DisconnectSession(SessionID);
}

bool TServerInterface::RemoveServerSession(int32_t SessionID) {
  TEngineServer* server = Server();
  return server != nullptr && server->RemoveSession(SessionID);
}

// ---- Notifications ----------------------------------------------------------------------------

void TServerInterface::ServerStart() const {
  // The hook is copied once and then tested and called from that copy, so a callback removed in
  // between cannot leave a null routine to be called. The notifications below follow the same
  // pattern.
  if (const auto hook = Hook(FServerStart)) hook.Routine(hook.ClientData);
}

void TServerInterface::ServerStop() const {
  if (const auto hook = Hook(FServerStop)) hook.Routine(hook.ClientData);
}

void TServerInterface::LogServerEvent(const TDataLogRecord& LogRecord) const {
  if (const auto hook = Hook(FServerLogEvent)) {
    // The callback takes a reference it may write to, while the caller's record is const; changes
    // the host makes end with this copy.
    TDataLogRecord copy = LogRecord;
    hook.Routine(hook.ClientData, copy);
  }
}

int32_t TServerInterface::GetServerLogCount() const {
  // Preset, because the callback reports through a reference and may leave it alone.
  int32_t count = 0;
  if (const auto hook = Hook(FServerLogCount)) hook.Routine(hook.ClientData, count);
  return count;
}

TDataLogRecord TServerInterface::GetServerLogRecord(int32_t Number) const {
  TDataLogRecord record;
  // Clears the record byte by byte, padding included, so TDataLogRecord must stay a plain,
  // trivially copyable type. A callback that fills in only some fields leaves the rest zero.
  std::memset(&record, 0, sizeof record);
  if (const auto hook = Hook(FServerLogRecord)) hook.Routine(hook.ClientData, Number, record);
  return record;
}

void* TServerInterface::ServerConnect(bool IsEncrypted, const AnsiString& ConnectAddress) const {
  // Stays nullptr unless the callback sets it. The pointer is handed back as it is and never
  // followed or freed here, so whatever it points to remains the host's to manage.
  void* userData = nullptr;
  if (const auto hook = Hook(FServerConnect)) hook.Routine(hook.ClientData, IsEncrypted, ConnectAddress, userData);
  return userData;
}

void TServerInterface::ServerReconnect(bool IsEncrypted, const AnsiString& ConnectAddress, void* UserData) const {
  // UserData goes by value here and at login, so the callback can use what it points to but cannot
  // swap the caller's pointer.
  if (const auto hook = Hook(FServerReconnect)) hook.Routine(hook.ClientData, IsEncrypted, ConnectAddress, UserData);
}

void TServerInterface::ServerLogin(const AnsiString& UserName, void* UserData) const {
  if (const auto hook = Hook(FServerLogin)) hook.Routine(hook.ClientData, UserName, UserData);
}

// UserData is passed by reference, unlike at login and disconnect, so the callback can free its
// data and set the caller's pointer to null. Without a callback the pointer is unchanged.
void TServerInterface::ServerLogout(void*& UserData) const {
  if (const auto hook = Hook(FServerLogout)) hook.Routine(hook.ClientData, UserData);
}

void TServerInterface::ServerDisconnect(void* UserData, const AnsiString& LastConnectAddress) const {
  // The host's last callback in the connect, reconnect, login, logout and disconnect set takes the
  // pointer by value, so nothing it assigns there reaches the caller.
  if (const auto hook = Hook(FServerDisconnect)) hook.Routine(hook.ClientData, UserData, LastConnectAddress);
}

void TServerInterface::ServerScheduledEvent(const AnsiString& EventName, bool& Completed) const {
  // Completed is the caller's own variable, so its value before the call is the answer when no
  // callback is set; preset it accordingly.
  if (const auto hook = Hook(FServerScheduledEvent)) hook.Routine(hook.ClientData, EventName, Completed);
}

void TServerInterface::ServerProcedure(TInsideEngineSession& Session, const AnsiString& ProcedureName,
                                       const TWireParamList& Params, TWireParamList& Result) const {
  const auto hook = Hook(FServerProcedure);
  // Leaves before the session is marked, so without a callback neither the session nor Result is
  // touched.
  if (!hook) return;
  // Must be a named variable: an unnamed temporary would end at the semicolon, before the routine
  // runs. Its destructor removes the mark even when the routine throws. A session already inside
  // the engine is left marked afterwards, so nested calls do not clear the outer mark.
  const TInsideEngineScope inside(Session);
  hook.Routine(hook.ClientData, &Session, ProcedureName, Params, Result);
}

}  // namespace kelvor
