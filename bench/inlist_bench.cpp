// A long IN list through this engine's SQL against SQLite, side by side in
// one run on the same rows and indexes: the time of one statement should
// grow with the list's length, not with its square.
//   Alone:  SELECT id, v FROM t WHERE id IN (0, 7, 14, ...) with N items.
//   Chain:  the same list AND v >= 0: the optimiser weighs every term of an
//           AND chain, which counts the index keys of each item.
// The list holds N distinct items, every seventh one a row of t. SQLite's row
// of a statement fails when its rows differ from this engine's or either side
// refused it; otherwise it reports the ratios engine / SQLite of wall
// ("ratio") and CPU time ("cpu_ratio").
//
// Like with like: table t holds 200 rows (id, v) with an index on id on both
// sides, in a fresh folder, filled before any timing; caches hold the whole
// table; each run prepares the statement anew. Run by hand from a release
// build:
//   build/bench/inlist_bench
#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <cstdint>
#include <map>
#include <string>
#include <utility>

#include "benchtables.h"
#include "sqlstatements.h"

namespace kelvor {
namespace {

constexpr int32_t kInListRows = 200;

enum TInListForm { kAlone, kChain };

std::string InListStatement(TInListForm Form, int64_t Items) {
  std::string text = "SELECT id, v FROM t WHERE id IN (";
  text.reserve(static_cast<size_t>(Items) * 8 + 64);
  for (int64_t i = 0; i < Items; ++i) {
    if (i > 0) text += ", ";
    text += std::to_string(i * 7);
  }
  text += ")";
  if (Form == kChain) text += " AND v >= 0";
  return text;
}

std::string InsertRow(int32_t Id) {
  return "INSERT INTO t VALUES (" + std::to_string(Id) + ", " + std::to_string(Id % 5) + ")";
}

class TEngineInListSide {
 public:
  TEngineInListSide() : FDatabase("inlist_bench") {
    Run("CREATE TABLE t (id INTEGER, v INTEGER)");
    Run("CREATE INDEX t_id ON t (id)");
    for (int32_t id = 0; id < kInListRows; ++id) Run(InsertRow(id));
  }
  int64_t Run(const std::string& Text) { return bench::EngineStatementRows(FDatabase.Database(), Text); }

 private:
  bench::TEngineDatabase FDatabase;
};

class TSqliteInListSide {
 public:
  TSqliteInListSide() : FFile("inlist_bench_sqlite") {
    sqlite3_limit(FFile.Db(), SQLITE_LIMIT_SQL_LENGTH, 1 << 30);
    FFile.Exec("CREATE TABLE t (id INTEGER, v INTEGER); CREATE INDEX t_id ON t (id); BEGIN");
    for (int32_t id = 0; id < kInListRows; ++id) FFile.Exec(InsertRow(id).c_str());
    FFile.Exec("COMMIT");
  }
  int64_t Run(const std::string& Text) { return bench::SqliteStatementRows(FFile.Db(), Text); }

 private:
  bench::TSqliteFile FFile;
};

// This engine's result of each form and length; the SQLite step (run after
// it) compares its rows and sets the ratios.
std::map<std::pair<TInListForm, int64_t>, bench::TRowsStep> engineInListResults;

void EngineInList(benchmark::State& State, TInListForm Form) {
  static TEngineInListSide engine;  // the table is made before any timing
  const std::string text = InListStatement(Form, State.range(0));
  engineInListResults[{Form, State.range(0)}] = bench::TimeRowsStep(State, [&] { return engine.Run(text); });
}

void SqliteInList(benchmark::State& State, TInListForm Form) {
  static TSqliteInListSide sqlite;
  const std::string text = InListStatement(Form, State.range(0));
  bench::SqliteRowsStep(State, engineInListResults[{Form, State.range(0)}], [&] { return sqlite.Run(text); });
}

void BM_InListAlone_Engine(benchmark::State& State) { EngineInList(State, kAlone); }
void BM_InListAlone_Sqlite(benchmark::State& State) { SqliteInList(State, kAlone); }
void BM_InListChain_Engine(benchmark::State& State) { EngineInList(State, kChain); }
void BM_InListChain_Sqlite(benchmark::State& State) { SqliteInList(State, kChain); }

BENCHMARK(BM_InListAlone_Engine)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_InListAlone_Sqlite)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_InListChain_Engine)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_InListChain_Sqlite)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace
}  // namespace kelvor
