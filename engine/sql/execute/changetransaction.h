// The transaction a multi-row data change (INSERT ... SELECT, UPDATE,
// DELETE) runs in, and its interim commits.
//
// When the target's database runs no transaction, the change opens one of
// its own restricted to the target table, so that other tables stay free for
// other sessions, and commits it every CommitInterval rows (COMMIT INTERVAL
// n, else a default that keeps the transaction's buffered changes near twice
// the engine's data buffer size) to keep its buffers bounded; interim commits
// keep the table's transaction locks. The own transaction is committed when
// the change ends, and rolled back when it fails or the user stops it: rows
// committed by interim commits stay. An interval below 1 means no interim
// commits. A transaction the caller opened is never committed at the end nor
// rolled back by the change; it takes interim commits only when the
// statement gave COMMIT INTERVAL.
//
// RowsAffected follows the rows that are safe: in an own transaction the
// count at the last commit, in the caller's transaction every changed row.
#pragma once

#include <cstdint>

namespace kelvor {

class TDataCursor;
class TDataDirectory;
class TDataQuery;

class TChangeTransaction {
 public:
  // Target: the cursor the change writes through (its database and table).
  // RowsAffected starts at 0.
  TChangeTransaction(TDataQuery& Query, TDataCursor& Target);
  // An own transaction still open is rolled back (without raising: the
  // error that ended the change goes on).
  ~TChangeTransaction();
  TChangeTransaction(const TChangeTransaction&) = delete;
  TChangeTransaction& operator=(const TChangeTransaction&) = delete;

  // After each changed row.
  void RowChanged();
  // The change ran to its end: the own transaction committed (its locks
  // released) and every row counted.
  void Commit();
  // The user stopped the change: the own transaction rolled back; the rows
  // of interim commits stay counted.
  void Abandon();

  bool Own() const { return FOwn; }
  int32_t Count() const { return FCount; }
  int32_t Interval() const { return FInterval; }

 private:
  void InterimCommit();

  TDataQuery& FQuery;
  TDataCursor& FTarget;
  TDataDirectory& FDatabase;
  bool FOwn = false;
  bool FOpen = false;  // the own transaction awaits its end
  int32_t FInterval = 0;  // rows per interim commit; below 1 none
  int32_t FCount = 0;
};

// The default rows per interim commit for a table with records of
// RecordSize bytes: twice the data buffer size in records, at most the
// buffer count (0 for a record larger than twice the buffer size).
int32_t DefaultCommitInterval(int32_t MaxDataBufferSize, int32_t MaxDataBufferCount, int32_t RecordSize);

}  // namespace kelvor
