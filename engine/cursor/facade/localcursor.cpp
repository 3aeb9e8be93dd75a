// The cursor object: creation, table names, opening and closing, and the
// logical field definitions.
#include "cursor/facade/localcursor.h"

#include <cassert>
#include <exception>

#include "foundation/base/fieldtypes.h"
#include "foundation/base/scopedrelease.h"
#include "foundation/database/datasession.h"
#include "foundation/engine/dataengine.h"
#include "foundation/engine/engineerror.h"
#include "foundation/text/namelead.h"
#include "foundation/text/textlib.h"

namespace kelvor {

TLocalCursor::TLocalCursor(TDataDirectory& Owner)
    : TCursorBase(Owner, FValues),
      FAccess(*this),
      FFreeChains(FAccess),
      FComparer(FKey),
      FTree{FAccess, FFreeChains, FKey, FComparer, FPath},
      FView{FTree, FPosition, FRange, FFilter, {}, {}, {}, {}},
      FMoves(FView),
      FRangeBounds(FView),
      FInserter(FTree),
      FRemover(FTree) {
  FKey.Clear(kNoIndexChosen);
  FView.RebuildFilterKeyList = [this] { FFilters.RebuildFilterKeyListIfUsed(); };
  FView.FillLiveRecords = [this] { FFilters.FillLiveRecords(); };
  FView.FillFilterKeyList = [this] { FFilters.FillFilterKeyList(); };
  FView.RecordIsLive = [this](int32_t Number, bool Forward) {
    return FNavigation.RecordIsLive(Number, Forward);
  };
  if (Owner.IsRemote()) DataSession().RaiseRemoteUnavailable();
}

TLocalCursor::~TLocalCursor() {
  Unregister();
  try {
    Reset();
  } catch (...) {
    // Nothing can be reported from a destructor; the table's own close has
    // already released what it could.
  }
  // A cache made while the cursor was closed is not freed by the close.
  FreeCachedUpdatesCursor();
}

void TLocalCursor::DataDirectoryClosed() noexcept {
  try {
    Reset();
  } catch (...) {
    // The database goes on freeing; the close released what it could.
  }
  FreeCachedUpdatesCursor();
  FDataDirectoryGone = true;
}

void TLocalCursor::Reset() {
  CloseCursor(true);
  FFilter.LivePending = false;
  FFilter.Bitmap.SetBitCount(0);
  FFilter.RangeBitmap.SetBitCount(0);
  FFilter.Keys.Clear();
}

// ---- Open and close ---------------------------------------------------------------------------

void TLocalCursor::OpenCursor(bool NoRemoteCall, bool InitializeOnly) {
  if (FIsOpen) return;
  assert(!FDataDirectoryGone && "a cursor is not opened again after its database went");
  (void)NoRemoteCall;
  FFields.DropDefinitions();
  FIndexPos = kNoIndexChosen;
  FKey.Clear(kNoIndexChosen);
  DropUpkeepKeys();
  if (!InitializeOnly) {
    const auto openTable = [this] {
      TDirectoryTable& opened =
          FDataDirectory.OpenDataTable(FTableName, FErrorTableName,
                                       {.IsExclusive = FExclusive,
                                        .IsTemporary = FTemporary,
                                        .IsResultSet = FResultSet,
                                        .IsSourceTable = FSourceTable,
                                        .IsSystemOpen = FSystemOpen,
                                        .DoHeaderChecks = !(Repairing() || FAlteringStructure)});
      FDataTable = dynamic_cast<TDataTable*>(&opened);
      if (FDataTable == nullptr) {
        FDataDirectory.CloseDataTable(&opened, {.FreeIfTemporary = true,
                                                .IsResultSet = FResultSet,
                                                .IsSourceTable = FSourceTable,
                                                .IsSystemOpen = FSystemOpen});
        FDataDirectory.DataEngine().RaiseError(KELVOR_HEADERCORRUPT, ErrorContext());
      }
    };
    openTable();
    // A writer died during a flush of the table: one that holds it alone
    // repairs it before its first write.
    if (FMaintenance.RepairUnfinishedFlush()) openTable();
  }
  if (FDataTable == nullptr) FDataDirectory.DataEngine().RaiseError(KELVOR_HEADERCORRUPT, ErrorContext());
  TUndoOnError close([this] { CloseCursor(true); });
  AttachOpenedTable();
  // A repairing cursor stays without an active slot: the repair chooses.
  if (Repairing()) {
    close.Done();
    return;
  }
  // The first reads, under one read (a lock a cache miss takes on the way
  // is given back at its end).
  TReadScope read(*this);
  SwitchIndexPos(FSourceTable ? kNoIndexSlot : kPrimaryIndexSlot);
  RebuildRangeAndFilters();
  SetToBegin();
  close.Done();
}

void TLocalCursor::AttachOpenedTable() {
  FIsOpen = true;
  FAccess.Attach(FDataTable);
  FCurrentRecord = FAccess.NewRecordBuffer();
  FLastRecord = FAccess.NewRecordBuffer();
  FScratchRecord.reset();
  FPosition.CurrentPage = FAccess.NewPageBuffer(kNoIndexSlot);
  TakeOverTable();
}

void TLocalCursor::TakeOverTable() {
  if (FDataTable->ReadOnly()) FReadOnly = true;
  FMarkedReadOnly = FDataTable->MarkedReadOnly();
  if (FMarkedReadOnly) FReadOnly = true;
  TakeTableDefinitions();
  SynchLastUpdateStamps();

  FPosition.CurrentPageStamp = 0;
  FPosition.CurKeyCounter = 1;
  FPosition.SequenceNumber = 1;
  FPosition.CurRecordNumber = 0;
  FPosition.AtBOF = false;
  FPosition.AtEOF = false;
  FRange.Clear();
  FRange.EndSequenceNumber = FAccess.TotalRecordCount();
  FFilter.InEffect = false;
  FFilter.LivePending = false;
  FFilter.RecordCount = 0;
  FFilter.DropKeyList();

  if (FDataTable->MissingIndex()) {
    CreateDefaultIndexes();
    FRange.BeginSequenceNumber = 1;
    FRange.EndSequenceNumber = FAccess.TotalRecordCount();
  }
}

void TLocalCursor::TakeTableDefinitions() {
  FLocaleID = FDataTable->DataFile().LocaleID();
  FKey.LocaleID = FLocaleID;
  FCharMap = &FDataDirectory.DataEngine().LocaleList().GetLocaleCharMap(FLocaleID);
  FFields.SetCount(FDataTable->DataFile().FieldCount());
  FFields.SetRecordSize(FDataTable->DataFile().RecordLength());
  BuildFieldDefinitions();
  DropUpkeepKeys();
}

void TLocalCursor::CloseCursor(bool FreeIfTemporary) { CloseOpenCursor(FreeIfTemporary, nullptr); }

TDataTable* TLocalCursor::CloseKeepingTable() {
  if (!FIsOpen || FDataTable == nullptr || !FTemporary || !FResultSet || !FExclusive || FSystemOpen ||
      FSourceTable || FCachedUpdates || Repairing() || FAlteringStructure) {
    return nullptr;
  }
  TDataTable* kept = nullptr;
  CloseOpenCursor(true, &kept);
  return kept;
}

bool TLocalCursor::CanStayOpenKept() const {
  return FIsOpen && !FDataDirectoryGone && FDataTable != nullptr && FTemporary && FResultSet && FExclusive &&
         !FSystemOpen && !FSourceTable && !FCachedUpdates && FTransfer.CacheDataCursor() == nullptr &&
         !Repairing() && !FAlteringStructure && !FTookTableLock && !FReadScopeLock &&
         !FNavigation.RefreshMarkPending() && !FPrimaryKeysDeferred && !FValues.Computing() &&
         FRemoteID == 0;
}

void TLocalCursor::LetGoOfKeptTable() noexcept {
  try {
    TDataTable* kept = nullptr;
    CloseOpenCursor(true, &kept);
  } catch (...) {
    // Closed all the same; the table is not this cursor's to free.
  }
}

void TLocalCursor::CloseOpenCursor(bool FreeIfTemporary, TDataTable** Kept) {
  if (!FIsOpen) return;
  FreeCachedUpdatesCursor();
  FTransfer.SetCacheErrorCallback(nullptr, nullptr);
  std::exception_ptr first;
  try {
    // Text parameters changed through this cursor take effect now, unless
    // this close frees a temporary table with its files (a statement's
    // result each time it goes): its changed pages are dropped unwritten.
    const bool discarded = FreeIfTemporary && !FSystemOpen && FDataTable != nullptr &&
                           FDataTable->IndexFile().Temporary() && FDataTable->Exclusive() &&
                           !FDataTable->ReadOnly() && FDataTable->UseCount() == 1 && !FDataTable->InTransaction();
    if (!discarded) WriteTextIndexParams();
  } catch (...) {
    first = std::current_exception();
  }
  FTextParamsRead = false;
  FTextParamsDirty = false;
  try {
    CloseLocal();
  } catch (...) {
    if (!first) first = std::current_exception();
  }
  if (FDataTable != nullptr) {
    TDataTable* table = FDataTable;
    FDataTable = nullptr;
    FAccess.Attach(nullptr);
    try {
      if (Kept != nullptr && !first) {
        *Kept = table;
      } else {
        FDataDirectory.CloseDataTable(table, {.FreeIfTemporary = FreeIfTemporary,
                                              .IsResultSet = FResultSet,
                                              .IsSourceTable = FSourceTable,
                                              .IsSystemOpen = FSystemOpen});
      }
    } catch (...) {
      if (!first) first = std::current_exception();
    }
  }
  FAccess.Attach(nullptr);
  FLocaleID = 0;
  FKey.LocaleID = 0;
  FCharMap = nullptr;
  FFields.Clear();
  FCallbacks.Clear();
  FIsOpen = false;
  if (first) std::rethrow_exception(first);
}

void TLocalCursor::CloseLocal() {
  // A table lock this cursor took and a read lock it still holds go with it
  // (other cursors of the table may stay open).
  std::exception_ptr first;
  try {
    const bool tableLock = FTookTableLock;
    FTookTableLock = false;
    if (tableLock && LocksApply() && FDataTable->Locks().TableIsLocked()) FDataTable->Locks().UnlockTable();
  } catch (...) {
    first = std::current_exception();
  }
  try {
    if (LocksApply()) FDataTable->Locks().ReadUnlockTable();
  } catch (...) {
    if (!first) first = std::current_exception();
  }
  FBlobs.Buffers().Clear();
  FFilters.FreeAll();
  FFilter.InEffect = false;
  FFilter.LivePending = false;
  FFilter.DropKeyList();
  FFilter.RecordCount = 0;
  FRange.Clear();
  FRange.BeginSequenceNumber = 0;
  FCurrentRecord.reset();
  FLastRecord.reset();
  FScratchRecord.reset();
  FPosition.CurrentPage.reset();
  FPosition.CurrentPageStamp = 0;
  FPosition.CurKeyCounter = 0;
  FPosition.SequenceNumber = 0;
  FPosition.CurRecordNumber = 0;
  FPosition.AtBOF = false;
  FPosition.AtEOF = false;
  FIndexPos = kNoIndexChosen;
  FKey.Clear(kNoIndexChosen);
  FTotalReadAheads = 0;
  FTotalSizeReadAheads = 0;
  FAccess.SetReadAheadBlocks(0);
  FCallbackRecordObject.reset();
  FCacheCallbackRecordObject.reset();
  if (first) std::rethrow_exception(first);
}

// ---- Field definitions --------------------------------------------------------------------------

int32_t TLocalCursor::FieldPosition(const TFieldDefinition& Field) const {
  return FFields.PositionOf(Field);
}

void TLocalCursor::BuildFieldDefinitions() {
  FFieldBuilder.Build(FDataTable->DataFile(), FDataTable->SharedFieldLists(), FieldOriginKind(), FieldSource());
}

}  // namespace kelvor
