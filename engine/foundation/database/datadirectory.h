// Databases: a folder of tables opened by a session, the in-memory database
// "Memory" (its lock file and table files are memory files), or a database on
// a server reached through a remote session. A database owns the lock file
// object of its folder, the registry of its open tables (one object per
// physical table, shared by every cursor of the database, sorted by name
// without regard to case), and the lists of the cursors and SQL statements
// opened on it (not owned: each belongs to whoever made it); it offers the table-level file operations (create, open,
// close, rename, delete, exists, temporary names).
//
// The shared table is reached through TDirectoryTable (directorytable.h) and
// reaches the database through TTableSite (tablesite.h); the cursor and the
// SQL statement through the narrow interfaces below, which those classes
// implement. The database makes its table objects through the table factory.
//
// A database belongs to one session and is used by that session's thread; its
// lists are not locked. Other processes are coordinated through the lock file.
#pragma once

#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

#include "foundation/base/codepage.h"
#include "foundation/database/directorytable.h"
#include "foundation/database/tablesite.h"

namespace kelvor {

class TDataDirectory;
class TDataDirectoryLocks;
class TDataEngine;
class TDataSession;
class TCallbackObject;
class TDatabaseRoad;
class TFileMoves;
class TFilePlace;
class TStagingJournal;
class TJournaledCommit;
class TResultTableShape;
class TSessionRoad;
struct TTableCreateParams;

// What the database needs of a cursor opened on it. The cursor registers
// itself (AddDataCursor) and unregisters when its owner frees it
// (RemoveDataCursor).
class TDirectoryCursor {
 public:
  virtual ~TDirectoryCursor() = default;
  virtual void Reset() = 0;
  // Every callback of the cursor gets NewClientData as its client data.
  virtual void CheckCallbacks(void* NewClientData) = 0;
  // The database goes while the cursor still lives: after its Reset the
  // cursor is told once, and from then on it must not reach the database
  // (not even to unregister); its owner frees it later.
  virtual void DataDirectoryClosed() noexcept = 0;
  // A cursor the database keeps open with its kept result table (see
  // KeepResultTable) lets go of the table without reaching the database,
  // which frees the table itself.
  virtual void LetGoOfKeptTable() noexcept {}
};

// What the database needs of an SQL statement opened on it: a reset that frees
// the statement's query model, parameters, parser and plan (a remote statement
// frees the server's statement), and the re-pointing of its callbacks. The
// statement registers itself (AddQueryStatement) and unregisters when its
// owner frees it (RemoveQueryStatement).
class TDirectoryStatement {
 public:
  virtual ~TDirectoryStatement() = default;
  virtual void Reset() = 0;
  virtual void CheckCallbacks(void* NewClientData) = 0;
  // As TDirectoryCursor::DataDirectoryClosed.
  virtual void DataDirectoryClosed() noexcept = 0;
};

// What the SQL statements of a database keep beyond their own lives (the
// parsed trees of recent statement texts). The database owns it and frees it
// as it goes, before anything else; its content is the statements' business.
class TDirectoryStatementKeep {
 public:
  virtual ~TDirectoryStatementKeep() = default;
};

// Stepped progress (a text and a percent) and log callbacks of backup and restore.
using pSteppedProgressCallback = void (*)(void* ClientData, const AnsiString& StatusText, uint16_t PercentDone);
using pLogCallback = void (*)(void* ClientData, const AnsiString& LogText);

// How TDataDirectory::CommitTransaction ends a transaction.
struct TCommitOptions {
  // The commit is durable on disk (the system writes the files out).
  bool ForceFlush = false;
  // The transaction ends and unused tables close; otherwise the transaction
  // and its locks go on.
  bool ReleaseLocks = true;
  // A remote database commits here only: the server was told already.
  bool NoRemoteCall = false;
};

// How TDataDirectory::OpenDataTable opens a table and whose use it counts.
struct TOpenTableOptions {
  // Nobody else may have the table open (KELVOR_OSEACCES otherwise).
  bool IsExclusive = false;
  // The table's files carry the temporary extension.
  bool IsTemporary = false;
  // The open is a statement's result or source table: it does not count as
  // a client's use, and a result table stays out of the transaction.
  bool IsResultSet = false;
  bool IsSourceTable = false;
  // The engine's own open: a registered table is neither opened nor counted.
  bool IsSystemOpen = false;
  // The headers are checked as the table opens.
  bool DoHeaderChecks = true;
};

// How TDataDirectory::CloseDataTable ends one use (the kind of use as it was
// opened).
struct TCloseTableOptions {
  // A temporary table's files go with its last use.
  bool FreeIfTemporary = false;
  bool IsResultSet = false;
  bool IsSourceTable = false;
  bool IsSystemOpen = false;
};

class TDataDirectory final : public TTableSite {
 public:
  // Longest database name; longer names are cut.
  static constexpr size_t MaxNameLength = 60;
  // Longest table name.
  static constexpr size_t MaxTableNameLength = 60;

  // Whether the database is here or on a server is decided here, once, by
  // the kind of session road that makes it (Kind; databaseroad.h,
  // sessionroad.h). A local database creates and opens
  // its lock file (and takes its read-only state from it); a remote one has
  // none. NewDirectory is the folder as the
  // session normalised it (trimmed, ending in "/"; empty for "Memory" opened
  // without a folder).
  TDataDirectory(TDataSession& Owner, const TSessionRoad& Kind, const AnsiString& NewName,
                 const AnsiString& NewDirectory);
  TDataDirectory(const TDataDirectory&) = delete;
  TDataDirectory& operator=(const TDataDirectory&) = delete;
  // Resets (closing every cursor and statement still listed), tells the
  // statements and then the cursors still listed that it goes
  // (DataDirectoryClosed: their owners free them), then frees the tables
  // still held and the lock file object (the lock file stays).
  ~TDataDirectory();

  // ---- State ------------------------------------------------------------------------

  TDataSession& DataSession() const override { return FDataSession; }
  TTableSession& TableSession() const override;
  TDataEngine& DataEngine() const override;
  const AnsiString& Name() const { return FName; }
  const AnsiString& Directory() const override { return FDirectory; }
  // The database's name in messages: the database name for a remote database
  // or on the server; else the folder without its trailing "/".
  AnsiString ProperDataDirectoryName() const override;
  // The name is "Memory" (case ignored): the lock file and tables are memory files.
  bool InMemory() const override;
  bool IsRemote() const override;
  bool IsEncrypted() const;
  bool Connected() const;
  int32_t RemoteID() const { return FRemoteID; }
  void SetRemoteID(int32_t Value) { FRemoteID = Value; }
  int64_t RemoteEngineVersion() const;
  int32_t RemoteEngineBuildNumber() const;
  bool ReadOnly() const override { return FReadOnly; }
  void SetReadOnly(bool Value) { FReadOnly = Value; }
  bool KeepTablesOpen() const override { return FKeepTablesOpen; }
  void SetKeepTablesOpen(bool Value) { FKeepTablesOpen = Value; }
  // The lock file object; nullptr for a remote database.
  TDataDirectoryLocks* Locks() const override { return FLocks.get(); }
  uint16_t UseCount() const { return FUseCount; }
  void IncUseCount() { ++FUseCount; }
  void DecUseCount() {
    if (FUseCount > 0) --FUseCount;
  }
  bool InTransaction() const { return FInTransaction; }
  void SetInTransaction(bool Value) { FInTransaction = Value; }
  bool RestrictedTransaction() const override { return FRestrictedTransaction; }
  void SetRestrictedTransaction(bool Value) { FRestrictedTransaction = Value; }
  int32_t ServerRights() const { return FServerRights; }
  void SetServerRights(int32_t Value) { FServerRights = Value; }
  uint16_t ProgressPercent() const;
  TCallbackObject* CallbackDatabaseObject() const { return FCallbackDatabaseObject.get(); }
  void SetCallbackDatabaseObject(std::unique_ptr<TCallbackObject> Value);

  // ---- Registries ---------------------------------------------------------------------

  const std::vector<std::unique_ptr<TDirectoryTable>>& DataTableList() const { return FDataTableList; }
  std::vector<TDirectoryTable*>& TransactionDataTableList() { return FTransactionDataTableList; }
  bool HasOpenTables() const { return !FDataTableList.empty(); }
  const std::vector<TDirectoryCursor*>& DataCursorList() const { return FDataCursorList; }
  const std::vector<TDirectoryStatement*>& QueryStatementList() const { return FQueryStatementList; }

  // Lists the object (it stays its owner's).
  void AddDataCursor(TDirectoryCursor* Cursor);
  // Ignored while the database goes, and for an object not listed.
  void RemoveDataCursor(TDirectoryCursor* Cursor);
  void AddQueryStatement(TDirectoryStatement* Statement);
  void RemoveQueryStatement(TDirectoryStatement* Statement);
  // What the statements keep here (nullptr until one keeps something; a
  // database taken up by a new user starts without it).
  TDirectoryStatementKeep* StatementKeep() const { return FStatementKeep.get(); }
  void SetStatementKeep(std::unique_ptr<TDirectoryStatementKeep> Value) { FStatementKeep = std::move(Value); }

  // Every statement's Reset, then every cursor's, then every table's.
  void Reset();
  // The session lets go of the database before freeing it: a remote one
  // tells the server unless NoRemoteCall (never fails for the caller).
  void LeaveSession(bool NoRemoteCall) noexcept;
  // An unused in-memory database that nothing refers to (no table, cursor,
  // statement, transaction or callback): a new open of the same name and
  // folder may take it up in place of a new object (its lock file stays
  // open meanwhile). PrepareReuse sets what a new one starts with.
  bool Reusable() const;
  // KeepResultTable: the new user makes a canned SQL result, and the result
  // table kept (below) stays for it; any other user finds none.
  void PrepareReuse(bool KeepResultTable);

  // ---- The kept result table ---------------------------------------------------------
  // A statement's temporary result table in the in-memory database may stay
  // when the statement goes and the database is left unused: emptied, its
  // files open, out of the registry (no open, create or exists sees it; a
  // temporary name counts its name as free). The next result made under the
  // same name from a byte-equal request takes it up instead of new files.

  // Whether Table (the open result table of the database's last user, used
  // once, outside any transaction) may be kept.
  bool CanKeepResultTable(const TDirectoryTable& Table) const;
  // Takes Table out of the registry, empties it and keeps it with Shape (a
  // table kept before goes); on failure the table is freed. Cursor, when
  // given, is the table's one user, open on it: it stays open, off the
  // cursor list, kept with the table (on failure it lets go of the table
  // and is freed).
  void KeepResultTable(TDirectoryTable& Table, std::unique_ptr<TResultTableShape> Shape,
                       std::unique_ptr<TDirectoryCursor> Cursor = nullptr) noexcept;
  // The kept table, back in the registry with its one use, and its Shape,
  // when it is TableName made from Request; else nullptr, and a kept table
  // goes. A cursor kept open with it goes to *Cursor, back on the cursor
  // list (without Cursor it lets go of the table and is freed).
  TDirectoryTable* TakeKeptResultTable(const AnsiString& TableName, const TTableCreateParams& Request,
                                       std::unique_ptr<TResultTableShape>& Shape,
                                       std::unique_ptr<TDirectoryCursor>* Cursor = nullptr);
  void DropKeptResultTable() noexcept;
  // Points the stepped-progress callback (when installed), every cursor's and
  // every statement's callbacks at NewClientData.
  void CheckCallbacks(void* NewClientData);
  void SetSteppedProgressCallback(void* ClientData, pSteppedProgressCallback Routine);
  void SetLogCallback(void* ClientData, pLogCallback Routine);
  // Relays a file copy's progress: a local database reports the bare name of
  // the copied file with " (data)", " (indexes)" or " (BLOBs)" by its
  // extension, and nothing for other files; a remote one passes the text on.
  void DoSteppedProgress(const AnsiString& StatusText, uint16_t PercentDone);
  void DoLog(const AnsiString& LogText);

  // ---- Tables -------------------------------------------------------------------------

  // Clears the list and adds the names of the database's tables (data files
  // without folder and extension); with PartialDirectory, those of every folder
  // whose path starts with the database's folder.
  void ListTableNames(std::vector<AnsiString>& TableNameList, bool PartialDirectory);
  // Binary search of the registry by trimmed name, case ignored; Position is
  // the entry, or where the name belongs.
  bool SearchDataTable(const AnsiString& TableName, size_t& Position) const;

  // Creates a table's files exclusively and registers the table (use count 1).
  // A new table's errors name ErrorTableName when given (a table staged for
  // another names that one), as an opened table's do.
  TDirectoryTable& CreateDataTable(const AnsiString& TableName, const TTableCreateParams& Params, bool IsTemporary,
                                   const AnsiString& ErrorTableName = {});
  // Opens (or shares) the registered table of that name. A system open neither
  // opens nor counts a registered table.
  TDirectoryTable& OpenDataTable(const AnsiString& ExistingTableName,
                                 const AnsiString& ExistingErrorTableName,
                                 const TOpenTableOptions& Options = {});
  // Closes one use; an unused table leaves the registry unless the database
  // keeps tables open (exclusive tables always leave) or it is in a transaction.
  void CloseDataTable(TDirectoryTable* ExistingDataTable, const TCloseTableOptions& Options = {});
  void RenameDataTable(const AnsiString& ExistingTableName, TDataDirectory& NewDataDirectory,
                       const AnsiString& NewTableName, bool BackupExtensions);
  void DeleteDataTable(const AnsiString& ExistingTableName);
  // Registered, or (unless OpenOnly) its data file, or a journal of file
  // moves into the name, exists in the folder.
  bool DataTableExists(const AnsiString& SearchTableName, bool OpenOnly, bool IsTemporary);
  // A table name free in this database: the first five digits of the thread
  // id, a counter (from 0, going on from the last name handed out), and the
  // data extension.
  AnsiString GetTempDataTableName();
  // Closes every registered table nobody uses.
  void CloseUnusedTables();

  // ---- Transactions (one at a time) ------------------------------------------------------

  // Restricted to the tables named in TablesList (opened as system opens when
  // not registered), else full: every registered table and those opened while
  // it runs. Nothing in a read-only database or while one runs.
  void StartTransaction(bool NoRemoteCall, const std::vector<AnsiString>& TablesList);
  // Writes every table's changes, all of them or none (one journaled commit,
  // journaledcommit.h; see TCommitOptions for ForceFlush and ReleaseLocks).
  // A restricted transaction takes every
  // table's write lock before it writes any: when one cannot be had nothing
  // is written, the error is raised and the transaction goes on. A commit
  // that fails raises and has not taken effect: every table stays in the
  // transaction with its changes cached and its transaction byte held, until
  // a rollback or another commit.
  void CommitTransaction(const TCommitOptions& Options = {});
  void RollbackTransaction(bool NoRemoteCall);
  // Commits a running transaction (flushed, locks released).
  void CheckTransaction();

  // Raises KELVOR_OSEACCES with the table's name in a read-only database.
  void CheckNotReadOnly(const AnsiString& TableName) const;

  // ---- Backup and restore (backup file layout in databasebackup.cpp) -------------------------

  // Copies the listed tables (data, index and, with BLOB fields, BLOB file of
  // each) into the backup file BackupName, plain (Compression 0) or as
  // compressed copies at that level. The file is written under a temporary
  // name beside it and takes BackupName only when complete, so a failure
  // leaves no new file and never destroys an earlier backup. Runs under the
  // whole-database transaction lock; reports each file copy's progress and
  // logs each step. Never raises for a local database: a failure is logged
  // and gives false. SendProgress and SendLog only matter remotely.
  bool Backup(const AnsiString& BackupName, const AnsiString& BackupDescription, uint8_t Compression,
              const std::vector<AnsiString>& BackupTables, bool SendProgress, bool SendLog);
  // Reads a backup file's description, date and table list; false (the list
  // empty) when the file cannot be read or is no backup of this engine.
  bool BackupInfo(const AnsiString& BackupName, AnsiString& BackupDescription, double& BackupDateTime,
                  std::vector<AnsiString>& BackupTables);
  // Restores the listed tables (names absent from the backup are ignored)
  // from a backup file. Each table's files are built only from the requested
  // name; they are written beside the table under a temporary name, opened
  // with header checks, and only then swapped in (ReplaceTableFiles), so a
  // failure or a kill never leaves a table half-replaced. Runs under the
  // whole-database transaction and write locks; logs and reports progress as
  // Backup does; a failure is logged and gives false.
  bool Restore(const AnsiString& BackupName, const std::vector<AnsiString>& BackupTables, bool SendProgress,
               bool SendLog);
  // The same at a place a caller set (a server's, judged inside its folder):
  // the backup file made, replaced, removed and read only through the place's
  // held folder. A remote database names the place to its server.
  bool Backup(const TFilePlace& Place, const AnsiString& BackupDescription, uint8_t Compression,
              const std::vector<AnsiString>& BackupTables, bool SendProgress, bool SendLog);
  bool BackupInfo(const TFilePlace& Place, AnsiString& BackupDescription, double& BackupDateTime,
                  std::vector<AnsiString>& BackupTables);
  bool Restore(const TFilePlace& Place, const std::vector<AnsiString>& BackupTables, bool SendProgress,
               bool SendLog);

  // The one name rule of every table operation (create, open, exists,
  // rename, delete, copy), applied before any file is touched: the bare name
  // (blanks around it and a trailing data extension, or temporary data
  // extension with IsTemporary, removed). KELVOR_INVALIDTABLENAME naming the table when that
  // is empty, holds a path delimiter, "..", or a control character, or is
  // longer than MaxTableNameLength: no name reaches a file outside the
  // database's folder.
  AnsiString ValidTableName(const AnsiString& TableName, bool IsTemporary = false) const;

  // ---- Table files (no table object needed) ----------------------------------------------

  // The file of a table in this database: folder + bare name (by the name
  // rule) + extension.
  AnsiString TableFileName(const AnsiString& TableName, const AnsiString& Extension) const override;
  // The table's data, index and BLOB files lie inside the folder, symbolic
  // links along their paths followed (always true in memory): a client of a
  // server must not reach a file elsewhere through a link in the folder.
  bool TableFilesStayInside(const AnsiString& TableName) const;
  // The one check of every road by which a server session opens, creates,
  // renames or drops a table's files (and of the requests naming a table):
  // KELVOR_REMOTENOTAUTH when TableFilesStayInside fails. Other sessions pass.
  void CheckTableFilesInside(const AnsiString& TableName) const;
  // True when FileName (any folder before it ignored, case-insensitive) is
  // one of the engine's own files: the lock file, a name ending in a table
  // file extension (live, backup, upgrade, temporary), a journal's or an
  // index copy's. No
  // text transfer writes or reads such a file, whatever the road.
  bool IsEngineFile(const AnsiString& FileName) const;
  // Renames a table's data, index and BLOB files (those that exist) into
  // NewDataDirectory under NewTableName, with the live or the backup extensions
  // (an existing backup is replaced). The renames run under a journal kept
  // with the new name, data file first: a rename that fails is undone, and one
  // a kill cut short is finished by the next open of the new name. Raises the
  // file error naming the table.
  void RenameTableFiles(const AnsiString& TableName, TDataDirectory& NewDataDirectory,
                        const AnsiString& NewTableName, bool BackupExtensions) override;
  // Deletes a table's data and index files, and its BLOB file when it exists,
  // after finishing file moves into the name that a kill cut short.
  void DeleteTableFiles(const AnsiString& TableName) override;
  // Swaps the complete files of the table StagedName (closed, written in full)
  // in as the files of TableName in one journaled set of renames: earlier
  // backups of TableName are deleted, its live files move out under the
  // backup extensions (data file first), the staged ones move in (data file
  // last). With KeepBackups the moved-out files stay under the backup
  // extensions, else they are deleted. A failure part-way puts every file
  // back and raises; a kill part-way is finished by the next open of the
  // table (FinishTableFileMoves), which then finds the new files. A table
  // registered here must be unused (KELVOR_OSEACCES); its object leaves the registry.
  // The staged files must not be touched once this was called. Names
  // chooses the extensions of the moved-out files.
  void ReplaceTableFiles(const AnsiString& StagedName, const AnsiString& TableName, bool KeepBackups = false,
                         TReplacedNames Names = TReplacedNames::Backup);
  // Finishes the file moves (swap or rename) into TableName that a kill cut
  // short: every table open calls this first. Nothing to do is the common
  // case (one file lookup). Raises KELVOR_OSEACCES while another process is still
  // moving the files, or the error of a rename that fails.
  void FinishTableFileMoves(const AnsiString& TableName) override;
  // True while a journal of file moves into TableName exists.
  bool TableFileMovesPending(const AnsiString& TableName) const override;
  // Writes Moves as the journal of TableName and holds it without making
  // them (TFileMoves::Hold); raises. Finish an earlier journal first.
  void HoldTableFileMoves(TFileMoves& Moves, const AnsiString& TableName) override;
  // Deletes the backup-named (or upgrade-named) files (data, index, BLOB)
  // of TableName; raises.
  void DeleteTableBackups(const AnsiString& TableName, TReplacedNames Names = TReplacedNames::Backup) override;
  // A rebuild of TableName about to make the staged table StagedName: holds
  // Journal as TableName's staging journal naming it (stagingjournal.h).
  // Nothing for the memory database, or when TableName has a journal already
  // (a live run for the name, or one a dead run left that could not be
  // removed): the run goes without one then. Raises the error of a journal
  // that cannot be written.
  void HoldStagingJournal(TStagingJournal& Journal, const AnsiString& TableName, const AnsiString& StagedName);
  // Removes the staged table that a run for TableName left when it died (the
  // table its staging journal names, which no live run holds), with whatever
  // of its own such a table keeps beside it, an index copy of TableName that
  // a repair's rebuild kept aside (kIndexCopyExtension) and no journal holds,
  // and then the journal. Nothing while the staged table is open here or
  // file moves into TableName are pending (a swap a kill cut short still
  // needs the staged files); what cannot go now (another process has a file
  // open) stays with its journal for the next try. Every open of the table
  // calls this (one file lookup when nothing was left), and so does every
  // rebuild before it stages its table. Never fails for the caller.
  void RemoveLeftStagedTable(const AnsiString& TableName) noexcept override;
  TEngineFile* OpenTableFile(const AnsiString& TableName, const AnsiString& FileName) override;
  TKeptJournal& KeptJournal() override { return *FKeptJournal; }

 private:
  friend class TLocalDatabase;
  friend class TRemoteDatabase;

  TDataDirectory& Database() override { return *this; }
  [[noreturn]] void RaiseTableError(uint16_t ErrorCode, const AnsiString& TableName) const;
  AnsiString MoveJournalName(const AnsiString& TableName) const;
  // RemoveLeftStagedTable in this database's folder; Depth counts the
  // staged tables of staged tables on the way (a repair of an upgrade's
  // staged table stages one of its own). True when no staged table of a
  // dead run is left for TableName; false when something stays with its
  // journal for the next try.
  bool RemoveLeftStagedTableHere(const AnsiString& TableName, int Depth);
  // Runs the moves under this database's journal for TableName; raises
  // naming ErrorTableName.
  void RunTableFileMoves(TFileMoves& Moves, const AnsiString& TableName, const AnsiString& ErrorTableName);
  void FreeTable(size_t Position);
  void CountClient(TDirectoryTable& Table, bool IsResultSet, bool IsSourceTable);
  void UncountClient(TDirectoryTable& Table, bool IsResultSet, bool IsSourceTable);
  // Runs Work with the table's files closed when the database keeps them open.
  template <class TWork>
  void WithKeptFilesClosed(TDirectoryTable& Table, TWork Work);
  bool FindRegistered(const TDirectoryTable* Table, size_t& Position) const;
  // The tables a running transaction covers, in the order it took them.
  std::vector<TDirectoryTable*> TransactionTables() const;
  // The transaction is over: its tables leave it, and unused ones close.
  void EndTransaction();

  // ReplaceTableFiles in this database's folder.
  void ReplaceTableFilesHere(const AnsiString& StagedName, const AnsiString& TableName, bool KeepBackups,
                             TReplacedNames Names);

  TDataSession& FDataSession;
  // What differs between a database here and one on a server; never nullptr.
  std::unique_ptr<TDatabaseRoad> FRoad;
  int32_t FRemoteID = 0;
  AnsiString FName;
  // The name is "Memory" (the in-memory database); asked by every table's
  // open and create, so decided once.
  bool FInMemory = false;
  AnsiString FDirectory;
  bool FReadOnly = false;
  bool FKeepTablesOpen = false;
  // Where the search for the next free temporary table name starts.
  uint32_t FNextTempCounter = 0;
  std::unique_ptr<TDataDirectoryLocks> FLocks;
  // Goes after the tables, whose last commits still use it.
  std::unique_ptr<TKeptJournal> FKeptJournal;
  bool FFreeing = false;
  std::vector<std::unique_ptr<TDirectoryTable>> FDataTableList;
  std::vector<TDirectoryTable*> FTransactionDataTableList;
  std::vector<TDirectoryCursor*> FDataCursorList;
  std::vector<TDirectoryStatement*> FQueryStatementList;
  std::unique_ptr<TDirectoryStatementKeep> FStatementKeep;
  std::unique_ptr<TDirectoryTable> FKeptResultTable;
  std::unique_ptr<TResultTableShape> FKeptResultShape;
  // The kept table's cursor, open on it (goes before the table).
  std::unique_ptr<TDirectoryCursor> FKeptResultCursor;
  // The database is going: nothing more is kept.
  bool FClosing = false;
  uint16_t FUseCount = 0;
  bool FInTransaction = false;
  bool FRestrictedTransaction = false;
  int32_t FServerRights = 0;
  pSteppedProgressCallback FSteppedProgressCallback = nullptr;
  void* FSteppedProgressClientData = nullptr;
  pLogCallback FLogCallback = nullptr;
  void* FLogClientData = nullptr;
  std::unique_ptr<TCallbackObject> FCallbackDatabaseObject;
};

}  // namespace kelvor
