// TCursorBase: what every kind of cursor keeps alike, between the interface
// (TDataCursor) and the two cursors: the database it belongs to and its
// registration there, the table's names, the open flags, the handle a server
// gave, the records to read at a time, the report callbacks and the callback
// record objects, the position a server keeps for its client, and the field
// lookups and values, answered by the field values part each cursor holds
// (TRecordValues). Nothing of a table's files or of a server's requests: a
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
#include "cursor/fulltext/textparamchain.h"
#include "cursor/records/fieldbuilder.h"
#include "cursor/records/recordvalues.h"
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

  // ---- Search arguments, refused alike by the local and the remote cursor ----
  // A partial length of a Find or Locate: 0 (whole values) to 65535
  // characters, as far as a search request carries it; KELVOR_INVALIDKEY
  // for a negative or larger one.
  uint16_t CheckedPartialLength(int32_t PartialLength) const;
  // A Locate's field count: at most the kMaxKeyFields a field list holds;
  // KELVOR_INDEXLIMIT for more (a count of 0 or less finds nothing).
  uint16_t CheckedLocateFieldCount(int32_t NumberOfFields) const;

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

  // ---- The client's position, as a server keeps it for its cursor ----
  bool ServerSynched() const { return FServerSynched; }
  void SetServerSynched(bool Value) override { FServerSynched = Value; }
  // Moves through the cursor's own SetToBegin, SetToEnd and SetToBookmark;
  // in step afterwards even when the move fails (the client's next position
  // moves the cursor again).
  void VerifyBookmarkPosition(const uint8_t* BookmarkBuffer, bool WasBOF, bool WasEOF) override;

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
  void SetAbortProgressCallback(void* ClientData, pAbortProgressCallback Routine) override {
    FCallbacks.SetAbortProgressCallback(ClientData, Routine);
  }
  void DoSteppedProgress(const AnsiString& Step, uint16_t PercentDone) const {
    FCallbacks.DoSteppedProgress(Step, PercentDone);
  }
  void DoLog(const AnsiString& LogMessage) const { FCallbacks.DoLog(LogMessage); }
  void DoProgress(uint16_t PercentDone) const { FCallbacks.DoProgress(PercentDone); }
  void DoDataLost(uint8_t Cause, const AnsiString& ContextInfo, bool& Continue, bool& StopAsking) const {
    FCallbacks.DoDataLost(Cause, ContextInfo, Continue, StopAsking);
  }
  void DoAbortProgress(uint16_t PercentDone) const { FCallbacks.DoAbortProgress(PercentDone); }

  // ---- Fields and their values in record buffers: the cursor's field values
  // part (TRecordValues), on the definitions its kind of cursor has ----
  uint16_t FieldCount() const override { return FRecordValues.FieldCount(); }
  uint16_t RecordSize() const override { return FRecordValues.RecordSize(); }
  const TFieldDefinition* LogicalFieldDefinition(int32_t Position) const override {
    return FRecordValues.LogicalFieldDefinition(Position);
  }
  uint16_t PhysicalFieldCount() const override { return FRecordValues.PhysicalFieldCount(); }
  uint16_t PhysicalFieldPosition(std::string_view Name) const override {
    return FRecordValues.PhysicalFieldPosition(Name);
  }
  uint16_t PhysicalRecordSize() const override { return FRecordValues.PhysicalRecordSize(); }
  const TFieldDefinition* GetPhysicalFieldDefinition(uint16_t FieldNum) const override {
    return FRecordValues.GetPhysicalFieldDefinition(FieldNum);
  }
  uint16_t BlobFieldCount() const override { return FRecordValues.BlobFieldCount(); }
  const TFieldDefinition& GetFieldDefinition(uint16_t FieldNum) const override {
    return FRecordValues.GetFieldDefinition(FieldNum);
  }
  const TFieldDefinition& GetFieldDefinitionByPos(int32_t FieldIndex) const override {
    return FRecordValues.GetFieldDefinitionByPos(FieldIndex);
  }
  const TFieldDefinition& GetFieldDefinitionByName(std::string_view NameOfField) const override {
    return FRecordValues.GetFieldDefinitionByName(NameOfField);
  }
  bool FieldExists(std::string_view NameOfField) const override { return FRecordValues.FieldExists(NameOfField); }
  const TFieldDefinition& GetPhysicalFieldDefinitionByPos(int32_t FieldIndex) const override {
    return FRecordValues.GetPhysicalFieldDefinitionByPos(FieldIndex);
  }
  const TFieldDefinition& GetPhysicalFieldDefinitionByName(std::string_view NameOfField) const override {
    return FRecordValues.GetPhysicalFieldDefinitionByName(NameOfField);
  }
  const TFieldDefinition* GetPhysicalFieldDefinitionForFieldName(std::string_view NameOfField) const override {
    return FRecordValues.GetPhysicalFieldDefinitionForFieldName(NameOfField);
  }
  void GetField(uint16_t FieldNum, const uint8_t* RecordBuffer, void* FieldBuffer,
                bool& IsBlank) const override {
    FRecordValues.GetField(FieldNum, RecordBuffer, FieldBuffer, IsBlank);
  }
  void GetPhysicalField(uint16_t FieldNum, const uint8_t* RecordBuffer, void* FieldBuffer,
                        bool& IsBlank) const override {
    FRecordValues.GetPhysicalField(FieldNum, RecordBuffer, FieldBuffer, IsBlank);
  }
  void PutField(uint16_t FieldNum, uint8_t* RecordBuffer, const void* FieldBuffer,
                bool WriteToExpressions = false, bool BlobEmpty = false) override {
    FRecordValues.PutField(FieldNum, RecordBuffer, FieldBuffer, WriteToExpressions, BlobEmpty);
  }
  void PutPhysicalField(uint16_t FieldNum, uint8_t* RecordBuffer, const void* FieldBuffer,
                        bool BlobEmpty = false) override {
    FRecordValues.PutPhysicalField(FieldNum, RecordBuffer, FieldBuffer, BlobEmpty);
  }
  void ClearRecord(uint8_t* RecordBuffer) const override { FRecordValues.ClearRecord(RecordBuffer); }
  void InitRecord(uint8_t* RecordBuffer) override { FRecordValues.InitRecord(RecordBuffer); }
  TMD5Digest CalcRecordHash(const uint8_t* RecordBuffer) const override {
    return FRecordValues.CalcRecordHash(RecordBuffer);
  }
  TMD5Digest RecordHash(const uint8_t* RecordBuffer) const override {
    return FRecordValues.RecordHash(RecordBuffer);
  }
  void SetFieldExpression(uint16_t Position, TExpTokenPtr Tree) override {
    FRecordValues.SetFieldExpression(Position, std::move(Tree));
  }
  const TExpToken* FieldExpression(uint16_t Position) const override {
    return FRecordValues.FieldExpression(Position);
  }
  void CalculateExpressionFields(uint8_t* RecordBuffer) override {
    FRecordValues.CalculateExpressionFields(RecordBuffer);
  }

  // ---- The full-text parameters, as each kind of cursor reads them at
  // their first use after an open (GetTextIndexParams) ----
  const TLocaleStringList& TextStopWords() final {
    GetTextIndexParams();
    return FTextParams.StopWords;
  }
  TCharSet TextSpaceChars() final {
    GetTextIndexParams();
    return FTextParams.SpaceChars;
  }
  TCharSet TextIncludeChars() final {
    GetTextIndexParams();
    return FTextParams.IncludeChars;
  }
 protected:
  // Registers the cursor with its database, which lists it. Values is the
  // derived cursor's field values part, a member made after this base: it is
  // only bound here, and reached once the cursor is made.
  TCursorBase(TDataDirectory& Owner, TRecordValues& Values);
  // The database no longer lists the cursor (a derived cursor's destructor
  // calls it before its own close; once is enough).
  void Unregister() noexcept;
  // Whose fields the cursor's logical fields are (the origins they carry)
  // and the origin rule a build follows (see TFieldBuilder).
  TFieldSource FieldSource() const;
  uint8_t FieldOriginKind() const { return !FResultSet ? 0 : !FSourceTable ? 1 : 2; }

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
  // The cursor stands where its client last saw it (cleared by a server
  // when the client moved without it).
  bool FServerSynched = true;
  TReportCallbacks FCallbacks;
  std::unique_ptr<TCallbackObject> FCallbackRecordObject;
  std::unique_ptr<TCallbackObject> FCacheCallbackRecordObject;
  // The full-text parameters and whether they were read since the open.
  TTextIndexParams FTextParams;
  bool FTextParamsRead = false;

 private:
  TRecordValues& FRecordValues;
  bool FRegistered = false;
};

}  // namespace kelvor
