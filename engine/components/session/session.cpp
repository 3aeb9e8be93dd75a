// Session components: naming, settings, activation and deactivation, the
// registry of databases and the table passwords.
#include "components/session/session.h"

#include <algorithm>
#include <exception>
#include <utility>

#include "components/base/streamedactive.h"
#include "components/base/texts.h"
#include "components/engine/engineinstance.h"
#include "components/params/kelvorparams.h"
#include "components/session/database.h"
#include "components/session/databasedataset.h"
#include "foundation/base/scopedrelease.h"
#include "foundation/database/datadirectory.h"
#include "foundation/os/os.h"
#include "foundation/text/stringroutines.h"
#include "foundation/text/textlib.h"
#include "platform/data/core/ansitext.h"
#include "platform/data/core/exceptions.h"
#include "platform/data/core/numbertext.h"
#include "platform/data/core/strings.h"
#include "platform/data/core/updatescope.h"

namespace kelvor::components {

using platform::FromAnsi;
using platform::ToAnsi;

namespace {

// Checked before the new session joins its owner.
platform::TComponent* RefuseSecondAutoSession(platform::TComponent* AOwner) {
  // Runs while the base class argument is evaluated, so a refusal leaves nothing registered and
  // nothing to undo. A session without an owner passes, because FindAutoSession answers nullptr
  // for a null owner.
  if (TKELVORSession::FindAutoSession(AOwner) != nullptr)
    platform::DatabaseError(QString::fromUtf8(SAutoSessionExists));
  return AOwner;
}

// The engine session's password callback.
bool AnswerPasswordRequest(void* ClientData) { return static_cast<TKELVORSession*>(ClientData)->GetPassword(); }

bool IsServerEngine() { return EngineInstance().Settings().EngineType == TEngineType::etServer; }

// A database name that names a folder (not the in-memory database).
bool NamesFolder(const QString& DatabaseName) {
  const AnsiString name = ToAnsi(DatabaseName);
  // The in-memory name is ruled out explicitly, so neither OpenDatabase nor FindDatabase treats it
  // as a directory even if it passes for a path.
  return IsPathName(name) && !IsMemoryDatabaseName(name);
}

}  // namespace

TKELVORSession::TKELVORSession(platform::TComponent* AOwner)
    : TRegisteredSession(RefuseSecondAutoSession(AOwner)),
      FPrivateDir(FromAnsi(TempDirectoryText())),
      FRemoteEncryptionPassword(FromAnsi(EngineInstance().Handle().DefaultPassword())),
      FRemoteParams(std::make_unique<TKELVORParams>(this)) {}

TKELVORSession::~TKELVORSession() {
  Destroying();
  try {
    SetActive(false);
  } catch (...) {
    // Deactivate rethrows when a database fails to close. The error is reported here because an
    // exception leaving a destructor would end the program.
    platform::ApplicationHandleCurrentException();
  }
  if (FAutoSessionName) {
    // Asks for the instance by pointer, because the engine instance may already be gone when a
    // late session is destroyed.
    if (TKELVOREngineInstance* instance = GetEngineInstance()) instance->ReleaseSessionNumber(FSessionNumber);
  }
  Unregister();
  // Databases still bound hear of this through their free notification and
  // bind to the default session; they never touch this list.
  FDatabases.clear();
}

TKELVORSession* TKELVORSession::FindAutoSession(const platform::TComponent* Owner) {
  if (Owner == nullptr) return nullptr;
  for (int i = 0; i < Owner->ComponentCount(); ++i) {
    auto* session = dynamic_cast<TKELVORSession*>(Owner->Components(i));
    if (session != nullptr && session->FAutoSessionName) return session;
  }
  return nullptr;
}

// ---- Life -------------------------------------------------------------------------------------

void TKELVORSession::SetActive(bool Value) {
  // While a form is being read, settings may still follow this value. Activating at once would
  // start with incomplete settings, and the later ones that go through SetWhileInactive would be
  // refused.
  if (IsReading()) {
    FStreamedActive = Value;
    return;
  }
  if (Value == Active()) return;
  if (Value) Activate();
  else Deactivate();
}

TDataSession& TKELVORSession::Handle() {
  SetActive(true);
  return *FHandle;
}

void TKELVORSession::CheckActive() const {
  if (!Active()) platform::DatabaseError(QString::fromUtf8(SSessionInactive));
}

void TKELVORSession::CheckInactive() const {
  if (Active()) platform::DatabaseError(QString::fromUtf8(SSessionActive));
}

// Runs in a fixed order: checks and OnStartup first, then the default session, then the engine
// session with its settings, and the remote connection last. Before FHandle is set, a failure
// simply leaves the session inactive; after that, the undo step has to take it down again.
void TKELVORSession::Activate() {
  if (IsServerEngine() && FSessionType == TSessionType::stRemote)
    platform::DatabaseError(QString::fromUtf8(SServerRemoteSession));
  // Through the instance: the default engine component's Active is the instance's.
  EngineInstance().SetActive(true);
  // Comes before the name check and before FHandle is set, so a handler can still assign
  // SessionName and the settings that need an inactive session.
  if (OnStartup) OnStartup(this);
  if (SessionName().isEmpty()) platform::DatabaseError(QString::fromUtf8(SSessionNameMissing));
  // An empty name looks up the default session. The default session skips this step, as it would
  // otherwise activate itself again without end.
  if (!IsDefault()) {
    if (auto* session = EngineInstance().FindSession(QString())) session->SetActive(true);
  }
  TDataSession& handle = StartDataSession(EngineInstance().Handle());
  // Stored at once, so Active() is true from here on and Deactivate can find the engine session if
  // a later step raises.
  FHandle = &handle;
  FAcquiredHandle = false;
  // The activation's error goes on; one of the stop's is dropped.
  TUndoOnError stop([&] { Deactivate(); });
  // The number keeps its raw value here, while an automatic session name uses number + 1.
  // Component "Session1" with number 0 has the session name "Session1_1" and the engine session
  // "Session1_1_0"; a session that never took a number ends in "_-1".
  handle.SetName(ToAnsi(SessionName() + QLatin1Char('_') + platform::IntToStr(FSessionNumber)));
  handle.SetPrivateDirectory(ToAnsi(FPrivateDir));
  handle.SetStrictChangeDetection(FStrictChangeDetection);
  handle.SetForceBufferFlush(FForceBufferFlush);
  handle.SetLockRetries(FLockRetryCount);
  handle.SetLockWait(FLockWaitTime);
  handle.SetLockProtocol(FLockProtocol);
  handle.SetProgress(FProgressSteps);
  // The program's own session is never a server session. Marked so before
  // its password callback is installed: marking it later would set the
  // callback aside, and the engine would never ask this session.
  handle.SetInsideEngine(true);
  handle.SetPasswordCallback(this, AnswerPasswordRequest);
  // Everything the link needs must be in place before Connect. A local session leaves these values
  // in the component's fields, where they wait for a later activation as a remote session.
  if (FSessionType == TSessionType::stRemote) {
    handle.SetIsEncrypted(FRemoteEncryption);
    handle.SetEncryptPassword(ToAnsi(FRemoteEncryptionPassword));
    handle.SetCompression(FRemoteCompression);
    handle.SetHost(ToAnsi(FRemoteHost));
    handle.SetAddress(ToAnsi(FRemoteAddress));
    handle.SetPort(FRemotePort);
    handle.SetService(ToAnsi(FRemoteService));
    handle.SetTracing(FRemoteTrace);
    handle.SetUserName(ToAnsi(FRemoteUser));
    handle.SetPassword(ToAnsi(FRemotePassword));
    handle.SetTimeOut(FRemoteTimeout);
    handle.SetPing(FRemotePing);
    handle.SetPingInterval(FRemotePingInterval);
    handle.SetIsRemote(true);
    // Installed before Connect because the login itself asks the component for user name and
    // password through RemoteLogin.
    InstallRemoteCallbacks(handle);
    // Connects and logs in through the engine's remote link (an engine
    // without one refuses with the remote connect error).
    handle.Connect();
  } else {
    handle.SetIsRemote(false);
  }
  // Only now is the activation final. An error before this point runs Deactivate, which closes the
  // engine session and, when it completes, also raises OnShutdown, so a handler may see a shutdown
  // after a failed start.
  stop.Done();
}

// Closes the databases first, since their datasets hold cursors in the engine session, and gives
// up the engine session only when all of them closed. One failure does not stop the loop: the
// others still close, and the first error is raised afterwards.
void TKELVORSession::Deactivate() {
  std::exception_ptr failure;
  // The databases, last registered first: a temporary one goes, the others close.
  const std::vector<TKELVORDatabase*> databases = FDatabases;
  // Walks a copy, because closing or freeing a database can change FDatabases during the loop.
  for (auto it = databases.rbegin(); it != databases.rend(); ++it) {
    // A database that left the list since the copy was made may already be freed, so its pointer
    // must not be touched. The search compares addresses only.
    if (std::find(FDatabases.begin(), FDatabases.end(), *it) == FDatabases.end()) continue;
    try {
      if ((*it)->Temporary()) delete *it;
      else (*it)->Close();
    } catch (...) {
      if (!failure) failure = std::current_exception();
    }
  }
  // A database that could not close still holds datasets with cursors in
  // the engine session: the session stays active rather than free them.
  if (failure) std::rethrow_exception(failure);
  // Cleared before the engine session is closed, so Active() is already false during the closing
  // and in OnShutdown.
  TDataSession* handle = std::exchange(FHandle, nullptr);
  // An attached engine session belongs to someone else.
  if (!std::exchange(FAcquiredHandle, false)) {
    if (TKELVOREngineInstance* instance = GetEngineInstance()) CloseDataSession(instance->Handle(), handle);
  }
  if (OnShutdown) OnShutdown(this);
}

// The values are written straight to the fields. The setters would either hand them back to the
// engine session or refuse them, since the component counts as active once FHandle is set.
void TKELVORSession::AttachHandle(TDataSession& AHandle) {
  FHandle = &AHandle;
  // Makes Deactivate skip CloseDataSession for this handle.
  FAcquiredHandle = true;
  StoreSessionName(FromAnsi(AHandle.Name()));
  FPrivateDir = FromAnsi(AHandle.PrivateDirectory());
  FStrictChangeDetection = AHandle.StrictChangeDetection();
  FForceBufferFlush = AHandle.ForceBufferFlush();
  FLockRetryCount = AHandle.LockRetries();
  FLockWaitTime = AHandle.LockWait();
  FLockProtocol = AHandle.LockProtocol();
  FProgressSteps = AHandle.Progress();
  // The session component that opened it goes on answering: taking its
  // requests would silence its OnPassword for the rest of its life.
  if (!AHandle.HasPasswordCallback()) AHandle.SetPasswordCallback(this, AnswerPasswordRequest);
}

void TKELVORSession::Loaded() {
  TComponent::Loaded();
  ApplyStreamedActive(*this, FStreamedActive, [this](bool Value) {
    // PropagateSessionName reaches only components that exist when it runs. Repeating it after
    // loading catches databases and datasets read after this session, and it does so before the
    // session activates.
    if (FAutoSessionName) PropagateSessionName();
    if (Value) SetActive(true);
  });
}

// ---- Names ------------------------------------------------------------------------------------

void TKELVORSession::SetSessionName(const QString& Value) {
  if (Value == SessionName()) return;
  // UpdateAutoSessionName raises the flag around its own call, which makes it the one way to
  // rename an automatically named session.
  if (FAutoSessionName && !FUpdatingAutoSessionName) platform::DatabaseError(QString::fromUtf8(SAutoSessionActive));
  CheckInactive();
  // An empty name skips the lookup because FindSession would answer with the default session and
  // report a duplicate. The empty name is stored, and Activate refuses it later if it is still
  // there.
  const TRegisteredSession* same = Value.isEmpty() ? nullptr : EngineInstance().FindSession(Value);
  if (same != nullptr && same != this)
    platform::DatabaseErrorFmt(QString::fromUtf8(SDuplicateSessionName), {Value});
  StoreSessionName(Value);
}

void TKELVORSession::SetAutoSessionName(bool Value) {
  if (Value == FAutoSessionName) return;
  // Switching off is allowed on an active session too and leaves the current SessionName in place;
  // from then on it can be changed by hand while inactive.
  if (!Value) {
    EngineInstance().ReleaseSessionNumber(FSessionNumber);
    FAutoSessionName = false;
    return;
  }
  CheckInactive();
  if (const platform::TComponent* owner = Owner()) {
    // Any other session on the owner is a conflict, automatic or not, because the owner's
    // databases and datasets can follow just one session name. A session without an owner skips
    // the check.
    for (int i = 0; i < owner->ComponentCount(); ++i) {
      if (owner->Components(i) != this && dynamic_cast<TKELVORSession*>(owner->Components(i)) != nullptr)
        platform::DatabaseError(QString::fromUtf8(SAutoSessionExclusive));
    }
  }
  FSessionNumber = EngineInstance().AcquireSessionNumber();
  FAutoSessionName = true;
  // SetSessionName can still refuse the generated name when another session has it. The number
  // then goes back and the session is not automatically named.
  TUndoOnError giveBack([&] {
    EngineInstance().ReleaseSessionNumber(FSessionNumber);
    FAutoSessionName = false;
  });
  UpdateAutoSessionName();
  giveBack.Done();
}

void TKELVORSession::SetName(const QString& NewName) {
  // Must come first, because the session name is built from the component's new name.
  TComponent::SetName(NewName);
  if (FAutoSessionName) UpdateAutoSessionName();
}

void TKELVORSession::UpdateAutoSessionName() {
  // Lowers the flag on every way out, also when SetSessionName raises; a flag left up would open
  // the automatic name to ordinary callers.
  struct TUpdating {
    bool& Flag;
    explicit TUpdating(bool& AFlag) : Flag(AFlag) { Flag = true; }
    ~TUpdating() { Flag = false; }
  } updating(FUpdatingAutoSessionName);
  SetSessionName(QStringLiteral("%1_%2").arg(Name()).arg(FSessionNumber + 1));
  PropagateSessionName();
}

void TKELVORSession::PropagateSessionName() {
  const platform::TComponent* owner = Owner();
  if (owner == nullptr) return;
  for (int i = 0; i < owner->ComponentCount(); ++i) {
    platform::TComponent* component = owner->Components(i);
    if (auto* database = dynamic_cast<TKELVORDatabase*>(component)) {
      // Names that differ only in letter case count as equal, so a component already on this
      // session is not bound again.
      if (database->SessionName().compare(SessionName(), Qt::CaseInsensitive) != 0)
        database->SetSessionName(SessionName());
    } else if (auto* dataset = dynamic_cast<IDatabaseDataSet*>(component)) {
      if (dataset->SessionName().compare(SessionName(), Qt::CaseInsensitive) != 0)
        dataset->SetSessionName(SessionName());
    }
  }
}

// ---- Settings ---------------------------------------------------------------------------------

template <class T, class TApply>
void TKELVORSession::SetLive(T& Setting, T Value, TApply Apply) {
  if (Setting == Value) return;
  // The engine session comes first: if it raises, the field keeps its old value and the two still
  // agree.
  if (FHandle != nullptr) Apply(*FHandle, Value);
  Setting = std::move(Value);
}

template <class T>
void TKELVORSession::SetWhileInactive(T& Setting, const T& Value) {
  // Tested before CheckInactive, so assigning the present value to an active session is no error.
  if (Setting == Value) return;
  CheckInactive();
  Setting = Value;
}

void TKELVORSession::SetPrivateDir(const QString& Value) {
  SetLive(FPrivateDir, Value, [](TDataSession& S, const QString& V) { S.SetPrivateDirectory(ToAnsi(V)); });
}

void TKELVORSession::SetProgressSteps(uint16_t Value) {
  if (Value > 100) return;
  SetLive(FProgressSteps, Value, [](TDataSession& S, uint16_t V) { S.SetProgress(V); });
}

void TKELVORSession::SetForceBufferFlush(bool Value) {
  SetLive(FForceBufferFlush, Value, [](TDataSession& S, bool V) { S.SetForceBufferFlush(V); });
}

void TKELVORSession::SetStrictChangeDetection(bool Value) {
  SetLive(FStrictChangeDetection, Value, [](TDataSession& S, bool V) { S.SetStrictChangeDetection(V); });
}

void TKELVORSession::SetLockRetryCount(uint8_t Value) {
  SetLive(FLockRetryCount, Value, [](TDataSession& S, uint8_t V) { S.SetLockRetries(V); });
}

void TKELVORSession::SetLockWaitTime(uint16_t Value) {
  SetLive(FLockWaitTime, Value, [](TDataSession& S, uint16_t V) { S.SetLockWait(V); });
}

void TKELVORSession::SetLockProtocol(TLockProtocol Value) {
  SetLive(FLockProtocol, Value, [](TDataSession& S, TLockProtocol V) { S.SetLockProtocol(V); });
}

// Activate hands this and the following settings down once. A change on an active session would
// leave the component showing values the engine session does not use.
void TKELVORSession::SetSessionType(TSessionType Value) { SetWhileInactive(FSessionType, Value); }
void TKELVORSession::SetRemoteEncryption(bool Value) { SetWhileInactive(FRemoteEncryption, Value); }
void TKELVORSession::SetRemoteEncryptionPassword(const QString& Value) {
  SetWhileInactive(FRemoteEncryptionPassword, Value);
}
void TKELVORSession::SetRemoteHost(const QString& Value) { SetWhileInactive(FRemoteHost, Value); }
void TKELVORSession::SetRemoteAddress(const QString& Value) { SetWhileInactive(FRemoteAddress, Value); }
void TKELVORSession::SetRemotePort(int32_t Value) { SetWhileInactive(FRemotePort, Value); }
void TKELVORSession::SetRemoteService(const QString& Value) { SetWhileInactive(FRemoteService, Value); }
void TKELVORSession::SetRemoteUser(const QString& Value) { SetWhileInactive(FRemoteUser, Value); }
void TKELVORSession::SetRemotePassword(const QString& Value) { SetWhileInactive(FRemotePassword, Value); }

void TKELVORSession::SetRemoteCompression(uint8_t Value) {
  SetLive(FRemoteCompression, Value, [](TDataSession& S, uint8_t V) { S.SetCompression(V); });
}

void TKELVORSession::SetRemoteTrace(bool Value) {
  SetLive(FRemoteTrace, Value, [](TDataSession& S, bool V) { S.SetTracing(V); });
}

void TKELVORSession::SetRemoteTimeout(uint16_t Value) {
  // Raised to the minimum before SetLive compares: 10 becomes 60, which changes nothing if 60 is
  // already set, while 500 stays 500.
  SetLive(FRemoteTimeout, std::max<uint16_t>(Value, 60), [](TDataSession& S, uint16_t V) { S.SetTimeOut(V); });
}

void TKELVORSession::SetRemotePing(bool Value) {
  SetLive(FRemotePing, Value, [](TDataSession& S, bool V) { S.SetPing(V); });
}

void TKELVORSession::SetRemotePingInterval(uint16_t Value) {
  SetLive(FRemotePingInterval, std::max<uint16_t>(Value, 30),
          [](TDataSession& S, uint16_t V) { S.SetPingInterval(V); });
}

QString TKELVORSession::EngineVersion() const { return TKELVOREngineInstance::EngineVersion(); }

// Reads the engine session rather than FRemoteUser, since the login callback may have replaced the
// user name.
QString TKELVORSession::CurrentRemoteUser() const { return FHandle ? FromAnsi(FHandle->UserName()) : QString(); }

int32_t TKELVORSession::CurrentRemoteID() const { return FHandle ? FHandle->RemoteID() : 0; }

QString TKELVORSession::CurrentServerUser() const {
  return FHandle && FHandle->InsideEngine() ? FromAnsi(FHandle->UserName()) : QString();
}

QString TKELVORSession::CurrentServerUserAddress() const {
  return FHandle && FHandle->InsideEngine() ? FromAnsi(FHandle->Address()) : QString();
}

// ---- Databases --------------------------------------------------------------------------------

void TKELVORSession::AddDatabase(TKELVORDatabase* Database) {
  // A repeated registration is ignored, so the list holds a database once and DatabaseCount stays
  // right.
  if (std::find(FDatabases.begin(), FDatabases.end(), Database) == FDatabases.end()) FDatabases.push_back(Database);
}

void TKELVORSession::RemoveDatabase(TKELVORDatabase* Database) { std::erase(FDatabases, Database); }

TKELVORDatabase* TKELVORSession::FindDatabase(const QString& DatabaseName) const {
  // Brought to normal form before the comparison, and the choice between folder and plain name
  // rests on that form. The first registered match wins.
  const QString sought = TKELVORDatabase::NormalPath(DatabaseName);
  const bool folder = NamesFolder(sought);
  for (TKELVORDatabase* database : FDatabases) {
    const QString& name = database->DatabaseName();
    // A component that has no name yet must not match a search for an empty name.
    if (name.isEmpty() && !database->Temporary()) continue;
    const bool same = folder ? CompareTextAnsi(ToAnsi(name), ToAnsi(sought)) == 0
                             : name.compare(sought, Qt::CaseInsensitive) == 0;
    if (same) return database;
  }
  return nullptr;
}

// Each successful call adds one use, which the caller gives back through CloseDatabase. Two opens
// of the same name share one database with a count of 2, and the second close brings it to 0.
TKELVORDatabase* TKELVORSession::OpenDatabase(const QString& DatabaseName) {
  SetActive(true);
  TKELVORDatabase* database = FindDatabase(DatabaseName);
  const bool created = database == nullptr;
  if (created) database = new TKELVORDatabase(this);
  // A database made here goes again when it cannot be set up or opened.
  TUndoOnError drop([&] {
    if (created) delete database;
  });
  if (created) {
    database->SetTemporary(true);
    database->SetDatabaseName(DatabaseName);
    // On a remote session the name is one the server knows, so it is not taken for a local folder
    // even if it looks like a path.
    if (FHandle->IsRemote()) database->SetRemoteDatabase(DatabaseName);
    else if (NamesFolder(DatabaseName)) database->SetDirectory(DatabaseName);
    // Copied once: a later change of KeepConnections does not reach databases that already exist.
    database->SetKeepConnection(FKeepConnections);
  }
  database->Open();
  drop.Done();
  // Counted only after the open succeeded, so a failed call leaves no use behind.
  ++database->FRefCount;
  return database;
}

void TKELVORSession::CloseDatabase(TKELVORDatabase* Database) {
  if (Database == nullptr) return;
  // The count may already be 0 for a database that was opened directly and not through
  // OpenDatabase; it must not go below.
  if (Database->FRefCount > 0) --Database->FRefCount;
  // With KeepConnection on, an unused temporary database stays connected for the next
  // OpenDatabase, until DropConnections or the session's deactivation frees it.
  if (Database->FRefCount != 0 || Database->KeepConnection()) return;
  // A database already in its destructor is only closed, as deleting it again would free it twice.
  if (Database->Temporary() && !Database->IsDestroying()) delete Database;
  else Database->Close();
}

void TKELVORSession::DropConnections() {
  const std::vector<TKELVORDatabase*> databases = FDatabases;
  for (auto it = databases.rbegin(); it != databases.rend(); ++it) {
    // KeepConnection is not asked: this is the way to let go of the unused databases it holds
    // open. Those with a use left stay.
    if ((*it)->Temporary() && (*it)->FRefCount == 0) delete *it;
  }
}

void TKELVORSession::GetDatabaseNames(platform::TStrings& List) const {
  // Collected in a list of its own, so the caller's list is replaced as a whole and keeps its own
  // sorting setting out of the work.
  platform::TStringList names;
  names.SetSorted(true);
  for (const TKELVORDatabase* database : FDatabases)
    if (!database->Temporary()) names.Add(database->DatabaseName());
  List.Assign(names);
}

void TKELVORSession::GetTableNames(const QString& DatabaseName, platform::TStrings& List) {
  platform::TUpdateScope<platform::TStrings> update(List);
  // Cleared before the database opens, so a failed open leaves an empty list rather than the names
  // of an earlier call.
  List.Clear();
  TKELVORDatabase* database = OpenDatabase(DatabaseName);
  TScopedRelease close([&] { CloseDatabase(database); });
  if (TDataDirectory* handle = database->Handle()) {
    std::vector<AnsiString> names;
    handle->ListTableNames(names, false);
    for (const AnsiString& name : names) List.Add(FromAnsi(name));
  }
  close.Release();
}

// ---- Table passwords --------------------------------------------------------------------------

void TKELVORSession::AddPassword(const QString& Password) {
  // Refuses instead of activating, unlike Handle(). The password goes to the engine session alone
  // and the component keeps no copy to hand down at a later activation.
  CheckActive();
  FHandle->AddPassword(ToAnsi(Password));
}

void TKELVORSession::RemovePassword(const QString& Password) {
  CheckActive();
  FHandle->DeletePassword(ToAnsi(Password));
}

void TKELVORSession::RemoveAllPasswords() {
  CheckActive();
  FHandle->DeleteAllPasswords();
}

bool TKELVORSession::GetPassword() {
  if (OnPassword) {
    // Starts as false, so a handler that does nothing ends the engine's attempts instead of having
    // it try again without a new password.
    bool Continue = false;
    OnPassword(this, Continue);
    return Continue;
  }
  if (IsServerEngine()) return false;
  return platform::PasswordDialog(*this);
}

}  // namespace kelvor::components
