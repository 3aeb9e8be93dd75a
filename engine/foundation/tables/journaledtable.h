// What a journaled commit (journaledcommit.h) needs of each table it writes:
// the table's files and where the journal goes, the writing of its field and
// index definitions, the resolution of a journal mark it finds, and the
// engine and names its errors take. The shared table core implements it, so
// the commit and the core do not include each other.
#pragma once

#include "foundation/base/codepage.h"
#include "foundation/tables/tablelocks.h"

namespace kelvor {

class TBlobFile;
class TDataFile;
class TIndexFile;
class TKeptJournal;

// The files of a table that commits under a rollback journal, and where the
// journal goes.
struct TJournalSite {
  TDataFile* Data = nullptr;  // nullptr: the table is written without a journal
  TIndexFile* Index = nullptr;
  TBlobFile* Blob = nullptr;  // nullptr without BLOB fields
  AnsiString Folder;          // the tables' folder, with its trailing '/'
  AnsiString TableName;       // the table's name in the lock file
  TKeptJournal* Kept = nullptr;  // where the folder's journal is kept between commits
  // A copy of the whole index file is held to be put back should the writer
  // die (an in-place index rebuild): the copy owns the index file then, and
  // the journal leaves it out. Two put-backs of one file would clash: the
  // copy back first, the journal's old images and size (of the file as the
  // rebuild had already cut it) then spoil it.
  bool IndexCopyHeld = false;
};

// The engine and the error names come from the lock site.
class TJournaledTable : public TTableLockSite {
 public:
  // Writes the field or index definitions when they changed (or when forced);
  // true when written.
  virtual bool WriteFieldDefinitions(bool Force) = 0;
  virtual bool WriteIndexDefinitions(bool Force) = 0;
  // The files a journaled commit writes; the default has none (no journal).
  virtual TJournalSite JournalSite() { return {}; }
  // The data header carries the journal mark (JournalMarked): puts back
  // what a commit that did not end left, or takes a mark without a journal
  // away, so that the table is a commit's whole state again. Called with the
  // lock the caller just took (read, write or transaction) and restoring it;
  // the caller then reads the headers again.
  virtual void ResolveJournal() {}
};

}  // namespace kelvor
