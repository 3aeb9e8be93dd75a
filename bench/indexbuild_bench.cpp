// Building an index on a filled table against SQLite's CREATE INDEX, side by
// side in one run: 100,000 records, a unique index on a random integer and a
// non-unique index on a random 40-character text, each built from the
// records already in the table.
//
// Like with like: both tables sit in a fresh folder and are filled before the
// timing starts; both builds survive a power cut whole or not at all (this
// engine's build ends in journaled commits, each syncing its rollback journal
// and the table's files, after the index file's backup copy; SQLite runs
// with synchronous=FULL and its rollback journal on disk); 32 MiB of cache
// each (16 MiB each for this engine's data and index files); 4096-byte index
// pages; text compares by bytes. The build is the cursor's own AddSecondaryIndex against
// SQLite's full CREATE INDEX statement; each SQLite row carries the ratio
// engine / SQLite of its build. Run by hand from a release build:
//   build/bench/indexbuild_bench
#include <benchmark/benchmark.h>
#include <sqlite3.h>
#include <stdlib.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <memory>
#include <type_traits>
#include <vector>

#include "benchtables.h"
#include "cursor/facade/datacursor.h"
#include "foundation/base/fieldtypes.h"

namespace kelvor {
namespace {

constexpr int32_t kRecords = 100000;
constexpr int32_t kTextLength = 40;

const bench::TRandomKeys& Rows() {
  static const bench::TRandomKeys rows(kRecords, kTextLength);
  return rows;
}

TTableCreateParams Params() {
  TTableCreateParams params;
  params.IndexPageSize = 4096;
  params.FieldDefinitions = {bench::BenchField(1, "N", fldInteger),
                             bench::BenchField(2, "T", fldString, kTextLength)};
  TIndexDefinition primary{};
  MakeAutoPrimaryIndex(primary);
  params.IndexDefinitions = {primary};
  return params;
}

class TKelvorTable {
 public:
  // The table filled with the records and their primary keys.
  TKelvorTable() : FTable("kelvor-indexbuild-bench", Params()), FCursor(FTable.Cursor()) {
    std::vector<uint8_t> image(FCursor.PhysicalRecordSize());
    const TFieldDefinition& n = *FCursor.GetPhysicalFieldDefinition(1);
    const TFieldDefinition& t = *FCursor.GetPhysicalFieldDefinition(2);
    for (int32_t row = 0; row < kRecords; ++row) {
      std::fill(image.begin(), image.end(), 0);
      image[n.Offset] = 1;
      std::memcpy(&image[n.Offset + 1u], &Rows().Numbers[row], 4);
      image[t.Offset] = 1;
      std::memcpy(&image[t.Offset + 1u], Rows().Texts[row].data(), kTextLength);
      FTable.Append(image, {0});
    }
    FCursor.FlushBuffers({.ForceDataHeader = true, .ForceIndexHeader = true});
  }

  int32_t Build(bool Text) {
    TIndexDefinition index{};
    index.IndexName.Set("ByK");
    index.KeyFields[0] = Text ? 2 : 1;
    index.KeyUnique = Text ? 0 : 1;
    FCursor.AddSecondaryIndex(index);
    int32_t a = 0, b = 0, c = 0, d = 0, keys = 0;
    FCursor.GetIndexSpaceStats(1, a, b, c, d, keys);
    return keys;
  }

 private:
  bench::TEngineTable FTable;
  TLocalCursor& FCursor;
};

class TSqliteTable {
 public:
  TSqliteTable() : FFile("sqlite-indexbuild-bench", true) {
    FFile.Exec("CREATE TABLE t(n INTEGER, k TEXT); BEGIN");
    sqlite3_stmt* insert = FFile.Prepare("INSERT INTO t(n, k) VALUES(?, ?)");
    for (int32_t row = 0; row < kRecords; ++row) {
      sqlite3_bind_int(insert, 1, Rows().Numbers[row]);
      sqlite3_bind_text(insert, 2, Rows().Texts[row].data(), kTextLength, SQLITE_STATIC);
      if (sqlite3_step(insert) != SQLITE_DONE) std::abort();
      sqlite3_reset(insert);
    }
    sqlite3_finalize(insert);
    FFile.Exec("COMMIT");
  }

  int32_t Build(bool Text) {
    FFile.Exec(Text ? "CREATE INDEX byk ON t(k)" : "CREATE UNIQUE INDEX byk ON t(n)");
    return kRecords;
  }

 private:
  bench::TSqliteFile FFile;
};

// Seconds this engine took for each build; the SQLite run of a build (run
// after it) shows the ratio engine / SQLite as its counter "ratio".
double engineSeconds[2] = {};

template <class TTable, bool Text>
void RunBuild(benchmark::State& State) {
  bool right = true;
  double seconds = 0;
  for (auto _ : State) {
    State.PauseTiming();
    auto table = std::make_unique<TTable>();
    State.ResumeTiming();
    const auto start = std::chrono::steady_clock::now();
    const int32_t keys = table->Build(Text);
    seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    State.PauseTiming();
    right = right && keys == kRecords;
    table.reset();
    State.ResumeTiming();
  }
  if (!right) State.SkipWithError("wrong key count");
  State.SetItemsProcessed(State.iterations() * kRecords);
  if constexpr (std::is_same_v<TTable, TKelvorTable>) {
    engineSeconds[Text] = seconds;
  } else if (seconds > 0 && engineSeconds[Text] > 0) {
    State.counters["ratio"] = engineSeconds[Text] / seconds;
  }
}

const bool registered = [] {
  const struct {
    const char* Name;
    void (*Run)(benchmark::State&);
  } steps[] = {
      {"Build/Integer/Kelvor", RunBuild<TKelvorTable, false>}, {"Build/Integer/SQLite", RunBuild<TSqliteTable, false>},
      {"Build/Text40/Kelvor", RunBuild<TKelvorTable, true>},   {"Build/Text40/SQLite", RunBuild<TSqliteTable, true>},
  };
  for (const auto& step : steps) {
    benchmark::RegisterBenchmark(step.Name, step.Run)->Iterations(3)->Unit(benchmark::kMillisecond);
  }
  return true;
}();

}  // namespace
}  // namespace kelvor
