// What the benchmarks that set this engine beside SQLite share: an engine
// whose data and index caches hold the whole table with a database in a
// fresh folder, a table made from its definitions and a cursor opened on it
// (exclusively unless asked to share), records appended with their keys
// through the cursor's storage, and an SQLite database file with the same
// cache and page size (durable commits on request).
#pragma once

#include <benchmark/benchmark.h>
#include <sqlite3.h>
#include <stdlib.h>
#include <time.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <initializer_list>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "cursor/facade/localcursor.h"
#include "foundation/database/datasession.h"
#include "foundation/engine/dataengine.h"
#include "foundation/engine/engineinstance.h"
#include "foundation/tables/fieldsizes.h"

namespace kelvor::bench {

// Bytes of cache for each of the engine's data and index files (32 MiB in all,
// as SQLite's cache_size below).
inline constexpr int32_t kCacheBytes = 16 << 20;

inline std::string MakeFolder(const char* Name) {
  std::string pattern = (std::filesystem::temp_directory_path() / (std::string(Name) + "-XXXXXX")).string();
  if (mkdtemp(pattern.data()) == nullptr) std::abort();
  return pattern + "/";
}

// An engine whose caches hold the whole table (CacheBytes for each data,
// index and BLOB file) and a database in a fresh folder (removed again with
// everything in it).
class TEngineDatabase {
 public:
  explicit TEngineDatabase(const char* FolderName, int32_t CacheBytes = kCacheBytes) : FFolder(MakeFolder(FolderName)) {
    TDataEngine& engine = FEngine.Engine();
    engine.SetMaxDataBufferSize(CacheBytes);
    engine.SetMaxIndexBufferSize(CacheBytes);
    engine.SetMaxBlobBufferSize(CacheBytes);
    engine.SetMaxDataBufferCount(1 << 20);
    engine.SetMaxIndexBufferCount(1 << 20);
    engine.SetMaxBlobBufferCount(1 << 20);
    engine.Initialize("kelvor.lck");
    FDatabase = &StartDataSession(engine).OpenDataDirectory("DB", FFolder);
  }
  ~TEngineDatabase() {
    FEngine.Engine().Reset();
    std::error_code ignored;
    std::filesystem::remove_all(FFolder, ignored);
  }
  TEngineDatabase(const TEngineDatabase&) = delete;
  TEngineDatabase& operator=(const TEngineDatabase&) = delete;

  TDataDirectory& Database() { return *FDatabase; }
  const std::string& Folder() const { return FFolder; }

 private:
  TEngineInstanceUser FEngine;
  std::string FFolder;
  TDataDirectory* FDatabase = nullptr;
};

// An engine, a database in a fresh folder, a table "T" and a cursor on it.
class TEngineTable {
 public:
  TEngineTable(const char* FolderName, const TTableCreateParams& Params, bool Exclusive = true)
      : FBase(FolderName), FDatabase(&FBase.Database()) {
    TDirectoryTable& table = FDatabase->CreateDataTable("T", Params, false);
    FDatabase->CloseDataTable(&table);
    FCursor = std::make_unique<TLocalCursor>(*FDatabase);
    FCursor->SetTableName("T");
    FCursor->SetExclusive(Exclusive);
    FCursor->OpenCursor();
  }
  TEngineTable(const TEngineTable&) = delete;
  TEngineTable& operator=(const TEngineTable&) = delete;

  TLocalCursor& Cursor() { return *FCursor; }
  TDataDirectory& Database() { return *FDatabase; }

  // Appends Image (its record ID set here) and enters its key into Slots;
  // with CheckUnique a key slot 1 holds already raises the key violation.
  void Append(std::vector<uint8_t>& Image, std::initializer_list<uint8_t> Slots, bool CheckUnique = false) {
    const int32_t id = FCursor->NextRecordID();
    std::memcpy(&Image[5], &id, 4);
    int32_t number;
    {
      TPinnedRecord record;
      FCursor->NewRecordSlot(record);
      number = record->Number();
      record->CopyBuffer(Image.data());
    }
    FCursor->IncTableRecordCount();
    for (uint8_t slot : Slots) {
      FCursor->SwitchIndexPos(slot);
      FCursor->GetKeyValues(Image.data(), FKey.data());
      // The unique check on the insert's own descent, as a record insert does.
      if (slot == 1 && CheckUnique) {
        if (!FCursor->InsertUniqueKey(FKey.data(), number)) FCursor->RaiseKeyViolation();
      } else {
        FCursor->InsertKey(FKey.data(), number);
      }
    }
  }
  // Everything written, then Slot active with the visible records counted.
  void Finish(uint8_t Slot) {
    FCursor->FlushBuffers();
    FCursor->SwitchIndexPos(Slot);
    FCursor->RefreshRangeAndFilters();
  }

 private:
  TEngineDatabase FBase;
  TDataDirectory* FDatabase;
  // Freed before the database (FBase) goes.
  std::unique_ptr<TLocalCursor> FCursor;
  TKeyBuffer FKey{};
};

// An SQLite database file "t.db" in a fresh folder: 4096-byte pages, 32 MiB
// of cache unless asked for more; by default no flush to disk and the journal
// in memory, Durable forces every commit to disk through the rollback journal.
class TSqliteFile {
 public:
  explicit TSqliteFile(const char* FolderName, bool Durable = false, int32_t CacheBytes = 2 * kCacheBytes)
      : FFolder(MakeFolder(FolderName)) {
    if (sqlite3_open((FFolder + "t.db").c_str(), &FDb) != SQLITE_OK) std::abort();
    const std::string cache = "PRAGMA cache_size=-" + std::to_string(CacheBytes / 1024) + ";";
    Exec(("PRAGMA page_size=4096;" + cache).c_str());
    Exec(Durable ? "PRAGMA synchronous=FULL; PRAGMA journal_mode=DELETE;"
                 : "PRAGMA synchronous=OFF; PRAGMA journal_mode=MEMORY;");
  }
  ~TSqliteFile() {
    sqlite3_close(FDb);
    std::error_code ignored;
    std::filesystem::remove_all(FFolder, ignored);
  }
  TSqliteFile(const TSqliteFile&) = delete;
  TSqliteFile& operator=(const TSqliteFile&) = delete;

  void Exec(const char* Sql) {
    if (sqlite3_exec(FDb, Sql, nullptr, nullptr, nullptr) != SQLITE_OK) std::abort();
  }
  sqlite3_stmt* Prepare(const char* Sql) {
    sqlite3_stmt* statement = nullptr;
    if (sqlite3_prepare_v2(FDb, Sql, -1, &statement, nullptr) != SQLITE_OK) std::abort();
    return statement;
  }
  sqlite3* Db() { return FDb; }
  const std::string& Folder() const { return FFolder; }

 private:
  std::string FFolder;
  sqlite3* FDb = nullptr;
};

// Field Number of a table's definitions, its data size computed.
inline TFieldDefinition BenchField(uint16_t Number, const char* Name, uint8_t Type, uint16_t Length = 0) {
  TFieldDefinition field{};
  field.FieldNum = Number;
  field.FieldName.Set(Name);
  field.DataType = Type;
  field.Length = Length;
  CalcFieldDataSize(field);
  return field;
}

// The same keys for both engines: Count distinct random integers and Count
// random texts of TextLength small letters.
struct TRandomKeys {
  std::vector<int32_t> Numbers;
  std::vector<std::string> Texts;
  TRandomKeys(int32_t Count, int32_t TextLength) {
    std::mt19937 random(2024);
    std::vector<int32_t> pool(static_cast<size_t>(Count) * 4);
    for (size_t i = 0; i < pool.size(); ++i) pool[i] = static_cast<int32_t>(i) * 7 - 500000;
    std::shuffle(pool.begin(), pool.end(), random);
    Numbers.assign(pool.begin(), pool.begin() + Count);
    for (int32_t i = 0; i < Count; ++i) {
      std::string text(static_cast<size_t>(TextLength), ' ');
      for (char& c : text) c = static_cast<char>('a' + random() % 26);
      Texts.push_back(text);
    }
  }
};

// ---- Steps timed side by side ---------------------------------------------------------------

inline double ProcessSeconds() {
  timespec now{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
  return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) * 1e-9;
}

// Wall and process CPU seconds of the runs of one step, and the checksum of
// what they gave.
template <class TChecksum>
struct TStepResult {
  double Wall = 0;
  double Cpu = 0;
  TChecksum Checksum;

  template <class TBody>
  void Time(TBody&& Body) {
    const auto wallStart = std::chrono::steady_clock::now();
    const double cpuStart = ProcessSeconds();
    Body();
    Cpu += ProcessSeconds() - cpuStart;
    Wall += std::chrono::duration<double>(std::chrono::steady_clock::now() - wallStart).count();
  }
};

// On SQLite's step: this engine's step must have given the same checksum;
// the ratios engine / SQLite of wall ("ratio") and CPU time ("cpu_ratio").
template <class TChecksum>
void CompareWithEngine(benchmark::State& State, const TStepResult<TChecksum>& Engine,
                       const TStepResult<TChecksum>& Sqlite) {
  if (Engine.Wall > 0 && !(Engine.Checksum == Sqlite.Checksum)) State.SkipWithError("results differ");
  if (Engine.Wall > 0 && Sqlite.Wall > 0) State.counters["ratio"] = Engine.Wall / Sqlite.Wall;
  if (Engine.Cpu > 0 && Sqlite.Cpu > 0) State.counters["cpu_ratio"] = Engine.Cpu / Sqlite.Cpu;
}

}  // namespace kelvor::bench
