// TCursorBlocks: the local cursor's part that reads and writes many records
// and their bookmarks in one call, for a server answering a remote client,
// and brings the server cursor back to the position the client last saw
// (cursorblocks.cpp). Each record of a block goes through the cursor's own
// moves and record changes; a block record's outcome is marked in it.
//
// It owns whether the cursor is in step with its client's position.
#pragma once

#include <cstdint>
#include <functional>

#include "cursor/base/cursorstate.h"
#include "cursor/facade/datacursor.h"

namespace kelvor {

class TLocalCursor;

class TCursorBlocks {
 public:
  using TBlockFieldValue = TDataCursor::TBlockFieldValue;
  using TBlockFieldValues = TDataCursor::TBlockFieldValues;
  using TBlockRecordStatus = TDataCursor::TBlockRecordStatus;
  static constexpr TBlockRecordStatus brDone = TDataCursor::brDone;
  static constexpr TBlockRecordStatus brMissing = TDataCursor::brMissing;
  static constexpr TBlockRecordStatus brFailed = TDataCursor::brFailed;

  TCursorBlocks(TLocalCursor& Cursor, TCursorPosition& Position) : FCursor(Cursor), FPosition(Position) {}
  TCursorBlocks(const TCursorBlocks&) = delete;
  TCursorBlocks& operator=(const TCursorBlocks&) = delete;

  // ---- Blocks (see TDataCursor for what each promises) ----------------------------------------

  uint16_t ReadFirstRecordBlock(int32_t& NumRecords, uint8_t* RecordsBuffer, uint8_t* BookmarksBuffer);
  uint16_t ReadNextRecordBlock(int32_t& NumRecords, uint8_t* RecordsBuffer, uint8_t* BookmarksBuffer);
  uint16_t ReadPriorRecordBlock(int32_t& NumRecords, uint8_t* RecordsBuffer, uint8_t* BookmarksBuffer);
  uint16_t ReadLastRecordBlock(int32_t& NumRecords, uint8_t* RecordsBuffer, uint8_t* BookmarksBuffer);
  uint16_t ReadAbsoluteRecordBlock(int32_t ReadOffset, int32_t& NumRecords, uint8_t* RecordsBuffer,
                                   uint8_t* BookmarksBuffer);
  uint16_t ReadBookmarkRecordBlock(int32_t ReadOffset, const uint8_t* BookmarkBuffer, bool ResetPosition,
                                   int32_t& NumRecords, uint8_t* RecordsBuffer, uint8_t* BookmarksBuffer);
  void RefreshRecordBlock(int32_t NumRecords, uint8_t* RecordsBuffer, uint8_t* BookmarksBuffer);
  void AddRecordBlock(int32_t& RecordsAdded, const TBlockFieldValues& Values, uint8_t* RecordBuffer,
                      uint8_t* BookmarkBuffer);
  void UpdateRecordBlock(int32_t& RecordsUpdated, const TBlockFieldValues& Values, uint8_t* RecordBuffer,
                         uint8_t* BookmarkBuffer);
  void DeleteRecordBlock(int32_t NumRecords, int32_t& RecordsDeleted, uint8_t* RecordsBuffer,
                         uint8_t* BookmarksBuffer);

 private:
  enum class TBlockDirection : uint8_t { Forward, Backward };
  uint16_t ReadBlock(TBlockDirection Direction, int32_t& NumRecords, uint8_t* RecordsBuffer,
                     uint8_t* BookmarksBuffer);
  // Writes the add or update block's values into RecordBuffer.
  void PutBlockFieldValues(const TBlockFieldValues& Values, uint8_t* RecordBuffer);
  // The add and update blocks' common part: Values written into the record,
  // Change run, the bookmark taken and Count 1; a failure cancels the edit
  // and is reported in the record.
  void WriteBlockRecord(const TBlockFieldValues& Values, uint8_t* RecordBuffer, uint8_t* BookmarkBuffer,
                        int32_t& Count, const std::function<void()>& Change);

  TLocalCursor& FCursor;
  TCursorPosition& FPosition;
};

}  // namespace kelvor
