// Whole-table operations of a cursor that neither restructure nor repair:
// create, delete, rename, empty, the file moves around rebuilds, and the
// small table-level queries and index-definition setters. Optimising and
// copying live in cursorcopy.cpp.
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
  if (FOpened) FCursor.OpenCursor();
}

TLocalCursor::TOpenScope::~TOpenScope() {
  try {
    if (FOpened) FCursor.CloseCursor();
  } catch (...) {
    // An error is already on its way out (Close is the normal way).
  }
}

void TLocalCursor::TOpenScope::Close() {
  if (!FOpened) return;
  FOpened = false;
  FCursor.CloseCursor();
}

// ---- Create ---------------------------------------------------------------------------------

void TLocalCursor::CreateTable(const TCreateTableRequest& Request) {
  CheckTransaction();
  CheckExclusive();
  CheckNotReadOnly();
  TTableCreateParams params = Request.Table;
  params.IndexPageSize = RoundUpToMultiple(params.IndexPageSize, 8);
  params.BlobBlockSize = RoundUpToMultiple(params.BlobBlockSize, 8);
  // Every slot, the ones not given zeroed, completed in place.
  const bool textGiven = params.IndexDefinitions.size() > kTextIndexSlot;
  params.IndexDefinitions.resize(kIndexSlotCount);
  if (!textGiven) MakeEmptyTextIndex(params.IndexDefinitions[kTextIndexSlot]);
  ValidateDefinitions(params.LocaleID, params.Encrypted, params.Password, params.IndexPageSize,
                      params.BlobBlockSize, params.FieldDefinitions, params.IndexCount,
                      TIndexDefinitionSlots(params.IndexDefinitions.data(), kIndexSlotCount), false);
  params.UseTemporaryFlag = FTemporary;
  params.IsResultSet = FResultSet;
  if (!Request.Overwrite && FDataDirectory.DataTableExists(FTableName, false, FTemporary))
    FDataDirectory.DataEngine().RaiseError(KELVOR_TABLEEXISTS, ErrorContext());

  TDirectoryTable& created = FDataDirectory.CreateDataTable(FTableName, params, FTemporary);
  FDataTable = dynamic_cast<TDataTable*>(&created);
  if (FDataTable == nullptr) {
    FDataDirectory.CloseDataTable(&created, {.FreeIfTemporary = true,
                                             .IsResultSet = FResultSet,
                                             .IsSourceTable = FSourceTable,
                                             .IsSystemOpen = FSystemOpen});
    FDataDirectory.DataEngine().RaiseError(KELVOR_HEADERCORRUPT, ErrorContext());
  }
  OpenCreatedTable(Request);
}

void TLocalCursor::OpenKeptTable(TDataTable& Table, const TCreateTableRequest& Request) {
  CheckTransaction();
  assert(!FIsOpen && FDataTable == nullptr);
  FDataTable = &Table;
  OpenCreatedTable(Request);
}

void TLocalCursor::RenewKeptTable(const TCreateTableRequest& Request) {
  CheckTransaction();
  assert(CanStayOpenKept() && FTemporary && FResultSet);
  TUndoOnError close([this] {
    try {
      CloseCursor(true);
    } catch (...) {
    }
  });
  // The options a caller may set, as the member initializers give them.
  FReadOnly = false;
  FSuppressRecordIDs = false;
  FSuppressTriggers = false;
  FNoCursorChangeDetection = false;
  FBlocks.SetServerSynched(true);
  FRecordsToRead = 1;
  FRowHashes = TRowHashes::Stored;
  // What a close drops, and what a new cursor starts its numbering from.
  FCallbacks.Clear();
  FTransfer.SetCacheErrorCallback(nullptr, nullptr);
  FCallbackRecordObject.reset();
  FCacheCallbackRecordObject.reset();
  FBlobs.Buffers().Restart();
  FFilters.Restart();
  FFilter.Bitmap.SetBitCount(0);
  FFilter.RangeBitmap.SetBitCount(0);
  FPath = TDescentPath{};
  FValues.Restart();
  FTotalReadAheads = 0;
  FTotalSizeReadAheads = 0;
  FAccess.SetReadAheadBlocks(0);
  // The buffers' bytes and flags as new ones have them.
  for (TRecord* record : {FCurrentRecord.get(), FLastRecord.get(), FScratchRecord.get()})
    if (record != nullptr) record->Initialize(0);
  FPosition.CurrentPage->Initialize(kNoIndexSlot);
  // Then the open's own steps (OpenCursor) on the emptied table.
  FFields.DropDefinitions();
  FIndexPos = kNoIndexChosen;
  FKey.Clear(kNoIndexChosen);
  DropUpkeepKeys();
  TakeOverTable();
  {
    TReadScope read(*this);
    SwitchIndexPos(kPrimaryIndexSlot);
    RefreshRangeAndFilters();
    SetToBegin();
  }
  TakeRequestTextParams(Request);
  close.Done();
}

void TLocalCursor::TakeRequestTextParams(const TCreateTableRequest& Request) {
  const TTextIndexParams& defaults = EngineDefaultTextParams();
  const TCharSet none{};
  SetTextIndexParams(Request.TextStopWords != nullptr ? Request.TextStopWords : &defaults.StopWords,
                     Request.TextSpaceChars != none ? Request.TextSpaceChars : defaults.SpaceChars,
                     Request.TextIncludeChars != none ? Request.TextIncludeChars : defaults.IncludeChars);
}

void TLocalCursor::OpenCreatedTable(const TCreateTableRequest& Request) {
  TUndoOnError undo([&] {
    try {
      if (FIsOpen) {
        CloseCursor(false);
      } else if (FDataTable != nullptr) {
        TDataTable* table = FDataTable;
        FDataTable = nullptr;
        FDataDirectory.CloseDataTable(
            table, {.IsResultSet = FResultSet, .IsSourceTable = FSourceTable, .IsSystemOpen = FSystemOpen});
      }
    } catch (...) {
    }
  });
  // The cursor opens on the table the create made.
  OpenCursor(false, true);
  TakeRequestTextParams(Request);
  // A statement's temporary result keeps them in memory, as emptying it
  // before each run does: the close writes them unless it frees the table.
  if (!Request.OpenAfterCreate)
    CloseCursor(false);
  else if (!(FResultSet && FTemporary))
    WriteTextIndexParams();
  undo.Done();
}

// ---- Delete and rename --------------------------------------------------------------------------

void TLocalCursor::CheckClosedTable() {
  CheckTransaction();
  CheckNotOpen();
  if (IsRemote()) RaiseRemote();
  // The header read refuses a missing, damaged or foreign table before any
  // file is touched.
  TDataHeader header{};
  AnsiString password;
  GetDataHeader(header, password);
}

void TLocalCursor::DeleteTable() {
  CheckClosedTable();
  FDataDirectory.DeleteDataTable(FTableName);
}

void TLocalCursor::RenameTable(const AnsiString& NewTableName) {
  CheckClosedTable();
  FDataDirectory.RenameDataTable(FTableName, FDataDirectory, NewTableName, false);
}

// ---- Empty ----------------------------------------------------------------------------------------

void TLocalCursor::EmptyTable() {
  CheckTransaction();
  CheckExclusive();
  CheckNotReadOnly();
  TOpenScope open(*this);
  // The full-text parameters live in index pages that are about to go: they
  // are kept in memory and written back when the cursor closes.
  GetTextIndexParams();
  FreeAllBlobs(true);
  FDataTable->EmptyTable();
  FTextParamsDirty = true;
  RefreshRangeAndFilters();
  SetToBegin();
  open.Close();
}

void TLocalCursor::EmptyIndex() {
  if (IsRemote()) RaiseRemote();
  if (FDataTable != nullptr) FDataTable->EmptyIndex();
}

// ---- File moves around rebuilds ----------------------------------------------------------------

void TLocalCursor::InternalBackupTable() {
  if (IsRemote()) RaiseRemote();
  FDataDirectory.RenameDataTable(FTableName, FDataDirectory, FTableName, true);
}

void TLocalCursor::InternalRestoreTable(TDataDirectory& ActualDataDirectory,
                                        const AnsiString& ActualTableName) {
  if (IsRemote()) RaiseRemote();
  FDataDirectory.RenameDataTable(FTableName, ActualDataDirectory, ActualTableName, false);
}

void TLocalCursor::InternalBackupIndex(TDataDirectory& TempDataDirectory) {
  if (IsRemote()) RaiseRemote();
  if (FDataTable != nullptr) FDataTable->InternalBackupIndex(TempDataDirectory);
}

void TLocalCursor::InternalRestoreIndex(TDataDirectory& TempDataDirectory, bool RemoveOnly,
                                        bool RemoveBackup) {
  if (IsRemote()) RaiseRemote();
  if (FDataTable != nullptr) FDataTable->InternalRestoreIndex(TempDataDirectory, RemoveOnly, RemoveBackup);
}

// ---- Queries --------------------------------------------------------------------------------------

bool TLocalCursor::IndexExists(const AnsiString& NewName) const {
  return FDataTable != nullptr && FDataTable->IndexFile().IndexExists(NewName);
}

int64_t TLocalCursor::GetBlobSpaceUsed() {
  if (IsRemote()) RaiseRemote();
  if (FDataTable == nullptr || !FAccess.HasBlobFile()) return 0;
  std::vector<const TFieldDefinition*> blobFields;
  for (uint16_t position = 1; position <= PhysicalFieldCount(); ++position) {
    const TFieldDefinition* field = GetPhysicalFieldDefinition(position);
    if (field != nullptr && field->DataType == fldBlob) blobFields.push_back(field);
  }
  if (blobFields.empty()) return 0;
  for (int32_t attempt = 0;; ++attempt) {
    TReadScope read(*this);
    const int64_t blockSize = FDataTable->BlobBlockSize();
    const int64_t payload = blockSize - BlockHeaderSize;
    const int32_t blocksUsed = FAccess.PhysicalBlocksUsed();
    int64_t used = 0;
    bool changed = false;
    std::vector<uint8_t> record(PhysicalRecordSize());
    for (int32_t number = 1; number <= FAccess.PhysicalRecordsUsed() && !changed; ++number) {
      {
        TPinnedRecord pinned;
        if (!FAccess.FetchRecord(
                number, pinned,
                {.ReadAhead = true, .Direction = rdForward, .CachedUpdates = FCachedUpdates})) {
          changed = true;
          break;
        }
        std::memcpy(record.data(), pinned->Buffer(), record.size());
      }
      for (const TFieldDefinition* field : blobFields) {
        if (record[field->Offset] == 0) continue;
        const int32_t first = recordbytes::LoadInt32(record.data() + field->Offset + 1);
        if (first == 0) continue;
        if (first < 0 || first > blocksUsed) FAccess.RaiseError(KELVOR_MEMOCORRUPT);
        TPinnedBlock block;
        if (!FAccess.FetchBlock(first, false, 1, block)) {
          changed = true;
          break;
        }
        const int64_t length = std::max<int32_t>(0, block->TotalLength());
        used += (length + payload - 1) / payload * blockSize;
      }
    }
    // The free chain: a block count walked with its links checked.
    int32_t free = FAccess.FreeBlockHead();
    for (int32_t walked = 0; !changed && free != blocksUsed + 1 && free != 0; ++walked) {
      if (free < 1 || free > blocksUsed || walked >= blocksUsed) FAccess.RaiseError(KELVOR_MEMOCORRUPT);
      TPinnedBlock block;
      if (!FAccess.FetchBlock(free, false, 1, block)) {
        changed = true;
        break;
      }
      used += blockSize;
      free = block->NextNumber();
    }
    if (!changed) return used;
    if (attempt >= 64) FAccess.RaiseError(KELVOR_MEMOCORRUPT);
  }
}

// ---- Positioning on another cursor's record ---------------------------------------------------

void TLocalCursor::SetToDataCursor(TDataCursor& Source) {
  const uint8_t* sourceRecord = Source.CurrentRecordBuffer();
  TReadScope read(*this);
  bool found = false;
  if (sourceRecord != nullptr && !(Source.IsBOF() && Source.IsEOF())) {
    if (IsPhysicalNavigation()) {
      const int32_t number = Source.PhysicalRecordNumber();
      SetPhysicalPosition(number);
      RefreshCurrentRecord(rdNone);
      VerifyCurrentRecord(rdForward);
      found = number != 0 && PhysicalRecordNumber() == number;
    } else {
      TKeyBuffer key{};
      GetKeyValues(sourceRecord, key.data());
      found = SeekKey(key.data(), true, false);
      RefreshCurrentRecord(rdNone);
      VerifyCurrentRecord(rdForward);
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
    if (filter.IsCallbackFilter()) filter.SetClientData(NewClientData);
  }
}

// ---- Index definitions ----------------------------------------------------------------------------

void TLocalCursor::StoreIndexDefinition(uint8_t Slot, const TIndexDefinition& Definition) {
  if (FDataTable == nullptr) return;
  FDataTable->IndexFile().SetIndexDefinition(Slot, Definition);
  if (Slot == FIndexPos) LoadKeyDefinition();
}

void TLocalCursor::ReplaceIndexDefinition(uint8_t Slot, const TIndexDefinition& Definition) {
  if (FDataTable == nullptr) return;
  FDataTable->IndexFile().UpdateIndexDefinition(Slot, Definition);
  if (Slot == FIndexPos) LoadKeyDefinition();
}

}  // namespace kelvor
