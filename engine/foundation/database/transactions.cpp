// A database's transactions: restricted to listed tables (their transaction
// bytes taken in ascending lock-file id, so that overlapping transactions of
// two processes never wait on each other crosswise) or full (the whole
// transaction area of the lock file). Commit writes every table's changes
// under the write locks, all of them or none (one journaled commit);
// rollback drops them. A database on a server sends each of the three to
// the server instead.
#include <algorithm>
#include <exception>

#include "foundation/base/scopedrelease.h"
#include "foundation/database/databaseroad.h"
#include "foundation/database/datadirectory.h"
#include "foundation/database/datasession.h"
#include "foundation/database/remotelink.h"
#include "foundation/engine/dataengine.h"
#include "foundation/engine/requestcodes.h"
#include "foundation/protocol/databasewire.h"
#include "foundation/tables/journaledcommit.h"
#include "foundation/tables/lockfile.h"
#include "foundation/text/stringroutines.h"
#include "foundation/text/textlib.h"

namespace kelvor {

namespace {

// Runs Step for every table, last first; every table gets its turn, and the
// first failure is raised afterwards.
template <class TStep>
void ForEachLastFirst(const std::vector<TDirectoryTable*>& Tables, TStep Step) {
  std::exception_ptr failure;
  for (size_t i = Tables.size(); i-- > 0;) {
    try {
      Step(*Tables[i]);
    } catch (...) {
      if (!failure) failure = std::current_exception();
    }
  }
  if (failure) std::rethrow_exception(failure);
}

}  // namespace

std::vector<TDirectoryTable*> TDataDirectory::TransactionTables() const {
  if (FRestrictedTransaction) return FTransactionDataTableList;
  std::vector<TDirectoryTable*> tables;
  tables.reserve(FDataTableList.size());
  for (const auto& table : FDataTableList) tables.push_back(table.get());
  return tables;
}

// ---- The database's side -----------------------------------------------------------------

void TDataDirectory::StartTransaction(bool NoRemoteCall, const std::vector<AnsiString>& TablesList) {
  if (FReadOnly || FInTransaction) return;
  FRoad->StartTransaction(NoRemoteCall, TablesList);
  FInTransaction = true;
}

void TDataDirectory::CommitTransaction(const TCommitOptions& Options) {
  if (FReadOnly || !FInTransaction) return;
  FRoad->CommitTransaction(Options);
}

void TDataDirectory::RollbackTransaction(bool NoRemoteCall) {
  if (FReadOnly || !FInTransaction) return;
  FRoad->RollbackTransaction(NoRemoteCall);
}

void TDataDirectory::EndTransaction() {
  FInTransaction = false;
  FRestrictedTransaction = false;
  FTransactionDataTableList.clear();
  CloseUnusedTables();
}

// ---- A database here ------------------------------------------------------------------------

void TLocalDatabase::StartTransaction(bool /*NoRemoteCall*/, const std::vector<AnsiString>& TablesList) {
  if (TablesList.empty())
    StartFullTransaction();
  else
    StartRestrictedTransaction(TablesList);
}

void TLocalDatabase::StartRestrictedTransaction(const std::vector<AnsiString>& TablesList) {
  TDataDirectory& database = FDatabase;
  std::vector<TDirectoryTable*>& transactionTables = database.FTransactionDataTableList;
  // A listed table is matched by its bare name (the name rule's: trimmed,
  // without the data extension), as the registry finds it; "Alpha" and
  // "alpha.dat" are one table. A name that breaks the rule starts nothing.
  std::vector<AnsiString> keys;
  keys.reserve(TablesList.size());
  for (const AnsiString& name : TablesList) keys.push_back(database.ValidTableName(name));
  database.FRestrictedTransaction = true;
  transactionTables.clear();
  TUndoOnError undo([&] {
    try {
      ForEachLastFirst(transactionTables, [](TDirectoryTable& Table) { Table.RollbackTransaction(); });
    } catch (...) {
    }
    transactionTables.clear();
    database.FRestrictedTransaction = false;
    database.CloseUnusedTables();
  });
  // Every table is registered under its bare name: each is found by its
  // key, and taken in the registry's order, once. A table opened here moves
  // the positions found before it, so they are looked up again then.
  std::vector<size_t> positions;
  positions.reserve(keys.size());
  bool opened = false;
  for (const AnsiString& key : keys) {
    size_t position = 0;
    if (database.SearchDataTable(key, position)) {
      positions.push_back(position);
    } else {
      database.OpenDataTable(key, AnsiString(), {.IsSystemOpen = true});
      opened = true;
    }
  }
  if (opened) {
    positions.clear();
    for (const AnsiString& key : keys) {
      size_t position = 0;
      if (database.SearchDataTable(key, position)) positions.push_back(position);
    }
  }
  std::sort(positions.begin(), positions.end());
  positions.erase(std::unique(positions.begin(), positions.end()), positions.end());
  for (const size_t position : positions)
    transactionTables.push_back(database.FDataTableList[position].get());
  // One table is in order already (the stable sort would take a buffer for it).
  if (transactionTables.size() > 1)
    std::stable_sort(transactionTables.begin(), transactionTables.end(),
                     [](const TDirectoryTable* A, const TDirectoryTable* B) {
                       return A->TransactionOrder() < B->TransactionOrder();
                     });
  for (TDirectoryTable* table : transactionTables) table->StartTransaction();
  undo.Done();
}

void TLocalDatabase::StartFullTransaction() {
  TDataDirectory& database = FDatabase;
  database.FRestrictedTransaction = false;
  database.FTransactionDataTableList.clear();
  TDataDirectoryLocks& locks = *database.FLocks;
  locks.TransLockDataDirectory();
  // Goes again when a table cannot start, after the tables rolled back.
  TScopedRelease transLock([&locks] { locks.TransUnlockDataDirectory(); });
  TUndoOnError undo([&database] {
    ForEachLastFirst(database.TransactionTables(),
                     [](TDirectoryTable& Table) { Table.RollbackTransaction(); });
  });
  for (const auto& table : database.FDataTableList) table->StartTransaction();
  undo.Done();
  transLock.Keep();
}

void TLocalDatabase::CommitTransaction(const TCommitOptions& Options) {
  TDataDirectory& database = FDatabase;
  const std::vector<TDirectoryTable*> tables = database.TransactionTables();
  // Every table that can goes into one journaled commit; the others (the
  // in-memory database's, temporary ones) commit on their own afterwards.
  auto commit = [&](const std::vector<TDirectoryTable*>& Tables) {
    TJournaledCommit journaled(Options.ForceFlush || database.FDataSession.ForceBufferFlush());
    std::vector<TDirectoryTable*> joined, alone;
    for (TDirectoryTable* table : Tables)
      (table->JoinCommit(journaled, Options.ReleaseLocks) ? joined : alone).push_back(table);
    journaled.Run();
    ForEachLastFirst(joined, [&](TDirectoryTable& Table) { Table.EndCommit(Options.ReleaseLocks); });
    ForEachLastFirst(alone, [&](TDirectoryTable& Table) {
      Table.CommitTransaction(Options.ForceFlush, Options.ReleaseLocks);
    });
  };

  if (database.FRestrictedTransaction) {
    // Every table's write lock before anything is written (in ascending table
    // id, the order the transaction bytes were taken in): readers then see
    // all tables of the transaction change at once, and a lock that cannot be
    // had leaves them all unwritten and the transaction running.
    size_t locked = 0;
    TScopedRelease writeLocks([&] {
      ForEachLastFirst(std::vector<TDirectoryTable*>(tables.begin(), tables.begin() + static_cast<std::ptrdiff_t>(locked)),
                       [](TDirectoryTable& Table) { Table.UnlockAfterCommit(); });
    });
    for (TDirectoryTable* table : tables) {
      table->LockForCommit();
      ++locked;
    }
    commit(tables);
    writeLocks.Release();
  } else {
    TDataDirectoryLocks& locks = *database.FLocks;
    // Our own reader slots lie inside the database's write area: they go first.
    for (const auto& entry : locks.DataTableLocksList())
      if ((entry->LockStates() & lsReadLocked) != 0) entry->ReadUnlock();
    locks.TransWriteLockDataDirectory();
    TScopedRelease writeLock([&locks] { locks.TransWriteUnlockDataDirectory(); });
    commit(tables);
    writeLock.Release();
    if (Options.ReleaseLocks) locks.TransUnlockDataDirectory();
  }
  if (Options.ReleaseLocks) database.EndTransaction();
}

void TLocalDatabase::RollbackTransaction(bool /*NoRemoteCall*/) {
  TDataDirectory& database = FDatabase;
  std::exception_ptr failure;
  try {
    ForEachLastFirst(database.TransactionTables(),
                     [](TDirectoryTable& Table) { Table.RollbackTransaction(); });
  } catch (...) {
    failure = std::current_exception();
  }
  if (!database.FRestrictedTransaction) {
    try {
      database.FLocks->TransUnlockDataDirectory();
    } catch (...) {
      if (!failure) failure = std::current_exception();
    }
  }
  database.EndTransaction();
  if (failure) std::rethrow_exception(failure);
}

// ---- A database on a server -----------------------------------------------------------------

void TRemoteDatabase::StartTransaction(bool NoRemoteCall, const std::vector<AnsiString>& TablesList) {
  if (NoRemoteCall) return;
  TRemoteRequest request(FDatabase.DataSession(), REQUEST_STARTTRANS);
  request.Put(FDatabase.RemoteID());
  wiretransaction::PackTables(request, FDatabase.RemoteEngineVersion(), TablesList);
  request.Exchange();
}

void TRemoteDatabase::CommitTransaction(const TCommitOptions& Options) {
  if (!Options.NoRemoteCall) {
    TRemoteRequest request(FDatabase.DataSession(), REQUEST_COMMITTRANS);
    request.Put(FDatabase.RemoteID());
    TWireCommit{.ReleaseLocks = Options.ReleaseLocks, .ForceFlush = Options.ForceFlush}.Pack(request);
    request.Exchange();
  }
  FDatabase.SetInTransaction(false);
}

void TRemoteDatabase::RollbackTransaction(bool NoRemoteCall) {
  if (!NoRemoteCall) {
    TRemoteRequest request(FDatabase.DataSession(), REQUEST_ROLLBACKTRANS);
    request.Put(FDatabase.RemoteID()).Exchange();
  }
  FDatabase.SetInTransaction(false);
}

void TDataDirectory::CheckTransaction() {
  if (FInTransaction) CommitTransaction({.ForceFlush = true});
}

}  // namespace kelvor
