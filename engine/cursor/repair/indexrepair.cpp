#include "cursor/repair/indexrepair.h"

#include <algorithm>
#include <exception>
#include <string>

#include "cursor/base/keybuffer.h"
#include "cursor/base/recordbytes.h"
#include "cursor/repair/storedrecord.h"
#include "foundation/base/scopedrelease.h"

namespace kelvor {

void TIndexRepair::VerifyTrees() {
  TRepairProgress progress(FReport, FHost.ProgressPercent(), "Verifying index data", "Repairing index data");
  const int32_t count = FHost.IndexCount();
  for (int32_t slot = 0; slot <= count; ++slot) {
    VerifyTree(static_cast<uint8_t>(slot));
    progress.Report(slot + 1, count + 1);
  }
  // The full-text index's pages are walked as every other index's are: a
  // damaged one is rebuilt with the rest.
  const TIndexFile& file = FHost.Access().IndexFile();
  if (file.GetIndexDefinition(kTextIndexSlot).KeyFields[0] != 0) VerifyTree(kTextIndexSlot);
  progress.Finish();
}

void TIndexRepair::VerifyTree(uint8_t Slot) {
  if (!FCounts.IndexesValid || FCounts.LiveRecords == 0) return;
  try {
    FHost.SelectSlot(Slot);
    if (!FHost.VerifyTree(FCounts.LiveRecords)) FCounts.IndexesValid = false;
  } catch (const std::exception&) {
    FCounts.IndexesValid = false;
  }
}

void TIndexRepair::Rebuild(bool Forced) {
  if (FReport.VerifyOnly()) {
    FReport.Fault();
    FReport.Line("Indexes do not match record data and are invalid");
    return;
  }
  if (!Forced) FReport.Line("Indexes do not match record data and are invalid, starting to fix indexes");
  TTableAccess& access = FHost.Access();
  TDataTable& table = access.Table();
  std::vector<int32_t> violations;
  // The old index file stays beside the table until the new one is complete
  // and on disk, aside: the table's backups (of an optimisation or an
  // alteration) are the user's, and stay as they are.
  table.InternalBackupIndex(table.DataDirectory(), TIndexCopyPlace::Aside);
  TUndoOnError undo([&] { table.InternalRestoreIndex(table.DataDirectory(), false, true); });
  table.EmptyIndex();
  FHost.RewriteTextParams();
  FillIndexes(violations, Forced ? "Rebuilding indexes" : "Repairing indexes");
  FHost.Flush();
  table.InternalRestoreIndex(table.DataDirectory(), true, true);
  undo.Done();
  // Records leave the table only now that the indexes without them are
  // complete: a stop before this point loses none.
  for (int32_t number : violations) RemoveRecord(number);
  if (!Forced) FReport.Line("Invalid indexes fixed");
  FReport.Fault();
}

void TIndexRepair::FillIndexes(std::vector<int32_t>& Violations, const char* Step) {
  TTableAccess& access = FHost.Access();
  TRepairProgress progress(FReport, FHost.ProgressPercent(), Step, Step);
  std::vector<uint8_t> record(access.DataFile().RecordLength());
  // Records whose bytes changed since they were written go in last: a
  // unique key they share with an intact record stays the intact one's.
  const std::vector<int32_t>& changed = FCounts.Changed;
  const auto isChanged = [&](int32_t Number) {
    return std::binary_search(changed.begin(), changed.end(), Number);
  };
  // Each record is filled once: the changed ones in the second loop only.
  const int64_t total = StoredRecordCount(access);
  int64_t done = 0;
  const auto fill = [&](int32_t Number) {
    int32_t id = 0;
    try {
      CopyStoredRecord(access, Number, record);
      id = GetRecordID(record.data());
      if (IsLiveRecordStatus(GetRecordStatus(record.data())) && !InsertRecord(Number, record.data())) {
        FReport.Line("Error rebuilding index keys for physical record # " + std::to_string(Number) +
                     " (logical record ID of " + std::to_string(id) + "), " +
                     "error fixed but physical record deleted");
        FReport.Line("Values of deleted physical record # " + std::to_string(Number) + ": " +
                     FHost.RecordValuesText(record.data()));
        FReport.Fault();
        Violations.push_back(Number);
        --FCounts.LiveRecords;
      }
    } catch (const std::exception& error) {
      FReport.UnexpectedError(error.what(), "rebuild of index keys", Number, id);
    }
    progress.Report(++done, total);
  };
  for (int32_t number = 1; number <= StoredRecordCount(access); ++number) {
    if (!isChanged(number)) fill(number);
  }
  for (const int32_t number : changed) {
    if (number <= StoredRecordCount(access)) fill(number);
  }
  progress.Finish();
}

bool TIndexRepair::InsertRecord(int32_t Number, const uint8_t* Record) {
  TKeyBuffer key{};
  const int32_t count = FHost.IndexCount();
  for (int32_t slot = 0; slot <= count; ++slot) {
    FHost.SelectSlot(static_cast<uint8_t>(slot));
    if (!FHost.SlotIsUnique()) continue;
    FHost.RecordKey(Record, key.data());
    if (FHost.HasKey(key.data())) return false;
  }
  for (int32_t slot = 0; slot <= count; ++slot) {
    FHost.SelectSlot(static_cast<uint8_t>(slot));
    FHost.RecordKey(Record, key.data());
    FHost.AddKey(key.data(), Number);
  }
  FHost.AddTextWords(Record, Number);
  return true;
}

void TIndexRepair::RemoveRecord(int32_t Number) {
  FHost.EmptyRecordBlobs(Number);
  TTableAccess& access = FHost.Access();
  TPinnedRecord stored;
  FetchStoredRecord(access, Number, stored);
  access.DataFile().PushFreeRecord(*stored);
}

}  // namespace kelvor
