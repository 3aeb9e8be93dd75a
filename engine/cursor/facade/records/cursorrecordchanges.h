// TCursorRecordChanges: the local cursor's part that changes its table's
// records one at a time: insert, update, delete and cancel, with the
// triggers, the error notification and its retries around each change
// (cursorrecords.cpp), and the append to a result table only its statement
// sees (cursorresultappend.cpp). It owns the steps a change notes to take a
// failed attempt back, and the trees that keep every index in step with a
// change; index builds, repair and restructure keep keys through the same
// trees.
//
// A change works through the cursor: its locks, its record buffers and
// position, the BLOB values, the full-text words and the flush.
#pragma once

#include <array>
#include <cstdint>
#include <memory>

#include "cursor/btree/slottree.h"
#include "cursor/facade/cursoroptions.h"
#include "cursor/records/changesteps.h"
#include "cursor/storage/freechains.h"
#include "cursor/storage/tableaccess.h"
#include "foundation/tables/indexfile.h"

namespace kelvor {

class TLocalCursor;

class TCursorRecordChanges {
 public:
  // The index trees are read and written through the table's storage.
  TCursorRecordChanges(TLocalCursor& Cursor, TTableAccess& Access, TFreeChains& FreeChains)
      : FCursor(Cursor), FAccess(Access), FFreeChains(FreeChains) {}
  TCursorRecordChanges(const TCursorRecordChanges&) = delete;
  TCursorRecordChanges& operator=(const TCursorRecordChanges&) = delete;

  // ---- One record (see TLocalCursor for what each promises) --------------------------------------

  void AppendRecord(uint8_t* RecordBuffer, const TAppendOptions& Options);
  void ModifyRecord(uint8_t* RecordBuffer, const TModifyOptions& Options);
  void DeleteRecord(uint8_t* RecordBuffer, bool RefreshFilter);
  void CancelRecord();

  // ---- Index upkeep ------------------------------------------------------------------------------

  // Slot's own tree for keeping its keys in step with the record change
  // under way, its key definition checked at its first use in the change
  // and loaded again when the table's index definitions may have changed.
  TSlotTree& UpkeepTree(uint8_t Slot);
  // The next record change checks the definitions again.
  void ForgetUpkeepKeys() { FUpkeepLoaded = 0; }
  // The next use of each slot loads its definition afresh (the table's
  // field or index definitions were read or changed).
  void DropUpkeepKeys() {
    FUpkeepLoaded = 0;
    FUpkeepHeld = 0;
  }
  // The full-text slot's own tree, its definition loaded afresh: its upkeep
  // also runs outside record changes (repair, restructure, index builds),
  // after the slot's definition may have changed.
  TSlotTree& TextUpkeepTree();

 private:
  // What one attempt holds, the three writes, their shared steps, and
  // taking back a failed attempt.
  class TRecordChange;
  void InsertBody(TRecordChange& Change, uint8_t* RecordBuffer, const TAppendOptions& Options);
  // The two ends every insert shares: the record as it will be written, made
  // in the scratch buffer from the caller's (its number cleared unless kept,
  // auto-increment values, checked, its ID and hash) and returned; and, once
  // it is in slot Number, the cursor on it and the caller's buffer carrying
  // its number.
  uint8_t* MakeInsertedRecord(const uint8_t* RecordBuffer, const TAppendOptions& Options);
  void StandOnInserted(uint8_t* RecordBuffer, const uint8_t* Inserted, int32_t Number);
  // An append to a result table nobody else sees, while its primary keys
  // wait, into a never-used slot (cursorresultappend.cpp): the record and
  // its kept key written without the locks, undo steps and flush a shared
  // table's change needs. AppendsUnshared says whether Options' append is one.
  bool AppendsUnshared(const TAppendOptions& Options) const;
  void AppendUnshared(uint8_t* RecordBuffer, const TAppendOptions& Options);
  void ModifyBody(TRecordChange& Change, uint8_t* RecordBuffer, const TModifyOptions& Options);
  void DeleteBody(TRecordChange& Change, uint8_t* RecordBuffer);
  void CheckUniqueKeys(const uint8_t* NewRecord, const uint8_t* OldRecord);
  // After a change made without RefreshFilter: the range's extent recounted.
  void KeepRangeBounds();
  void RunTrigger(uint8_t TriggerType, int32_t RecordNumber, uint8_t* RecordBuffer, const uint8_t* OldRecord);
  // In a catch block: true when the error notification asks for a retry;
  // otherwise the exception goes on (abort: EKELVORAbort).
  bool RetryAfterError(uint8_t ErrorType, int32_t RecordNumber, uint8_t* RecordBuffer);
  void UndoRecordChange(const TChangeSteps& Steps);

  TLocalCursor& FCursor;
  TTableAccess& FAccess;
  TFreeChains& FFreeChains;
  // The steps of the attempt under way, to take it back when it fails.
  TChangeSteps FChangeSteps;
  // The trees of index upkeep, by slot, made at their first use; a set bit
  // marks a slot whose key definition the current change has loaded.
  std::array<std::unique_ptr<TSlotTree>, kIndexSlotCount> FUpkeepTrees;
  uint32_t FUpkeepLoaded = 0;
  // A set bit marks a slot whose key stays loaded across record changes
  // while the index file's definitions stamp is the one it was loaded under
  // (FUpkeepStamps): every record of a run need not build it again.
  uint32_t FUpkeepHeld = 0;
  std::array<uint32_t, kIndexSlotCount> FUpkeepStamps{};
};

}  // namespace kelvor
