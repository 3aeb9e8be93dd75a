// What a shared table needs of the database it belongs to: the folder and
// the names of its files, their moves, renames and deletions, the lock file,
// the database's keep-open setting, read-only state and kind of
// transaction, the open files of the database's tables (for the journal
// resolution), and the session and engine. The database implements it; the
// table knows nothing else of the database, so the two do not include each
// other (the database's side is directorytable.h).
#pragma once

#include <cstdint>

#include "foundation/base/codepage.h"

namespace kelvor {

class TDataDirectory;
class TDataDirectoryLocks;
class TDataEngine;
class TDataSession;
class TEngineFile;
class TFileMoves;
class TTableSession;

// The names a table's replaced files keep: the backup extensions, or the
// upgrade extensions that the files of an older table version keep.
enum class TReplacedNames : uint8_t { Backup, Upgrade };

// Where an in-place index rebuild keeps its copy of the index file: as the
// table's index backup (replacing the backups of an earlier swap or
// rebuild, so that backup files never mix generations), or aside under a
// name of its own that leaves the table's backups as they are (a repair
// keeps every file it did not make).
enum class TIndexCopyPlace : uint8_t { Backup, Aside };

// The extension of the copy kept Aside: the table's name and this, beside
// its files. The database counts it among the engine's own files.
inline constexpr const char* kIndexCopyExtension = ".ixc";
// The extension of a table's staging journal (stagingjournal.h), beside its
// files; one of the engine's own files as well.
inline constexpr const char* kStagingJournalExtension = ".stj";

class TKeptJournal;

class TTableSite {
 public:
  virtual TDataEngine& DataEngine() const = 0;
  // The session as the table needs it, and as others know it (for those
  // that ask the table for it).
  virtual TTableSession& TableSession() const = 0;
  virtual TDataSession& DataSession() const = 0;
  // The database as others know it, for those that ask the table for it.
  virtual TDataDirectory& Database() = 0;

  // The folder (ending in "/"), the name in messages, memory files or not.
  virtual const AnsiString& Directory() const = 0;
  virtual AnsiString ProperDataDirectoryName() const = 0;
  virtual bool InMemory() const = 0;
  // The database is on a server (its kind, chosen as it was made): a table
  // made of it is the server's (datatable.h).
  virtual bool IsRemote() const = 0;
  virtual bool ReadOnly() const = 0;
  // The lock file object; nullptr for a remote database.
  virtual TDataDirectoryLocks* Locks() const = 0;
  // Tables stay open when their last user closes them.
  virtual bool KeepTablesOpen() const = 0;
  virtual bool RestrictedTransaction() const = 0;

  // The table files: as TDataDirectory documents them.
  virtual AnsiString TableFileName(const AnsiString& TableName, const AnsiString& Extension) const = 0;
  virtual void FinishTableFileMoves(const AnsiString& TableName) = 0;
  virtual bool TableFileMovesPending(const AnsiString& TableName) const = 0;
  virtual void HoldTableFileMoves(TFileMoves& Moves, const AnsiString& TableName) = 0;
  virtual void RenameTableFiles(const AnsiString& TableName, TDataDirectory& NewDataDirectory,
                                const AnsiString& NewTableName, bool BackupExtensions) = 0;
  virtual void DeleteTableFiles(const AnsiString& TableName) = 0;
  virtual void DeleteTableBackups(const AnsiString& TableName, TReplacedNames Names) = 0;
  virtual void RemoveLeftStagedTable(const AnsiString& TableName) noexcept = 0;
  // The open file named FileName (a full path) of the database's open table
  // TableName; nullptr when the table or that file is not open.
  virtual TEngineFile* OpenTableFile(const AnsiString& TableName, const AnsiString& FileName) = 0;
  // The journal the tables' commits keep between them (rollbackjournal.h).
  virtual TKeptJournal& KeptJournal() = 0;

 protected:
  ~TTableSite() = default;
};

}  // namespace kelvor
