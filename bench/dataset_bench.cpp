// What the engine dataset costs per record over its cursor: one walk through
// 100,000 records of a customer table in primary-key order, reading an
// integer and a float of each record, through the bare cursor
// (GetNextRecord, GetField) and through a dataset over a cursor of its own
// (Next, the fields' AsInteger and AsFloat), side by side in one run.
//
// Like with like: both cursors share the table as every workstation does
// (neither is exclusive), both read the same cached blocks (the caches hold
// the whole table and a walk before the timed ones fills them), and both
// read the same two values of each record. The dataset row carries the
// ratio dataset / cursor per record as its counter "ratio". Run by hand from
// a release build:
//   build/bench/dataset_bench
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "benchtables.h"
#include "components/engine/engineinstance.h"
#include "components/session/session.h"
#include "components/session/startup.h"
#include "cursor/facade/localcursor.h"
#include "foundation/database/datasession.h"
#include "tabledataset.h"

namespace kelvor {
namespace {

using components::testing::TTableDataSet;

constexpr int32_t kRecords = 100000;
constexpr int32_t kWalks = 5;
constexpr uint16_t kNr = 1;
constexpr uint16_t kName = 2;
constexpr uint16_t kBetrag = 4;

// The engine of the component layer with caches that hold the table, a
// database in a fresh folder and the table "Kunden" with kRecords records.
class TCustomerTable {
 public:
  TCustomerTable() : FFolder(bench::MakeFolder("dataset-bench")) {
    components::TKELVOREngineInstance& instance = *components::GetEngineInstance();
    instance.SetMaxTableDataBufferSize(bench::kCacheBytes);
    instance.SetMaxTableIndexBufferSize(bench::kCacheBytes);
    instance.SetMaxTableDataBufferCount(1 << 20);
    instance.SetMaxTableIndexBufferCount(1 << 20);
    FDatabase = &components::GetDefaultSession()->Handle().OpenDataDirectory("DB", FFolder);
    Run("CREATE TABLE Kunden (Nr INTEGER, Name VARCHAR(40), Ort VARCHAR(30), Betrag FLOAT, PRIMARY KEY (Nr))");
    TLocalCursor writer(*FDatabase);
    writer.SetTableName("Kunden");
    writer.SetExclusive(true);
    writer.OpenCursor();
    std::vector<uint8_t> record(writer.RecordSize());
    for (int32_t nr = 1; nr <= kRecords; ++nr) {
      writer.InitRecord(record.data());
      const std::string name = "Kunde " + std::to_string(nr);
      const double betrag = nr * 0.5;
      writer.PutField(kNr, record.data(), &nr);
      writer.PutField(kName, record.data(), name.c_str());
      writer.PutField(3, record.data(), "Ulm");
      writer.PutField(kBetrag, record.data(), &betrag);
      writer.AppendRecord(record.data(), {.RefreshFilter = false});
    }
    writer.CloseCursor();
  }
  ~TCustomerTable() {
    components::GetEngineInstance()->SetActive(false);
    std::error_code ignored;
    std::filesystem::remove_all(FFolder, ignored);
  }
  TCustomerTable(const TCustomerTable&) = delete;
  TCustomerTable& operator=(const TCustomerTable&) = delete;

  TDataDirectory& Database() { return *FDatabase; }

 private:
  void Run(const std::string& Text) { components::testing::RunStatement(*FDatabase, Text); }

  std::string FFolder;
  TDataDirectory* FDatabase = nullptr;
};

// Made once, and gone at the program's end before the component layer
// stops the engine.
TCustomerTable& Table() {
  static TCustomerTable* table = [] {
    auto* made = new TCustomerTable;
    std::atexit([] { delete table; });
    return made;
  }();
  return *table;
}

// The bare cursor: each record copied out, then its two values read.
int64_t CursorWalk(TDataCursor& Cursor, double& Sum) {
  std::vector<uint8_t> record(Cursor.RecordSize());
  int64_t count = 0;
  Cursor.SetToBegin();
  while (Cursor.GetNextRecord(record.data()) == 0) {
    int32_t nr = 0;
    double betrag = 0;
    bool blank = false;
    Cursor.GetField(kNr, record.data(), &nr, blank);
    Cursor.GetField(kBetrag, record.data(), &betrag, blank);
    Sum += nr + betrag;
    ++count;
  }
  return count;
}

// The dataset: each record fetched into its buffer, then its two values read
// through their fields.
int64_t DataSetWalk(TTableDataSet& DataSet, double& Sum) {
  platform::TField* nr = DataSet.FieldByName("Nr");
  platform::TField* betrag = DataSet.FieldByName("Betrag");
  int64_t count = 0;
  for (DataSet.First(); !DataSet.Eof(); DataSet.Next()) {
    Sum += nr->AsInteger() + betrag->AsFloat();
    ++count;
  }
  return count;
}

// Seconds per record of the cursor's walks; the dataset's run (after it)
// divides its own by them.
double cursorSecondsPerRecord = 0;

template <bool ThroughDataSet>
void Walk(benchmark::State& State) {
  TDataDirectory& database = Table().Database();
  std::unique_ptr<TDataCursor> cursor;
  std::unique_ptr<TTableDataSet> dataset;
  if (ThroughDataSet) {
    dataset = std::make_unique<TTableDataSet>(database, "Kunden");
    dataset->Open();
  } else {
    cursor = std::make_unique<TLocalCursor>(database);
    cursor->SetTableName("Kunden");
    cursor->OpenCursor();
  }
  double sum = 0;
  // A walk before the timed ones brings every block into the cache.
  const int64_t expected = ThroughDataSet ? DataSetWalk(*dataset, sum) : CursorWalk(*cursor, sum);
  int64_t records = 0;
  double seconds = 0;
  for (auto _ : State) {
    const auto start = std::chrono::steady_clock::now();
    for (int32_t walk = 0; walk < kWalks; ++walk) {
      const int64_t count = ThroughDataSet ? DataSetWalk(*dataset, sum) : CursorWalk(*cursor, sum);
      if (count != expected || count != kRecords) State.SkipWithError("wrong count");
      records += count;
    }
    seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  }
  benchmark::DoNotOptimize(sum);
  State.SetItemsProcessed(records);
  const double perRecord = records > 0 ? seconds / static_cast<double>(records) : 0;
  State.counters["ns/record"] = perRecord * 1e9;
  if (!ThroughDataSet) cursorSecondsPerRecord = perRecord;
  else if (cursorSecondsPerRecord > 0) State.counters["ratio"] = perRecord / cursorSecondsPerRecord;
  if (dataset) dataset->Close();
  if (cursor) cursor->CloseCursor();
}

const bool registered = [] {
  benchmark::RegisterBenchmark("Walk/Cursor", Walk<false>)->Iterations(3)->Unit(benchmark::kMillisecond);
  benchmark::RegisterBenchmark("Walk/DataSet", Walk<true>)->Iterations(3)->Unit(benchmark::kMillisecond);
  return true;
}();

}  // namespace
}  // namespace kelvor
