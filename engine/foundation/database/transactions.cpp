// A database's transactions: restricted to listed tables (their transaction
// bytes taken in ascending lock-file id, so that overlapping transactions of
// two processes never wait on each other crosswise) or full (the whole
// transaction area of the lock file). Commit writes every table's changes
// under the write locks, all of them or none (one journaled commit);
// rollback drops them.
#include <algorithm>
#include <exception>

#include "foundation/base/scopedrelease.h"
#include "foundation/database/datadirectory.h"
#include "foundation/database/datasession.h"
#include "foundation/database/remotelink.h"
#include "foundation/engine/requestcodes.h"
#include "foundation/engine/dataengine.h"
#include "foundation/engine/wireversions.h"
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

void TDataDirectory::StartTransaction(bool NoRemoteCall, const std::vector<AnsiString>& TablesList) {
  if (FReadOnly || FInTransaction) return;
  if (IsRemote() && !NoRemoteCall) {
    TRemoteRequest request(FDataSession, REQUEST_STARTTRANS);
    request.Put(FRemoteID);
    if (PeerHas(RemoteEngineVersion(), wireversion::TransactionTables)) request.PutNames(TablesList);
    request.Exchange();
  }
  // The server's tables take part; the objects here hold no changes.
  if (IsRemote()) {
    FInTransaction = true;
    return;
  }

  if (!TablesList.empty()) {
    // A listed table is matched by its bare name (the name rule's: trimmed,
    // without the data extension), as the registry finds it; "Alpha" and
    // "alpha.dat" are one table. A name that breaks the rule starts nothing.
    std::vector<AnsiString> keys;
    keys.reserve(TablesList.size());
    for (const AnsiString& name : TablesList) keys.push_back(ValidTableName(name));
    FRestrictedTransaction = true;
    FTransactionDataTableList.clear();
    TUndoOnError undo([this] {
      try {
        ForEachLastFirst(FTransactionDataTableList, [](TDirectoryTable& Table) { Table.RollbackTransaction(); });
      } catch (...) {
      }
      FTransactionDataTableList.clear();
      FRestrictedTransaction = false;
      CloseUnusedTables();
    });
    // Every table is registered under its bare name: each is found by its
    // key, and taken in the registry's order, once. A table opened here moves
    // the positions found before it, so they are looked up again then.
    std::vector<size_t> positions;
    positions.reserve(keys.size());
    bool opened = false;
    for (const AnsiString& key : keys) {
      size_t position = 0;
      if (SearchDataTable(key, position)) {
        positions.push_back(position);
      } else {
        OpenDataTable(key, AnsiString(), {.IsSystemOpen = true});
        opened = true;
      }
    }
    if (opened) {
      positions.clear();
      for (const AnsiString& key : keys) {
        size_t position = 0;
        if (SearchDataTable(key, position)) positions.push_back(position);
      }
    }
    std::sort(positions.begin(), positions.end());
    positions.erase(std::unique(positions.begin(), positions.end()), positions.end());
    for (const size_t position : positions) FTransactionDataTableList.push_back(FDataTableList[position].get());
    // One table is in order already (the stable sort would take a buffer for it).
    if (FTransactionDataTableList.size() > 1)
      std::stable_sort(FTransactionDataTableList.begin(), FTransactionDataTableList.end(),
                       [](const TDirectoryTable* A, const TDirectoryTable* B) {
                         return A->TransactionOrder() < B->TransactionOrder();
                       });
    for (TDirectoryTable* table : FTransactionDataTableList) table->StartTransaction();
    undo.Done();
  } else {
    FRestrictedTransaction = false;
    FTransactionDataTableList.clear();
    const bool local = !IsRemote() && FLocks != nullptr;
    if (local) FLocks->TransLockDataDirectory();
    // Goes again when a table cannot start, after the tables rolled back.
    TScopedRelease transLock([this] { FLocks->TransUnlockDataDirectory(); }, local);
    TUndoOnError undo([this] {
      ForEachLastFirst(TransactionTables(), [](TDirectoryTable& Table) { Table.RollbackTransaction(); });
    });
    for (const auto& table : FDataTableList) table->StartTransaction();
    undo.Done();
    transLock.Keep();
  }
  FInTransaction = true;
}

void TDataDirectory::CommitTransaction(const TCommitOptions& Options) {
  if (FReadOnly || !FInTransaction) return;
  if (IsRemote() && !Options.NoRemoteCall) {
    TRemoteRequest request(FDataSession, REQUEST_COMMITTRANS);
    request.Put(FRemoteID)
        .Put<uint8_t>(Options.ReleaseLocks ? 1 : 0)
        .Put<uint8_t>(Options.ForceFlush ? 1 : 0)
        .Exchange();
  }
  if (IsRemote()) {
    // The server always ends the transaction with its locks.
    FInTransaction = false;
    return;
  }
  const std::vector<TDirectoryTable*> tables = TransactionTables();
  // Every table that can goes into one journaled commit; the others (the
  // in-memory database's, temporary ones) commit on their own afterwards.
  auto commit = [&](const std::vector<TDirectoryTable*>& Tables) {
    TJournaledCommit journaled(Options.ForceFlush || FDataSession.ForceBufferFlush());
    std::vector<TDirectoryTable*> joined, alone;
    for (TDirectoryTable* table : Tables)
      (table->JoinCommit(journaled, Options.ReleaseLocks) ? joined : alone).push_back(table);
    journaled.Run();
    ForEachLastFirst(joined, [&](TDirectoryTable& Table) { Table.EndCommit(Options.ReleaseLocks); });
    ForEachLastFirst(alone, [&](TDirectoryTable& Table) {
      Table.CommitTransaction(Options.ForceFlush, Options.ReleaseLocks);
    });
  };

  if (FRestrictedTransaction) {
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
    const bool local = !IsRemote() && FLocks != nullptr;
    if (local) {
      // Our own reader slots lie inside the database's write area: they go first.
      for (const auto& entry : FLocks->DataTableLocksList())
        if ((entry->LockStates() & lsReadLocked) != 0) entry->ReadUnlock();
      FLocks->TransWriteLockDataDirectory();
    }
    TScopedRelease writeLock([this] { FLocks->TransWriteUnlockDataDirectory(); }, local);
    commit(tables);
    writeLock.Release();
    if (local && Options.ReleaseLocks) FLocks->TransUnlockDataDirectory();
  }
  if (Options.ReleaseLocks) {
    FInTransaction = false;
    FRestrictedTransaction = false;
    FTransactionDataTableList.clear();
    CloseUnusedTables();
  }
}

void TDataDirectory::RollbackTransaction(bool NoRemoteCall) {
  if (FReadOnly || !FInTransaction) return;
  if (IsRemote() && !NoRemoteCall) {
    TRemoteRequest request(FDataSession, REQUEST_ROLLBACKTRANS);
    request.Put(FRemoteID).Exchange();
  }
  if (IsRemote()) {
    FInTransaction = false;
    return;
  }
  std::exception_ptr failure;
  try {
    ForEachLastFirst(TransactionTables(), [](TDirectoryTable& Table) { Table.RollbackTransaction(); });
  } catch (...) {
    failure = std::current_exception();
  }
  if (!FRestrictedTransaction && !IsRemote() && FLocks != nullptr) {
    try {
      FLocks->TransUnlockDataDirectory();
    } catch (...) {
      if (!failure) failure = std::current_exception();
    }
  }
  FInTransaction = false;
  FRestrictedTransaction = false;
  FTransactionDataTableList.clear();
  CloseUnusedTables();
  if (failure) std::rethrow_exception(failure);
}

void TDataDirectory::CheckTransaction() {
  if (FInTransaction) CommitTransaction({.ForceFlush = true});
}

}  // namespace kelvor
