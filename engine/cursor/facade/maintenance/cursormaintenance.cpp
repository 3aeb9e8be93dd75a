// Whole-table operations of a cursor that neither restructure nor repair:
// create, delete, rename, empty, the file moves around rebuilds, and the
// small table-level queries and index-definition setters. Optimising and
// copying live in cursorcopy.cpp.
#include "cursor/facade/maintenance/cursormaintenance.h"

#include <algorithm>
#include <cassert>
#include <cstring>
#include <exception>
#include <vector>

#include "cursor/base/recordbytes.h"
#include "cursor/facade/localcursor.h"
#include "foundation/base/fieldtypes.h"
#include "foundation/base/memory.h"
#include "foundation/base/scopedrelease.h"
#include "foundation/engine/dataengine.h"

namespace kelvor {

// ---- Opening for an operation ----------------------------------------------------------------

TLocalCursor::TOpenScope::TOpenScope(TLocalCursor& Cursor) : FCursor(Cursor), FOpened(!Cursor.IsOpen()) {
  // FOpened was set from the cursor's state before this open, so a cursor the caller had open
  // already is neither opened again nor closed by the scope.
  if (FOpened) FCursor.OpenCursor();
}

// Closes only if Close has not run, as happens when an operation throws. The close's own error
// stops here, because a throw that leaves a destructor during unwinding ends the program. An
// operation that must report a failed close therefore calls Close itself.
TLocalCursor::TOpenScope::~TOpenScope() {
  try {
    if (FOpened) FCursor.CloseCursor();
  } catch (...) {
    // An error is already on its way out (Close is the normal way).
  }
}

void TLocalCursor::TOpenScope::Close() {
  if (!FOpened) return;
  // Cleared before the close, so that a CloseCursor that throws is not tried a second time by the
  // destructor.
  FOpened = false;
  FCursor.CloseCursor();
}

// ---- Create ---------------------------------------------------------------------------------

void TCursorMaintenance::CreateTable(const TCreateTableRequest& Request) {
  FCursor.CheckTransaction();
  FCursor.CheckExclusive();
  FCursor.CheckNotReadOnly();
  TTableCreateParams params = Request.Table;
  // The sizes are rounded in the copy, so the caller's request stays as given; 4097 becomes 4104,
  // and 4096 stays.
  params.IndexPageSize = RoundUpToMultiple(params.IndexPageSize, 8);
  params.BlobBlockSize = RoundUpToMultiple(params.BlobBlockSize, 8);
  // Every slot, the ones not given zeroed, completed in place.
  const bool textGiven = params.IndexDefinitions.size() > kTextIndexSlot;
  // textGiven has to be read before this resize: afterwards the size is kIndexSlotCount whatever
  // the caller passed, and a text slot that was given could no longer be told from one just added.
  params.IndexDefinitions.resize(kIndexSlotCount);
  if (!textGiven) MakeEmptyTextIndex(params.IndexDefinitions[kTextIndexSlot]);
  FCursor.ValidateDefinitions(params.LocaleID, params.Encrypted, params.Password, params.IndexPageSize,
                              params.BlobBlockSize, params.FieldDefinitions, params.IndexCount,
                              TIndexDefinitionSlots(params.IndexDefinitions.data(), kIndexSlotCount), false);
  params.UseTemporaryFlag = FCursor.FTemporary;
  params.IsResultSet = FCursor.FResultSet;
  // The check comes before the create, so a refused request leaves the existing table's files
  // alone.
  if (!Request.Overwrite &&
      FCursor.FDataDirectory.DataTableExists(FCursor.FTableName, false, FCursor.FTemporary))
    FCursor.FDataDirectory.DataEngine().RaiseError(KELVOR_TABLEEXISTS, FCursor.ErrorContext());

  TDirectoryTable& created =
      FCursor.FDataDirectory.CreateDataTable(FCursor.FTableName, params, FCursor.FTemporary, FCursor.FErrorTableName);
  // The directory hands back its general table type. If the object is not a TDataTable the cast
  // gives null, and the table is then closed through the returned reference, since the cursor
  // holds no pointer to it.
  FCursor.FDataTable = dynamic_cast<TDataTable*>(&created);
  if (FCursor.FDataTable == nullptr) {
    FCursor.FDataDirectory.CloseDataTable(&created, {.FreeIfTemporary = true,
                                                     .IsResultSet = FCursor.FResultSet,
                                                     .IsSourceTable = FCursor.FSourceTable,
                                                     .IsSystemOpen = FCursor.FSystemOpen});
    FCursor.FDataDirectory.DataEngine().RaiseError(KELVOR_HEADERCORRUPT, FCursor.ErrorContext());
  }
  OpenCreatedTable(Request);
}

// Takes the place of CreateTable when the table already exists: only the pointer is set, and
// OpenCreatedTable does the rest. If that fails, the table passed in is closed as well, so the
// caller must not go on using it.
void TCursorMaintenance::OpenKeptTable(TDataTable& Table, const TCreateTableRequest& Request) {
  FCursor.CheckTransaction();
  assert(!FCursor.FIsOpen && FCursor.FDataTable == nullptr);
  FCursor.FDataTable = &Table;
  OpenCreatedTable(Request);
}

// Brings an open cursor on a temporary result table back to the state of a newly opened one,
// without a close and open. State is reset member by member, so a new cursor member that must not
// carry over into the next run needs its reset here too.
void TCursorMaintenance::RenewKeptTable(const TCreateTableRequest& Request) {
  FCursor.CheckTransaction();
  assert(FCursor.CanStayOpenKept() && FCursor.FTemporary && FCursor.FResultSet);
  // A cursor that is only partly reset must not stay in use, so an error in the steps below closes
  // it. An error from that close is dropped, and the first one reaches the caller.
  TUndoOnError close([this] {
    try {
      FCursor.CloseCursor(true);
    } catch (...) {
    }
  });
  // The options a caller may set, as the member initializers give them.
  FCursor.FReadOnly = false;
  FCursor.FSuppressRecordIDs = false;
  FCursor.FSuppressTriggers = false;
  FCursor.FNoCursorChangeDetection = false;
  FCursor.FServerSynched = true;
  FCursor.FRecordsToRead = 1;
  FCursor.FRowHashes = TLocalCursor::TRowHashes::Stored;
  // What a close drops, and what a new cursor starts its numbering from.
  FCursor.FCallbacks.Clear();
  FCursor.FTransfer.SetCacheErrorCallback(nullptr, nullptr);
  FCursor.FCallbackRecordObject.reset();
  FCursor.FCacheCallbackRecordObject.reset();
  FCursor.FBlobs.Buffers().Restart();
  FCursor.FFilters.Restart();
  FCursor.FFilter.Bitmap.SetBitCount(0);
  FCursor.FFilter.RangeBitmap.SetBitCount(0);
  FCursor.FPath = TDescentPath{};
  FCursor.FValues.Restart();
  FCursor.FTotalReadAheads = 0;
  FCursor.FTotalSizeReadAheads = 0;
  FCursor.FAccess.SetReadAheadBlocks(0);
  // The buffers' bytes and flags as new ones have them.
  for (TRecord* record : {FCursor.FCurrentRecord.get(), FCursor.FLastRecord.get(), FCursor.FScratchRecord.get()})
    if (record != nullptr) record->Initialize(0);
  FCursor.FPosition.CurrentPage->Initialize(kNoIndexSlot);
  // Then the open's own steps (OpenCursor) on the emptied table.
  FCursor.FFields.DropDefinitions();
  // No index is chosen and the key is empty until the table has been taken over; the primary index
  // is selected after that, and the ranges, filters and position follow from it.
  FCursor.FIndexPos = kNoIndexChosen;
  FCursor.FKey.Clear(kNoIndexChosen);
  FCursor.DropUpkeepKeys();
  FCursor.TakeOverTable();
  {
    // One read scope covers the index switch, the rebuild and the move to the start; the inner
    // block ends it before the text parameters are set.
    TLocalCursor::TReadScope read(FCursor);
    FCursor.SwitchIndexPos(kPrimaryIndexSlot);
    FCursor.RebuildRangeAndFilters();
    FCursor.SetToBegin();
  }
  TakeRequestTextParams(Request);
  close.Done();
}

// Each of the three is chosen by itself: a request with only stop words gets those, with the
// engine's space and include characters. A stop word list that is given but empty still counts as
// given, while an empty character set means the default.
void TCursorMaintenance::TakeRequestTextParams(const TCreateTableRequest& Request) {
  const TTextIndexParams& defaults = FCursor.EngineDefaultTextParams();
  const TCharSet none{};
  FCursor.SetTextIndexParams(
      Request.TextStopWords != nullptr ? Request.TextStopWords : &defaults.StopWords,
      Request.TextSpaceChars != none ? Request.TextSpaceChars : defaults.SpaceChars,
      Request.TextIncludeChars != none ? Request.TextIncludeChars : defaults.IncludeChars);
}

// The undo has two cases. Once the cursor is open, CloseCursor cleans up; if the open failed
// earlier, only the table is attached and is closed through the directory.
void TCursorMaintenance::OpenCreatedTable(const TCreateTableRequest& Request) {
  TUndoOnError undo([&] {
    try {
      if (FCursor.FIsOpen) {
        FCursor.CloseCursor(false);
      } else if (FCursor.FDataTable != nullptr) {
        TDataTable* table = FCursor.FDataTable;
        // Detached before the close, so the cursor does not keep a pointer to the table even if
        // the close throws.
        FCursor.FDataTable = nullptr;
        FCursor.FDataDirectory.CloseDataTable(table, {.IsResultSet = FCursor.FResultSet,
                                                      .IsSourceTable = FCursor.FSourceTable,
                                                      .IsSystemOpen = FCursor.FSystemOpen});
      }
    } catch (...) {
    }
  });
  // The cursor opens on the table the create made.
  FCursor.OpenCursor(false, true);
  TakeRequestTextParams(Request);
  // A statement's temporary result keeps them in memory, as emptying it
  // before each run does: the close writes them unless it frees the table.
  if (!Request.OpenAfterCreate)
    FCursor.CloseCursor(false);
  else if (!(FCursor.FResultSet && FCursor.FTemporary))
    FCursor.WriteTextIndexParams();
  // Reached only after the close or the parameter write, so a failure in either still runs the
  // undo.
  undo.Done();
}

// ---- Delete and rename --------------------------------------------------------------------------

void TCursorMaintenance::CheckClosedTable() {
  FCursor.CheckTransaction();
  FCursor.CheckNotOpen();
  // The header read refuses a missing, damaged or foreign table before any
  // file is touched.
  TDataHeader header{};
  // Header and password are read only for the errors the read raises; both are dropped on return.
  AnsiString password;
  FCursor.GetDataHeader(header, password);
}

void TCursorMaintenance::DeleteTable() {
  CheckClosedTable();
  FCursor.FDataDirectory.DeleteDataTable(FCursor.FTableName);
}

void TCursorMaintenance::RenameTable(const AnsiString& NewTableName) {
  CheckClosedTable();
  FCursor.FDataDirectory.RenameDataTable(FCursor.FTableName, FCursor.FDataDirectory, NewTableName, false);
}

// ---- Empty ----------------------------------------------------------------------------------------

void TCursorMaintenance::EmptyTable() {
  FCursor.CheckTransaction();
  FCursor.CheckExclusive();
  FCursor.CheckNotReadOnly();
  // Opens a closed cursor for the operation. An error before Close leaves the closing to the
  // scope's destructor.
  TLocalCursor::TOpenScope open(FCursor);
  // The full-text parameters live in index pages that are about to go: they
  // are kept in memory and written back when the cursor closes.
  FCursor.GetTextIndexParams();
  FCursor.FreeAllBlobs(true);
  FCursor.FDataTable->EmptyTable();
  // Makes the next close write the parameters. If the cursor was open before the call, Close below
  // does nothing and they wait in memory for the caller's close.
  FCursor.FTextParamsDirty = true;
  FCursor.RebuildRangeAndFilters();
  FCursor.SetToBegin();
  open.Close();
}

void TCursorMaintenance::EmptyIndex() {
  // Without an attached table this does nothing and reports no error, as do the two index file
  // moves below.
  if (FCursor.FDataTable != nullptr) FCursor.FDataTable->EmptyIndex();
}

// ---- File moves around rebuilds ----------------------------------------------------------------

void TCursorMaintenance::InternalBackupTable() {
  // Directory and name are the same on both sides, so only the last argument tells this call from
  // a plain rename. Unlike RenameTable, it makes no checks of its own.
  FCursor.FDataDirectory.RenameDataTable(FCursor.FTableName, FCursor.FDataDirectory, FCursor.FTableName,
                                         true);
}

void TCursorMaintenance::InternalRestoreTable(TDataDirectory& ActualDataDirectory,
                                              const AnsiString& ActualTableName) {
  FCursor.FDataDirectory.RenameDataTable(FCursor.FTableName, ActualDataDirectory, ActualTableName, false);
}

void TCursorMaintenance::InternalBackupIndex(TDataDirectory& TempDataDirectory) {
  if (FCursor.FDataTable != nullptr) FCursor.FDataTable->InternalBackupIndex(TempDataDirectory);
}

void TCursorMaintenance::InternalRestoreIndex(TDataDirectory& TempDataDirectory, bool RemoveOnly,
                                              bool RemoveBackup) {
  if (FCursor.FDataTable != nullptr)
    FCursor.FDataTable->InternalRestoreIndex(TempDataDirectory, RemoveOnly, RemoveBackup);
}

// ---- Queries --------------------------------------------------------------------------------------

bool TCursorMaintenance::IndexExists(const AnsiString& NewName) const {
  return FCursor.FDataTable != nullptr && FCursor.FDataTable->IndexFile().IndexExists(NewName);
}

// Adds up, in bytes, the blocks of the values the records point to and the blocks in the free
// chain. A fetch that returns false means the count can no longer be relied on, so it starts again
// from zero.
int64_t TCursorMaintenance::GetBlobSpaceUsed() {
  if (FCursor.FDataTable == nullptr || !FCursor.FAccess.HasBlobFile()) return 0;
  std::vector<const TFieldDefinition*> blobFields;
  for (uint16_t position = 1; position <= FCursor.PhysicalFieldCount(); ++position) {
    const TFieldDefinition* field = FCursor.GetPhysicalFieldDefinition(position);
    if (field != nullptr && field->DataType == fldBlob) blobFields.push_back(field);
  }
  if (blobFields.empty()) return 0;
  for (int32_t attempt = 0;; ++attempt) {
    // Taken anew for each attempt, so the scope is released between two counts.
    TLocalCursor::TReadScope read(FCursor);
    const int64_t blockSize = FCursor.FDataTable->BlobBlockSize();
    const int64_t payload = blockSize - BlockHeaderSize;
    const int32_t blocksUsed = FCursor.FAccess.PhysicalBlocksUsed();
    int64_t used = 0;
    bool changed = false;
    std::vector<uint8_t> record(FCursor.PhysicalRecordSize());
    for (int32_t number = 1; number <= FCursor.FAccess.PhysicalRecordsUsed() && !changed; ++number) {
      {
        TPinnedRecord pinned;
        if (!FCursor.FAccess.FetchRecord(
                number, pinned,
                {.ReadAhead = true, .Direction = rdForward, .CachedUpdates = FCursor.FCachedUpdates})) {
          changed = true;
          break;
        }
        // The record is copied so that its pin ends with this block, before any BLOB block is
        // fetched.
        std::memcpy(record.data(), pinned->Buffer(), record.size());
      }
      for (const TFieldDefinition* field : blobFields) {
        // The byte at the field's offset is zero for NULL; the number of the value's first block
        // follows it. A number of zero means no block, and one beyond the blocks used is damage,
        // which raises at once instead of counting again.
        if (record[field->Offset] == 0) continue;
        const int32_t first = recordbytes::LoadInt32(record.data() + field->Offset + 1);
        if (first == 0) continue;
        if (first < 0 || first > blocksUsed) FCursor.FAccess.RaiseError(KELVOR_MEMOCORRUPT);
        TPinnedBlock block;
        if (!FCursor.FAccess.FetchBlock(first, false, 1, block)) {
          changed = true;
          break;
        }
        const int64_t length = std::max<int32_t>(0, block->TotalLength());
        // Whole blocks are counted from the length in the first block, without walking the value's
        // chain. With blocks of 512 bytes and a payload of 500, a length of 1200 gives (1200 +
        // 499) / 500 = 3 blocks, or 1536 bytes; a length of 0 adds nothing.
        used += (length + payload - 1) / payload * blockSize;
      }
    }
    // The free chain: a block count walked with its links checked.
    int32_t free = FCursor.FAccess.FreeBlockHead();
    // The chain ends at 0 or at the number just past the last block. The walked count stops a
    // chain that runs in a circle: with 3 blocks used and links 2, 3, 2, the fourth step has
    // walked = 3 and raises.
    for (int32_t walked = 0; !changed && free != blocksUsed + 1 && free != 0; ++walked) {
      if (free < 1 || free > blocksUsed || walked >= blocksUsed)
        FCursor.FAccess.RaiseError(KELVOR_MEMOCORRUPT);
      TPinnedBlock block;
      if (!FCursor.FAccess.FetchBlock(free, false, 1, block)) {
        changed = true;
        break;
      }
      used += blockSize;
      free = block->NextNumber();
    }
    if (!changed) return used;
    // The first pass is attempt 0, so the error comes after 65 passes that all had to be dropped.
    if (attempt >= 64) FCursor.FAccess.RaiseError(KELVOR_MEMOCORRUPT);
  }
}

// ---- Positioning on another cursor's record ---------------------------------------------------

void TLocalCursor::SetToDataCursor(TDataCursor& Source) {
  const uint8_t* sourceRecord = Source.CurrentRecordBuffer();
  TReadScope read(*this);
  bool found = false;
  // A source with no current record, or one at both ends at once because it is empty, goes
  // straight to the not found error.
  if (sourceRecord != nullptr && !(Source.IsBOF() && Source.IsEOF())) {
    if (IsPhysicalNavigation()) {
      const int32_t number = Source.PhysicalRecordNumber();
      SetPhysicalPosition(number);
      RefreshCurrentRecord(rdNone);
      VerifyCurrentRecord(rdForward);
      // Refreshing and verifying can leave the cursor on another record, so the number is compared
      // afterwards; 0 never counts as found.
      found = number != 0 && PhysicalRecordNumber() == number;
    } else {
      TKeyBuffer key{};
      // The key is built with this cursor's active index from the source's buffer, so both cursors
      // must share the same record layout.
      GetKeyValues(sourceRecord, key.data());
      found = SeekKey(key.data(), true, false);
      RefreshCurrentRecord(rdNone);
      VerifyCurrentRecord(rdForward);
      // A successful seek is not enough, since the record may have changed before the refresh; the
      // record now current must still carry the key.
      found = found && CompareCurrentRecordToKey(key.data(), FKey.KeySize);
    }
  }
  if (!found) FDataDirectory.DataEngine().RaiseError(KELVOR_RECNOTFOUND, ErrorContext());
}

// ---- Callbacks ------------------------------------------------------------------------------------

void TLocalCursor::CheckCallbacks(void* NewClientData) {
  FCallbacks.CheckCallbacks(NewClientData);
  for (int32_t i = 0; i < FFilters.Count(); ++i) {
    TFilter& filter = FFilters.At(i);
    // Only callback filters take the new client data; other filters are left as they are.
    if (filter.IsCallbackFilter()) filter.SetClientData(NewClientData);
  }
}

// ---- Index definitions ----------------------------------------------------------------------------

void TLocalCursor::StoreIndexDefinition(uint8_t Slot, const TIndexDefinition& Definition) {
  if (FDataTable == nullptr) return;
  FDataTable->IndexFile().SetIndexDefinition(Slot, Definition);
  // The cursor works with its own loaded form of the active index's definition, so a change to
  // that slot must be loaded again; other slots are loaded when they are selected.
  if (Slot == FIndexPos) LoadKeyDefinition();
}

void TLocalCursor::ReplaceIndexDefinition(uint8_t Slot, const TIndexDefinition& Definition) {
  if (FDataTable == nullptr) return;
  FDataTable->IndexFile().UpdateIndexDefinition(Slot, Definition);
  // The same reload as in StoreIndexDefinition; the two differ only in the index file call they
  // make.
  if (Slot == FIndexPos) LoadKeyDefinition();
}

}  // namespace kelvor
