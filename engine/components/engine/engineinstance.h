// The engine instance: the one process-wide object through which the
// component layer reaches the engine object (TDataEngine). It lives from the
// creation of the first engine component (TKELVOREngine) to the destruction of
// the last and is reached by GetEngineInstance; the engine core reaches the
// same engine object through GetDataEngine.
//
// It owns the engine's settings in UTF-16 form while the engine is stopped
// and hands them down (most at once, the lock file name and the server
// settings when the engine starts), starts and stops the engine, keeps the
// registry of session components and the custom function declarations, and
// answers the engine's callbacks into the component layer. It offers the
// component's services (SQL text formats, word lists, locales, server
// administration) through its two service bases. It also installs
// the layer's raise routines, so every engine error reaches callers as the
// layer's EKELVOREngineError and the engine's silent abort as EKELVORAbort.
//
// Locks: FSection makes a start, a stop and the running test atomic with
// respect to each other; FSessionSection guards the session list and the
// session numbers. Both are re-entrant; FSection is taken before
// FSessionSection (a stop deactivates the sessions), never the other way.
// The session list is shared with the server's connection threads: the
// trigger and procedure events make a session component for each server
// session on the thread that serves it.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

#include <QString>

#include "components/engine/engineevents.h"
#include "components/engine/engineservices.h"
#include "components/engine/serveradmin.h"
#include "foundation/engine/engineerror.h"
#include "foundation/engine/engineinstance.h"
#include "foundation/engine/hooks.h"
#include "platform/data/core/object.h"
#include "platform/data/core/variant.h"

namespace kelvor::platform {
class TStrings;
}

namespace kelvor::components {

class TKELVORFunctions;
class TKELVORParams;
class TRegisteredSession;

enum class TEngineType : uint8_t { etClient, etServer };

// The engine's version text, the same on every component that shows it.
inline constexpr const char* kEngineVersion = "4.31 Build 3";

// A call of a custom SQL function: the function's name, its arguments, and the
// result the handler leaves in Result (Empty or Null: no value).
using TCustomFunctionEvent = std::function<void(QObject* Sender, const QString& FunctionName,
                                                TKELVORParams& FunctionParams, platform::TVariant& Result)>;

// The engine settings as the components hold them; each member's initial
// value is its default. Lower bounds of the buffer limits are below.
struct TEngineSettings {
  TEngineType EngineType = TEngineType::etClient;
  QString EngineSignature = QStringLiteral("ZRZBVO_FBV");
  bool LargeFileSupport = false;
  bool FilterRecordCounts = true;
  QString LockFileName = QStringLiteral("kelvor.lck");
  bool CreateTempTablesInDatabase = false;
  uint8_t TableFilterIndexThreshhold = 1;  // percent, 0..100
  uint16_t TableMaxReadLockCount = 100;
  int32_t MaxTableDataBufferSize = 32768;
  int32_t MaxTableDataBufferCount = 8192;
  int32_t MaxTableIndexBufferSize = 65536;
  int32_t MaxTableIndexBufferCount = 8192;
  int32_t MaxTableBlobBufferSize = 32768;
  int32_t MaxTableBlobBufferCount = 8192;
  QString TableDataExtension = QStringLiteral(".dat");
  QString TableIndexExtension = QStringLiteral(".idx");
  QString TableBlobExtension = QStringLiteral(".blb");
  QString TableDataBackupExtension = QStringLiteral(".dbk");
  QString TableIndexBackupExtension = QStringLiteral(".ibk");
  QString TableBlobBackupExtension = QStringLiteral(".bbk");
  QString TableDataUpgradeExtension = QStringLiteral(".dup");
  QString TableIndexUpgradeExtension = QStringLiteral(".iup");
  QString TableBlobUpgradeExtension = QStringLiteral(".bup");
  QString TableDataTempExtension = QStringLiteral(".dat");
  QString TableIndexTempExtension = QStringLiteral(".idx");
  QString TableBlobTempExtension = QStringLiteral(".blb");
  uint16_t TableReadLockWaitTime = 3;  // milliseconds between tries
  uint16_t TableReadLockRetryCount = 32768;
  uint16_t TableWriteLockWaitTime = 3;
  uint16_t TableWriteLockRetryCount = 32768;
  uint16_t TableTransLockWaitTime = 3;
  uint16_t TableTransLockRetryCount = 32768;
  QString ServerName = QStringLiteral("KVSRVR");
  QString ServerDescription = QStringLiteral("KELVOR Database Server");
  QString ServerMainAddress;  // empty: every address
  int32_t ServerMainPort = 12005;
  int32_t ServerMainThreadCacheSize = 10;
  QString ServerAdminAddress;
  int32_t ServerAdminPort = 12006;
  int32_t ServerAdminThreadCacheSize = 1;
  bool ServerEncryptedOnly = false;
  QString ServerConfigFileName = QStringLiteral("kvsrvr.scf");
};

inline constexpr int32_t kMinTableDataBufferSize = 8192;
inline constexpr int32_t kMinTableDataBufferCount = 16;
inline constexpr int32_t kMinTableIndexBufferSize = 32768;
inline constexpr int32_t kMinTableIndexBufferCount = 8;
inline constexpr int32_t kMinTableBlobBufferSize = 8192;
inline constexpr int32_t kMinTableBlobBufferCount = 32;

class TKELVOREngineInstance : public platform::TObject,
                              public TKELVOREngineServices,
                              public TKELVORServerAdministration {
 public:
  TKELVOREngineInstance();
  ~TKELVOREngineInstance() override;

  // The engine object.
  TDataEngine& Handle() const { return FEngine.Engine(); }

  // ---- Start and stop -------------------------------------------------------------------------

  // Whether the engine runs.
  bool Active() const;
  // Start: OnStartup, then the engine's Initialize with the lock file name and
  // the server settings, then (on a server engine) the servers; a failure
  // leaves the engine stopped. Stop: every session deactivated, the engine's
  // Reset, then OnShutdown. Nothing happens for the current state.
  void SetActive(bool Value);
  // "Cannot perform this operation when the engine is not active" / "... is active".
  void CheckActive() const;
  void CheckInactive() const;
  // Every setting to its default, the declarations and the events (but
  // OnStartup and OnShutdown) cleared, the hooks they installed removed.
  // Writes the instance only: the engine object starts with equal defaults
  // of its own.
  void ResetToDefaults();

  // ---- Settings ----------------------------------------------------------------------------
  // Every setter does nothing for the stored value and otherwise fails while
  // the engine runs ("... when the engine is active"); FilterRecordCounts and
  // Functions excepted. Settings the engine object keeps reach it at once.

  const TEngineSettings& Settings() const { return FSettings; }
  static QString EngineVersion() { return QString::fromUtf8(kEngineVersion); }

  void SetEngineType(TEngineType Value);
  void SetEngineSignature(const QString& Value);
  void SetLargeFileSupport(bool Value);
  // Read by the datasets; may change at any time.
  void SetFilterRecordCounts(bool Value) { FSettings.FilterRecordCounts = Value; }
  void SetLockFileName(const QString& Value);
  void SetCreateTempTablesInDatabase(bool Value);
  // A value above 100 is ignored.
  void SetTableFilterIndexThreshhold(uint8_t Value);
  // 0 is ignored.
  void SetTableMaxReadLockCount(uint16_t Value);
  // A value below the lower bound (kMinTable...) is raised to it.
  void SetMaxTableDataBufferSize(int32_t Value);
  void SetMaxTableDataBufferCount(int32_t Value);
  void SetMaxTableIndexBufferSize(int32_t Value);
  void SetMaxTableIndexBufferCount(int32_t Value);
  void SetMaxTableBlobBufferSize(int32_t Value);
  void SetMaxTableBlobBufferCount(int32_t Value);
  // A value that does not start with "." gets one in front; an empty value is
  // refused ("A table file extension cannot be empty").
  void SetTableDataExtension(const QString& Value);
  void SetTableIndexExtension(const QString& Value);
  void SetTableBlobExtension(const QString& Value);
  void SetTableDataBackupExtension(const QString& Value);
  void SetTableIndexBackupExtension(const QString& Value);
  void SetTableBlobBackupExtension(const QString& Value);
  void SetTableDataUpgradeExtension(const QString& Value);
  void SetTableIndexUpgradeExtension(const QString& Value);
  void SetTableBlobUpgradeExtension(const QString& Value);
  void SetTableDataTempExtension(const QString& Value);
  void SetTableIndexTempExtension(const QString& Value);
  void SetTableBlobTempExtension(const QString& Value);
  void SetTableReadLockWaitTime(uint16_t Value);
  void SetTableReadLockRetryCount(uint16_t Value);
  void SetTableWriteLockWaitTime(uint16_t Value);
  void SetTableWriteLockRetryCount(uint16_t Value);
  void SetTableTransLockWaitTime(uint16_t Value);
  void SetTableTransLockRetryCount(uint16_t Value);
  void SetServerName(const QString& Value);
  void SetServerDescription(const QString& Value);
  void SetServerMainAddress(const QString& Value);
  void SetServerMainPort(int32_t Value);
  void SetServerMainThreadCacheSize(int32_t Value);
  void SetServerAdminAddress(const QString& Value);
  void SetServerAdminPort(int32_t Value);
  void SetServerAdminThreadCacheSize(int32_t Value);
  void SetServerEncryptedOnly(bool Value);
  // The server's two passwords can be set but never read back: they go to the
  // engine when it starts and nowhere else.
  void SetServerEncryptionPassword(const QString& Value);
  void SetServerConfigPassword(const QString& Value);
  void SetServerConfigFileName(const QString& Value);

  // The custom function declarations; SetFunctions copies the items.
  TKELVORFunctions& Functions() const { return *FFunctions; }
  void SetFunctions(const TKELVORFunctions& Value);

  // ---- Events (Sender: this instance) -------------------------------------------------------

  const platform::TNotifyEvent& OnStartup() const { return FOnStartup; }
  void SetOnStartup(platform::TNotifyEvent Value) { FOnStartup = std::move(Value); }
  const platform::TNotifyEvent& OnShutdown() const { return FOnShutdown; }
  void SetOnShutdown(platform::TNotifyEvent Value) { FOnShutdown = std::move(Value); }
  // Installed as the engine's custom function hook while assigned.
  const TCustomFunctionEvent& OnCustomFunction() const { return FOnCustomFunction; }
  void SetOnCustomFunction(TCustomFunctionEvent Value);

  // Installed as the engine's hook while assigned; clearing one gives the
  // engine its own behaviour back at once (Blowfish, zlib, no text filter).
#define KELVOR_HOOK_EVENT(Type, Name) \
  const Type& Name() const { return F##Name; } \
  void Set##Name(Type Value);
  KELVOR_ENGINE_HOOK_EVENTS(KELVOR_HOOK_EVENT)
#undef KELVOR_HOOK_EVENT

  // Stored; their callbacks test them at each call. The server events fire
  // once the engine runs a database server.
#define KELVOR_STORED_EVENT(Type, Name) \
  const Type& Name() const { return F##Name; } \
  void Set##Name(Type Value) { F##Name = std::move(Value); }
  KELVOR_ENGINE_STORED_EVENTS(KELVOR_STORED_EVENT)
#undef KELVOR_STORED_EVENT

  // ---- Session registry ---------------------------------------------------------------------

  // Registration, done by every session component for its whole life; the
  // first registered session becomes the default one.
  void AddSession(TRegisteredSession* ASession);
  void RemoveSession(TRegisteredSession* ASession);
  // A registered session's new name, stored under the registry's lock.
  void RenameSession(TRegisteredSession& ASession, const QString& SessionName);
  int SessionCount() const;
  // An empty name gives the default session; else the first session of that
  // name (without letter case); nullptr when none.
  TRegisteredSession* FindSession(const QString& SessionName) const;
  // FindSession, or "Session name '%s' is not valid".
  TRegisteredSession* GetSession(const QString& SessionName) const;
  // The names in registration order.
  void GetSessionNames(platform::TStrings& List) const;
  // FindSession, else a new session component without owner of that name
  // (made by the session layer's factory); then activated.
  TRegisteredSession* OpenSession(const QString& SessionName);
  // The lowest free session number (from 0), now taken; a released number is
  // free again (a negative one is ignored).
  int32_t AcquireSessionNumber();
  void ReleaseSessionNumber(int32_t Value);
  // Every session deactivated, or freed, the last registered first.
  void DeactivateSessions();
  void FreeSessions();

  // Makes the session components that OpenSession creates.
  using TSessionFactory = TRegisteredSession* (*)(const QString& SessionName);
  static void SetSessionFactory(TSessionFactory Factory);

  // ---- Lifetime, counted by the engine components ---------------------------------------

  // The first Acquire creates the instance; the Release that ends the last
  // frees it, and the global is cleared also when the instance's stop
  // reported an error.
  static TKELVOREngineInstance& Acquire();
  static void Release();
  // The number of living engine components.
  static int32_t ComponentCount();

 protected:
  TDataEngine& ServiceEngine() const override { return Handle(); }
  TDataEngine& RunningEngine() const override {
    CheckActive();
    return Handle();
  }

 private:
  void Start();
  void Stop();
  // A setting's change: false for the stored value, else CheckInactive and store.
  template <class T>
  bool Change(T& Setting, const T& Value);
  template <class TEvent, class TRoutine>
  void InstallHookEvent(TEvent& Event, TEvent Value, void (TEngineHooks::*Setter)(void*, TRoutine),
                        TRoutine Routine);
  // Every event but OnStartup and OnShutdown cleared, with the hooks.
  void ClearEvents();
  void ChangeExtension(QString& Setting, const QString& Value, void (TDataEngine::*Apply)(const AnsiString&));

  TEngineInstanceUser FEngine;
  // Makes a start, a stop and Active atomic with respect to each other.
  // Recursive: the start-up and shut-down events run under it, and a host's
  // handler may ask Active or change a setting (CheckInactive takes it again).
  mutable std::recursive_mutex FSection;
  TEngineSettings FSettings;
  QString FServerEncryptionPassword;
  QString FServerConfigPassword;
  std::unique_ptr<TKELVORFunctions> FFunctions;
  // Guards FSessions, the sessions' names and FSessionNumbers. Recursive: a
  // session deactivated or freed under it (DeactivateSessions, FreeSessions)
  // unregisters itself, which takes it again.
  mutable std::recursive_mutex FSessionSection;
  std::vector<TRegisteredSession*> FSessions;
  std::vector<bool> FSessionNumbers;
  platform::TNotifyEvent FOnStartup;
  platform::TNotifyEvent FOnShutdown;
  TCustomFunctionEvent FOnCustomFunction;
#define KELVOR_EVENT_MEMBER(Type, Name) Type F##Name;
  KELVOR_ENGINE_HOOK_EVENTS(KELVOR_EVENT_MEMBER)
  KELVOR_ENGINE_STORED_EVENTS(KELVOR_EVENT_MEMBER)
#undef KELVOR_EVENT_MEMBER
  pRaiseEngineErrorRoutine FPreviousRaiseRoutine = nullptr;
  pRaiseEngineAbortRoutine FPreviousAbortRoutine = nullptr;
};

// The instance while an engine component lives, else nullptr.
TKELVOREngineInstance* GetEngineInstance();
// The instance, or "Cannot perform this operation when the engine is not
// active" when no engine component lives.
TKELVOREngineInstance& EngineInstance();
// CheckInactive of the instance when there is one.
void CheckEngineInactive();

}  // namespace kelvor::components
