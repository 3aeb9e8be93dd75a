// Resolving the journal mark a table's data header carries (see
// rollbackjournal.h and journaledcommit.h): a commit that wrote the table
// did not end, or ended without taking its mark away. Whoever next takes a
// lock on the table (a shared open, a read, a write, a transaction's start)
// resolves it at once; nobody waits for an exclusive open or a repair.
//
// Under the table's write lock: the folder's journals are read (a journal
// held exclusively belongs to a commit or a resolution running now, which
// then holds the write lock of every table it lists, so it cannot list this
// one); one that is torn is deleted, one that cannot be read raises the
// system's error and stays, one that keeps this table's present
// data header is the journal of the commit that did not end. Its tables'
// write locks are taken in ascending lock-file id (the marked table's own,
// when the resolution took it, goes back while a table below it is waited
// for, and is taken again in its turn), the journal is opened
// exclusively, every table it still owns is put back (RestoreFromJournal, on
// disk before the journal goes), and the journal is emptied and deleted.
// Without such a journal the commit ended: the mark alone goes. A journal
// that owns none of its tables any more is stale (its writer died before it
// touched a table) and goes too.
//
// A database that opens its folder resolves every journal nobody holds the
// same way. The marks serve processes that stay up while a writer dies; a
// power cut takes every process along, and may also take a mark that was
// not yet on disk (a commit forced to disk syncs its journal before any
// table byte, its tables only before its commit point): the journal then
// still owns its tables by their old headers, and the first open puts them
// back.
#pragma once

#include "foundation/base/codepage.h"

namespace kelvor {

class TDataFile;
class TDataTableLocks;
class TDirectoryTable;
class TTableSite;

// The table whose journal mark is resolved, as the resolution sees it.
struct TMarkedTable {
  TTableSite& Database;
  // Its open files serve the restore.
  TDirectoryTable& Table;
  TDataFile& DataFile;
  // Its lock-file entry; nullptr without one.
  TDataTableLocks* LocksEntry;
  bool ReadOnly;
};

// The journals in Database's folder that nobody holds: torn and stale ones
// are deleted, the others put back and deleted. A journal that cannot be put
// back now (a table held exclusively elsewhere) is left for the resolution
// of its tables' marks. Called as the database opens its folder.
void ResolveJournalsAtOpen(TTableSite& Database);

// Resolves Table's journal mark. The locks the caller holds on the table
// are the same afterwards; the caller reads the headers again. Raises the
// lock and file errors on the way. A table that can only be read is not
// written: while a journal that nobody holds still owns its marked header
// (a commit that did not end), or a held one keeps the mark for longer than
// a commit takes, it raises 10225 "Cannot read lock the table '%s'" (the
// table waits for a writer to put it back); else the commit ended and the
// table is read as it is.
void ResolveJournalMark(const TMarkedTable& Table);

}  // namespace kelvor
