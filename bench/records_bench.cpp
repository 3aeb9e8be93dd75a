// Record changes and reads through the cursor against SQLite's C API, side by
// side in one run, on the same kind of table: an integer primary key, a
// 40-character text with a (non-unique) secondary index, and two more
// fields (an integer and a 20-character text).
//   Append:  100,000 inserts in one transaction, committed once.
//   Seek:    100,000 point seeks on the primary key, each reading its record.
//   Scan:    ordered scans of 10,000 records on the secondary index (10 scans
//            from different starting keys), each reading its records.
//   Update:  1,000 updates (the text key and the integer), each in its own
//            committed transaction.
//   Walk:    5 walks through the first 50,000 records in primary-key order,
//            each reading its record (records scattered over the file, all of
//            them cached on both sides after the first walk: what a cached
//            record costs).
//
// Like with like: both tables are shared files in a fresh folder (this
// engine's cursor is not exclusive: it takes its locks as every workstation
// does), every commit is forced to disk (this engine's commit flushes the
// system's buffers; SQLite runs synchronous=FULL with its rollback journal),
// both have 32 MiB of cache (this engine: 16 MiB each for data and
// indexes), both pages are 4096 bytes, text compares by bytes. Each SQLite
// row carries the ratio engine / SQLite of its step. Run by hand from a
// release build:
//   build/bench/records_bench
#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <type_traits>
#include <vector>

#include "benchtables.h"
#include "cursor/facade/datacursor.h"
#include "foundation/base/fieldtypes.h"
#include "foundation/engine/dataengine.h"
#include "foundation/tables/fieldsizes.h"

namespace kelvor {
namespace {

constexpr int32_t kRecords = 100000;
constexpr int32_t kScanLength = 10000;
constexpr int32_t kScans = 10;
constexpr int32_t kUpdates = 1000;
constexpr int32_t kWalks = 5;
constexpr int32_t kWalkLength = 50000;
constexpr int32_t kTextLength = 40;

// The same rows for both engines: ids 1..n in a random order, random texts.
struct TRows {
  std::vector<int32_t> Ids;
  std::vector<std::string> Texts;
  std::vector<int32_t> SeekIds;
  std::vector<std::string> ScanStarts;
  std::vector<int32_t> UpdateIds;
  std::vector<std::string> UpdateTexts;
  TRows() {
    std::mt19937 random(2024);
    const auto text = [&] {
      std::string value(kTextLength, ' ');
      for (char& c : value) c = static_cast<char>('a' + random() % 26);
      return value;
    };
    for (int32_t i = 1; i <= kRecords; ++i) Ids.push_back(i);
    std::shuffle(Ids.begin(), Ids.end(), random);
    for (int32_t i = 0; i < kRecords; ++i) Texts.push_back(text());
    for (int32_t i = 0; i < kRecords; ++i) SeekIds.push_back(1 + static_cast<int32_t>(random() % kRecords));
    for (int32_t i = 0; i < kScans; ++i) ScanStarts.push_back(std::string(1, static_cast<char>('a' + i)));
    for (int32_t i = 0; i < kUpdates; ++i) {
      UpdateIds.push_back(1 + static_cast<int32_t>(random() % kRecords));
      UpdateTexts.push_back(text());
    }
  }
};

const TRows& Rows() {
  static const TRows rows;
  return rows;
}

// ---- This engine ------------------------------------------------------------------------------

enum : uint16_t { fId = 1, fText, fAmount, fNote };

class TKelvorTable {
 public:
  TKelvorTable() : FTable("kelvor-records-bench", Params(), false), FDatabase(&FTable.Database()), FCursor(&FTable.Cursor()) {
    FRecord.resize(FCursor->RecordSize());
  }

  void Append() {
    FDatabase->StartTransaction(false, {});
    for (int32_t row = 0; row < kRecords; ++row) {
      FCursor->ClearRecord(FRecord.data());
      Put(fId, Rows().Ids[row]);
      PutText(fText, Rows().Texts[row]);
      Put(fAmount, row);
      PutText(fNote, "Bemerkung");
      FCursor->AppendRecord(FRecord.data(), {.RefreshFilter = false});
    }
    FDatabase->CommitTransaction({.ForceFlush = true});
    FCursor->SetIndexPos(0);
  }

  int64_t Seek() {
    int64_t found = 0;
    FCursor->SetIndexPos(0);
    for (int32_t id : Rows().SeekIds) {
      FCursor->ClearRecord(FRecord.data());
      Put(fId, id);
      if (FCursor->Find(false, FRecord.data(), 1, false, 0, nullptr) &&
          FCursor->GetCurrentRecord(FRecord.data(), false) == 0)
        ++found;
    }
    return found;
  }

  int64_t Scan() {
    int64_t count = 0;
    FCursor->SetIndexPos(1);
    for (const std::string& start : Rows().ScanStarts) {
      FCursor->ClearRecord(FRecord.data());
      PutText(fText, start);
      FCursor->Find(false, FRecord.data(), 1, true, 0, nullptr);
      if (FCursor->GetCurrentRecord(FRecord.data(), false) != 0) continue;
      for (int32_t i = 1; i < kScanLength && FCursor->GetNextRecord(FRecord.data()) == 0; ++i) ++count;
      ++count;
    }
    return count;
  }

  int64_t Walk() {
    FCursor->SetIndexPos(0);
    int64_t count = 0;
    for (int32_t walk = 0; walk < kWalks; ++walk) {
      FCursor->SetToBegin();
      for (int32_t i = 0; i < kWalkLength && FCursor->GetNextRecord(FRecord.data()) == 0; ++i) ++count;
    }
    return count;
  }

  int64_t Update() {
    FCursor->SetIndexPos(0);
    int64_t done = 0;
    for (int32_t i = 0; i < kUpdates; ++i) {
      FCursor->ClearRecord(FRecord.data());
      Put(fId, Rows().UpdateIds[i]);
      if (!FCursor->Find(false, FRecord.data(), 1, false, 0, nullptr)) continue;
      FDatabase->StartTransaction(false, {});
      FCursor->GetCurrentRecord(FRecord.data(), false);
      FCursor->GetCurrentRecord(FRecord.data(), true);
      PutText(fText, Rows().UpdateTexts[i]);
      Put(fAmount, i);
      FCursor->ModifyRecord(FRecord.data());
      FDatabase->CommitTransaction({.ForceFlush = true});
      ++done;
    }
    return done;
  }

 private:
  static TTableCreateParams Params() {
    TTableCreateParams params;
    params.IndexPageSize = 4096;
    const struct {
      const char* Name;
      uint8_t Type;
      uint16_t Length;
    } fields[] = {{"Id", fldInteger, 0}, {"Text", fldString, kTextLength}, {"Amount", fldInteger, 0},
                  {"Note", fldString, 20}};
    for (uint16_t i = 0; i < 4; ++i) {
      params.FieldDefinitions.push_back(
          bench::BenchField(static_cast<uint16_t>(i + 1), fields[i].Name, fields[i].Type, fields[i].Length));
    }
    TIndexDefinition primary{};
    primary.KeyFieldCount = 1;
    primary.KeyFields[0] = fId;
    primary.KeyUnique = 1;
    primary.KeySize = static_cast<uint16_t>(FieldKeySize(params.FieldDefinitions[0]) + 1);
    TIndexDefinition byText{};
    byText.IndexName.Set("ByText");
    byText.KeyFieldCount = 1;
    byText.KeyFields[0] = fText;
    byText.KeySize = static_cast<uint16_t>(FieldKeySize(params.FieldDefinitions[1]) + 1 + 4);
    params.IndexDefinitions = {primary, byText};
    params.IndexCount = 1;
    return params;
  }
  void Put(uint16_t Field, int32_t Value) { FCursor->PutField(Field, FRecord.data(), &Value); }
  void PutText(uint16_t Field, const std::string& Value) {
    std::string padded = Value;
    padded.resize(FCursor->GetFieldDefinition(Field).DataSize, '\0');
    FCursor->PutField(Field, FRecord.data(), padded.data());
  }

  bench::TEngineTable FTable;
  TDataDirectory* FDatabase;
  TDataCursor* FCursor;
  std::vector<uint8_t> FRecord;
};

// ---- SQLite -----------------------------------------------------------------------------------

class TSqliteTable {
 public:
  TSqliteTable() : FFile("sqlite-records-bench", true) {
    Exec("CREATE TABLE t(id INTEGER PRIMARY KEY, text TEXT, amount INTEGER, note TEXT);"
         "CREATE INDEX bytext ON t(text);");
  }

  void Append() {
    Exec("BEGIN");
    sqlite3_stmt* insert = Prepare("INSERT INTO t(id, text, amount, note) VALUES(?, ?, ?, 'Bemerkung')");
    for (int32_t row = 0; row < kRecords; ++row) {
      sqlite3_bind_int(insert, 1, Rows().Ids[row]);
      sqlite3_bind_text(insert, 2, Rows().Texts[row].data(), kTextLength, SQLITE_STATIC);
      sqlite3_bind_int(insert, 3, row);
      if (sqlite3_step(insert) != SQLITE_DONE) std::abort();
      sqlite3_reset(insert);
    }
    sqlite3_finalize(insert);
    Exec("COMMIT");
  }

  int64_t Seek() {
    sqlite3_stmt* seek = Prepare("SELECT id, text, amount, note FROM t WHERE id = ?");
    int64_t found = 0;
    for (int32_t id : Rows().SeekIds) {
      sqlite3_bind_int(seek, 1, id);
      if (sqlite3_step(seek) == SQLITE_ROW) {
        ReadRow(seek);
        ++found;
      }
      sqlite3_reset(seek);
    }
    sqlite3_finalize(seek);
    return found;
  }

  int64_t Scan() {
    sqlite3_stmt* scan =
        Prepare("SELECT id, text, amount, note FROM t INDEXED BY bytext WHERE text >= ? ORDER BY text LIMIT 10000");
    int64_t count = 0;
    for (const std::string& start : Rows().ScanStarts) {
      sqlite3_bind_text(scan, 1, start.data(), static_cast<int>(start.size()), SQLITE_STATIC);
      while (sqlite3_step(scan) == SQLITE_ROW) {
        ReadRow(scan);
        ++count;
      }
      sqlite3_reset(scan);
    }
    sqlite3_finalize(scan);
    return count;
  }

  int64_t Walk() {
    sqlite3_stmt* walk = Prepare("SELECT id, text, amount, note FROM t ORDER BY id LIMIT ?");
    sqlite3_bind_int(walk, 1, kWalkLength);
    int64_t count = 0;
    for (int32_t i = 0; i < kWalks; ++i) {
      while (sqlite3_step(walk) == SQLITE_ROW) {
        ReadRow(walk);
        ++count;
      }
      sqlite3_reset(walk);
    }
    sqlite3_finalize(walk);
    return count;
  }

  int64_t Update() {
    sqlite3_stmt* update = Prepare("UPDATE t SET text = ?, amount = ? WHERE id = ?");
    int64_t done = 0;
    for (int32_t i = 0; i < kUpdates; ++i) {
      Exec("BEGIN");
      sqlite3_bind_text(update, 1, Rows().UpdateTexts[i].data(), kTextLength, SQLITE_STATIC);
      sqlite3_bind_int(update, 2, i);
      sqlite3_bind_int(update, 3, Rows().UpdateIds[i]);
      if (sqlite3_step(update) != SQLITE_DONE) std::abort();
      done += sqlite3_changes(FFile.Db());
      sqlite3_reset(update);
      Exec("COMMIT");
    }
    sqlite3_finalize(update);
    return done;
  }

 private:
  // Every column read, as the cursor copies the whole record.
  void ReadRow(sqlite3_stmt* Statement) {
    FSink += sqlite3_column_int(Statement, 0) + sqlite3_column_int(Statement, 2);
    FSink += sqlite3_column_bytes(Statement, 1) + sqlite3_column_bytes(Statement, 3);
    const unsigned char* text = sqlite3_column_text(Statement, 1);
    if (text != nullptr) FSink += text[0];
  }
  void Exec(const char* Sql) { FFile.Exec(Sql); }
  sqlite3_stmt* Prepare(const char* Sql) { return FFile.Prepare(Sql); }

  bench::TSqliteFile FFile;
  int64_t FSink = 0;
};

// ---- Benchmarks -------------------------------------------------------------------------------

// Seconds this engine took for each step; the SQLite run of a step (run
// after it) shows the ratio engine / SQLite as its counter "ratio".
double engineSeconds[5] = {};

// Append (timed in step 0), then the step's own work timed.
template <class TTable, int Step>
void RunStep(benchmark::State& State) {
  bool right = true;
  int64_t items = 0;
  double seconds = 0;
  for (auto _ : State) {
    State.PauseTiming();
    auto table = std::make_unique<TTable>();
    Rows();
    if (Step > 0) table->Append();
    State.ResumeTiming();
    const auto start = std::chrono::steady_clock::now();
    int64_t count = 0;
    int64_t expected = 0;
    switch (Step) {
      case 0:
        table->Append();
        count = expected = kRecords;
        break;
      case 1:
        count = table->Seek();
        expected = kRecords;
        break;
      case 2:
        count = table->Scan();
        expected = static_cast<int64_t>(kScanLength) * kScans;
        break;
      case 3:
        count = table->Update();
        expected = kUpdates;
        break;
      default:
        count = table->Walk();
        expected = static_cast<int64_t>(kWalkLength) * kWalks;
        break;
    }
    seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    State.PauseTiming();
    right = right && count == expected;
    items += count;
    table.reset();
    State.ResumeTiming();
  }
  if (!right) State.SkipWithError("wrong count");
  State.SetItemsProcessed(items);
  if constexpr (std::is_same_v<TTable, TKelvorTable>) {
    engineSeconds[Step] = seconds;
  } else if (seconds > 0 && engineSeconds[Step] > 0) {
    State.counters["ratio"] = engineSeconds[Step] / seconds;
  }
}

const bool registered = [] {
  const struct {
    const char* Name;
    void (*Run)(benchmark::State&);
  } steps[] = {
      {"Append/Kelvor", RunStep<TKelvorTable, 0>}, {"Append/SQLite", RunStep<TSqliteTable, 0>},
      {"Seek/Kelvor", RunStep<TKelvorTable, 1>},   {"Seek/SQLite", RunStep<TSqliteTable, 1>},
      {"Scan/Kelvor", RunStep<TKelvorTable, 2>},   {"Scan/SQLite", RunStep<TSqliteTable, 2>},
      {"Update/Kelvor", RunStep<TKelvorTable, 3>}, {"Update/SQLite", RunStep<TSqliteTable, 3>},
      {"Walk/Kelvor", RunStep<TKelvorTable, 4>},   {"Walk/SQLite", RunStep<TSqliteTable, 4>},
  };
  for (const auto& step : steps) {
    benchmark::RegisterBenchmark(step.Name, step.Run)->Iterations(1)->Unit(benchmark::kMillisecond);
  }
  return true;
}();

}  // namespace
}  // namespace kelvor
