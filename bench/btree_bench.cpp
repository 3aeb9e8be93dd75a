// The cursor's B-tree against SQLite, side by side in one run: insert 100,000
// records with a random integer key into a table with a unique index on it,
// and 100,000 with a random 40-character text into a table with a
// (non-unique) index on that; then 100,000 point seeks of keys that exist,
// and a full scan of each index in key order.
//
// Like with like: both write to a table file in a fresh folder, neither asks
// the system to flush to disk (this engine's exclusive table flushes its
// caches once at the end; SQLite runs one transaction with synchronous=OFF
// and its journal in memory), both have 32 MiB of cache (16 MiB each for this
// engine's data and index files), both index pages are 4096 bytes, text
// compares by bytes, and both scans read the index alone (SQLite's index
// covers the column). Run by hand from a release build:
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

// The same keys for both engines: distinct random integers and random texts.
struct TKeys {
  std::vector<int32_t> Numbers;
  std::vector<std::string> Texts;
  TKeys() {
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

const TKeys& Keys() {
  static const TKeys keys;
  return keys;
}

std::string MakeFolder(const char* Name) {
  std::string pattern = (std::filesystem::temp_directory_path() / (std::string(Name) + "-XXXXXX")).string();
  if (mkdtemp(pattern.data()) == nullptr) std::abort();
  return pattern + "/";
}

// ---- This engine ------------------------------------------------------------------------------

class TKelvorTable {
 public:
  // A table "T" with one field of the type and an index on it.
  TKelvorTable(bool Text) : FFolder(MakeFolder("kelvor-btree-bench")), FText(Text) {
    TDataEngine& engine = FEngine.Engine();
    engine.SetMaxDataBufferSize(kCacheBytes);
    engine.SetMaxIndexBufferSize(kCacheBytes);
    engine.SetMaxDataBufferCount(1 << 20);
    engine.SetMaxIndexBufferCount(1 << 20);
    engine.Initialize("kelvor.lck");
    FDatabase = &StartDataSession(engine).OpenDataDirectory("DB", FFolder, false, false, false);
    TTableCreateParams params;
    params.IndexPageSize = 4096;
    TFieldDefinition field{};
    field.FieldNum = 1;
    field.FieldName.Set("K");
    field.DataType = Text ? fldString : fldInteger;
    field.Length = Text ? kTextLength : 0;
    CalcFieldDataSize(field);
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
    TDirectoryTable& table = FDatabase->CreateDataTable("T", params, false);
    FDatabase->CloseDataTable(&table, false, false, false, false);
    FCursor = new TDataCursor(*FDatabase);  // the database frees it
    FCursor->SetTableName("T");
    FCursor->SetExclusive(true);
    FCursor->OpenCursor();
  }
  ~TKelvorTable() {
    FEngine.Engine().Reset();
    std::error_code ignored;
    std::filesystem::remove_all(FFolder, ignored);
  }

  void Key(int32_t Row, uint8_t* Key) {
    std::vector<uint8_t> record(FCursor->PhysicalRecordSize(), 0);
    const TFieldDefinition& field = *FCursor->GetPhysicalFieldDefinition(1);
    record[field.Offset] = 1;
    if (FText)
      std::memcpy(&record[field.Offset + 1u], Keys().Texts[Row].data(), kTextLength);
    else
      std::memcpy(&record[field.Offset + 1u], &Keys().Numbers[Row], 4);
    const int32_t id = Row + 1;
    std::memcpy(&record[5], &id, 4);
    FCursor->GetKeyValues(record.data(), Key);
  }

  // Appends the records with their keys in both indexes.
  void Insert() {
    std::vector<uint8_t> image(FCursor->PhysicalRecordSize());
    TKeyBuffer key{};
    const TFieldDefinition& field = *FCursor->GetPhysicalFieldDefinition(1);
    for (int32_t row = 0; row < kRecords; ++row) {
      std::fill(image.begin(), image.end(), 0);
      image[field.Offset] = 1;
      if (FText)
        std::memcpy(&image[field.Offset + 1u], Keys().Texts[row].data(), kTextLength);
      else
        std::memcpy(&image[field.Offset + 1u], &Keys().Numbers[row], 4);
      const int32_t id = FCursor->NextRecordID();
      std::memcpy(&image[5], &id, 4);
      int32_t number;
      {
        TPinnedRecord record;
        FCursor->NewRecordSlot(record);
        number = record->Number();
        record->CopyBuffer(image.data());
      }
      FCursor->IncTableRecordCount();
      for (uint8_t slot : {uint8_t{0}, uint8_t{1}}) {
        FCursor->SwitchIndexPos(slot);
        FCursor->GetKeyValues(image.data(), key.data());
        if (slot == 1 && !FText && FCursor->IndexKeyExists(key.data())) FCursor->RaiseKeyViolation();
        FCursor->InsertKey(key.data(), number);
      }
    }
    FCursor->FlushBuffers(true, false, false, false, false);
    FCursor->SwitchIndexPos(1);
    FCursor->RefreshRangeAndFilters();
  }

  int64_t Seek(const std::vector<int32_t>& Rows) {
    TKeyBuffer key{};
    int64_t found = 0;
    for (int32_t row : Rows) {
      Key(row, key.data());
      found += FCursor->SeekKey(key.data(), false, false) ? 1 : 0;
    }
    return found;
  }

  int64_t Scan() {
    int64_t count = 0;
    FCursor->GotoFirstRecord();
    while (!FCursor->IsEOF()) {
      ++count;
      FCursor->MoveRecords(1);
    }
    return count;
  }

 private:
  TEngineInstanceUser FEngine;
  std::string FFolder;
  bool FText;
  TDataDirectory* FDatabase = nullptr;
  TDataCursor* FCursor = nullptr;
};

// ---- SQLite -----------------------------------------------------------------------------------

class TSqliteTable {
 public:
  explicit TSqliteTable(bool Text) : FFolder(MakeFolder("sqlite-btree-bench")), FText(Text) {
    if (sqlite3_open((FFolder + "t.db").c_str(), &FDb) != SQLITE_OK) std::abort();
    Exec("PRAGMA page_size=4096; PRAGMA cache_size=-32768; PRAGMA synchronous=OFF; PRAGMA journal_mode=MEMORY;");
    Exec(Text ? "CREATE TABLE t(k TEXT); CREATE INDEX byk ON t(k);"
              : "CREATE TABLE t(k INTEGER); CREATE UNIQUE INDEX byk ON t(k);");
  }
  ~TSqliteTable() {
    sqlite3_close(FDb);
    std::error_code ignored;
    std::filesystem::remove_all(FFolder, ignored);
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
  void Exec(const char* Sql) {
    if (sqlite3_exec(FDb, Sql, nullptr, nullptr, nullptr) != SQLITE_OK) std::abort();
  }
  sqlite3_stmt* Prepare(const char* Sql) {
    sqlite3_stmt* statement = nullptr;
    if (sqlite3_prepare_v2(FDb, Sql, -1, &statement, nullptr) != SQLITE_OK) std::abort();
    return statement;
  }
  void Bind(sqlite3_stmt* Statement, int32_t Row) {
    if (FText)
      sqlite3_bind_text(Statement, 1, Keys().Texts[Row].data(), kTextLength, SQLITE_STATIC);
    else
      sqlite3_bind_int(Statement, 1, Keys().Numbers[Row]);
  }

  std::string FFolder;
  bool FText;
  sqlite3* FDb = nullptr;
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
