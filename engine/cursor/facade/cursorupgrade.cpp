// Upgrading a table of an older version: the conversion into new files
// (engine/cursor/upgrade) under a temporary name, the index trees built on
// the new table, and the swap that puts all of its files in place at once.
#include "cursor/base/recordbytes.h"
#include "cursor/facade/datacursor.h"
#include "cursor/maintenance/stagedtable.h"
#include "cursor/upgrade/tableupgrade.h"

namespace kelvor {

void TDataCursor::UpgradeTable(bool SendProgress, bool SendLog) {
  // The two flags ask a server to pass its callbacks back to a remote client.
  (void)SendProgress;
  (void)SendLog;
  CheckTransaction();
  CheckNotOpen();
  CheckExclusive();
  CheckNotReadOnly();
  if (IsRemote()) RaiseRemote();
  // The log and progress callbacks serve this one upgrade, however it ends.
  struct TClearCallbacks {
    TReportCallbacks& Callbacks;
    ~TClearCallbacks() { Callbacks.Clear(); }
  } clear{FCallbacks};
  TTableUpgrade upgrade(FDataDirectory, FTableName, ProperTableName(), FCallbacks);
  if (!upgrade.Begin()) return;
  TStagedTable staged(FDataDirectory);
  upgrade.WriteFiles(staged.Name());
  {
    TDataCursor target(FDataDirectory);
    target.SetTableName(staged.Name());
    target.SetErrorTableName(ProperTableName());
    target.SetExclusive(true);
    target.SetRepairing(true);
    target.OpenCursor();
    target.BuildUpgradedIndexes();
    target.CloseCursor();
  }
  staged.SwapIn(FTableName, true, TReplacedNames::Upgrade);
  upgrade.LogCompleted();
}

void TDataCursor::BuildUpgradedIndexes() {
  // The new headers must pass every check an open makes: what an old file
  // held that the current format cannot (an index on a missing field, a key
  // too long) ends the upgrade here, before anything is swapped.
  FDataTable->CheckHeaders();
  // The primary index, which also counts the records, then the others from
  // the records one by one; a key violation ends the upgrade (9729). A
  // table that had no index file got its default index built on opening.
  const TIndexFile& file = FDataTable->IndexFile();
  if (file.GetRootPageNumber(kPrimaryIndexSlot) == 0) BuildIndexKeys();
  std::vector<int32_t> discarded;
  for (int32_t slot = 1; slot <= IndexCount(); ++slot) {
    if (file.GetRootPageNumber(static_cast<uint8_t>(slot)) == 0)
      FillNewIndex(static_cast<uint8_t>(slot), false, discarded);
  }
  if (HasTextIndexFields()) {
    std::vector<uint8_t> record(PhysicalRecordSize());
    for (int32_t number = 1; number <= FAccess.PhysicalRecordsUsed(); ++number) {
      {
        TPinnedRecord pinned;
        if (!FAccess.FetchRecord(number, false, rdNone, pinned, false, false, false))
          FAccess.RaiseError(KELVOR_FILECORRUPT);
        if (!IsLiveRecordStatus(pinned->Status())) continue;
        std::copy_n(pinned->Buffer(), record.size(), record.begin());
      }
      RebuildRecordTextWords(record.data(), number);
    }
  }
  FlushBuffers(true, false, true, true, true);
}

}  // namespace kelvor
