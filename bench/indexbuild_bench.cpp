// Building an index on a filled table against SQLite's CREATE INDEX, side by
// side in one run: 100,000 records, a unique index on a random integer and a
// non-unique index on a random 40-character text, each built from the
// records already in the table.
//
// Like with like: both tables sit in a fresh folder and are filled before the
// timing starts; neither asks the system to flush to disk (this engine's
// exclusive table writes its caches once when the build completes, before it
// drops the index file's backup copy, which it also writes; SQLite runs with
// synchronous=OFF and its journal in memory); 32 MiB of cache each (16 MiB
// each for this engine's data and index files); 4096-byte index pages; text
// compares by bytes. Run by hand from a release build:
//   build/bench/indexbuild_bench
#include <benchmark/benchmark.h>
#include <sqlite3.h>
#include <stdlib.h>

#include <cstring>
#include <filesystem>
#include <memory>
#include <random>
#include <string>
#include <vector>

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
constexpr int32_t kCacheBytes = 16 << 20;

struct TRows {
  std::vector<int32_t> Numbers;
  std::vector<std::string> Texts;
  TRows() {
    std::mt19937 random(2024);
    std::vector<int32_t> pool(kRecords * 4);
    for (size_t i = 0; i < pool.size(); ++i) pool[i] = static_cast<int32_t>(i) * 7 - 500000;
    std::shuffle(pool.begin(), pool.end(), random);
    Numbers.assign(pool.begin(), pool.begin() + kRecords);
    for (int32_t i = 0; i < kRecords; ++i) {
      std::string text(kTextLength, ' ');
      for (char& c : text) c = static_cast<char>('a' + random() % 26);
      Texts.push_back(text);
    }
  }
};

const TRows& Rows() {
  static const TRows rows;
  return rows;
}

std::string MakeFolder(const char* Name) {
  std::string pattern = (std::filesystem::temp_directory_path() / (std::string(Name) + "-XXXXXX")).string();
  if (mkdtemp(pattern.data()) == nullptr) std::abort();
  return pattern + "/";
}

class TKelvorTable {
 public:
  TKelvorTable() : FFolder(MakeFolder("kelvor-indexbuild-bench")) {
    TDataEngine& engine = FEngine.Engine();
    engine.SetMaxDataBufferSize(kCacheBytes);
    engine.SetMaxIndexBufferSize(kCacheBytes);
    engine.SetMaxDataBufferCount(1 << 20);
    engine.SetMaxIndexBufferCount(1 << 20);
    engine.Initialize("kelvor.lck");
    FDatabase = &StartDataSession(engine).OpenDataDirectory("DB", FFolder, false, false, false);
    TTableCreateParams params;
    params.IndexPageSize = 4096;
    TFieldDefinition number{};
    number.FieldNum = 1;
    number.FieldName.Set("N");
    number.DataType = fldInteger;
    CalcFieldDataSize(number);
    TFieldDefinition text{};
    text.FieldNum = 2;
    text.FieldName.Set("T");
    text.DataType = fldString;
    text.Length = kTextLength;
    CalcFieldDataSize(text);
    params.FieldDefinitions = {number, text};
    TIndexDefinition primary{};
    MakeAutoPrimaryIndex(primary);
    params.IndexDefinitions = {primary};
    TDirectoryTable& table = FDatabase->CreateDataTable("T", params, false);
    FDatabase->CloseDataTable(&table, false, false, false, false);
    FCursor = new TDataCursor(*FDatabase);  // the database frees it
    FCursor->SetTableName("T");
    FCursor->SetExclusive(true);
    FCursor->OpenCursor();
    // The records with their primary keys.
    std::vector<uint8_t> image(FCursor->PhysicalRecordSize());
    const TFieldDefinition& n = *FCursor->GetPhysicalFieldDefinition(1);
    const TFieldDefinition& t = *FCursor->GetPhysicalFieldDefinition(2);
    TKeyBuffer key{};
    for (int32_t row = 0; row < kRecords; ++row) {
      std::fill(image.begin(), image.end(), 0);
      image[n.Offset] = 1;
      std::memcpy(&image[n.Offset + 1u], &Rows().Numbers[row], 4);
      image[t.Offset] = 1;
      std::memcpy(&image[t.Offset + 1u], Rows().Texts[row].data(), kTextLength);
      const int32_t id = FCursor->NextRecordID();
      std::memcpy(&image[5], &id, 4);
      int32_t slot;
      {
        TPinnedRecord record;
        FCursor->NewRecordSlot(record);
        slot = record->Number();
        record->CopyBuffer(image.data());
      }
      FCursor->IncTableRecordCount();
      FCursor->GetKeyValues(image.data(), key.data());
      FCursor->InsertKey(key.data(), slot);
    }
    FCursor->FlushBuffers(true, false, true, true, false);
  }
  ~TKelvorTable() {
    FEngine.Engine().Reset();
    std::error_code ignored;
    std::filesystem::remove_all(FFolder, ignored);
  }

  int32_t Build(bool Text) {
    TIndexDefinition index{};
    index.IndexName.Set("ByK");
    index.KeyFields[0] = Text ? 2 : 1;
    index.KeyUnique = Text ? 0 : 1;
    FCursor->AddSecondaryIndex(index, false, false, false);
    int32_t a = 0, b = 0, c = 0, d = 0, keys = 0;
    FCursor->GetIndexSpaceStats(1, a, b, c, d, keys);
    return keys;
  }

 private:
  TEngineInstanceUser FEngine;
  std::string FFolder;
  TDataDirectory* FDatabase = nullptr;
  TDataCursor* FCursor = nullptr;
};

class TSqliteTable {
 public:
  TSqliteTable() : FFolder(MakeFolder("sqlite-indexbuild-bench")) {
    if (sqlite3_open((FFolder + "t.db").c_str(), &FDb) != SQLITE_OK) std::abort();
    Exec("PRAGMA page_size=4096; PRAGMA cache_size=-32768; PRAGMA synchronous=OFF; PRAGMA journal_mode=MEMORY;");
    Exec("CREATE TABLE t(n INTEGER, k TEXT); BEGIN");
    sqlite3_stmt* insert = nullptr;
    if (sqlite3_prepare_v2(FDb, "INSERT INTO t(n, k) VALUES(?, ?)", -1, &insert, nullptr) != SQLITE_OK) std::abort();
    for (int32_t row = 0; row < kRecords; ++row) {
      sqlite3_bind_int(insert, 1, Rows().Numbers[row]);
      sqlite3_bind_text(insert, 2, Rows().Texts[row].data(), kTextLength, SQLITE_STATIC);
      if (sqlite3_step(insert) != SQLITE_DONE) std::abort();
      sqlite3_reset(insert);
    }
    sqlite3_finalize(insert);
    Exec("COMMIT");
  }
  ~TSqliteTable() {
    sqlite3_close(FDb);
    std::error_code ignored;
    std::filesystem::remove_all(FFolder, ignored);
  }

  int32_t Build(bool Text) {
    Exec(Text ? "CREATE INDEX byk ON t(k)" : "CREATE UNIQUE INDEX byk ON t(n)");
    return kRecords;
  }

 private:
  void Exec(const char* Sql) {
    if (sqlite3_exec(FDb, Sql, nullptr, nullptr, nullptr) != SQLITE_OK) std::abort();
  }

  std::string FFolder;
  sqlite3* FDb = nullptr;
};

template <class TTable, bool Text>
void RunBuild(benchmark::State& State) {
  bool right = true;
  for (auto _ : State) {
    State.PauseTiming();
    auto table = std::make_unique<TTable>();
    State.ResumeTiming();
    const int32_t keys = table->Build(Text);
    State.PauseTiming();
    right = right && keys == kRecords;
    table.reset();
    State.ResumeTiming();
  }
  if (!right) State.SkipWithError("wrong key count");
  State.SetItemsProcessed(State.iterations() * kRecords);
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
