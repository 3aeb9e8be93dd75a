// Joins of many small tables through this engine's SQL against SQLite, side
// by side in one run on the same rows and the same indexes:
//   SelfJoin10:  a 200-row table joined with itself ten times on its primary
//                key (JOIN ... ON), every row read: 200 rows;
//   WhereSelf10: the same self-join written as equalities in WHERE;
//   Chain7, Chain15: 7 and 15 tables of 10 rows, each linked to the next by
//                an equality in WHERE between the next table's primary key
//                and a column of the one before; every table's rows take part
//                (10 rows each);
//   Star7:       a 10-row table whose six columns each name a row of one of
//                six other 10-row tables, joined in WHERE (10 rows);
//   OrChain5:    the chain of 5 tables with each link an OR over two tables
//                (c1.nxt = c2.id OR c2.name IS NULL), so no join filter
//                serves it: a condition on the candidate rows of the tables'
//                Cartesian product (10 rows).
//   Shuffled:    Chain7, Chain15 and Star7 once more with their tables listed
//                in FROM in a shuffled order (a fixed seed each), the WHERE
//                text unchanged: a program rarely lists its tables in the
//                order of their links, and equal row counts give the join
//                order no other guide.
// Every run reads every column of every row. Both engines must give the same
// rows (the row count and a checksum of the first column); the
// SQLite row of a step carries the ratio engine / SQLite of wall time
// ("ratio") and process CPU time ("cpu_ratio").
//
// Like with like: both databases sit in a fresh folder with every page
// cached; the same primary keys on both sides (SQLite: INTEGER PRIMARY KEY)
// and no other index; statements prepared once and run many times; this
// engine's tables shared (not exclusive) and kept open by a cursor each, its
// results canned as its SQL does for joins (in memory while they are small;
// SQLite hands its rows out as it finds them). Run by hand from a release
// build:
//   build/bench/join_bench
// With JOIN_BENCH_PLAN set, this engine's plan of each statement is printed.
#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "benchtables.h"
#include "cursor/facade/localcursor.h"
#include "foundation/base/fieldtypes.h"
#include "sql/statement/querystatement.h"

namespace kelvor {
namespace {

constexpr int32_t kSelfRows = 200;
constexpr int32_t kChainRows = 10;

// ---- The statements ---------------------------------------------------------------------------

struct TQuery {
  const char* Name;
  std::string Sql;
  int32_t Repetitions;
};

std::string SelfJoinOn(int32_t Ways) {
  std::string sql = "SELECT a1.id, a1.v";
  for (int32_t i = 2; i <= Ways; ++i) sql += ", a" + std::to_string(i) + ".v";
  sql += " FROM s a1";
  for (int32_t i = 2; i <= Ways; ++i)
    sql += " JOIN s a" + std::to_string(i) + " ON a" + std::to_string(i - 1) + ".id = a" + std::to_string(i) + ".id";
  return sql;
}

std::string SelfJoinWhere(int32_t Ways) {
  std::string sql = "SELECT a1.id, a1.v";
  for (int32_t i = 2; i <= Ways; ++i) sql += ", a" + std::to_string(i) + ".v";
  sql += " FROM s a1";
  for (int32_t i = 2; i <= Ways; ++i) sql += ", s a" + std::to_string(i);
  sql += " WHERE a1.id = a2.id";
  for (int32_t i = 3; i <= Ways; ++i)
    sql += " AND a" + std::to_string(i - 1) + ".id = a" + std::to_string(i) + ".id";
  return sql;
}

// Tables c1 .. cN: c(i).nxt names a row of c(i+1). With Or each link is
// written so that no join filter can stand for it (an OR over two tables):
// the tables are linked as a Cartesian product and every link is a
// condition on the candidate rows.
// The FROM list of Tables in their written order, or shuffled by Seed (0: as written).
std::string FromList(std::vector<std::string> Tables, uint32_t Seed) {
  if (Seed != 0) {
    std::mt19937 random(Seed);
    std::shuffle(Tables.begin(), Tables.end(), random);
  }
  std::string list;
  for (const std::string& table : Tables) list += (list.empty() ? " FROM " : ", ") + table;
  return list;
}

std::string Chain(int32_t Tables, bool Or = false, uint32_t Seed = 0) {
  std::string sql = "SELECT c1.id";
  for (int32_t i = 1; i <= Tables; ++i) sql += ", c" + std::to_string(i) + ".name";
  std::vector<std::string> from;
  for (int32_t i = 1; i <= Tables; ++i) from.push_back("c" + std::to_string(i));
  sql += FromList(from, Seed);
  for (int32_t i = 2; i <= Tables; ++i) {
    const std::string from = "c" + std::to_string(i - 1);
    const std::string to = "c" + std::to_string(i);
    const std::string link = from + ".nxt = " + to + ".id";
    sql += (i == 2 ? " WHERE " : " AND ") + (Or ? "(" + link + " OR " + to + ".name IS NULL)" : link);
  }
  return sql;
}

std::string Star(uint32_t Seed = 0) {
  std::string sql = "SELECT f.id";
  for (int32_t i = 2; i <= 7; ++i) sql += ", c" + std::to_string(i) + ".name";
  std::vector<std::string> from = {"f"};
  for (int32_t i = 2; i <= 7; ++i) from.push_back("c" + std::to_string(i));
  sql += FromList(from, Seed);
  sql += " WHERE f.d2 = c2.id";
  for (int32_t i = 3; i <= 7; ++i) sql += " AND f.d" + std::to_string(i) + " = c" + std::to_string(i) + ".id";
  return sql;
}

const std::vector<TQuery>& Queries() {
  static const std::vector<TQuery> queries = {
      {"SelfJoin10", SelfJoinOn(10), 20},
      {"WhereSelf10", SelfJoinWhere(10), 20},
      {"Chain7", Chain(7), 200},
      {"Chain15", Chain(15), 100},
      {"Star7", Star(), 200},
      {"OrChain5", Chain(5, true), 5},
      {"Chain7Shuffled", Chain(7, false, 7), 20},
      {"Chain15Shuffled", Chain(15, false, 15), 10},
      {"Star7Shuffled", Star(77), 20},
  };
  return queries;
}

// The definitions, the same on both sides: s (id, v), c1 .. c15 (id, nxt,
// name), f (id, d2 .. d7).
std::vector<std::string> CreateStatements(bool Sqlite) {
  const std::string key = Sqlite ? "id INTEGER PRIMARY KEY" : "id INTEGER";
  const std::string text = Sqlite ? "TEXT" : "VARCHAR(20)";
  const auto primary = [&](const std::string& Columns) {
    return Sqlite ? Columns + ")" : Columns + ", PRIMARY KEY (id))";
  };
  std::vector<std::string> statements;
  statements.push_back("CREATE TABLE s (" + primary(key + ", v INTEGER"));
  for (int32_t i = 1; i <= 15; ++i)
    statements.push_back("CREATE TABLE c" + std::to_string(i) + " (" + primary(key + ", nxt INTEGER, name " + text));
  std::string star = key;
  for (int32_t i = 2; i <= 7; ++i) star += ", d" + std::to_string(i) + " INTEGER";
  statements.push_back("CREATE TABLE f (" + primary(star));
  return statements;
}

// The rows, as INSERT statements for both sides.
std::vector<std::string> InsertStatements() {
  std::vector<std::string> statements;
  for (int32_t id = 1; id <= kSelfRows; ++id)
    statements.push_back("INSERT INTO s VALUES (" + std::to_string(id) + ", " + std::to_string(id * 7 % 113) + ")");
  for (int32_t table = 1; table <= 15; ++table) {
    for (int32_t id = 1; id <= kChainRows; ++id) {
      const int32_t next = (id * 3 + table) % kChainRows + 1;
      statements.push_back("INSERT INTO c" + std::to_string(table) + " VALUES (" + std::to_string(id) + ", " +
                           std::to_string(next) + ", 'Name " + std::to_string(table) + "-" + std::to_string(id) + "')");
    }
  }
  for (int32_t id = 1; id <= kChainRows; ++id) {
    std::string values = std::to_string(id);
    for (int32_t d = 2; d <= 7; ++d) values += ", " + std::to_string((id * d) % kChainRows + 1);
    statements.push_back("INSERT INTO f VALUES (" + values + ")");
  }
  return statements;
}

// What a run gave: rows, and the sum and sum of squares of their first
// column (neither statement orders its rows).
struct TChecksum {
  int64_t Rows = 0;
  uint64_t Sum = 0;
  uint64_t Squares = 0;
  void Add(int64_t First) {
    ++Rows;
    Sum += static_cast<uint64_t>(First);
    Squares += static_cast<uint64_t>(First * First);
  }
  bool operator==(const TChecksum&) const = default;
};

// ---- This engine ------------------------------------------------------------------------------

class TKelvorJoins {
 public:
  TKelvorJoins() : FBase("kelvor-join-bench"), FDatabase(FBase.Database()) {
    for (const std::string& sql : CreateStatements(false)) Execute(sql);
    FDatabase.StartTransaction(false, {});
    for (const std::string& sql : InsertStatements()) Execute(sql);
    FDatabase.CommitTransaction({.ForceFlush = true});
    // Kept open, as a program's data module keeps its tables.
    std::vector<std::string> tables = {"s", "f"};
    for (int32_t i = 1; i <= 15; ++i) tables.push_back("c" + std::to_string(i));
    for (const std::string& table : tables) {
      FOpenTables.push_back(std::make_unique<TLocalCursor>(FDatabase));
      FOpenTables.back()->SetTableName(AnsiString(table));
      FOpenTables.back()->SetExclusive(false);
      FOpenTables.back()->OpenCursor();
    }
  }

  void Prepare(const TQuery& Query) {
    FStatement = std::make_unique<TQueryStatement>(FDatabase);
    FStatement->SetWantLiveResult(false);
    FStatement->SetMaxNumOfRows(-1);
    FStatement->PrepareStatement(Query.Sql);
    if (std::getenv("JOIN_BENCH_PLAN") != nullptr) {
      TDataCursor* result = nullptr;
      AnsiString plan;
      FStatement->ExecuteStatement(result, 0, {}, nullptr, plan, {.GeneratePlan = true});
      std::fprintf(stderr, "%s\n", plan.c_str());
    }
  }
  void Run(TChecksum& Checksum) {
    TDataCursor* result = nullptr;
    AnsiString plan;
    FStatement->ExecuteStatement(result, 0, {}, nullptr, plan);
    FRecord.resize(result->RecordSize());
    result->SetToBegin();
    while (result->GetNextRecord(FRecord.data()) == 0) {
      int32_t first = 0;
      for (uint16_t field = 1; field <= result->FieldCount(); ++field) {
        const TFieldDefinition& definition = result->GetFieldDefinition(field);
        if (definition.Hidden != 0) continue;
        bool blank = false;
        FValue.resize(std::max<size_t>(definition.DataSize, 8) + 1);
        result->GetField(field, FRecord.data(), FValue.data(), blank);
        FSink += FValue[0];
        if (field == 1) std::memcpy(&first, FValue.data(), 4);
      }
      Checksum.Add(first);
    }
  }
  void Unprepare() { FStatement.reset(); }

 private:
  void Execute(const std::string& Sql) {
    TQueryStatement statement(FDatabase);
    statement.PrepareStatement(Sql);
    TDataCursor* none = nullptr;
    AnsiString plan;
    statement.ExecuteStatement(none, 0, {}, nullptr, plan);
  }

  bench::TEngineDatabase FBase;
  TDataDirectory& FDatabase;
  std::vector<std::unique_ptr<TDataCursor>> FOpenTables;
  std::unique_ptr<TQueryStatement> FStatement;
  std::vector<uint8_t> FRecord;
  std::vector<uint8_t> FValue;
  uint64_t FSink = 0;
};

// ---- SQLite -----------------------------------------------------------------------------------

class TSqliteJoins {
 public:
  TSqliteJoins() : FFile("sqlite-join-bench") {
    for (const std::string& sql : CreateStatements(true)) FFile.Exec(sql.c_str());
    FFile.Exec("BEGIN");
    for (const std::string& sql : InsertStatements()) FFile.Exec(sql.c_str());
    FFile.Exec("COMMIT");
  }

  void Prepare(const TQuery& Query) { FStatement = FFile.Prepare(Query.Sql.c_str()); }
  void Run(TChecksum& Checksum) {
    while (sqlite3_step(FStatement) == SQLITE_ROW) {
      const int columns = sqlite3_column_count(FStatement);
      for (int column = 0; column < columns; ++column) {
        if (sqlite3_column_type(FStatement, column) == SQLITE_TEXT) {
          FSink += sqlite3_column_text(FStatement, column)[0];
        } else {
          FSink += static_cast<uint64_t>(sqlite3_column_int64(FStatement, column));
        }
      }
      Checksum.Add(sqlite3_column_int64(FStatement, 0));
    }
    sqlite3_reset(FStatement);
  }
  void Unprepare() {
    sqlite3_finalize(FStatement);
    FStatement = nullptr;
  }

 private:
  bench::TSqliteFile FFile;
  sqlite3_stmt* FStatement = nullptr;
  uint64_t FSink = 0;
};

// ---- Benchmarks -------------------------------------------------------------------------------

TKelvorJoins& Kelvor() {
  static TKelvorJoins joins;
  return joins;
}
TSqliteJoins& Sqlite() {
  static TSqliteJoins joins;
  return joins;
}

// This engine's result of each step; the SQLite run of a step (run after it) compares.
using TStepResult = bench::TStepResult<TChecksum>;
std::vector<TStepResult> engineResults(16);

template <bool Engine>
void RunStep(benchmark::State& State, size_t QueryIndex) {
  const TQuery& query = Queries()[QueryIndex];
  const auto run = [&](auto& Side) {
    TStepResult result;
    for (auto _ : State) {
      result.Time([&] {
        Side.Prepare(query);
        for (int32_t i = 0; i < query.Repetitions; ++i) Side.Run(result.Checksum);
        Side.Unprepare();
      });
    }
    State.SetItemsProcessed(query.Repetitions);
    State.counters["rows"] = static_cast<double>(result.Checksum.Rows) / query.Repetitions;
    return result;
  };
  TStepResult& engine = engineResults[QueryIndex];
  if constexpr (Engine) {
    engine = run(Kelvor());
  } else {
    bench::CompareWithEngine(State, engine, run(Sqlite()));
  }
}

const bool registered = [] {
  for (size_t i = 0; i < Queries().size(); ++i) {
    const std::string name = Queries()[i].Name;
    benchmark::RegisterBenchmark((name + "/Kelvor").c_str(), [i](benchmark::State& State) { RunStep<true>(State, i); })
        ->Iterations(1)
        ->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark((name + "/SQLite").c_str(), [i](benchmark::State& State) { RunStep<false>(State, i); })
        ->Iterations(1)
        ->Unit(benchmark::kMillisecond);
  }
  return true;
}();

}  // namespace
}  // namespace kelvor
