// Record blocks: many records and their bookmarks in one call, for a server
// answering a remote client; and the server cursor's return to the position
// the client last saw.
#include "cursor/facade/navigation/cursorblocks.h"

#include <cstring>
#include <functional>

#include "cursor/facade/localcursor.h"
#include "foundation/base/fieldtypes.h"
#include "foundation/engine/dataengine.h"
#include "foundation/engine/engineerror.h"
#include "foundation/engine/errors.h"

namespace kelvor {

// Serves blocks of records to a client by driving one shared server cursor a record at a time. The
// block reads place the cursor first and then let ReadBlock walk from there, so its first move
// fetches the first record of the block. Refreshing, updating and deleting start from each
// record's bookmark instead, and adding needs no position. Engine errors on these paths are marked
// in the record concerned rather than thrown, while block reads return the cursor's result code.
// The cursor is left where the last step put it, which is where the next or prior block continues.
uint16_t TCursorBlocks::ReadBlock(TBlockDirection Direction, int32_t& NumRecords, uint8_t* RecordsBuffer,
                                  uint8_t* BookmarksBuffer) {
  const int32_t wanted = NumRecords;
  const size_t recordSize = FCursor.RecordSize();
  const size_t bookmarkSize = FCursor.BookmarkSize();
  const bool forward = Direction == TBlockDirection::Forward;
  // The parameter carries the request in and the count out, so the request is saved before the
  // count restarts at zero.
  NumRecords = 0;
  uint16_t result = 0;
  // Backward blocks fill from the last slot, so the records stand in table order.
  for (int32_t i = 0; i < wanted; ++i) {
    // With 5 wanted, a backward read fills slots 4, 3, 2 and so on, while a forward read fills 0,
    // 1, 2.
    const size_t slot = forward ? static_cast<size_t>(i) : static_cast<size_t>(wanted - 1 - i);
    uint8_t* record = RecordsBuffer + slot * recordSize;
    uint8_t* bookmark = BookmarksBuffer + slot * bookmarkSize;
    result = forward ? FCursor.GetNextRecord(record) : FCursor.GetPriorRecord(record);
    // The slot of the failed move is zeroed so it holds no stale bytes. Slots beyond it are not
    // touched, so callers must go by NumRecords.
    if (result != 0) {
      std::memset(record, 0, recordSize);
      std::memset(bookmark, 0, bookmarkSize);
      break;
    }
    FCursor.GetBookmark(bookmark);
    ++NumRecords;
  }
  // A short backward block sits at the end of the buffers and is moved to the front, where callers
  // count from. With 5 wanted and 3 read, slots 2 to 4 move to 0 to 2; the ranges overlap, hence
  // memmove.
  if (!forward && NumRecords < wanted && NumRecords > 0) {
    const size_t first = static_cast<size_t>(wanted - NumRecords);
    std::memmove(RecordsBuffer, RecordsBuffer + first * recordSize, static_cast<size_t>(NumRecords) * recordSize);
    std::memmove(BookmarksBuffer, BookmarksBuffer + first * bookmarkSize,
                 static_cast<size_t>(NumRecords) * bookmarkSize);
  }
  return result;
}

uint16_t TCursorBlocks::ReadFirstRecordBlock(int32_t& NumRecords, uint8_t* RecordsBuffer,
                                             uint8_t* BookmarksBuffer) {
  FCursor.SetToBegin();
  return ReadBlock(TBlockDirection::Forward, NumRecords, RecordsBuffer, BookmarksBuffer);
}

uint16_t TCursorBlocks::ReadNextRecordBlock(int32_t& NumRecords, uint8_t* RecordsBuffer,
                                            uint8_t* BookmarksBuffer) {
  return ReadBlock(TBlockDirection::Forward, NumRecords, RecordsBuffer, BookmarksBuffer);
}

uint16_t TCursorBlocks::ReadPriorRecordBlock(int32_t& NumRecords, uint8_t* RecordsBuffer,
                                             uint8_t* BookmarksBuffer) {
  return ReadBlock(TBlockDirection::Backward, NumRecords, RecordsBuffer, BookmarksBuffer);
}

uint16_t TCursorBlocks::ReadLastRecordBlock(int32_t& NumRecords, uint8_t* RecordsBuffer,
                                            uint8_t* BookmarksBuffer) {
  FCursor.SetToEnd();
  return ReadBlock(TBlockDirection::Backward, NumRecords, RecordsBuffer, BookmarksBuffer);
}

uint16_t TCursorBlocks::ReadAbsoluteRecordBlock(int32_t ReadOffset, int32_t& NumRecords,
                                                uint8_t* RecordsBuffer, uint8_t* BookmarksBuffer) {
  // Offsets count from 1. For 5 the cursor goes to record 4, and the forward read then begins with
  // record 5.
  if (ReadOffset <= 1)
    FCursor.SetToBegin();
  else
    FCursor.SetToRecordNumber(ReadOffset - 1);
  return ReadBlock(TBlockDirection::Forward, NumRecords, RecordsBuffer, BookmarksBuffer);
}

uint16_t TCursorBlocks::ReadBookmarkRecordBlock(int32_t ReadOffset, const uint8_t* BookmarkBuffer,
                                                bool ResetPosition, int32_t& NumRecords,
                                                uint8_t* RecordsBuffer, uint8_t* BookmarksBuffer) {
  // Leaves before the return guard exists, with both buffers untouched.
  if (!FCursor.SetToBookmark(BookmarkBuffer, false, true)) {
    NumRecords = 0;
    return KELVOR_EOF;
  }
  struct TReturn {
    TLocalCursor& Cursor;
    const uint8_t* Bookmark;
    bool Active;
    // Runs after ReadBlock has finished, also when it throws. An exception leaving a destructor
    // would end the program, so a failed return is swallowed.
    ~TReturn() {
      if (!Active) return;
      try {
        Cursor.SetToBookmark(Bookmark, true, true);
      } catch (...) {
        // The block's own result or error is what the caller sees.
      }
    }
  } back{FCursor, BookmarkBuffer, ResetPosition};
  // At most one of these two loops moves. The block starts one record past where they stop: offset
  // 1 moves nothing and starts just after the bookmarked record, 0 steps back once and starts with
  // that record itself, and 3 steps forward twice. Either loop stops early at the table's edge.
  for (int32_t moved = 0; moved < ReadOffset - 1 && FCursor.GetNextRecord(nullptr) == 0; ++moved) {
  }
  for (int32_t moved = 0; moved > ReadOffset - 1 && FCursor.GetPriorRecord(nullptr) == 0; --moved) {
  }
  // Cleared whatever the moves above left in it, so the block's own reads decide about the end.
  FPosition.AtEOF = false;
  return ReadBlock(TBlockDirection::Forward, NumRecords, RecordsBuffer, BookmarksBuffer);
}

void TCursorBlocks::RefreshRecordBlock(int32_t NumRecords, uint8_t* RecordsBuffer, uint8_t* BookmarksBuffer) {
  if (!FCursor.StrictChangeDetection()) FCursor.Refresh();
  const size_t bookmarkSize = FCursor.BookmarkSize();
  for (int32_t slot = 0; slot < NumRecords; ++slot) {
    uint8_t* record = RecordsBuffer + static_cast<size_t>(slot) * FCursor.RecordSize();
    uint8_t* bookmark = BookmarksBuffer + static_cast<size_t>(slot) * bookmarkSize;
    // The try is inside the loop, so one failing record does not stop the rest of the block.
    try {
      if (!FCursor.SetToBookmark(bookmark, false, true)) {
        FCursor.ClearRecord(record);
        TDataCursor::MarkBlockRecord(record, brMissing, KELVOR_KEYORRECDELETED);
        continue;
      }
      FCursor.GetCurrentRecord(record, false);
      FCursor.GetBookmark(bookmark);
      TDataCursor::MarkBlockRecord(record, brDone, 0);
    } catch (const EKELVOREngineError& e) {
      TDataCursor::MarkBlockRecord(record, brFailed, e.ErrorCode());
    }
  }
}

void TCursorBlocks::PutBlockFieldValues(const TBlockFieldValues& Values, uint8_t* RecordBuffer) {
  // Positions count from 1 and Values from 0. When Values is shorter than the field list, the
  // remaining fields keep what the buffer holds.
  for (uint16_t position = 1; position <= FCursor.FieldCount() && position <= Values.size(); ++position) {
    const TBlockFieldValue& value = Values[position - 1U];
    const TFieldDefinition& field = FCursor.GetFieldDefinitionByPos(position);
    if (value.IsNull) {
      FCursor.PutField(position, RecordBuffer, nullptr);
    } else if (field.DataType == fldBlob) {
      int32_t size = 0;
      FCursor.OpenBlob(position, RecordBuffer, bmReadWrite, size);
      // Emptied first, because writing 40 bytes over a value of 100 would otherwise leave the old
      // tail.
      FCursor.TruncateBlob(position, RecordBuffer, 0, false);
      FCursor.PutBlob(position, RecordBuffer, 0, value.Data.data(), static_cast<int32_t>(value.Data.size()),
                      false);
    } else {
      // PutField gets a pointer without a length, so the size must match exactly before the call.
      if (value.Data.size() != field.DataSize)
        FCursor.FDataDirectory.DataEngine().RaiseError(KELVOR_UNCOMPRESS, FCursor.ErrorContext());
      FCursor.PutField(position, RecordBuffer, value.Data.data());
    }
  }
}

void TCursorBlocks::WriteBlockRecord(const TBlockFieldValues& Values, uint8_t* RecordBuffer,
                                     uint8_t* BookmarkBuffer, int32_t& Count,
                                     const std::function<void()>& Change) {
  // Unwinding destroys the release guard before the handler runs, so the BLOBs are released before
  // the edit is cancelled.
  try {
    // The record's BLOB values go with the block, written or not.
    struct TReleaseBlobs {
      TLocalCursor& Cursor;
      uint8_t* Record;
      ~TReleaseBlobs() { Cursor.ReleaseRecordBlobs(Record, false); }
    } release{FCursor, RecordBuffer};
    PutBlockFieldValues(Values, RecordBuffer);
    Change();
    FCursor.GetBookmark(BookmarkBuffer);
    // Set last, so a failure in any earlier step leaves the caller's zero standing.
    Count = 1;
  } catch (const EKELVOREngineError& e) {
    try {
      FCursor.CancelRecord();
    } catch (...) {
      // The change's own error is what the record reports.
    }
    TDataCursor::MarkBlockRecord(RecordBuffer, brFailed, e.ErrorCode());
    return;
  }
  TDataCursor::MarkBlockRecord(RecordBuffer, brDone, 0);
}

void TCursorBlocks::AddRecordBlock(int32_t& RecordsAdded, const TBlockFieldValues& Values,
                                   uint8_t* RecordBuffer, uint8_t* BookmarkBuffer) {
  RecordsAdded = 0;
  WriteBlockRecord(Values, RecordBuffer, BookmarkBuffer, RecordsAdded,
                   [&] { FCursor.AppendRecord(RecordBuffer); });
}

void TCursorBlocks::UpdateRecordBlock(int32_t& RecordsUpdated, const TBlockFieldValues& Values,
                                      uint8_t* RecordBuffer, uint8_t* BookmarkBuffer) {
  RecordsUpdated = 0;
  // Finding and fetching the record happen before WriteBlockRecord, so their errors need a handler
  // of their own.
  try {
    if (!FCursor.SetToBookmark(BookmarkBuffer, false, true)) {
      FCursor.ClearRecord(RecordBuffer);
      TDataCursor::MarkBlockRecord(RecordBuffer, brMissing, KELVOR_KEYORRECDELETED);
      return;
    }
    // The edit starts from the client's copy: KELVOR_KEYORRECDELETED when the record changed since.
    FCursor.GetCurrentRecord(RecordBuffer, true);
  } catch (const EKELVOREngineError& e) {
    TDataCursor::MarkBlockRecord(RecordBuffer, brFailed, e.ErrorCode());
    return;
  }
  WriteBlockRecord(Values, RecordBuffer, BookmarkBuffer, RecordsUpdated,
                   [&] { FCursor.ModifyRecord(RecordBuffer); });
}

void TCursorBlocks::DeleteRecordBlock(int32_t NumRecords, int32_t& RecordsDeleted, uint8_t* RecordsBuffer,
                                      uint8_t* BookmarksBuffer) {
  RecordsDeleted = 0;
  const size_t bookmarkSize = FCursor.BookmarkSize();
  for (int32_t slot = 0; slot < NumRecords; ++slot) {
    uint8_t* record = RecordsBuffer + static_cast<size_t>(slot) * FCursor.RecordSize();
    const uint8_t* bookmark = BookmarksBuffer + static_cast<size_t>(slot) * bookmarkSize;
    try {
      if (!FCursor.SetToBookmark(bookmark, false, true)) {
        FCursor.ClearRecord(record);
        TDataCursor::MarkBlockRecord(record, brMissing, KELVOR_KEYORRECDELETED);
        continue;
      }
      FCursor.DeleteRecord(record, true);
      ++RecordsDeleted;
      // Code 0 tells a record deleted by this call from one already gone, which carries
      // KELVOR_KEYORRECDELETED and is not counted.
      TDataCursor::MarkBlockRecord(record, brMissing, 0);
      FCursor.GetPriorRecord(nullptr);
    } catch (const EKELVOREngineError& e) {
      TDataCursor::MarkBlockRecord(record, brFailed, e.ErrorCode());
    }
  }
}

}  // namespace kelvor
