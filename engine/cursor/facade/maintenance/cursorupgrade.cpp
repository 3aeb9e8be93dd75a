// Upgrading a table of an older version: the conversion into new files
// (engine/cursor/upgrade) under a temporary name, a repair of the new table
// that builds its index trees, and the swap that puts all of its files in
// place at once.
#include "cursor/facade/localcursor.h"
#include "cursor/maintenance/stagedtable.h"
#include "cursor/upgrade/tableupgrade.h"

namespace kelvor {

void TLocalCursor::UpgradeTable(bool SendProgress, bool SendLog) {
  CheckTransaction();
  CheckNotOpen();
  CheckExclusive();
  CheckNotReadOnly();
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
    // A repair of the new table builds its index trees from the records,
    // gives each BLOB chain its record's signature and checks the rest; its
    // report joins the upgrade's. It runs before the swap, so that a failure
    // leaves the old table in place.
    TLocalCursor target(FDataDirectory);
    target.SetTableName(staged.Name());
    target.SetErrorTableName(ProperTableName());
    target.SetExclusive(true);
    target.FCallbacks = FCallbacks;
    target.RepairTable(
        {.VerifyOnly = false, .FixBlobSignatures = true, .SendProgress = SendProgress, .SendLog = SendLog});
  }
  staged.SwapIn(FTableName, true, TReplacedNames::Upgrade);
  upgrade.LogCompleted();
}

}  // namespace kelvor
