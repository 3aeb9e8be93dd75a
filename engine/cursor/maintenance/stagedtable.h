// A table built beside a live one under a temporary name, to take the live
// table's place only once it is complete: optimising, repairing, altering,
// upgrading and copying write their new files here and swap them in at the
// end, all of a table's files together. The swap moves the live files out
// under the backup names (data file first) and the new ones in (data file
// last); a failure at any step puts the live files back, so no step can lose
// the table. A staged table that is never swapped in is deleted when the
// object goes. While it lives it is named in the staging journal of the table
// it is for (stagingjournal.h): a run killed on the way leaves the staged
// table to the next open, repair or optimisation of that table, which
// removes it.
#pragma once

#include "foundation/base/codepage.h"
#include "foundation/database/datadirectory.h"
#include "foundation/files/stagingjournal.h"

namespace kelvor {

class TStagedTable {
 public:
  // A name free in Database (its temporary table name), for the table
  // TableName of Database; what a dead run for TableName left goes first.
  TStagedTable(TDataDirectory& Database, const AnsiString& TableName);
  // Deletes the staged files unless they were swapped in, then the journal;
  // errors are dropped (a staged table that could not go stays named in the
  // journal for the next open of the table).
  ~TStagedTable();
  TStagedTable(const TStagedTable&) = delete;
  TStagedTable& operator=(const TStagedTable&) = delete;

  TDataDirectory& Database() const { return FDatabase; }
  const AnsiString& Name() const { return FName; }

  // Makes the staged files the files of TableName (which must not be in use,
  // else KELVOR_OSEACCES). With KeepBackups the replaced files stay under the backup
  // extensions (or those Names chooses), else they are deleted.
  void SwapIn(const AnsiString& TableName, bool KeepBackups, TReplacedNames Names = TReplacedNames::Backup);

 private:
  TDataDirectory& FDatabase;
  AnsiString FName;
  bool FSwapped = false;
  TStagingJournal FJournal;
};

}  // namespace kelvor
