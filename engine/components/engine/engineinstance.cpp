// The engine instance: settings, start and stop, the session registry and the
// instance's lifetime.
#include "components/engine/engineinstance.h"

#include <algorithm>
#include <atomic>

#include "components/base/engineerror.h"
#include "components/base/texts.h"
#include "components/engine/customfunction.h"
#include "components/engine/enginecallbacks.h"
#include "components/engine/functions.h"
#include "components/engine/registeredsession.h"
#include "foundation/base/scopedrelease.h"
#include "foundation/engine/dataengine.h"
#include "foundation/engine/errors.h"
#include "foundation/engine/serverinterface.h"
#include "platform/data/core/ansitext.h"
#include "platform/data/core/exceptions.h"
#include "platform/data/core/strings.h"
#include "platform/data/core/updatescope.h"

namespace kelvor::components {

using platform::ToAnsi;

namespace {

// The instance and the engine components that keep it; created and freed
// under gLifetimeMutex, read without it. It guards gComponentCount.
std::mutex gLifetimeMutex;
// Acquire raises it and Release lowers it. With two engine components it goes 0, 1, 2: the first
// step creates the instance, the second only counts, and only the release from 1 to 0 frees it.
int32_t gComponentCount = 0;
// Atomic because GetEngineInstance reads it without the mutex. It is stored only after the
// constructor has finished, so code that runs during construction still gets null from
// GetEngineInstance.
std::atomic<TKELVOREngineInstance*> gInstance{nullptr};
// Null until SetSessionFactory is called; OpenSession reads it without a lock.
std::atomic<TKELVOREngineInstance::TSessionFactory> gSessionFactory{nullptr};

// The engine's get-functions hook: the declarations as engine definitions.
void GetCustomFunctions(void* ClientData, uint16_t& FunctionCount, TFunctionDefinition* FunctionDefinitions,
                        int32_t MaxCount) {
  // The cast holds because the constructor registers this routine with the instance as client
  // data, and the destructor takes the registration back before the instance is gone.
  auto* instance = static_cast<TKELVOREngineInstance*>(ClientData);
  FunctionCount = instance->Functions().BuildFunctionDefinitions(FunctionDefinitions, MaxCount);
}

}  // namespace

// The acquire load pairs with the release store in Acquire, so a thread that gets a pointer also
// sees the finished object behind it. The pointer is not counted: it stays valid only while some
// engine component keeps the instance.
TKELVOREngineInstance* GetEngineInstance() { return gInstance.load(std::memory_order_acquire); }

// Asks only whether an instance exists, not whether the engine runs: a stopped engine is returned
// without an error, and callers that need a running one use CheckActive. The dereference relies on
// DatabaseError not returning.
TKELVOREngineInstance& EngineInstance() {
  TKELVOREngineInstance* instance = GetEngineInstance();
  if (instance == nullptr) platform::DatabaseError(QString::fromUtf8(SEngineNotActive));
  return *instance;
}

// Without an instance there is no engine to be running, so the check passes silently.
void CheckEngineInactive() {
  if (TKELVOREngineInstance* instance = GetEngineInstance()) instance->CheckInactive();
}

// ---- Lifetime ---------------------------------------------------------------------------------

TKELVOREngineInstance& TKELVOREngineInstance::Acquire() {
  // Held over the test, the creation and the count, so that two threads making their first
  // component at the same time cannot each build an instance.
  std::lock_guard lock(gLifetimeMutex);
  TKELVOREngineInstance* instance = gInstance.load(std::memory_order_relaxed);
  if (instance == nullptr) {
    instance = new TKELVOREngineInstance();
    gInstance.store(instance, std::memory_order_release);
  }
  // Counted only after a successful construction: if the constructor raises, the count stays as it
  // was and no Release is due.
  ++gComponentCount;
  return *instance;
}

// Pairs one to one with Acquire; an extra call would free the instance under a component that
// still refers to it.
void TKELVOREngineInstance::Release() {
  // On the last release the destructor runs with this lock held. The mutex is not recursive, so
  // nothing reached from there, an OnShutdown handler included, may call Acquire, Release or
  // ComponentCount on this thread.
  std::lock_guard lock(gLifetimeMutex);
  Q_ASSERT(gComponentCount > 0);
  if (--gComponentCount > 0) return;
  // The instance stays reachable while it stops: the sessions it frees
  // unregister through it.
  delete gInstance.load(std::memory_order_relaxed);
  // From here GetEngineInstance answers null, and the next Acquire builds a fresh instance with
  // default settings.
  gInstance.store(nullptr, std::memory_order_release);
}

// A snapshot that may be outdated once the lock is released. The engine component reads it before
// its own Acquire, so 1 there means that it is about to become the second component.
int32_t TKELVOREngineInstance::ComponentCount() {
  std::lock_guard lock(gLifetimeMutex);
  return gComponentCount;
}

void TKELVOREngineInstance::SetSessionFactory(TSessionFactory Factory) { gSessionFactory.store(Factory); }

// The raise routines go in first, so that an engine error raised by the later steps already takes
// the component form. ResetToDefaults comes last because it needs the function list and reaches
// the engine's hooks through ClearEvents.
TKELVOREngineInstance::TKELVOREngineInstance() : FFunctions(std::make_unique<TKELVORFunctions>()) {
  // The routines found here are kept and put back by the destructor.
  FPreviousRaiseRoutine = SetRaiseEngineErrorRoutine(ThrowComponentEngineError);
  FPreviousAbortRoutine = SetRaiseEngineAbortRoutine(ThrowComponentAbort);
  Handle().Hooks().SetGetCustomFunctionsCallback(this, GetCustomFunctions);
  // The trigger and error hooks are installed here once, unlike the hooks that InstallHookEvent
  // switches with their event. Assigning or clearing a trigger event changes only the stored
  // handler.
  Handle().Hooks().SetTriggerCallback(this, TriggerCallback);
  Handle().Hooks().SetErrorCallback(this, ErrorCallback);
  RegisterServerCallbacks(*this, Handle());
  ResetToDefaults();
}

TKELVOREngineInstance::~TKELVOREngineInstance() {
  try {
    // Does nothing when the engine is already stopped. It has to come before ClearEvents, or
    // OnShutdown would be empty by the time Stop calls it.
    SetActive(false);
  } catch (...) {
    // A destructor cannot raise: the error goes to the application's handler
    // and the instance goes anyway.
    platform::ApplicationHandleCurrentException();
  }
  // Outside the try block, so the sessions are freed even when stopping failed. It also comes
  // before the hooks are removed and the raise routines restored, so the sessions go while those
  // are still in place.
  FreeSessions();
  // The engine object may outlive the instance (another user holds it): it
  // must not call back into it.
  TEngineHooks& hooks = Handle().Hooks();
  hooks.SetGetCustomFunctionsCallback(nullptr, nullptr);
  hooks.SetTriggerCallback(nullptr, nullptr);
  hooks.SetErrorCallback(nullptr, nullptr);
  UnregisterServerCallbacks(Handle());
  // Clears through the setters, which also takes the cipher, compression, full-text and custom
  // function hooks out of the engine.
  ClearEvents();
  // Restored last, so that engine errors during the steps above still go through the component
  // routines.
  SetRaiseEngineErrorRoutine(FPreviousRaiseRoutine);
  SetRaiseEngineAbortRoutine(FPreviousAbortRoutine);
}

// ---- Start and stop ----------------------------------------------------------------------------

bool TKELVOREngineInstance::Active() const {
  // SetActive holds the same lock for a whole start or stop, so a caller on another thread waits
  // for the outcome instead of seeing a state halfway. The state itself is the engine's; the
  // instance keeps no flag of its own.
  std::lock_guard lock(FSection);
  return Handle().Initialized();
}

// Calling it with the current state is a no-op, so OnStartup and OnShutdown do not fire again. The
// lock stays held while those handlers run, and a handler that reads Active or changes a setting
// takes it again on the same thread.
void TKELVOREngineInstance::SetActive(bool Value) {
  std::lock_guard lock(FSection);
  if (Value == Handle().Initialized()) return;
  if (Value) Start();
  else Stop();
}

void TKELVOREngineInstance::Start() {
  // Called before any setting is read and while the engine is still uninitialized, so the handler
  // can change settings: a ServerMainPort set there passes CheckInactive and is picked up below.
  // If the handler raises, nothing has been started.
  if (FOnStartup) FOnStartup(this);
  TEngineServerSettings server;
  server.ServerName = ToAnsi(FSettings.ServerName);
  server.ServerDescription = ToAnsi(FSettings.ServerDescription);
  server.MainAddress = ToAnsi(FSettings.ServerMainAddress);
  server.MainPort = FSettings.ServerMainPort;
  server.MainThreadCacheSize = FSettings.ServerMainThreadCacheSize;
  server.AdminAddress = ToAnsi(FSettings.ServerAdminAddress);
  server.AdminPort = FSettings.ServerAdminPort;
  server.AdminThreadCacheSize = FSettings.ServerAdminThreadCacheSize;
  server.EncryptedOnly = FSettings.ServerEncryptedOnly;
  server.EncryptionPassword = ToAnsi(FServerEncryptionPassword);
  server.ConfigFileName = ToAnsi(FSettings.ServerConfigFileName);
  server.ConfigPassword = ToAnsi(FServerConfigPassword);
  TDataEngine& engine = Handle();
  // Nothing of a half-made start stays behind; the start's error goes on.
  TUndoOnError reset([&] { engine.Reset(); });
  // The one place where the lock file name reaches the engine, since SetLockFileName only stores
  // it. The server settings are passed whatever the engine type is.
  engine.Initialize(ToAnsi(FSettings.LockFileName), server);
  if (engine.IsServer()) {
    // The server was made by Initialize when the client/server layer is
    // part of the program (InstallDatabaseServer).
    TServerInterface& servers = ServerInterface(engine);
    // An engine set to etServer in a program without the server layer ends here; the error leaves
    // through the guard above, which resets the engine that was just initialized.
    if (!servers.HasServer()) RaiseNoDatabaseServer(engine, server.ServerName);
    servers.StartAdminServer();
    servers.StartMainServer();
  }
  // Disarms the guard. Until this line a failure to start either server also resets the engine, so
  // Active answers false afterwards.
  reset.Done();
}

void TKELVOREngineInstance::Stop() {
  // The server first: its connection threads use the session components of
  // their sessions until they end.
  if (TServerInterface* servers = Handle().FoundPart<TServerInterface>()) servers->FreeServer();
  // Sessions are closed while the engine is still initialized, but they stay registered and can be
  // activated again after the next start. If one raises, Reset is not reached: the engine still
  // counts as active and the stop can be tried again.
  DeactivateSessions();
  Handle().Reset();
  // Runs after Reset, so a handler that asks Active gets false.
  if (FOnShutdown) FOnShutdown(this);
}

void TKELVOREngineInstance::CheckActive() const {
  if (!Active()) platform::DatabaseError(QString::fromUtf8(SEngineNotActive));
}

// Guards the setters through Change. The lock is released on return, so the answer describes only
// the moment of the call.
void TKELVOREngineInstance::CheckInactive() const {
  if (Active()) platform::DatabaseError(QString::fromUtf8(SEngineActive));
}

// Does not check that the engine is stopped, so a caller with a running engine calls
// SetActive(false) first, as the engine component does for a second component in the designer.
void TKELVOREngineInstance::ResetToDefaults() {
  FSettings = TEngineSettings();
  // The default password comes from the engine rather than from TEngineSettings. It is held as
  // UTF-16 like the other texts and converted back when Start hands it over.
  const QString password = platform::FromAnsi(Handle().DefaultPassword());
  FServerEncryptionPassword = password;
  FServerConfigPassword = password;
  FFunctions->Clear();
  ClearEvents();
}

void TKELVOREngineInstance::ClearEvents() {
  SetOnCustomFunction(nullptr);
// Going through the setters matters: for a hook event it also removes the engine's hook. The entry
// for OnCompress, for example, expands to SetOnCompress(nullptr), and an event added to either
// list is cleared here without further code.
#define KELVOR_CLEAR_EVENT(Type, Name) Set##Name(nullptr);
  KELVOR_ENGINE_HOOK_EVENTS(KELVOR_CLEAR_EVENT)
  KELVOR_ENGINE_STORED_EVENTS(KELVOR_CLEAR_EVENT)
#undef KELVOR_CLEAR_EVENT
}

// ---- Settings ----------------------------------------------------------------------------------

template <class T>
bool TKELVOREngineInstance::Change(T& Setting, const T& Value) {
  // The comparison comes before the state check, so assigning the value a setting already has is
  // accepted while the engine runs. Only a real change needs a stopped engine.
  if (Setting == Value) return false;
  // Raises before the assignment, so a refused change leaves the setting as it was.
  CheckInactive();
  Setting = Value;
  // True tells the setter to pass the new value on to the engine; on false the engine is not
  // called.
  return true;
}

void TKELVOREngineInstance::ChangeExtension(QString& Setting, const QString& Value,
                                            void (TDataEngine::*Apply)(const AnsiString&)) {
  if (Value.isEmpty()) platform::DatabaseError(QString::fromUtf8(SEmptyFileExtension));
  // The dot is added before the comparison, so "abc" and ".abc" are the same setting: giving "abc"
  // when ".abc" is stored changes nothing and is accepted even while the engine runs.
  const QString extension = Value.startsWith(QLatin1Char('.')) ? Value : QLatin1Char('.') + Value;
  // Apply is the engine's setter for this one extension, called only after the stored value has
  // changed.
  if (Change(Setting, extension)) (Handle().*Apply)(ToAnsi(extension));
}

void TKELVOREngineInstance::SetEngineType(TEngineType Value) {
  // The engine is told only whether it is a server; Start asks it back through IsServer to decide
  // whether to start the servers.
  if (Change(FSettings.EngineType, Value)) Handle().SetIsServer(Value == TEngineType::etServer);
}

void TKELVOREngineInstance::SetEngineSignature(const QString& Value) {
  if (Change(FSettings.EngineSignature, Value)) Handle().SetSignature(ToAnsi(Value));
}

void TKELVOREngineInstance::SetLargeFileSupport(bool Value) {
  if (Change(FSettings.LargeFileSupport, Value)) Handle().SetLargeFileSupport(Value);
}

// Only stored; Start passes it to Initialize.
void TKELVOREngineInstance::SetLockFileName(const QString& Value) { Change(FSettings.LockFileName, Value); }

void TKELVOREngineInstance::SetCreateTempTablesInDatabase(bool Value) {
  if (Change(FSettings.CreateTempTablesInDatabase, Value)) Handle().SetTempTablesInDataDirectory(Value);
}

void TKELVOREngineInstance::SetTableFilterIndexThreshhold(uint8_t Value) {
  // A value outside 0 to 100 is ignored without an error and the old one stays: 100 is taken, 101
  // is not.
  if (Value > 100) return;
  if (Change(FSettings.TableFilterIndexThreshhold, Value)) Handle().SetFilterIndexThreshhold(Value);
}

void TKELVOREngineInstance::SetTableMaxReadLockCount(uint16_t Value) {
  // Zero is ignored without an error, so the stored count stays at least 1 once it has been set
  // here.
  if (Value == 0) return;
  if (Change(FSettings.TableMaxReadLockCount, Value)) Handle().SetMaxReadLockCount(Value);
}

void TKELVOREngineInstance::SetMaxTableDataBufferSize(int32_t Value) {
  // Too small a value is raised to the minimum instead of being refused. The raised value is the
  // one compared, stored and passed on, so a second value below the minimum counts as no change.
  // The other buffer sizes and counts work the same way.
  const int32_t value = std::max(Value, kMinTableDataBufferSize);
  if (Change(FSettings.MaxTableDataBufferSize, value)) Handle().SetMaxDataBufferSize(value);
}

void TKELVOREngineInstance::SetMaxTableDataBufferCount(int32_t Value) {
  const int32_t value = std::max(Value, kMinTableDataBufferCount);
  if (Change(FSettings.MaxTableDataBufferCount, value)) Handle().SetMaxDataBufferCount(value);
}

void TKELVOREngineInstance::SetMaxTableIndexBufferSize(int32_t Value) {
  const int32_t value = std::max(Value, kMinTableIndexBufferSize);
  if (Change(FSettings.MaxTableIndexBufferSize, value)) Handle().SetMaxIndexBufferSize(value);
}

void TKELVOREngineInstance::SetMaxTableIndexBufferCount(int32_t Value) {
  const int32_t value = std::max(Value, kMinTableIndexBufferCount);
  if (Change(FSettings.MaxTableIndexBufferCount, value)) Handle().SetMaxIndexBufferCount(value);
}

void TKELVOREngineInstance::SetMaxTableBlobBufferSize(int32_t Value) {
  const int32_t value = std::max(Value, kMinTableBlobBufferSize);
  if (Change(FSettings.MaxTableBlobBufferSize, value)) Handle().SetMaxBlobBufferSize(value);
}

void TKELVOREngineInstance::SetMaxTableBlobBufferCount(int32_t Value) {
  const int32_t value = std::max(Value, kMinTableBlobBufferCount);
  if (Change(FSettings.MaxTableBlobBufferCount, value)) Handle().SetMaxBlobBufferCount(value);
}

void TKELVOREngineInstance::SetTableDataExtension(const QString& Value) {
  // All the extension setters go through ChangeExtension and differ only in the stored field and
  // in the engine setter given as a member pointer; the two must name the same kind of file.
  ChangeExtension(FSettings.TableDataExtension, Value, &TDataEngine::SetDataExtension);
}
void TKELVOREngineInstance::SetTableIndexExtension(const QString& Value) {
  ChangeExtension(FSettings.TableIndexExtension, Value, &TDataEngine::SetIndexExtension);
}
void TKELVOREngineInstance::SetTableBlobExtension(const QString& Value) {
  ChangeExtension(FSettings.TableBlobExtension, Value, &TDataEngine::SetBlobExtension);
}
void TKELVOREngineInstance::SetTableDataBackupExtension(const QString& Value) {
  ChangeExtension(FSettings.TableDataBackupExtension, Value, &TDataEngine::SetDataBackupExtension);
}
void TKELVOREngineInstance::SetTableIndexBackupExtension(const QString& Value) {
  ChangeExtension(FSettings.TableIndexBackupExtension, Value, &TDataEngine::SetIndexBackupExtension);
}
void TKELVOREngineInstance::SetTableBlobBackupExtension(const QString& Value) {
  ChangeExtension(FSettings.TableBlobBackupExtension, Value, &TDataEngine::SetBlobBackupExtension);
}
void TKELVOREngineInstance::SetTableDataUpgradeExtension(const QString& Value) {
  ChangeExtension(FSettings.TableDataUpgradeExtension, Value, &TDataEngine::SetDataUpgradeExtension);
}
void TKELVOREngineInstance::SetTableIndexUpgradeExtension(const QString& Value) {
  ChangeExtension(FSettings.TableIndexUpgradeExtension, Value, &TDataEngine::SetIndexUpgradeExtension);
}
void TKELVOREngineInstance::SetTableBlobUpgradeExtension(const QString& Value) {
  ChangeExtension(FSettings.TableBlobUpgradeExtension, Value, &TDataEngine::SetBlobUpgradeExtension);
}
void TKELVOREngineInstance::SetTableDataTempExtension(const QString& Value) {
  ChangeExtension(FSettings.TableDataTempExtension, Value, &TDataEngine::SetDataTempExtension);
}
void TKELVOREngineInstance::SetTableIndexTempExtension(const QString& Value) {
  ChangeExtension(FSettings.TableIndexTempExtension, Value, &TDataEngine::SetIndexTempExtension);
}
void TKELVOREngineInstance::SetTableBlobTempExtension(const QString& Value) {
  ChangeExtension(FSettings.TableBlobTempExtension, Value, &TDataEngine::SetBlobTempExtension);
}

void TKELVOREngineInstance::SetTableReadLockWaitTime(uint16_t Value) {
  // The lock settings go to the engine at once, not at the next start, and like other changes they
  // need a stopped engine.
  if (Change(FSettings.TableReadLockWaitTime, Value)) Handle().SetReadLockWaitTime(Value);
}
void TKELVOREngineInstance::SetTableReadLockRetryCount(uint16_t Value) {
  if (Change(FSettings.TableReadLockRetryCount, Value)) Handle().SetReadLockRetries(Value);
}
void TKELVOREngineInstance::SetTableWriteLockWaitTime(uint16_t Value) {
  if (Change(FSettings.TableWriteLockWaitTime, Value)) Handle().SetWriteLockWaitTime(Value);
}
void TKELVOREngineInstance::SetTableWriteLockRetryCount(uint16_t Value) {
  if (Change(FSettings.TableWriteLockRetryCount, Value)) Handle().SetWriteLockRetries(Value);
}
void TKELVOREngineInstance::SetTableTransLockWaitTime(uint16_t Value) {
  if (Change(FSettings.TableTransLockWaitTime, Value)) Handle().SetTransLockWaitTime(Value);
}
void TKELVOREngineInstance::SetTableTransLockRetryCount(uint16_t Value) {
  if (Change(FSettings.TableTransLockRetryCount, Value)) Handle().SetTransLockRetries(Value);
}

// The server settings reach the engine when it starts.
void TKELVOREngineInstance::SetServerName(const QString& Value) { Change(FSettings.ServerName, Value); }
void TKELVOREngineInstance::SetServerDescription(const QString& Value) { Change(FSettings.ServerDescription, Value); }
void TKELVOREngineInstance::SetServerMainAddress(const QString& Value) { Change(FSettings.ServerMainAddress, Value); }
void TKELVOREngineInstance::SetServerMainPort(int32_t Value) { Change(FSettings.ServerMainPort, Value); }
void TKELVOREngineInstance::SetServerMainThreadCacheSize(int32_t Value) {
  Change(FSettings.ServerMainThreadCacheSize, Value);
}
void TKELVOREngineInstance::SetServerAdminAddress(const QString& Value) { Change(FSettings.ServerAdminAddress, Value); }
void TKELVOREngineInstance::SetServerAdminPort(int32_t Value) { Change(FSettings.ServerAdminPort, Value); }
void TKELVOREngineInstance::SetServerAdminThreadCacheSize(int32_t Value) {
  Change(FSettings.ServerAdminThreadCacheSize, Value);
}
void TKELVOREngineInstance::SetServerEncryptedOnly(bool Value) { Change(FSettings.ServerEncryptedOnly, Value); }
// Kept in a member beside FSettings, so it is not part of what Settings returns; Start reads it
// from there.
void TKELVOREngineInstance::SetServerEncryptionPassword(const QString& Value) {
  Change(FServerEncryptionPassword, Value);
}
void TKELVOREngineInstance::SetServerConfigPassword(const QString& Value) { Change(FServerConfigPassword, Value); }
void TKELVOREngineInstance::SetServerConfigFileName(const QString& Value) {
  Change(FSettings.ServerConfigFileName, Value);
}

// Copies into the existing list instead of replacing the object, so references obtained from
// Functions stay valid.
void TKELVOREngineInstance::SetFunctions(const TKELVORFunctions& Value) { FFunctions->Assign(Value); }

// Stores the event and installs Routine as the engine's hook while it is
// assigned, none while it is cleared.
template <class TEvent, class TRoutine>
void TKELVOREngineInstance::InstallHookEvent(TEvent& Event, TEvent Value,
                                             void (TEngineHooks::*Setter)(void*, TRoutine), TRoutine Routine) {
  // Stored before the hook is installed, so the engine cannot call the routine for a newly
  // assigned event while the event is still empty.
  Event = std::move(Value);
  // The instance goes in as client data, which is how the routine finds the event again. Each
  // event switches only its own hook: assigning OnCompress does not install anything for
  // OnDecompress.
  if (Event) (Handle().Hooks().*Setter)(this, Routine);
  else (Handle().Hooks().*Setter)(nullptr, nullptr);
}

void TKELVOREngineInstance::SetOnCustomFunction(TCustomFunctionEvent Value) {
  // This hook runs the custom functions. The one that lists them, GetCustomFunctions, is separate
  // and stays installed when this event is cleared.
  InstallHookEvent(FOnCustomFunction, std::move(Value), &TEngineHooks::SetCustomFunctionCallback,
                   &CustomFunctionCallback);
}
void TKELVOREngineInstance::SetOnCryptoInit(TCryptoInitEvent Value) {
  InstallHookEvent(FOnCryptoInit, std::move(Value), &TEngineHooks::SetCryptoInitCallback, &CryptoInitCallback);
}
void TKELVOREngineInstance::SetOnEncryptBlock(TEncryptBlockEvent Value) {
  InstallHookEvent(FOnEncryptBlock, std::move(Value), &TEngineHooks::SetEncryptBlockCallback, &EncryptBlockCallback);
}
void TKELVOREngineInstance::SetOnDecryptBlock(TDecryptBlockEvent Value) {
  InstallHookEvent(FOnDecryptBlock, std::move(Value), &TEngineHooks::SetDecryptBlockCallback, &DecryptBlockCallback);
}
void TKELVOREngineInstance::SetOnCryptoReset(TCryptoResetEvent Value) {
  InstallHookEvent(FOnCryptoReset, std::move(Value), &TEngineHooks::SetCryptoResetCallback, &CryptoResetCallback);
}
void TKELVOREngineInstance::SetOnCompress(TCompressEvent Value) {
  InstallHookEvent(FOnCompress, std::move(Value), &TEngineHooks::SetCompressCallback, &CompressCallback);
}
void TKELVOREngineInstance::SetOnDecompress(TDecompressEvent Value) {
  InstallHookEvent(FOnDecompress, std::move(Value), &TEngineHooks::SetDecompressCallback, &DecompressCallback);
}
void TKELVOREngineInstance::SetOnTextIndexFilter(TTextIndexFilterEvent Value) {
  InstallHookEvent(FOnTextIndexFilter, std::move(Value), &TEngineHooks::SetTextIndexFilterCallback,
                   &TextIndexFilterCallback);
}
void TKELVOREngineInstance::SetOnTextIndexTokenFilter(TTextIndexTokenFilterEvent Value) {
  InstallHookEvent(FOnTextIndexTokenFilter, std::move(Value), &TEngineHooks::SetTextIndexTokenFilterCallback,
                   &TextIndexTokenFilterCallback);
}

// ---- Session registry ---------------------------------------------------------------------------

void TKELVOREngineInstance::AddSession(TRegisteredSession* ASession) {
  std::lock_guard lock(FSessionSection);
  // The first session to enter an empty registry becomes the default one, which FindSession
  // returns for an empty name. With A added and then B, A is the default.
  if (FSessions.empty()) ASession->FDefault = true;
  // The order of registration is kept on purpose: stopping and freeing walk it backwards.
  FSessions.push_back(ASession);
}

void TKELVOREngineInstance::RemoveSession(TRegisteredSession* ASession) {
  std::lock_guard lock(FSessionSection);
  // Only takes the pointer out and does not free the session. A session that is not in the list is
  // ignored, so a repeated call does no harm.
  std::erase(FSessions, ASession);
}

void TKELVOREngineInstance::RenameSession(TRegisteredSession& ASession, const QString& SessionName) {
  std::lock_guard lock(FSessionSection);
  // Written under the lock that FindSession holds while comparing names, so a lookup on another
  // thread cannot read a name that is just being replaced.
  ASession.FSessionName = SessionName;
}

int TKELVOREngineInstance::SessionCount() const {
  std::lock_guard lock(FSessionSection);
  return static_cast<int>(FSessions.size());
}

TRegisteredSession* TKELVOREngineInstance::FindSession(const QString& SessionName) const {
  std::lock_guard lock(FSessionSection);
  // An empty name asks for the default session; any other is compared without regard to case, so
  // "main" finds "Main". The first match in order of registration wins. The lock ends with the
  // call, so the caller must know that the session is not freed meanwhile.
  for (TRegisteredSession* session : FSessions) {
    if (SessionName.isEmpty() ? session->IsDefault()
                              : session->SessionName().compare(SessionName, Qt::CaseInsensitive) == 0)
      return session;
  }
  return nullptr;
}

TRegisteredSession* TKELVOREngineInstance::GetSession(const QString& SessionName) const {
  TRegisteredSession* session = FindSession(SessionName);
  if (session == nullptr) platform::DatabaseErrorFmt(QString::fromUtf8(SInvalidSessionName), {SessionName});
  return session;
}

void TKELVOREngineInstance::GetSessionNames(platform::TStrings& List) const {
  std::lock_guard lock(FSessionSection);
  // Spans the clearing and the additions, so that they form one update of the list.
  platform::TUpdateScope<platform::TStrings> update(List);
  List.Clear();
  for (const TRegisteredSession* session : FSessions) List.Add(session->SessionName());
}

// An unknown name is no error here, unlike in GetSession: the factory makes a session for it.
// Found or new, the session is active on return.
TRegisteredSession* TKELVOREngineInstance::OpenSession(const QString& SessionName) {
  TRegisteredSession* session = FindSession(SessionName);
  if (session == nullptr) {
    const TSessionFactory factory = gSessionFactory.load();
    // The assertion is gone in release builds, so the factory has to be installed before the first
    // unknown name is opened.
    Q_ASSERT(factory != nullptr);  // installed by the session layer's start-up
    session = factory(SessionName);
  }
  session->SetActive(true);
  return session;
}

int32_t TKELVOREngineInstance::AcquireSessionNumber() {
  std::lock_guard lock(FSessionSection);
  // Takes the lowest free number. With 0 and 2 in use and 1 released, the next calls answer 1 and
  // then 3.
  const auto free = std::find(FSessionNumbers.begin(), FSessionNumbers.end(), false);
  // Worked out before push_back, which may invalidate the iterator. When no number is free the
  // distance to the end equals the size, which is the index the new entry gets.
  const auto number = static_cast<int32_t>(free - FSessionNumbers.begin());
  if (free == FSessionNumbers.end()) FSessionNumbers.push_back(true);
  else *free = true;
  return number;
}

void TKELVOREngineInstance::ReleaseSessionNumber(int32_t Value) {
  std::lock_guard lock(FSessionSection);
  // Numbers that were not handed out, such as -1 or one past the end, are ignored. The entry is
  // only marked free and the list does not shrink, so the numbers still in use keep their places.
  if (Value >= 0 && static_cast<size_t>(Value) < FSessionNumbers.size()) FSessionNumbers[static_cast<size_t>(Value)] = false;
}

void TKELVOREngineInstance::DeactivateSessions() {
  std::lock_guard lock(FSessionSection);
  // A copy: a session's deactivation may change the registry.
  const std::vector<TRegisteredSession*> sessions = FSessions;
  // The session registered last is closed first. An error from one ends the loop, leaves the
  // earlier registered ones as they are and makes Stop fail.
  for (auto it = sessions.rbegin(); it != sessions.rend(); ++it) (*it)->SetActive(false);
}

void TKELVOREngineInstance::FreeSessions() {
  std::lock_guard lock(FSessionSection);
  // Tests the registry again on each round instead of using a copy, because a session's destructor
  // may change it. Whatever is still registered is deleted here, so sessions must be created with
  // new, and one freed elsewhere must have been removed first. The lock is held throughout, so the
  // unregistration takes it a second time on the same thread.
  while (!FSessions.empty()) {
    TRegisteredSession* last = FSessions.back();
    FSessions.pop_back();
    delete last;  // its own unregistration then finds nothing to remove
  }
}

}  // namespace kelvor::components
