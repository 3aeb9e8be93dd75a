// Engine sessions and table passwords: settings, the password list and stack,
// the server callbacks and the opening and closing of databases.
#include "foundation/database/datasession.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "foundation/database/databaseroad.h"
#include "foundation/database/datadirectory.h"
#include "foundation/database/datatable.h"
#include "foundation/database/sessionroad.h"
#include "foundation/engine/dataengine.h"
#include "foundation/engine/requestcodes.h"
#include "foundation/os/os.h"
#include "foundation/protocol/databasewire.h"
#include "foundation/text/stringroutines.h"
#include "foundation/text/textlib.h"

namespace kelvor {

// ---- TDataSession: lifecycle -------------------------------------------------------

TDataSession::TDataSession(TDataEngine& Engine)
    : FDataEngine(Engine),
      FPrivateDirectory(TempDirectoryText()),
      FDataTableFactory(&TDataTable::Make),
      FRoad(std::make_unique<TLocalSession>(*this)),
      FEncryptPassword(Engine.DefaultPassword()) {}

TDataSession::~TDataSession() {
  // The databases go first: their tables refer to the session's password
  // cipher states and settings, and a remote one tells the server. Then the
  // link (it disconnects), the passwords (list and stack) and the request
  // lock, as members.
  FreeDataDirectories();
  FLink.reset();
  FCallbackSessionObject.reset();
  FPasswordList.clear();
  FPasswordStack.clear();
}

void TDataSession::SetDataTableFactory(TDataTableFactory Factory) {
  FDataTableFactory = Factory != nullptr ? Factory : &TDataTable::Make;
}

void TDataSession::FreeDataDirectories() noexcept {
  // Every database is reset before any is freed: resetting a database resets
  // its SQL statements, whose queries give back the cursors and database uses
  // they hold in other databases of this session, and those databases must
  // still be there. A reset may close a database for good, so each is looked
  // up again before its turn.
  std::vector<TDataDirectory*> snapshot;
  for (const auto& directory : FDataDirectoryList) snapshot.push_back(directory.get());
  for (TDataDirectory* directory : snapshot) {
    const bool listed = std::any_of(FDataDirectoryList.begin(), FDataDirectoryList.end(),
                                    [&](const auto& Entry) { return Entry.get() == directory; });
    if (!listed) continue;
    try {
      directory->Reset();
    } catch (...) {
      // Freeing goes on; the destructor resets what is left.
    }
  }
  // Then first to last, off the list, so that nothing a destructor does can
  // find a database that is being freed.
  std::vector<std::unique_ptr<TDataDirectory>> freeing = std::move(FDataDirectoryList);
  FDataDirectoryList.clear();
  for (auto& directory : freeing) directory.reset();
  FParkedMemoryDirectory.reset();
}

// ---- Settings ----------------------------------------------------------------------

AnsiString TDataSession::PrivateDirectory() const {
  if (!FPrivateDirectory.empty()) return FPrivateDirectory;
  return AppendBackslash(CurrentDirectoryText());
}

void TDataSession::SetPrivateDirectory(const AnsiString& Value) {
  FPrivateDirectory = AppendBackslash(BackslashPath(Value));
}

namespace {

// Stores a new value of a session parameter; false when it was unchanged.
template <class T>
bool ChangeSetting(T& Setting, T Value) {
  if (Setting == Value) return false;
  Setting = Value;
  return true;
}

}  // namespace

void TDataSession::SessionParamsChanged() { FRoad->SessionParamsChanged(); }

void TRemoteSession::SessionParamsChanged() {
  // The server keeps its own copy of the lock and progress settings.
  if (!FSession.LoggedIn()) return;
  TRemoteRequest request(FSession, REQUEST_SESSIONPARAMS);
  TWireSessionParams{.ForceBufferFlush = FSession.FForceBufferFlush,
                     .StrictChangeDetection = FSession.FStrictChangeDetection,
                     .LockRetries = FSession.FLockRetries,
                     .LockWait = FSession.FLockWait,
                     .LockProtocol = static_cast<uint8_t>(FSession.FLockProtocol),
                     .Progress = FSession.FProgress}
      .Pack(request);
  request.Exchange();
}

void TDataSession::SetProgress(uint16_t Value) {
  if (ChangeSetting(FProgress, Value)) SessionParamsChanged();
}

void TDataSession::SetForceBufferFlush(bool Value) {
  if (ChangeSetting(FForceBufferFlush, Value)) SessionParamsChanged();
}

void TDataSession::SetStrictChangeDetection(bool Value) {
  if (ChangeSetting(FStrictChangeDetection, Value)) SessionParamsChanged();
}

void TDataSession::SetLockRetries(uint8_t Value) {
  if (ChangeSetting(FLockRetries, Value)) SessionParamsChanged();
}

void TDataSession::SetLockWait(uint16_t Value) {
  if (ChangeSetting(FLockWait, Value)) SessionParamsChanged();
}

void TDataSession::SetLockProtocol(TLockProtocol Value) {
  if (ChangeSetting(FLockProtocol, Value)) SessionParamsChanged();
}

bool TDataSession::IsRemote() const { return FRoad->Remote(); }

void TDataSession::SetIsRemote(bool Value) {
  if (Connected() || Value == IsRemote()) return;
  if (Value)
    FRoad = std::make_unique<TRemoteSession>(*this);
  else
    FRoad = std::make_unique<TLocalSession>(*this);
}

void TDataSession::SetIsEncrypted(bool Value) {
  if (!Connected()) FIsEncrypted = Value;
}

void TDataSession::SetEncryptPassword(const AnsiString& Value) {
  if (!Connected()) FEncryptPassword = Value;
}

void TDataSession::SetPing(bool Value) {
  if (!ChangeSetting(FPing, Value)) return;
  if (FLink != nullptr) FLink->PingChanged();
}

void TDataSession::SetPingInterval(uint16_t Value) {
  if (!ChangeSetting(FPingInterval, Value)) return;
  if (FLink != nullptr) FLink->PingChanged();
}

AnsiString TDataSession::GetRemoteLocation() const { return FRoad->RemoteLocation(); }

AnsiString TRemoteSession::RemoteLocation() const {
  return FSession.FHost.empty() ? FSession.FAddress : FSession.FHost;
}

// ---- The remote link ---------------------------------------------------------------------

void TDataSession::RaiseRemoteUnavailable() const {
  FDataEngine.RaiseError(KELVOR_REMOTECONNECT,
                         TErrorContext()
                             .WithRemote(GetRemoteLocation())
                             .WithMessage("This operation is not available through a remote session"));
}

std::unique_ptr<TDatabaseRoad> TLocalSession::MakeDatabaseRoad(TDataDirectory& Database) const {
  return std::make_unique<TLocalDatabase>(Database);
}

std::unique_ptr<TDatabaseRoad> TRemoteSession::MakeDatabaseRoad(TDataDirectory& Database) const {
  return std::make_unique<TRemoteDatabase>(Database);
}

TRemoteSessionLink& TDataSession::RemoteLink() {
  if (FLink == nullptr) FLink = FRoad->MakeLink();
  return *FLink;
}

namespace {

[[noreturn]] void RaiseNoRemoteSessions(const TDataSession& Session) {
  Session.DataEngine().RaiseError(KELVOR_REMOTECONNECT,
                                  TErrorContext()
                                      .WithRemote(Session.GetRemoteLocation())
                                      .WithMessage("Remote sessions are not available in this process"));
}

}  // namespace

std::unique_ptr<TRemoteSessionLink> TLocalSession::MakeLink() const { RaiseNoRemoteSessions(FSession); }

std::unique_ptr<TRemoteSessionLink> TRemoteSession::MakeLink() const {
  const TRemoteLinkFactory* factory = FSession.FDataEngine.FoundPart<TRemoteLinkFactory>();
  if (factory == nullptr || !factory->Make()) RaiseNoRemoteSessions(FSession);
  return factory->Make()(FSession);
}

void TDataSession::Connect() {
  TRemoteSessionLink& link = RemoteLink();
  if (link.LoggedIn() && link.Connected()) return;
  link.Connect();
  if (!link.LoggedIn()) link.Login();
  // The server starts with its own defaults.
  SessionParamsChanged();
}

void TDataSession::Logout() noexcept {
  if (FLink != nullptr) FLink->Logout();
}

void TDataSession::Disconnect() noexcept {
  if (FLink != nullptr) FLink->Disconnect();
}

bool TDataSession::DoLogin(AnsiString& User, AnsiString& Pass) {
  if (FLoginCallback.Routine == nullptr) return false;
  return FLoginCallback.Routine(FLoginCallback.ClientData, User, Pass);
}

bool TDataSession::DoTimeout() {
  bool stayConnected = false;
  if (FTimeoutCallback.Routine != nullptr) FTimeoutCallback.Routine(FTimeoutCallback.ClientData, stayConnected);
  return stayConnected;
}

void TDataSession::DoSendProgress(int32_t Bytes, uint16_t PercentDone) {
  if (FSendCallback.Routine != nullptr) FSendCallback.Routine(FSendCallback.ClientData, Bytes, PercentDone);
}

void TDataSession::DoReceiveProgress(int32_t Bytes, uint16_t PercentDone) {
  if (FReceiveCallback.Routine != nullptr) FReceiveCallback.Routine(FReceiveCallback.ClientData, Bytes, PercentDone);
}

void TDataSession::DoTrace(const TDataTraceRecord& Record) {
  if (!FTracing || FTraceCallback.Routine == nullptr) return;
  // A trace must never change what the request does.
  try {
    FTraceCallback.Routine(FTraceCallback.ClientData, Record);
  } catch (...) {
  }
}

bool TDataSession::CheckReconnect(bool& StopAsking) {
  bool proceed = true;
  if (FReconnectCallback.Routine != nullptr) FReconnectCallback.Routine(FReconnectCallback.ClientData, proceed, StopAsking);
  return proceed;
}

void TDataSession::DoProcedureProgress(const AnsiString& Status, uint16_t PercentDone, bool& Abort) {
  if (FProcedureProgressCallback.Routine != nullptr)
    FProcedureProgressCallback.Routine(FProcedureProgressCallback.ClientData, Status, PercentDone, Abort);
}

void TDataSession::CheckCallbacks(void* NewClientData) {
  const auto repoint = [&](auto& Callback) {
    if (Callback.Routine != nullptr) Callback.ClientData = NewClientData;
  };
  repoint(FLoginCallback);
  repoint(FTimeoutCallback);
  repoint(FSendCallback);
  repoint(FReceiveCallback);
  repoint(FTraceCallback);
  repoint(FReconnectCallback);
  repoint(FProcedureProgressCallback);
  repoint(FGetPathCallback);
  repoint(FGetRightsCallback);
  repoint(FCheckRightsCallback);
  // While the session runs inside the engine the password callback is kept aside.
  repoint(FInsideEngine ? FSavedPasswordCallback : FPasswordCallback);
  for (const auto& directory : FDataDirectoryList) directory->CheckCallbacks(NewClientData);
}

// ---- Server callbacks ------------------------------------------------------------------

void TDataSession::SetInsideEngine(bool Value) {
  if (Value == FInsideEngine) return;
  FInsideEngine = Value;
  if (Value) {
    // Engine calls made by the host's handler never ask the host for passwords.
    FSavedPasswordCallback = FPasswordCallback;
    FPasswordCallback = {};
  } else {
    FPasswordCallback = FSavedPasswordCallback;
    FSavedPasswordCallback = {};
  }
}

bool TDataSession::IsServer() const { return FDataEngine.IsServer() && !FInsideEngine; }

bool TDataSession::AskForPassword() {
  if (FPasswordCallback.Routine == nullptr) return false;
  return FPasswordCallback.Routine(FPasswordCallback.ClientData);
}

void TDataSession::DoGetPath(const AnsiString& DataDirectoryName, AnsiString& Path) {
  if (FGetPathCallback.Routine != nullptr) FGetPathCallback.Routine(FGetPathCallback.ClientData, DataDirectoryName, Path);
}

void TDataSession::DoGetRights(const AnsiString& DataDirectoryName, int32_t& Rights) {
  if (FGetRightsCallback.Routine != nullptr) {
    FGetRightsCallback.Routine(FGetRightsCallback.ClientData, DataDirectoryName, Rights);
  } else if (IsServer()) {
    // A server that cannot ask for a user's rights grants none.
    Rights = 0;
  }
}

void TDataSession::DoCheckRights(TDataDirectory& DataDirectory, uint8_t RightToCheck) {
  if (FCheckRightsCallback.Routine != nullptr) {
    FCheckRightsCallback.Routine(FCheckRightsCallback.ClientData, DataDirectory, RightToCheck);
  } else if (IsServer()) {
    // A server that cannot check a right refuses it.
    RaiseNotAuthorized(DataDirectory);
  }
}

void TDataSession::RaiseNotAuthorized(const TDataDirectory& DataDirectory) const {
  FDataEngine.RaiseError(KELVOR_REMOTENOTAUTH, TErrorContext()
                                                   .WithUser(FUserName)
                                                   .WithDatabase(DataDirectory.ProperDataDirectoryName())
                                                   .WithRemote(ComputerNameText()));
}

// ---- Table passwords -------------------------------------------------------------------

TDataPassword* TDataSession::FindPassword(const AnsiString& Value) const {
  for (const auto& password : FPasswordList)
    if (password->ComparePassword(Value)) return password.get();
  return nullptr;
}

void TDataSession::AddPassword(const AnsiString& Value) { FRoad->AddPassword(Value); }
void TDataSession::DeletePassword(const AnsiString& Value) { FRoad->DeletePassword(Value); }
void TDataSession::DeleteAllPasswords() { FRoad->DeleteAllPasswords(); }

void TLocalSession::AddPassword(const AnsiString& Value) {
  if (Value.empty() || FSession.FindPassword(Value) != nullptr) return;
  std::vector<std::unique_ptr<TDataPassword>>& stack = FSession.FPasswordStack;
  // A password removed before comes back with its cipher state, which open
  // tables may still use.
  auto stacked = std::find_if(stack.begin(), stack.end(),
                              [&](const auto& APassword) { return APassword->ComparePassword(Value); });
  if (stacked != stack.end()) {
    std::unique_ptr<TDataPassword> password = std::move(*stacked);
    stack.erase(stacked);
    FSession.FPasswordList.push_back(std::move(password));
    return;
  }
  auto password = std::make_unique<TDataPassword>(FSession.FDataEngine);
  password->Initialize(Value);
  FSession.FPasswordList.push_back(std::move(password));
}

void TLocalSession::DeletePassword(const AnsiString& Value) {
  std::vector<std::unique_ptr<TDataPassword>>& list = FSession.FPasswordList;
  auto listed = std::find_if(list.begin(), list.end(),
                             [&](const auto& APassword) { return APassword->ComparePassword(Value); });
  if (listed == list.end()) return;
  std::unique_ptr<TDataPassword> password = std::move(*listed);
  list.erase(listed);
  FSession.FPasswordStack.push_back(std::move(password));
}

void TLocalSession::DeleteAllPasswords() {
  std::vector<std::unique_ptr<TDataPassword>>& list = FSession.FPasswordList;
  while (!list.empty()) {
    FSession.FPasswordStack.push_back(std::move(list.back()));
    list.pop_back();
  }
}

void TRemoteSession::AddPassword(const AnsiString& Value) {
  TRemoteRequest request(FSession, REQUEST_ADDPASSWORD);
  request.PutString(Value).Exchange();
}

void TRemoteSession::DeletePassword(const AnsiString& Value) {
  TRemoteRequest request(FSession, REQUEST_DELPASSWORD);
  request.PutString(Value).Exchange();
}

void TRemoteSession::DeleteAllPasswords() { TRemoteRequest(FSession, REQUEST_DELALLPASSWORDS).Exchange(); }

TDataPassword* TDataSession::GetDataPasswordByDigest(const TMD5Digest& Digest) const {
  for (const auto& password : FPasswordList)
    if (password->CompareDigest(Digest)) return password.get();
  return nullptr;
}

// ---- Databases --------------------------------------------------------------------------

TDataDirectory& TDataSession::OpenDataDirectory(const AnsiString& DataDirectoryName,
                                                const AnsiString& DataDirectoryPath,
                                                const TOpenDirectoryOptions& Options) {
  if (Options.Here && FRoad->Remote())
    return TLocalSession(*this).OpenDataDirectory(DataDirectoryName, DataDirectoryPath, Options);
  return FRoad->OpenDataDirectory(DataDirectoryName, DataDirectoryPath, Options);
}

TDataDirectory& TDataSession::Adopt(std::unique_ptr<TDataDirectory> Directory,
                                    const TOpenDirectoryOptions& Options) {
  Directory->IncUseCount();
  Directory->SetKeepTablesOpen(Options.KeepSharedTablesOpen);
  FDataDirectoryList.push_back(std::move(Directory));
  return *FDataDirectoryList.back();
}

TDataDirectory* TRemoteSession::Shared(const AnsiString& DataDirectoryName) const {
  for (const auto& directory : FSession.FDataDirectoryList) {
    // A database made here before the session turned remote is not the server's.
    if (directory->IsRemote() && CompareTextAnsi(directory->Name(), DataDirectoryName) == 0) {
      directory->IncUseCount();
      return directory.get();
    }
  }
  return nullptr;
}

TDataDirectory& TRemoteSession::OpenDataDirectory(const AnsiString& DataDirectoryName,
                                                  const AnsiString& /*DataDirectoryPath*/,
                                                  const TOpenDirectoryOptions& Options) {
  if (Options.NoRemoteCall) {
    if (TDataDirectory* found = Shared(DataDirectoryName)) return *found;
    return FSession.Adopt(std::make_unique<TDataDirectory>(FSession, *this, DataDirectoryName, AnsiString()),
                          Options);
  }
  TRemoteRequest request(FSession, REQUEST_OPENDATADIR);
  TWireOpenDatabase{.Name = DataDirectoryName, .KeepTablesOpen = Options.KeepSharedTablesOpen}.Pack(
      request, FSession.RemoteEngineVersion());
  request.Exchange();
  // The server counts each open: a second open of a known database is one more use.
  if (TDataDirectory* found = Shared(DataDirectoryName)) return *found;
  const TWireOpenedDatabase opened = TWireOpenedDatabase::Read(request);
  auto directory = std::make_unique<TDataDirectory>(FSession, *this, DataDirectoryName, AnsiString());
  directory->SetRemoteID(opened.Handle);
  directory->SetReadOnly(opened.ReadOnly);
  return FSession.Adopt(std::move(directory), Options);
}

TDataDirectory& TLocalSession::OpenDataDirectory(const AnsiString& DataDirectoryName,
                                                 const AnsiString& DataDirectoryPath,
                                                 const TOpenDirectoryOptions& Options) {
  // The folder, trimmed and ending in the delimiter. The in-memory database has
  // no folder unless one is given; any other gets the current folder.
  // (The in-memory database asked for without a folder, as every statement's
  // result does, skips the copies.)
  AnsiString folder =
      DataDirectoryPath.empty() ? AnsiString() : AppendBackslash(BackslashPath(DataDirectoryPath));
  if (folder.empty() && !IsMemoryDatabaseName(DataDirectoryName)) folder = AppendBackslash(CurrentDirectoryText());

  // Equal bytes collate equal: the collation only for texts that differ.
  const auto sameText = [](const AnsiString& A, const AnsiString& B) {
    return A == B || CompareTextAnsi(A, B) == 0;
  };
  for (const auto& directory : FSession.FDataDirectoryList) {
    // A database on a server (made before the session turned local; it has
    // no folder) is never one here.
    if (directory->IsRemote()) continue;
    // A folder is empty or ends in its delimiter, which the collation weighs:
    // an empty folder is the same as no other.
    if (directory->Directory().empty() != folder.empty() || !sameText(directory->Directory(), folder))
      continue;
    if (Options.CompareNames && !sameText(directory->Name(), DataDirectoryName)) continue;
    directory->IncUseCount();
    return *directory;
  }
  // The kept in-memory database serves when a new one would be the same.
  std::unique_ptr<TDataDirectory>& parked = FSession.FParkedMemoryDirectory;
  if (parked && parked->Name() == DataDirectoryName && parked->Directory() == folder) {
    parked->PrepareReuse(Options.ForResultTable);
    return FSession.Adopt(std::move(parked), Options);
  }
  return FSession.Adopt(std::make_unique<TDataDirectory>(FSession, *this, DataDirectoryName, folder), Options);
}

void TDataSession::CloseDataDirectory(TDataDirectory* ExistingDataDirectory, bool NoRemoteCall) {
  auto listed = std::find_if(FDataDirectoryList.begin(), FDataDirectoryList.end(),
                             [&](const auto& Directory) { return Directory.get() == ExistingDataDirectory; });
  if (listed == FDataDirectoryList.end() || (*listed)->UseCount() == 0) return;
  (*listed)->DecUseCount();
  if ((*listed)->UseCount() != 0) return;
  std::unique_ptr<TDataDirectory> directory = std::move(*listed);
  FDataDirectoryList.erase(listed);
  // Only a database here can be reusable: it has a lock file.
  if (directory->Reusable()) {
    FParkedMemoryDirectory = std::move(directory);
    return;
  }
  directory->LeaveSession(NoRemoteCall);
  directory.reset();
}

// ---- The engine's sessions ---------------------------------------------------------

// Sessions are made and freed outside the list's section: both reach the
// engine's parts (the file registry), whose section the engine holds while it
// resets the session list, so taking that section under the list's would
// close a circle.

TDataSession& TDataSessionList::Start() {
  auto session = std::make_unique<TDataSession>(FDataEngine);
  TDataSession& started = *session;
  std::lock_guard guard(FSection);
  FSessions.push_back(std::move(session));
  return started;
}

void TDataSessionList::Close(TDataSession* Value) {
  std::unique_ptr<TDataSession> closed;
  {
    std::lock_guard guard(FSection);
    auto listed = std::find_if(FSessions.begin(), FSessions.end(),
                               [&](const auto& Session) { return Session.get() == Value; });
    if (listed == FSessions.end()) return;
    closed = std::move(*listed);
    FSessions.erase(listed);
  }
  closed.reset();
}

void TDataSessionList::ResetPart() noexcept {
  std::vector<std::unique_ptr<TDataSession>> sessions;
  {
    std::lock_guard guard(FSection);
    sessions.swap(FSessions);
  }
  while (!sessions.empty()) sessions.pop_back();
}

size_t TDataSessionList::Count() const {
  std::lock_guard guard(FSection);
  return FSessions.size();
}

}  // namespace kelvor
