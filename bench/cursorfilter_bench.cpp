// Cursor filters answered from an index against the same filters evaluated
// record by record, with SQLite beside them in one run: 100,000 records with
// two integer columns holding the same values, K indexed and V not. An
// equality filter (one record) and a range filter (1,000 records, 1 %) on K
// take the index; the same filters on V read every record. Each iteration
// adds, activates (builds the visible records and their count) and drops the
// filter. Locate on fields no index starts with goes through such a filter:
// on K and V the index answers the K term (V is read for that one record),
// on V alone every record is read; SQLite answers SELECT v ... LIMIT 1 with
// the same condition.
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
#include <memory>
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
    const TFilterHandle handle = FCursor.AddFilter(nullptr, Text, nullptr, nullptr);
    FCursor.ActivateFilter(handle);
    const int32_t count = FCursor.RecordCount();
    FCursor.DropFilter(handle);
    return count;
  }

  // Locate on K and V (Both), else on V alone; the V found (-1: none).
  int32_t Locate(bool Both, int32_t Value) {
    const TFieldDefinition& k = *FCursor.GetPhysicalFieldDefinition(1);
    const TFieldDefinition& v = *FCursor.GetPhysicalFieldDefinition(2);
    std::vector<uint8_t>& probe = FProbe;
    probe.assign(FCursor.RecordSize(), 0);
    probe[k.Offset] = 1;
    std::memcpy(&probe[k.Offset + 1u], &Value, 4);
    probe[v.Offset] = 1;
    std::memcpy(&probe[v.Offset + 1u], &Value, 4);
    TDataCursor::TKeyFields fields{};
    fields[0] = Both ? 1 : 2;
    fields[1] = 2;
    if (!FCursor.Locate(Both ? 2 : 1, fields, probe.data(), false, 0, nullptr)) return -1;
    int32_t found = 0;
    std::memcpy(&found, FCursor.CurrentRecordBuffer() + v.Offset + 1, 4);
    return found;
  }

 private:
  bench::TEngineTable FTable;
  TDataCursor& FCursor;
  std::vector<uint8_t> FProbe;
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

  // Prepared once, as a Locate needs no parse.
  int32_t Locate(bool Both, int32_t Value) {
    TStatement& find = Both ? FByKAndV : FByV;
    if (!find)
      find.reset(FFile.Prepare(Both ? "SELECT v FROM t WHERE k = ? AND v = ? LIMIT 1"
                                    : "SELECT v FROM t WHERE v = ? LIMIT 1"));
    sqlite3_reset(find.get());
    sqlite3_bind_int(find.get(), 1, Value);
    if (Both) sqlite3_bind_int(find.get(), 2, Value);
    return sqlite3_step(find.get()) == SQLITE_ROW ? sqlite3_column_int(find.get(), 0) : -1;
  }

 private:
  using TStatement = std::unique_ptr<sqlite3_stmt, int (*)(sqlite3_stmt*)>;
  bench::TSqliteFile FFile;
  // Finalized before the file closes.
  TStatement FByKAndV{nullptr, sqlite3_finalize};
  TStatement FByV{nullptr, sqlite3_finalize};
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

// The values Locate looks for, spread over the table.
constexpr int32_t kSought[] = {4242, 51234, 98765, 17, 70001};

template <class TTable>
void RunLocate(benchmark::State& State, TTable& Table) {
  const bool both = State.range(0) == 0;
  size_t next = 0;
  for (auto _ : State) {
    const int32_t value = kSought[next++ % std::size(kSought)];
    if (Table.Locate(both, value) != value) State.SkipWithError("not found");
  }
  State.SetLabel(both ? "K and V (index on K)" : "V (no index)");
}

void Locate(benchmark::State& State) { RunLocate(State, Kelvor()); }
void SqliteLocate(benchmark::State& State) { RunLocate(State, Sqlite()); }

BENCHMARK(Filter)->DenseRange(0, 3)->Unit(benchmark::kMicrosecond);
BENCHMARK(SqliteCount)->DenseRange(0, 3)->Unit(benchmark::kMicrosecond);
BENCHMARK(Locate)->DenseRange(0, 1)->Unit(benchmark::kMicrosecond);
BENCHMARK(SqliteLocate)->DenseRange(0, 1)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace kelvor
