// The remote cursor's requests.
#include "cursor/facade/remote/remotecursor.h"

#include <algorithm>
#include <cstring>
#include <exception>
#include <span>
#include <utility>

#include "expressions/exppack.h"
#include "foundation/base/fieldtypes.h"
#include "foundation/base/scopedrelease.h"
#include "foundation/database/datasession.h"
#include "foundation/database/datatable.h"
#include "foundation/engine/dataengine.h"
#include "foundation/engine/errors.h"
#include "foundation/engine/requestcodes.h"
#include "foundation/protocol/blockwire.h"
#include "foundation/protocol/cursorwire.h"
#include "foundation/protocol/replywire.h"
#include "foundation/protocol/statementwire.h"
#include "foundation/protocol/tablewire.h"
#include "foundation/tables/datafile.h"
#include "foundation/tables/indexfile.h"
#include "foundation/text/textlib.h"

namespace kelvor {

namespace {

// Requests that leave the server cursor where it stands: they do not end a
// kept read-ahead. An unlock of a record is not one of them: it sends this
// cursor's position, to which the server cursor returns from the end of the
// read-ahead.
bool KeepsPosition(uint16_t Code) {
  switch (Code) {
    case REQUEST_FLUSHBUFFERS:
    case REQUEST_FLUSHOSBUFFERS:
    case REQUEST_LOCKTABLE:
    case REQUEST_UNLOCKTABLE:
    case REQUEST_LOCKSEMAPHORE:
    case REQUEST_UNLOCKSEMAPHORE:
      return true;
    default:
      return false;
  }
}

// A record change that failed on the server, as a cached-update error
// message carries it: its texts without its code.
class TRemoteCallbackError final : public std::exception {
 public:
  explicit TRemoteCallbackError(const TErrorContext& Error)
      : FText(Error.Message.empty() ? AnsiString("The server could not apply the record") : Error.Message) {}
  const char* what() const noexcept override { return FText.c_str(); }

 private:
  AnsiString FText;
};


}  // namespace

TRemoteCursor::TRemoteCursor(TDataDirectory& Owner) : TCursorBase(Owner, FValues) {
  Started(REQUEST_CREATECURSOR);
  TRemoteRequest request(DataSession(), REQUEST_CREATECURSOR);
  request.Put(Owner.RemoteID()).Exchange(this);
  SetRemoteID(request.Get<int32_t>());
}

TRemoteCursor::~TRemoteCursor() {
  try {
    Reset();
  } catch (...) {
  }
}

void TRemoteCursor::Reset() {
  CloseCursor(true);
  if (RemoteID() == 0) return;
  // A statement's result goes with the server's statement.
  if (FStatementResult) {
    SetRemoteID(0);
    return;
  }
  // Freeing never fails for the caller: a free lost with the connection
  // goes before the session's next request.
  Started(REQUEST_FREECURSOR);
  ReleaseRemoteObject(DataSession(), REQUEST_FREECURSOR, RemoteID());
  SetRemoteID(0);
}

void TRemoteCursor::DataDirectoryClosed() noexcept {
  try {
    Reset();
  } catch (...) {
    // The database goes on freeing; the close released what it could.
  }
  FDataDirectoryGone = true;
}

void TRemoteCursor::CheckCallbacks(void* NewClientData) {
  FCallbacks.CheckCallbacks(NewClientData);
  for (TCallbackFilter& filter : FCallbackFilters) filter.ClientData = NewClientData;
}

void TRemoteCursor::Started(uint16_t Code) {
  ++FRequestCount;
  if (!KeepsPosition(Code)) FLastCode = Code;
}

bool TRemoteCursor::ReadingAhead() const {
  return (FLastCode == REQUEST_GETNEXTRECORD || FLastCode == REQUEST_GETPRIORRECORD) && FKeptPos < FKeptReply.size();
}

void TRemoteCursor::PutPosition(TRemoteRequest& Request) {
  Request.Put(RemoteID());
  TWirePosition{.IsBOF = IsBOF(), .IsEOF = IsEOF()}.Pack(Request, {FBookmark.data(), BookmarkSize()});
}

template <class TSource>
void TRemoteCursor::ReadCursorInfo(TSource& Source) {
  FBookmark.assign(std::max<size_t>(BookmarkSize(), 1), 0);
  const TWireCursorInfo info = TWireCursorInfo::Read(Source, {FBookmark.data(), BookmarkSize()});
  FRecordNumber = info.RecordNumber;
  FPhysicalNumber = info.PhysicalRecordNumber;
  FRecordCount = info.RecordCount;
  FAtBOF = info.IsBOF;
  FAtEOF = info.IsEOF;
  // The table's variable values, as the server's table holds them now (the
  // physical records used follow from the server's file and stay its own).
  if (TDataTable* table = DataTable()) {
    TDataHeader header = table->DataFile().Header();
    header.LastAutoIncID = info.LastAutoIncID;
    header.RecordCount = info.TotalRecordCount;
    header.LastUpdated = info.LastUpdated - KELVOR_LAST_UPDATED_OFFSET;
    table->DataFile().AssignRemoteHeader(header);
  }
}

// The reply readers of the other remote cursor file hand their reader here.
template void TRemoteCursor::ReadCursorInfo(TParamReader& Source);

void TRemoteCursor::ReadCursorInfo(TRemoteRequest& Request) {
  TParamReader& reply = Request;
  ReadCursorInfo(reply);
}

void TRemoteCursor::ReadStaticInfo(TRemoteRequest& Request) {
  TDataTable& table = *DataTable();
  TWireTableInfo info = TWireTableInfo::ReadHead(Request, DataSession().RemoteEngineVersion(),
                                                 TErrorContext().WithTable(TableName()));
  table.DataFile().AssignRemoteHeader(info.DataHeader);
  if (!info.Fields.empty()) {
    // The record layout follows from the fields; a header that says otherwise
    // would size records apart from where their fields lie.
    table.DataFile().SetFieldDefinitions(static_cast<int32_t>(info.Fields.size()), info.Fields.data());
    if (table.DataFile().RecordLength() != info.DataHeader.RecordLength ||
        table.DataFile().BlobFieldCount() != info.DataHeader.BlobFieldCount)
      DataDirectory().DataEngine().RaiseError(KELVOR_HEADERCORRUPT, TErrorContext().WithTable(TableName()));
  }
  table.DataFile().AssignRemoteHeader(info.DataHeader);
  info.ReadTail(Request);
  table.IndexFile().AssignRemoteHeader(info.IndexHeader);
  for (size_t slot = 0; slot < info.Indexes.size(); ++slot)
    table.IndexFile().SetIndexDefinition(static_cast<uint8_t>(slot), info.Indexes[slot]);
  table.IndexFile().SetIndexDefinition(kTextIndexSlot, info.TextIndex);
  table.BlobFile().AssignRemoteHeader(info.BlobHeader);
  if (info.ReadOnly) SetReadOnly(true);
}

void TRemoteCursor::OpenCursor(bool NoRemoteCall, bool /*InitializeOnly*/) {
  if (IsOpen()) return;
  FKey.Clear(kNoIndexChosen);
  FPhysicalChosen = false;
  TDataDirectory& database = DataDirectory();
  // The table object holds the definitions the server sends with the first open.
  TDirectoryTable& opened = database.OpenDataTable(TableName(), ErrorTableName(),
                                                   {.IsExclusive = Exclusive(),
                                                    .IsTemporary = Temporary(),
                                                    .IsResultSet = ResultSet(),
                                                    .IsSourceTable = SourceTable(),
                                                    .IsSystemOpen = SystemOpen()});
  auto* table = dynamic_cast<TDataTable*>(&opened);
  if (table == nullptr) {
    database.CloseDataTable(&opened, {.FreeIfTemporary = true,
                                      .IsResultSet = ResultSet(),
                                      .IsSourceTable = SourceTable(),
                                      .IsSystemOpen = SystemOpen()});
    database.DataEngine().RaiseError(KELVOR_HEADERCORRUPT, TErrorContext().WithTable(TableName()));
  }
  FTable = table;
  TUndoOnError undo([&] {
    // The close of this side alone (the table object goes back too): the
    // server's cursor was closed where its request failed, and a result's
    // belongs to its statement.
    try {
      CloseHere(true);
    } catch (...) {
    }
  });
  if (NoRemoteCall) {
    // A statement's result: the reply being read describes the table.
    if (FResultReply == nullptr)
      DataDirectory().DataEngine().RaiseError(KELVOR_HEADERCORRUPT, TErrorContext().WithTable(TableName()));
    ReadOpenInfo(*FResultReply, *table);
  } else {
    Started(REQUEST_OPENCURSOR);
    try {
      TRemoteRequest request(DataSession(), REQUEST_OPENCURSOR);
      request.Put(RemoteID());
      TWireOpenCursor{.TableName = TableName(), .Exclusive = Exclusive(), .ReadOnly = ReadOnly()}.Pack(request);
      request.Exchange(this);
      ReadOpenInfo(request, *table);
    } catch (...) {
      // The server may have opened its cursor (a reply lost with the
      // connection, or one not read): it is closed there too, or it would
      // count as this client's use of the table at its next open.
      CloseOnServer();
      throw;
    }
  }
  undo.Done();
}

void TRemoteCursor::ReadOpenInfo(TRemoteRequest& Request, TDataTable& Table) {
  if (Table.UseCount() == 1) ReadStaticInfo(Request);
  TakeOverTable();
  // The bookmark size follows the active index: it is chosen before the
  // cursor information is read, from the slot after its values.
  const std::span<const uint8_t> info = Request.Link().RemainingReply();
  TSpanParamReader ahead(DataDirectory().DataEngine(), info);
  for (int value = 0; value < TWireCursorInfo::kValues; ++value) ahead.UnpackBytes();
  SwitchSlot(wirestream::GetValue<uint8_t>(ahead));
  TSpanParamReader reply(DataDirectory().DataEngine(), info);
  ReadCursorInfo(reply);
  FKeptReply.clear();
  FKeptPos = 0;
  // What follows in the reply (a result's field list) is read from the request.
  for (int value = 0; value <= TWireCursorInfo::kValues; ++value) Request.Link().UnpackBytes();
}

// ---- A statement's result -------------------------------------------------------------------

TRemoteCursor::TRemoteCursor(TDataDirectory& Owner, TStatementResult) : TCursorBase(Owner, FValues) {
  FStatementResult = true;
}

void TRemoteCursor::OpenResult(TRemoteRequest& Request) {
  const TWireResultCursor result = TWireResultCursor::Read(Request);
  SetRemoteID(result.Handle);
  SetTableName(result.TableName);
  SetExclusive(result.Exclusive);
  SetTemporary(result.Temporary);
  SetResultSet(result.ResultSet);
  SetSourceTable(result.SourceTable);
  struct TReading {
    TRemoteRequest*& Reply;
    ~TReading() { Reply = nullptr; }
  } reading{FResultReply};
  FResultReply = &Request;
  OpenCursor(true, false);
}

void TRemoteCursor::ReadResultFields(TRemoteRequest& Request) {
  TWireResultFields result = TWireResultFields::Read(Request);
  const size_t count = result.Fields.size();
  std::vector<TExpTokenPtr> trees(count);
  const int64_t version = DataSession().RemoteEngineVersion();
  const uint32_t peer = version <= 0 ? CurrentPeerVersion : static_cast<uint32_t>(version);
  for (size_t i = 0; i < count; ++i) {
    const std::vector<uint8_t>& packed = result.Expressions[i];
    if (!packed.empty()) UnpackExpression(packed.data(), packed.size(), trees[i], peer);
  }
  SetFieldMapping(result.Fields);
  for (size_t i = 0; i < count; ++i)
    if (trees[i]) SetFieldExpression(static_cast<uint16_t>(i + 1), std::move(trees[i]));
}

void TRemoteCursor::SetFieldMapping(std::span<TFieldDefinition> FieldDefinitions) {
  FFieldBuilder.Map(FieldDefinitions, FieldSource());
}

void TRemoteCursor::SetDefaultFieldMapping() { FFieldBuilder.MapDefault(FieldSource()); }

void TRemoteCursor::TakeOverTable() {
  TDataTable& table = *FTable;
  FIsOpen = true;
  if (table.ReadOnly()) FReadOnly = true;
  FMarkedReadOnly = table.MarkedReadOnly();
  if (FMarkedReadOnly) FReadOnly = true;
  FLocaleID = table.DataFile().LocaleID();
  FFields.SetCount(table.DataFile().FieldCount());
  FFields.SetRecordSize(table.DataFile().RecordLength());
  FFieldBuilder.Build(table.DataFile(), table.SharedFieldLists(), FieldOriginKind(), FieldSource());
  FAtBOF = false;
  FAtEOF = false;
}

void TRemoteCursor::ReleaseTable(bool FreeIfTemporary) {
  TDataTable* table = std::exchange(FTable, nullptr);
  if (table == nullptr) return;
  DataDirectory().CloseDataTable(table, {.FreeIfTemporary = FreeIfTemporary,
                                         .IsResultSet = ResultSet(),
                                         .IsSourceTable = SourceTable(),
                                         .IsSystemOpen = SystemOpen()});
}

void TRemoteCursor::RefreshResult(TRemoteRequest& Request) {
  FKeptReply.clear();
  FKeptPos = 0;
  FLastCode = 0;
  // The server ran the statement again: what this side held of the last run goes.
  FreeAllBlobs(true, true);
  // So do this side's filter records (the callback routines, which filters
  // are active): a remote cursor keeps its filters there, never in the
  // local filter list.
  DropFilter(0, true);
  FRangeInEffect = false;
  ReadCursorInfo(Request);
}

void TRemoteCursor::CloseOnServer() noexcept {
  // Closing never fails for the caller: a close lost with the connection
  // goes before the session's next request (this cursor's next open among them).
  Started(REQUEST_CLOSECURSOR);
  ReleaseRemoteObject(DataSession(), REQUEST_CLOSECURSOR, RemoteID());
}

void TRemoteCursor::CloseCursor(bool FreeIfTemporary) {
  if (!IsOpen()) return;
  SetCacheErrorCallback(nullptr, nullptr);
  FKeptReply.clear();
  FKeptPos = 0;
  if (!FStatementResult) CloseOnServer();
  CloseHere(FreeIfTemporary);
}

void TRemoteCursor::CloseHere(bool FreeIfTemporary) {
  FKeptReply.clear();
  FKeptPos = 0;
  FCallbackFilters.clear();
  FFiltersActive.clear();
  FFilterTime = 0;
  FBlobValues.Buffers().Clear();
  FKey.Clear(kNoIndexChosen);
  FPhysicalChosen = false;
  FRangeInEffect = false;
  FTextParamsRead = false;
  // The table lock the server granted goes with the cursor (other cursors
  // of the table may stay open); on errors the first wins.
  std::exception_ptr first;
  try {
    const bool tableLock = FTookTableLock;
    FTookTableLock = false;
    if (tableLock && KeepsTableLocks() && DataTable()->Locks().TableIsLocked()) DataTable()->Locks().UnlockTable();
  } catch (...) {
    first = std::current_exception();
  }
  try {
    ReleaseTable(FreeIfTemporary);
  } catch (...) {
    if (!first) first = std::current_exception();
  }
  FLocaleID = 0;
  // A closed cursor stands nowhere and counts nothing, as a local one.
  FRecordNumber = 0;
  FPhysicalNumber = 0;
  FRecordCount = 0;
  FAtBOF = false;
  FAtEOF = false;
  FFields.Clear();
  FCallbacks.Clear();
  FCallbackRecordObject.reset();
  FCacheCallbackRecordObject.reset();
  FIsOpen = false;
  if (first) std::rethrow_exception(first);
}

// ---- Callbacks of the server -----------------------------------------------------------------

void TRemoteCursor::SetCacheErrorCallback(void* ClientData, pCacheErrorCallback Routine) {
  FCacheErrorCallback = Routine;
  FCacheErrorClientData = ClientData;
}

TRemoteCallbackAnswer TRemoteCursor::ServeCallback(const TRemoteCallback& Callback) {
  TRemoteCallbackAnswer answer;
  // The server sends record images of its own record size; this cursor's
  // callbacks are given records of this cursor's size.
  const auto image = [this](const std::vector<uint8_t>& Source) {
    std::vector<uint8_t> record(RecordSize(), 0);
    std::memcpy(record.data(), Source.data(), std::min(Source.size(), record.size()));
    return record;
  };
  switch (Callback.Type) {
    case ctFilter: {
      // The first callback filter decides; without one the record is refused.
      if (!FCallbackFilters.empty()) {
        const TCallbackFilter& filter = FCallbackFilters.front();
        const std::vector<uint8_t> record = image(Callback.RecordImage);
        answer.Value = filter.Routine(filter.ClientData, RecordSize(), record.data(), Callback.RecordNumber) ? 1 : 0;
      }
      break;
    }
    case ctProgress:
      DoProgress(Callback.PercentDone);
      break;
    case ctSteppedProgress:
      DoSteppedProgress(Callback.Text, Callback.PercentDone);
      break;
    case ctLog:
      DoLog(Callback.Text);
      break;
    case ctDataLost: {
      bool proceed = Callback.Continue;
      bool stopAsking = Callback.StopAsking;
      DoDataLost(Callback.Cause, Callback.Text, proceed, stopAsking);
      answer.Value = proceed ? 1 : 0;
      answer.StopAsking = stopAsking ? 1 : 0;
      break;
    }
    case ctCachedUpdateError: {
      // The record and the response go back as the handler leaves them:
      // fail, abort, retry or skip. The error's code does not travel with
      // the message; its texts do.
      std::vector<uint8_t> record = image(Callback.RecordImage);
      std::vector<uint8_t> old = image(Callback.OldRecordImage);
      const TRemoteCallbackError error(Callback.Error);
      uint8_t response = erFail;
      if (FCacheErrorCallback != nullptr) {
        FCacheErrorCallback(FCacheErrorClientData, Callback.RecordNumber, RecordSize(), record.data(), old.data(),
                            error, Callback.Operation, Callback.Retrying, response);
      }
      // BLOB values opened on the old record go with it.
      if (BlobFieldCount() > 0) ReleaseRecordBlobs(old.data(), false);
      answer.Value = response;
      break;
    }
    default:
      break;
  }
  return answer;
}

// ---- Navigation -------------------------------------------------------------------------

void TRemoteCursor::Move(uint16_t Code, bool WithPosition) {
  Started(Code);
  TRemoteRequest request(DataSession(), Code);
  if (WithPosition)
    PutPosition(request);
  else
    request.Put(RemoteID());
  request.Exchange(this);
  ReadCursorInfo(request);
}

void TRemoteCursor::SetIndexPos(uint8_t Value) {
  if (Value == IndexPos()) return;
  // Physical order (or no slot at all) is not asked of a server.
  if (Value >= kIndexSlotCount) DataSession().RaiseRemoteUnavailable();
  const AnsiString name(DataTable()->IndexFile().GetIndexDefinition(Value).IndexName.View());
  Started(REQUEST_SETINDEXNAME);
  TRemoteRequest request(DataSession(), REQUEST_SETINDEXNAME);
  PutPosition(request);
  request.PutString(name).Exchange(this);
  // The cursor information carries the new index's bookmark.
  SwitchSlot(Value);
  ReadCursorInfo(request);
}

void TRemoteCursor::SetIndexName(const AnsiString& Value) {
  if (DataTable() == nullptr) return;
  if (!FKey.Physical() && CompareTextAnsi(Value, FKey.Definition().IndexName) == 0) return;
  const TIndexFile& file = DataTable()->IndexFile();
  for (int32_t slot = 0; slot <= file.IndexCount(); ++slot) {
    if (CompareTextAnsi(file.GetIndexDefinition(static_cast<uint8_t>(slot)).IndexName.View(), Value) == 0) {
      SetIndexPos(static_cast<uint8_t>(slot));
      return;
    }
  }
  DataDirectory().DataEngine().RaiseError(KELVOR_INVALIDINDEXNAME, TErrorContext(ErrorContext()).WithIndex(Value));
}

void TRemoteCursor::SwitchSlot(uint8_t Slot) {
  if (Slot == FKey.Slot()) return;
  // The server's cursor ends its range with the switch.
  FRangeInEffect = false;
  if (Slot >= kIndexSlotCount || DataTable() == nullptr) {
    FKey.Clear(Slot);
    if (Slot == kNoIndexSlot) FPhysicalChosen = true;
    return;
  }
  TDataTable& table = *DataTable();
  FKey.Load(
      Slot, std::as_const(table.IndexFile()).GetIndexDefinition(Slot), FLocaleID,
      [this](uint16_t FieldNum) { return GetPhysicalFieldDefinition(FieldNum); },
      [&table] { table.LockEngine().RaiseError(KELVOR_INDEXCORRUPT, table.TableErrorContext()); });
}

void TRemoteCursor::RecordKey(const uint8_t* RecordBuffer, uint8_t* Key) const {
  FKey.RecordKey(RecordBuffer, PhysicalRecordSize(), Key);
}

void TRemoteCursor::SetToBegin() { Move(REQUEST_SETTOBEGIN, false); }
void TRemoteCursor::SetToEnd() { Move(REQUEST_SETTOEND, false); }

bool TRemoteCursor::SetToRecordNumber(int32_t Value) {
  Started(REQUEST_SETTORECNO);
  TRemoteRequest request(DataSession(), REQUEST_SETTORECNO);
  request.Put(RemoteID()).Put(Value).Exchange(this);
  ReadCursorInfo(request);
  // Found when the server's cursor stands on that record.
  return RecordNumber() == Value;
}

uint16_t TRemoteCursor::ReadRecord(uint16_t Code, uint8_t* RecordBuffer) {
  if (FLastCode != Code || FKeptPos >= FKeptReply.size()) {
    Started(Code);
    TRemoteRequest request(DataSession(), Code);
    PutPosition(request);
    request.Put(std::max(RecordsToRead(), 1)).Exchange(this);
    const std::span<const uint8_t> groups = request.Link().RemainingReply();
    FKeptReply.assign(groups.begin(), groups.end());
    FKeptPos = 0;
  }
  TSpanParamReader group(DataDirectory().DataEngine(), std::span<const uint8_t>(FKeptReply).subspan(FKeptPos));
  // Without a buffer the record is passed over.
  std::vector<uint8_t> passed(RecordBuffer == nullptr ? RecordSize() : 0);
  const uint16_t result = TWireRecordGroup::Read(
      group, [this](TParamReader& Reader) { ReadCursorInfo(Reader); },
      {RecordBuffer != nullptr ? RecordBuffer : passed.data(), RecordSize()});
  FKeptPos += group.Position();
  if (result != 0) {
    if (RecordBuffer != nullptr) std::memset(RecordBuffer, 0, RecordSize());
    // The groups end with the first that is not a record.
    FKeptReply.clear();
    FKeptPos = 0;
  }
  return result;
}

uint16_t TRemoteCursor::GetNextRecord(uint8_t* RecordBuffer) { return ReadRecord(REQUEST_GETNEXTRECORD, RecordBuffer); }
uint16_t TRemoteCursor::GetPriorRecord(uint8_t* RecordBuffer) {
  return ReadRecord(REQUEST_GETPRIORRECORD, RecordBuffer);
}

uint16_t TRemoteCursor::GetCurrentRecord(uint8_t* RecordBuffer, bool LockIt) {
  Started(REQUEST_GETCURRECORD);
  TRemoteRequest request(DataSession(), REQUEST_GETCURRECORD);
  PutPosition(request);
  TWireCurrentRecord{.LockIt = LockIt}.Pack(request, {RecordBuffer, RecordSize()});
  request.Exchange(this);
  return TWireRecordGroup::Read(request, [this](TParamReader& Reply) { ReadCursorInfo(Reply); },
                                {RecordBuffer, RecordSize()});
}

void TRemoteCursor::GetBookmark(uint8_t* BookmarkBuffer) const {
  std::memset(BookmarkBuffer, 0, BookmarkSize());
  std::memcpy(BookmarkBuffer, FBookmark.data(), std::min<size_t>(FBookmark.size(), BookmarkSize()));
}

bool TRemoteCursor::SetToBookmark(const uint8_t* BookmarkBuffer, bool NearSet, bool SuppressChangeDetection) {
  Started(REQUEST_SETTOBOOKMARK);
  TRemoteRequest request(DataSession(), REQUEST_SETTOBOOKMARK);
  request.Put(RemoteID());
  TWireSetToBookmark{.NearSet = NearSet, .SuppressChangeDetection = SuppressChangeDetection}.Pack(
      request, {BookmarkBuffer, BookmarkSize()});
  request.Exchange(this);
  return TWireSearchResult::Read(request, [this](TParamReader& Reply) { ReadCursorInfo(Reply); }, {});
}

void TRemoteCursor::SetToDataCursor(TDataCursor& Source) {
  auto* source = dynamic_cast<TRemoteCursor*>(&Source);
  // The server knows the cursors of this session only.
  if (source == nullptr || &source->DataSession() != &DataSession())
    DataDirectory().DataEngine().RaiseError(KELVOR_RECNOTFOUND, TErrorContext().WithTable(TableName()));
  Started(REQUEST_SETTOCURSOR);
  TRemoteRequest request(DataSession(), REQUEST_SETTOCURSOR);
  // Both positions: the server returns each cursor to where its client stands.
  PutPosition(request);
  source->PutPosition(request);
  request.Exchange(this);
  ReadCursorInfo(request);
}

uint16_t TRemoteCursor::CloneCurrentRecord(uint8_t* RecordBuffer) {
  Started(REQUEST_CLONECURRECORD);
  TRemoteRequest request(DataSession(), REQUEST_CLONECURRECORD);
  PutPosition(request);
  request.Exchange(this);
  std::vector<uint8_t> record(RecordSize(), 0);
  const uint16_t result =
      TWireRecordGroup::Read(request, [this](TParamReader& Reply) { ReadCursorInfo(Reply); }, record);
  if (result != 0 || RecordBuffer == nullptr) return result;
  std::memcpy(RecordBuffer, record.data(), record.size());
  // Then each BLOB field's bytes: new values this cursor holds until the
  // record is written.
  try {
    for (uint16_t position = 1; position <= FieldCount(); ++position) {
      const TFieldDefinition& field = GetFieldDefinitionByPos(position);
      if (field.DataType != fldBlob) continue;
      const std::vector<uint8_t> bytes = TWireClonedBlob::Read(request);
      std::memset(RecordBuffer + field.Offset, 0, 1U + field.DataSize);
      if (bytes.empty()) continue;
      int32_t opened = 0;
      OpenBlob(position, RecordBuffer, bmReadWrite, opened);
      PutBlob(position, RecordBuffer, 0, bytes.data(), static_cast<int32_t>(bytes.size()), false);
    }
  } catch (...) {
    ReleaseRecordBlobs(RecordBuffer, false);
    throw;
  }
  return result;
}

// ---- Record changes ---------------------------------------------------------------------

// The server's cursor stores the hash and checks the keys itself; the other
// options are not sent.
void TRemoteCursor::AppendRecord(uint8_t* RecordBuffer, const TAppendOptions& Options) {
  Started(REQUEST_APPENDRECORD);
  TRemoteRequest request(DataSession(), REQUEST_APPENDRECORD);
  PutPosition(request);
  TWireRecordChange{.RefreshFilter = Options.RefreshFilter}.Pack(request, REQUEST_APPENDRECORD,
                                                                 {RecordBuffer, RecordSize()});
  PutBlobList(request, RecordBuffer);
  request.Exchange(this);
  ReadCursorInfo(request);
  // The values went with the record.
  if (BlobFieldCount() > 0) FreeAllBlobs(true, true);
}

void TRemoteCursor::PutBlobList(TRemoteRequest& Request, const uint8_t* RecordBuffer) {
  // The record's changed values: each field that holds a handle of a value
  // written here (the presence byte, then the handle).
  std::vector<const TBlobBuffer*> changed;
  for (uint16_t position = 1; position <= FieldCount(); ++position) {
    const TFieldDefinition& field = GetFieldDefinitionByPos(position);
    if (field.DataType != fldBlob) continue;
    int32_t value = 0;
    std::memcpy(&value, RecordBuffer + field.Offset + 1, sizeof value);
    const TBlobBuffer* buffer = BlobBuffers().FromFieldValue(value);
    if (buffer != nullptr && buffer->IsDirty() && !buffer->IsCopy()) changed.push_back(buffer);
  }
  TWireBlobValue::PackCount(Request, static_cast<int32_t>(changed.size()));
  for (const TBlobBuffer* buffer : changed)
    TWireBlobValue::PackEntry(Request, buffer->ID(), buffer->EngineAllocated(),
                              {buffer->Data(), static_cast<size_t>(buffer->Size())});
}

void TRemoteCursor::ModifyRecord(uint8_t* RecordBuffer, const TModifyOptions& Options) {
  Started(REQUEST_MODIFYRECORD);
  TRemoteRequest request(DataSession(), REQUEST_MODIFYRECORD);
  PutPosition(request);
  TWireRecordChange{.UnlockIt = Options.UnlockIt, .RefreshFilter = Options.RefreshFilter}.Pack(
      request, REQUEST_MODIFYRECORD, {RecordBuffer, RecordSize()});
  PutBlobList(request, RecordBuffer);
  request.Exchange(this);
  ReadCursorInfo(request);
}

void TRemoteCursor::DeleteRecord(uint8_t* RecordBuffer, bool RefreshFilter) {
  Started(REQUEST_DELETERECORD);
  TRemoteRequest request(DataSession(), REQUEST_DELETERECORD);
  PutPosition(request);
  TWireRecordChange{.RefreshFilter = RefreshFilter}.Pack(request, REQUEST_DELETERECORD, {RecordBuffer, RecordSize()});
  request.Exchange(this);
  ReadCursorInfo(request);
}

void TRemoteCursor::CancelRecord() {
  Started(REQUEST_CANCELRECORD);
  TRemoteRequest request(DataSession(), REQUEST_CANCELRECORD);
  request.Put(RemoteID()).Exchange(this);
}

// ---- Locks --------------------------------------------------------------------------------

void TRemoteCursor::LockTable() {
  // The lock leaves the server cursor where it stands. Inside a read-ahead
  // that is the read-ahead's end, not this cursor's record: the kept reply
  // goes on and the server's position is not taken.
  const bool readingAhead = ReadingAhead();
  Started(REQUEST_LOCKTABLE);
  TRemoteRequest request(DataSession(), REQUEST_LOCKTABLE);
  request.Put(RemoteID()).Exchange(this);
  // No request asks whether the table is locked: the grant is kept here.
  KeepTableLock(true);
  if (!readingAhead) ReadCursorInfo(request);
}

void TRemoteCursor::UnlockTable() {
  Started(REQUEST_UNLOCKTABLE);
  TRemoteRequest request(DataSession(), REQUEST_UNLOCKTABLE);
  request.Put(RemoteID()).Exchange(this);
  KeepTableLock(false);
}

bool TRemoteCursor::TableIsLocked() const {
  return DataTable() != nullptr && DataTable()->Locks().TableIsLocked();
}

bool TRemoteCursor::KeepsTableLocks() const { return !Exclusive() && !MarkedReadOnly() && DataTable() != nullptr; }

void TRemoteCursor::KeepTableLock(bool Held) {
  if (!KeepsTableLocks()) return;
  TTableLocks& locks = DataTable()->Locks();
  if (Held) {
    // The server has granted it: the bookkeeping records it, never refuses.
    if (!locks.TableIsLocked()) locks.LockTable();
    FTookTableLock = true;
  } else {
    if (locks.TableIsLocked()) locks.UnlockTable();
    FTookTableLock = false;
  }
}

void TRemoteCursor::UnlockRecord(int32_t RecordToUnlock, bool NoRemoteCall) {
  if (NoRemoteCall) return;
  Started(REQUEST_UNLOCKRECORD);
  TRemoteRequest request(DataSession(), REQUEST_UNLOCKRECORD);
  PutPosition(request);
  request.Put(RecordToUnlock).Exchange(this);
}

bool TRemoteCursor::LockSemaphore(int32_t SemaphoreToLock) {
  Started(REQUEST_LOCKSEMAPHORE);
  TRemoteRequest request(DataSession(), REQUEST_LOCKSEMAPHORE);
  request.Put(RemoteID()).Put(SemaphoreToLock).Exchange(this);
  return request.Get<uint8_t>() != 0;
}

bool TRemoteCursor::UnlockSemaphore(int32_t SemaphoreToUnlock) {
  Started(REQUEST_UNLOCKSEMAPHORE);
  TRemoteRequest request(DataSession(), REQUEST_UNLOCKSEMAPHORE);
  request.Put(RemoteID()).Put(SemaphoreToUnlock).Exchange(this);
  return request.Get<uint8_t>() != 0;
}

// ---- Record blocks ------------------------------------------------------------------------

uint16_t TRemoteCursor::ReadRecordBlock(uint16_t Code, int32_t& NumRecords, uint8_t* RecordsBuffer,
                                        uint8_t* BookmarksBuffer, const std::function<void(TRemoteRequest&)>& PutParams) {
  Started(Code);
  TRemoteRequest request(DataSession(), Code);
  request.Put(RemoteID());
  if (PutParams)
    PutParams(request);
  else
    TWireReadBlock{.Count = NumRecords}.Pack(request, Code, {});
  request.Exchange(this);
  const TWireRecordBlock block =
      TWireRecordBlock::Read(request, [this](TParamReader& Reply) { ReadCursorInfo(Reply); }, NumRecords,
                             RecordsBuffer, RecordSize(), BookmarksBuffer, BookmarkSize());
  NumRecords = block.Count;
  return block.Result;
}

uint16_t TRemoteCursor::ReadAbsoluteRecordBlock(int32_t ReadOffset, int32_t& NumRecords, uint8_t* RecordsBuffer,
                                                uint8_t* BookmarksBuffer) {
  return ReadRecordBlock(REQUEST_READABSOLUTERECORDBLOCK, NumRecords, RecordsBuffer, BookmarksBuffer,
                         [&](TRemoteRequest& Request) {
                           TWireReadBlock{.Offset = ReadOffset, .Count = NumRecords}.Pack(
                               Request, REQUEST_READABSOLUTERECORDBLOCK, {});
                         });
}

uint16_t TRemoteCursor::ReadBookmarkRecordBlock(int32_t ReadOffset, const uint8_t* BookmarkBuffer, bool ResetPosition,
                                                int32_t& NumRecords, uint8_t* RecordsBuffer, uint8_t* BookmarksBuffer) {
  return ReadRecordBlock(REQUEST_READBOOKMARKRECORDBLOCK, NumRecords, RecordsBuffer, BookmarksBuffer,
                         [&](TRemoteRequest& Request) {
                           TWireReadBlock{.Offset = ReadOffset, .ResetPosition = ResetPosition, .Count = NumRecords}
                               .Pack(Request, REQUEST_READBOOKMARKRECORDBLOCK, {BookmarkBuffer, BookmarkSize()});
                         });
}

void TRemoteCursor::RefreshRecordBlock(int32_t NumRecords, uint8_t* RecordsBuffer, uint8_t* BookmarksBuffer) {
  Started(REQUEST_REFRESHRECORDBLOCK);
  TRemoteRequest request(DataSession(), REQUEST_REFRESHRECORDBLOCK);
  const std::span<uint8_t> records(RecordsBuffer, static_cast<size_t>(std::max(NumRecords, 0)) * RecordSize());
  const std::span<uint8_t> bookmarks(BookmarksBuffer, static_cast<size_t>(std::max(NumRecords, 0)) * BookmarkSize());
  request.Put(RemoteID());
  TWireRecordsBlock::Pack(request, NumRecords, records, bookmarks);
  request.Exchange(this);
  TWireRecordsBlock::ReadReply(request, REQUEST_REFRESHRECORDBLOCK,
                               [this](TParamReader& Reply) { ReadCursorInfo(Reply); }, records, bookmarks);
}

void TRemoteCursor::ChangeRecordBlock(uint16_t Code, int32_t& Count, const TBlockFieldValues& Values,
                                      uint8_t* RecordBuffer, uint8_t* BookmarkBuffer) {
  // A value of another size than its field's is the record's failure, as on
  // a local cursor, and nothing is sent: the wire has room for the field's
  // size only.
  for (uint16_t position = 1; position <= FieldCount() && position <= Values.size(); ++position) {
    const TFieldDefinition& field = GetFieldDefinitionByPos(position);
    const TBlockFieldValue& value = Values[position - 1U];
    if (field.DataType != fldBlob && !value.IsNull && value.Data.size() != field.DataSize) {
      Count = 0;
      MarkBlockRecord(RecordBuffer, brFailed, KELVOR_UNCOMPRESS);
      return;
    }
  }
  Started(Code);
  TRemoteRequest request(DataSession(), Code);
  request.Put(RemoteID());
  TWireChangeBlock::PackHead(request, {RecordBuffer, RecordSize()}, {BookmarkBuffer, BookmarkSize()});
  // The values end where the caller's end: the fields after them keep what
  // the record holds, as on a local cursor.
  for (uint16_t position = 1; position <= FieldCount() && position <= Values.size(); ++position) {
    const TBlockFieldValue& value = Values[position - 1U];
    TWireChangeBlock::PackValue(request, GetFieldDefinitionByPos(position), value.IsNull, value.Data);
  }
  request.Exchange(this);
  Count = TWireChangeBlock::ReadReply(request, [this](TParamReader& Reply) { ReadCursorInfo(Reply); },
                                      {RecordBuffer, RecordSize()}, {BookmarkBuffer, BookmarkSize()});
}

void TRemoteCursor::AddRecordBlock(int32_t& RecordsAdded, const TBlockFieldValues& Values, uint8_t* RecordBuffer,
                                   uint8_t* BookmarkBuffer) {
  ChangeRecordBlock(REQUEST_ADDRECORDBLOCK, RecordsAdded, Values, RecordBuffer, BookmarkBuffer);
}

void TRemoteCursor::UpdateRecordBlock(int32_t& RecordsUpdated, const TBlockFieldValues& Values, uint8_t* RecordBuffer,
                                      uint8_t* BookmarkBuffer) {
  ChangeRecordBlock(REQUEST_UPDATERECORDBLOCK, RecordsUpdated, Values, RecordBuffer, BookmarkBuffer);
}

void TRemoteCursor::DeleteRecordBlock(int32_t NumRecords, int32_t& RecordsDeleted, uint8_t* RecordsBuffer,
                                      uint8_t* BookmarksBuffer) {
  Started(REQUEST_DELETERECORDBLOCK);
  TRemoteRequest request(DataSession(), REQUEST_DELETERECORDBLOCK);
  const std::span<uint8_t> records(RecordsBuffer, static_cast<size_t>(std::max(NumRecords, 0)) * RecordSize());
  const std::span<uint8_t> bookmarks(BookmarksBuffer, static_cast<size_t>(std::max(NumRecords, 0)) * BookmarkSize());
  request.Put(RemoteID());
  TWireRecordsBlock::Pack(request, NumRecords, records, bookmarks);
  request.Exchange(this);
  RecordsDeleted = TWireRecordsBlock::ReadReply(request, REQUEST_DELETERECORDBLOCK,
                                                [this](TParamReader& Reply) { ReadCursorInfo(Reply); }, records, {});
}

uint16_t TRemoteCursor::ReadFirstRecordBlock(int32_t& NumRecords, uint8_t* RecordsBuffer, uint8_t* BookmarksBuffer) {
  return ReadRecordBlock(REQUEST_READFIRSTRECORDBLOCK, NumRecords, RecordsBuffer, BookmarksBuffer);
}
uint16_t TRemoteCursor::ReadNextRecordBlock(int32_t& NumRecords, uint8_t* RecordsBuffer, uint8_t* BookmarksBuffer) {
  return ReadRecordBlock(REQUEST_READNEXTRECORDBLOCK, NumRecords, RecordsBuffer, BookmarksBuffer);
}
uint16_t TRemoteCursor::ReadPriorRecordBlock(int32_t& NumRecords, uint8_t* RecordsBuffer, uint8_t* BookmarksBuffer) {
  return ReadRecordBlock(REQUEST_READPRIORRECORDBLOCK, NumRecords, RecordsBuffer, BookmarksBuffer);
}
uint16_t TRemoteCursor::ReadLastRecordBlock(int32_t& NumRecords, uint8_t* RecordsBuffer, uint8_t* BookmarksBuffer) {
  return ReadRecordBlock(REQUEST_READLASTRECORDBLOCK, NumRecords, RecordsBuffer, BookmarksBuffer);
}

// ---- What no request carries ---------------------------------------------------------------------

void TRemoteCursor::Unavailable() const { DataSession().RaiseRemoteUnavailable(); }

bool TRemoteCursor::RecordIsLocked() const { Unavailable(); }

const uint8_t* TRemoteCursor::CurrentRecordBuffer() const { Unavailable(); }

void TRemoteCursor::OpenKeptTable(TDataTable& /*Table*/, const TCreateTableRequest& /*Request*/) { Unavailable(); }

void TRemoteCursor::RenewKeptTable(const TCreateTableRequest& /*Request*/) { Unavailable(); }

bool TRemoteCursor::IndexExists(const AnsiString& /*NewName*/) const { Unavailable(); }

TDataCursor& TRemoteCursor::GetCachedUpdatesCursor() { Unavailable(); }

void TRemoteCursor::ResetFilter(TFilterHandle /*FilterHandle*/, void* /*ClientData*/,
                                TExpFieldSource* /*FieldCallback*/, uint32_t /*LocaleID*/,
                                bool /*Reposition*/) {
  Unavailable();
}

void TRemoteCursor::SetToEdgeUnread(bool Begin) { Begin ? SetToBegin() : SetToEnd(); }

}  // namespace kelvor
