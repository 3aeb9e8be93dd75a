// What a database does one way in a folder opened here and another way on a
// database server. A database decides which of the two it is once, as it is
// made (by its session's kind), and owns the one implementation:
// TLocalDatabase works on the folder (its tables and transaction locks);
// TRemoteDatabase sends one request to the server for each operation.
// Everything else of the database (the registry of its tables, the lists of
// its cursors and statements) is the same for both and stays in
// TDataDirectory, which calls the operations below and holds no test of its
// own for where the database is.
#pragma once

#include <cstdint>
#include <vector>

#include "foundation/base/codepage.h"

namespace kelvor {

class TDataDirectory;
struct TCommitOptions;

class TDatabaseRoad {
 public:
  virtual ~TDatabaseRoad() = default;

  // The database is on a server: for those that make their own objects by
  // it (cursors, statements), once.
  virtual bool Remote() const = 0;

  // ---- Transactions (the database checked its read-only and transaction state) ----

  virtual void StartTransaction(bool NoRemoteCall, const std::vector<AnsiString>& TablesList) = 0;
  // Ends the transaction when it ends (see TCommitOptions).
  virtual void CommitTransaction(const TCommitOptions& Options) = 0;
  virtual void RollbackTransaction(bool NoRemoteCall) = 0;
};

// A database in a folder opened here.
class TLocalDatabase final : public TDatabaseRoad {
 public:
  explicit TLocalDatabase(TDataDirectory& Database) : FDatabase(Database) {}

  bool Remote() const override { return false; }

  void StartTransaction(bool NoRemoteCall, const std::vector<AnsiString>& TablesList) override;
  void CommitTransaction(const TCommitOptions& Options) override;
  void RollbackTransaction(bool NoRemoteCall) override;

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

  // The server's tables take part; the objects here hold no changes.
  void StartTransaction(bool NoRemoteCall, const std::vector<AnsiString>& TablesList) override;
  // The server always ends the transaction with its locks.
  void CommitTransaction(const TCommitOptions& Options) override;
  void RollbackTransaction(bool NoRemoteCall) override;

 private:
  TDataDirectory& FDatabase;
};

}  // namespace kelvor
