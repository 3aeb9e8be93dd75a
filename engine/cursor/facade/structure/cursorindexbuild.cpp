// Whole-index operations: adding a primary or secondary index and filling it
// from the records behind a backup of the index file, dropping one index or
// all of them with their pages, rebuilding the primary index, and the dump
// and space reports of a tree.
#include <algorithm>
#include <cassert>
#include <new>
#include <vector>

#include "cursor/base/recordbytes.h"
#include "cursor/btree/treebuild.h"
#include "cursor/facade/localcursor.h"
#include "cursor/indexes/treereport.h"
#include "cursor/restructure/datalossasker.h"
#include "foundation/base/fieldtypes.h"
#include "foundation/base/scopedrelease.h"
#include "foundation/database/keptblobvalues.h"
#include "foundation/engine/dataengine.h"
#include "foundation/engine/engineerror.h"
#include "foundation/tables/fieldsizes.h"
#include "foundation/text/stringroutines.h"
#include "foundation/text/textlib.h"

namespace kelvor {

// ---- Adding an index ----------------------------------------------------------------------------

void TLocalCursor::AddPrimaryIndex(TIndexDefinition& NewIndexDefinition, const TIndexBuildOptions& Options) {
  AddIndex(true, NewIndexDefinition, Options.SuppressKeyViolation);
}

void TLocalCursor::AddSecondaryIndex(TIndexDefinition& NewIndexDefinition,
                                     const TIndexBuildOptions& Options) {
  AddIndex(false, NewIndexDefinition, Options.SuppressKeyViolation);
}

void TLocalCursor::AddIndex(bool Primary, TIndexDefinition& NewIndexDefinition, bool SuppressKeyViolation) {
  CheckTransaction();
  CheckExclusive();
  // Keys on the record hash are built from the stored bytes: from here on
  // the rows store their hashes.
  for (int32_t part = 0; part < kMaxKeyFields && NewIndexDefinition.KeyFields[part] != 0; ++part) {
    if (NewIndexDefinition.KeyFields[part] == kRecordHashFieldNum) StoreDeferredRowHashes();
  }
  CheckNotReadOnly();
  // The key size: the key parts of the fields up to the first 0; unknown
  // fields count nothing here (the index file's checks refuse them).
  int32_t size = 0;
  int32_t count = 0;
  for (; count < kMaxKeyFields && NewIndexDefinition.KeyFields[count] != 0; ++count) {
    const uint16_t number = NewIndexDefinition.KeyFields[count];
    if (number == kRecordIDFieldNum) {
      size += 5;
    } else if (number == kRecordHashFieldNum) {
      size += 17;
    } else if (const TFieldDefinition* field = GetPhysicalFieldDefinition(number);
               field != nullptr && field->DataType != fldBlob) {
      size += FieldKeySize(*field) + 1;
    }
  }
  const AnsiString name = Primary ? AnsiString("Primary") : NewIndexDefinition.IndexName.Get();
  if (size > kMaxIndexKeyLength || size > IndexPageBufferSize() / 3 || (!Primary && size == 0)) {
    FDataDirectory.DataEngine().RaiseError(KELVOR_INVALIDKEY, TErrorContext(ErrorContext()).WithIndex(name));
  }
  NewIndexDefinition.KeyFieldCount = static_cast<uint8_t>(count);
  NewIndexDefinition.KeySize =
      static_cast<uint16_t>(size + (!Primary && NewIndexDefinition.KeyUnique == 0 ? 4 : 0));

  TIndexFile& file = FDataTable->IndexFile();
  const uint8_t previous = FIndexPos;
  FDataTable->InternalBackupIndex(FDataDirectory);
  // Puts the index file back as it was before the add and reads it again.
  const auto restore = [this] {
    FDataTable->InternalRestoreIndex(FDataDirectory, false, true);
    FreeBuffers({.ReadHeaders = true, .ReadIndexes = true});
  };
  bool complete = false;
  bool backupEnded = false;
  TUndoOnError undo([&] {
    try {
      // A failure while the mark is held leaves it: the table asks for a
      // repair, as after any flush that failed part-way.
      if (!backupEnded) restore();
    } catch (...) {
    }
    try {
      SwitchIndexPos(previous <= file.IndexCount() || previous >= kTextIndexSlot ? previous : kPrimaryIndexSlot);
      LoadKeyDefinition();
      ClearRange();
      UpdateFiltersInEffect();
      RefreshRangeAndFilters();
      SetToBegin();
    } catch (...) {
    }
  });
  uint8_t slot = kPrimaryIndexSlot;
  if (Primary) {
    // The automatic primary index's pages go back to the free chain.
    if (file.AutoPrimaryIndex() && file.GetRootPageNumber(kPrimaryIndexSlot) > 0) {
      const uint8_t before = FIndexPos;
      SwitchIndexPos(kPrimaryIndexSlot);
      FreeIndexTree(ActiveRootPage());
      StoreRootPage(0);
      SwitchIndexPos(before);
    }
    file.AddPrimaryIndex(NewIndexDefinition);
  } else {
    file.AddSecondaryIndex(NewIndexDefinition);
    slot = file.IndexCount();
  }
  std::vector<int32_t> discarded;
  complete = FillNewIndex(slot, SuppressKeyViolation, discarded);
  // Records left out of the new index leave the table only now that the
  // index is complete, so a stopped build loses nothing.
  if (complete) {
    // The complete index reaches the disk and the backup ends before any
    // record leaves the table: a workstation dying after this point finds
    // the new index and every record, never the old index put back over
    // records already freed. Until the records left out are gone the data
    // file still holds records the new index lacks, so the unfinished-write
    // mark stays on disk over that stretch: a workstation dying in it leaves
    // a table that asks for a repair.
    const bool holdsMark = !discarded.empty();
    if (holdsMark) FDataTable->DataFile().HoldRepairMark(true);
    FlushBuffers({.ForceDataHeader = true, .ForceIndexHeader = true, .ForceBlobHeader = true});
    FDataTable->InternalRestoreIndex(FDataDirectory, true, true);
    backupEnded = true;
    for (int32_t number : discarded) DiscardRecord(number);
    FlushBuffers({.ForceDataHeader = true, .ForceIndexHeader = true, .ForceBlobHeader = true});
    if (holdsMark) {
      FDataTable->DataFile().HoldRepairMark(false);
      FlushBuffers({.ForceDataHeader = true, .ForceIndexHeader = true, .ForceBlobHeader = true});
    }
  }
  undo.Done();
  if (!complete) restore();
  ClearRange();
  SwitchIndexPos(previous);
  // The slot's definition may be new (a declared primary index).
  LoadKeyDefinition();
  UpdateFiltersInEffect();
  RefreshRangeAndFilters();
  SetToBegin();
}

namespace {

// Key bytes a build sorts in memory at most; a larger index is filled key by
// key through the tree's inserts.
constexpr int64_t kMaxSortedKeyBytes = int64_t{512} << 20;

// The keys of Records records are few enough to be sorted in memory.
bool SortsInMemory(int32_t Records, uint16_t KeySize) {
  return static_cast<int64_t>(Records) * KeySize <= kMaxSortedKeyBytes;
}

}  // namespace

bool TLocalCursor::FillNewIndex(uint8_t Slot, bool SuppressKeyViolation, std::vector<int32_t>& Discarded) {
  TSlotScope slot(*this, Slot);
  // The slot's definition is new: load it even when the slot was active.
  LoadKeyDefinition();
  const bool unique = FKey.KeyUnique;
  TDataLossAsker asker(FCallbacks);
  const int32_t used = FAccess.PhysicalRecordsUsed();
  // A key that cannot be built or a duplicate: without a data-lost callback
  // nothing is dropped silently (the failure ends the build and the caller
  // puts the index file back); with one, a duplicate the callback lets go
  // leaves the table once the index is complete.
  const auto lost = [&](int32_t Number) {
    try {
      throw;
    } catch (const EKELVOREngineError& error) {
      if (!asker.Asking()) throw;
      const bool violation = error.ErrorCode() == KELVOR_KEYVIOL;
      const bool goOn =
          asker.Report(violation ? dlKeyViolation : dlUnknown, violation ? error.ErrorIndexName() : AnsiString());
      if (goOn && violation) Discarded.push_back(Number);
    } catch (const std::exception&) {
      if (!asker.Asking()) throw;
      asker.Report(dlUnknown, AnsiString());
    }
  };
  const auto duplicate = [&](int32_t Number) {
    if (SuppressKeyViolation) {
      Discarded.push_back(Number);
      return;
    }
    try {
      RaiseKeyViolation();
    } catch (...) {
      lost(Number);
    }
  };

  // Small enough indexes are sorted in memory and built bottom-up; others
  // take their keys one by one.
  const bool sorted = SortsInMemory(used, KeySize());
  TBuildKeys keys(FComparer, KeySize());
  std::vector<uint8_t> record(PhysicalRecordSize());
  TKeyBuffer key{};
  int32_t lastReported = 0;
  for (int32_t number = 1; number <= used && asker.Continue(); ++number) {
    bool live = false;
    {
      TPinnedRecord pinned;
      if (!FAccess.FetchRecord(number, pinned, {.CachedUpdates = FCachedUpdates, .Reading = false}))
        FAccess.RaiseError(KELVOR_FILECORRUPT);
      live = IsLiveRecordStatus(pinned->Status());
      if (live) std::copy_n(pinned->Buffer(), record.size(), record.begin());
    }
    if (live) {
      try {
        GetKeyValues(record.data(), key.data());
        if (sorted) {
          keys.Add(key.data(), number);
        } else if (!unique) {
          InsertKey(key.data(), number);
        } else if (!InsertUniqueKey(key.data(), number)) {
          duplicate(number);
        }
      } catch (const std::exception&) {
        lost(number);
      }
    }
    const auto percent = static_cast<int32_t>(static_cast<int64_t>(number) * 100 / used);
    if (percent >= lastReported + ProgressPercent()) {
      DoProgress(static_cast<uint16_t>(percent));
      lastReported = percent;
    }
  }
  if (used > 0 && lastReported != 100) DoProgress(100);
  if (!sorted || !asker.Continue()) return asker.Continue();

  // The first record of equal keys keeps its key; the others are reported
  // in record order.
  keys.Sort();
  std::vector<int32_t> duplicates;
  if (unique) {
    for (size_t i = 1; i < keys.Count(); ++i)
      if (keys.EqualsPrevious(i)) duplicates.push_back(keys.Number(i));
    std::sort(duplicates.begin(), duplicates.end());
    for (size_t i = 0; i < duplicates.size() && asker.Continue(); ++i) duplicate(duplicates[i]);
    if (!asker.Continue()) return false;
  }
  keys.BuildTree(FTree, unique);
  return true;
}

void TLocalCursor::DiscardRecord(int32_t RecordNumber) {
  std::vector<uint8_t> record(PhysicalRecordSize());
  {
    TPinnedRecord pinned;
    if (!FAccess.FetchRecord(RecordNumber, pinned, {.CachedUpdates = FCachedUpdates, .Reading = false}))
      FAccess.RaiseError(KELVOR_FILECORRUPT);
    std::copy_n(pinned->Buffer(), record.size(), record.begin());
  }
  // Its keys out of every index that holds them for this record (a unique
  // index it collided with keeps the other record's key).
  TKeyBuffer key{};
  for (int32_t slot = 0; slot <= IndexCount(); ++slot) {
    TSlotScope active(*this, static_cast<uint8_t>(slot));
    GetKeyValues(record.data(), key.data());
    if (FindKeyForRecord(key.data(), RecordNumber)) RemoveIndexKey(key.data());
  }
  RemoveStoredRecordTextWords(record.data());
  // The values kept beside a result's rows lose the record that held them.
  if (FDataTable != nullptr) FDataTable->KeptBlobValues().RetireAll();
  TPinnedRecord pinned;
  if (!FAccess.FetchRecord(RecordNumber, pinned, {.CachedUpdates = FCachedUpdates, .Reading = false}))
    FAccess.RaiseError(KELVOR_FILECORRUPT);
  FreeRecordSlot(*pinned);
  DecTableRecordCount();
}

// ---- Dropping indexes -----------------------------------------------------------------------------

void TLocalCursor::DeleteIndex(const AnsiString& DeleteIndexName) {
  CheckExclusive();
  CheckNotReadOnly();
  const TIndexFile& file = FDataTable->IndexFile();
  const std::string_view wanted = TrimBlanks(DeleteIndexName);
  int32_t found = -1;
  for (int32_t slot = 0; slot <= file.IndexCount() && found < 0; ++slot) {
    const AnsiString name = file.GetIndexDefinition(static_cast<uint8_t>(slot)).IndexName.Get();
    if (CompareTextAnsi(TrimBlanks(name), wanted) == 0) found = slot;
  }
  if (found < 0) {
    FDataDirectory.DataEngine().RaiseError(KELVOR_INVALIDINDEXNAME,
                                           TErrorContext(ErrorContext()).WithIndex(DeleteIndexName));
  }
  ClearRange();
  DeleteIndexByPos(static_cast<uint8_t>(found), true, true);
  SwitchIndexPos(kPrimaryIndexSlot);
  UpdateFiltersInEffect();
  RefreshRangeAndFilters();
  SetToBegin();
}

void TLocalCursor::DeleteIndexByPos(uint8_t CurIndexPos, bool AddPrimaryIfNeeded,
                                    bool AdjustIndexDefinitions) {
  TIndexFile& file = FDataTable->IndexFile();
  const bool declaredPrimary = CurIndexPos == kPrimaryIndexSlot && !file.AutoPrimaryIndex();
  const uint8_t previous = FIndexPos;
  // The slot that was active, as far as it still exists afterwards.
  const auto switchBack = [&] {
    const bool gone = previous != kNoIndexSlot && previous != kNoIndexChosen && previous != kTextIndexSlot &&
                      previous > file.IndexCount();
    SwitchIndexPos(gone ? kPrimaryIndexSlot : previous);
    // Definitions may have moved under the slot number.
    LoadKeyDefinition();
  };
  if (!IsRemote() && (CurIndexPos != kPrimaryIndexSlot || declaredPrimary)) {
    SwitchIndexPos(CurIndexPos);
    TScopedRelease back(switchBack);
    if (ActiveRootPage() > 0) {
      FreeIndexTree(ActiveRootPage());
      StoreRootPage(0);
    }
    back.Release();
  }
  file.DeleteIndex(CurIndexPos, AdjustIndexDefinitions);
  if (!IsRemote() && declaredPrimary && AddPrimaryIfNeeded) {
    SwitchIndexPos(kPrimaryIndexSlot);
    TScopedRelease back(switchBack);
    BuildIndexKeys();
    back.Release();
  } else {
    switchBack();
  }
}

void TLocalCursor::DeleteAllIndexes() {
  CheckExclusive();
  CheckNotReadOnly();
  ClearRange();
  for (int32_t slot = IndexCount(); slot >= 0; --slot) DeleteIndexByPos(static_cast<uint8_t>(slot), true, true);
  SwitchIndexPos(kPrimaryIndexSlot);
  UpdateFiltersInEffect();
  RefreshRangeAndFilters();
  SetToBegin();
}

void TLocalCursor::FreeIndexTree(int32_t PageNumber) {
  TPageWalk walk(FAccess.IndexFile());
  const auto freeSubtree = [&](auto& Self, int32_t Number) -> void {
    walk.Descend(Number);
    std::vector<int32_t> children;
    {
      TPinnedPage page;
      if (!FAccess.FetchPage(FIndexPos, Number, page, false)) FAccess.RaiseIndexCorrupt();
      if (page->PageType() == ptRoot || page->PageType() == ptInternal) {
        for (int32_t i = 1; i <= page->NumberOfKeys(); ++i) children.push_back(page->GetRecordNumber(i));
      }
    }
    for (int32_t child : children) Self(Self, child);
    TPinnedPage page;
    if (!FAccess.FetchPage(FIndexPos, Number, page, false)) FAccess.RaiseIndexCorrupt();
    FreeIndexPage(*page);
    walk.Ascend();
  };
  freeSubtree(freeSubtree, PageNumber);
}

void TLocalCursor::BuildIndexKeys() {
  FAccess.SetTotalRecordCount(0);
  TSlotScope slot(*this, kPrimaryIndexSlot);
  // The definition may have just changed (back to the automatic one).
  LoadKeyDefinition();
  TKeyBuffer key{};
  const int32_t used = FAccess.PhysicalRecordsUsed();
  const bool sorted = SortsInMemory(used, KeySize());
  TBuildKeys keys(FComparer, KeySize());
  for (int32_t number = 1; number <= used; ++number) {
    {
      TPinnedRecord record;
      if (!FAccess.FetchRecord(number, record, {.CachedUpdates = FCachedUpdates, .Reading = false}))
        FAccess.RaiseError(KELVOR_FILECORRUPT);
      if (!IsLiveRecordStatus(record->Status())) continue;
      GetKeyValues(record->Buffer(), key.data());
    }
    FAccess.IncTableRecordCount();
    if (sorted) {
      keys.Add(key.data(), number);
    } else {
      InsertKey(key.data(), number);
    }
  }
  if (!sorted) return;
  keys.Sort();
  keys.BuildTree(FTree, false);
}

// ---- The primary index after the records ---------------------------------------------------------

void TLocalCursor::DeferPrimaryKeys() {
  assert(!IsRemote() && !LocksApply() && !FCachedUpdates);
  assert(FAccess.RootPage(kPrimaryIndexSlot) == 0 && "the primary tree is filled once, from empty");
  FPrimaryKeysDeferred = true;
  // The appends keep each record's key as they write it (see InsertBody);
  // the memory of the last run's keys serves again.
  if (!FDeferredKeys) FDeferredKeys = std::make_unique<TBuildKeys>(FComparer, 0);
  // The key's definition checked afresh, as a record change's first use does.
  ForgetUpkeepKeys();
  FDeferredKeys->Reset(UpkeepTree(kPrimaryIndexSlot).KeySize());
  FDeferredKeysKept = FAccess.TotalRecordCount() == 0;
}

void TLocalCursor::KeepDeferredKey(const uint8_t* Key, int32_t Number) {
  if (!FDeferredKeysKept) return;
  // Past what a build sorts in memory the keys are read again from the records.
  if (static_cast<int64_t>(FDeferredKeys->Bytes() + FDeferredKeys->KeySize()) > kMaxSortedKeyBytes) {
    FDeferredKeysKept = false;
    FDeferredKeys->Reset(0);
    FDeferredKeys->ReleaseLarge();
    return;
  }
  try {
    FDeferredKeys->Add(Key, Number);
  } catch (const std::bad_alloc&) {
    // The record is in: without room for its key the build reads the keys
    // from the records, as past the sort's limit.
    FDeferredKeysKept = false;
    FDeferredKeys->Reset(0);
    FDeferredKeys->ReleaseLarge();
  }
}

void TLocalCursor::FinishDeferredPrimaryKeys() {
  if (!FPrimaryKeysDeferred) return;
  FPrimaryKeysDeferred = false;
  // The keys the appends kept serve while they are every record's (each
  // append that completed kept one, and nothing else changed the table):
  // sorted and filled bottom-up, the record count as the appends left it.
  // Otherwise the build an index rebuild makes: sorted keys filled
  // bottom-up, or past what a build sorts in memory one insert a key in
  // record order (the tree the appends would have made); the record count
  // comes out as the appends left it either way.
  const bool kept = FDeferredKeysKept && FDeferredKeys &&
                    static_cast<int64_t>(FDeferredKeys->Gathered()) == FAccess.TotalRecordCount();
  FDeferredKeysKept = false;
  if (kept) {
    TSlotScope slot(*this, kPrimaryIndexSlot);
    LoadKeyDefinition();
    assert(KeySize() == UpkeepTree(kPrimaryIndexSlot).KeySize());
    FDeferredKeys->Sort();
    FDeferredKeys->BuildTree(FTree, false);
  } else {
    BuildIndexKeys();
  }
  if (FDeferredKeys) FDeferredKeys->ReleaseLarge();
  // The stamps the appends left unmoved (see InsertBody) move with the tree's.
  FlushBuffers(
      {.ForceFlush = false, .ForceDataHeader = true, .ForceIndexHeader = true, .ForceBlobHeader = true});
  RefreshRangeBounds();
}

// ---- Reports ----------------------------------------------------------------------------------------

AnsiString TLocalCursor::DumpIndex(uint8_t IndexPosToDump) {
  if (IsRemote()) RaiseRemote();
  if (FDataTable == nullptr) return {};
  if (IndexPosToDump >= kIndexSlotCount) FAccess.RaiseIndexCorrupt();
  TReadScope read(*this);
  return TTreeReport(FAccess, IndexPosToDump).Dump();
}

void TLocalCursor::GetIndexSpaceStats(uint8_t IndexPosToCheck, int32_t& InternalCount, int32_t& InternalSpace,
                                      int32_t& ExternalCount, int32_t& ExternalSpace, int32_t& KeyCount) {
  InternalCount = InternalSpace = ExternalCount = ExternalSpace = KeyCount = 0;
  if (IsRemote()) RaiseRemote();
  if (FDataTable == nullptr) return;
  if (IndexPosToCheck >= kIndexSlotCount) FAccess.RaiseIndexCorrupt();
  TReadScope read(*this);
  const TIndexSpaceStats stats = TTreeReport(FAccess, IndexPosToCheck).UsedSpace();
  InternalCount = stats.InternalCount;
  InternalSpace = stats.InternalSpace;
  ExternalCount = stats.ExternalCount;
  ExternalSpace = stats.ExternalSpace;
  KeyCount = stats.KeyCount;
}

void TLocalCursor::GetIndexFreeSpaceStats(uint8_t IndexPosToCheck, int32_t& InternalCount,
                                          int32_t& InternalSpace, int32_t& ExternalCount,
                                          int32_t& ExternalSpace) {
  InternalCount = InternalSpace = ExternalCount = ExternalSpace = 0;
  if (IsRemote()) RaiseRemote();
  if (FDataTable == nullptr) return;
  if (IndexPosToCheck >= kIndexSlotCount) FAccess.RaiseIndexCorrupt();
  TReadScope read(*this);
  const TIndexSpaceStats stats = TTreeReport(FAccess, IndexPosToCheck).FreeSpace();
  InternalCount = stats.InternalCount;
  InternalSpace = stats.InternalSpace;
  ExternalCount = stats.ExternalCount;
  ExternalSpace = stats.ExternalSpace;
}

}  // namespace kelvor
