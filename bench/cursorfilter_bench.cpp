// Cursor filters answered from an index against the same filters evaluated
// record by record, with SQLite beside them in one run: 100,000 records with
// two integer columns holding the same values, K indexed and V not. An
// equality filter (one record) and a range filter (1,000 records, 1 %) on K
// take the index; the same filters on V read every record. Each iteration
// adds, activates (builds the visible records and their count) and drops the
// filter.
//
// Like with like: both tables sit in a fresh folder with all their pages
// cached (32 MiB each side, 4096-byte index pages, nothing flushed to disk
// during the run); SQLite answers SELECT count(*) with the same condition,
// through its index on k for K and by a full scan for V. Run by hand from a
// release build:
//   build/bench/cursorfilter_bench
#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <algorithm>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "benchtables.h"
#include "foundation/base/fieldtypes.h"
#include "foundation/tables/fieldsizes.h"

namespace kelvor {
namespace {

constexpr int32_t kRecords = 100000;

// Record i holds a distinct value from a shuffled 0 .. kRecords - 1.
const std::vector<int32_t>& Values() {
  static const std::vector<int32_t> values = [] {
    std::vector<int32_t> v(kRecords);
    for (int32_t i = 0; i < kRecords; ++i) v[static_cast<size_t>(i)] = i;
    std::shuffle(v.begin(), v.end(), std::mt19937(2026));
    return v;
  }();
  return values;
}

TTableCreateParams Params() {
  TTableCreateParams params;
  params.IndexPageSize = 4096;
  params.FieldDefinitions = {bench::BenchField(1, "K", fldInteger), bench::BenchField(2, "V", fldInteger)};
  TIndexDefinition primary{};
  MakeAutoPrimaryIndex(primary);
  TIndexDefinition index{};
  index.IndexName.Set("ByK");
  index.KeyFieldCount = 1;
  index.KeyFields[0] = 1;
  index.KeyUnique = 1;
  index.KeySize = 5;
  params.IndexDefinitions = {primary, index};
  params.IndexCount = 1;
  return params;
}

class TKelvorTable {
 public:
  TKelvorTable() : FTable("kelvor-filter-bench", Params()), FCursor(FTable.Cursor()) {
    std::vector<uint8_t> image(FCursor.PhysicalRecordSize());
    const TFieldDefinition& k = *FCursor.GetPhysicalFieldDefinition(1);
    const TFieldDefinition& v = *FCursor.GetPhysicalFieldDefinition(2);
    for (int32_t value : Values()) {
      std::fill(image.begin(), image.end(), 0);
      image[k.Offset] = 1;
      std::memcpy(&image[k.Offset + 1u], &value, 4);
      image[v.Offset] = 1;
      std::memcpy(&image[v.Offset + 1u], &value, 4);
      FTable.Append(image, {0, 1});
    }
    FTable.Finish(0);
  }

  int32_t Count(const std::string& Text) {
    const TFilterHandle handle = FCursor.AddFilter(nullptr, Text, nullptr, false, nullptr, false, true, false, false);
    FCursor.ActivateFilter(handle);
    const int32_t count = FCursor.RecordCount();
    FCursor.DropFilter(handle);
    return count;
  }

 private:
  bench::TEngineTable FTable;
  TDataCursor& FCursor;
};

class TSqliteTable {
 public:
  TSqliteTable() : FFile("sqlite-filter-bench") {
    FFile.Exec("CREATE TABLE t(k INTEGER, v INTEGER); CREATE UNIQUE INDEX byk ON t(k);");
    FFile.Exec("BEGIN");
    sqlite3_stmt* insert = FFile.Prepare("INSERT INTO t(k, v) VALUES(?, ?)");
    for (int32_t value : Values()) {
      sqlite3_bind_int(insert, 1, value);
      sqlite3_bind_int(insert, 2, value);
      if (sqlite3_step(insert) != SQLITE_DONE) std::abort();
      sqlite3_reset(insert);
    }
    sqlite3_finalize(insert);
    FFile.Exec("COMMIT");
  }

  int32_t Count(const std::string& Condition) {
    sqlite3_stmt* count = FFile.Prepare(("SELECT count(*) FROM t WHERE " + Condition).c_str());
    if (sqlite3_step(count) != SQLITE_ROW) std::abort();
    const int32_t result = sqlite3_column_int(count, 0);
    sqlite3_finalize(count);
    return result;
  }

 private:
  bench::TSqliteFile FFile;
};

TKelvorTable& Kelvor() {
  static TKelvorTable table;
  return table;
}

TSqliteTable& Sqlite() {
  static TSqliteTable table;
  return table;
}

const char* const kConditions[] = {"K = 4242", "V = 4242", "K BETWEEN 1000 AND 1999", "V BETWEEN 1000 AND 1999"};
const int32_t kExpected[] = {1, 1, 1000, 1000};

void Filter(benchmark::State& State) {
  const auto which = static_cast<size_t>(State.range(0));
  TKelvorTable& table = Kelvor();
  for (auto _ : State) {
    if (table.Count(kConditions[which]) != kExpected[which]) State.SkipWithError("wrong count");
  }
  State.SetLabel(kConditions[which]);
}

void SqliteCount(benchmark::State& State) {
  const auto which = static_cast<size_t>(State.range(0));
  TSqliteTable& table = Sqlite();
  for (auto _ : State) {
    if (table.Count(kConditions[which]) != kExpected[which]) State.SkipWithError("wrong count");
  }
  State.SetLabel(kConditions[which]);
}

BENCHMARK(Filter)->DenseRange(0, 3)->Unit(benchmark::kMicrosecond);
BENCHMARK(SqliteCount)->DenseRange(0, 3)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace kelvor
