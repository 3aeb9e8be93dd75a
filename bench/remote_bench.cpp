// Reading a table of 100,000 records from start to end through a remote
// session on loopback, beside the local cursor on the same table: record by
// record (one request per record), with read-ahead of 100 records per request,
// and with record blocks of 100 records. The server runs in this process, so
// the remote figures are the protocol's own cost (requests, packing, the
// server's cursor) without a network. Records per second count the records
// read per iteration. Run by hand from a release build:
//   build-rel/bench/remote_bench
#include <benchmark/benchmark.h>

#include <cstring>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "benchtables.h"
#include "loopbackserver.h"
#include "cursor/facade/datacursor.h"
#include "cursor/facade/remote/remotecursor.h"
#include "foundation/base/fieldtypes.h"
#include "foundation/database/datadirectory.h"
#include "foundation/database/datasession.h"
#include "foundation/engine/dataengine.h"
#include "foundation/engine/engineinstance.h"
#include "foundation/tables/fieldsizes.h"

namespace kelvor {
namespace {

constexpr int32_t kRecords = 100000;
constexpr int32_t kBlock = 100;

// A booking-sized table "Buchung" (an id, a resource, a title, a note) of
// kRecords records in a fresh folder, a server on loopback serving it as
// "Planung", a local cursor and a remote session logged in.
class TRemoteTable {
 public:
  TRemoteTable() : FBase("remote-bench", 32 << 20) {
    TDataDirectory& database = FBase.Database();
    TDataEngine& engine = database.DataEngine();
    TTableCreateParams params;
    params.IndexPageSize = 4096;
    params.FieldDefinitions = {bench::BenchField(1, "Id", fldInteger), bench::BenchField(2, "Resource", fldString, 30),
                               bench::BenchField(3, "Title", fldString, 60),
                               bench::BenchField(4, "Note", fldString, 80)};
    TIndexDefinition primary{};
    primary.KeyFieldCount = 1;
    primary.KeyFields[0] = 1;
    primary.KeyUnique = 1;
    primary.KeySize = static_cast<uint16_t>(FieldKeySize(params.FieldDefinitions[0]) + 1);
    params.IndexDefinitions = {primary};
    TDirectoryTable& table = database.CreateDataTable("Buchung", params, false);
    database.CloseDataTable(&table);
    FLocal = NewDataCursor(database);
    FLocal->SetTableName("Buchung");
    FLocal->OpenCursor();
    std::vector<uint8_t> record(FLocal->RecordSize());
    database.StartTransaction(false, {});
    for (int32_t id = 1; id <= kRecords; ++id) {
      FLocal->InitRecord(record.data());
      FLocal->PutField(1, record.data(), &id);
      Put(2, record, "Raum " + std::to_string(id % 40));
      Put(3, record, "Buchung " + std::to_string(id) + " Team Planung");
      Put(4, record, "Beamer und Kaffee");
      FLocal->AppendRecord(record.data(), {.RefreshFilter = false});
      if (id % 10000 == 0) {
        database.CommitTransaction({.ForceFlush = true});
        database.StartTransaction(false, {});
      }
    }
    database.CommitTransaction({.ForceFlush = true});

    FServer = std::make_unique<bench::TLoopbackServer>(engine, FBase.Folder(), 0x0F);
    FRemote = NewDataCursor(FServer->RemoteDatabase());
    FRemote->SetTableName("Buchung");
    FRemote->OpenCursor();
  }
  ~TRemoteTable() {
    FRemote.reset();
    FLocal.reset();
    FServer.reset();
  }

  TDataCursor& Local() { return *FLocal; }
  TDataCursor& Remote() { return *FRemote; }

 private:
  void Put(uint16_t Number, std::vector<uint8_t>& Record, std::string Text) {
    Text.resize(FLocal->GetFieldDefinition(Number).DataSize, '\0');
    FLocal->PutField(Number, Record.data(), Text.data());
  }

  bench::TEngineDatabase FBase;
  std::unique_ptr<bench::TLoopbackServer> FServer;
  std::unique_ptr<TDataCursor> FLocal;
  std::unique_ptr<TDataCursor> FRemote;
};

TRemoteTable& Table() {
  static TRemoteTable table;
  return table;
}

// Every record, one call each; RecordsToRead records per request remotely.
int64_t ReadAll(TDataCursor& Cursor, int32_t RecordsToRead) {
  Cursor.SetRecordsToRead(RecordsToRead);
  std::vector<uint8_t> record(Cursor.RecordSize());
  Cursor.SetToBegin();
  int64_t read = 0;
  while (Cursor.GetNextRecord(record.data()) == 0) ++read;
  return read;
}

// Every record in blocks of kBlock.
int64_t ReadBlocks(TDataCursor& Cursor) {
  std::vector<uint8_t> records(static_cast<size_t>(kBlock) * Cursor.RecordSize());
  std::vector<uint8_t> bookmarks(static_cast<size_t>(kBlock) * Cursor.BookmarkSize());
  int32_t count = kBlock;
  uint16_t result = Cursor.ReadFirstRecordBlock(count, records.data(), bookmarks.data());
  int64_t read = count;
  while (result == 0) {
    count = kBlock;
    result = Cursor.ReadNextRecordBlock(count, records.data(), bookmarks.data());
    read += count;
  }
  return read;
}

void Run(benchmark::State& State, const std::function<int64_t()>& Read) {
  // The table is made once, outside every timing.
  Table();
  int64_t read = 0;
  for (auto _ : State) {
    read = Read();
    if (read != kRecords) State.SkipWithError("not every record was read");
  }
  State.SetItemsProcessed(State.iterations() * read);
}

void BM_LocalCursor(benchmark::State& State) {
  Run(State, [] { return ReadAll(Table().Local(), 1); });
}
void BM_RemoteRecordByRecord(benchmark::State& State) {
  Run(State, [] { return ReadAll(Table().Remote(), 1); });
}
void BM_RemoteReadAhead100(benchmark::State& State) {
  Run(State, [] { return ReadAll(Table().Remote(), kBlock); });
}
void BM_RemoteRecordBlocks100(benchmark::State& State) {
  Run(State, [] { return ReadBlocks(Table().Remote()); });
}

BENCHMARK(BM_LocalCursor)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_RemoteRecordByRecord)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_RemoteReadAhead100)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_RemoteRecordBlocks100)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
}  // namespace kelvor
