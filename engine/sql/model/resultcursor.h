// The cursor of a query's result table, which may be made as it is read: a
// supply (the query's run) makes the rows in chunks. Reading on from the
// start (SetToBegin, GetNextRecord, GetPriorRecord, the current record,
// record numbers, bookmarks) takes only the rows made; a read past the last
// row made has the supply make the next chunk first. Every other operation
// that depends on the rows (their count, the last row, record-number
// positioning, searches, filters, ranges, index changes, edits, blocks,
// streams, exports) has the supply make the rest first and then runs as on
// any result. Without a supply it is a plain local cursor.
//
// The end asked for (SetToEnd) makes the result's last chunk alone, when the
// supply can: the table then holds the rows from some place to the end.
// Reading back past its first row makes the chunk before it, reading on
// finds the end, and SetToBegin makes the result from its start again.
// Record numbers count the rows made (from the first one made, there).
//
// A reader that asks a test of every row it reads (a dataset's filters asked
// on read) may set it as the cursor's row gate: rows the supply makes from
// then on that fail it are not kept, so a search with few hits stores what
// it shows, not the whole result. Rows made before stay. Once the gate goes
// or changes after it left rows out, the result is made again from its
// start, as read.
#pragma once

#include <cstdint>
#include <functional>

#include "cursor/facade/localcursor.h"

namespace kelvor {

// Makes the rows of a result still to come, appending them to its table:
// from the result's start on, or, once asked for its end, from there back.
// Either way the table orders them as the result does.
class TRowSupply {
 public:
  virtual ~TRowSupply() = default;
  // The next chunk of rows (after those made, or before them when made from
  // the end); false when none remain (the result is whole).
  virtual bool MakeMore() = 0;
  // Every row left.
  virtual void MakeAll() = 0;
  // Forgets the rows made and makes the result's first chunk again into its
  // emptied table; false when that made the result whole.
  virtual bool MakeFromStart() = 0;
  // Whether this result's rows can be made from its end.
  virtual bool MakesFromEnd() const = 0;
  // Forgets the rows made and makes the result's last chunk into its
  // emptied table; the rows still to come are those before it. False when
  // that made the result whole.
  virtual bool MakeFromEnd() = 0;

 protected:
  TRowSupply() = default;
  TRowSupply(const TRowSupply&) = default;
  TRowSupply& operator=(const TRowSupply&) = default;
};

class TResultCursor final : public TLocalCursor {
 public:
  using TLocalCursor::TLocalCursor;

  // Supply makes the rows still to come (not owned; nullptr: the result is
  // whole). Set after the first chunk, with the cursor at the result's start.
  void SetRowSupply(TRowSupply* Supply) noexcept {
    FSupply = Supply;
    FSource = Supply;
    FRowsLeftOut = false;
    FFromEnd = false;
  }
  // Rows are still to come: reading on makes them, whatever needs the whole
  // result makes them first.
  bool RowsPending() const { return FSupply != nullptr; }

  // Whether a row the supply makes is kept; empty: every row.
  using TRowGate = std::function<bool(const uint8_t* Row)>;
  // Gate decides the rows made from now on (see above). Replacing a gate
  // that left rows out makes the result again from its start, under the new
  // one; the cursor is then at the start.
  void SetRowGate(TRowGate Gate);

  // Lazy: past the last row made, the next chunk is made and read.
  uint16_t GetNextRecord(uint8_t* RecordBuffer) override;
  // Lazy, on the rows made (whatever they count inside counts those); made
  // from the end, past the first row made the chunk before it is made.
  uint16_t GetPriorRecord(uint8_t* RecordBuffer) override;
  // Made from the end, the result is made from its start again.
  void SetToBegin() override;
  uint16_t GetCurrentRecord(uint8_t* RecordBuffer, bool LockIt) override;
  uint16_t CloneCurrentRecord(uint8_t* RecordBuffer) override;
  int32_t RecordNumber() const override;
  void GetBookmark(uint8_t* BookmarkBuffer) const override;
  int CompareBookmarks(const uint8_t* FirstBuffer, const uint8_t* SecondBuffer) const override;
  bool SetToBookmark(const uint8_t* BookmarkBuffer, bool NearSet, bool SuppressChangeDetection) override;
  void VerifyBookmarkPosition(const uint8_t* BookmarkBuffer, bool WasBOF, bool WasEOF) override;
  void Refresh() override;
  void ForceRefresh() override;
  void RefreshBeside(const TDataCursor& Refreshed) override;
  void RefreshIfStoredChanged() override;
  // While rows are pending the cursor is never at the result's end.
  bool AtEndUnchanged() const override;
  void SetToEdgeUnread(bool Begin) override;
  // Closing abandons the rows still to come.
  void Reset() override;
  void CloseCursor(bool FreeIfTemporary = true) override;
  TDataTable* CloseKeepingTable() override;

  // The whole result made first.
  int64_t TableSize() const override;
  void LockTable() override;
  int32_t PhysicalRecordsUsed() const override;
  void GetDataHeader(TDataHeader& Header, AnsiString& Password) const override;
  void GetIndexHeader(TIndexHeader& Header) const override;
  void GetBlobHeader(TBlobHeader& Header) const override;
  void SetFieldMapping(std::span<TFieldDefinition> FieldDefinitions) override;
  void SetDefaultFieldMapping() override;
  void UpgradeTable(bool SendProgress, bool SendLog) override;
  void CreateTable(const TCreateTableRequest& Request) override;
  void OpenKeptTable(TDataTable& Table, const TCreateTableRequest& Request) override;
  void RenewKeptTable(const TCreateTableRequest& Request) override;
  void DeleteTable() override;
  void RenameTable(const AnsiString& NewTableName) override;
  void EmptyTable() override;
  int32_t OptimizeTable(const AnsiString& OptimizeIndexName, bool SuppressBackups, bool SendProgress) override;
  void CopyTable(const AnsiString& NewDataDirectoryName, const AnsiString& NewTableName, bool CopyIndexes, bool SendProgress) override;
  void SetToDataCursor(TDataCursor& Source) override;
  void AlterTable(const TAlterTableRequest& Request) override;
  bool RepairTable(const TRepairOptions& Options = {}) override;
  int32_t TotalRecordCount() const override;
  void SetIndexPos(uint8_t Value) override;
  void SetIndexName(const AnsiString& Value) override;
  void AddPrimaryIndex(TIndexDefinition& NewIndexDefinition, const TIndexBuildOptions& Options = {}) override;
  void AddSecondaryIndex(TIndexDefinition& NewIndexDefinition, const TIndexBuildOptions& Options = {}) override;
  void DeleteIndex(const AnsiString& DeleteIndexName) override;
  void DeleteAllIndexes() override;
  void DeferPrimaryKeys() override;
  void FinishDeferredPrimaryKeys() override;
  void SaveToStream(std::vector<uint8_t>& DestBuffer, uint8_t Mode, bool SendProgress) override;
  void LoadFromStream(std::span<const uint8_t> Source, uint8_t Mode, bool SendProgress, bool SendErrors) override;
  TLocalCursor& GetCachedUpdatesCursor() override;
  void PopulateCachedUpdates() override;
  void ApplyCachedUpdatesToCursor(TDataCursor& DestCursor, bool SendErrors) override;
  int32_t ExportTable(const AnsiString& ExportToFile, uint16_t Delimiter, std::span<const TFieldDefinition> FieldDefinitions, const AnsiString& DateFormat, const AnsiString& TimeFormat, uint16_t DecSeparator, bool WriteHeaders, bool SendProgress) override;
  int32_t ImportTable(const AnsiString& FileToImport, uint16_t Delimiter, std::span<const TFieldDefinition> FieldDefinitions, const AnsiString& DateFormat, const AnsiString& TimeFormat, uint16_t DecSeparator, bool ReadHeaders, bool SendProgress) override;
  void AppendRecord(uint8_t* RecordBuffer, const TAppendOptions& Options = {}) override;
  void ModifyRecord(uint8_t* RecordBuffer, const TModifyOptions& Options = {}) override;
  void DeleteRecord(uint8_t* RecordBuffer, bool RefreshFilter) override;
  bool Find(bool KeyProvided, const uint8_t* Buffer, int32_t SearchFieldCount, bool IsSoftSeek, int32_t PartialLength, uint8_t* NewRecordBuffer) override;
  bool Locate(int32_t NumberOfFields, const TKeyFields& Fields, const uint8_t* RecordBuffer, bool IsCaseInsensitive, int32_t LastPartialLength, uint8_t* NewRecordBuffer) override;
  void SetRange(bool KeysProvided, const uint8_t* BeginBuffer, int32_t BeginFieldCount, const uint8_t* EndBuffer, int32_t EndFieldCount) override;
  void ResetRange() override;
  int32_t RecordCount() const override;
  // Makes the last chunk alone (see above), or the whole result.
  void SetToEnd() override;
  bool SetToRecordNumber(int32_t Value) override;
  uint16_t ReadFirstRecordBlock(int32_t& NumRecords, uint8_t* RecordsBuffer, uint8_t* BookmarksBuffer) override;
  uint16_t ReadNextRecordBlock(int32_t& NumRecords, uint8_t* RecordsBuffer, uint8_t* BookmarksBuffer) override;
  uint16_t ReadPriorRecordBlock(int32_t& NumRecords, uint8_t* RecordsBuffer, uint8_t* BookmarksBuffer) override;
  uint16_t ReadLastRecordBlock(int32_t& NumRecords, uint8_t* RecordsBuffer, uint8_t* BookmarksBuffer) override;
  uint16_t ReadAbsoluteRecordBlock(int32_t ReadOffset, int32_t& NumRecords, uint8_t* RecordsBuffer, uint8_t* BookmarksBuffer) override;
  uint16_t ReadBookmarkRecordBlock(int32_t ReadOffset, const uint8_t* BookmarkBuffer, bool ResetPosition, int32_t& NumRecords, uint8_t* RecordsBuffer, uint8_t* BookmarksBuffer) override;
  void RefreshRecordBlock(int32_t NumRecords, uint8_t* RecordsBuffer, uint8_t* BookmarksBuffer) override;
  void AddRecordBlock(int32_t& RecordsAdded, const TBlockFieldValues& Values, uint8_t* RecordBuffer, uint8_t* BookmarkBuffer) override;
  void UpdateRecordBlock(int32_t& RecordsUpdated, const TBlockFieldValues& Values, uint8_t* RecordBuffer, uint8_t* BookmarkBuffer) override;
  void DeleteRecordBlock(int32_t NumRecords, int32_t& RecordsDeleted, uint8_t* RecordsBuffer, uint8_t* BookmarksBuffer) override;
  TFilterHandle AddFilter(void* ClientData, std::optional<std::string_view> FilterExpr, TExpToken* NextToken, pFilterFunction FilterCallBack, const TAddFilterOptions& Options = {}) override;
  void DropFilter(TFilterHandle FilterHandle, bool NoRemoteCall = false) override;
  void ActivateFilter(TFilterHandle FilterHandle) override;
  void DeactivateFilter(TFilterHandle FilterHandle) override;
  void ResetFilter(TFilterHandle FilterHandle, void* ClientData, TExpFieldSource* FieldCallback, uint32_t LocaleID, bool Reposition = true) override;
  bool ReadRangeRows(TExpToken& Tree, TFilterHandle Own, TRangeRows& Rows) override;
  bool CountRangeRecords(TFilterHandle Own, int32_t& Count, TKeptChainRange* Kept = nullptr) override;

 private:
  // Has the supply make every row left; the cursor keeps its place.
  void Whole() const;
  // Whether the filter is one of the cursor's and narrows its rows now.
  bool FilterActive(TFilterHandle FilterHandle) const;
  // Runs Make with FMaking set (the supply's own appends and index work pass
  // straight through), the cursor put back on the row it stood on, or at
  // the start.
  template <class TMake>
  void MakeKeepingPlace(TMake&& Make);
  // The next (Back: prior) row of the rows made; at their edge on the side
  // of the rows still to come, the next chunk is made and read.
  uint16_t ReadMaking(uint8_t* RecordBuffer, bool Back);
  // Has the supply make another chunk on the side the rows still to come
  // are (before the rows made when FFromEnd), keeping the place; the supply
  // goes once the result is whole.
  void MakeChunk();
  // Rows are pending and no making or read of the rows made is under way.
  bool MayMake() const;

  // Runs Read on the rows made: nothing it calls makes the rest.
  template <class TRead>
  auto MadeOnly(TRead&& Read) const;

  // Empties the table and has the supply make the result from its start
  // (FromEnd: its end), the cursor at the start (the end).
  void MakeAgain(bool FromEnd = false);
  // The run's supply and what it made are forgotten (reset, closing).
  void ForgetSupply();

  TRowSupply* FSupply = nullptr;
  // The run's supply while it owns one, also once the result is whole: it
  // makes the result again after the gate left rows out.
  TRowSupply* FSource = nullptr;
  TRowGate FGate;
  bool FRowsLeftOut = false;
  // The rows made run to the result's end; those to come lie before them.
  bool FFromEnd = false;
  bool FMaking = false;
  mutable bool FMadeOnly = false;
};

// Cursor is a result with rows still to come (see TResultCursor): a caller
// that would count its rows only to size a scroll bar asks this first.
inline bool RowsPending(const TDataCursor* Cursor) {
  const auto* result = dynamic_cast<const TResultCursor*>(Cursor);
  return result != nullptr && result->RowsPending();
}

}  // namespace kelvor
