// The remote cursor's requests on whole tables and on its searches, ranges,
// indexes, filters, transfers and stored BLOB values. The server's cursor
// does the work; this side sends what the request names and takes over the
// position the reply reports.
#include <algorithm>
#include <cstring>
#include <memory>
#include <utility>

#include "cursor/facade/remote/remotecursor.h"
#include "cursor/maintenance/createrequest.h"
#include "cursor/restructure/alterrequest.h"
#include "cursor/blobs/blobbuffer.h"
#include "cursor/keys/definitioncheck.h"
#include "expressions/exppack.h"
#include "foundation/database/datasession.h"
#include "foundation/database/datatable.h"
#include "foundation/engine/dataengine.h"
#include "foundation/engine/errors.h"
#include "foundation/engine/requestcodes.h"
#include "foundation/protocol/blobwire.h"
#include "foundation/protocol/replywire.h"
#include "foundation/protocol/tabledefwire.h"
#include "foundation/protocol/tablewire.h"
#include "foundation/tables/datafile.h"
#include "foundation/tables/indexfile.h"
#include "foundation/text/textlib.h"

namespace kelvor {

// ---- Searches and ranges ----------------------------------------------------------------------

bool TRemoteCursor::Find(bool KeyProvided, const uint8_t* Buffer, int32_t SearchFieldCount, bool IsSoftSeek,
                         int32_t PartialLength, uint8_t* NewRecordBuffer) {
  // With no buffer, or with an index whose key has no bytes, there is nothing to search by: the
  // answer is false, no request goes out and NewRecordBuffer keeps its contents.
  if (Buffer == nullptr || KeySize() == 0) return false;
  // What a local cursor refuses is refused here, before a request is sent
  // with a value its 16-bit field cannot hold.
  const uint16_t partialLength = CheckedPartialLength(PartialLength);
  // The server is sent a key, not a record. A caller either supplies the KeySize() finished bytes
  // itself or hands over a record, from which RecordKey builds them. The rest of the buffer stays
  // zero and is not sent.
  TKeyBuffer key{};
  if (KeyProvided)
    std::memcpy(key.data(), Buffer, KeySize());
  else
    RecordKey(Buffer, key.data());
  // The lambda may capture locals by reference because Search calls it before returning and does
  // not keep it.
  return Search(REQUEST_FIND, NewRecordBuffer, [&](TRemoteRequest& Request) {
    TWireFind{.FieldCount = SearchFieldCount,
              .SoftSeek = IsSoftSeek,
              .PartialLength = partialLength,
              .ReturnRecord = NewRecordBuffer != nullptr}
        .Pack(Request, {key.data(), KeySize()});
  });
}

bool TRemoteCursor::Locate(int32_t NumberOfFields, const TKeyFields& Fields, const uint8_t* RecordBuffer,
                           bool IsCaseInsensitive, int32_t LastPartialLength, uint8_t* NewRecordBuffer) {
  // Unlike Find, this sends a whole record with a list of fields, so it needs no index key and
  // does not test KeySize(). A field count of zero or less finds nothing, without a request.
  if (RecordBuffer == nullptr || NumberOfFields <= 0) return false;
  // Both counts are checked before Search runs, so a refused value costs no round trip and leaves
  // the cursor's position as it was.
  const uint16_t fieldCount = CheckedLocateFieldCount(NumberOfFields);
  const uint16_t partialLength = CheckedPartialLength(LastPartialLength);
  return Search(REQUEST_LOCATE, NewRecordBuffer, [&](TRemoteRequest& Request) {
    TWireLocate{.FieldCount = fieldCount,
                .Fields = Fields,
                .CaseInsensitive = IsCaseInsensitive,
                .LastPartialLength = partialLength,
                .ReturnRecord = NewRecordBuffer != nullptr}
        .Pack(Request, {RecordBuffer, RecordSize()});
  });
}

// Find and Locate share this path: the position goes first, then the caller's own parameters, then
// the exchange. PutParams must only add to the request, since the exchange and the reading of the
// reply happen here.
bool TRemoteCursor::Search(uint16_t Code, uint8_t* NewRecordBuffer,
                           const std::function<void(TRemoteRequest&)>& PutParams) {
  Started(Code);
  TRemoteRequest request(DataSession(), Code);
  PutPosition(request);
  PutParams(request);
  request.Exchange(this);
  // A Find hands over the record it ends on, found or not; a Locate only the
  // record it found, leaving the caller's buffer as it was otherwise, as a
  // local cursor does (the server's reply then holds an empty record).
  std::vector<uint8_t> record(NewRecordBuffer != nullptr ? RecordSize() : 0U);
  // The cursor information is read through the callback whether or not a record was found, so the
  // position moves to where the server ended. The record vector is empty when the caller wants
  // none, in step with the ReturnRecord flag that both callers derive from the same null test.
  const bool found = TWireSearchResult::Read(request, [this](TParamReader& Reply) { ReadCursorInfo(Reply); }, record);
  // With a buffer supplied, a failed Locate gives found == false and a code other than
  // REQUEST_FIND, so nothing is copied; a failed Find is still copied. The empty test also keeps a
  // null NewRecordBuffer away from memcpy.
  if (!record.empty() && (found || Code == REQUEST_FIND)) std::memcpy(NewRecordBuffer, record.data(), record.size());
  return found;
}

void TRemoteCursor::SetRange(bool KeysProvided, const uint8_t* BeginBuffer, int32_t BeginFieldCount,
                             const uint8_t* EndBuffer, int32_t EndFieldCount) {
  // Without a key there is nothing to bound: no request is sent and FRangeInEffect keeps its
  // value.
  if (KeySize() == 0) return;
  // The bounds travel as keys; an open end as the lowest or highest key.
  TKeyBuffer begin{};
  TKeyBuffer end{};
  // The keys are built on this side, with the character map of the cursor's own locale, so both
  // bounds compare as the index's keys do.
  const TLocaleCharMap& charMap = DataDirectory().DataEngine().LocaleList().GetLocaleCharMap(FLocaleID);
  // The two calls differ in the flag before the last argument: false builds the lower bound, true
  // the upper. Both keys are finished before the request starts, so a failure in building them
  // sends nothing.
  FKey.RangeKey(charMap, PhysicalRecordSize(), KeysProvided, BeginBuffer, BeginFieldCount, false, begin);
  FKey.RangeKey(charMap, PhysicalRecordSize(), KeysProvided, EndBuffer, EndFieldCount, true, end);
  Started(REQUEST_SETRANGE);
  TRemoteRequest request(DataSession(), REQUEST_SETRANGE);
  PutPosition(request);
  // A missing buffer sends a field count of 0 whatever count the caller passed. A null BeginBuffer
  // with BeginFieldCount 2 and an EndBuffer with 1 field travel as 0 and 1, with two full-length
  // keys behind them.
  TWireRange{.BeginFieldCount = BeginBuffer != nullptr ? BeginFieldCount : 0,
             .EndFieldCount = EndBuffer != nullptr ? EndFieldCount : 0}
      .Pack(request, {begin.data(), KeySize()}, {end.data(), KeySize()});
  request.Exchange(this);
  // Set after the exchange has returned, so an exchange that throws does not leave this side
  // believing in a range the server never took.
  FRangeInEffect = true;
  ReadCursorInfo(request);
}

void TRemoteCursor::ResetRange() {
  // The flag is cleared after the move for the same reason it is set late in SetRange: if the move
  // throws, the range still counts as in effect.
  Move(REQUEST_RESETRANGE, true);
  FRangeInEffect = false;
}
void TRemoteCursor::Refresh() { Move(REQUEST_REFRESH, true); }

// ---- Upkeep and headers -------------------------------------------------------------------------

void TRemoteCursor::FlushBuffers(const TCursorFlushOptions& Options) {
  Started(REQUEST_FLUSHBUFFERS);
  TRemoteRequest request(DataSession(), REQUEST_FLUSHBUFFERS);
  // The cursor is named by its id alone and no position is read back, so flushing leaves this
  // side's position untouched.
  request.Put(RemoteID());
  TWireFlush{.ForceFlush = Options.ForceFlush,
             .AdjustBuffers = Options.AdjustBuffers,
             .ForceDataHeader = Options.ForceDataHeader,
             .ForceIndexHeader = Options.ForceIndexHeader,
             .ForceBlobHeader = Options.ForceBlobHeader}
      .Pack(request);
  request.Exchange(this);
}

void TRemoteCursor::FlushOSBuffers() {
  Started(REQUEST_FLUSHOSBUFFERS);
  TRemoteRequest request(DataSession(), REQUEST_FLUSHOSBUFFERS);
  request.Put(RemoteID()).Exchange(this);
}

int64_t TRemoteCursor::TableSize() const {
  // A closed cursor answers 0 without asking the server.
  if (!IsOpen()) return 0;
  // The query is const to its callers, but Started and the exchange need a cursor they can change,
  // so constness is cast away here. GetDataHeader does the same.
  auto& self = const_cast<TRemoteCursor&>(*this);
  self.Started(REQUEST_TABLESIZE);
  TRemoteRequest request(self.DataSession(), REQUEST_TABLESIZE);
  request.Put(RemoteID()).Exchange(&self);
  return request.Get<int64_t>();
}

void TRemoteCursor::GetDataHeader(TDataHeader& Header, AnsiString& Password) const {
  // Cleared on both paths: a remote cursor hands out no password, and a caller never sees one left
  // from an earlier call.
  Password.clear();
  // While a table is attached, its header comes from the data file object held on this side,
  // without a round trip. Otherwise the server is asked for it by table name.
  if (DataTable() != nullptr) {
    Header = DataTable()->DataFile().Header();
    return;
  }
  auto& self = const_cast<TRemoteCursor&>(*this);
  self.Started(REQUEST_GETDATAHEADER);
  TRemoteRequest request(self.DataSession(), REQUEST_GETDATAHEADER);
  request.Put(RemoteID()).PutString(TableName()).Exchange(&self);
  Header = TWireDataHeader::Read(request);
}

void TRemoteCursor::GetIndexHeader(TIndexHeader& Header) const {
  // The index and BLOB headers have no request behind them: without an attached table, Header
  // keeps whatever the caller put into it.
  if (DataTable() != nullptr) DataTable()->GetIndexHeader(Header);
}

void TRemoteCursor::GetBlobHeader(TBlobHeader& Header) const {
  if (DataTable() != nullptr) DataTable()->GetBlobHeader(Header);
}

int32_t TRemoteCursor::TotalRecordCount() const {
  // This is the count in the data file object held here, so calling it costs no request.
  // TextTransfer takes it before and after an import to work out how many records arrived.
  return DataTable() != nullptr ? DataTable()->DataFile().RecordCount() : 0;
}

void TRemoteCursor::GetTextIndexParams() {
  // The parameters are fetched on the first call and kept; later calls return at once.
  if (FTextParamsRead) return;
  Started(REQUEST_TEXTINDEXPARAMS);
  TRemoteRequest request(DataSession(), REQUEST_TEXTINDEXPARAMS);
  request.Put(RemoteID()).Exchange(this);
  // The reply is read into a local value and moved over in one step. If the exchange or the
  // reading throws, FTextParams keeps its old contents and FTextParamsRead stays false, so the
  // next call asks again.
  TTextIndexParams params;
  // The list gets its locale before any stop words are read into it, so they are added under the
  // cursor's own language rules.
  params.StopWords.SetLocaleID(LocaleID());
  TWireTextParams::ReadReply(request, params.StopWords, params.SpaceChars, params.IncludeChars);
  FTextParams = std::move(params);
  FTextParamsRead = true;
}

void TRemoteCursor::SetTextIndexParams(const TLocaleStringList* /*StopWords*/, const TCharSet& /*SpaceChars*/,
                                       const TCharSet& /*IncludeChars*/) {
  Unavailable();
}

// ---- Whole tables ---------------------------------------------------------------------------------

void TRemoteCursor::StartTableRequest(TRemoteRequest& Request) { Request.Put(RemoteID()).PutString(TableName()); }

// The counts of fields and indexes are checked here against the engine's limits before a
// definition is packed, so CreateTable and AlterTable can refuse one without involving the server.
void TRemoteCursor::CheckDefinitionCounts(const TTableCreateParams& Table) const {
  TDefinitionCheck(DataDirectory().DataEngine(), ErrorContext())
      .ValidateCounts(Table.FieldDefinitions.size(), Table.IndexCount);
}

void TRemoteCursor::CreateTable(const TCreateTableRequest& Request) {
  CheckDefinitionCounts(Request.Table);
  Started(REQUEST_CREATETABLE);
  {
    // The inner block ends the request's life before OpenCursor runs, so the create exchange is
    // finished by the time the new table is opened.
    TRemoteRequest request(DataSession(), REQUEST_CREATETABLE);
    StartTableRequest(request);
    wiretabledef::PackCreate(request, Temporary(), Request);
    request.Exchange(this);
  }
  if (Request.OpenAfterCreate) OpenCursor();
}

void TRemoteCursor::AlterTable(const TAlterTableRequest& Request) {
  CheckDefinitionCounts(Request.Table);
  // The count check comes before this close, so a definition refused by it leaves the cursor open
  // and usable. Once closed, the cursor is not reopened here: the caller must open it again to see
  // the new structure. RepairTable, UpgradeTable and OptimizeTable also leave it closed.
  CloseCursor(true);
  Started(REQUEST_ALTERTABLE);
  TRemoteRequest request(DataSession(), REQUEST_ALTERTABLE);
  StartTableRequest(request);
  wiretabledef::PackAlter(request, Request);
  request.Exchange(this);
}

// RecoverDeletedRecords is not sent: a server's repair never recovers.
bool TRemoteCursor::RepairTable(const TRepairOptions& Options) {
  CloseCursor(true);
  Started(REQUEST_REPAIRTABLE);
  TRemoteRequest request(DataSession(), REQUEST_REPAIRTABLE);
  StartTableRequest(request);
  TWireRepair{.VerifyOnly = Options.VerifyOnly,
              .FixBlobSignatures = Options.FixBlobSignatures,
              .SendProgress = Options.SendProgress,
              .SendLog = Options.SendLog,
              .ForceIndexRebuild = Options.ForceIndexRebuild}
      .Pack(request);
  request.Exchange(this);
  // The reply is a single byte, and any value other than 0 counts as true.
  return request.Get<uint8_t>() != 0;
}

void TRemoteCursor::UpgradeTable(bool SendProgress, bool SendLog) {
  CloseCursor(true);
  Started(REQUEST_UPGRADETABLE);
  TRemoteRequest request(DataSession(), REQUEST_UPGRADETABLE);
  StartTableRequest(request);
  TWireUpgrade{.SendProgress = SendProgress, .SendLog = SendLog}.Pack(request);
  request.Exchange(this);
}

void TRemoteCursor::DeleteTable() {
  Started(REQUEST_DELETETABLE);
  TRemoteRequest request(DataSession(), REQUEST_DELETETABLE);
  StartTableRequest(request);
  request.Exchange(this);
}

void TRemoteCursor::RenameTable(const AnsiString& NewTableName) {
  Started(REQUEST_RENAMETABLE);
  TRemoteRequest request(DataSession(), REQUEST_RENAMETABLE);
  StartTableRequest(request);
  // The old name goes out with StartTableRequest and the new one follows it. The name this cursor
  // holds is not changed here.
  request.PutString(NewTableName).Exchange(this);
}

void TRemoteCursor::EmptyTable() { Move(REQUEST_EMPTYTABLE, false); }

int32_t TRemoteCursor::OptimizeTable(const AnsiString& OptimizeIndexName, bool SuppressBackups, bool SendProgress) {
  CloseCursor(true);
  Started(REQUEST_OPTIMIZETABLE);
  TRemoteRequest request(DataSession(), REQUEST_OPTIMIZETABLE);
  StartTableRequest(request);
  TWireOptimize{.IndexName = OptimizeIndexName, .SuppressBackups = SuppressBackups, .SendProgress = SendProgress}.Pack(
      request);
  request.Exchange(this);
  // No count is read from the reply, so the result is 0 whatever the server did.
  return 0;
}

void TRemoteCursor::CopyTable(const AnsiString& NewDataDirectoryName, const AnsiString& NewTableName, bool CopyIndexes,
                              bool SendProgress) {
  Started(REQUEST_COPYTABLE);
  TRemoteRequest request(DataSession(), REQUEST_COPYTABLE);
  // The source is named by the cursor's id alone; the table name in the parameters is that of the
  // copy. Unlike the requests that close the cursor first, this one keeps it open and takes over
  // the position the server reports.
  request.Put(RemoteID());
  TWireCopyTable{.DatabaseName = NewDataDirectoryName,
                 .TableName = NewTableName,
                 .CopyIndexes = CopyIndexes,
                 .SendProgress = SendProgress}
      .Pack(request);
  request.Exchange(this);
  ReadCursorInfo(request);
}

// ---- Indexes ------------------------------------------------------------------------------------

void TRemoteCursor::ChangeIndexes(uint16_t Code, const std::function<void(TRemoteRequest&)>& PutParams) {
  // Slot 0 has no name: the primary index is where a reopened cursor starts.
  const AnsiString active = IndexPos() > 0 && IndexPos() < kIndexSlotCount
                                ? AnsiString(GetIndexDefinition(IndexPos()).IndexName.Get())
                                : AnsiString();
  // The active index was remembered by name, not by slot, because adding or deleting an index can
  // renumber the slots. The name had to be copied before the close below, which gives up the
  // definitions it came from.
  Started(Code);
  {
    // The request is finished and destroyed inside this block, before the cursor is closed and
    // opened again.
    TRemoteRequest request(DataSession(), Code);
    PutPosition(request);
    PutParams(request);
    request.Exchange(this);
    ReadCursorInfo(request);
  }
  // The definitions this side keeps are those of the table's first open:
  // opened anew, the cursor takes the server's current ones.
  CloseCursor(true);
  OpenCursor();
  // The name is empty when the cursor stood on slot 0 or on a slot out of range; it then stays
  // where OpenCursor put it.
  if (active.empty()) return;
  // Secondary indexes take slots 1 to IndexCount(), both included. Say the active index was in
  // slot 3 and the one in slot 1 was deleted: if the rest move down, the name is now found in slot
  // 2 and that slot is chosen. If the active index is itself gone, no name matches and the cursor
  // stays on its starting index.
  for (int32_t slot = 1; slot <= IndexCount(); ++slot)
    if (CompareTextAnsi(GetIndexDefinition(static_cast<uint8_t>(slot)).IndexName.Get(), active) == 0) {
      // Choosing the slot restores the order of records; the position in the index before the
      // change is not looked up again.
      SetIndexPos(static_cast<uint8_t>(slot));
      break;
    }
}

void TRemoteCursor::AddIndex(uint16_t Code, TIndexDefinition& Definition, bool SendProgress, bool SendDataLost) {
  // The server's engine version goes into the packing of the definition, so that it is written in
  // the form that server reads. It is fetched before ChangeIndexes begins its request.
  const int64_t server = DataSession().RemoteEngineVersion();
  ChangeIndexes(Code, [&](TRemoteRequest& Request) {
    TWireAddIndex{.Definition = Definition, .SendProgress = SendProgress, .SendDataLost = SendDataLost}.Pack(Request,
                                                                                                          server);
  });
}

// SuppressKeyViolation is not sent: the server's build reports violations.
void TRemoteCursor::AddPrimaryIndex(TIndexDefinition& NewIndexDefinition, const TIndexBuildOptions& Options) {
  AddIndex(REQUEST_ADDPRIMARYINDEX, NewIndexDefinition, Options.SendProgress, Options.SendDataLost);
}

void TRemoteCursor::AddSecondaryIndex(TIndexDefinition& NewIndexDefinition,
                                      const TIndexBuildOptions& Options) {
  AddIndex(REQUEST_ADDSECONDARYINDEX, NewIndexDefinition, Options.SendProgress, Options.SendDataLost);
}

void TRemoteCursor::DeleteIndex(const AnsiString& DeleteIndexName) {
  // The name is the request's one parameter after the position. Deleting the active index is
  // allowed here: the reopened cursor then finds no index of that name and keeps its starting one.
  ChangeIndexes(REQUEST_DELETEINDEX, [&](TRemoteRequest& Request) { Request.PutString(DeleteIndexName); });
}

void TRemoteCursor::DeleteAllIndexes() {
  // Nothing follows the position, hence the empty lambda.
  ChangeIndexes(REQUEST_DELETEALLINDEXES, [](TRemoteRequest&) {});
}

// ---- Transfers ----------------------------------------------------------------------------------

int32_t TRemoteCursor::TextTransfer(uint16_t Code, const AnsiString& FileName, uint16_t Delimiter,
                                    std::span<const TFieldDefinition> FieldDefinitions, const AnsiString& DateFormat,
                                    const AnsiString& TimeFormat, uint16_t DecSeparator, bool Headers,
                                    bool SendProgress) {
  // The request counts the fields in 16 bits.
  wirestream::Narrowed<uint16_t>(FieldDefinitions.size(), DataDirectory().DataEngine(), KELVOR_FLDLIMIT,
                                 ErrorContext());
  // Taken before the exchange, because reading the reply brings the cursor's counts up to date.
  const int32_t before = TotalRecordCount();
  Started(Code);
  TRemoteRequest request(DataSession(), Code);
  PutPosition(request);
  TWireTextTransfer::Pack(request, FileName, Delimiter, FieldDefinitions, DateFormat, TimeFormat, DecSeparator,
                          Headers, SendProgress);
  request.Exchange(this);
  ReadCursorInfo(request);
  // An import reports how far the table grew: 1,000 records before and 1,250 after give 250. An
  // export adds nothing, so it reports the cursor's own RecordCount() instead. Both depend on the
  // cursor information having been read first.
  return Code == REQUEST_IMPORTTABLE ? TotalRecordCount() - before : RecordCount();
}

int32_t TRemoteCursor::ExportTable(const AnsiString& ExportToFile, uint16_t Delimiter,
                                   std::span<const TFieldDefinition> FieldDefinitions, const AnsiString& DateFormat,
                                   const AnsiString& TimeFormat, uint16_t DecSeparator, bool WriteHeaders,
                                   bool SendProgress) {
  return TextTransfer(REQUEST_EXPORTTABLE, ExportToFile, Delimiter, FieldDefinitions, DateFormat, TimeFormat,
                      DecSeparator, WriteHeaders, SendProgress);
}

int32_t TRemoteCursor::ImportTable(const AnsiString& FileToImport, uint16_t Delimiter,
                                   std::span<const TFieldDefinition> FieldDefinitions, const AnsiString& DateFormat,
                                   const AnsiString& TimeFormat, uint16_t DecSeparator, bool ReadHeaders,
                                   bool SendProgress) {
  return TextTransfer(REQUEST_IMPORTTABLE, FileToImport, Delimiter, FieldDefinitions, DateFormat, TimeFormat,
                      DecSeparator, ReadHeaders, SendProgress);
}

void TRemoteCursor::SaveToStream(std::vector<uint8_t>& DestBuffer, uint8_t Mode, bool SendProgress) {
  Started(REQUEST_SAVETOSTREAM);
  TRemoteRequest request(DataSession(), REQUEST_SAVETOSTREAM);
  PutPosition(request);
  // Saving and loading share one packer, which is told the direction by the request code. Saving
  // has no data to send, hence the empty last argument.
  TWireStreamTransfer{.Mode = Mode, .SendProgress = SendProgress}.Pack(request, REQUEST_SAVETOSTREAM,
                                                                       DataSession().RemoteEngineVersion(), {});
  request.Exchange(this);
  // The order matters: the reply holds the stream's bytes, preceded by their size, and then the
  // cursor information. Reading the position first would take it from the wrong bytes. DestBuffer
  // is replaced, not appended to.
  DestBuffer = wirestream::GetSized(request);
  ReadCursorInfo(request);
}

void TRemoteCursor::LoadFromStream(std::span<const uint8_t> Source, uint8_t Mode, bool SendProgress,
                                   bool SendErrors) {
  Started(REQUEST_LOADFROMSTREAM);
  TRemoteRequest request(DataSession(), REQUEST_LOADFROMSTREAM);
  PutPosition(request);
  TWireStreamTransfer{.Mode = Mode, .SendProgress = SendProgress, .SendErrors = SendErrors}.Pack(
      request, REQUEST_LOADFROMSTREAM, DataSession().RemoteEngineVersion(), Source);
  // The source bytes travel within the one request, so Source needs to stay valid until the
  // parameters are packed, not beyond this call.
  request.Exchange(this);
  ReadCursorInfo(request);
}

// ---- Filters ------------------------------------------------------------------------------------

TFilterHandle TRemoteCursor::AddTreeFilter(const TExpToken& Tree, bool UseExisting, bool CalculateCosts) {
  // One version serves both steps below: it decides how the expression tree is packed and how the
  // request around it is laid out.
  const int64_t server = DataSession().RemoteEngineVersion();
  // The tree is packed before the request starts, so one that cannot be packed fails without
  // anything being sent.
  const std::vector<uint8_t> packed = PackExpression(&Tree, static_cast<uint32_t>(server));
  Started(REQUEST_ADDEXPRFILTER);
  TRemoteRequest request(DataSession(), REQUEST_ADDEXPRFILTER);
  request.Put(RemoteID());
  TWireAddFilter::Pack(request, REQUEST_ADDEXPRFILTER, server, packed, UseExisting, CalculateCosts);
  request.Exchange(this);
  const TWireFilterReply::TAdded added = TWireFilterReply::ReadAdded(request, REQUEST_ADDEXPRFILTER);
  const auto handle = static_cast<TFilterHandle>(added.Handle);
  // The level from the reply is cast straight to TOptimizeLevel. This ties the highest level the
  // wire format knows to the last one used here, so changing one without the other stops the
  // build.
  static_assert(TWireFilterReply::TAdded::kHighestLevel == olFull);
  // The server chooses the handle, and this map is keyed by it. emplace leaves an entry that is
  // already there alone, so if UseExisting brings back a known handle, that filter keeps its
  // state, including whether it is active.
  FFiltersActive.emplace(handle, TFilterState{.Level = static_cast<TOptimizeLevel>(added.OptimizeLevel)});
  return handle;
}

TFilterHandle TRemoteCursor::AddFilter(void* ClientData, std::optional<std::string_view> FilterExpr,
                                       TExpToken* NextToken, pFilterFunction FilterCallBack,
                                       const TAddFilterOptions& Options) {
  // The three kinds of filter are tried in a fixed order: text, then a ready tree, then a
  // callback. A text that is present wins even if it is empty, and then NextToken is neither used
  // nor freed.
  if (FilterExpr.has_value()) {
    // Parsed and checked here against this cursor's fields; the server gets the tree.
    const TExpTokenPtr tree =
        ParseFilterText(FFilterTextSite, *FilterExpr, Options.CaseInsensitive, Options.NoPartialMatch);
    return AddTreeFilter(*tree, Options.UseExisting, Options.CalculateCosts);
  }
  if (NextToken != nullptr) {
    // If this call throws, the line that takes ownership is not reached, so the caller still owns
    // the tree even with FreeTokens set.
    const TFilterHandle handle = AddTreeFilter(*NextToken, Options.UseExisting, Options.CalculateCosts);
    // A tree handed over is the filter's once the filter exists.
    if (Options.FreeTokens) TExpTokenPtr owned(NextToken);
    return handle;
  }
  // With no text, tree or callback there is nothing to filter by, and the error is raised before
  // any request.
  if (FilterCallBack == nullptr)
    DataDirectory().DataEngine().RaiseError(KELVOR_INVALIDFILTER,
                                            TErrorContext().WithTable(TableName()).WithMessage("invalid filter specified"));
  const int64_t server = DataSession().RemoteEngineVersion();
  Started(REQUEST_ADDCALLBACKFILTER);
  TRemoteRequest request(DataSession(), REQUEST_ADDCALLBACKFILTER);
  request.Put(RemoteID());
  // The server is sent an empty expression and gets back a handle for it. The function pointer and
  // ClientData mean nothing outside this process, so they stay on this side, listed under that
  // handle.
  TWireAddFilter::Pack(request, REQUEST_ADDCALLBACKFILTER, server, {}, Options.UseExisting, Options.CalculateCosts);
  request.Exchange(this);
  const auto handle =
      static_cast<TFilterHandle>(TWireFilterReply::ReadAdded(request, REQUEST_ADDCALLBACKFILTER).Handle);
  // A callback filter is kept in two places: this list holds what to call, FFiltersActive whether
  // it is active. DropFilter must remove it from both.
  FCallbackFilters.push_back({handle, ClientData, FilterCallBack});
  FFiltersActive.emplace(handle, TFilterState{});
  return handle;
}

void TRemoteCursor::TFilterTextSite::FilterRaise(uint16_t Code, std::string_view Message) {
  // ParseFilterText reports problems in a filter's text through this site, which passes them on to
  // the cursor so that they are raised with its table.
  FCursor.RaiseForTable(Code, Message);
}

void TRemoteCursor::FilterRequest(uint16_t Code, TFilterHandle FilterHandle) {
  Started(Code);
  TRemoteRequest request(DataSession(), Code);
  // Dropping, activating and deactivating a filter can all change which records the cursor sees,
  // so the position is sent along and the one in the reply is taken over.
  PutPosition(request);
  request.Put<int32_t>(static_cast<int32_t>(FilterHandle)).Exchange(this);
  const std::optional<double> time = TWireFilterReply::ReadChanged(
      request, Code, DataSession().RemoteEngineVersion(), [this](TParamReader& Reply) { ReadCursorInfo(Reply); });
  // A reply need not carry a time; without one, the last known value stays.
  if (time) FFilterTime = *time;
}

void TRemoteCursor::DropFilter(TFilterHandle FilterHandle, bool NoRemoteCall) {
  // With NoRemoteCall set, just this side's records of the filter are removed. Otherwise the
  // server goes first, and if its request throws, both local lists are left as they were.
  if (!NoRemoteCall) FilterRequest(REQUEST_DROPFILTER, FilterHandle);
  // Handle 0 stands for all filters. With handles 3 and 5 registered, dropping 5 leaves 3, and
  // dropping 0 empties both containers. A handle not found in them removes nothing.
  std::erase_if(FCallbackFilters,
                [&](const TCallbackFilter& Filter) { return FilterHandle == 0 || Filter.Handle == FilterHandle; });
  if (FilterHandle == 0)
    FFiltersActive.clear();
  else
    FFiltersActive.erase(FilterHandle);
}

void TRemoteCursor::ActivateFilter(TFilterHandle FilterHandle) {
  // The local flag follows the server: it is set after the request has succeeded, so
  // FiltersInEffect does not report a filter the server failed to activate.
  FilterRequest(REQUEST_ACTIVATEFILTER, FilterHandle);
  MarkFilters(FilterHandle, true);
}

void TRemoteCursor::DeactivateFilter(TFilterHandle FilterHandle) {
  FilterRequest(REQUEST_DEACTIVATEFILTER, FilterHandle);
  MarkFilters(FilterHandle, false);
}

void TRemoteCursor::MarkFilters(TFilterHandle Handle, bool Active) {
  // Handle 0 marks every registered filter; an unknown handle changes none.
  for (auto& [handle, filter] : FFiltersActive)
    if (Handle == 0 || handle == Handle) filter.Active = Active;
}

bool TRemoteCursor::FiltersInEffect() const {
  // A filter that is registered but not active does not count. FPhysicalChosen makes the answer
  // true by itself, even when no filter is registered.
  return FPhysicalChosen ||
         std::ranges::any_of(FFiltersActive, [](const auto& Filter) { return Filter.second.Active; });
}

// ---- BLOB values ---------------------------------------------------------------------------------

void TRemoteCursor::OpenBlob(uint16_t FieldNum, uint8_t* RecordBuffer, uint8_t Mode, int32_t& NewSize,
                             const TBlobOpenOptions& Options) {
  // The values themselves are kept by FBlobValues, and the calls in this section pass through to
  // it. When it needs the field's definition or the stored bytes, it comes back to this cursor
  // through BlobField, LoadStoredValue and the other functions further down.
  FBlobValues.OpenBlob(FieldNum, RecordBuffer, Mode, NewSize, Options.UsePhysicalFields, Options.SystemBlob);
}

// Options.SystemBlob plays no part: this cursor frees the values it holds itself.
void TRemoteCursor::FreeBlob(uint16_t FieldNum, uint8_t* RecordBuffer, const TBlobOpenOptions& Options) {
  FBlobValues.FreeBlob(FieldNum, RecordBuffer, Options.UsePhysicalFields);
}

void TRemoteCursor::GetBlob(uint16_t FieldNum, const uint8_t* RecordBuffer, int32_t Offset, void* Buffer,
                            int32_t ReadBytes, int32_t& ActualBytes, bool UsePhysicalFields) {
  FBlobValues.GetBlob(FieldNum, RecordBuffer, Offset, Buffer, ReadBytes, ActualBytes, UsePhysicalFields);
}

void TRemoteCursor::PutBlob(uint16_t FieldNum, uint8_t* RecordBuffer, int32_t Offset, const void* Buffer,
                            int32_t WriteBytes, bool UsePhysicalFields) {
  FBlobValues.PutBlob(FieldNum, RecordBuffer, Offset, Buffer, WriteBytes, UsePhysicalFields);
}

void TRemoteCursor::PutNewBlob(uint16_t FieldNum, uint8_t* RecordBuffer, const void* Buffer, int32_t WriteBytes) {
  // No offset is passed: the bytes go at the end of the value, so a long one can be written in
  // successive calls.
  FBlobValues.AppendToValue(FieldNum, RecordBuffer, Buffer, WriteBytes);
}

void TRemoteCursor::TruncateBlob(uint16_t FieldNum, uint8_t* RecordBuffer, int32_t NewBytes,
                                 bool UsePhysicalFields) {
  FBlobValues.TruncateBlob(FieldNum, RecordBuffer, NewBytes, UsePhysicalFields);
}

void TRemoteCursor::GetBlobSize(uint16_t FieldNum, const uint8_t* RecordBuffer, int32_t& Size,
                                bool UsePhysicalFields) {
  FBlobValues.GetBlobSize(FieldNum, RecordBuffer, Size, UsePhysicalFields);
}

void TRemoteCursor::ReadBlobValue(uint16_t FieldNum, const uint8_t* RecordBuffer, std::vector<uint8_t>& Value,
                                  bool UsePhysicalFields) {
  const TFieldDefinition& field = FBlobValues.BlobFieldDefinition(FieldNum, UsePhysicalFields);
  // A value already open for this record answers first, from this side. Otherwise it is read
  // through a copy of the record, which leaves the caller's const buffer alone.
  if (FBlobValues.ReadOpenValue(field, RecordBuffer, Value)) return;
  // The server is sent the whole record.
  FBlobValues.ReadValueThroughCopy(FieldNum, RecordBuffer, RecordSize(), Value, UsePhysicalFields);
}

void TRemoteCursor::TakeStoredBlobField(uint16_t /*FieldNum*/, uint8_t* /*RecordBuffer*/,
                                        bool /*UsePhysicalFields*/) {
  Unavailable();
}

bool TRemoteCursor::ValidBlobHandle(uint16_t FieldNum, const uint8_t* RecordBuffer, bool UsePhysicalFields) const {
  return FBlobValues.ValidBlobHandle(FieldNum, RecordBuffer, UsePhysicalFields);
}

void TRemoteCursor::CancelAllBlobs(uint8_t* RecordBuffer) { FBlobValues.CancelAllBlobs(RecordBuffer); }

void TRemoteCursor::FreeAllBlobs(bool ForceFree, bool NoRemoteCall) {
  // The server's values are released before the local ones. NoRemoteCall skips the request, for
  // when just this side's values are to go.
  if (!NoRemoteCall) FreeServerBlobs(ForceFree);
  FBlobValues.FreeOpenBlobs(ForceFree);
}

void TRemoteCursor::CreateBlobCopies(uint8_t* RecordBuffer, bool UsePhysicalFields) {
  FBlobValues.CreateBlobCopies(RecordBuffer, UsePhysicalFields);
}

void TRemoteCursor::ReleaseRecordBlobs(uint8_t* RecordBuffer, bool UsePhysicalFields) noexcept {
  FBlobValues.ReleaseRecordBlobs(RecordBuffer, UsePhysicalFields);
}

// ---- What the field values ask of this cursor ---------------------------------------------------

TDataFile* TRemoteCursor::TValueSite::ValueDefinitions() const {
  TDataTable* table = FCursor.DataTable();
  // Null means no table is attached, so the caller must test the result before using it.
  return table != nullptr ? &table->DataFile() : nullptr;
}

void TRemoteCursor::TValueSite::RaiseValueField(std::string_view FieldContext) const {
  FCursor.RaiseInvalidField(FieldContext);
}

void TRemoteCursor::TValueSite::ReadValueBlob(uint16_t FieldNum, const uint8_t* Record, std::vector<uint8_t>& Value) {
  // The last argument is fixed at true: field numbers arriving from the field values count
  // physical fields.
  FCursor.FBlobValues.ReadValueThroughCopy(FieldNum, Record, FCursor.RecordSize(), Value, true);
}

// ---- What the BLOB values ask of this cursor ----------------------------------------------------

const TFieldDefinition& TRemoteCursor::BlobField(uint16_t FieldNum, bool UsePhysicalFields) const {
  return UsePhysicalFields ? FValues.PhysicalField(FieldNum) : GetFieldDefinition(FieldNum);
}

const TFieldDefinition* TRemoteCursor::FindBlobField(uint16_t FieldNum, bool UsePhysicalFields) const {
  // The counterpart of BlobField for callers that must cope with a missing field: it returns a
  // pointer to test instead of a reference.
  return UsePhysicalFields ? GetPhysicalFieldDefinition(FieldNum) : LogicalFieldDefinition(FieldNum);
}

int32_t TRemoteCursor::LayoutFieldCount(bool UsePhysicalFields) const {
  return UsePhysicalFields ? PhysicalFieldCount() : FieldCount();
}

const TFieldDefinition* TRemoteCursor::LayoutField(int32_t Position, bool UsePhysicalFields) const {
  if (!UsePhysicalFields) return LogicalFieldDefinition(Position);
  // Positions start at 1. The test comes before the cast because -1 would otherwise turn into
  // 65,535 and be looked up as a field number.
  return Position >= 1 ? GetPhysicalFieldDefinition(static_cast<uint16_t>(Position)) : nullptr;
}

uint16_t TRemoteCursor::LayoutFieldNumber(int32_t Position, const TFieldDefinition& /*Field*/) const {
  // On a remote cursor a field's position in the layout is its number, so the definition is not
  // consulted.
  return static_cast<uint16_t>(Position);
}

void TRemoteCursor::RaiseBlobError(uint16_t Code, const TFieldDefinition* Field) const {
  TErrorContext context = TErrorContext().WithTable(ProperTableName()).WithDatabase(ProperDataDirectoryName());
  // The field is optional: an error that concerns no particular field names the table and database
  // alone.
  if (Field != nullptr) context.WithField(Field->FieldName.View());
  DataDirectory().DataEngine().RaiseError(Code, context);
}

// The server keeps the full-text words: no value needs its bytes as opened.
bool TRemoteCursor::KeepsOpenedBytes(const TFieldDefinition& /*Field*/) const { return false; }

void TRemoteCursor::LoadStoredValue(TBlobBuffer& Buffer, const TFieldDefinition& /*Field*/, uint16_t FieldNum,
                                    uint8_t* RecordBuffer, bool UsePhysicalFields) {
  // A new value, with no block yet, is empty without asking.
  if (Buffer.BlockNumber() <= 0) return;
  // The server opens the value, answers its bytes and closes it again: the
  // value is this side's from here, unchanged until written.
  std::vector<uint8_t> record(RecordBuffer, RecordBuffer + RecordSize());
  // Both requests below work on the copy of the record, so whatever the server's answer changes in
  // it does not reach RecordBuffer. The bytes are declared outside the blocks because they outlive
  // the first request.
  std::vector<uint8_t> bytes;
  {
    // Each exchange has a block of its own, so the open request is gone before the one that frees
    // the value starts.
    Started(REQUEST_OPENBLOB);
    TRemoteRequest request(DataSession(), REQUEST_OPENBLOB);
    request.Put(RemoteID());
    TWireBlobRequest{.FieldNum = FieldNum, .OpenMode = Buffer.OpenMode(), .UsePhysicalFields = UsePhysicalFields}
        .Pack(request, REQUEST_OPENBLOB, record);
    request.Exchange(this);
    // The reply is read with the record copy at hand, and that same copy is sent with the free
    // request below, so the server is given the record as its own open left it.
    bytes = TWireBlobRequest::ReadOpened(request, record);
  }
  {
    // The open must be paired with this free, or the value would stay open on the server although
    // this side no longer uses it there.
    Started(REQUEST_FREEBLOB);
    TRemoteRequest request(DataSession(), REQUEST_FREEBLOB);
    request.Put(RemoteID());
    TWireBlobRequest{.FieldNum = FieldNum, .UsePhysicalFields = UsePhysicalFields}.Pack(request, REQUEST_FREEBLOB,
                                                                                      record);
    request.Exchange(this);
  }
  Buffer.Write(0, bytes.data(), static_cast<int64_t>(bytes.size()));
  // This has to follow the Write: loading fills the buffer by the same call that a change would
  // use, and a value left marked as dirty would look changed when it was merely read.
  Buffer.SetDirty(false);
}

void TRemoteCursor::FreeServerBlobs(bool ForceFree) {
  Started(REQUEST_FREEALLBLOBS);
  TRemoteRequest request(DataSession(), REQUEST_FREEALLBLOBS);
  request.Put(RemoteID());
  // Neither a field number nor a record is given, since the request covers all of the cursor's
  // open values. No position is read back.
  TWireBlobRequest{.ForceFree = ForceFree}.Pack(request, REQUEST_FREEALLBLOBS, {});
  request.Exchange(this);
}

}  // namespace kelvor
