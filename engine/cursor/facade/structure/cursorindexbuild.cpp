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
#include "cursor/facade/structure/cursorstructure.h"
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

void TCursorStructure::AddPrimaryIndex(TIndexDefinition& NewIndexDefinition,
                                       const TIndexBuildOptions& Options) {
  AddIndex(true, NewIndexDefinition, Options.SuppressKeyViolation);
}

void TCursorStructure::AddSecondaryIndex(TIndexDefinition& NewIndexDefinition,
                                         const TIndexBuildOptions& Options) {
  AddIndex(false, NewIndexDefinition, Options.SuppressKeyViolation);
}

void TCursorStructure::AddIndex(bool Primary, TIndexDefinition& NewIndexDefinition,
                                bool SuppressKeyViolation) {
  FCursor.CheckTransaction();
  FCursor.CheckExclusive();
  // Keys on the record hash are built from the stored bytes: from here on
  // the rows store their hashes.
  for (int32_t part = 0; part < kMaxKeyFields && NewIndexDefinition.KeyFields[part] != 0; ++part) {
    if (NewIndexDefinition.KeyFields[part] == kRecordHashFieldNum) FCursor.StoreDeferredRowHashes();
  }
  FCursor.CheckNotReadOnly();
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
    } else if (const TFieldDefinition* field = FCursor.GetPhysicalFieldDefinition(number);
               field != nullptr && field->DataType != fldBlob) {
      size += FieldKeySize(*field) + 1;
    }
  }
  const AnsiString name = Primary ? AnsiString("Primary") : NewIndexDefinition.IndexName.Get();
  if (size > kMaxIndexKeyLength || size > FCursor.IndexPageBufferSize() / 3 || (!Primary && size == 0)) {
    FCursor.FDataDirectory.DataEngine().RaiseError(KELVOR_INVALIDKEY,
                                                   TErrorContext(FCursor.ErrorContext()).WithIndex(name));
  }
  NewIndexDefinition.KeyFieldCount = static_cast<uint8_t>(count);
  NewIndexDefinition.KeySize =
      static_cast<uint16_t>(size + (!Primary && NewIndexDefinition.KeyUnique == 0 ? 4 : 0));

  TIndexFile& file = FCursor.FDataTable->IndexFile();
  const uint8_t previous = FCursor.FIndexPos;
  FCursor.FDataTable->InternalBackupIndex(FCursor.FDataDirectory);
  // Puts the index file back as it was before the add and reads it again.
  const auto restore = [this] {
    FCursor.FDataTable->InternalRestoreIndex(FCursor.FDataDirectory, false, true);
    FCursor.FreeBuffers({.ReadHeaders = true, .ReadIndexes = true});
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
      FCursor.SwitchIndexPos(previous <= file.IndexCount() || previous >= kTextIndexSlot ? previous
                                                                                         : kPrimaryIndexSlot);
      FCursor.LoadKeyDefinition();
      FCursor.ClearRange();
      FCursor.UpdateFiltersInEffect();
      FCursor.RebuildRangeAndFilters();
      FCursor.SetToBegin();
    } catch (...) {
    }
  });
  uint8_t slot = kPrimaryIndexSlot;
  if (Primary) {
    // The automatic primary index's pages go back to the free chain.
    if (file.AutoPrimaryIndex() && file.GetRootPageNumber(kPrimaryIndexSlot) > 0) {
      const uint8_t before = FCursor.FIndexPos;
      FCursor.SwitchIndexPos(kPrimaryIndexSlot);
      FreeIndexTree(FCursor.ActiveRootPage());
      FCursor.StoreRootPage(0);
      FCursor.SwitchIndexPos(before);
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
    if (holdsMark) FCursor.FDataTable->DataFile().HoldRepairMark(true);
    FCursor.FlushBuffers({.ForceDataHeader = true, .ForceIndexHeader = true, .ForceBlobHeader = true});
    FCursor.FDataTable->InternalRestoreIndex(FCursor.FDataDirectory, true, true);
    backupEnded = true;
    for (int32_t number : discarded) DiscardRecord(number);
    FCursor.FlushBuffers({.ForceDataHeader = true, .ForceIndexHeader = true, .ForceBlobHeader = true});
    if (holdsMark) {
      FCursor.FDataTable->DataFile().HoldRepairMark(false);
      FCursor.FlushBuffers({.ForceDataHeader = true, .ForceIndexHeader = true, .ForceBlobHeader = true});
    }
  }
  undo.Done();
  if (!complete) restore();
  FCursor.ClearRange();
  FCursor.SwitchIndexPos(previous);
  // The slot's definition may be new (a declared primary index).
  FCursor.LoadKeyDefinition();
  FCursor.UpdateFiltersInEffect();
  FCursor.RebuildRangeAndFilters();
  FCursor.SetToBegin();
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

bool TCursorStructure::FillNewIndex(uint8_t Slot, bool SuppressKeyViolation,
                                    std::vector<int32_t>& Discarded) {
  TLocalCursor::TSlotScope slot(FCursor, Slot);
  // The slot's definition is new: load it even when the slot was active.
  FCursor.LoadKeyDefinition();
  const bool unique = FCursor.FKey.KeyUnique;
  TDataLossAsker asker(FCursor.FCallbacks);
  const int32_t used = FCursor.FAccess.PhysicalRecordsUsed();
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
      FCursor.RaiseKeyViolation();
    } catch (...) {
      lost(Number);
    }
  };

  // Small enough indexes are sorted in memory and built bottom-up; others
  // take their keys one by one.
  const bool sorted = SortsInMemory(used, FCursor.KeySize());
  TBuildKeys keys(FCursor.FComparer, FCursor.KeySize());
  std::vector<uint8_t> record(FCursor.PhysicalRecordSize());
  TKeyBuffer key{};
  int32_t lastReported = 0;
  for (int32_t number = 1; number <= used && asker.Continue(); ++number) {
    bool live = false;
    {
      TPinnedRecord pinned;
      if (!FCursor.FAccess.FetchRecord(number, pinned,
                                       {.CachedUpdates = FCursor.FCachedUpdates, .Reading = false}))
        FCursor.FAccess.RaiseError(KELVOR_FILECORRUPT);
      live = IsLiveRecordStatus(pinned->Status());
      if (live) std::copy_n(pinned->Buffer(), record.size(), record.begin());
    }
    if (live) {
      try {
        FCursor.GetKeyValues(record.data(), key.data());
        if (sorted) {
          keys.Add(key.data(), number);
        } else if (!unique) {
          FCursor.InsertKey(key.data(), number);
        } else if (!FCursor.InsertUniqueKey(key.data(), number)) {
          duplicate(number);
        }
      } catch (const std::exception&) {
        lost(number);
      }
    }
    const auto percent = static_cast<int32_t>(static_cast<int64_t>(number) * 100 / used);
    if (percent >= lastReported + FCursor.ProgressPercent()) {
      FCursor.DoProgress(static_cast<uint16_t>(percent));
      lastReported = percent;
    }
  }
  if (used > 0 && lastReported != 100) FCursor.DoProgress(100);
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
  keys.BuildTree(FCursor.FTree, unique);
  return true;
}

void TCursorStructure::DiscardRecord(int32_t RecordNumber) {
  std::vector<uint8_t> record(FCursor.PhysicalRecordSize());
  {
    TPinnedRecord pinned;
    if (!FCursor.FAccess.FetchRecord(RecordNumber, pinned,
                                     {.CachedUpdates = FCursor.FCachedUpdates, .Reading = false}))
      FCursor.FAccess.RaiseError(KELVOR_FILECORRUPT);
    std::copy_n(pinned->Buffer(), record.size(), record.begin());
  }
  // Its keys out of every index that holds them for this record (a unique
  // index it collided with keeps the other record's key).
  TKeyBuffer key{};
  for (int32_t slot = 0; slot <= FCursor.IndexCount(); ++slot) {
    TLocalCursor::TSlotScope active(FCursor, static_cast<uint8_t>(slot));
    FCursor.GetKeyValues(record.data(), key.data());
    if (FCursor.FindKeyForRecord(key.data(), RecordNumber)) FCursor.RemoveIndexKey(key.data());
  }
  FCursor.RemoveStoredRecordTextWords(record.data());
  // The values kept beside a result's rows lose the record that held them.
  if (FCursor.FDataTable != nullptr) FCursor.FDataTable->KeptBlobValues().RetireAll();
  TPinnedRecord pinned;
  if (!FCursor.FAccess.FetchRecord(RecordNumber, pinned,
                                   {.CachedUpdates = FCursor.FCachedUpdates, .Reading = false}))
    FCursor.FAccess.RaiseError(KELVOR_FILECORRUPT);
  FCursor.FreeRecordSlot(*pinned);
  FCursor.DecTableRecordCount();
}

// ---- Dropping indexes -----------------------------------------------------------------------------

void TCursorStructure::DeleteIndex(const AnsiString& DeleteIndexName) {
  FCursor.CheckExclusive();
  FCursor.CheckNotReadOnly();
  const TIndexFile& file = FCursor.FDataTable->IndexFile();
  const std::string_view wanted = TrimBlanks(DeleteIndexName);
  int32_t found = -1;
  for (int32_t slot = 0; slot <= file.IndexCount() && found < 0; ++slot) {
    const AnsiString name = file.GetIndexDefinition(static_cast<uint8_t>(slot)).IndexName.Get();
    if (CompareTextAnsi(TrimBlanks(name), wanted) == 0) found = slot;
  }
  if (found < 0) {
    FCursor.FDataDirectory.DataEngine().RaiseError(
        KELVOR_INVALIDINDEXNAME, TErrorContext(FCursor.ErrorContext()).WithIndex(DeleteIndexName));
  }
  FCursor.ClearRange();
  DeleteIndexByPos(static_cast<uint8_t>(found), true, true);
  FCursor.SwitchIndexPos(kPrimaryIndexSlot);
  FCursor.UpdateFiltersInEffect();
  FCursor.RebuildRangeAndFilters();
  FCursor.SetToBegin();
}

void TCursorStructure::DeleteIndexByPos(uint8_t CurIndexPos, bool AddPrimaryIfNeeded,
                                        bool AdjustIndexDefinitions) {
  TIndexFile& file = FCursor.FDataTable->IndexFile();
  const bool declaredPrimary = CurIndexPos == kPrimaryIndexSlot && !file.AutoPrimaryIndex();
  const uint8_t previous = FCursor.FIndexPos;
  // The slot that was active, as far as it still exists afterwards.
  const auto switchBack = [&] {
    const bool gone = previous != kNoIndexSlot && previous != kNoIndexChosen && previous != kTextIndexSlot &&
                      previous > file.IndexCount();
    FCursor.SwitchIndexPos(gone ? kPrimaryIndexSlot : previous);
    // Definitions may have moved under the slot number.
    FCursor.LoadKeyDefinition();
  };
  if (CurIndexPos != kPrimaryIndexSlot || declaredPrimary) {
    FCursor.SwitchIndexPos(CurIndexPos);
    TScopedRelease back(switchBack);
    if (FCursor.ActiveRootPage() > 0) {
      FreeIndexTree(FCursor.ActiveRootPage());
      FCursor.StoreRootPage(0);
    }
    back.Release();
  }
  file.DeleteIndex(CurIndexPos, AdjustIndexDefinitions);
  if (declaredPrimary && AddPrimaryIfNeeded) {
    FCursor.SwitchIndexPos(kPrimaryIndexSlot);
    TScopedRelease back(switchBack);
    BuildIndexKeys();
    back.Release();
  } else {
    switchBack();
  }
}

void TCursorStructure::DeleteAllIndexes() {
  FCursor.CheckExclusive();
  FCursor.CheckNotReadOnly();
  FCursor.ClearRange();
  for (int32_t slot = FCursor.IndexCount(); slot >= 0; --slot)
    DeleteIndexByPos(static_cast<uint8_t>(slot), true, true);
  FCursor.SwitchIndexPos(kPrimaryIndexSlot);
  FCursor.UpdateFiltersInEffect();
  FCursor.RebuildRangeAndFilters();
  FCursor.SetToBegin();
}

void TCursorStructure::FreeIndexTree(int32_t PageNumber) {
  TPageWalk walk(FCursor.FAccess.IndexFile());
  const auto freeSubtree = [&](auto& Self, int32_t Number) -> void {
    walk.Descend(Number);
    std::vector<int32_t> children;
    {
      TPinnedPage page;
      if (!FCursor.FAccess.FetchPage(FCursor.FIndexPos, Number, page, false))
        FCursor.FAccess.RaiseIndexCorrupt();
      if (page->PageType() == ptRoot || page->PageType() == ptInternal) {
        for (int32_t i = 1; i <= page->NumberOfKeys(); ++i) children.push_back(page->GetRecordNumber(i));
      }
    }
    for (int32_t child : children) Self(Self, child);
    TPinnedPage page;
    if (!FCursor.FAccess.FetchPage(FCursor.FIndexPos, Number, page, false))
      FCursor.FAccess.RaiseIndexCorrupt();
    FCursor.FreeIndexPage(*page);
    walk.Ascend();
  };
  freeSubtree(freeSubtree, PageNumber);
}

void TCursorStructure::BuildIndexKeys() {
  FCursor.FAccess.SetTotalRecordCount(0);
  TLocalCursor::TSlotScope slot(FCursor, kPrimaryIndexSlot);
  // The definition may have just changed (back to the automatic one).
  FCursor.LoadKeyDefinition();
  TKeyBuffer key{};
  const int32_t used = FCursor.FAccess.PhysicalRecordsUsed();
  const bool sorted = SortsInMemory(used, FCursor.KeySize());
  TBuildKeys keys(FCursor.FComparer, FCursor.KeySize());
  for (int32_t number = 1; number <= used; ++number) {
    {
      TPinnedRecord record;
      if (!FCursor.FAccess.FetchRecord(number, record,
                                       {.CachedUpdates = FCursor.FCachedUpdates, .Reading = false}))
        FCursor.FAccess.RaiseError(KELVOR_FILECORRUPT);
      if (!IsLiveRecordStatus(record->Status())) continue;
      FCursor.GetKeyValues(record->Buffer(), key.data());
    }
    FCursor.FAccess.IncTableRecordCount();
    if (sorted) {
      keys.Add(key.data(), number);
    } else {
      FCursor.InsertKey(key.data(), number);
    }
  }
  if (!sorted) return;
  keys.Sort();
  keys.BuildTree(FCursor.FTree, false);
}

// ---- The primary index after the records ---------------------------------------------------------

void TCursorStructure::DeferPrimaryKeys() {
  assert(!FCursor.LocksApply() && !FCursor.FCachedUpdates);
  assert(FCursor.FAccess.RootPage(kPrimaryIndexSlot) == 0 && "the primary tree is filled once, from empty");
  FCursor.FPrimaryKeysDeferred = true;
  // The appends keep each record's key as they write it (see InsertBody);
  // the memory of the last run's keys serves again.
  if (!FDeferredKeys) FDeferredKeys = std::make_unique<TBuildKeys>(FCursor.FComparer, 0);
  // The key's definition checked afresh, as a record change's first use does.
  FCursor.ForgetUpkeepKeys();
  FDeferredKeys->Reset(FCursor.UpkeepTree(kPrimaryIndexSlot).KeySize());
  FCursor.FDeferredKeysKept = FCursor.FAccess.TotalRecordCount() == 0;
}

void TCursorStructure::KeepDeferredKey(const uint8_t* Key, int32_t Number) {
  if (!FCursor.FDeferredKeysKept) return;
  // Past what a build sorts in memory the keys are read again from the records.
  if (static_cast<int64_t>(FDeferredKeys->Bytes() + FDeferredKeys->KeySize()) > kMaxSortedKeyBytes) {
    FCursor.FDeferredKeysKept = false;
    FDeferredKeys->Reset(0);
    FDeferredKeys->ReleaseLarge();
    return;
  }
  try {
    FDeferredKeys->Add(Key, Number);
  } catch (const std::bad_alloc&) {
    // The record is in: without room for its key the build reads the keys
    // from the records, as past the sort's limit.
    FCursor.FDeferredKeysKept = false;
    FDeferredKeys->Reset(0);
    FDeferredKeys->ReleaseLarge();
  }
}

void TCursorStructure::FinishDeferredPrimaryKeys() {
  if (!FCursor.FPrimaryKeysDeferred) return;
  FCursor.FPrimaryKeysDeferred = false;
  // The keys the appends kept serve while they are every record's (each
  // append that completed kept one, and nothing else changed the table):
  // sorted and filled bottom-up, the record count as the appends left it.
  // Otherwise the build an index rebuild makes: sorted keys filled
  // bottom-up, or past what a build sorts in memory one insert a key in
  // record order (the tree the appends would have made); the record count
  // comes out as the appends left it either way.
  const bool kept = FCursor.FDeferredKeysKept && FDeferredKeys &&
                    static_cast<int64_t>(FDeferredKeys->Gathered()) == FCursor.FAccess.TotalRecordCount();
  FCursor.FDeferredKeysKept = false;
  if (kept) {
    TLocalCursor::TSlotScope slot(FCursor, kPrimaryIndexSlot);
    FCursor.LoadKeyDefinition();
    assert(FCursor.KeySize() == FCursor.UpkeepTree(kPrimaryIndexSlot).KeySize());
    FDeferredKeys->Sort();
    FDeferredKeys->BuildTree(FCursor.FTree, false);
  } else {
    BuildIndexKeys();
  }
  if (FDeferredKeys) FDeferredKeys->ReleaseLarge();
  // The stamps the appends left unmoved (see InsertBody) move with the tree's.
  FCursor.FlushBuffers(
      {.ForceFlush = false, .ForceDataHeader = true, .ForceIndexHeader = true, .ForceBlobHeader = true});
  FCursor.RefreshRangeBounds();
}

// ---- Reports ----------------------------------------------------------------------------------------

AnsiString TCursorStructure::DumpIndex(uint8_t IndexPosToDump) {
  if (FCursor.FDataTable == nullptr) return {};
  if (IndexPosToDump >= kIndexSlotCount) FCursor.FAccess.RaiseIndexCorrupt();
  TLocalCursor::TReadScope read(FCursor);
  return TTreeReport(FCursor.FAccess, IndexPosToDump).Dump();
}

void TCursorStructure::GetIndexSpaceStats(uint8_t IndexPosToCheck, int32_t& InternalCount,
                                          int32_t& InternalSpace, int32_t& ExternalCount,
                                          int32_t& ExternalSpace, int32_t& KeyCount) {
  InternalCount = InternalSpace = ExternalCount = ExternalSpace = KeyCount = 0;
  if (FCursor.FDataTable == nullptr) return;
  if (IndexPosToCheck >= kIndexSlotCount) FCursor.FAccess.RaiseIndexCorrupt();
  TLocalCursor::TReadScope read(FCursor);
  const TIndexSpaceStats stats = TTreeReport(FCursor.FAccess, IndexPosToCheck).UsedSpace();
  InternalCount = stats.InternalCount;
  InternalSpace = stats.InternalSpace;
  ExternalCount = stats.ExternalCount;
  ExternalSpace = stats.ExternalSpace;
  KeyCount = stats.KeyCount;
}

void TCursorStructure::GetIndexFreeSpaceStats(uint8_t IndexPosToCheck, int32_t& InternalCount,
                                              int32_t& InternalSpace, int32_t& ExternalCount,
                                              int32_t& ExternalSpace) {
  InternalCount = InternalSpace = ExternalCount = ExternalSpace = 0;
  if (FCursor.FDataTable == nullptr) return;
  if (IndexPosToCheck >= kIndexSlotCount) FCursor.FAccess.RaiseIndexCorrupt();
  TLocalCursor::TReadScope read(FCursor);
  const TIndexSpaceStats stats = TTreeReport(FCursor.FAccess, IndexPosToCheck).FreeSpace();
  InternalCount = stats.InternalCount;
  InternalSpace = stats.InternalSpace;
  ExternalCount = stats.ExternalCount;
  ExternalSpace = stats.ExternalSpace;
}

}  // namespace kelvor
