// Filter evaluation speed: ten typical filters over 1,000,000 records in the
// engine's record layout, each counted three ways in one run:
//   walk      the tree walk (EvaluateExpression) with the field callback,
//             record by record, as filters were evaluated before prepared
//             expressions existed;
//   prepared  the prepared expression (TCompiledExpression), columns read in
//             place from the records;
//   sqlite    SQLite's SELECT count(*) ... WHERE over a table holding the same
//             values (in memory, no index, all pages cached, LIKE case
//             sensitive as ours).
// Both engines see the records in memory and no index serves the filter, so
// the comparison is of the evaluation per record (SQLite also walks its
// pages and decodes each record). The string filters run under locale 0 and
// the German phone-book locale (0x10407).
//
// Counters: ns_per_record, and allocs_per_record (malloc, calloc and realloc
// calls counted during the timed loop). Every run checks that the three
// counts agree.
#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "expressions/compiledexpr.h"
#include "expressions/filterfold.h"
#include "foundation/engine/engineinstance.h"
#include "recordtable.h"

// ---- Counting allocator ------------------------------------------------------------------

extern "C" {
void* __libc_malloc(size_t size);
void* __libc_calloc(size_t count, size_t size);
void* __libc_realloc(void* p, size_t size);
void __libc_free(void* p);
}

namespace {
std::atomic<int64_t> gAllocations{0};
}  // namespace

extern "C" {
void* malloc(size_t size) {
  gAllocations.fetch_add(1, std::memory_order_relaxed);
  return __libc_malloc(size);
}
void* calloc(size_t count, size_t size) {
  gAllocations.fetch_add(1, std::memory_order_relaxed);
  return __libc_calloc(count, size);
}
void* realloc(void* p, size_t size) {
  gAllocations.fetch_add(1, std::memory_order_relaxed);
  return __libc_realloc(p, size);
}
void free(void* p) { __libc_free(p); }
}

namespace kelvor {

using testtable::TRecordTable;

// The timed loops, out of line (and outside the anonymous namespace) so that
// an instruction-counting tool can collect them alone.
[[gnu::noinline]] int64_t CountWalk(TExpToken& filter, TEvaluationContext& context, const uint8_t* records,
                                    int32_t recordLength, int64_t count);
[[gnu::noinline]] int64_t CountPrepared(TCompiledExpression& filter, const uint8_t* records, int32_t recordLength,
                                        int64_t count);

int64_t CountWalk(TExpToken& filter, TEvaluationContext& context, const uint8_t* records, int32_t recordLength,
                  int64_t count) {
  int64_t matches = 0;
  for (int64_t n = 0; n < count; ++n) {
    context.Data = records + n * recordLength;
    EvaluateExpression(filter, context);
    matches += filter.ValueAs<uint16_t>() != 0;
  }
  return matches;
}

int64_t CountPrepared(TCompiledExpression& filter, const uint8_t* records, int32_t recordLength, int64_t count) {
  int64_t matches = 0;
  for (int64_t n = 0; n < count; ++n) matches += filter.Matches(records + n * recordLength);
  return matches;
}

namespace {

// 1,000,000 records; KELVOR_BENCH_RECORDS sets another count (for a run
// under an instruction-counting tool).
const int64_t kRecords = [] {
  const char* text = std::getenv("KELVOR_BENCH_RECORDS");
  return text != nullptr && std::atoll(text) > 0 ? std::atoll(text) : 1000000;
}();
constexpr uint32_t kPhoneBook = 0x10407;

struct TFilter {
  const char* Ours;
  const char* Sql;
  bool Text;  // also run under the phone-book locale
};

const TFilter kFilters[] = {
    {"a > 500", "a > 500", false},
    {"a > b AND c < d", "a > b AND c < d", false},
    {"a BETWEEN 100 AND 200 OR e = 7", "a BETWEEN 100 AND 200 OR e = 7", false},
    {"(a + b) * 2 > c - d", "(a + b) * 2 > c - d", false},
    {"s = 'abc'", "s = 'abc'", true},
    {"s LIKE 'ab%'", "s LIKE 'ab%'", true},
    {"UPPER(s) = 'ABC'", "UPPER(s) = 'ABC'", true},
    {"f * 1.5 > 100.0", "f * 1.5 > 100.0", false},
    {"a IS NULL OR s IS NULL", "a IS NULL OR s IS NULL", false},
    {"CASE WHEN a < b THEN c ELSE d END > 500", "CASE WHEN a < b THEN c ELSE d END > 500", false},
};

// The records, once for every benchmark: our layout and the SQLite table.
class TData {
 public:
  static TData& Get() {
    static TData data;
    return data;
  }

  TRecordTable Table;
  std::vector<uint8_t> Records;
  sqlite3* Db = nullptr;

  const uint8_t* Record(int64_t n) const { return Records.data() + n * Table.RecordLength(); }

 private:
  TData() {
    Table.Add("a", fldInteger);
    Table.Add("b", fldInteger);
    Table.Add("c", fldInteger);
    Table.Add("d", fldInteger);
    Table.Add("e", fldInteger);
    Table.Add("s", fldString, 0, 20);
    Table.Add("f", fldFloat);
    Records.resize(static_cast<size_t>(kRecords * Table.RecordLength()));

    sqlite3_open(":memory:", &Db);
    sqlite3_exec(Db, "PRAGMA case_sensitive_like = ON; PRAGMA cache_size = -1000000;"
                     "CREATE TABLE t (a INTEGER, b INTEGER, c INTEGER, d INTEGER, e INTEGER, s TEXT, f REAL);"
                     "BEGIN;",
                 nullptr, nullptr, nullptr);
    sqlite3_stmt* insert = nullptr;
    sqlite3_prepare_v2(Db, "INSERT INTO t VALUES (?, ?, ?, ?, ?, ?, ?)", -1, &insert, nullptr);

    std::mt19937 random(20261213);
    const char* const letters = "abcABC";
    std::vector<uint8_t> record = Table.NewRecord();
    for (int64_t n = 0; n < kRecords; ++n) {
      record.assign(record.size(), 0);
      sqlite3_reset(insert);
      const char* names[] = {"a", "b", "c", "d"};
      for (int k = 0; k < 4; ++k) {
        const int32_t v = static_cast<int32_t>(random() % 1000);
        if (k == 0 && random() % 100 == 0) {
          sqlite3_bind_null(insert, 1);
          continue;  // a NULL now and then
        }
        Table.Set<int32_t>(record, names[k], v);
        sqlite3_bind_int(insert, k + 1, v);
      }
      const int32_t e = static_cast<int32_t>(random() % 10);
      Table.Set<int32_t>(record, "e", e);
      sqlite3_bind_int(insert, 5, e);
      if (random() % 100 == 0) {
        sqlite3_bind_null(insert, 6);
      } else {
        std::string s;
        const size_t length = 1 + random() % 6;
        for (size_t i = 0; i < length; ++i) s += letters[random() % (i < 3 ? 3 : 6)];
        Table.SetText(record, "s", s);
        sqlite3_bind_text(insert, 6, s.c_str(), static_cast<int>(s.size()), SQLITE_TRANSIENT);
      }
      const double f = static_cast<double>(random() % 20000) / 100.0;
      Table.Set<double>(record, "f", f);
      sqlite3_bind_double(insert, 7, f);
      sqlite3_step(insert);
      std::memcpy(Records.data() + n * Table.RecordLength(), record.data(), record.size());
    }
    sqlite3_finalize(insert);
    sqlite3_exec(Db, "COMMIT;", nullptr, nullptr, nullptr);
  }
};

// The engine must live while the benchmarks run.
TEngineInstanceUser& Engine() {
  static TEngineInstanceUser engine;
  return engine;
}

void SetCounters(benchmark::State& state, int64_t allocations) {
  // A rate of records / 1e9 per second, inverted: nanoseconds per record.
  state.counters["ns_per_record"] = benchmark::Counter(
      static_cast<double>(kRecords) / 1e9, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
  state.counters["allocs_per_record"] =
      static_cast<double>(allocations) / static_cast<double>(kRecords * static_cast<int64_t>(state.iterations()));
}

int64_t SqliteCount(const TFilter& filter) {
  sqlite3_stmt* query = nullptr;
  const std::string sql = std::string("SELECT count(*) FROM t WHERE ") + filter.Sql;
  sqlite3_prepare_v2(TData::Get().Db, sql.c_str(), -1, &query, nullptr);
  sqlite3_step(query);
  const int64_t count = sqlite3_column_int64(query, 0);
  sqlite3_finalize(query);
  return count;
}

TExpTokenPtr FoldedFilter(const TFilter& filter, uint32_t localeID) {
  TData& data = TData::Get();
  TExpTokenPtr tree = data.Table.Parse(filter.Ours);
  return FoldFilterExpression(*tree, data.Table.Context(localeID), false, false);
}

void Walk(benchmark::State& state, const TFilter& filter, uint32_t localeID) {
  Engine();
  TData& data = TData::Get();
  TExpTokenPtr folded = FoldedFilter(filter, localeID);
  TEvaluationContext context = data.Table.Context(localeID);
  const int64_t expected = SqliteCount(filter);
  int64_t allocations = 0;
  for (auto _ : state) {
    const int64_t before = gAllocations.load();
    const int64_t count = CountWalk(*folded, context, data.Records.data(), data.Table.RecordLength(), kRecords);
    allocations += gAllocations.load() - before;
    if (count != expected) state.SkipWithError(("counts differ from SQLite's: " + std::to_string(count)).c_str());
    benchmark::DoNotOptimize(count);
  }
  SetCounters(state, allocations);
}

void Prepared(benchmark::State& state, const TFilter& filter, uint32_t localeID) {
  Engine();
  TData& data = TData::Get();
  TExpTokenPtr folded = FoldedFilter(filter, localeID);
  TCompiledExpression compiled(*folded, data.Table.Context(localeID));
  if (compiled.GeneralNodeCount() != 0) state.SkipWithError("a node is left to the tree walk");
  const int64_t expected = SqliteCount(filter);
  int64_t allocations = 0;
  for (auto _ : state) {
    const int64_t before = gAllocations.load();
    const int64_t count = CountPrepared(compiled, data.Records.data(), data.Table.RecordLength(), kRecords);
    allocations += gAllocations.load() - before;
    if (count != expected) state.SkipWithError(("counts differ from SQLite's: " + std::to_string(count)).c_str());
    benchmark::DoNotOptimize(count);
  }
  SetCounters(state, allocations);
}

void Sqlite(benchmark::State& state, const TFilter& filter) {
  TData& data = TData::Get();
  sqlite3_stmt* query = nullptr;
  const std::string sql = std::string("SELECT count(*) FROM t WHERE ") + filter.Sql;
  sqlite3_prepare_v2(data.Db, sql.c_str(), -1, &query, nullptr);
  int64_t allocations = 0;
  for (auto _ : state) {
    const int64_t before = gAllocations.load();
    sqlite3_reset(query);
    sqlite3_step(query);
    benchmark::DoNotOptimize(sqlite3_column_int64(query, 0));
    allocations += gAllocations.load() - before;
  }
  sqlite3_finalize(query);
  SetCounters(state, allocations);
}

// A hand-written loop for the first filter: the floor of reading the records.
void HandWritten(benchmark::State& state) {
  TData& data = TData::Get();
  const TFieldDefinition& a = data.Table.Field("a");
  const int64_t expected = SqliteCount(kFilters[0]);
  for (auto _ : state) {
    int64_t count = 0;
    for (int64_t n = 0; n < kRecords; ++n) {
      const uint8_t* record = data.Record(n);
      int32_t value;
      std::memcpy(&value, record + a.Offset + 1, sizeof value);
      count += record[a.Offset] != 0 && value > 500;
    }
    if (count != expected) state.SkipWithError("counts differ from SQLite's");
    benchmark::DoNotOptimize(count);
  }
  SetCounters(state, 0);
}

// Registered in filter order: walk, prepared, sqlite; string filters also
// under the phone-book locale.
const bool kRegistered = [] {
  benchmark::RegisterBenchmark("handwritten/a > 500", HandWritten)->Unit(benchmark::kMillisecond);
  for (const TFilter& filter : kFilters) {
    const std::string name = filter.Ours;
    benchmark::RegisterBenchmark(("walk/" + name).c_str(), Walk, filter, 0u)->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark(("prepared/" + name).c_str(), Prepared, filter, 0u)->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark(("sqlite/" + name).c_str(), Sqlite, filter)->Unit(benchmark::kMillisecond);
    if (filter.Text) {
      benchmark::RegisterBenchmark(("walk_phonebook/" + name).c_str(), Walk, filter, kPhoneBook)
          ->Unit(benchmark::kMillisecond);
      benchmark::RegisterBenchmark(("prepared_phonebook/" + name).c_str(), Prepared, filter, kPhoneBook)
          ->Unit(benchmark::kMillisecond);
    }
  }
  return true;
}();

}  // namespace
}  // namespace kelvor
