// Nested-loop reading of joined rows (see joinreading.h).
#include "sql/joins/joinreading.h"

#include <cassert>
#include <optional>

#include "cursor/facade/datacursor.h"
#include "foundation/engine/errors.h"
#include "sql/joins/joinfilters.h"

namespace kelvor {

namespace {

const TFilter* FindFilter(const TDataCursor& Cursor, TFilterHandle Handle) {
  const TCursorFilters& filters = Cursor.Filters();
  for (int32_t i = 0; i < filters.Count(); ++i) {
    if (filters.At(i).Handle() == Handle) return &filters.At(i);
  }
  return nullptr;
}

// The table stands at an end: its row reads as NULL.
void ClearRow(TSourceTable& Table) { Table.DataCursor()->ClearRecord(Table.CurRecordBuffer()); }

}  // namespace

// ---- Single-table reading ------------------------------------------------------------------------

bool TJoinReader::RowPasses(TSourceTable& Table) {
  if (Table.CurRecordBuffer()[0] != 0) return false;  // a deleted row
  return Table.JoinScanTokens == nullptr || ConditionHolds(FQuery, *Table.JoinScanTokens, FRowFields, FSubSelects);
}

void TJoinReader::ReadForward(TSourceTable& Table) {
  assert(Table.CurRecordBuffer() != nullptr);
  TDataCursor& cursor = *Table.DataCursor();
  Table.BeginOfTable = false;
  for (;;) {
    if (cursor.GetNextRecord(Table.CurRecordBuffer()) != 0) {
      Table.EndOfTable = true;
      ClearRow(Table);
      return;
    }
    Table.EndOfTable = false;
    if (RowPasses(Table)) return;
  }
}

void TJoinReader::ReadBackward(TSourceTable& Table) {
  assert(Table.CurRecordBuffer() != nullptr);
  TDataCursor& cursor = *Table.DataCursor();
  Table.EndOfTable = false;
  for (;;) {
    if (cursor.GetPriorRecord(Table.CurRecordBuffer()) != 0) {
      Table.BeginOfTable = true;
      ClearRow(Table);
      return;
    }
    Table.BeginOfTable = false;
    if (RowPasses(Table)) return;
  }
}

void TJoinReader::FirstRecord(TSourceTable& Table) {
  Table.DataCursor()->SetToBegin();
  ReadForward(Table);
}

void TJoinReader::LastRecord(TSourceTable& Table) {
  Table.DataCursor()->SetToEnd();
  ReadBackward(Table);
}

void TJoinReader::RefreshRecord(TSourceTable& Table) {
  const uint16_t answer = Table.DataCursor()->GetCurrentRecord(Table.CurRecordBuffer(), false);
  if (answer == 0) {
    Table.BeginOfTable = false;
    Table.EndOfTable = false;
    if (RowPasses(Table)) return;
  } else if (answer == KELVOR_EOF) {
    Table.EndOfTable = true;
    ClearRow(Table);
    return;
  }
  ReadForward(Table);
}

// ---- Joins ---------------------------------------------------------------------------------------

void TJoinReader::BuildJoinFilter(TJoin& Join, bool Planning) {
  if (Join.JoinTokens == nullptr) return;
  TDataCursor& cursor = *Join.TargetTable->DataCursor();
  if (Join.JoinFilterHandle != 0) {
    if (Planning) return;
    const TFilter* filter = FindFilter(cursor, Join.JoinFilterHandle);
    if (filter != nullptr && !filter->IsActive()) {
      // Planned only: the rows' values go in before its records are first built.
      RefreshJoinParameters(FQuery, *filter->FilterTokens(), FRowFields);
      cursor.ActivateFilter(Join.JoinFilterHandle);
    } else {
      cursor.ResetFilter(Join.JoinFilterHandle, &FQuery, &FRowFields, static_cast<uint32_t>(FQuery.LocaleID));
    }
    return;
  }
  TExpTokenPtr tree = BuildNextJoinFilter(FQuery, *Join.TargetTable, *Join.JoinTokens, FRowFields, true);
  const TFilterHandle handle = cursor.AddFilter(&FQuery, std::nullopt, tree.get(), true, nullptr, true,
                                                FQuery.JoinOptimizeCosts, false, false);
  tree.release();  // the filter's now
  Join.JoinFilterHandle = handle;
  const TFilter& filter = *FindFilter(cursor, handle);
  Join.JoinOptimizeLevel = filter.OptimizeLevel();
  if (FPlan != nullptr) {
    plan::ConditionNotes(*FPlan, *Join.JoinTokens);
    plan::Expression(*FPlan, *Join.JoinTokens);
    plan::JoinFilterLevel(*FPlan, filter.Rewritten(), filter.OptimizeLevel(), FQuery.JoinOptimizeCosts,
                          filter.FilterTokens()->OptimizeCost);
  }
  // A planned filter waits for the rows' values; it stays out of the
  // target's records (and its record count) until then.
  if (Planning) return;
  RefreshJoinParameters(FQuery, *filter.FilterTokens(), FRowFields);
  cursor.ActivateFilter(handle);
}

bool TJoinReader::InitializeJoin(TJoin& Join) {
  BuildJoinFilter(Join);
  TSourceTable& target = *Join.TargetTable;
  if (FPlan != nullptr && !Join.ScanTokensGenerated && target.JoinScanTokens != nullptr) {
    plan::JoinScanCondition(*FPlan, *target.JoinScanTokens);
    Join.ScanTokensGenerated = true;
  }
  const bool found = FirstRecordRead(target, Join.JoinType);
  return Join.JoinType == jtLeftOuter || found;
}

bool TJoinReader::InitializeJoinBackward(TJoin& Join) {
  BuildJoinFilter(Join);
  const bool found = LastRecordRead(*Join.TargetTable, Join.JoinType);
  return Join.JoinType == jtLeftOuter || found;
}

void TJoinReader::InitializeAllJoins(TSourceTable& Table, bool Backward) {
  for (auto& join : Table.Joins) Backward ? InitializeJoinBackward(*join) : InitializeJoin(*join);
}

// ---- Joined reading ------------------------------------------------------------------------------

bool TJoinReader::StartJoins(TSourceTable& Table, bool Backward) {
  size_t position = 0;
  while (position < Table.Joins.size()) {
    TJoin& join = *Table.Joins[position];
    const bool found = Backward ? InitializeJoinBackward(join) : InitializeJoin(join);
    if (found) {
      ++position;
      continue;
    }
    // No row of this join for the rows the joins before it stand on (its
    // condition may read them): those move on first, in odometer order.
    const int before = static_cast<int>(position) - 1;
    if (!(Backward ? PriorJoinReadPrior(Table, before) : PriorJoinReadNext(Table, before))) return false;
  }
  return true;
}

bool TJoinReader::FirstRecordRead(TSourceTable& Table, TJoinType JoinType) {
  (void)JoinType;
  FirstRecord(Table);
  while (!Table.EndOfTable) {
    if (StartJoins(Table, false)) return true;
    NextRecord(Table);
  }
  // The tables joined from here stand at their ends too.
  if (!IsMaster(Table)) InitializeAllJoins(Table, false);
  return false;
}

bool TJoinReader::NextRecordRead(TSourceTable& Table) {
  if (Table.Joins.empty()) {
    NextRecord(Table);
    return !Table.EndOfTable;
  }
  if (PriorJoinReadNext(Table, static_cast<int>(Table.Joins.size()) - 1)) return true;
  for (;;) {
    NextRecord(Table);
    if (Table.EndOfTable) {
      if (!IsMaster(Table)) InitializeAllJoins(Table, false);
      return false;
    }
    if (StartJoins(Table, false)) return true;
  }
}

bool TJoinReader::PriorJoinReadNext(TSourceTable& Table, int JoinPos) {
  if (JoinPos < 0) return false;
  TJoin& join = *Table.Joins[static_cast<size_t>(JoinPos)];
  if (NextRecordRead(*join.TargetTable)) return true;
  // The joins before it move on; this one starts again for their new rows
  // (its condition may read them).
  while (PriorJoinReadNext(Table, JoinPos - 1)) {
    if (InitializeJoin(join)) return true;
  }
  return false;
}

bool TJoinReader::LastRecordRead(TSourceTable& Table, TJoinType JoinType) {
  (void)JoinType;
  LastRecord(Table);
  while (!Table.BeginOfTable) {
    if (StartJoins(Table, true)) return true;
    PriorRecord(Table);
  }
  if (!IsMaster(Table)) InitializeAllJoins(Table, true);
  return false;
}

bool TJoinReader::PriorRecordRead(TSourceTable& Table) {
  if (Table.Joins.empty()) {
    PriorRecord(Table);
    return !Table.BeginOfTable;
  }
  if (PriorJoinReadPrior(Table, static_cast<int>(Table.Joins.size()) - 1)) return true;
  for (;;) {
    PriorRecord(Table);
    if (Table.BeginOfTable) {
      if (!IsMaster(Table)) InitializeAllJoins(Table, true);
      return false;
    }
    if (StartJoins(Table, true)) return true;
  }
}

bool TJoinReader::PriorJoinReadPrior(TSourceTable& Table, int JoinPos) {
  if (JoinPos < 0) return false;
  TJoin& join = *Table.Joins[static_cast<size_t>(JoinPos)];
  if (PriorRecordRead(*join.TargetTable)) return true;
  while (PriorJoinReadPrior(Table, JoinPos - 1)) {
    if (InitializeJoinBackward(join)) return true;
  }
  return false;
}

bool TJoinReader::RefreshRecordRead(TSourceTable& Table) {
  RefreshRecord(Table);
  for (;;) {
    if (Table.EndOfTable) {
      InitializeAllJoins(Table, false);
      return false;
    }
    if (StartJoins(Table, false)) return true;
    NextRecord(Table);
  }
}

}  // namespace kelvor
