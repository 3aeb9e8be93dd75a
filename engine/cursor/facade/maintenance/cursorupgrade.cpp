// Upgrading a table of an older version: the conversion into new files
// (engine/cursor/upgrade) under a temporary name, a repair of the new table
// that builds its index trees, and the swap that puts all of its files in
// place at once.
#include "cursor/facade/localcursor.h"
#include "cursor/facade/maintenance/cursormaintenance.h"
#include "cursor/maintenance/stagedtable.h"
#include "cursor/upgrade/tableupgrade.h"

namespace kelvor {

void TCursorMaintenance::UpgradeTable(bool SendProgress, bool SendLog) {
  FCursor.CheckTransaction();
  FCursor.CheckNotOpen();
  FCursor.CheckExclusive();
  FCursor.CheckNotReadOnly();
  // The log and progress callbacks serve this one upgrade, however it ends.
  struct TClearCallbacks {
    TReportCallbacks& Callbacks;
    ~TClearCallbacks() { Callbacks.Clear(); }
  } clear{FCursor.FCallbacks};
  TTableUpgrade upgrade(FCursor.FDataDirectory, FCursor.FTableName, FCursor.ProperTableName(),
                        FCursor.FCallbacks);
  if (!upgrade.Begin()) return;
  TStagedTable staged(FCursor.FDataDirectory, FCursor.FTableName);
  upgrade.WriteFiles(staged.Name());
  {
    // A repair of the new table builds its index trees from the records,
    // gives each BLOB chain its record's signature and checks the rest; its
    // report joins the upgrade's. It runs before the swap, so that a failure
    // leaves the old table in place.
    TLocalCursor target(FCursor.FDataDirectory);
    target.SetTableName(staged.Name());
    target.SetErrorTableName(FCursor.ProperTableName());
    target.SetExclusive(true);
    target.FCallbacks = FCursor.FCallbacks;
    target.RepairTable(
        {.VerifyOnly = false, .FixBlobSignatures = true, .SendProgress = SendProgress, .SendLog = SendLog});
  }
  staged.SwapIn(FCursor.FTableName, true, TReplacedNames::Upgrade);
  upgrade.LogCompleted();
}

}  // namespace kelvor
