// What a database does one way in a folder opened here and another way on a
// database server. A database is made of its session's kind (sessionroad.h),
// decided once as it is made, and owns the one implementation:
// TLocalDatabase works on the folder (its lock file, table files and
// transaction locks); TRemoteDatabase sends one request to the server for
// each operation, and refuses what only the server does (its table files).
// Everything else of the database (the registry of its tables, the lists of
// its cursors and statements) is the same for both and stays in
// TDataDirectory, which calls the operations below and holds no test of its
// own for where the database is.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "foundation/base/codepage.h"
#include "foundation/database/tablesite.h"

namespace kelvor {

class TDataDirectory;
class TFilePlace;
class TStagingJournal;
struct TCommitOptions;

class TDatabaseRoad {
 public:
  virtual ~TDatabaseRoad() = default;

  // The database is on a server: for those that make their own objects by
  // it (cursors, statements), once.
  virtual bool Remote() const = 0;

  // ---- The database -----------------------------------------------------------------

  // Takes up what the database holds while it is open (a folder's lock file,
  // after the commits a kill left unfinished are resolved).
  virtual void Open() = 0;
  // The session lets go of the database for good: a remote one tells the
  // server unless NoRemoteCall. Never fails for the caller.
  virtual void LeaveSession(bool NoRemoteCall) noexcept = 0;
  // The database's name in messages (TDataDirectory::ProperDataDirectoryName).
  virtual AnsiString ProperName() const = 0;
  // The text a file copy's progress is reported with; nothing to report
  // without one.
  virtual std::optional<AnsiString> SteppedProgressText(const AnsiString& StatusText) const = 0;
  // The database keeps a statement's result table for the next equal one.
  virtual bool KeepsResultTables() const = 0;

  // ---- Tables and their files (names as the name rule gives them) ------------------

  // The names of the database's tables (TDataDirectory::ListTableNames).
  virtual void ListTableNames(std::vector<AnsiString>& TableNameList, bool PartialDirectory) = 0;
  // A table of that name that is not registered here exists.
  virtual bool TableExists(const AnsiString& TableName, bool IsTemporary) = 0;
  // As TDataDirectory documents these.
  virtual void CheckTableFilesInside(const AnsiString& TableName) const = 0;
  virtual void FinishTableFileMoves(const AnsiString& TableName) = 0;
  virtual bool TableFileMovesPending(const AnsiString& TableName) const = 0;
  virtual void RenameTableFiles(const AnsiString& TableName, TDataDirectory& NewDataDirectory,
                                const AnsiString& NewTableName, bool BackupExtensions) = 0;
  // The second half of a rename: the files of TableName in Source move into
  // this database under NewTableName.
  virtual void TakeTableFiles(TDataDirectory& Source, const AnsiString& TableName,
                              const AnsiString& NewTableName, bool BackupExtensions) = 0;
  virtual void DeleteTableFiles(const AnsiString& TableName) = 0;
  virtual void ReplaceTableFiles(const AnsiString& StagedName, const AnsiString& TableName, bool KeepBackups,
                                 TReplacedNames Names) = 0;
  virtual void HoldStagingJournal(TStagingJournal& Journal, const AnsiString& TableName,
                                  const AnsiString& StagedName) = 0;
  virtual void RemoveLeftStagedTable(const AnsiString& TableName) noexcept = 0;

  // ---- Transactions (the database checked its read-only and transaction state) ----

  virtual void StartTransaction(bool NoRemoteCall, const std::vector<AnsiString>& TablesList) = 0;
  // Ends the transaction when it ends (see TCommitOptions).
  virtual void CommitTransaction(const TCommitOptions& Options) = 0;
  virtual void RollbackTransaction(bool NoRemoteCall) = 0;

  // ---- Backup and restore (as TDataDirectory documents them; the table list is empty) ----

  virtual bool Backup(const AnsiString& BackupName, const AnsiString& BackupDescription, uint8_t Compression,
                      const std::vector<AnsiString>& BackupTables, bool SendProgress, bool SendLog) = 0;
  virtual bool BackupInfo(const AnsiString& BackupName, AnsiString& BackupDescription, double& BackupDateTime,
                          std::vector<AnsiString>& BackupTables) = 0;
  virtual bool Restore(const AnsiString& BackupName, const std::vector<AnsiString>& BackupTables,
                       bool SendProgress, bool SendLog) = 0;
  // The same at a place the caller set.
  virtual bool Backup(const TFilePlace& Place, const AnsiString& BackupDescription, uint8_t Compression,
                      const std::vector<AnsiString>& BackupTables, bool SendProgress, bool SendLog) = 0;
  virtual bool BackupInfo(const TFilePlace& Place, AnsiString& BackupDescription, double& BackupDateTime,
                          std::vector<AnsiString>& BackupTables) = 0;
  virtual bool Restore(const TFilePlace& Place, const std::vector<AnsiString>& BackupTables,
                       bool SendProgress, bool SendLog) = 0;
};

// A database in a folder opened here.
class TLocalDatabase final : public TDatabaseRoad {
 public:
  explicit TLocalDatabase(TDataDirectory& Database) : FDatabase(Database) {}

  bool Remote() const override { return false; }

  // Creates or opens the folder's lock file.
  void Open() override;
  // Nothing: the lock file goes with the database.
  void LeaveSession(bool /*NoRemoteCall*/) noexcept override {}
  // The folder without its trailing "/" (on a server: the database's name).
  AnsiString ProperName() const override;
  // The bare name of the copied file with " (data)", " (indexes)" or
  // " (BLOBs)" by its extension; nothing for other files.
  std::optional<AnsiString> SteppedProgressText(const AnsiString& StatusText) const override;
  bool KeepsResultTables() const override { return true; }

  void ListTableNames(std::vector<AnsiString>& TableNameList, bool PartialDirectory) override;
  // Its data file, or a journal of file moves into the name, exists.
  bool TableExists(const AnsiString& TableName, bool IsTemporary) override;
  void CheckTableFilesInside(const AnsiString& TableName) const override;
  void FinishTableFileMoves(const AnsiString& TableName) override;
  bool TableFileMovesPending(const AnsiString& TableName) const override;
  void RenameTableFiles(const AnsiString& TableName, TDataDirectory& NewDataDirectory,
                        const AnsiString& NewTableName, bool BackupExtensions) override;
  void TakeTableFiles(TDataDirectory& Source, const AnsiString& TableName, const AnsiString& NewTableName,
                      bool BackupExtensions) override;
  void DeleteTableFiles(const AnsiString& TableName) override;
  void ReplaceTableFiles(const AnsiString& StagedName, const AnsiString& TableName, bool KeepBackups,
                         TReplacedNames Names) override;
  void HoldStagingJournal(TStagingJournal& Journal, const AnsiString& TableName,
                          const AnsiString& StagedName) override;
  void RemoveLeftStagedTable(const AnsiString& TableName) noexcept override;

  void StartTransaction(bool NoRemoteCall, const std::vector<AnsiString>& TablesList) override;
  void CommitTransaction(const TCommitOptions& Options) override;
  void RollbackTransaction(bool NoRemoteCall) override;

  // The two callback flags only matter on a server. A name is the place
  // it names (TFilePlace::OfPath).
  bool Backup(const AnsiString& BackupName, const AnsiString& BackupDescription, uint8_t Compression,
              const std::vector<AnsiString>& BackupTables, bool SendProgress, bool SendLog) override;
  bool BackupInfo(const AnsiString& BackupName, AnsiString& BackupDescription, double& BackupDateTime,
                  std::vector<AnsiString>& BackupTables) override;
  bool Restore(const AnsiString& BackupName, const std::vector<AnsiString>& BackupTables, bool SendProgress,
               bool SendLog) override;
  bool Backup(const TFilePlace& Place, const AnsiString& BackupDescription, uint8_t Compression,
              const std::vector<AnsiString>& BackupTables, bool SendProgress, bool SendLog) override;
  bool BackupInfo(const TFilePlace& Place, AnsiString& BackupDescription, double& BackupDateTime,
                  std::vector<AnsiString>& BackupTables) override;
  bool Restore(const TFilePlace& Place, const std::vector<AnsiString>& BackupTables, bool SendProgress,
               bool SendLog) override;

 private:
  void StartRestrictedTransaction(const std::vector<AnsiString>& TablesList);
  void StartFullTransaction();

  TDataDirectory& FDatabase;
};

// A database on the server of a remote session: the server keeps its tables,
// files and transactions; the objects here only mirror them.
class TRemoteDatabase final : public TDatabaseRoad {
 public:
  explicit TRemoteDatabase(TDataDirectory& Database) : FDatabase(Database) {}

  bool Remote() const override { return true; }

  // Nothing: the server holds the database open.
  void Open() override {}
  // The server sweeps what it keeps when the request fails.
  void LeaveSession(bool NoRemoteCall) noexcept override;
  // The database's name.
  AnsiString ProperName() const override;
  // The server's text, as it comes.
  std::optional<AnsiString> SteppedProgressText(const AnsiString& StatusText) const override {
    return StatusText;
  }
  bool KeepsResultTables() const override { return false; }

  void ListTableNames(std::vector<AnsiString>& TableNameList, bool PartialDirectory) override;
  bool TableExists(const AnsiString& TableName, bool IsTemporary) override;
  // The server checks its own files; no journal of moves is kept here.
  void CheckTableFilesInside(const AnsiString& /*TableName*/) const override {}
  void FinishTableFileMoves(const AnsiString& /*TableName*/) override {}
  bool TableFileMovesPending(const AnsiString& /*TableName*/) const override { return false; }
  // The table files are the server's: these raise KELVOR_REMOTECONNECT.
  void RenameTableFiles(const AnsiString& TableName, TDataDirectory& NewDataDirectory,
                        const AnsiString& NewTableName, bool BackupExtensions) override;
  void TakeTableFiles(TDataDirectory& Source, const AnsiString& TableName, const AnsiString& NewTableName,
                      bool BackupExtensions) override;
  void DeleteTableFiles(const AnsiString& TableName) override;
  void ReplaceTableFiles(const AnsiString& StagedName, const AnsiString& TableName, bool KeepBackups,
                         TReplacedNames Names) override;
  // Nothing: no table is staged here.
  void HoldStagingJournal(TStagingJournal& /*Journal*/, const AnsiString& /*TableName*/,
                          const AnsiString& /*StagedName*/) override {}
  void RemoveLeftStagedTable(const AnsiString& /*TableName*/) noexcept override {}

  // The server's tables take part; the objects here hold no changes.
  void StartTransaction(bool NoRemoteCall, const std::vector<AnsiString>& TablesList) override;
  // The server always ends the transaction with its locks.
  void CommitTransaction(const TCommitOptions& Options) override;
  void RollbackTransaction(bool NoRemoteCall) override;

  // The server does the work, its progress and log lines relayed to the
  // database's own callbacks.
  bool Backup(const AnsiString& BackupName, const AnsiString& BackupDescription, uint8_t Compression,
              const std::vector<AnsiString>& BackupTables, bool SendProgress, bool SendLog) override;
  bool BackupInfo(const AnsiString& BackupName, AnsiString& BackupDescription, double& BackupDateTime,
                  std::vector<AnsiString>& BackupTables) override;
  bool Restore(const AnsiString& BackupName, const std::vector<AnsiString>& BackupTables, bool SendProgress,
               bool SendLog) override;
  // The server is given the place's name.
  bool Backup(const TFilePlace& Place, const AnsiString& BackupDescription, uint8_t Compression,
              const std::vector<AnsiString>& BackupTables, bool SendProgress, bool SendLog) override;
  bool BackupInfo(const TFilePlace& Place, AnsiString& BackupDescription, double& BackupDateTime,
                  std::vector<AnsiString>& BackupTables) override;
  bool Restore(const TFilePlace& Place, const std::vector<AnsiString>& BackupTables, bool SendProgress,
               bool SendLog) override;

 private:
  [[noreturn]] void RaiseServerFilesOnly() const;

  TDataDirectory& FDatabase;
};

}  // namespace kelvor
