// TKELVORTable: the dataset of one engine table, named by TableName inside
// the database DatabaseName and SessionName select. It opens the table
// through an engine cursor (exclusively or read-only when asked), keeps the
// table's field and index definitions in its own collections (read from the
// table on demand, or filled by hand before the table is made), selects the
// active index by name or by field names, adds and deletes indexes, answers
// the table's header properties whether it is open or not, and offers table,
// record and semaphore locks.
//
// Searches by key of the active index, key ranges and the master-detail link
// (the detail shows the records whose leading index fields equal the
// master's fields, following the master's current record) are in
// tablekeys.cpp; making, restructuring and maintaining the whole table in
// tablemaintenance.cpp.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include <QPointer>
#include <QString>

#include "components/dataset/dbdataset.h"
#include "components/defs/fielddefs.h"
#include "components/defs/indexdefs.h"
#include "platform/data/core/stream.h"
#include "platform/data/core/strings.h"
#include "platform/data/core/variant.h"
#include "platform/data/db/datasource.h"

namespace kelvor::components {

class TKELVORTable : public TKELVORDBDataSet, public platform::IStreamPersist {
 public:
  explicit TKELVORTable(platform::TComponent* AOwner);
  ~TKELVORTable() override;

  // ---- Definitions --------------------------------------------------------------------------
  // The table's own definitions (the dataset base keeps the form library's
  // as platform::TDataSet::FieldDefs()).
  TKELVORFieldDefs& FieldDefs() { return *FFieldDefs; }
  void SetFieldDefs(const TKELVORFieldDefs& Value) { FFieldDefs->Assign(Value); }
  TKELVORIndexDefs& IndexDefs() { return *FIndexDefs; }
  void SetIndexDefs(const TKELVORIndexDefs& Value) { FIndexDefs->Assign(Value); }
  // Set by any change of a definition other than the table's own loading.
  bool StoreDefs() const { return FStoreDefs; }
  void SetStoreDefs(bool Value) { FStoreDefs = Value; }
  // The index names, after bringing the index definitions up to date.
  void GetIndexNames(platform::TStrings& List);

  // ---- Identity -----------------------------------------------------------------------------
  const QString& TableName() const { return FTableName; }
  // "\" becomes "/"; a change needs the dataset closed. A path sets
  // DatabaseName to its folder and keeps the file name as the table name.
  void SetTableName(const QString& Value);
  bool Exclusive() const { return FExclusive; }
  void SetExclusive(bool Value);
  // After opening: whether the cursor got the table read-only.
  bool ReadOnly() const { return FReadOnly; }
  void SetReadOnly(bool Value);
  // True while open; else whether the database has the table (false
  // without a table name).
  bool Exists();
  // The database's folder (or remote database name) with "/" and the table name.
  QString FullTableName() const;
  // Bytes of the table's files (the table must be open).
  int64_t TableSize() const;
  // Records in the table, without range or filters (0 without a cursor).
  int PhysicalRecordCount() const;
  // Moves to the record Table stands on; both must be the same table
  // ("Source and destination tables are incompatible").
  void GotoCurrent(TKELVORTable& Table);
  QString EngineVersion() const;
  void SetEngineVersion(const QString&) {}

  // ---- The active index ----------------------------------------------------------------------
  // Empty while the index is chosen by field names.
  QString IndexName() const { return FFieldsIndex ? QString() : FIndexName; }
  void SetIndexName(const QString& Value) { SetIndex(Value, false); }
  // Empty while the index is chosen by name. Fields no index serves raise
  // "Kein Index für die Felder '%s' vorhanden" (while open at once, else at open).
  QString IndexFieldNames() const { return FFieldsIndex ? FIndexName : QString(); }
  void SetIndexFieldNames(const QString& Value) { SetIndex(Value, !Value.isEmpty()); }

  // ---- Index maintenance ----------------------------------------------------------------------
  // On the open table's cursor, else on a temporary exclusive cursor.
  void AddIndex(const QString& Name, const QString& Fields, platform::TIndexOptions Options,
                const QString& DescFields = QString(), TIndexCompression Compression = TIndexCompression::icNone,
                bool NoKeyStatistics = false);
  // Deleting the active index makes the primary index active.
  void DeleteIndex(const QString& Name);
  void DeleteAllIndexes();

  // ---- Header properties (the open cursor, else read from the closed table) ------------------
  QString VersionNum();
  uint16_t UserMajorVersion();
  uint16_t UserMinorVersion();
  int32_t LocaleID();
  bool Encrypted();
  QString Password();
  QString Description();
  double LastUpdated();
  int32_t IndexPageSize();
  int32_t BlobBlockSize();
  int32_t LastAutoIncValue();
  // The full-text index's fields, stop words, space and include characters
  // (codes 1 to 255 ascending). The stop-word list is the table's own, the
  // same object on every read with its contents replaced.
  QString TextIndexFields();
  platform::TStrings& TextIndexStopWords();
  QString TextIndexSpaceChars();
  QString TextIndexIncludeChars();

  // ---- Locks (open table; without a cursor nothing happens, tests answer false) -------------
  void LockTable();
  void UnlockTable();
  bool RecordIsLocked();
  bool TableIsLocked() const;
  // Semaphores 1 to 1024: false when out of range or held by another.
  bool LockSemaphore(int32_t Value);
  bool UnlockSemaphore(int32_t Value);

  // ---- Keys (tablekeys.cpp) ------------------------------------------------------------------
  // Key edits in state dsSetKey: the lookup key, the range start, the range
  // end, emptied first (Set...) or kept (Edit...). Post keeps the edit,
  // Cancel brings the key back as it was.
  void SetKey() { SetKeyBuffer(kiLookup, true); }
  void EditKey() { SetKeyBuffer(kiLookup, false); }
  void SetRangeStart() { SetKeyBuffer(kiRangeStart, true); }
  void EditRangeStart() { SetKeyBuffer(kiRangeStart, false); }
  void SetRangeEnd() { SetKeyBuffer(kiRangeEnd, true); }
  void EditRangeEnd() { SetKeyBuffer(kiRangeEnd, false); }
  // The leading index fields the key being edited uses (state dsSetKey only,
  // else "Table is not in edit or insert mode").
  int KeyFieldCount() const;
  void SetKeyFieldCount(int Value);
  // Moves to the first record of the lookup key; false (and no move) when
  // there is none.
  bool GotoKey();
  // Moves to the first record at or after the lookup key.
  void GotoNearest();
  // The lookup key from values of the leading index fields, then GotoKey
  // or GotoNearest.
  bool FindKey(const std::vector<platform::TVariant>& KeyValues);
  void FindNearest(const std::vector<platform::TVariant>& KeyValues);
  // The range from start and end values of the leading index fields
  // (inclusive), applied; the dataset moves to the first record in range.
  void SetRange(const std::vector<platform::TVariant>& StartValues, const std::vector<platform::TVariant>& EndValues);
  // Gives the edited range to the cursor; moves to the first record only
  // when the range changed.
  void ApplyRange();
  // Removes the range; the records are read again only when one was in effect.
  void CancelRange();
  bool Ranged() const;

  // ---- Master-detail (tablekeys.cpp) ----------------------------------------------------------
  // The master's data source ("Circular data links are not allowed" for a
  // source that leads back to this table).
  platform::TDataSource* MasterSource() const { return FMasterLink->DataSource(); }
  void SetMasterSource(platform::TDataSource* Value);
  // The master's fields, ";"-separated, matched in order with the leading
  // fields of the active index.
  const QString& MasterFields() const { return FMasterLink->FieldNames(); }
  void SetMasterFields(const QString& Value) { FMasterLink->SetFieldNames(Value); }
  platform::TDataSource* GetDataSource() const override { return FMasterLink->DataSource(); }
  void GetDetailLinkFields(std::vector<platform::TField*>& MasterFields,
                           std::vector<platform::TField*>& DetailFields) override;

  // ---- Creation, alteration and maintenance (tablemaintenance.cpp) ----------------------------
  // The header values and full-text settings a table is made or altered
  // with. An alteration takes every value anew (read the table's own first
  // to keep them), except where "keeps" is said.
  struct TTableProperties {
    int32_t LocaleID = 0;
    uint16_t UserMajorVersion = 1;
    uint16_t UserMinorVersion = 0;
    bool Encrypted = false;
    QString Password{};
    QString Description{};
    int32_t IndexPageSize = 4096;
    int32_t BlobBlockSize = 512;
    // -1: 0 for a new table; an alteration keeps the table's counter.
    int32_t LastAutoIncValue = -1;
    // The full-text index's fields (";"-separated; empty: none).
    QString TextIndexFields{};
    // nullptr: the engine's stop words (an alteration keeps the table's);
    // a list, also an empty one, gives exactly its words.
    const platform::TStrings* TextIndexStopWords = nullptr;
    // Empty: the engine's characters (an alteration keeps the table's).
    QString TextIndexSpaceChars{};
    QString TextIndexIncludeChars{};
  };
  // Makes the closed table from FieldDefs (else the persistent fields, else
  // the dataset's definitions) and IndexDefs: fields numbered by position; a
  // primary index definition goes first, without one the engine's automatic
  // index on the record ID is the primary index.
  void CreateTable(const TTableProperties& Properties);
  // Restructures the closed table to FieldDefs and IndexDefs. A field keeps
  // its FieldNo, which maps it to the table's field; a new one (FieldNo 0)
  // is numbered above the highest. Progress to OnAlterProgress, values and
  // records that cannot be kept to OnDataLost.
  void AlterTable(const TTableProperties& Properties, bool SuppressBackups);
  // The closed table's files go; they get NewTableName.
  void DeleteTable();
  void RenameTable(const QString& NewTableName);
  // Every record goes (the open table's own cursor, else the closed table exclusively).
  void EmptyTable();
  // The visible records with the indexes into NewTableName of another
  // database folder (empty: this one; "Memory"), progress to OnCopyProgress.
  void CopyTable(const QString& NewDatabaseName, const QString& NewTableName);
  // The closed table rewritten in the order of an index (empty: the
  // primary), progress to OnOptimizeProgress.
  void OptimizeTable(const QString& OptimizeIndexName, bool SuppressBackups);
  // Checks the closed table (OnVerifyProgress, OnVerifyLog); true when sound.
  bool VerifyTable();
  // Checks and mends the closed table (OnRepairProgress, OnRepairLog);
  // true when nothing was found.
  bool RepairTable(bool ForceIndexRebuild);
  // The closed table of an older version in the current one
  // (OnUpgradeProgress, OnUpgradeLog).
  void UpgradeTable();
  // The dataset's transfers on the open table's cursor, else on a
  // temporary shared one.
  void ImportTable(const QString& FileToImport, QChar Delimiter, bool ReadHeaders,
                   const platform::TStrings* FieldsToImport, const QString& DateFormat, const QString& TimeFormat,
                   QChar DecSeparator);
  void ExportTable(const QString& FileName, QChar Delimiter, bool WriteHeaders,
                   const platform::TStrings* FieldsToExport, const QString& DateFormat, const QString& TimeFormat,
                   QChar DecSeparator);
  // Also how a parameter takes the rows as a BLOB and gives them back.
  void LoadFromStream(platform::TStream& SourceStream) override;
  void SaveToStream(platform::TStream& DestStream) override;

  // ---- Provider support (tableprovider.cpp) ----------------------------------------------------
  QString PSGetTableName() const { return TableName(); }
  // A non-empty text names the table.
  void PSSetCommandText(const QString& CommandText);
  // The order of IndexName, else of IndexFieldNames, when all its fields are
  // fields of the dataset; else the first such primary, else unique,
  // definition. Copied into Result (emptied first); false when none fits.
  bool PSGetDefaultOrder(platform::TIndexDefs& Result);
  // The index definitions read afresh, those with one of Kinds (empty: all)
  // copied into Result.
  void PSGetIndexDefs(platform::TIndexOptions Kinds, platform::TIndexDefs& Result);
  // The fields of the first unique index whose fields are all the
  // dataset's; empty without one or when the table does not exist.
  QString PSGetKeyFields();
  // With parameters the table opens with the range from their values (a
  // named one into its field, the others into the next index fields); none
  // drop the open table's range. The cursor then reads the table afresh.
  void PSSetParams(const platform::TParams& Params);

 protected:
  // Cached updates put the master link aside with the rest of the view
  // (tablecache.cpp).
  void SaveViewState() override;
  void RestoreViewState() override;

 private:
  QString FSavedMasterFields;
  // Cleared when the source goes while the changes are cached.
  QPointer<platform::TDataSource> FSavedMasterSource;
  // Without field definitions of its own the table takes its persistent
  // data fields, else the dataset's definitions.
  void DefinitionsFromFields();
  // The work of CreateTable and AlterTable.
  void MakeTable(const TTableProperties& Properties, bool Alter, bool SuppressBackups);
  // Every definition is read from the table again when next asked for.
  void DefinitionsOutOfDate();
  // A cursor on the closed table for an operation that needs it alone.
  std::unique_ptr<TDataCursor> ExclusiveClosedCursor();

 protected:
  // ---- Roles of the engine dataset ------------------------------------------------------------
  TDataCursor* CreateCursorHandle() override;
  void PrepareOpenedCursor() override;
  void ClearFieldDefinitions() override;
  void InternalInitFieldDefs() override { LoadTableFieldDefinitions(); }
  bool GetCanModify() const override { return TKELVORDataSet::GetCanModify() && !FReadOnly; }
  void DataEvent(platform::TDataEvent Event, intptr_t Info) override;
  void UpdateIndexDefs() override { RefreshIndexDefinitions(); }
  void DefChanged(platform::TObject* Sender) override;
  void InitMasterFieldValues() override;
  // Through the table's indexes on StartField and on EndField (tablespan.cpp).
  std::optional<TReachingRows> ReachingRows(const QString& StartField, const QString& EndField,
                                            double From) override;

  // ---- Cursors for table operations ------------------------------------------------------------
  // A cursor on the closed table of this component (Open: opened, with
  // Exclusive; else it works on the files). A failed open frees it.
  std::unique_ptr<TDataCursor> OpenTemporaryCursor(bool Open, bool Exclusive);
  // The cursor an operation works on: the table's own while it is open (or
  // being opened), else a temporary one that goes at the end of the scope.
  class TOperationCursor {
   public:
    TOperationCursor(TKELVORTable& Table, bool Open, bool Exclusive);
    TDataCursor& operator*() const { return *FCursor; }
    TDataCursor* operator->() const { return FCursor; }
    bool Temporary() const { return FTemporary != nullptr; }

   private:
    std::unique_ptr<TDataCursor> FTemporary;
    TDataCursor* FCursor;
  };

 private:
  void SetIndex(const QString& Value, bool FieldsIndex);
  // The index name to give the cursor for a name or a field list (empty:
  // the primary index).
  QString FindActiveIndexName(const QString& Value, bool FieldsIndex);
  // The field definitions of the table: its non-hidden logical fields.
  void LoadTableFieldDefinitions();
  void RefreshIndexDefinitions();
  // Runs Read on the cursor the header properties are read from.
  template <class TRead>
  auto ReadHeader(TRead Read);
  // The full-text settings read from an opened cursor.
  template <class TRead>
  auto ReadTextIndex(TRead Read);

  // Keys, ranges and the master link (tablekeys.cpp).
  void SetKeyFields(int Index, const std::vector<platform::TVariant>& Values);
  bool SetCursorRange();
  // The master's current values into range start and end.
  void SetLinkRanges(const std::vector<platform::TField*>& MasterFields);
  // After open and after an index switch: the master range without a move.
  void ApplyMasterRange();
  void MasterChanged(platform::TMasterDataLink& Link);
  void MasterDisabled(platform::TMasterDataLink& Link);
  // GotoKey (a hit must be exact) or GotoNearest.
  bool FindByKey(bool Nearest);

  bool FStoreDefs = false;
  bool FAddingTableDef = false;
  bool FClearingTableDef = false;
  std::unique_ptr<TKELVORFieldDefs> FFieldDefs;
  std::unique_ptr<TKELVORIndexDefs> FIndexDefs;
  std::unique_ptr<platform::TMasterDataLink> FMasterLink;
  bool FExclusive = false;
  bool FReadOnly = false;
  bool FFieldsIndex = false;
  QString FTableName;
  QString FIndexName;
  std::unique_ptr<platform::TStringList> FTempStopWords;
  // The cursor CreateCursorHandle is making, before the dataset owns it.
  TDataCursor* FOpeningCursor = nullptr;
};

}  // namespace kelvor::components
