// Resolving the journal mark a table's data header carries (see
// rollbackjournal.h and journaledcommit.h): a commit that wrote the table
// did not end, or ended without taking its mark away. Whoever next takes a
// lock on the table (a shared open, a read, a write, a transaction's start)
// resolves it at once; nobody waits for an exclusive open or a repair.
//
// Under the table's write lock: the folder's journals are read (a journal
// held exclusively belongs to a commit or a resolution running now, which
// then holds the write lock of every table it lists, so it cannot list this
// one); one that is torn is deleted, one that keeps this table's present
// data header is the journal of the commit that did not end. Its tables'
// write locks are taken in ascending lock-file id, the journal is opened
// exclusively, every table of it whose data header is still the commit's is
// put back (RestoreFromJournal, on disk before the journal goes), and the
// journal is emptied and deleted. Without such a journal the commit ended:
// the mark alone goes. A journal that keeps none of its tables' present
// headers is stale (its writer died before it marked a table) and goes too.
#pragma once

#include "foundation/base/codepage.h"

namespace kelvor {

class TDataTable;

// Deletes the journals in Folder that nobody holds and that can put nothing
// back: torn ones (their writer died while writing them, before it touched a
// table) and stale ones (none of their tables carries the header they keep:
// their writer died before it marked one). A database calls it as it opens
// its folder, so that such journals do not wait for the next resolution.
void DropStaleJournals(const AnsiString& Folder);

// Resolves Table's journal mark (nothing for a read-only table, which can
// only read the table as it is). The locks the caller holds on the table
// are the same afterwards; the caller reads the headers again. Raises the
// lock and file errors on the way.
void ResolveJournalMark(TDataTable& Table);

}  // namespace kelvor
