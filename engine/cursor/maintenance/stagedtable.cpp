// Tables built under temporary names and swapped in whole.
#include "cursor/maintenance/stagedtable.h"

#include "foundation/base/scopedrelease.h"

namespace kelvor {

TStagedTable::TStagedTable(TDataDirectory& Database, const AnsiString& TableName) : FDatabase(Database) {
  FDatabase.RemoveLeftStagedTable(TableName);
  FName = FDatabase.ValidTableName(FDatabase.GetTempDataTableName());
  // Named before its first file is made.
  FDatabase.HoldStagingJournal(FJournal, TableName, FName);
}

TStagedTable::~TStagedTable() {
  if (FSwapped) {
    FJournal.Dismiss();
    return;
  }
  try {
    // A build that failed may have left the table's object behind with its
    // files open (a close whose flush failed): it goes without writing
    // anything, so that its files can be deleted.
    size_t position = 0;
    if (FDatabase.SearchDataTable(FName, position)) {
      TDirectoryTable* table = FDatabase.DataTableList()[position].get();
      table->SetTemporary(true);
      FDatabase.CloseDataTable(table, {.FreeIfTemporary = true, .IsSystemOpen = true});
    }
    if (FDatabase.DataTableExists(FName, false, false)) FDatabase.DeleteDataTable(FName);
    // A copy a failed index rebuild of the staged table left beside it.
    FDatabase.DeleteTableBackups(FName);
    FJournal.Dismiss();
  } catch (...) {
  }
}

void TStagedTable::SwapIn(const AnsiString& TableName, bool KeepBackups, TReplacedNames Names) {
  // The one place that turns staged files into a live table: the database's
  // own swap, which undoes itself when a step fails.
  // A swap that could not put every file back keeps its journal: the next
  // open of the table finishes it, and the staged files are its to move.
  TUndoOnError undo([&] {
    if (FDatabase.TableFileMovesPending(TableName)) FSwapped = true;
  });
  FDatabase.ReplaceTableFiles(FName, TableName, KeepBackups, Names);
  undo.Done();
  FSwapped = true;
  FJournal.Dismiss();
}

}  // namespace kelvor
