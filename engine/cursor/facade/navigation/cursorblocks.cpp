// Record blocks: many records and their bookmarks in one call, for a server
// answering a remote client; and the server cursor's return to the position
// the client last saw.
#include <cstring>

#include "cursor/facade/datacursor.h"

namespace kelvor {

uint16_t TDataCursor::ReadBlock(TBlockDirection Direction, int32_t& NumRecords, uint8_t* RecordsBuffer,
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

uint16_t TDataCursor::ReadFirstRecordBlock(int32_t& NumRecords, uint8_t* RecordsBuffer, uint8_t* BookmarksBuffer) {
  SetToBegin();
  return ReadBlock(TBlockDirection::Forward, NumRecords, RecordsBuffer, BookmarksBuffer);
}

uint16_t TDataCursor::ReadNextRecordBlock(int32_t& NumRecords, uint8_t* RecordsBuffer, uint8_t* BookmarksBuffer) {
  return ReadBlock(TBlockDirection::Forward, NumRecords, RecordsBuffer, BookmarksBuffer);
}

uint16_t TDataCursor::ReadPriorRecordBlock(int32_t& NumRecords, uint8_t* RecordsBuffer, uint8_t* BookmarksBuffer) {
  return ReadBlock(TBlockDirection::Backward, NumRecords, RecordsBuffer, BookmarksBuffer);
}

uint16_t TDataCursor::ReadLastRecordBlock(int32_t& NumRecords, uint8_t* RecordsBuffer, uint8_t* BookmarksBuffer) {
  SetToEnd();
  return ReadBlock(TBlockDirection::Backward, NumRecords, RecordsBuffer, BookmarksBuffer);
}

void TDataCursor::VerifyBookmarkPosition(const uint8_t* BookmarkBuffer, bool WasBOF, bool WasEOF) {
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
