// The main server's cursor and record requests: cursors made, opened, closed
// and freed on a client's database, moved, read, changed and locked, and
// record blocks. Each request names its cursor by a handle of the session;
// position-dependent requests carry the client's position, to which the
// cursor returns before it works; replies end with the cursor's state.
#include <algorithm>
#include <cassert>
#include <cstring>
#include <memory>
#include <utility>
#include <vector>

#include "foundation/base/fieldtypes.h"
#include "foundation/base/scopedrelease.h"
#include "foundation/database/datadirectory.h"
#include "foundation/database/datasession.h"
#include "foundation/database/datatable.h"
#include "foundation/engine/dataengine.h"
#include "foundation/engine/requestcodes.h"
#include "foundation/protocol/blockwire.h"
#include "foundation/protocol/cursorwire.h"
#include "foundation/protocol/replywire.h"
#include "foundation/protocol/tablewire.h"
#include "foundation/tables/indexfile.h"
#include "cursor/base/recordbytes.h"
#include "cursor/facade/localcursor.h"
#include "clientserver/requests/serverconnection.h"

namespace kelvor {

namespace {

// The most records one block request may ask for.
constexpr int32_t kMaxBlockRecords = 65536;
// What a reply of records holds besides them: the header, the result code,
// the cursor information and the count with their length prefixes, with
// room to spare.
constexpr int64_t kBlockReplyReserve = 1024;
// What each record adds besides its record and bookmark bytes: the length
// prefixes and, in reads of one record at a time, its result code and cursor
// information (84 bytes).
constexpr int64_t kBlockRecordOverhead = 96;

}  // namespace

bool TServerConnection::RunCursorHandler(uint16_t Code) {
  switch (Code) {
    case REQUEST_CREATECURSOR: CreateCursor(); return true;
    case REQUEST_OPENCURSOR: OpenCursor(); return true;
    case REQUEST_CLOSECURSOR:
    case REQUEST_FREECURSOR: ReleaseCursor(Code); return true;
    case REQUEST_SETINDEXNAME:
    case REQUEST_SETTOBEGIN:
    case REQUEST_SETTOEND:
    case REQUEST_SETTORECNO:
    case REQUEST_SETTOBOOKMARK:
    case REQUEST_SETTOCURSOR:
    case REQUEST_LOCKTABLE: MoveCursor(Code); return true;
    case REQUEST_CLONECURRECORD: CloneRecord(); return true;
    case REQUEST_GETNEXTRECORD:
    case REQUEST_GETPRIORRECORD: ReadRecords(Code); return true;
    case REQUEST_GETCURRECORD: CurrentRecord(); return true;
    case REQUEST_APPENDRECORD:
    case REQUEST_MODIFYRECORD:
    case REQUEST_DELETERECORD:
    case REQUEST_CANCELRECORD: ChangeRecord(Code); return true;
    case REQUEST_UNLOCKTABLE:
    case REQUEST_UNLOCKRECORD:
    case REQUEST_LOCKSEMAPHORE:
    case REQUEST_UNLOCKSEMAPHORE: CursorLocks(Code); return true;
    case REQUEST_READFIRSTRECORDBLOCK:
    case REQUEST_READNEXTRECORDBLOCK:
    case REQUEST_READPRIORRECORDBLOCK:
    case REQUEST_READLASTRECORDBLOCK:
    case REQUEST_READABSOLUTERECORDBLOCK:
    case REQUEST_READBOOKMARKRECORDBLOCK: ReadRecordBlock(Code); return true;
    case REQUEST_REFRESHRECORDBLOCK:
    case REQUEST_DELETERECORDBLOCK: RecordsBlock(Code); return true;
    case REQUEST_ADDRECORDBLOCK:
    case REQUEST_UPDATERECORDBLOCK: ChangeRecordBlock(Code); return true;
    default: return false;
  }
}

void TServerConnection::ResynchCursors() {
  for (const auto& database : ServerSession().DataSession().DataDirectoryList())
    for (TDirectoryCursor* cursor : database->DataCursorList())
      if (auto* dataCursor = dynamic_cast<TDataCursor*>(cursor)) dataCursor->SetServerSynched(false);
}

TDataCursor& TServerConnection::CursorParam() {
  const auto handle = Request().UnpackValue<int32_t>();
  auto* cursor = static_cast<TDataCursor*>(ServerSession().Handles().Find(THandleKind::Cursor, handle));
  // A handle from the peer names a live cursor only while one of the
  // session's databases still lists it: a statement's result is replaced or
  // freed by the statement, and a cursor outlives a database that went.
  const auto& open = ServerSession().DataSession().DataDirectoryList();
  const bool live = cursor != nullptr && std::any_of(open.begin(), open.end(), [&](const auto& Database) {
    const auto& cursors = Database->DataCursorList();
    return std::find(cursors.begin(), cursors.end(), static_cast<TDirectoryCursor*>(cursor)) != cursors.end();
  });
  if (!live) RaiseInvalidRequest();
  return *cursor;
}

int32_t TServerConnection::BlockRecordLimit(TDataCursor& Cursor) {
  const int64_t perRecord = int64_t{Cursor.RecordSize()} + Cursor.BookmarkSize() + kBlockRecordOverhead;
  const int64_t fitting = (int64_t{Request().Limits().MaxMessageSize} - kBlockReplyReserve) / perRecord;
  return static_cast<int32_t>(std::clamp<int64_t>(fitting, 1, kMaxBlockRecords));
}

void TServerConnection::PositionParam(TDataCursor& Cursor) {
  TKeyBuffer bookmark{};
  const TWirePosition position = TWirePosition::Read(Request(), {bookmark.data(), Cursor.BookmarkSize()});
  Cursor.VerifyBookmarkPosition(bookmark.data(), position.IsBOF, position.IsEOF);
}

TWireCursorInfo TServerConnection::CursorInfo(TDataCursor& Cursor, TKeyBuffer& Bookmark) {
  Bookmark.fill(0);
  Cursor.GetBookmark(Bookmark.data());
  return {.RecordNumber = Cursor.RecordNumber(),
          .PhysicalRecordNumber = Cursor.PhysicalRecordNumber(),
          .RecordCount = Cursor.RecordCount(),
          .PhysicalRecordsUsed = Cursor.PhysicalRecordsUsed(),
          .LastAutoIncID = Cursor.LastAutoIncID(),
          .LastUpdated = Cursor.LastUpdated(),
          .TotalRecordCount = Cursor.TotalRecordCount(),
          .IsBOF = Cursor.IsBOF(),
          .IsEOF = Cursor.IsEOF()};
}

void TServerConnection::PackCursorInfo(TDataCursor& Cursor) {
  TKeyBuffer bookmark{};
  CursorInfo(Cursor, bookmark).Pack(Reply(), {bookmark.data(), Cursor.BookmarkSize()});
}

void TServerConnection::PackTableInfo(TDataCursor& Cursor) {
  const int32_t rights = Cursor.DataDirectory().ServerRights();
  const bool mayChange = (rights & ((1 << drInsert) | (1 << drUpdate) | (1 << drDelete))) != 0;
  TWireTableInfo info{.ReadOnly = !mayChange || Cursor.DataTable()->ReadOnly(),
                      .MarkedReadOnly = Cursor.MarkedReadOnly()};
  AnsiString password;
  Cursor.GetDataHeader(info.DataHeader, password);
  for (uint16_t position = 1; position <= Cursor.PhysicalFieldCount(); ++position)
    info.Fields.push_back(Cursor.GetPhysicalFieldDefinitionByPos(position));
  Cursor.GetIndexHeader(info.IndexHeader);
  for (int32_t slot = 0; slot < TWireTableInfo::IndexSlots(info.IndexHeader); ++slot)
    info.Indexes.push_back(Cursor.GetIndexDefinition(static_cast<uint8_t>(slot)));
  info.TextIndex = Cursor.GetIndexDefinition(kTextIndexSlot);
  Cursor.GetBlobHeader(info.BlobHeader);
  // A table's password never leaves the server: the layout's place for it stays empty.
  info.Pack(Reply(), Client().Version);
}

void TServerConnection::CreateCursor() {
  TDataDirectory& database = DatabaseParam();
  // The session owns the cursor from here; the handle names it.
  TSessionHandles& handles = ServerSession().Handles();
  auto cursor = std::make_unique<TLocalCursor>(database);
  TDataCursor* made = cursor.get();
  const int32_t handle = handles.Adopt(THandleKind::Cursor, std::move(cursor), &database);
  TUndoOnError forget([&] { handles.Forget(THandleKind::Cursor, made); });
  BeginReply();
  Reply().PackValue<int32_t>(handle);
  EndReply();
  forget.Done();
}

void TServerConnection::OpenCursor() {
  TDataCursor& cursor = CursorParam();
  const TWireOpenCursor open = TWireOpenCursor::Read(Request());
  cursor.SetTableName(CheckedTableName(cursor.DataDirectory(), open.TableName));
  cursor.SetExclusive(open.Exclusive);
  cursor.SetReadOnly(open.ReadOnly);
  ServerSession().DataSession().DoCheckRights(cursor.DataDirectory(), drRead);
  cursor.OpenCursor();
  BeginReply();
  if (FirstClientUse(cursor)) PackTableInfo(cursor);
  PackCursorInfo(cursor);
  Reply().PackValue<uint8_t>(cursor.IndexPos());
  EndReply();
}

void TServerConnection::ReleaseCursor(uint16_t Code) {
  TDataCursor& cursor = CursorParam();
  // A statement's result is the statement's: it goes when the statement does.
  if (IsStatementResult(cursor)) RaiseInvalidRequest();
  if (Code == REQUEST_CLOSECURSOR)
    cursor.CloseCursor(true);
  else
    ServerSession().Handles().Forget(THandleKind::Cursor, &cursor);  // frees it
  BeginReply();
  EndReply();
}

void TServerConnection::MoveCursor(uint16_t Code) {
  TDataCursor& cursor = CursorParam();
  bool found = true;
  switch (Code) {
    case REQUEST_SETTOBEGIN: cursor.SetToBegin(); break;
    case REQUEST_SETTOEND: cursor.SetToEnd(); break;
    case REQUEST_SETTORECNO: cursor.SetToRecordNumber(Request().UnpackValue<int32_t>()); break;
    case REQUEST_LOCKTABLE: cursor.LockTable(); break;
    case REQUEST_SETINDEXNAME:
      PositionParam(cursor);
      cursor.SetIndexName(Request().UnpackString());
      break;
    case REQUEST_SETTOCURSOR: {
      // Each cursor first returns to where its client stands.
      PositionParam(cursor);
      TDataCursor& source = CursorParam();
      PositionParam(source);
      cursor.SetToDataCursor(source);
      break;
    }
    default: {
      TKeyBuffer bookmark{};
      const TWireSetToBookmark move = TWireSetToBookmark::Read(Request(), {bookmark.data(), cursor.BookmarkSize()});
      found = cursor.SetToBookmark(bookmark.data(), move.NearSet, move.SuppressChangeDetection);
      break;
    }
  }
  // A table lock leaves the cursor where it stood: where a read-ahead left
  // it, the client's next position still brings it back.
  if (Code != REQUEST_LOCKTABLE) cursor.SetServerSynched(true);
  BeginReply();
  if (Code == REQUEST_SETTOBOOKMARK) {
    TKeyBuffer bookmark{};
    const TWireCursorInfo info = CursorInfo(cursor, bookmark);
    TWireSearchResult::Pack(Reply(), found, info, {bookmark.data(), cursor.BookmarkSize()}, {});
  } else {
    PackCursorInfo(cursor);
  }
  EndReply();
}

void TServerConnection::ReadRecords(uint16_t Code) {
  TDataCursor& cursor = CursorParam();
  PositionParam(cursor);
  const int32_t count = std::clamp(Request().UnpackValue<int32_t>(), 1, BlockRecordLimit(cursor));
  std::vector<uint8_t> record(cursor.RecordSize());
  TKeyBuffer bookmark{};
  BeginReply();
  for (int32_t i = 0; i < count; ++i) {
    const uint16_t result =
        Code == REQUEST_GETNEXTRECORD ? cursor.GetNextRecord(record.data()) : cursor.GetPriorRecord(record.data());
    const TWireCursorInfo info = CursorInfo(cursor, bookmark);
    TWireRecordGroup::Pack(Reply(), result, info, {bookmark.data(), cursor.BookmarkSize()}, record);
    if (result != 0) break;
  }
  // The client goes on from the groups it holds; its next position brings
  // this cursor back.
  cursor.SetServerSynched(count == 1);
  EndReply();
}

void TServerConnection::CurrentRecord() {
  TDataCursor& cursor = CursorParam();
  PositionParam(cursor);
  std::vector<uint8_t> record(cursor.RecordSize());
  const TWireCurrentRecord current = TWireCurrentRecord::Read(Request(), record);
  const uint16_t result = cursor.GetCurrentRecord(record.data(), current.LockIt);
  TKeyBuffer bookmark{};
  const TWireCursorInfo info = CursorInfo(cursor, bookmark);
  BeginReply();
  TWireRecordGroup::Pack(Reply(), result, info, {bookmark.data(), cursor.BookmarkSize()}, record);
  EndReply();
}

void TServerConnection::CloneRecord() {
  TDataCursor& cursor = CursorParam();
  PositionParam(cursor);
  std::vector<uint8_t> record(cursor.RecordSize());
  const uint16_t result = cursor.CloneCurrentRecord(record.data());
  // The clone's BLOB values are new values of this cursor: their bytes go to
  // the client, which holds them from here, and the values here are closed.
  std::vector<std::vector<uint8_t>> values;
  if (result == 0) {
    for (uint16_t position = 1; position <= cursor.FieldCount(); ++position) {
      if (cursor.GetFieldDefinitionByPos(position).DataType != fldBlob) continue;
      std::vector<uint8_t>& value = values.emplace_back();
      if (!cursor.ValidBlobHandle(position, record.data(), false)) continue;
      int32_t size = 0, read = 0;
      cursor.GetBlobSize(position, record.data(), size, false);
      value.resize(static_cast<size_t>(size));
      cursor.GetBlob(position, record.data(), 0, value.data(), size, read, false);
      cursor.FreeBlob(position, record.data());
    }
  }
  TKeyBuffer bookmark{};
  const TWireCursorInfo info = CursorInfo(cursor, bookmark);
  BeginReply();
  TWireRecordGroup::Pack(Reply(), result, info, {bookmark.data(), cursor.BookmarkSize()}, record);
  for (const std::vector<uint8_t>& value : values) TWireClonedBlob::Pack(Reply(), value);
  EndReply();
}

void TServerConnection::ChangeRecord(uint16_t Code) {
  TDataCursor& cursor = CursorParam();
  if (Code == REQUEST_CANCELRECORD) {
    cursor.CancelRecord();
    BeginReply();
    EndReply();
    return;
  }
  PositionParam(cursor);
  std::vector<uint8_t> record(cursor.RecordSize());
  const TWireRecordChange change = TWireRecordChange::Read(Request(), Code, record);
  TDataSession& session = ServerSession().DataSession();
  // The record's BLOB values go with the request, written or not.
  struct TReleaseBlobs {
    TDataCursor& Cursor;
    uint8_t* Record;
    ~TReleaseBlobs() { Cursor.ReleaseRecordBlobs(Record, false); }
  };
  if (Code == REQUEST_APPENDRECORD) {
    const bool refresh = change.RefreshFilter;
    std::vector<TClientBlob> blobs = TWireBlobValue::ReadList(Request());
    session.DoCheckRights(cursor.DataDirectory(), drInsert);
    KeepOwnBlobs(cursor, record.data(), blobs, false);
    const TReleaseBlobs release{cursor, record.data()};
    TakeClientBlobs(cursor, record.data(), blobs, false);
    cursor.AppendRecord(record.data(), {.RefreshFilter = refresh});
  } else if (Code == REQUEST_MODIFYRECORD) {
    const bool unlock = change.UnlockIt;
    const bool refresh = change.RefreshFilter;
    std::vector<TClientBlob> blobs = TWireBlobValue::ReadList(Request());
    session.DoCheckRights(cursor.DataDirectory(), drUpdate);
    KeepOwnBlobs(cursor, record.data(), blobs, true);
    const TReleaseBlobs release{cursor, record.data()};
    TakeClientBlobs(cursor, record.data(), blobs, true);
    cursor.ModifyRecord(record.data(), {.UnlockIt = unlock, .RefreshFilter = refresh});
  } else {
    const bool refresh = change.RefreshFilter;
    session.DoCheckRights(cursor.DataDirectory(), drDelete);
    KeepOwnBlobs(cursor, record.data(), {}, true);
    cursor.DeleteRecord(record.data(), refresh);
  }
  BeginReply();
  PackCursorInfo(cursor);
  EndReply();
}

void TServerConnection::KeepOwnBlobs(TDataCursor& Cursor, uint8_t* Record, const std::vector<TClientBlob>& Blobs,
                                     bool Modify) {
  // Only the record's own chains: a block number in the client's image could
  // name another record's value, which the change would then share or free.
  // A field the client filled takes the current record's value.
  const uint8_t* current = Modify ? Cursor.CurrentRecordBuffer() : nullptr;
  for (uint16_t position = 1; position <= Cursor.FieldCount(); ++position) {
    const TFieldDefinition& field = Cursor.GetFieldDefinitionByPos(position);
    if (field.DataType != fldBlob) continue;
    const int32_t value = recordbytes::LoadInt32(Record + field.Offset + 1);
    const bool carried = std::any_of(Blobs.begin(), Blobs.end(),
                                     [&](const TClientBlob& Blob) { return Blob.Handle > 0 && value == -Blob.Handle; });
    if (carried) continue;
    // An empty field stays empty (a client clears its record's value so).
    if (current != nullptr && Record[field.Offset] != 0)
      std::memcpy(Record + field.Offset, current + field.Offset, 1U + field.DataSize);
    else
      std::memset(Record + field.Offset, 0, 1U + field.DataSize);
  }
}

void TServerConnection::TakeClientBlobs(TDataCursor& Cursor, uint8_t* Record, const std::vector<TClientBlob>& Blobs,
                                        bool Modify) {
  for (const TClientBlob& blob : Blobs) {
    // The field whose value is the client's handle of the value (a BLOB
    // field's presence byte, then its 4-byte block number or handle).
    uint16_t position = 0;
    for (uint16_t candidate = 1; candidate <= Cursor.FieldCount() && position == 0; ++candidate) {
      const TFieldDefinition& field = Cursor.GetFieldDefinitionByPos(candidate);
      if (field.DataType == fldBlob && blob.Handle > 0 &&
          recordbytes::LoadInt32(Record + field.Offset + 1) == -blob.Handle)
        position = candidate;
    }
    if (position == 0) RaiseInvalidRequest();
    // The field as this side holds it: the stored value of the record being
    // changed, none for a new record; then the client's bytes replace it.
    const TFieldDefinition& field = Cursor.GetFieldDefinitionByPos(position);
    const uint8_t* current = Modify ? Cursor.CurrentRecordBuffer() : nullptr;
    if (current != nullptr)
      std::memcpy(Record + field.Offset, current + field.Offset, 1U + field.DataSize);
    else
      std::memset(Record + field.Offset, 0, 1U + field.DataSize);
    if (blob.Bytes.empty()) {
      Cursor.PutField(position, Record, nullptr);
      continue;
    }
    int32_t size = 0;
    Cursor.OpenBlob(position, Record, bmReadWrite, size);
    Cursor.TruncateBlob(position, Record, 0, false);
    Cursor.PutBlob(position, Record, 0, blob.Bytes.data(), static_cast<int32_t>(blob.Bytes.size()), false);
  }
}

void TServerConnection::CursorLocks(uint16_t Code) {
  TDataCursor& cursor = CursorParam();
  bool success = true;
  switch (Code) {
    case REQUEST_UNLOCKTABLE: cursor.UnlockTable(); break;
    case REQUEST_UNLOCKRECORD:
      PositionParam(cursor);
      cursor.UnlockRecord(Request().UnpackValue<int32_t>());
      break;
    case REQUEST_LOCKSEMAPHORE: success = cursor.LockSemaphore(Request().UnpackValue<int32_t>()); break;
    default: success = cursor.UnlockSemaphore(Request().UnpackValue<int32_t>()); break;
  }
  BeginReply();
  if (Code == REQUEST_LOCKSEMAPHORE || Code == REQUEST_UNLOCKSEMAPHORE) Reply().PackValue<uint8_t>(success ? 1 : 0);
  EndReply();
}

void TServerConnection::ReadRecordBlock(uint16_t Code) {
  TDataCursor& cursor = CursorParam();
  TKeyBuffer bookmark{};
  const TWireReadBlock block = TWireReadBlock::Read(Request(), Code, {bookmark.data(), cursor.BookmarkSize()});
  const int32_t offset = block.Offset;
  const bool resetPosition = block.ResetPosition;
  // A larger block than one message holds delivers fewer records: the client
  // goes on from the last one it got.
  const int32_t asked = std::clamp(block.Count, 0, BlockRecordLimit(cursor));
  int32_t count = asked;
  std::vector<uint8_t> records(static_cast<size_t>(count) * cursor.RecordSize());
  std::vector<uint8_t> bookmarks(static_cast<size_t>(count) * cursor.BookmarkSize());
  uint16_t result = 0;
  switch (Code) {
    case REQUEST_READFIRSTRECORDBLOCK: result = cursor.ReadFirstRecordBlock(count, records.data(), bookmarks.data()); break;
    case REQUEST_READNEXTRECORDBLOCK: result = cursor.ReadNextRecordBlock(count, records.data(), bookmarks.data()); break;
    case REQUEST_READPRIORRECORDBLOCK: result = cursor.ReadPriorRecordBlock(count, records.data(), bookmarks.data()); break;
    case REQUEST_READLASTRECORDBLOCK: result = cursor.ReadLastRecordBlock(count, records.data(), bookmarks.data()); break;
    case REQUEST_READABSOLUTERECORDBLOCK:
      result = cursor.ReadAbsoluteRecordBlock(offset, count, records.data(), bookmarks.data());
      break;
    default:
      result = cursor.ReadBookmarkRecordBlock(offset, bookmark.data(), resetPosition, count, records.data(),
                                              bookmarks.data());
      break;
  }
  assert(count >= 0 && count <= asked);
  records.resize(static_cast<size_t>(count) * cursor.RecordSize());
  bookmarks.resize(static_cast<size_t>(count) * cursor.BookmarkSize());
  cursor.SetServerSynched(true);
  const TWireCursorInfo info = CursorInfo(cursor, bookmark);
  BeginReply();
  TWireRecordBlock::Pack(Reply(), result, info, {bookmark.data(), cursor.BookmarkSize()}, count, records, bookmarks);
  EndReply();
}

void TServerConnection::RecordsBlock(uint16_t Code) {
  TDataCursor& cursor = CursorParam();
  std::vector<uint8_t> records;
  std::vector<uint8_t> bookmarks;
  const int32_t count = TWireRecordsBlock::Read(Request(), BlockRecordLimit(cursor), cursor.RecordSize(),
                                                cursor.BookmarkSize(), records, bookmarks);
  int32_t deleted = 0;
  if (Code == REQUEST_DELETERECORDBLOCK) {
    ServerSession().DataSession().DoCheckRights(cursor.DataDirectory(), drDelete);
    cursor.DeleteRecordBlock(count, deleted, records.data(), bookmarks.data());
  } else {
    cursor.RefreshRecordBlock(count, records.data(), bookmarks.data());
  }
  cursor.SetServerSynched(true);
  TKeyBuffer bookmark{};
  const TWireCursorInfo info = CursorInfo(cursor, bookmark);
  BeginReply();
  TWireRecordsBlock::PackReply(Reply(), Code, info, {bookmark.data(), cursor.BookmarkSize()}, deleted, records,
                               bookmarks);
  EndReply();
}

void TServerConnection::ChangeRecordBlock(uint16_t Code) {
  TDataCursor& cursor = CursorParam();
  std::vector<uint8_t> record(cursor.RecordSize());
  TKeyBuffer bookmark{};
  TWireChangeBlock::ReadHead(Request(), record, {bookmark.data(), cursor.BookmarkSize()});
  // The values may end before the fields do: the fields after them keep
  // what the record holds.
  TDataCursor::TBlockFieldValues values;
  for (uint16_t position = 1; position <= cursor.FieldCount() && Request().RemainingSize() > 0; ++position) {
    TDataCursor::TBlockFieldValue& value = values.emplace_back();
    TWireChangeBlock::ReadValue(Request(), cursor.GetFieldDefinitionByPos(position), value.IsNull, value.Data);
  }
  // The rights of the single-record insert and update.
  ServerSession().DataSession().DoCheckRights(cursor.DataDirectory(),
                                              Code == REQUEST_ADDRECORDBLOCK ? drInsert : drUpdate);
  int32_t changed = 0;
  // As for a single record: a new record's BLOB values are only those sent
  // with it. An update starts from the stored record, and the block's values
  // replace its fields there.
  if (Code == REQUEST_ADDRECORDBLOCK) KeepOwnBlobs(cursor, record.data(), {}, false);
  if (Code == REQUEST_ADDRECORDBLOCK)
    cursor.AddRecordBlock(changed, values, record.data(), bookmark.data());
  else
    cursor.UpdateRecordBlock(changed, values, record.data(), bookmark.data());
  cursor.SetServerSynched(true);
  TKeyBuffer infoBookmark{};
  const TWireCursorInfo info = CursorInfo(cursor, infoBookmark);
  BeginReply();
  TWireChangeBlock::PackReply(Reply(), info, {infoBookmark.data(), cursor.BookmarkSize()}, changed, record,
                              {bookmark.data(), cursor.BookmarkSize()});
  EndReply();
}

}  // namespace kelvor
