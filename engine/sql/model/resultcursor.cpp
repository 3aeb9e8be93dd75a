// The result cursor made as read (see resultcursor.h).
#include "sql/model/resultcursor.h"

#include <cassert>
#include <utility>
#include <vector>

#include "foundation/base/restoreflag.h"


namespace kelvor {

// Lets a query result be read while a supply still has rows to make for it. Reading past the edge
// of the rows made brings in the next chunk, calls about the current place work on the rows
// already there, and operations that need the full result complete it through Whole first. FSupply
// is set while rows are still to come; FSource stays after that, so that MakeAgain can start over.
// FFromEnd tells on which side the missing rows lie: before the first row made, or after the last.
// FMaking and FMadeOnly both hold back making, so that calls coming back into these overrides do
// not start it.
template <class TRead>
auto TResultCursor::MadeOnly(TRead&& Read) const {
  // MayMake answers false while this flag is up, so an override reached from inside Read neither
  // makes rows nor starts the result over.
  TRestoreFlag madeOnly(FMadeOnly, true);
  return Read();
}

// Runs Make, which appends rows to the table under the cursor, and then returns the cursor to the
// row it stood on, found again by its bookmark.
template <class TMake>
void TResultCursor::MakeKeepingPlace(TMake&& Make) {
  // Made from the end, the end of the rows made is the result's.
  const bool atEnd = FFromEnd && IsEOF();
  // At an edge there is no current row to take a bookmark of; the edge itself is the place to go
  // back to.
  const bool atEdge = IsBOF() || IsEOF();
  std::vector<uint8_t> mark(BookmarkSize());
  if (!atEdge) MadeOnly([&] { TLocalCursor::GetBookmark(mark.data()); });
  {
    // Lets the supply's own rows through AppendRecord: Whole returns at once there instead of
    // asking the supply again, and the gate is applied to these rows only.
    TRestoreFlag making(FMaking, true);
    Make();
  }
  MadeOnly([&] {
    if (atEnd) {
      // Rows made from the end go in before this edge, so the end stays the right place. Made
      // forwards, the old end would be followed by new rows, and that case goes to the beginning
      // below.
      TLocalCursor::SetToEnd();
    } else if (atEdge || !TLocalCursor::SetToBookmark(mark.data(), false, true)) {
      TLocalCursor::SetToBegin();
    }
  });
}

// Takes one more chunk from the supply. The supply is dropped only after MakeMore has answered
// that nothing is left, so an exception keeps the remaining rows pending.
void TResultCursor::MakeChunk() {
  bool more = false;
  MakeKeepingPlace([&] { more = FSupply->MakeMore(); });
  if (!more) {
    FSupply = nullptr;
    FFromEnd = false;
  }
}

// Rows may be made only if some are still to come and neither a making nor a read of the rows made
// is under way.
bool TResultCursor::MayMake() const { return FSupply != nullptr && !FMaking && !FMadeOnly; }

// Makes every row still to come and drops the supply. It does nothing on a complete result or
// inside MadeOnly or a making, so operations can call it without checking first.
void TResultCursor::Whole() const {
  if (!MayMake()) return;
  // Completing the result changes the cursor's state but not the result a caller is entitled to
  // see, so const questions such as RecordCount may do it too.
  auto& self = const_cast<TResultCursor&>(*this);
  // The supply stays until every row is in: a failure leaves the result
  // still pending, not short.
  self.MakeKeepingPlace([&] { FSupply->MakeAll(); });
  self.FSupply = nullptr;
  self.FFromEnd = false;
}

// Reads one row forwards or back and makes more rows when the read runs off the side where some
// are missing. With 20 rows made and the cursor on row 20, the next read answers KELVOR_EOF; the
// cursor steps back onto row 20, a chunk is made, and the repeated read gives row 21.
uint16_t TResultCursor::ReadMaking(uint8_t* RecordBuffer, bool Back) {
  const auto read = [this](uint8_t* Buffer, bool Backward) {
    return MadeOnly(
        [&] { return Backward ? TLocalCursor::GetPriorRecord(Buffer) : TLocalCursor::GetNextRecord(Buffer); });
  };
  uint16_t answer = read(RecordBuffer, Back);
  // Rows still to come lie past the end of the rows made, or (made from the
  // end) before their start.
  while (answer == (Back ? KELVOR_BOF : KELVOR_EOF) && FFromEnd == Back && MayMake()) {
    // Onto the edge row made, so the read goes on from it once the next
    // chunk is in (at that edge while none is made).
    std::vector<uint8_t> edge(RecordSize());
    // The edge row goes into a buffer of its own, as it is not the row the caller asked for. A
    // nonzero answer means there is no row to stand on yet, so the cursor goes to the edge that
    // MakeKeepingPlace will restore.
    if (read(edge.data(), !Back) != 0) {
      MadeOnly([&] {
        if (Back) TLocalCursor::SetToEnd(); else TLocalCursor::SetToBegin();
      });
    }
    // The gate may refuse every row of a chunk, so the loop goes on until a row is read or the
    // supply has run out.
    MakeChunk();
    answer = read(RecordBuffer, Back);
  }
  return answer;
}

uint16_t TResultCursor::GetNextRecord(uint8_t* RecordBuffer) { return ReadMaking(RecordBuffer, false); }

uint16_t TResultCursor::GetPriorRecord(uint8_t* RecordBuffer) { return ReadMaking(RecordBuffer, true); }

// Rows made from the end lack the result's first row, so the result is started over from its
// beginning. Made forwards, the first row is already there and nothing need be made.
void TResultCursor::SetToBegin() {
  if (FFromEnd && MayMake()) {
    MakeAgain();
    return;
  }
  MadeOnly([&] { TLocalCursor::SetToBegin(); });
}

uint16_t TResultCursor::GetCurrentRecord(uint8_t* RecordBuffer, bool LockIt) {
  // A lock is taken for an edit.
  if (LockIt) Whole();
  return MadeOnly([&] { return TLocalCursor::GetCurrentRecord(RecordBuffer, LockIt); });
}

uint16_t TResultCursor::CloneCurrentRecord(uint8_t* RecordBuffer) {
  return MadeOnly([&] { return TLocalCursor::CloneCurrentRecord(RecordBuffer); });
}

int32_t TResultCursor::RecordNumber() const {
  return MadeOnly([&] { return TLocalCursor::RecordNumber(); });
}

void TResultCursor::GetBookmark(uint8_t* BookmarkBuffer) const {
  MadeOnly([&] { TLocalCursor::GetBookmark(BookmarkBuffer); });
}

int TResultCursor::CompareBookmarks(const uint8_t* FirstBuffer, const uint8_t* SecondBuffer) const {
  return MadeOnly([&] { return TLocalCursor::CompareBookmarks(FirstBuffer, SecondBuffer); });
}

// Searches the rows made only, so that going back to a row already seen does not cost the making
// of all the others.
bool TResultCursor::SetToBookmark(const uint8_t* BookmarkBuffer, bool NearSet, bool SuppressChangeDetection) {
  return MadeOnly([&] { return TLocalCursor::SetToBookmark(BookmarkBuffer, NearSet, SuppressChangeDetection); });
}

void TResultCursor::VerifyBookmarkPosition(const uint8_t* BookmarkBuffer, bool WasBOF, bool WasEOF) {
  MadeOnly([&] { TLocalCursor::VerifyBookmarkPosition(BookmarkBuffer, WasBOF, WasEOF); });
}

// Without MadeOnly, an override called during the refresh could reach Whole and make the full
// result just to show the present rows anew.
void TResultCursor::Refresh() {
  MadeOnly([&] { TLocalCursor::Refresh(); });
}

void TResultCursor::ForceRefresh() {
  MadeOnly([&] { TLocalCursor::ForceRefresh(); });
}

void TResultCursor::RefreshBeside(const TDataCursor& Refreshed) {
  MadeOnly([&] { TLocalCursor::RefreshBeside(Refreshed); });
}

void TResultCursor::RefreshIfStoredChanged() {
  MadeOnly([&] { TLocalCursor::RefreshIfStoredChanged(); });
}

// While rows are still to come, the end of the rows made is not taken for a settled end, whatever
// the base class would say.
bool TResultCursor::AtEndUnchanged() const { return FSupply == nullptr && TLocalCursor::AtEndUnchanged(); }

// The edge where making began is already right. The beginning of rows made from the end needs a
// fresh start, and the end of rows made forwards needs all of them.
void TResultCursor::SetToEdgeUnread(bool Begin) {
  if (Begin && FFromEnd && MayMake()) MakeAgain();
  if (!Begin && !FFromEnd) Whole();
  TLocalCursor::SetToEdgeUnread(Begin);
}

void TResultCursor::SetRowGate(TRowGate Gate) {
  FGate = std::move(Gate);
  // Rows an earlier gate refused are not in the table, so only making the result again can bring
  // them back. If none were refused, the rows made stay and the new gate is asked only about rows
  // still to come. ForgetSupply clears this flag together with FSource, which MakeAgain needs.
  if (FRowsLeftOut) MakeAgain();
}

// Throws away the rows made and starts the result over from its beginning or its end, leaving the
// cursor at that edge. What the supply does not make at once stays pending.
void TResultCursor::MakeAgain(bool FromEnd) {
  assert(FSource != nullptr && !FMaking);
  // From the end, a failure part-way leaves the rows before those made
  // still to come, as the supply then has them.
  FSupply = FromEnd ? FSource : nullptr;
  FFromEnd = FromEnd;
  bool more = false;
  {
    // Covers the emptying as well as the making: overrides called meanwhile must not ask for rows
    // while the table is being cleared.
    TRestoreFlag making(FMaking, true);
    TLocalCursor::EmptyTable();
    // Set first: a failure part-way leaves a short result that the next
    // gate makes again, never one taken for whole.
    FRowsLeftOut = true;
    more = FromEnd ? FSource->MakeFromEnd() : FSource->MakeFromStart();
    // With a gate set the flag stays up even if no row was refused so far, since rows still to
    // come may be. The price is at most one needless remake at the next change of gate.
    if (!FGate) FRowsLeftOut = false;
  }
  FSupply = more ? FSource : nullptr;
  // A complete result has no missing side, so the direction is kept only while rows are still to
  // come.
  FFromEnd = more && FromEnd;
  // FMaking is down again and the supply may be pending, so MadeOnly has to keep these steps from
  // making more. The refresh comes before the move because the table was emptied and refilled
  // under the cursor.
  MadeOnly([&] {
    TLocalCursor::ForceRefresh();
    if (FromEnd) TLocalCursor::SetToEnd(); else TLocalCursor::SetToBegin();
  });
}

// Gives up the rows still to come and the means to make the result again. The four fields go
// together: a flag left up without its source would send SetRowGate into MakeAgain with nothing to
// make from.
void TResultCursor::ForgetSupply() {
  FSupply = nullptr;
  FSource = nullptr;
  FRowsLeftOut = false;
  FFromEnd = false;
}

void TResultCursor::Reset() {
  ForgetSupply();
  TLocalCursor::Reset();
}

// The supply is dropped before the base class closes, so that closing an unfinished result does
// not first make rows nobody will read.
void TResultCursor::CloseCursor(bool FreeIfTemporary) {
  ForgetSupply();
  TLocalCursor::CloseCursor(FreeIfTemporary);
}

TDataTable* TResultCursor::CloseKeepingTable() {
  ForgetSupply();
  return TLocalCursor::CloseKeepingTable();
}

// ---- Operations on the whole result ----------------------------------------------------------------

int64_t TResultCursor::TableSize() const {
  // The pattern of this section: Whole comes first, and if it throws, the base operation does not
  // run, so it never works on a result cut short.
  Whole();
  return TLocalCursor::TableSize();
}

void TResultCursor::LockTable() {
  Whole();
  TLocalCursor::LockTable();
}

int32_t TResultCursor::PhysicalRecordsUsed() const {
  Whole();
  return TLocalCursor::PhysicalRecordsUsed();
}

void TResultCursor::GetDataHeader(TDataHeader& Header, AnsiString& Password) const {
  Whole();
  TLocalCursor::GetDataHeader(Header, Password);
}

void TResultCursor::GetIndexHeader(TIndexHeader& Header) const {
  Whole();
  TLocalCursor::GetIndexHeader(Header);
}

void TResultCursor::GetBlobHeader(TBlobHeader& Header) const {
  Whole();
  TLocalCursor::GetBlobHeader(Header);
}

void TResultCursor::SetFieldMapping(std::span<TFieldDefinition> FieldDefinitions) {
  Whole();
  TLocalCursor::SetFieldMapping(FieldDefinitions);
}

void TResultCursor::SetDefaultFieldMapping() {
  Whole();
  TLocalCursor::SetDefaultFieldMapping();
}

void TResultCursor::UpgradeTable(bool SendProgress, bool SendLog) {
  Whole();
  TLocalCursor::UpgradeTable(SendProgress, SendLog);
}

void TResultCursor::CreateTable(const TCreateTableRequest& Request) {
  Whole();
  TLocalCursor::CreateTable(Request);
}

void TResultCursor::OpenKeptTable(TDataTable& Table, const TCreateTableRequest& Request) {
  Whole();
  TLocalCursor::OpenKeptTable(Table, Request);
}

void TResultCursor::RenewKeptTable(const TCreateTableRequest& Request) {
  Whole();
  TLocalCursor::RenewKeptTable(Request);
}

void TResultCursor::DeleteTable() {
  Whole();
  TLocalCursor::DeleteTable();
}

void TResultCursor::RenameTable(const AnsiString& NewTableName) {
  Whole();
  TLocalCursor::RenameTable(NewTableName);
}

// Rows still to come are made and then removed with the rest; left pending, they would turn up
// later in the emptied table. MakeAgain calls the base version directly, as it wants the supply to
// fill the table again.
void TResultCursor::EmptyTable() {
  Whole();
  TLocalCursor::EmptyTable();
}

int32_t TResultCursor::OptimizeTable(const AnsiString& OptimizeIndexName, bool SuppressBackups, bool SendProgress) {
  Whole();
  return TLocalCursor::OptimizeTable(OptimizeIndexName, SuppressBackups, SendProgress);
}

void TResultCursor::CopyTable(const AnsiString& NewDataDirectoryName, const AnsiString& NewTableName, bool CopyIndexes, bool SendProgress) {
  Whole();
  TLocalCursor::CopyTable(NewDataDirectoryName, NewTableName, CopyIndexes, SendProgress);
}

void TResultCursor::SetToDataCursor(TDataCursor& Source) {
  Whole();
  TLocalCursor::SetToDataCursor(Source);
}

void TResultCursor::AlterTable(const TAlterTableRequest& Request) {
  Whole();
  TLocalCursor::AlterTable(Request);
}

bool TResultCursor::RepairTable(const TRepairOptions& Options) {
  Whole();
  return TLocalCursor::RepairTable(Options);
}

int32_t TResultCursor::TotalRecordCount() const {
  Whole();
  return TLocalCursor::TotalRecordCount();
}

// ReadMaking takes the edge of the rows made for the place where the next ones follow, which need
// not hold in another order.
void TResultCursor::SetIndexPos(uint8_t Value) {
  Whole();
  TLocalCursor::SetIndexPos(Value);
}

void TResultCursor::SetIndexName(const AnsiString& Value) {
  Whole();
  TLocalCursor::SetIndexName(Value);
}

void TResultCursor::AddPrimaryIndex(TIndexDefinition& NewIndexDefinition, const TIndexBuildOptions& Options) {
  Whole();
  TLocalCursor::AddPrimaryIndex(NewIndexDefinition, Options);
}

void TResultCursor::AddSecondaryIndex(TIndexDefinition& NewIndexDefinition, const TIndexBuildOptions& Options) {
  Whole();
  TLocalCursor::AddSecondaryIndex(NewIndexDefinition, Options);
}

void TResultCursor::DeleteIndex(const AnsiString& DeleteIndexName) {
  Whole();
  TLocalCursor::DeleteIndex(DeleteIndexName);
}

void TResultCursor::DeleteAllIndexes() {
  Whole();
  TLocalCursor::DeleteAllIndexes();
}

void TResultCursor::DeferPrimaryKeys() {
  Whole();
  TLocalCursor::DeferPrimaryKeys();
}

void TResultCursor::FinishDeferredPrimaryKeys() {
  Whole();
  TLocalCursor::FinishDeferredPrimaryKeys();
}

// A stream written earlier would hold only the rows some reader happened to have reached.
void TResultCursor::SaveToStream(std::vector<uint8_t>& DestBuffer, uint8_t Mode, bool SendProgress) {
  Whole();
  TLocalCursor::SaveToStream(DestBuffer, Mode, SendProgress);
}

void TResultCursor::LoadFromStream(std::span<const uint8_t> Source, uint8_t Mode, bool SendProgress, bool SendErrors) {
  Whole();
  TLocalCursor::LoadFromStream(Source, Mode, SendProgress, SendErrors);
}

TLocalCursor& TResultCursor::GetCachedUpdatesCursor() {
  Whole();
  return TLocalCursor::GetCachedUpdatesCursor();
}

void TResultCursor::PopulateCachedUpdates() {
  Whole();
  TLocalCursor::PopulateCachedUpdates();
}

void TResultCursor::ApplyCachedUpdatesToCursor(TDataCursor& DestCursor, bool SendErrors) {
  Whole();
  TLocalCursor::ApplyCachedUpdatesToCursor(DestCursor, SendErrors);
}

int32_t TResultCursor::ExportTable(const AnsiString& ExportToFile, uint16_t Delimiter, std::span<const TFieldDefinition> FieldDefinitions, const AnsiString& DateFormat, const AnsiString& TimeFormat, uint16_t DecSeparator, bool WriteHeaders, bool SendProgress) {
  Whole();
  return TLocalCursor::ExportTable(ExportToFile, Delimiter, FieldDefinitions, DateFormat, TimeFormat, DecSeparator, WriteHeaders, SendProgress);
}

int32_t TResultCursor::ImportTable(const AnsiString& FileToImport, uint16_t Delimiter, std::span<const TFieldDefinition> FieldDefinitions, const AnsiString& DateFormat, const AnsiString& TimeFormat, uint16_t DecSeparator, bool ReadHeaders, bool SendProgress) {
  Whole();
  return TLocalCursor::ImportTable(FileToImport, Delimiter, FieldDefinitions, DateFormat, TimeFormat, DecSeparator, ReadHeaders, SendProgress);
}

void TResultCursor::AppendRecord(uint8_t* RecordBuffer, const TAppendOptions& Options) {
  // The supply's rows pass the gate or are left out, with the BLOB values
  // the row opened for its append.
  if (FMaking && FGate && !FGate(RecordBuffer)) {
    // Remembers that the table now lacks a row of the result, so that the next gate makes it
    // again. The supply is not told that its row was refused.
    FRowsLeftOut = true;
    TLocalCursor::ReleaseRecordBlobs(RecordBuffer, false);
    return;
  }
  // Does nothing for the supply's own rows, as FMaking is set. A caller's row waits until the
  // supply has finished, so it is not mixed in among rows still being made.
  Whole();
  TLocalCursor::AppendRecord(RecordBuffer, Options);
}

void TResultCursor::ModifyRecord(uint8_t* RecordBuffer, const TModifyOptions& Options) {
  Whole();
  TLocalCursor::ModifyRecord(RecordBuffer, Options);
}

void TResultCursor::DeleteRecord(uint8_t* RecordBuffer, bool RefreshFilter) {
  Whole();
  TLocalCursor::DeleteRecord(RecordBuffer, RefreshFilter);
}

// A key missing from the rows made may belong to a row still to come, so a miss counts only on the
// full result.
bool TResultCursor::Find(bool KeyProvided, const uint8_t* Buffer, int32_t SearchFieldCount, bool IsSoftSeek, int32_t PartialLength, uint8_t* NewRecordBuffer) {
  Whole();
  return TLocalCursor::Find(KeyProvided, Buffer, SearchFieldCount, IsSoftSeek, PartialLength, NewRecordBuffer);
}

bool TResultCursor::Locate(int32_t NumberOfFields, const TKeyFields& Fields, const uint8_t* RecordBuffer, bool IsCaseInsensitive, int32_t LastPartialLength, uint8_t* NewRecordBuffer) {
  Whole();
  return TLocalCursor::Locate(NumberOfFields, Fields, RecordBuffer, IsCaseInsensitive, LastPartialLength, NewRecordBuffer);
}

// Inside a range the edge answer means the end of the range, which ReadMaking could not tell from
// the end of the rows made.
void TResultCursor::SetRange(bool KeysProvided, const uint8_t* BeginBuffer, int32_t BeginFieldCount, const uint8_t* EndBuffer, int32_t EndFieldCount) {
  Whole();
  TLocalCursor::SetRange(KeysProvided, BeginBuffer, BeginFieldCount, EndBuffer, EndFieldCount);
}

void TResultCursor::ResetRange() {
  Whole();
  TLocalCursor::ResetRange();
}

// Asking for the count makes the whole result, so on a large one it costs as much as reading
// everything.
int32_t TResultCursor::RecordCount() const {
  Whole();
  return TLocalCursor::RecordCount();
}

void TResultCursor::SetToEnd() {
  // A supply able to work backwards makes the last rows first, which spares making all those
  // before them. MayMake is asked first because FSupply may be null.
  if (!FFromEnd && MayMake() && FSupply->MakesFromEnd()) {
    MakeAgain(true);
    return;
  }
  // Made from the end, the last row made is the result's last already. Otherwise all rows are
  // needed to know where the end is.
  if (!FFromEnd) Whole();
  MadeOnly([&] { TLocalCursor::SetToEnd(); });
}

// Record numbers count from the first row, and the row asked for may lie among those not made yet.
bool TResultCursor::SetToRecordNumber(int32_t Value) {
  Whole();
  return TLocalCursor::SetToRecordNumber(Value);
}

// Block reads do not pass through ReadMaking, so nothing would make further rows when a block
// reaches the edge of those present.
uint16_t TResultCursor::ReadFirstRecordBlock(int32_t& NumRecords, uint8_t* RecordsBuffer, uint8_t* BookmarksBuffer) {
  Whole();
  return TLocalCursor::ReadFirstRecordBlock(NumRecords, RecordsBuffer, BookmarksBuffer);
}

uint16_t TResultCursor::ReadNextRecordBlock(int32_t& NumRecords, uint8_t* RecordsBuffer, uint8_t* BookmarksBuffer) {
  Whole();
  return TLocalCursor::ReadNextRecordBlock(NumRecords, RecordsBuffer, BookmarksBuffer);
}

uint16_t TResultCursor::ReadPriorRecordBlock(int32_t& NumRecords, uint8_t* RecordsBuffer, uint8_t* BookmarksBuffer) {
  Whole();
  return TLocalCursor::ReadPriorRecordBlock(NumRecords, RecordsBuffer, BookmarksBuffer);
}

uint16_t TResultCursor::ReadLastRecordBlock(int32_t& NumRecords, uint8_t* RecordsBuffer, uint8_t* BookmarksBuffer) {
  Whole();
  return TLocalCursor::ReadLastRecordBlock(NumRecords, RecordsBuffer, BookmarksBuffer);
}

uint16_t TResultCursor::ReadAbsoluteRecordBlock(int32_t ReadOffset, int32_t& NumRecords, uint8_t* RecordsBuffer, uint8_t* BookmarksBuffer) {
  Whole();
  return TLocalCursor::ReadAbsoluteRecordBlock(ReadOffset, NumRecords, RecordsBuffer, BookmarksBuffer);
}

uint16_t TResultCursor::ReadBookmarkRecordBlock(int32_t ReadOffset, const uint8_t* BookmarkBuffer, bool ResetPosition, int32_t& NumRecords, uint8_t* RecordsBuffer, uint8_t* BookmarksBuffer) {
  Whole();
  return TLocalCursor::ReadBookmarkRecordBlock(ReadOffset, BookmarkBuffer, ResetPosition, NumRecords, RecordsBuffer, BookmarksBuffer);
}

void TResultCursor::RefreshRecordBlock(int32_t NumRecords, uint8_t* RecordsBuffer, uint8_t* BookmarksBuffer) {
  Whole();
  TLocalCursor::RefreshRecordBlock(NumRecords, RecordsBuffer, BookmarksBuffer);
}

void TResultCursor::AddRecordBlock(int32_t& RecordsAdded, const TBlockFieldValues& Values, uint8_t* RecordBuffer, uint8_t* BookmarkBuffer) {
  Whole();
  TLocalCursor::AddRecordBlock(RecordsAdded, Values, RecordBuffer, BookmarkBuffer);
}

void TResultCursor::UpdateRecordBlock(int32_t& RecordsUpdated, const TBlockFieldValues& Values, uint8_t* RecordBuffer, uint8_t* BookmarkBuffer) {
  Whole();
  TLocalCursor::UpdateRecordBlock(RecordsUpdated, Values, RecordBuffer, BookmarkBuffer);
}

void TResultCursor::DeleteRecordBlock(int32_t NumRecords, int32_t& RecordsDeleted, uint8_t* RecordsBuffer, uint8_t* BookmarksBuffer) {
  Whole();
  TLocalCursor::DeleteRecordBlock(NumRecords, RecordsDeleted, RecordsBuffer, BookmarksBuffer);
}

bool TResultCursor::FilterActive(TFilterHandle FilterHandle) const {
  const TCursorFilters& filters = Filters();
  for (int32_t i = 0; i < filters.Count(); ++i)
    if (filters.At(i).Handle() == FilterHandle) return filters.At(i).IsActive();
  // An unknown handle counts as inactive, so the callers hand it to the base class without making
  // any rows.
  return false;
}

// A filter changes the rows shown only while it is active: one made, dropped,
// reset or deactivated while inactive leaves the rows as they are (a dataset
// that asks its filters row by row as it reads keeps them so) and works on
// the rows made; an active one made the result whole when it was activated.
TFilterHandle TResultCursor::AddFilter(void* ClientData, std::optional<std::string_view> FilterExpr, TExpToken* NextToken, pFilterFunction FilterCallBack, const TAddFilterOptions& Options) {
  return MadeOnly([&] { return TLocalCursor::AddFilter(ClientData, FilterExpr, NextToken, FilterCallBack, Options); });
}

// Whether the filter is active has to be asked before the drop, while its handle can still be
// found.
void TResultCursor::DropFilter(TFilterHandle FilterHandle, bool NoRemoteCall) {
  if (FilterActive(FilterHandle)) {
    // Activation made the result whole, but a new gate may have started it over since and left
    // rows pending again.
    Whole();
    TLocalCursor::DropFilter(FilterHandle, NoRemoteCall);
  } else {
    MadeOnly([&] { TLocalCursor::DropFilter(FilterHandle, NoRemoteCall); });
  }
}

// An active filter hides rows, so the last row shown need no longer be the last one made;
// completing the result first keeps the two from being confused.
void TResultCursor::ActivateFilter(TFilterHandle FilterHandle) {
  Whole();
  TLocalCursor::ActivateFilter(FilterHandle);
}

void TResultCursor::DeactivateFilter(TFilterHandle FilterHandle) {
  if (FilterActive(FilterHandle)) {
    Whole();
    TLocalCursor::DeactivateFilter(FilterHandle);
  } else {
    MadeOnly([&] { TLocalCursor::DeactivateFilter(FilterHandle); });
  }
}

void TResultCursor::ResetFilter(TFilterHandle FilterHandle, void* ClientData, TExpFieldSource* FieldCallback, uint32_t LocaleID, bool Reposition) {
  if (FilterActive(FilterHandle)) {
    Whole();
    TLocalCursor::ResetFilter(FilterHandle, ClientData, FieldCallback, LocaleID, Reposition);
  } else {
    MadeOnly([&] { TLocalCursor::ResetFilter(FilterHandle, ClientData, FieldCallback, LocaleID, Reposition); });
  }
}

// The rows are gathered in one pass, and those made later would be missing from them;
// CountRangeRecords completes the result first for the same reason.
bool TResultCursor::ReadRangeRows(TExpToken& Tree, TFilterHandle Own, TRangeRows& Rows) {
  Whole();
  return TLocalCursor::ReadRangeRows(Tree, Own, Rows);
}

bool TResultCursor::CountRangeRecords(TFilterHandle Own, int32_t& Count, TKeptChainRange* Kept) {
  Whole();
  return TLocalCursor::CountRangeRecords(Own, Count, Kept);
}

}  // namespace kelvor
