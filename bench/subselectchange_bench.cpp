// What it costs an UPDATE that its IN sub-select reads the table it changes:
// such a sub-select answers for the table as it was before the statement,
// from a copy of its rows made before the first change, where a sub-select
// of another table is read in place. Side by side in one run, on N rows:
//   Target: UPDATE t SET n = n + 1 WHERE id <= 10000
//             AND a IN (SELECT a FROM t WHERE b = 7)
//   Other:  the same with the sub-select on u, a twin of t (read in place);
//           its "ratio" is Other / Target of wall time here;
//   Sqlite: the Target statement on SQLite, with the ratios engine / SQLite.
// t and u hold N rows (id, a = id mod 1000, b = id mod 10, n) with an index
// on a; b = 7 holds a tenth of the rows: each run copies N / 10 values and
// changes the 1,000 rows up to id 10,000 whose a ends in 7 (the rows' count
// is the checksum both engines must agree on), so that the copy, not the
// changing of rows, grows with N. Each run prepares the statement anew;
// caches hold both tables. Both roads ask the sub-select once for each of
// the 10,000 outer rows, and each asking filters its N / 10 rows: the time
// grows with N that way on both, the copy's share is the ratio. Run by hand
// from a release build:
//   build/bench/subselectchange_bench
#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "benchtables.h"
#include "sqlstatements.h"
#include "cursor/facade/localcursor.h"
#include "foundation/database/datadirectory.h"
#include "sql/statement/querystatement.h"

namespace kelvor {
namespace {

constexpr const char* kTargetUpdate = "UPDATE t SET n = n + 1 WHERE id <= 10000 AND a IN (SELECT a FROM t WHERE b = 7)";
constexpr const char* kOtherUpdate = "UPDATE t SET n = n + 1 WHERE id <= 10000 AND a IN (SELECT a FROM u WHERE b = 7)";

int32_t ValueA(int32_t Id) { return Id % 1000; }
int32_t ValueB(int32_t Id) { return Id % 10; }

class TEngineSide {
 public:
  explicit TEngineSide(int32_t Rows) : FBase("subselectchange_bench", 64 << 20) {
    for (const char* table : {"t", "u"}) {
      Run(std::string("CREATE TABLE ") + table + " (id INTEGER, a INTEGER, b INTEGER, n INTEGER)");
      Run(std::string("CREATE INDEX ") + table + "a ON " + table + " (a)");
      Fill(table, Rows);
    }
  }
  // The rows Text changed.
  int64_t Run(const std::string& Text) {
    TQueryStatement statement(FBase.Database());
    statement.PrepareStatement(Text);
    TDataCursor* none = nullptr;
    AnsiString plan;
    statement.ExecuteStatement(none, 0, {}, nullptr, plan);
    return statement.RowsAffected();
  }

 private:
  void Fill(const char* Table, int32_t Rows) {
    TDataDirectory& database = FBase.Database();
    TLocalCursor cursor(database);
    cursor.SetTableName(Table);
    cursor.OpenCursor();
    std::vector<uint8_t> record(cursor.RecordSize());
    database.StartTransaction(false, {});
    for (int32_t id = 1; id <= Rows; ++id) {
      const int32_t values[] = {id, ValueA(id), ValueB(id), 0};
      cursor.InitRecord(record.data());
      for (uint16_t field = 1; field <= 4; ++field) cursor.PutField(field, record.data(), &values[field - 1]);
      cursor.AppendRecord(record.data(), {.RefreshFilter = false});
    }
    database.CommitTransaction({});
  }

  bench::TEngineDatabase FBase;
};

class TSqliteSide {
 public:
  explicit TSqliteSide(int32_t Rows) : FFile("subselectchange_bench_sqlite", false, 128 << 20) {
    FFile.Exec("CREATE TABLE t (id INTEGER, a INTEGER, b INTEGER, n INTEGER); CREATE INDEX ta ON t (a); BEGIN");
    sqlite3_stmt* insert = FFile.Prepare("INSERT INTO t VALUES (?, ?, ?, 0)");
    for (int32_t id = 1; id <= Rows; ++id) {
      sqlite3_bind_int(insert, 1, id);
      sqlite3_bind_int(insert, 2, ValueA(id));
      sqlite3_bind_int(insert, 3, ValueB(id));
      sqlite3_step(insert);
      sqlite3_reset(insert);
    }
    sqlite3_finalize(insert);
    FFile.Exec("COMMIT");
  }
  int64_t Run(const char* Text) {
    FFile.Exec(Text);
    return sqlite3_changes(FFile.Db());
  }

 private:
  bench::TSqliteFile FFile;
};

template <class TSide>
TSide& SideOf(int64_t Rows) {
  static std::map<int64_t, std::unique_ptr<TSide>> sides;  // made before any timing of their size
  auto& side = sides[Rows];
  if (!side) side = std::make_unique<TSide>(static_cast<int32_t>(Rows));
  return *side;
}

std::map<int64_t, bench::TRowsStep> targetResults;

void BM_TargetSubSelect_Engine(benchmark::State& State) {
  TEngineSide& engine = SideOf<TEngineSide>(State.range(0));
  targetResults[State.range(0)] = bench::TimeRowsStep(State, [&] { return engine.Run(kTargetUpdate); });
}

void BM_OtherTableSubSelect_Engine(benchmark::State& State) {
  TEngineSide& engine = SideOf<TEngineSide>(State.range(0));
  const bench::TRowsStep result = bench::TimeRowsStep(State, [&] { return engine.Run(kOtherUpdate); });
  const bench::TRowsStep& target = targetResults[State.range(0)];
  if (target.Checksum != result.Checksum) State.SkipWithError("the two statements changed different rows");
  if (target.Wall > 0) State.counters["ratio"] = result.Wall / target.Wall;
}

void BM_TargetSubSelect_Sqlite(benchmark::State& State) {
  TSqliteSide& sqlite = SideOf<TSqliteSide>(State.range(0));
  bench::SqliteRowsStep(State, targetResults[State.range(0)], [&] { return sqlite.Run(kTargetUpdate); });
}

BENCHMARK(BM_TargetSubSelect_Engine)->Arg(100000)->Arg(1000000)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_OtherTableSubSelect_Engine)->Arg(100000)->Arg(1000000)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_TargetSubSelect_Sqlite)->Arg(100000)->Arg(1000000)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace
}  // namespace kelvor
