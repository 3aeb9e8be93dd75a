// What the benchmarks that run one SQL statement text on this engine and on
// SQLite share: each side's run of a text, answering the rows of its result,
// and the side-by-side steps that time the runs and compare their rows.
#pragma once

#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <cstdint>
#include <string>

#include "benchtables.h"
#include "cursor/facade/datacursor.h"
#include "foundation/engine/engineerror.h"
#include "sql/statement/querystatement.h"

namespace kelvor::bench {

// Prepares and runs Text on a fresh statement of Database (every row
// wanted); answers the rows of its result (0 for a statement without one,
// -1 when it was refused). WhileAlive runs after the run, while the
// statement and its result still live.
template <class TWhileAlive>
int64_t EngineStatementRows(TDataDirectory& Database, const std::string& Text, TWhileAlive WhileAlive) {
  TQueryStatement statement(Database);
  statement.SetMaxNumOfRows(-1);
  TDataCursor* result = nullptr;
  try {
    statement.PrepareStatement(Text);
    AnsiString plan;
    statement.ExecuteStatement(result, 0, {}, nullptr, plan);
  } catch (const EKELVOREngineError&) {
    return -1;
  }
  WhileAlive();
  return result != nullptr ? result->RecordCount() : 0;
}

inline int64_t EngineStatementRows(TDataDirectory& Database, const std::string& Text) {
  return EngineStatementRows(Database, Text, [] {});
}

// The rows of Text on SQLite, -1 when SQLite refuses it.
inline int64_t SqliteStatementRows(sqlite3* Db, const std::string& Text) {
  sqlite3_stmt* statement = nullptr;
  if (sqlite3_prepare_v2(Db, Text.c_str(), static_cast<int>(Text.size()), &statement, nullptr) != SQLITE_OK)
    return -1;
  int64_t rows = 0;
  while (sqlite3_step(statement) == SQLITE_ROW) ++rows;
  sqlite3_finalize(statement);
  return rows;
}

using TRowsStep = TStepResult<int64_t>;

// Times RunOnce, which answers the rows of the statement's result (-1 when
// it was refused): they are the step's checksum and its "rows" counter.
template <class TRunOnce>
TRowsStep TimeRowsStep(benchmark::State& State, TRunOnce RunOnce) {
  TRowsStep result{};
  for (auto _ : State) result.Time([&] { result.Checksum = RunOnce(); });
  State.counters["rows"] = static_cast<double>(result.Checksum);
  return result;
}

// SQLite's step of a statement, run after this engine's (Engine): the same
// rows, neither side refusing the statement, and the ratios.
template <class TRunOnce>
void SqliteRowsStep(benchmark::State& State, const TRowsStep& Engine, TRunOnce RunOnce) {
  const TRowsStep result = TimeRowsStep(State, RunOnce);
  if (result.Checksum < 0 || (Engine.Wall > 0 && Engine.Checksum < 0)) {
    State.SkipWithError("statement refused");
    return;
  }
  CompareWithEngine(State, Engine, result);
}

}  // namespace kelvor::bench
