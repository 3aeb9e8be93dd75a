// The transaction of a multi-row data change (see changetransaction.h).
#include "sql/execute/changetransaction.h"

#include <algorithm>
#include <vector>

#include "cursor/facade/datacursor.h"
#include "foundation/base/scopedrelease.h"
#include "foundation/database/datadirectory.h"
#include "foundation/database/datasession.h"
#include "foundation/engine/dataengine.h"
#include "sql/model/dataquery.h"

namespace kelvor {

int32_t DefaultCommitInterval(int32_t MaxDataBufferSize, int32_t MaxDataBufferCount, int32_t RecordSize) {
  if (RecordSize <= 0) return MaxDataBufferCount;
  // The product is formed in 64 bits because doubling a large buffer size could overflow int32.
  // With a 32,768-byte buffer and 100-byte records, 65,536 / 100 gives 655 rows, unless the buffer
  // count is lower.
  const int64_t records = 2 * int64_t{MaxDataBufferSize} / RecordSize;
  return static_cast<int32_t>(std::min<int64_t>(records, MaxDataBufferCount));
}

TChangeTransaction::TChangeTransaction(TDataQuery& Query, TDataCursor& Target)
    : FQuery(Query), FTarget(Target), FDatabase(Target.DataDirectory()) {
  FQuery.Run.RowsAffected = 0;
  FOwn = !FDatabase.InTransaction();
  if (FOwn) {
    if (!FQuery.Parsed.CommitIntervalSet) {
      const TDataEngine& engine = FDatabase.DataSession().DataEngine();
      // CommitIntervalSet stays false, so a later run of the same statement works out its default
      // again.
      FQuery.Parsed.CommitInterval = DefaultCommitInterval(engine.MaxDataBufferSize(), engine.MaxDataBufferCount(),
                                                    FTarget.PhysicalRecordSize());
    }
    // Only the target takes part: the other tables stay free.
    FQuery.Parsed.TransactionTables.emplace().push_back(FTarget.TableName());
    FDatabase.StartTransaction(false, *FQuery.Parsed.TransactionTables);
    FOpen = true;
  }
  if (FOwn || FQuery.Parsed.CommitIntervalSet) FInterval = FQuery.Parsed.CommitInterval;
}

TChangeTransaction::~TChangeTransaction() {
  if (!FOpen) return;
  // The destructor may run while another exception unwinds the stack, where a second one escaping
  // would end the program.
  try {
    FDatabase.RollbackTransaction(false);
  } catch (...) {
    // The error that ended the change is on its way.
  }
}

void TChangeTransaction::InterimCommit() {
  FDatabase.CommitTransaction({.ForceFlush = FQuery.Parsed.CommitFlush, .ReleaseLocks = false});
  FTarget.SynchLastUpdateStamps();
}

void TChangeTransaction::RowChanged() {
  ++FCount;
  // Testing for at least 1 first also keeps the modulo from dividing by zero. In an own
  // transaction with interval 100, after 250 rows RowsAffected is 200 until Commit makes it 250.
  const bool commit = FInterval >= 1 && FCount % FInterval == 0;
  if (commit) InterimCommit();
  if (!FOwn || commit) FQuery.Run.RowsAffected = FCount;
}

void TChangeTransaction::Commit() {
  // In a caller's transaction there is nothing to end here, and RowChanged has already counted
  // every row.
  if (!FOpen) return;
  FOpen = false;
  // A failed commit leaves the transaction running: it is undone.
  TUndoOnError reopen([&] { FOpen = true; });
  FDatabase.CommitTransaction({.ForceFlush = FQuery.Parsed.CommitFlush});
  reopen.Done();
  FQuery.Run.RowsAffected = FCount;
}

void TChangeTransaction::Abandon() {
  if (!FOpen) return;
  // Cleared before the rollback, so that if it raises, the destructor does not try a second one.
  FOpen = false;
  FDatabase.RollbackTransaction(false);
}

}  // namespace kelvor
