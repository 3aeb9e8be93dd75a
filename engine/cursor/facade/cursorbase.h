// TCursorBase: what every kind of cursor keeps alike, between the interface
// (TDataCursor) and the two cursors: the database it belongs to and its
// registration there, the table's names, the open flags, the handle a server
// gave, the records to read at a time, the report callbacks and the callback
// record objects. Nothing of a table's files or of a server's requests: a
// local cursor reads its flags when it opens its table's files, a remote one
// when the server's reply describes the table.
//
// A cursor registers with its database when made and unregisters when freed
// (unless the database went first: DataDirectoryClosed).
#pragma once

#include <cstdint>
#include <memory>
#include <string_view>

#include "cursor/base/reportcallbacks.h"
#include "cursor/facade/datacursor.h"
#include "foundation/database/datadirectory.h"
#include "foundation/database/datasession.h"

namespace kelvor {

class TCursorBase : public TDataCursor {
 public:
  ~TCursorBase() override;
  TCursorBase(const TCursorBase&) = delete;
  TCursorBase& operator=(const TCursorBase&) = delete;

  bool DataDirectoryGone() const override { return FDataDirectoryGone; }

  // ---- Table names: normalised (the engine's extension dropped); KELVOR_TABLEOPEN
  // for a new table name while open ----
  const AnsiString& TableName() const override { return FTableName; }
  void SetTableName(const AnsiString& Value) override;
  const AnsiString& ErrorTableName() const override { return FErrorTableName; }
  void SetErrorTableName(const AnsiString& Value) override;
  const AnsiString& ProperTableName() const override {
    return FErrorTableName.empty() ? FTableName : FErrorTableName;
  }
  // The table and database an error names.
  TErrorContext ErrorContext() const;
  void CheckError(uint16_t ErrorCode, const AnsiString& ErrorMsg) const override;
  // Raises Code for this cursor's table, with Message.
  [[noreturn]] void RaiseForTable(uint16_t Code, std::string_view Message) const;
  // KELVOR_OUTOFRANGE for a field this cursor does not have (its number,
  // position or name in FieldContext).
  [[noreturn]] void RaiseInvalidField(std::string_view FieldContext) const;

  // ---- The database ----
  TDataDirectory& DataDirectory() const override { return FDataDirectory; }
  TDataSession& DataSession() const override { return FDataDirectory.DataSession(); }
  bool IsEncrypted() const { return FDataDirectory.IsEncrypted(); }
  bool Connected() const { return FDataDirectory.Connected(); }
  uint16_t ProgressPercent() const { return FDataDirectory.ProgressPercent(); }
  AnsiString ProperDataDirectoryName() const override { return FDataDirectory.ProperDataDirectoryName(); }
  int64_t RemoteEngineVersion() const override { return FDataDirectory.RemoteEngineVersion(); }
  int32_t RemoteEngineBuildNumber() const { return FDataDirectory.RemoteEngineBuildNumber(); }
  int32_t RemoteID() const override { return FRemoteID; }
  void SetRemoteID(int32_t Value) override { FRemoteID = Value; }

  // ---- Open flags ----
  bool IsOpen() const override { return FIsOpen; }
  bool Exclusive() const override { return FExclusive; }
  void SetExclusive(bool Value) override { FExclusive = Value; }
  bool ReadOnly() const override { return FReadOnly; }
  void SetReadOnly(bool Value) override { FReadOnly = Value; }
  bool MarkedReadOnly() const override { return FMarkedReadOnly; }
  bool Temporary() const override { return FTemporary; }
  void SetTemporary(bool Value) override { FTemporary = Value; }
  bool SystemOpen() const override { return FSystemOpen; }
  void SetSystemOpen(bool Value) override { FSystemOpen = Value; }
  bool ResultSet() const override { return FResultSet; }
  void SetResultSet(bool Value) override { FResultSet = Value; }
  bool SourceTable() const override { return FSourceTable; }
  void SetSourceTable(bool Value) override { FSourceTable = Value; }
  int32_t RecordsToRead() const override { return FRecordsToRead; }
  void SetRecordsToRead(int32_t Value) override { FRecordsToRead = Value; }

  // ---- Callback record objects and report callbacks ----
  TCallbackObject* CallbackRecordObject() const override { return FCallbackRecordObject.get(); }
  void SetCallbackRecordObject(std::unique_ptr<TCallbackObject> Value) override {
    FCallbackRecordObject = std::move(Value);
  }
  TCallbackObject* CacheCallbackRecordObject() const override { return FCacheCallbackRecordObject.get(); }
  void SetCacheCallbackRecordObject(std::unique_ptr<TCallbackObject> Value) override {
    FCacheCallbackRecordObject = std::move(Value);
  }
  const TReportCallbacks& Callbacks() const { return FCallbacks; }
  void SetSteppedProgressCallback(void* ClientData, pSteppedProgressCallback Routine) override {
    FCallbacks.SetSteppedProgressCallback(ClientData, Routine);
  }
  void SetLogCallback(void* ClientData, pLogCallback Routine) override {
    FCallbacks.SetLogCallback(ClientData, Routine);
  }
  void SetProgressCallback(void* ClientData, pProgressCallback Routine) override {
    FCallbacks.SetProgressCallback(ClientData, Routine);
  }
  void SetDataLostCallback(void* ClientData, pDataLostCallback Routine) override {
    FCallbacks.SetDataLostCallback(ClientData, Routine);
  }
  void DoSteppedProgress(const AnsiString& Step, uint16_t PercentDone) const {
    FCallbacks.DoSteppedProgress(Step, PercentDone);
  }
  void DoLog(const AnsiString& LogMessage) const { FCallbacks.DoLog(LogMessage); }
  void DoProgress(uint16_t PercentDone) const { FCallbacks.DoProgress(PercentDone); }
  void DoDataLost(uint8_t Cause, const AnsiString& ContextInfo, bool& Continue, bool& StopAsking) const {
    FCallbacks.DoDataLost(Cause, ContextInfo, Continue, StopAsking);
  }

 protected:
  // Registers the cursor with its database, which lists it.
  explicit TCursorBase(TDataDirectory& Owner);
  // The database no longer lists the cursor (a derived cursor's destructor
  // calls it before its own close; once is enough).
  void Unregister() noexcept;

  TDataDirectory& FDataDirectory;
  // Set when the database went first (DataDirectoryClosed): FDataDirectory
  // is not to be reached any more.
  bool FDataDirectoryGone = false;
  int32_t FRemoteID = 0;
  AnsiString FTableName;
  AnsiString FErrorTableName;
  bool FIsOpen = false;
  bool FExclusive = false;
  bool FReadOnly = false;
  bool FMarkedReadOnly = false;
  bool FResultSet = false;
  bool FSourceTable = false;
  bool FTemporary = false;
  bool FSystemOpen = false;
  int32_t FRecordsToRead = 1;
  TReportCallbacks FCallbacks;
  std::unique_ptr<TCallbackObject> FCallbackRecordObject;
  std::unique_ptr<TCallbackObject> FCacheCallbackRecordObject;

 private:
  bool FRegistered = false;
};

}  // namespace kelvor
