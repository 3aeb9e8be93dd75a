// Statements of unusual size through this engine's SQL against SQLite, side
// by side in one run on the same rows and indexes: what one statement costs
// in time and memory as its text grows.
//   InList:  SELECT id FROM t WHERE id IN (0, 1, ..., N - 1), prepared and
//            run; the row after the engine's reports the bytes the prepared
//            and run statement holds per item ("bytes_per_item", the heap in
//            use with the statement and its result alive, less the heap
//            before it) and the ratio of the times.
//   Union:   N partners SELECT id FROM t WHERE id = k joined by UNION.
//   Columns: a select list of N columns past the 1023 the result holds: the
//            time until the statement is refused.
//
// Like with like: table t holds 10,000 rows (id, v) with an index on id on
// both sides, in a fresh folder, filled before any timing; caches hold the
// whole table. Run by hand from a release build:
//   build/bench/statementsize_bench
#include <benchmark/benchmark.h>
#include <malloc.h>
#include <sqlite3.h>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <map>
#include <string>
#include <utility>

#include "benchtables.h"
#include "cursor/facade/datacursor.h"
#include "foundation/engine/engineerror.h"
#include "sql/statement/querystatement.h"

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
    TQueryStatement statement(FDatabase.Database());
    statement.SetMaxNumOfRows(-1);
    TDataCursor* result = nullptr;
    try {
      statement.PrepareStatement(Text);
      AnsiString plan;
      statement.ExecuteStatement(result, 0, {}, nullptr, false, plan);
    } catch (const EKELVOREngineError&) {
      return -1;
    }
    if (HeldBytes != nullptr) *HeldBytes = HeapInUse() > before ? HeapInUse() - before : 0;
    return result != nullptr ? result->RecordCount() : 0;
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

  // The rows of Text, -1 when SQLite refuses it.
  int64_t Run(const std::string& Text) {
    sqlite3_stmt* statement = nullptr;
    if (sqlite3_prepare_v2(FFile.Db(), Text.c_str(), static_cast<int>(Text.size()), &statement, nullptr) !=
        SQLITE_OK)
      return -1;
    int64_t rows = 0;
    while (sqlite3_step(statement) == SQLITE_ROW) ++rows;
    sqlite3_finalize(statement);
    return rows;
  }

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

// The seconds of the last engine run of a statement kind, for the ratio on the SQLite row.
double& EngineSeconds(int Kind, int64_t Size) {
  static std::map<std::pair<int, int64_t>, double> seconds;
  return seconds[{Kind, Size}];
}

template <class TRunOnce>
void Measure(benchmark::State& State, int Kind, bool IsEngine, TRunOnce RunOnce) {
  // The tables are made before any timing.
  IsEngine ? static_cast<void>(Engine()) : static_cast<void>(Sqlite());
  double seconds = 0;
  int64_t runs = 0;
  for (auto _ : State) {
    const auto start = std::chrono::steady_clock::now();
    RunOnce();
    seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    ++runs;
  }
  const double each = runs > 0 ? seconds / static_cast<double>(runs) : 0;
  if (IsEngine) {
    EngineSeconds(Kind, State.range(0)) = each;
  } else if (each > 0) {
    State.counters["ratio"] = EngineSeconds(Kind, State.range(0)) / each;
  }
}

void BM_InList_Engine(benchmark::State& State) {
  const std::string text = InListText(State.range(0));
  size_t held = 0;
  int64_t rows = 0;
  Measure(State, 0, true, [&] { rows = Engine().Run(text, &held); });
  State.counters["rows"] = static_cast<double>(rows);
  State.counters["bytes_per_item"] = static_cast<double>(held) / static_cast<double>(State.range(0));
}

void BM_InList_Sqlite(benchmark::State& State) {
  const std::string text = InListText(State.range(0));
  int64_t rows = 0;
  Measure(State, 0, false, [&] { rows = Sqlite().Run(text); });
  State.counters["rows"] = static_cast<double>(rows);
}

void BM_Union_Engine(benchmark::State& State) {
  const std::string text = UnionText(State.range(0));
  int64_t rows = 0;
  Measure(State, 1, true, [&] { rows = Engine().Run(text); });
  State.counters["rows"] = static_cast<double>(rows);
}

void BM_Union_Sqlite(benchmark::State& State) {
  const std::string text = UnionText(State.range(0));
  int64_t rows = 0;
  Measure(State, 1, false, [&] { rows = Sqlite().Run(text); });
  State.counters["rows"] = static_cast<double>(rows);
}

void BM_Columns_Engine(benchmark::State& State) {
  const std::string text = ColumnsText(State.range(0));
  int64_t rows = 0;
  Measure(State, 2, true, [&] { rows = Engine().Run(text); });
  State.counters["refused"] = rows < 0 ? 1 : 0;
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
