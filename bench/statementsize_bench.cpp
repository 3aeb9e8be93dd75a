// Statements of unusual size through this engine's SQL against SQLite, side
// by side in one run on the same rows and indexes: what one statement costs
// in time and memory as its text grows.
//   InList:  SELECT id FROM t WHERE id IN (0, 1, ..., N - 1), prepared and
//            run; this engine's row reports the bytes the prepared and run
//            statement holds per item ("bytes_per_item", the heap in use with
//            the statement and its result alive, less the heap before it).
//   Union:   N partners SELECT id FROM t WHERE id = k joined by UNION.
//   Columns: a select list of N columns past the 1023 the result holds: the
//            time until the statement is refused (this engine only).
// SQLite's row of a statement fails when its rows differ from this engine's
// or either side refused it; otherwise it reports the ratios engine / SQLite
// of wall ("ratio") and CPU time ("cpu_ratio").
//
// Like with like: table t holds 10,000 rows (id, v) with an index on id on
// both sides, in a fresh folder, filled before any timing; caches hold the
// whole table. Run by hand from a release build:
//   build/bench/statementsize_bench
#include <benchmark/benchmark.h>
#include <malloc.h>
#include <sqlite3.h>

#include <cstdint>
#include <cstdlib>
#include <map>
#include <string>
#include <utility>

#include "benchtables.h"
#include "sqlstatements.h"

namespace kelvor {
namespace {

constexpr int32_t kRows = 10000;

std::string InListText(int64_t Items) {
  std::string text = "SELECT id FROM t WHERE id IN (";
  for (int64_t i = 0; i < Items; ++i) {
    if (i > 0) text += ", ";
    text += std::to_string(i);
  }
  return text + ")";
}

std::string UnionText(int64_t Partners) {
  std::string text;
  for (int64_t i = 0; i < Partners; ++i) {
    if (i > 0) text += " UNION ";
    text += "SELECT id FROM t WHERE id = " + std::to_string(i % kRows);
  }
  return text;
}

std::string ColumnsText(int64_t Columns) {
  std::string text = "SELECT ";
  for (int64_t i = 0; i < Columns; ++i) text += i > 0 ? ", id" : "id";
  return text + " FROM t";
}

size_t HeapInUse() { return mallinfo2().uordblks; }

class TEngineSide {
 public:
  TEngineSide() : FDatabase("statementsize_bench") {
    Run("CREATE TABLE t (id INTEGER, v INTEGER)");
    Run("CREATE INDEX t_id ON t (id)");
    Run("START TRANSACTION");
    for (int32_t id = 0; id < kRows; ++id)
      Run("INSERT INTO t VALUES (" + std::to_string(id) + ", " + std::to_string(id % 7) + ")");
    Run("COMMIT FLUSH");
  }

  // Prepares and runs Text; answers the rows of its result (-1 when it was
  // refused) and, in HeldBytes, the heap the statement held after its run.
  int64_t Run(const std::string& Text, size_t* HeldBytes = nullptr) {
    const size_t before = HeapInUse();
    return bench::EngineStatementRows(FDatabase.Database(), Text, [&] {
      if (HeldBytes != nullptr) *HeldBytes = HeapInUse() > before ? HeapInUse() - before : 0;
    });
  }

 private:
  bench::TEngineDatabase FDatabase;
};

class TSqliteSide {
 public:
  TSqliteSide() : FFile("statementsize_bench_sqlite") {
    sqlite3_limit(FFile.Db(), SQLITE_LIMIT_SQL_LENGTH, 1 << 30);
    sqlite3_limit(FFile.Db(), SQLITE_LIMIT_COMPOUND_SELECT, 1 << 20);
    FFile.Exec("CREATE TABLE t (id INTEGER, v INTEGER); CREATE INDEX t_id ON t (id); BEGIN");
    for (int32_t id = 0; id < kRows; ++id) {
      const std::string insert =
          "INSERT INTO t VALUES (" + std::to_string(id) + ", " + std::to_string(id % 7) + ")";
      FFile.Exec(insert.c_str());
    }
    FFile.Exec("COMMIT");
  }

  int64_t Run(const std::string& Text) { return bench::SqliteStatementRows(FFile.Db(), Text); }

 private:
  bench::TSqliteFile FFile;
};

TEngineSide& Engine() {
  static TEngineSide side;
  return side;
}

TSqliteSide& Sqlite() {
  static TSqliteSide side;
  return side;
}

enum TKind { kInList, kUnion };

// This engine's result of each statement kind and size; the SQLite step (run
// after it) compares its rows and sets the ratios.
std::map<std::pair<TKind, int64_t>, bench::TRowsStep> engineResults;

// The SQLite step of Text against this engine's step of the same kind and size.
void SqliteStep(benchmark::State& State, TKind Kind, const std::string& Text) {
  TSqliteSide& sqlite = Sqlite();  // the table is made before any timing
  bench::SqliteRowsStep(State, engineResults[{Kind, State.range(0)}], [&] { return sqlite.Run(Text); });
}

void BM_InList_Engine(benchmark::State& State) {
  const std::string text = InListText(State.range(0));
  TEngineSide& engine = Engine();  // the table is made before any timing
  size_t held = 0;
  engineResults[{kInList, State.range(0)}] =
      bench::TimeRowsStep(State, [&] { return engine.Run(text, &held); });
  State.counters["bytes_per_item"] = static_cast<double>(held) / static_cast<double>(State.range(0));
}

void BM_InList_Sqlite(benchmark::State& State) { SqliteStep(State, kInList, InListText(State.range(0))); }

void BM_Union_Engine(benchmark::State& State) {
  const std::string text = UnionText(State.range(0));
  TEngineSide& engine = Engine();
  engineResults[{kUnion, State.range(0)}] = bench::TimeRowsStep(State, [&] { return engine.Run(text); });
}

void BM_Union_Sqlite(benchmark::State& State) { SqliteStep(State, kUnion, UnionText(State.range(0))); }

// This engine only: the time until the statement is refused.
void BM_Columns_Engine(benchmark::State& State) {
  const std::string text = ColumnsText(State.range(0));
  TEngineSide& engine = Engine();
  const bench::TRowsStep result = bench::TimeRowsStep(State, [&] { return engine.Run(text); });
  State.counters["refused"] = result.Checksum < 0 ? 1 : 0;
}

BENCHMARK(BM_InList_Engine)
    ->Arg(1000)
    ->Arg(100000)
    ->Arg(1000000)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1);
BENCHMARK(BM_InList_Sqlite)
    ->Arg(1000)
    ->Arg(100000)
    ->Arg(1000000)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1);
BENCHMARK(BM_Union_Engine)
    ->Arg(10)
    ->Arg(100)
    ->Arg(500)
    ->Arg(1000)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1);
BENCHMARK(BM_Union_Sqlite)->Arg(10)->Arg(100)->Arg(500)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_Columns_Engine)->Arg(250000)->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace
}  // namespace kelvor
