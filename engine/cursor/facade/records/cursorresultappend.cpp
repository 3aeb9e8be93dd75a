// Appends to a result table that only its statement sees: its rows go in
// while its primary keys wait (DeferPrimaryKeys), one after the other into
// never-used slots, and nothing else reads, locks or changes the table until
// the build. Such an append writes the record and keeps its key, without the
// machinery a shared table's change needs (locks, the steps noted to take a
// failed change back, the trigger's old record, the flush).
#include <cassert>
#include <cstring>

#include "cursor/base/recordbytes.h"
#include "cursor/facade/localcursor.h"
#include "cursor/facade/records/cursorrecordchanges.h"
#include "cursor/keys/keybuilder.h"
#include "foundation/base/fieldtypes.h"
#include "foundation/database/keptblobvalues.h"

namespace kelvor {

bool TCursorRecordChanges::AppendsUnshared(const TAppendOptions& Options) const {
  // The slot must be a never-used one (no free chain to take from, no chain
  // of an old record to tie), no key but the waiting primary one, no BLOB
  // value open (small memos are kept beside the rows).
  return FCursor.FPrimaryKeysDeferred && FCursor.FSuppressTriggers && !Options.RefreshFilter &&
         FCursor.FExclusive && FCursor.FTemporary && FCursor.FDataTable != nullptr && !FCursor.LocksApply() &&
         !FCursor.FCachedUpdates && !FCursor.InTransaction() && FCursor.IndexCount() == 0 &&
         FCursor.FBlobs.Buffers().Count() == 0 && !FCursor.HasTextIndexFields() &&
         FCursor.NextFreeRecordNumber() > FAccess.DataFile().IOBlocksUsed();
}

void TCursorRecordChanges::AppendUnshared(uint8_t* RecordBuffer, const TAppendOptions& Options) {
  assert(AppendsUnshared(Options));
  // As after any insert, the old record of an edit left behind is gone. (The
  // primary key's definition was checked when the wait began: nothing
  // changes it before the build.)
  std::memset(FCursor.FLastRecord->Buffer(), 0, static_cast<size_t>(FCursor.FLastRecord->Size()));
  // The record as every insert makes it, checked and keyed before the slot
  // is taken: once the slot is in the file nothing below raises, so a failure
  // leaves the table as it was.
  const size_t size = FCursor.PhysicalRecordSize();
  uint8_t* scratch = MakeInsertedRecord(RecordBuffer, Options);
  TKeyBuffer key;  // written whole (its key size) before use
  if (FCursor.FDeferredKeysKept)
    BuildRecordKey(UpkeepTree(kPrimaryIndexSlot).Key(), scratch, size, key.data());

  // The BLOB fields as an insert into a never-used slot leaves them: a value
  // kept beside the rows since the last write stays (and is owned by the
  // record below); any other names no value of this record (a chain copied
  // from another record's bytes), and a handle is refused as no value is open.
  TKeptBlobValues& kept = FCursor.FDataTable->KeptBlobValues();
  bool ownsKept = false;
  if (FCursor.BlobFieldCount() > 0) {
    FCursor.ForFieldPositions(FCursor.FieldPositions().Blob, [&](uint16_t Position) {
      const TFieldDefinition* field = FCursor.GetPhysicalFieldDefinition(Position);
      if (field == nullptr || field->DataType != fldBlob) return;
      uint8_t* bytes = scratch + field->Offset;
      const int32_t value = recordbytes::LoadInt32(bytes + 1);
      if (value < 0) FCursor.RaiseBlobError(KELVOR_INVALIDBLOBHANDLE, field);
      if (value == 0 && bytes[0] != 0 && kept.Unsettled(GetBlobSignature(*field, scratch))) {
        ownsKept = ownsKept || bytes[0] == 1;
        return;
      }
      std::memset(bytes, 0, 9);
    });
  }

  TPinnedRecord record;
  FCursor.NewRecordSlot(record);
  const int32_t number = record->Number();
  record->CopyBuffer(scratch);
  FCursor.IncTableRecordCount();
  if (FCursor.FFields.HasAutoIncFields()) FCursor.SetAutoIncFields(record->Buffer(), true);
  FCursor.SetRecordID(record->Buffer(), true);
  record.Release();
  if (ownsKept) {
    FCursor.ForFieldPositions(FCursor.FieldPositions().Blob, [&](uint16_t Position) {
      const TFieldDefinition* field = FCursor.GetPhysicalFieldDefinition(Position);
      if (field == nullptr || field->DataType != fldBlob || scratch[field->Offset] != 1) return;
      kept.Own(GetBlobSignature(*field, scratch), number, GetRecordID(scratch), field->Offset);
    });
  }
  kept.Settle();

  StandOnInserted(RecordBuffer, scratch, number);
  FCursor.KeepDeferredKey(key.data(), number);
}

}  // namespace kelvor
