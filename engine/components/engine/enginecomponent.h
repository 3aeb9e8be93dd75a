// The engine component TKELVOREngine: the component that programs and data
// modules place to configure the engine. It holds nothing of its own but the
// Active value read from a form resource: every property and method reads or
// writes the one engine instance, which lives from the first engine component
// to the last. Any number of them may exist; they all show the same engine.
#pragma once

#include <cstdint>

#include <QString>

#include "components/engine/engineinstance.h"
#include "platform/data/core/component.h"

namespace kelvor::components {

// The services (SQL text formats, full-text words, locales, server
// administration) are the instance's, through the two service bases.
class TKELVOREngine : public platform::TComponent,
                      public TKELVOREngineServices,
                      public TKELVORServerAdministration {
 public:
  // The first engine component creates the instance. A component placed in
  // the designer beside one other stops the shared engine and shows the
  // defaults.
  explicit TKELVOREngine(platform::TComponent* AOwner);
  // The last engine component frees the instance (stopping the engine and
  // freeing every session).
  ~TKELVOREngine() override;

  TKELVOREngineInstance& Instance() const { return FInstance; }

  bool Active() const { return FInstance.Active(); }
  // While the component is read from a form resource the value waits for
  // Loaded (and the shared engine stops); otherwise the engine starts or stops.
  void SetActive(bool Value);
  QString EngineVersion() const { return TKELVOREngineInstance::EngineVersion(); }
  void SetEngineVersion(const QString&) {}

  // ---- Settings: the instance's -------------------------------------------------------------
  const TEngineSettings& Settings() const { return FInstance.Settings(); }
#define KELVOR_ENGINE_SETTING(Type, Name) \
  Type Name() const { return FInstance.Settings().Name; } \
  void Set##Name(Type Value) { FInstance.Set##Name(Value); }
  KELVOR_ENGINE_SETTING(TEngineType, EngineType)
  KELVOR_ENGINE_SETTING(QString, EngineSignature)
  KELVOR_ENGINE_SETTING(bool, LargeFileSupport)
  KELVOR_ENGINE_SETTING(bool, FilterRecordCounts)
  KELVOR_ENGINE_SETTING(QString, LockFileName)
  KELVOR_ENGINE_SETTING(bool, CreateTempTablesInDatabase)
  KELVOR_ENGINE_SETTING(uint8_t, TableFilterIndexThreshhold)
  KELVOR_ENGINE_SETTING(uint16_t, TableMaxReadLockCount)
  KELVOR_ENGINE_SETTING(int32_t, MaxTableDataBufferSize)
  KELVOR_ENGINE_SETTING(int32_t, MaxTableDataBufferCount)
  KELVOR_ENGINE_SETTING(int32_t, MaxTableIndexBufferSize)
  KELVOR_ENGINE_SETTING(int32_t, MaxTableIndexBufferCount)
  KELVOR_ENGINE_SETTING(int32_t, MaxTableBlobBufferSize)
  KELVOR_ENGINE_SETTING(int32_t, MaxTableBlobBufferCount)
  KELVOR_ENGINE_SETTING(QString, TableDataExtension)
  KELVOR_ENGINE_SETTING(QString, TableIndexExtension)
  KELVOR_ENGINE_SETTING(QString, TableBlobExtension)
  KELVOR_ENGINE_SETTING(QString, TableDataBackupExtension)
  KELVOR_ENGINE_SETTING(QString, TableIndexBackupExtension)
  KELVOR_ENGINE_SETTING(QString, TableBlobBackupExtension)
  KELVOR_ENGINE_SETTING(QString, TableDataUpgradeExtension)
  KELVOR_ENGINE_SETTING(QString, TableIndexUpgradeExtension)
  KELVOR_ENGINE_SETTING(QString, TableBlobUpgradeExtension)
  KELVOR_ENGINE_SETTING(QString, TableDataTempExtension)
  KELVOR_ENGINE_SETTING(QString, TableIndexTempExtension)
  KELVOR_ENGINE_SETTING(QString, TableBlobTempExtension)
  KELVOR_ENGINE_SETTING(uint16_t, TableReadLockWaitTime)
  KELVOR_ENGINE_SETTING(uint16_t, TableReadLockRetryCount)
  KELVOR_ENGINE_SETTING(uint16_t, TableWriteLockWaitTime)
  KELVOR_ENGINE_SETTING(uint16_t, TableWriteLockRetryCount)
  KELVOR_ENGINE_SETTING(uint16_t, TableTransLockWaitTime)
  KELVOR_ENGINE_SETTING(uint16_t, TableTransLockRetryCount)
  KELVOR_ENGINE_SETTING(QString, ServerName)
  KELVOR_ENGINE_SETTING(QString, ServerDescription)
  KELVOR_ENGINE_SETTING(QString, ServerMainAddress)
  KELVOR_ENGINE_SETTING(int32_t, ServerMainPort)
  KELVOR_ENGINE_SETTING(int32_t, ServerMainThreadCacheSize)
  KELVOR_ENGINE_SETTING(QString, ServerAdminAddress)
  KELVOR_ENGINE_SETTING(int32_t, ServerAdminPort)
  KELVOR_ENGINE_SETTING(int32_t, ServerAdminThreadCacheSize)
  KELVOR_ENGINE_SETTING(bool, ServerEncryptedOnly)
  KELVOR_ENGINE_SETTING(QString, ServerConfigFileName)
#undef KELVOR_ENGINE_SETTING
  // Write-only: the passwords go to the engine when it starts.
  void SetServerEncryptionPassword(const QString& Value) { FInstance.SetServerEncryptionPassword(Value); }
  void SetServerConfigPassword(const QString& Value) { FInstance.SetServerConfigPassword(Value); }

  TKELVORFunctions& Functions() const { return FInstance.Functions(); }
  void SetFunctions(const TKELVORFunctions& Value) { FInstance.SetFunctions(Value); }

  // ---- Events: the instance's (their Sender is the instance) -------------------------------
  const platform::TNotifyEvent& OnStartup() const { return FInstance.OnStartup(); }
  void SetOnStartup(platform::TNotifyEvent Value) { FInstance.SetOnStartup(std::move(Value)); }
  const platform::TNotifyEvent& OnShutdown() const { return FInstance.OnShutdown(); }
  void SetOnShutdown(platform::TNotifyEvent Value) { FInstance.SetOnShutdown(std::move(Value)); }
  const TCustomFunctionEvent& OnCustomFunction() const { return FInstance.OnCustomFunction(); }
  void SetOnCustomFunction(TCustomFunctionEvent Value) { FInstance.SetOnCustomFunction(std::move(Value)); }
#define KELVOR_ENGINE_EVENT(Type, Name) \
  const Type& Name() const { return FInstance.Name(); } \
  void Set##Name(Type Value) { FInstance.Set##Name(std::move(Value)); }
  KELVOR_ENGINE_HOOK_EVENTS(KELVOR_ENGINE_EVENT)
  KELVOR_ENGINE_STORED_EVENTS(KELVOR_ENGINE_EVENT)
#undef KELVOR_ENGINE_EVENT

  // ---- Sessions: the instance's registry ---------------------------------------------------
  int SessionCount() const { return FInstance.SessionCount(); }
  TRegisteredSession* FindSession(const QString& SessionName) const { return FInstance.FindSession(SessionName); }
  void GetSessionNames(platform::TStrings& List) const { FInstance.GetSessionNames(List); }
  TRegisteredSession* OpenSession(const QString& SessionName) { return FInstance.OpenSession(SessionName); }
  void AddSession(TRegisteredSession* ASession) { FInstance.AddSession(ASession); }
  void RemoveSession(TRegisteredSession* ASession) { FInstance.RemoveSession(ASession); }
  TRegisteredSession* GetSession(const QString& SessionName) const { return FInstance.GetSession(SessionName); }
  int32_t AcquireSessionNumber() { return FInstance.AcquireSessionNumber(); }
  void ReleaseSessionNumber(int32_t Value) { FInstance.ReleaseSessionNumber(Value); }

 protected:
  TDataEngine& ServiceEngine() const override { return FInstance.Handle(); }
  TDataEngine& RunningEngine() const override {
    FInstance.CheckActive();
    return FInstance.Handle();
  }
  // Applies the Active value read from the form resource; a failure in the
  // designer goes to the application's handler and the loading goes on.
  void Loaded() override;

 private:
  TKELVOREngineInstance& FInstance;
  bool FStreamedActive = false;
};

}  // namespace kelvor::components
