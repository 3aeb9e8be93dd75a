// Second process for the transaction and commit tests: with its own engine it
// opens a database folder and runs the commands it reads, one per line, on
// the tables there, answering each with one line:
//
//   start [T1,T2,...]      starts a transaction (restricted to the tables
//                          named, full without names)
//   write T n text         puts text into the first field of record n of T
//                          (n = records + 1 appends); outside a transaction of
//                          T under T's write lock and flushed, inside it only
//                          in the cache
//   read T n               the text of record n of T, read under T's read lock
//   readlock T / readunlock T
//                          takes or gives back T's read lock (and keeps it)
//   commit / rollback      ends the transaction
//   retries n              the engine's write and transaction lock retries
//   sleeps                 the number of waits of lock retries since the last
//                          "sleeps" (the waits are counted, not slept)
//   quit
//
// Answers: "ok", "text <text>", "sleeps <n>", or "error <code>" when the
// engine raised. Exit status 0, or 100 for bad arguments.
//
//   transaction_helper <folder>
#include <atomic>
#include <cstring>
#include <iostream>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "foundation/base/scopedrelease.h"
#include "foundation/database/datadirectory.h"
#include "foundation/database/datasession.h"
#include "foundation/database/datatable.h"
#include "foundation/engine/dataengine.h"
#include "foundation/engine/engineerror.h"
#include "foundation/engine/engineinstance.h"
#include "foundation/os/os.h"

using namespace kelvor;

namespace {

std::atomic<int> gSleeps{0};

// The first field's bytes (after the record header and its null byte).
constexpr size_t kTextOffset = 26;

std::vector<AnsiString> SplitList(const std::string& List) {
  std::vector<AnsiString> names;
  std::stringstream in(List);
  for (std::string name; std::getline(in, name, ',');)
    if (!name.empty()) names.push_back(name);
  return names;
}

class TRunner {
 public:
  explicit TRunner(TDataDirectory& Database) : FDatabase(Database) {}

  void Run(const std::string& Line) {
    std::istringstream in(Line);
    std::string verb, table;
    in >> verb;
    if (verb == "start") {
      std::string list;
      in >> list;
      FDatabase.StartTransaction(false, SplitList(list));
    } else if (verb == "write") {
      int32_t number = 0;
      std::string text;
      in >> table >> number >> text;
      Write(Table(table), number, text);
    } else if (verb == "read") {
      int32_t number = 0;
      in >> table >> number;
      std::cout << "text " << Read(Table(table), number) << std::endl;
      return;
    } else if (verb == "readlock") {
      in >> table;
      Table(table).Locks().ReadLockTable();
    } else if (verb == "readunlock") {
      in >> table;
      Table(table).Locks().ReadUnlockTable();
    } else if (verb == "commit") {
      FDatabase.CommitTransaction();
    } else if (verb == "rollback") {
      FDatabase.RollbackTransaction(false);
    } else if (verb == "retries") {
      uint16_t retries = 0;
      in >> retries;
      FDatabase.DataEngine().SetWriteLockRetries(retries);
      FDatabase.DataEngine().SetTransLockRetries(retries);
    } else if (verb == "sleeps") {
      std::cout << "sleeps " << gSleeps.exchange(0) << std::endl;
      return;
    }
    std::cout << "ok" << std::endl;
  }

 private:
  TDataTable& Table(const std::string& Name) {
    return static_cast<TDataTable&>(FDatabase.OpenDataTable(Name, "", {.IsSystemOpen = true}));
  }

  static void Put(TDataTable& Table, int32_t Number, const std::string& Text) {
    TDataFile& data = Table.DataFile();
    THeldBlock<TRecord> record;
    if (!data.GetRecord(nullptr, Number, false, rdNone, record)) throw std::logic_error("record not got");
    std::vector<uint8_t> image(static_cast<size_t>(data.RecordLength()), 0);
    std::memcpy(image.data(), record->Buffer(), image.size());
    std::memset(&image[kTextOffset], 0, image.size() - kTextOffset);
    image[kTextOffset - 1] = 1;
    std::memcpy(&image[kTextOffset], Text.data(), Text.size());
    record->CopyBuffer(image.data());
  }

  static void Write(TDataTable& Table, int32_t Number, const std::string& Text) {
    if (Table.InTransaction()) {
      Put(Table, Number, Text);
      return;
    }
    Table.Locks().WriteLockTable();
    TUndoOnError undo([&] { Table.Locks().WriteUnlockTable(); });
    Put(Table, Number, Text);
    Table.FlushBuffers({.AdjustBuffers = true});
    undo.Done();
    Table.Locks().WriteUnlockTable();
  }

  static std::string Read(TDataTable& Table, int32_t Number) {
    // A read lock held already ("readlock") stays held.
    const TDataTableLocks* entry = Table.DataTableLocksEntry();
    const bool held = entry != nullptr && entry->LockStates() != 0;
    if (!held) Table.Locks().ReadLockTable();
    THeldBlock<TRecord> record;
    if (!Table.DataFile().GetRecord(nullptr, Number, false, rdNone, record)) return "(changed)";
    std::string text(reinterpret_cast<const char*>(record->Buffer() + kTextOffset));
    record.Release();
    if (!held) Table.Locks().ReadUnlockTable();
    return text;
  }

  TDataDirectory& FDatabase;
};

}  // namespace

int main(int Argc, char** Argv) {
  if (Argc != 2) return 100;
  TOSHooksScope sleeps(TOSHooks{.Sleep = [](uint32_t) { ++gSleeps; }});
  TEngineInstanceUser instance;
  TDataEngine& engine = instance.Engine();
  engine.Initialize("kelvor.lck");
  TDataDirectory& database = StartDataSession(engine).OpenDataDirectory("DB", Argv[1]);
  TRunner runner(database);
  for (std::string line; std::getline(std::cin, line);) {
    if (line == "quit") break;
    try {
      runner.Run(line);
    } catch (const EKELVOREngineError& e) {
      std::cout << "error " << e.ErrorCode() << std::endl;
    }
  }
  return 0;
}
