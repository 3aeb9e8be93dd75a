// Record insert, update and delete: AppendRecord, ModifyRecord, DeleteRecord
// and CancelRecord. Around each change run the engine's before and after
// triggers and, when the change fails, its error notification (fail, abort
// or retry). The change itself holds the table's write lock (inside a
// transaction the transaction's locks) and the record's lock, keeps every
// index, the full-text words and the BLOB values in step, and flushes.
//
// A change that fails before its write has returned leaves the table as it
// found it: when nothing was waiting to be written before it began (outside
// a transaction, a table that is not held alone) the table's caches are
// dropped and its headers read again; otherwise the steps it noted are taken
// back one by one, and a flush that failed part-way is repeated over the
// undone state so that what it left on disk is written over. A retry thus
// never finds keys or a slot of the attempt before it.
#include <algorithm>
#include <cassert>
#include <cstring>
#include <exception>
#include <memory>
#include <utility>
#include <vector>

#include "cursor/base/recordbytes.h"
#include "cursor/facade/localcursor.h"
#include "cursor/facade/records/cursorrecordchanges.h"
#include "cursor/keys/keybuilder.h"
#include "foundation/base/fieldtypes.h"
#include "foundation/base/smalllist.h"
#include "foundation/database/keptblobvalues.h"
#include "foundation/engine/dataengine.h"
#include "foundation/engine/engineerror.h"
#include "foundation/engine/hooks.h"
#include "foundation/os/os.h"

namespace kelvor {

namespace {

void ClearRecordBytes(TRecord& Record) { std::memset(Record.Buffer(), 0, static_cast<size_t>(Record.Size())); }

// FLastRecord is the (empty) old record of an insert only for the length of
// the change: cleared when the change ends, however it ends.
struct TLastRecordCleared {
  TRecord& Record;
  ~TLastRecordCleared() { ClearRecordBytes(Record); }
};

}  // namespace

// What one attempt at a change holds (the write lock, the record lock, the
// active slot it must give back, the state of the open BLOB values and of the
// values kept beside a result's rows) and how it gives them back.
class TCursorRecordChanges::TRecordChange {
 public:
  explicit TRecordChange(TCursorRecordChanges& Changes)
      : FBlocks(Changes.FCursor), FChanges(Changes), FCursor(Changes.FCursor), FSavedSlot(FCursor.FIndexPos) {
    FChanges.FChangeSteps.Clear();
    FChanges.ForgetUpkeepKeys();
    if (FCursor.FDataTable != nullptr) FKeptSettled = FCursor.FDataTable->KeptBlobValues().SettledCount();
    for (int32_t i = 0; i < FCursor.FBlobs.Buffers().Count(); ++i) {
      const TBlobBuffer& buffer = FCursor.FBlobs.Buffers().At(i);
      FBlobStates.Add({buffer.Handle(), buffer.IsDirty(), buffer.BlockNumber(), buffer.Signature()});
    }
  }
  ~TRecordChange() {
    std::exception_ptr ignored;
    Release(ignored);
  }
  TRecordChange(const TRecordChange&) = delete;
  TRecordChange& operator=(const TRecordChange&) = delete;

  // The write lock outside a transaction; inside one, the refresh after
  // changes by others (the transaction's own locking applies).
  void Begin() {
    if (FCursor.InTransaction()) {
      FCursor.RefreshIfChanged();
    } else if (!FWriteLocked) {
      FCursor.WriteLockTable();
      FWriteLocked = FCursor.LocksApply();
    }
    FCleanStart = !FCursor.InTransaction() && !FCursor.FExclusive && NothingQueued();
  }
  // Gives the write lock back before the attempt goes on (a wait for a
  // record must not keep other writers out).
  void EndWriteLock() {
    if (!FWriteLocked) return;
    FWriteLocked = false;
    FCursor.WriteUnlockTable();
  }
  void LockRecord(int32_t Number, bool Wait) {
    if (!FCursor.LocksApply()) return;
    FCursor.LockRecord(Number, Wait);
    FLockedRecord = Number;
  }
  // Locks Number without waiting while the write lock is held. When another
  // holds it and the session's retries allow another try, the write lock
  // goes for the wait and false asks the caller to begin again; once the
  // retries are used up the lock error goes on.
  bool LockWithoutWaiting(int32_t Number, uint32_t& Tries) {
    try {
      LockRecord(Number, false);
      return true;
    } catch (const EKELVOREngineError& E) {
      if (E.ErrorCode() != KELVOR_RECLOCKFAILED || Tries >= FCursor.DataSession().LockRetries()) throw;
    }
    ++Tries;
    EndWriteLock();
    SleepMilliseconds(FCursor.DataSession().LockWait());
    return false;
  }
  // A lock the caller took (an edit's) that this change gives back.
  void AdoptRecordLock(int32_t Number) { FLockedRecord = Number; }
  void FlushStarting() { FFlushStarted = true; }

  // Takes back what the attempt did; errors on the way are swallowed (the
  // change's own error is the one the caller gets).
  void Undo() noexcept {
    // The slots the attempt touched are put back as they were (or the
    // table's caches read again): no kept value's record is known, and the
    // values the attempt's record took are new again for its retry (the
    // caller's buffer still names them).
    if (FCursor.FDataTable != nullptr) {
      TKeptBlobValues& kept = FCursor.FDataTable->KeptBlobValues();
      kept.RetireAll();
      kept.Unsettle(FKeptSettled);
    }
    try {
      if (FCleanStart && !FFlushStarted) {
        // Nothing was waiting to be written when the attempt began and it
        // wrote nothing: the files hold the table as it was.
        FCursor.FDataTable->FreeBuffers({.ReadHeaders = true, .ReadIndexes = true});
      } else if (!FChanges.FChangeSteps.Empty()) {
        FChanges.UndoRecordChange(FChanges.FChangeSteps);
        // What a failed flush wrote is written over with the undone state.
        if (FFlushStarted)
          FCursor.FlushBuffers({.ForceFlush = false,
                                .ForceDataHeader = true,
                                .ForceIndexHeader = true,
                                .ForceBlobHeader = true});
      }
    } catch (...) {
      // The transaction's rollback, or a repair, is all that is left.
    }
    try {
      RestoreBlobStates();
      FreeBlobsOpenedSinceStart();
    } catch (...) {
    }
    FChanges.FChangeSteps.Clear();
  }

  void RestoreSlot() { FCursor.SwitchIndexPos(FSavedSlot); }

  // One change with its retries. Before starts each attempt (the old
  // record, the before-trigger) and answers the record number the error
  // notification names; Body writes. A failed attempt is taken back, its
  // locks go, and the error notification decides (a retry runs it all
  // again). After the write, Finish (range, filters, position) runs under
  // the change's locks with the active slot restored, then every lock goes;
  // the first error of these steps is raised, never retried.
  template <class TBefore, class TBody, class TFinish>
  static void Run(TCursorRecordChanges& Changes, uint8_t ErrorType, uint8_t* RecordBuffer, TBefore&& Before,
                  TBody&& Body, TFinish&& Finish) {
    for (;;) {
      const int32_t errorNumber = Before();
      TRecordChange change(Changes);
      try {
        Body(change);
      } catch (...) {
        change.Abandon();
        if (Changes.RetryAfterError(ErrorType, errorNumber, RecordBuffer)) continue;
      }
      change.End(Finish);
      return;
    }
  }
  // Body as one attempt that nothing can ask to retry (no error
  // notification): a failure is taken back and raised, as Run does.
  template <class TBody>
  static void RunOnce(TCursorRecordChanges& Changes, TBody&& Body) {
    TRecordChange change(Changes);
    try {
      Body(change);
    } catch (...) {
      change.Abandon();
      throw;
    }
    change.End([] {});
  }
  // A failed attempt: taken back, the active slot restored and the locks
  // given back; errors on the way are swallowed (the attempt's own error is
  // the one raised).
  void Abandon() noexcept {
    Undo();
    try {
      RestoreSlot();
    } catch (...) {
    }
    std::exception_ptr ignored;
    Release(ignored);
  }
  // A write that went through: the active slot restored, Finish, then the
  // locks given back; the first error of these steps is raised.
  template <class TFinish>
  void End(TFinish&& Finish) {
    std::exception_ptr first;
    try {
      RestoreSlot();
      Finish();
    } catch (...) {
      first = std::current_exception();
    }
    Release(first);
    if (first) std::rethrow_exception(first);
  }

  // The stored record Number for a writer (no change detection, no
  // read-ahead, bytes 1 to 4 as stored).
  static void FetchStored(TLocalCursor& Cursor, int32_t Number, TPinnedRecord& Record) {
    if (!Cursor.FAccess.FetchRecord(Number, Record,
                                    {.CachedUpdates = Cursor.FCachedUpdates, .Reading = false}))
      Cursor.FAccess.RaiseError(KELVOR_FILECORRUPT);
  }

  // Ties the BLOB fields of Record, about to be written into slot Number
  // whose bytes are Slot, to the slot's own chains. A value the caller holds
  // open is stored into the chain the slot already has, never into another
  // record's (a value opened from another record is written as a copy);
  // the other fields keep the slot's stored value (KeepSlotValues, an
  // update) or only its chain, for reuse, without a value (an insert).
  // Record's ID is the one the slot will hold.
  static void TieBlobsToSlot(TLocalCursor& Cursor, uint8_t* Record, int32_t Number, const uint8_t* Slot,
                             bool KeepSlotValues) {
    // The values kept beside the rows that the slot names go with its bytes
    // (see keptblobvalues.h); a stored copy of an unchanged field is not
    // worth telling apart.
    if (KeepSlotValues) RetireKeptValues(Cursor, Slot);
    Cursor.ForFieldPositions(Cursor.FieldPositions().Blob, [&](uint16_t Position) {
      const TFieldDefinition* field = Cursor.GetPhysicalFieldDefinition(Position);
      if (field == nullptr || field->DataType != fldBlob) return;
      const size_t offset = field->Offset;
      const int32_t value = recordbytes::LoadInt32(Record + offset + 1);
      // A slot's chain is a block number; anything else is no chain.
      const int32_t chain = std::max(recordbytes::LoadInt32(Slot + offset + 1), 0);
      if (value < 0) {
        TBlobBuffer* buffer = Cursor.FBlobs.Buffers().FromFieldValue(value);
        if (buffer == nullptr || buffer->IsCopy()) Cursor.RaiseBlobError(KELVOR_INVALIDBLOBHANDLE, field);
        if (buffer->BlockNumber() != chain) {
          buffer->SetBlockNumber(chain);
          buffer->SetDirty(true);
        }
      } else if (value == 0 && Record[offset] != 0 && KeepsNewValue(Cursor, *field, Record)) {
        // A value just kept beside a result's rows has no chain to tie. It
        // is owned by the slot, outside a transaction (whose rollback puts
        // back records behind the writer's back) and of real records only.
        if (Record[offset] == 1 && !Cursor.FCachedUpdates && !Cursor.InTransaction())
          Cursor.FDataTable->KeptBlobValues().Own(GetBlobSignature(*field, Record), Number,
                                                  GetRecordID(Record), field->Offset);
      } else if (KeepSlotValues) {
        std::memcpy(Record + offset, Slot + offset, 9);
      } else {
        Record[offset] = 0;
        std::memcpy(Record + offset + 1, Slot + offset + 1, 8);
      }
    });
    if (Cursor.FDataTable != nullptr) Cursor.FDataTable->KeptBlobValues().Settle();
  }
  // The values kept beside the rows that the fields of stored record bytes
  // Record name no longer lie there (it is written over or deleted).
  static void RetireKeptValues(TLocalCursor& Cursor, const uint8_t* Record) {
    if (Cursor.FDataTable == nullptr || Cursor.FDataTable->KeptBlobValues().Empty()) return;
    TKeptBlobValues& kept = Cursor.FDataTable->KeptBlobValues();
    Cursor.ForFieldPositions(Cursor.FieldPositions().Blob, [&](uint16_t Position) {
      const TFieldDefinition* field = Cursor.GetPhysicalFieldDefinition(Position);
      if (field == nullptr || field->DataType != fldBlob || Record[field->Offset] == 0) return;
      if (recordbytes::LoadInt32(Record + field->Offset + 1) == 0)
        kept.Retire(GetBlobSignature(*field, Record));
    });
  }
  // Record's field names a value kept beside the rows since the last record
  // write (see keptblobvalues.h).
  static bool KeepsNewValue(const TLocalCursor& Cursor, const TFieldDefinition& Field,
                            const uint8_t* Record) {
    return Cursor.FDataTable != nullptr &&
           Cursor.FDataTable->KeptBlobValues().Unsettled(GetBlobSignature(Field, Record));
  }

  // Empties every BLOB value of stored record Number (its fields then hold
  // the engine's handles).
  static void DeleteBlobs(TLocalCursor& Cursor, int32_t Number) {
    TPinnedRecord record;
    FetchStored(Cursor, Number, record);
    Cursor.DeleteAllBlobs(record->Buffer());
    record->SetIsDirty(true);
  }

  // The BLOB steps of a record write on stored record Number: changed values
  // stored, their first blocks and signatures into the record, the engine's
  // values freed. The record's bytes go to Image. True when the BLOB header
  // must be written.
  static bool WriteBlobs(TLocalCursor& Cursor, int32_t Number, uint8_t* Image) {
    TPinnedRecord record;
    FetchStored(Cursor, Number, record);
    return WriteBlobs(Cursor, record, Image);
  }
  // The same on the stored record the writer holds pinned (released here).
  static bool WriteBlobs(TLocalCursor& Cursor, TPinnedRecord& Record, uint8_t* Image) {
    const bool written = Cursor.WriteRecordBlobs(Record->Buffer(), true);
    Record->SetIsDirty(true);
    std::memcpy(Image, Record->Buffer(), static_cast<size_t>(Cursor.PhysicalRecordSize()));
    Record.Release();
    Cursor.FreeAllBlobs(false, true);
    return written;
  }

  // The record lock, then the write lock; the first error is kept in First.
  void Release(std::exception_ptr& First) noexcept {
    if (FLockedRecord != 0) {
      const int32_t number = FLockedRecord;
      FLockedRecord = 0;
      try {
        FCursor.UnlockRecord(number, true);
      } catch (...) {
        if (!First) First = std::current_exception();
      }
    }
    if (FWriteLocked) {
      FWriteLocked = false;
      try {
        FCursor.WriteUnlockTable();
      } catch (...) {
        if (!First) First = std::current_exception();
      }
    }
  }

 private:
  struct TBlobState {
    int32_t Handle = 0;
    bool Dirty = false;
    int32_t BlockNumber = 0;
    int32_t Signature = 0;
  };

  bool NothingQueued() const {
    TDataTable& table = *FCursor.FDataTable;
    if (table.DataFile().WriteQueueLength() > 0 || table.IndexFile().WriteQueueLength() > 0) return false;
    return !table.HasBlobFields() || table.BlobFile().WriteQueueLength() == 0;
  }

  // The values the engine opened during the attempt go. Those open before
  // it stay, also the engine's own (a value a result's row kept, opened to
  // take new bytes): the caller's record still names them, and a retry
  // stores them.
  void FreeBlobsOpenedSinceStart() {
    for (int32_t i = FCursor.FBlobs.Buffers().Count() - 1; i >= 0; --i) {
      const TBlobBuffer& buffer = FCursor.FBlobs.Buffers().At(i);
      if (!buffer.EngineAllocated()) continue;
      bool before = false;
      for (size_t j = 0; j < FBlobStates.Count() && !before; ++j) before = FBlobStates.At(j).Handle == buffer.Handle();
      if (!before) FCursor.FBlobs.Buffers().RemoveAt(i);
    }
  }
  void RestoreBlobStates() {
    for (int32_t i = 0; i < FCursor.FBlobs.Buffers().Count(); ++i) {
      TBlobBuffer& buffer = FCursor.FBlobs.Buffers().At(i);
      for (size_t j = 0; j < FBlobStates.Count(); ++j) {
        const TBlobState& state = FBlobStates.At(j);
        if (state.Handle != buffer.Handle()) continue;
        buffer.SetDirty(state.Dirty);
        buffer.SetBlockNumber(state.BlockNumber);
        buffer.SetSignature(state.Signature);
      }
    }
  }

  TLocalCursor::TBlockBalance FBlocks;
  TCursorRecordChanges& FChanges;
  TLocalCursor& FCursor;
  uint8_t FSavedSlot;
  bool FWriteLocked = false;
  bool FCleanStart = false;
  bool FFlushStarted = false;
  int32_t FLockedRecord = 0;
  // The kept values settled before the attempt.
  size_t FKeptSettled = 0;
  // A record has few BLOB values open at once: no allocation per change.
  TSmallList<TBlobState, 4> FBlobStates;
};

// ---- Triggers and the error notification ---------------------------------------------------------

void TCursorRecordChanges::RunTrigger(uint8_t TriggerType, int32_t RecordNumber, uint8_t* RecordBuffer,
                                      const uint8_t* OldRecord) {
  if (FCursor.FSuppressTriggers) return;
  FCursor.FDataDirectory.DataEngine().Hooks().Trigger(TriggerType, &FCursor.DataSession(),
                                                      &FCursor.FDataDirectory, &FCursor, RecordNumber,
                                                      RecordBuffer, OldRecord);
}

bool TCursorRecordChanges::RetryAfterError(uint8_t ErrorType, int32_t RecordNumber, uint8_t* RecordBuffer) {
  if (FCursor.FSuppressTriggers) throw;
  uint8_t response = erFail;
  try {
    throw;
  } catch (const std::exception& E) {
    FCursor.FDataDirectory.DataEngine().Hooks().Error(ErrorType, &FCursor.DataSession(),
                                                      &FCursor.FDataDirectory, &FCursor, RecordNumber,
                                                      RecordBuffer, E, response);
  } catch (...) {
    // Not an error the notification can be told of.
  }
  if (response == erRetry) return true;
  if (response == erAbort) ThrowEngineAbort();
  throw;
}

// ---- Index upkeep ----------------------------------------------------------------------------------

TSlotTree& TCursorRecordChanges::UpkeepTree(uint8_t Slot) {
  TDataTable* table = FCursor.DataTable();
  assert(Slot < kIndexSlotCount && table != nullptr);
  std::unique_ptr<TSlotTree>& tree = FUpkeepTrees[Slot];
  if (!tree) tree = std::make_unique<TSlotTree>(FAccess, FFreeChains);
  const uint32_t bit = uint32_t{1} << Slot;
  if ((FUpkeepLoaded & bit) == 0) {
    // Kept from an earlier change while the table's index definitions are
    // the ones it was loaded under (field definitions and locale change only
    // with the cursor's own DropUpkeepKeys); the full-text slot, whose upkeep
    // also runs outside record changes, and a restructure load afresh.
    const uint32_t stamp = std::as_const(table->IndexFile()).DefinitionsStamp();
    const bool held = (FUpkeepHeld & bit) != 0 && FUpkeepStamps[Slot] == stamp;
    if (!held || Slot == kTextIndexSlot || FCursor.AlteringStructure()) {
      FUpkeepHeld &= ~bit;
      FCursor.LoadSlotKey(Slot, tree->Key());
      FUpkeepStamps[Slot] = stamp;
      FUpkeepHeld |= bit;
    }
    FUpkeepLoaded |= bit;
  }
  return *tree;
}

TSlotTree& TCursorRecordChanges::TextUpkeepTree() {
  FUpkeepLoaded &= ~(uint32_t{1} << kTextIndexSlot);
  return UpkeepTree(kTextIndexSlot);
}

// ---- Shared steps ------------------------------------------------------------------------------------

void TCursorRecordChanges::CheckUniqueKeys(const uint8_t* NewRecord, const uint8_t* OldRecord) {
  TKeyBuffer key{};
  TKeyBuffer old{};
  for (int32_t slot = 0; slot <= FCursor.IndexCount(); ++slot) {
    if (!FCursor.IndexIsUnique(static_cast<uint8_t>(slot))) continue;
    TSlotTree& tree = UpkeepTree(static_cast<uint8_t>(slot));
    BuildRecordKey(tree.Key(), NewRecord, FCursor.PhysicalRecordSize(), key.data());
    if (OldRecord != nullptr) {
      BuildRecordKey(tree.Key(), OldRecord, FCursor.PhysicalRecordSize(), old.data());
      // The record's own key, in the index's order, is not a duplicate.
      if (TKeyComparer(tree.Key()).CompareKeys(key.data(), old.data()) == 0) continue;
    }
    if (tree.HasKey(key.data())) FCursor.RaiseKeyViolation(tree.Key());
  }
}

void TCursorRecordChanges::UndoRecordChange(const TChangeSteps& Steps) {
  TKeyBuffer key{};
  TKeyBuffer newKey{};
  const std::vector<TKeyStep>& keys = Steps.Keys();
  if (!keys.empty()) FCursor.AssertMayChangeTree();
  for (auto step = keys.rbegin(); step != keys.rend(); ++step) {
    TSlotTree& tree = UpkeepTree(step->Slot);
    Steps.KeyOf(*step, false, key);
    switch (step->Kind) {
      case TKeyStep::ksAdded: tree.RemoveKey(key.data()); break;
      case TKeyStep::ksChanged:
        Steps.KeyOf(*step, true, newKey);
        tree.ChangeKey(newKey.data(), key.data(), step->RecordNumber);
        break;
      case TKeyStep::ksRemoved: tree.AddKey(key.data(), step->RecordNumber); break;
    }
  }
  const TTextStep& text = Steps.Text();
  switch (text.Kind) {
    case TTextStep::tsAdded: FCursor.RemoveRecordTextWords(text.NewRecord.data()); break;
    case TTextStep::tsUpdated:
      FCursor.UpdateRecordTextWords(text.OldRecord.data(), text.NewRecord.data(),
                                    Steps.Record().RecordNumber);
      break;
    case TTextStep::tsRemoved:
      FCursor.AddRecordTextWords(text.OldRecord.data(), Steps.Record().RecordNumber);
      break;
    case TTextStep::tsNone:
      break;
  }
  const TRecordStep& step = Steps.Record();
  if (step.Kind != TRecordStep::rsNone) {
    TPinnedRecord record;
    TRecordChange::FetchStored(FCursor, step.RecordNumber, record);
    switch (step.Kind) {
      case TRecordStep::rsTaken:
        // Its bytes as they were, back on the free chain where it came from
        // (a never-used slot joins it); the link is the head the taking left.
        record->CopyBuffer(step.Before.data());
        record->SetStatus(rsActive);
        FCursor.FreeRecordSlot(*record);
        break;
      case TRecordStep::rsFreed:
        if (record->Status() == rsDeleted && FCursor.NextFreeRecordNumber() == step.RecordNumber)
          FAccess.DataFile().PopFreeRecord(*record);
        record->CopyBuffer(step.Before.data());
        break;
      case TRecordStep::rsWritten:
        record->CopyBuffer(step.Before.data());
        break;
      case TRecordStep::rsNone:
        break;
    }
  }
  for (int32_t delta = Steps.CountDelta(); delta > 0; --delta) FCursor.DecTableRecordCount();
  for (int32_t delta = Steps.CountDelta(); delta < 0; ++delta) FCursor.IncTableRecordCount();
}

void TCursorRecordChanges::KeepRangeBounds() {
  // Without RefreshFilter the filters and the position stay as they were
  // (bulk writes refresh once at their end), but the extent of the range, or
  // of the whole index, follows the change: searches and moves trust it, and
  // one left at an empty table's 0 would hide every record written since.
  FCursor.FRangeBounds.RefreshRangeBounds();
}

// ---- Insert ----------------------------------------------------------------------------------------

void TCursorRecordChanges::AppendRecord(uint8_t* RecordBuffer, const TAppendOptions& Options) {
  FCursor.CheckNotReadOnly();
  if (AppendsUnshared(Options)) {
    AppendUnshared(RecordBuffer, Options);
    return;
  }
  TLastRecordCleared clearLast{*FCursor.FLastRecord};
  if (FCursor.FPrimaryKeysDeferred && FCursor.FSuppressTriggers && !Options.RefreshFilter) {
    // A result's rows going in while its primary keys wait: no trigger runs,
    // so nothing reads the empty old record, and no error notification can
    // ask for a retry; the range bounds follow once, when the build fills the
    // tree. The change runs once.
    TRecordChange::RunOnce(*this, [&](TRecordChange& Change) { InsertBody(Change, RecordBuffer, Options); });
    return;
  }
  TRecordChange::Run(
      *this, etInsert, RecordBuffer,
      [&] {
        ClearRecordBytes(*FCursor.FLastRecord);
        RunTrigger(ttBeforeInsert, -1, RecordBuffer, FCursor.FLastRecord->Buffer());
        return -1;
      },
      [&](TRecordChange& Change) { InsertBody(Change, RecordBuffer, Options); },
      [&] {
        if (!Options.RefreshFilter) {
          KeepRangeBounds();
          return;
        }
        FCursor.RefreshRangeAndFilterUpdate(true, FCursor.FCurrentRecord->Buffer(),
                                            FCursor.FCurrentRecord->Buffer());
        // The new record is the current one, not a crack before or after it.
        FCursor.FPosition.AtBOF = false;
        FCursor.FPosition.AtEOF = false;
        FCursor.RepositionCurrentRecord();
      });
  RunTrigger(ttAfterInsert, FCursor.FPosition.CurRecordNumber, FCursor.FCurrentRecord->Buffer(),
             FCursor.FLastRecord->Buffer());
}

void TCursorRecordChanges::InsertBody(TRecordChange& Change, uint8_t* RecordBuffer,
                                      const TAppendOptions& Options) {
  // The slot the insert will take, locked. Another process may hold the
  // lock of a free slot: the write lock goes while this one waits for it.
  int32_t number = 0;
  for (uint32_t tries = 0;;) {
    Change.Begin();
    number = FCursor.NextFreeRecordNumber();
    if (Change.LockWithoutWaiting(number, tries)) break;
  }
  PutRecordNo(FCursor.FLastRecord->Buffer(), number);

  const size_t size = FCursor.PhysicalRecordSize();
  uint8_t* scratch = MakeInsertedRecord(RecordBuffer, Options);

  // The keys go in first, each unique index checked on its insert's own
  // descent: a duplicate in the first unique index leaves nothing to take
  // back, one in a later index takes back only the keys before it.
  TKeyBuffer key;  // each key written whole (its key size) before use
  FCursor.AssertMayChangeTree();
  for (int32_t slot = FCursor.FPrimaryKeysDeferred ? 1 : 0; slot <= FCursor.IndexCount(); ++slot) {
    TSlotTree& tree = UpkeepTree(static_cast<uint8_t>(slot));
    BuildRecordKey(tree.Key(), scratch, FCursor.PhysicalRecordSize(), key.data());
    if (!Options.SkipKeyChecks && tree.Key().KeyUnique) {
      if (!tree.AddUniqueKey(key.data(), number)) FCursor.RaiseKeyViolation(tree.Key());
    } else {
      tree.AddKey(key.data(), number);
    }
    FChangeSteps.KeyAdded(static_cast<uint8_t>(slot), key.data(), tree.KeySize(), number);
  }
  // A primary key that waits is kept for the build once the append is done.
  TKeyBuffer deferredKey;
  if (FCursor.FPrimaryKeysDeferred && FCursor.FDeferredKeysKept) {
    BuildRecordKey(UpkeepTree(kPrimaryIndexSlot).Key(), scratch, FCursor.PhysicalRecordSize(),
                   deferredKey.data());
  }

  const bool hasBlobs = FCursor.BlobFieldCount() > 0;
  const bool blobsOpen = hasBlobs && FCursor.FBlobs.Buffers().Count() > 0;
  const bool textIndexed = FCursor.HasTextIndexFields();
  // The BLOB values go into the slot while it is still held, unless the
  // text index reads them first (it reads the open values, which the BLOB
  // step frees).
  bool blobHeader = false;
  {
    TPinnedRecord record;
    FCursor.NewRecordSlot(record);
    if (record->Number() != number) FAccess.RaiseError(KELVOR_FILECORRUPT);
    FChangeSteps.RecordTaken(number, record->Buffer(), size);
    // The BLOB chains a reused slot still holds are taken over, to be reused.
    if (hasBlobs) TRecordChange::TieBlobsToSlot(FCursor, scratch, number, record->Buffer(), false);
    record->CopyBuffer(scratch);
    if (FCursor.FCachedUpdates) record->SetStatus(rsCachedUpdate);
    FCursor.IncTableRecordCount();
    FChangeSteps.CountMoved(1);
    if (FCursor.FFields.HasAutoIncFields()) FCursor.SetAutoIncFields(record->Buffer(), true);
    FCursor.SetRecordID(record->Buffer(), true);
    // Without an open BLOB value there is nothing to store: the record's
    // fields keep the chains tied to the slot, and these are the bytes the
    // BLOB step would have read back. Scratch already holds them (the ties
    // went into it before the copy) unless the status byte moved.
    if (hasBlobs && !blobsOpen && FCursor.FCachedUpdates) std::memcpy(scratch, record->Buffer(), size);
    assert(!hasBlobs || blobsOpen || std::memcmp(scratch, record->Buffer(), size) == 0);
    if (blobsOpen && !textIndexed) blobHeader = TRecordChange::WriteBlobs(FCursor, record, scratch);
  }
  if (textIndexed) {
    FCursor.AddRecordTextWords(scratch, number);
    FChangeSteps.TextWords(TTextStep::tsAdded, scratch, nullptr, size);
    if (blobsOpen) blobHeader = TRecordChange::WriteBlobs(FCursor, number, scratch);
  }

  // While the primary keys wait, the table is held alone and nobody reads
  // it until the build, which moves every header's stamp once for all the
  // appends (FinishDeferredPrimaryKeys): no stamp each record.
  Change.FlushStarting();
  if (!FCursor.FPrimaryKeysDeferred || !FCursor.FExclusive) {
    FCursor.FlushBuffers({.ForceFlush = false,
                          .ForceDataHeader = true,
                          .ForceIndexHeader = true,
                          .ForceBlobHeader = blobHeader});
  }

  StandOnInserted(RecordBuffer, scratch, number);
  if (FCursor.FPrimaryKeysDeferred) FCursor.KeepDeferredKey(deferredKey.data(), number);
}

uint8_t* TCursorRecordChanges::MakeInsertedRecord(const uint8_t* RecordBuffer,
                                                  const TAppendOptions& Options) {
  const size_t size = FCursor.PhysicalRecordSize();
  uint8_t* scratch = FCursor.ScratchBuffer().Buffer();
  const size_t given = std::min<size_t>(size, FCursor.FFields.RecordSize());
  std::memcpy(scratch, RecordBuffer, given);
  if (size > given) std::memset(scratch + given, 0, size - given);
  if (!Options.CopyRecordNo) PutRecordNo(scratch, 0);
  if (FCursor.FFields.HasAutoIncFields() && !Options.SkipAutoInc) FCursor.SetAutoIncFields(scratch, false);
  FCursor.CheckRecordValidity(scratch);
  FCursor.SetRecordID(scratch, false);
  if (Options.SetRecordHash && FCursor.FRowHashes != TLocalCursor::TRowHashes::Deferred)
    PutRecordHash(scratch, FCursor.CalcRecordHash(scratch));
  return scratch;
}

void TCursorRecordChanges::StandOnInserted(uint8_t* RecordBuffer, const uint8_t* Inserted, int32_t Number) {
  std::memcpy(FCursor.FCurrentRecord->Buffer(), Inserted, FCursor.PhysicalRecordSize());
  PutRecordNo(FCursor.FCurrentRecord->Buffer(), Number);
  FCursor.FPosition.CurRecordNumber = Number;
  PutRecordNo(RecordBuffer, Number);
}

// ---- Update ----------------------------------------------------------------------------------------

void TCursorRecordChanges::ModifyRecord(uint8_t* RecordBuffer, const TModifyOptions& Options) {
  assert(!FCursor.FPrimaryKeysDeferred && "a record changes before its primary key is in");
  FCursor.CheckNotReadOnly();
  // Without any record there is nothing to write over: said before anything
  // is locked. On the crack before the first record or after the last one
  // the cursor still stands on that record, which is the one changed.
  if (FCursor.CrackResult() == KELVOR_NOCURRREC)
    FCursor.FDataDirectory.DataEngine().RaiseError(KELVOR_NOCURRREC, FCursor.ErrorContext());
  // The old record's BLOB values served the triggers only.
  struct TReleaseLast {
    TLocalCursor& Cursor;
    ~TReleaseLast() {
      if (!Cursor.FSuppressTriggers) Cursor.ReleaseRecordBlobs(Cursor.FLastRecord->Buffer(), true);
    }
  } releaseLast{FCursor};
  TRecordChange::Run(
      *this, etUpdate, RecordBuffer,
      [&] {
        const int32_t number = FCursor.PhysicalRecordNumber();
        RunTrigger(ttBeforeUpdate, number, RecordBuffer, FCursor.FLastRecord->Buffer());
        return number;
      },
      [&](TRecordChange& Change) { ModifyBody(Change, RecordBuffer, Options); },
      [&] {
        if (!Options.RefreshFilter) {
          KeepRangeBounds();
          return;
        }
        FCursor.RefreshRangeAndFilterUpdate(true, FCursor.FCurrentRecord->Buffer(),
                                            FCursor.FLastRecord->Buffer());
        FCursor.FPosition.AtBOF = false;
        FCursor.FPosition.AtEOF = false;
        FCursor.RepositionCurrentRecord();
      });
  uint8_t* const updated = FCursor.ScratchBuffer().Buffer();
  RunTrigger(ttAfterUpdate, GetRecordNo(updated), updated, FCursor.FLastRecord->Buffer());
  // Only a change that went through forgets the edit: a retry starts from it.
  ClearRecordBytes(*FCursor.FLastRecord);
}

void TCursorRecordChanges::ModifyBody(TRecordChange& Change, uint8_t* RecordBuffer,
                                      const TModifyOptions& Options) {
  const bool pessimistic = FCursor.DataSession().LockProtocol() == lpPessimistic;
  const int32_t editNumber = GetRecordNo(FCursor.FLastRecord->Buffer());
  // The record to change: the edit's, or without one the record the cursor
  // stands on (or beside, on a crack) as the change is asked for.
  const int32_t asked = editNumber != 0 ? editNumber : FCursor.PhysicalRecordNumber();
  int32_t number = 0;
  for (uint32_t tries = 0;;) {
    Change.Begin();
    // The write lock's refresh may have moved the cursor off a record others
    // deleted: it must still stand on that record, never on the neighbour
    // the refresh found in its place.
    if (FCursor.CrackResult() == KELVOR_NOCURRREC)
      FCursor.FDataDirectory.DataEngine().RaiseError(KELVOR_KEYORRECDELETED, FCursor.ErrorContext());
    number = FCursor.PhysicalRecordNumber();
    if (asked != 0 && asked != number)
      FCursor.FDataDirectory.DataEngine().RaiseError(KELVOR_KEYORRECDELETED, FCursor.ErrorContext());
    if (!FCursor.LocksApply()) break;
    if (!pessimistic && editNumber != 0 &&
        FCursor.RecordDiffers(FCursor.FLastRecord->Buffer(), FCursor.FCurrentRecord->Buffer()))
      FCursor.FDataDirectory.DataEngine().RaiseError(KELVOR_KEYORRECDELETED, FCursor.ErrorContext());
    if (FCursor.FDataTable->Locks().CheckForRecordLock(number)) {
      // The edit's lock: given back at the end when asked.
      if (pessimistic && Options.UnlockIt) Change.AdoptRecordLock(number);
      break;
    }
    // Optimistic, or an update without an edit start: locked for the write.
    if (Change.LockWithoutWaiting(number, tries)) break;
  }

  const size_t size = FCursor.PhysicalRecordSize();
  uint8_t* scratch = FCursor.ScratchBuffer().Buffer();
  std::memset(scratch, 0, size);
  std::memcpy(scratch, RecordBuffer, std::min<size_t>(size, FCursor.FFields.RecordSize()));
  PutRecordNo(scratch, number);
  FCursor.CheckRecordValidity(scratch);
  if (!FCursor.FSuppressRecordIDs) PutRecordID(scratch, GetRecordID(FCursor.FCurrentRecord->Buffer()));
  if (!FCursor.FCachedUpdates && FCursor.FRowHashes != TLocalCursor::TRowHashes::Deferred)
    PutRecordHash(scratch, FCursor.CalcRecordHash(scratch));
  if (!Options.SkipKeyChecks) CheckUniqueKeys(scratch, FCursor.FCurrentRecord->Buffer());

  std::vector<uint8_t> before(size);
  {
    TPinnedRecord record;
    TRecordChange::FetchStored(FCursor, number, record);
    if (record->Status() == rsDeleted)
      FCursor.FDataDirectory.DataEngine().RaiseError(KELVOR_KEYORRECDELETED, FCursor.ErrorContext());
    std::memcpy(before.data(), record->Buffer(), size);
    // A BLOB field the caller did not open keeps the stored value, never an
    // old copy's chain.
    if (FCursor.BlobFieldCount() > 0)
      TRecordChange::TieBlobsToSlot(FCursor, scratch, number, before.data(), true);
    // The slot keeps its stored OriginalNumber.
    std::memcpy(scratch + kRecordNumberOffset, before.data() + kRecordNumberOffset, 4);
    FChangeSteps.RecordWritten(number, before.data(), size);
    record->CopyBuffer(scratch);
    if (FCursor.FCachedUpdates) record->SetStatus(rsCachedUpdate);
    FCursor.SetRecordID(record->Buffer(), true);
    std::memcpy(scratch, record->Buffer(), size);
  }

  bool indexChanged = false;
  TKeyBuffer oldKey{};
  TKeyBuffer newKey{};
  FCursor.AssertMayChangeTree();
  for (int32_t slot = FCursor.FPrimaryKeysDeferred ? 1 : 0; slot <= FCursor.IndexCount(); ++slot) {
    TSlotTree& tree = UpkeepTree(static_cast<uint8_t>(slot));
    BuildRecordKey(tree.Key(), before.data(), FCursor.PhysicalRecordSize(), oldKey.data());
    BuildRecordKey(tree.Key(), scratch, FCursor.PhysicalRecordSize(), newKey.data());
    if (std::memcmp(oldKey.data(), newKey.data(), tree.KeySize()) == 0) continue;
    tree.ChangeKey(oldKey.data(), newKey.data(), number);
    FChangeSteps.KeyChanged(static_cast<uint8_t>(slot), oldKey.data(), newKey.data(), tree.KeySize(), number);
    indexChanged = true;
  }
  const bool wordsChanged = FCursor.UpdateRecordTextWords(scratch, before.data(), number);
  FChangeSteps.TextWords(TTextStep::tsUpdated, scratch, before.data(), size);
  indexChanged = indexChanged || wordsChanged;

  const bool blobHeader = FCursor.BlobFieldCount() > 0 && TRecordChange::WriteBlobs(FCursor, number, scratch);

  Change.FlushStarting();
  FCursor.FlushBuffers({.ForceFlush = false,
                        .ForceDataHeader = true,
                        .ForceIndexHeader = indexChanged,
                        .ForceBlobHeader = blobHeader});

  PutRecordNo(scratch, number);
  std::memcpy(FCursor.FCurrentRecord->Buffer(), scratch, size);
}

// ---- Delete ----------------------------------------------------------------------------------------

void TCursorRecordChanges::DeleteRecord(uint8_t* RecordBuffer, bool RefreshFilter) {
  assert(!FCursor.FPrimaryKeysDeferred && "a record changes before its primary key is in");
  FCursor.CheckNotReadOnly();
  // As for an update: only a cursor without any record has none to delete.
  if (FCursor.CrackResult() == KELVOR_NOCURRREC) {
    if (RecordBuffer != nullptr) FCursor.ClearRecord(RecordBuffer);
    FCursor.FDataDirectory.DataEngine().RaiseError(KELVOR_NOCURRREC, FCursor.ErrorContext());
  }
  // FLastRecord (the record that goes) and its BLOB values serve the
  // triggers only.
  struct TEndDelete {
    TLocalCursor& Cursor;
    ~TEndDelete() {
      if (!Cursor.FSuppressTriggers) Cursor.ReleaseRecordBlobs(Cursor.FLastRecord->Buffer(), true);
      ClearRecordBytes(*Cursor.FLastRecord);
    }
  } endDelete{FCursor};
  int32_t number = 0;
  TRecordChange::Run(
      *this, etDelete, RecordBuffer,
      [&] {
        FCursor.FLastRecord->Copy(*FCursor.FCurrentRecord);
        // By its physical number, also in a cached-updates cursor (whose
        // copy carries the real table's number there).
        PutRecordNo(FCursor.FLastRecord->Buffer(), FCursor.PhysicalRecordNumber());
        number = GetRecordNo(FCursor.FLastRecord->Buffer());
        RunTrigger(ttBeforeDelete, number, FCursor.FCurrentRecord->Buffer(), FCursor.FLastRecord->Buffer());
        return number;
      },
      [&](TRecordChange& Change) { DeleteBody(Change, RecordBuffer); },
      [&] {
        if (!RefreshFilter) {
          KeepRangeBounds();
          return;
        }
        FCursor.RefreshRangeAndFilterDelete(
            true, RecordBuffer != nullptr ? RecordBuffer : FCursor.FLastRecord->Buffer());
        FCursor.RepositionCurrentRecord();
      });
  uint8_t* const gone = FCursor.ScratchBuffer().Buffer();
  FCursor.ClearRecord(gone);
  PutRecordNo(gone, number);
  RunTrigger(ttAfterDelete, number, gone, FCursor.FLastRecord->Buffer());
}

void TCursorRecordChanges::DeleteBody(TRecordChange& Change, uint8_t* RecordBuffer) {
  const int32_t number = GetRecordNo(FCursor.FLastRecord->Buffer());
  for (uint32_t tries = 0;;) {
    Change.Begin();
    if (!FCursor.LocksApply()) break;
    if (FCursor.FDataTable->Locks().CheckForRecordLock(number)) {
      // The edit's lock goes with the record.
      Change.AdoptRecordLock(number);
      break;
    }
    if (Change.LockWithoutWaiting(number, tries)) break;
  }
  const size_t size = FCursor.PhysicalRecordSize();
  std::vector<uint8_t> before(size);
  {
    TPinnedRecord record;
    if (number < 1 || number > FAccess.PhysicalRecordsUsed() ||
        !FAccess.FetchRecord(number, record, {.CachedUpdates = FCursor.FCachedUpdates, .Reading = false}))
      FCursor.FDataDirectory.DataEngine().RaiseError(KELVOR_KEYORRECDELETED, FCursor.ErrorContext());
    // The record as the caller read it must still be the stored one.
    const uint8_t* copy = RecordBuffer != nullptr ? RecordBuffer : FCursor.FLastRecord->Buffer();
    if (record->Status() == rsDeleted ||
        (!FCursor.FExclusive && FCursor.RecordDiffers(copy, record->Buffer())))
      FCursor.FDataDirectory.DataEngine().RaiseError(KELVOR_KEYORRECDELETED, FCursor.ErrorContext());
    std::memcpy(before.data(), record->Buffer(), size);
  }

  TKeyBuffer key;  // each key written whole (its key size) before use
  FCursor.AssertMayChangeTree();
  for (int32_t slot = FCursor.FPrimaryKeysDeferred ? 1 : 0; slot <= FCursor.IndexCount(); ++slot) {
    TSlotTree& tree = UpkeepTree(static_cast<uint8_t>(slot));
    BuildRecordKey(tree.Key(), before.data(), FCursor.PhysicalRecordSize(), key.data());
    tree.RemoveKey(key.data());
    FChangeSteps.KeyRemoved(static_cast<uint8_t>(slot), key.data(), tree.KeySize(), number);
  }
  FCursor.DecTableRecordCount();
  FChangeSteps.CountMoved(-1);

  FChangeSteps.RecordFreed(number, before.data(), size);
  if (FCursor.BlobFieldCount() > 0) TRecordChange::RetireKeptValues(FCursor, before.data());
  // The words go with the values as they were (the emptied BLOB values
  // still hold their old bytes).
  bool blobHeader = false;
  if (FCursor.BlobFieldCount() > 0) {
    TRecordChange::DeleteBlobs(FCursor, number);
    FCursor.RemoveRecordTextWords(before.data());
    FChangeSteps.TextWords(TTextStep::tsRemoved, nullptr, before.data(), size);
    blobHeader = TRecordChange::WriteBlobs(FCursor, number, FCursor.FCurrentRecord->Buffer());
  } else {
    FCursor.RemoveRecordTextWords(before.data());
    FChangeSteps.TextWords(TTextStep::tsRemoved, nullptr, before.data(), size);
  }
  TPinnedRecord record;
  TRecordChange::FetchStored(FCursor, number, record);
  FCursor.FreeRecordSlot(*record);
  std::memcpy(FCursor.FCurrentRecord->Buffer(), record->Buffer(), size);
  record.Release();

  Change.FlushStarting();
  FCursor.FlushBuffers({.ForceFlush = false,
                        .ForceDataHeader = true,
                        .ForceIndexHeader = true,
                        .ForceBlobHeader = blobHeader});
  PutRecordNo(FCursor.FCurrentRecord->Buffer(), number);
}

// ---- Cancel ----------------------------------------------------------------------------------------

void TCursorRecordChanges::CancelRecord() {
  const int32_t number = GetRecordNo(FCursor.FLastRecord->Buffer());
  if (FCursor.LocksApply() && FCursor.DataSession().LockProtocol() == lpPessimistic && number != 0 &&
      FCursor.FDataTable->Locks().CheckForRecordLock(number))
    FCursor.UnlockRecord(number);
  ClearRecordBytes(*FCursor.FLastRecord);
}

}  // namespace kelvor
