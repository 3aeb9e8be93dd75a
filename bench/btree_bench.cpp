// The cursor's B-tree against SQLite, side by side in one run: insert 100,000
// records with a random integer key into a table with a unique index on it,
// and 100,000 with a random 40-character text into a table with a
// (non-unique) index on that; then 100,000 point seeks of keys that exist,
// and a full scan of each index in key order.
//
// Like with like: both write to a table file in a fresh folder and commit
// the inserts once, durably (this engine's exclusive table writes its caches
// once at the end, in a journaled commit that syncs its rollback journal and
// the table's files; SQLite runs one transaction with synchronous=FULL and
// its rollback journal on disk), both have 32 MiB of cache (16 MiB each for
// this engine's data and index files), both index pages are 4096 bytes, text
// compares by bytes, and both scans read the index alone (SQLite's index
// covers the column). The keys are made before any step is timed. The
// engine's inserts enter the keys through the cursor's own key inserts, not
// a full record insert. Run by hand from a release build:
//   build/bench/btree_bench
#include <benchmark/benchmark.h>
#include <sqlite3.h>
#include <stdlib.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "benchtables.h"
#include "cursor/facade/datacursor.h"
#include "foundation/base/fieldtypes.h"
#include "foundation/database/datasession.h"
#include "foundation/engine/dataengine.h"
#include "foundation/engine/engineinstance.h"
#include "foundation/tables/fieldsizes.h"

namespace kelvor {
namespace {

constexpr int32_t kRecords = 100000;
constexpr int32_t kTextLength = 40;

const bench::TRandomKeys& Keys() {
  static const bench::TRandomKeys keys(kRecords, kTextLength);
  return keys;
}

// ---- This engine ------------------------------------------------------------------------------

class TKelvorTable {
 public:
  // A table "T" with one field of the type and an index on it.
  explicit TKelvorTable(bool Text) : FTable("kelvor-btree-bench", Params(Text)), FCursor(FTable.Cursor()), FText(Text) {}

  void Key(int32_t Row, uint8_t* Key) {
    std::vector<uint8_t> record(FCursor.PhysicalRecordSize(), 0);
    Fill(record, Row);
    const int32_t id = Row + 1;
    std::memcpy(&record[5], &id, 4);
    FCursor.GetKeyValues(record.data(), Key);
  }

  // Appends the records with their keys in both indexes.
  void Insert() {
    std::vector<uint8_t> image(FCursor.PhysicalRecordSize());
    for (int32_t row = 0; row < kRecords; ++row) {
      std::fill(image.begin(), image.end(), 0);
      Fill(image, row);
      FTable.Append(image, {0, 1}, !FText);
    }
    FTable.Finish(1);
  }

  int64_t Seek(const std::vector<int32_t>& Rows) {
    TKeyBuffer key{};
    int64_t found = 0;
    for (int32_t row : Rows) {
      Key(row, key.data());
      found += FCursor.SeekKey(key.data(), false, false) ? 1 : 0;
    }
    return found;
  }

  int64_t Scan() {
    int64_t count = 0;
    FCursor.GotoFirstRecord();
    while (!FCursor.IsEOF()) {
      ++count;
      FCursor.MoveRecords(1);
    }
    return count;
  }

 private:
  static TTableCreateParams Params(bool Text) {
    TTableCreateParams params;
    params.IndexPageSize = 4096;
    const TFieldDefinition field =
        bench::BenchField(1, "K", Text ? fldString : fldInteger, Text ? kTextLength : 0);
    params.FieldDefinitions = {field};
    TIndexDefinition primary{};
    MakeAutoPrimaryIndex(primary);
    TIndexDefinition index{};
    index.IndexName.Set("ByK");
    index.KeyFieldCount = 1;
    index.KeyFields[0] = 1;
    index.KeyUnique = Text ? 0 : 1;
    index.KeySize = static_cast<uint16_t>(FieldKeySize(field) + 1 + (Text ? 4 : 0));
    params.IndexDefinitions = {primary, index};
    params.IndexCount = 1;
    return params;
  }
  void Fill(std::vector<uint8_t>& Record, int32_t Row) {
    const TFieldDefinition& field = *FCursor.GetPhysicalFieldDefinition(1);
    Record[field.Offset] = 1;
    if (FText)
      std::memcpy(&Record[field.Offset + 1u], Keys().Texts[Row].data(), kTextLength);
    else
      std::memcpy(&Record[field.Offset + 1u], &Keys().Numbers[Row], 4);
  }

  bench::TEngineTable FTable;
  TLocalCursor& FCursor;
  bool FText;
};

// ---- SQLite -----------------------------------------------------------------------------------

class TSqliteTable {
 public:
  explicit TSqliteTable(bool Text) : FFile("sqlite-btree-bench", true), FText(Text) {
    Exec(Text ? "CREATE TABLE t(k TEXT); CREATE INDEX byk ON t(k);"
              : "CREATE TABLE t(k INTEGER); CREATE UNIQUE INDEX byk ON t(k);");
  }
  void Insert() {
    Exec("BEGIN");
    sqlite3_stmt* insert = Prepare("INSERT INTO t(k) VALUES(?)");
    for (int32_t row = 0; row < kRecords; ++row) {
      Bind(insert, row);
      if (sqlite3_step(insert) != SQLITE_DONE) std::abort();
      sqlite3_reset(insert);
    }
    sqlite3_finalize(insert);
    Exec("COMMIT");
  }

  int64_t Seek(const std::vector<int32_t>& Rows) {
    sqlite3_stmt* seek = Prepare("SELECT k FROM t INDEXED BY byk WHERE k = ?");
    int64_t found = 0;
    for (int32_t row : Rows) {
      Bind(seek, row);
      if (sqlite3_step(seek) == SQLITE_ROW) ++found;
      sqlite3_reset(seek);
    }
    sqlite3_finalize(seek);
    return found;
  }

  int64_t Scan() {
    sqlite3_stmt* scan = Prepare("SELECT k FROM t INDEXED BY byk ORDER BY k");
    int64_t count = 0;
    while (sqlite3_step(scan) == SQLITE_ROW) ++count;
    sqlite3_finalize(scan);
    return count;
  }

 private:
  void Exec(const char* Sql) { FFile.Exec(Sql); }
  sqlite3_stmt* Prepare(const char* Sql) { return FFile.Prepare(Sql); }
  void Bind(sqlite3_stmt* Statement, int32_t Row) {
    if (FText)
      sqlite3_bind_text(Statement, 1, Keys().Texts[Row].data(), kTextLength, SQLITE_STATIC);
    else
      sqlite3_bind_int(Statement, 1, Keys().Numbers[Row]);
  }

  bench::TSqliteFile FFile;
  bool FText;
};

// ---- Benchmarks -------------------------------------------------------------------------------

std::vector<int32_t> SeekRows() {
  std::mt19937 random(7);
  std::vector<int32_t> rows(kRecords);
  for (int32_t& row : rows) row = static_cast<int32_t>(random() % kRecords);
  return rows;
}

// Insert, then seek, then scan on one table, each step timed on its own.
template <class TTable, bool Text, int Step>
void RunStep(benchmark::State& State) {
  bool right = true;
  for (auto _ : State) {
    State.PauseTiming();
    // The keys are made once, outside every timed step: the first step to
    // run would otherwise pay for them.
    static_cast<void>(Keys());
    auto table = std::make_unique<TTable>(Text);
    const std::vector<int32_t> rows = SeekRows();
    if (Step > 0) table->Insert();
    State.ResumeTiming();
    int64_t count = 0;
    if (Step == 0) {
      table->Insert();
      count = kRecords;
    } else if (Step == 1) {
      count = table->Seek(rows);
    } else {
      count = table->Scan();
    }
    State.PauseTiming();
    right = right && count == kRecords;
    table.reset();
    State.ResumeTiming();
  }
  if (!right) State.SkipWithError("wrong count");
  State.SetItemsProcessed(State.iterations() * kRecords);
}

// Insert, seek and scan of both engines, side by side, in this order.
const bool registered = [] {
  const struct {
    const char* Name;
    void (*Run)(benchmark::State&);
  } steps[] = {
      {"Insert/Integer/Kelvor", RunStep<TKelvorTable, false, 0>}, {"Insert/Integer/SQLite", RunStep<TSqliteTable, false, 0>},
      {"Insert/Text40/Kelvor", RunStep<TKelvorTable, true, 0>},   {"Insert/Text40/SQLite", RunStep<TSqliteTable, true, 0>},
      {"Seek/Integer/Kelvor", RunStep<TKelvorTable, false, 1>},   {"Seek/Integer/SQLite", RunStep<TSqliteTable, false, 1>},
      {"Seek/Text40/Kelvor", RunStep<TKelvorTable, true, 1>},     {"Seek/Text40/SQLite", RunStep<TSqliteTable, true, 1>},
      {"Scan/Integer/Kelvor", RunStep<TKelvorTable, false, 2>},   {"Scan/Integer/SQLite", RunStep<TSqliteTable, false, 2>},
      {"Scan/Text40/Kelvor", RunStep<TKelvorTable, true, 2>},     {"Scan/Text40/SQLite", RunStep<TSqliteTable, true, 2>},
  };
  for (const auto& step : steps) {
    benchmark::RegisterBenchmark(step.Name, step.Run)->Iterations(1)->Unit(benchmark::kMillisecond);
  }
  return true;
}();

}  // namespace
}  // namespace kelvor
