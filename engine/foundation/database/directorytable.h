// What a database needs of a shared table (TDirectoryTable) and how it makes
// one (TDataTableFactory): the database's side of the seam between the two,
// kept apart from both so that neither includes the other (the table's side
// is TTableSite).
#pragma once

#include <cstdint>
#include <memory>

#include "foundation/base/codepage.h"

namespace kelvor {

class TDataDirectory;
class TEngineFile;
class TJournaledCommit;
class TTableSite;

// The creation parameters of a table (locale, versions, encryption and
// password, description, page and block sizes, last auto-increment value, the
// field and index definitions, temporary-file and result-set flags), defined
// with the shared table; the database hands them on unchanged.
struct TTableCreateParams;

// What the database needs of a shared table.
class TDirectoryTable {
 public:
  virtual ~TDirectoryTable() = default;

  virtual const AnsiString& TableName() const = 0;
  // The name used in messages.
  virtual const AnsiString& ProperTableName() const = 0;
  // Open uses (cursors and statements that opened the table).
  virtual int32_t UseCount() const = 0;
  virtual bool InTransaction() const = 0;
  virtual bool Exclusive() const = 0;
  virtual void SetExclusive(bool Value) = 0;
  virtual void SetTemporary(bool Value) = 0;

  // Creates the table's files exclusively; the use count becomes 1.
  virtual void CreateTable(const TTableCreateParams& Params) = 0;
  // Opens the files unless open; counts a use unless SystemOpen.
  virtual void OpenTable(bool SystemOpen, bool DoHeaderChecks) = 0;
  // Uncounts a use unless SystemOpen; closes the files when unused.
  virtual void CloseTable(bool FreeIfTemporary, bool SystemOpen) = 0;
  virtual void IncClientUseCount() = 0;
  virtual void DecClientUseCount() = 0;
  // Joins the database's running transaction (the database's
  // RestrictedTransaction tells which kind).
  virtual void StartTransaction() = 0;
  // Writes the transaction's changes; with ReleaseLocks the table leaves the
  // transaction. Raises on failure, the table then staying in the transaction.
  virtual void CommitTransaction(bool ForceFlush, bool ReleaseLocks) = 0;
  // Drops the transaction's changes and leaves it.
  virtual void RollbackTransaction() = 0;
  // Around the commit of a transaction restricted to a table list: the write
  // lock taken before any table of the list is written (raising when it
  // cannot be had, nothing else changed), and given back after all were
  // written, with the transaction byte of a table that left the transaction.
  virtual void LockForCommit() = 0;
  virtual void UnlockAfterCommit() = 0;
  // A transaction's commit writes every table that can under one journal:
  // the table adds its changes to Commit (false: it commits on its own,
  // CommitTransaction), and after the commit ran EndCommit ends its part.
  virtual bool JoinCommit(TJournaledCommit& /*Commit*/, bool /*AdjustBuffers*/) { return false; }
  virtual void EndCommit(bool /*ReleaseLocks*/) {}
  // The order in which a restricted transaction takes its tables: the table's
  // id in the lock file, 0 when it has no lock-file entry.
  virtual int32_t TransactionOrder() const = 0;
  virtual void Reset() = 0;
  // Renames or deletes the table's files (the table is not in use).
  virtual void RenameTable(TDataDirectory& NewDataDirectory, const AnsiString& NewTableName,
                           bool BackupExtensions) = 0;
  virtual void DeleteTable() = 0;
  // The table's open file (data, index or BLOB) named FileName, a full path
  // compared without regard to case; nullptr when none is.
  virtual TEngineFile* OpenFileNamed(const AnsiString& /*FileName*/) { return nullptr; }
};

// How the database makes a table object.
struct TDataTableSpec {
  AnsiString TableName;
  AnsiString ErrorTableName;
  bool Exclusive = false;
  bool Temporary = false;
  bool ReadOnly = false;
};
// The table reaches its database only through Owner (tablesite.h).
using TDataTableFactory = std::unique_ptr<TDirectoryTable> (*)(TTableSite& Owner, const TDataTableSpec& Opening);

}  // namespace kelvor
