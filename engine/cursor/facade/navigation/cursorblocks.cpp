// Record blocks: many records and their bookmarks in one call, for a server
// answering a remote client; and the server cursor's return to the position
// the client last saw.
#include <cstring>
#include <functional>

#include "cursor/facade/localcursor.h"
#include "foundation/base/fieldtypes.h"
#include "foundation/engine/dataengine.h"
#include "foundation/engine/engineerror.h"
#include "foundation/engine/errors.h"

namespace kelvor {

void TLocalCursor::MarkRecord(uint8_t* Record, TBlockRecordStatus Status, uint16_t Code) {
  Record[0] = Status;
  const int32_t code = Code;
  std::memcpy(Record + 1, &code, sizeof code);
}

uint16_t TLocalCursor::ReadBlock(TBlockDirection Direction, int32_t& NumRecords, uint8_t* RecordsBuffer,
                                 uint8_t* BookmarksBuffer) {
  const int32_t wanted = NumRecords;
  const size_t recordSize = RecordSize();
  const size_t bookmarkSize = BookmarkSize();
  const bool forward = Direction == TBlockDirection::Forward;
  NumRecords = 0;
  uint16_t result = 0;
  // Backward blocks fill from the last slot, so the records stand in table order.
  for (int32_t i = 0; i < wanted; ++i) {
    const size_t slot = forward ? static_cast<size_t>(i) : static_cast<size_t>(wanted - 1 - i);
    uint8_t* record = RecordsBuffer + slot * recordSize;
    uint8_t* bookmark = BookmarksBuffer + slot * bookmarkSize;
    result = forward ? GetNextRecord(record) : GetPriorRecord(record);
    if (result != 0) {
      std::memset(record, 0, recordSize);
      std::memset(bookmark, 0, bookmarkSize);
      break;
    }
    GetBookmark(bookmark);
    ++NumRecords;
  }
  if (!forward && NumRecords < wanted && NumRecords > 0) {
    const size_t first = static_cast<size_t>(wanted - NumRecords);
    std::memmove(RecordsBuffer, RecordsBuffer + first * recordSize, static_cast<size_t>(NumRecords) * recordSize);
    std::memmove(BookmarksBuffer, BookmarksBuffer + first * bookmarkSize,
                 static_cast<size_t>(NumRecords) * bookmarkSize);
  }
  return result;
}

uint16_t TLocalCursor::ReadFirstRecordBlock(int32_t& NumRecords, uint8_t* RecordsBuffer,
                                            uint8_t* BookmarksBuffer) {
  SetToBegin();
  return ReadBlock(TBlockDirection::Forward, NumRecords, RecordsBuffer, BookmarksBuffer);
}

uint16_t TLocalCursor::ReadNextRecordBlock(int32_t& NumRecords, uint8_t* RecordsBuffer,
                                           uint8_t* BookmarksBuffer) {
  return ReadBlock(TBlockDirection::Forward, NumRecords, RecordsBuffer, BookmarksBuffer);
}

uint16_t TLocalCursor::ReadPriorRecordBlock(int32_t& NumRecords, uint8_t* RecordsBuffer,
                                            uint8_t* BookmarksBuffer) {
  return ReadBlock(TBlockDirection::Backward, NumRecords, RecordsBuffer, BookmarksBuffer);
}

uint16_t TLocalCursor::ReadLastRecordBlock(int32_t& NumRecords, uint8_t* RecordsBuffer,
                                           uint8_t* BookmarksBuffer) {
  SetToEnd();
  return ReadBlock(TBlockDirection::Backward, NumRecords, RecordsBuffer, BookmarksBuffer);
}

uint16_t TLocalCursor::ReadAbsoluteRecordBlock(int32_t ReadOffset, int32_t& NumRecords,
                                               uint8_t* RecordsBuffer, uint8_t* BookmarksBuffer) {
  if (ReadOffset <= 1)
    SetToBegin();
  else
    SetToRecordNumber(ReadOffset - 1);
  return ReadBlock(TBlockDirection::Forward, NumRecords, RecordsBuffer, BookmarksBuffer);
}

uint16_t TLocalCursor::ReadBookmarkRecordBlock(int32_t ReadOffset, const uint8_t* BookmarkBuffer,
                                               bool ResetPosition, int32_t& NumRecords,
                                               uint8_t* RecordsBuffer, uint8_t* BookmarksBuffer) {
  if (!SetToBookmark(BookmarkBuffer, false, true)) {
    NumRecords = 0;
    return KELVOR_EOF;
  }
  struct TReturn {
    TLocalCursor& Cursor;
    const uint8_t* Bookmark;
    bool Active;
    ~TReturn() {
      if (!Active) return;
      try {
        Cursor.SetToBookmark(Bookmark, true, true);
      } catch (...) {
        // The block's own result or error is what the caller sees.
      }
    }
  } back{*this, BookmarkBuffer, ResetPosition};
  for (int32_t moved = 0; moved < ReadOffset - 1 && GetNextRecord(nullptr) == 0; ++moved) {
  }
  for (int32_t moved = 0; moved > ReadOffset - 1 && GetPriorRecord(nullptr) == 0; --moved) {
  }
  FPosition.AtEOF = false;
  return ReadBlock(TBlockDirection::Forward, NumRecords, RecordsBuffer, BookmarksBuffer);
}

void TLocalCursor::RefreshRecordBlock(int32_t NumRecords, uint8_t* RecordsBuffer, uint8_t* BookmarksBuffer) {
  if (!StrictChangeDetection()) Refresh();
  const size_t bookmarkSize = BookmarkSize();
  for (int32_t slot = 0; slot < NumRecords; ++slot) {
    uint8_t* record = RecordsBuffer + static_cast<size_t>(slot) * RecordSize();
    uint8_t* bookmark = BookmarksBuffer + static_cast<size_t>(slot) * bookmarkSize;
    try {
      if (!SetToBookmark(bookmark, false, true)) {
        ClearRecord(record);
        MarkRecord(record, brMissing, KELVOR_KEYORRECDELETED);
        continue;
      }
      GetCurrentRecord(record, false);
      GetBookmark(bookmark);
      MarkRecord(record, brDone, 0);
    } catch (const EKELVOREngineError& e) {
      MarkRecord(record, brFailed, e.ErrorCode());
    }
  }
}

void TLocalCursor::PutBlockFieldValues(const TBlockFieldValues& Values, uint8_t* RecordBuffer) {
  for (uint16_t position = 1; position <= FieldCount() && position <= Values.size(); ++position) {
    const TBlockFieldValue& value = Values[position - 1U];
    const TFieldDefinition& field = GetFieldDefinitionByPos(position);
    if (value.IsNull) {
      PutField(position, RecordBuffer, nullptr);
    } else if (field.DataType == fldBlob) {
      int32_t size = 0;
      OpenBlob(position, RecordBuffer, bmReadWrite, size);
      TruncateBlob(position, RecordBuffer, 0, false);
      PutBlob(position, RecordBuffer, 0, value.Data.data(), static_cast<int32_t>(value.Data.size()), false);
    } else {
      if (value.Data.size() != field.DataSize) FDataDirectory.DataEngine().RaiseError(KELVOR_UNCOMPRESS, ErrorContext());
      PutField(position, RecordBuffer, value.Data.data());
    }
  }
}

void TLocalCursor::WriteBlockRecord(const TBlockFieldValues& Values, uint8_t* RecordBuffer,
                                    uint8_t* BookmarkBuffer, int32_t& Count,
                                    const std::function<void()>& Change) {
  try {
    // The record's BLOB values go with the block, written or not.
    struct TReleaseBlobs {
      TLocalCursor& Cursor;
      uint8_t* Record;
      ~TReleaseBlobs() { Cursor.ReleaseRecordBlobs(Record, false); }
    } release{*this, RecordBuffer};
    PutBlockFieldValues(Values, RecordBuffer);
    Change();
    GetBookmark(BookmarkBuffer);
    Count = 1;
  } catch (const EKELVOREngineError& e) {
    try {
      CancelRecord();
    } catch (...) {
      // The change's own error is what the record reports.
    }
    MarkRecord(RecordBuffer, brFailed, e.ErrorCode());
    return;
  }
  MarkRecord(RecordBuffer, brDone, 0);
}

void TLocalCursor::AddRecordBlock(int32_t& RecordsAdded, const TBlockFieldValues& Values,
                                  uint8_t* RecordBuffer, uint8_t* BookmarkBuffer) {
  RecordsAdded = 0;
  WriteBlockRecord(Values, RecordBuffer, BookmarkBuffer, RecordsAdded, [&] { AppendRecord(RecordBuffer); });
}

void TLocalCursor::UpdateRecordBlock(int32_t& RecordsUpdated, const TBlockFieldValues& Values,
                                     uint8_t* RecordBuffer, uint8_t* BookmarkBuffer) {
  RecordsUpdated = 0;
  try {
    if (!SetToBookmark(BookmarkBuffer, false, true)) {
      ClearRecord(RecordBuffer);
      MarkRecord(RecordBuffer, brMissing, KELVOR_KEYORRECDELETED);
      return;
    }
    // The edit starts from the client's copy: KELVOR_KEYORRECDELETED when the record changed since.
    GetCurrentRecord(RecordBuffer, true);
  } catch (const EKELVOREngineError& e) {
    MarkRecord(RecordBuffer, brFailed, e.ErrorCode());
    return;
  }
  WriteBlockRecord(Values, RecordBuffer, BookmarkBuffer, RecordsUpdated, [&] { ModifyRecord(RecordBuffer); });
}

void TLocalCursor::DeleteRecordBlock(int32_t NumRecords, int32_t& RecordsDeleted, uint8_t* RecordsBuffer,
                                     uint8_t* BookmarksBuffer) {
  RecordsDeleted = 0;
  const size_t bookmarkSize = BookmarkSize();
  for (int32_t slot = 0; slot < NumRecords; ++slot) {
    uint8_t* record = RecordsBuffer + static_cast<size_t>(slot) * RecordSize();
    const uint8_t* bookmark = BookmarksBuffer + static_cast<size_t>(slot) * bookmarkSize;
    try {
      if (!SetToBookmark(bookmark, false, true)) {
        ClearRecord(record);
        MarkRecord(record, brMissing, KELVOR_KEYORRECDELETED);
        continue;
      }
      DeleteRecord(record, true);
      ++RecordsDeleted;
      MarkRecord(record, brMissing, 0);
      GetPriorRecord(nullptr);
    } catch (const EKELVOREngineError& e) {
      MarkRecord(record, brFailed, e.ErrorCode());
    }
  }
}

void TLocalCursor::VerifyBookmarkPosition(const uint8_t* BookmarkBuffer, bool WasBOF, bool WasEOF) {
  if (FServerSynched) return;
  // In step afterwards even when the move fails: the client's next position
  // moves the cursor again.
  struct TSynched {
    bool& Flag;
    ~TSynched() { Flag = true; }
  } synched{FServerSynched};
  if (WasBOF) {
    SetToBegin();
  } else if (WasEOF) {
    SetToEnd();
  } else {
    TKeyBuffer own{};
    GetBookmark(own.data());
    if (CompareBookmarks(own.data(), BookmarkBuffer) != 0) SetToBookmark(BookmarkBuffer, true, false);
  }
}

}  // namespace kelvor
