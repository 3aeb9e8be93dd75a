// Second process for the tests of writers in several processes: with its own
// engine it opens a database folder and a table made by the tests'
// BookingTable(), then runs one command per line of standard input and
// answers each with one line ("ok", "ok <record>", or "error <code>" for an
// engine error). Lock retries are 0: a lock another process holds is refused
// at once.
//
//   tablewriter_helper <folder> <table>
//
// Commands:
//   locktable | unlocktable       the whole-table lock
//   insert <name>                 an insert as the cursor makes it
//   hold-insert <name>            the same, stopping after the record write
//                                 ("written <record>") until a line "go",
//                                 then the headers, the unlocks, "ok"
//   raw-insert <name>             record and headers written with no lock of
//                                 the lock file (a writer that breaks the rules)
//   append-unheadered <name>      under the write lock, appends two records
//                                 and writes them, prints "written <last
//                                 record>" and waits (for a kill) until
//                                 input ends
//
// The helper prints "open" once the table is open. Exit status 0 when input
// ends, 1 when the table cannot be opened, 100 for bad arguments.
#include <iostream>
#include <sstream>
#include <string>

#include "../database/tablewriter.h"
#include "foundation/database/datadirectory.h"
#include "foundation/database/datasession.h"
#include "foundation/engine/dataengine.h"
#include "foundation/engine/engineerror.h"
#include "foundation/engine/engineinstance.h"

using namespace kelvor;
using namespace kelvor::testing;

namespace {

void Say(const std::string& Line) { std::cout << Line << std::endl; }

std::string WaitForLine() {
  std::string line;
  std::getline(std::cin, line);
  return line;
}

void Run(TDataTable& Table, const std::string& Command, const std::string& Name) {
  TTableLocks& locks = Table.Locks();
  if (Command == "locktable") {
    locks.LockTable();
    Say("ok");
  } else if (Command == "unlocktable") {
    locks.UnlockTable();
    Say("ok");
  } else if (Command == "insert") {
    Say("ok " + std::to_string(InsertName(Table, Name)));
  } else if (Command == "hold-insert") {
    locks.WriteLockTable();
    const int32_t number = Table.DataFile().GetNextFreeRecordNumber();
    locks.LockRecord(number);
    PutName(Table, number, Name);
    Table.DataFile().IncRecordCount();
    Table.DataFile().FlushBuffers();  // the record, not yet the header
    Say("written " + std::to_string(number));
    WaitForLine();
    Table.FlushBuffers({.ForceDataHeader = true, .ForceIndexHeader = true});
    locks.UnlockRecord(number);
    locks.WriteUnlockTable();
    Say("ok");
  } else if (Command == "raw-insert") {
    const int32_t number = Table.DataFile().GetNextFreeRecordNumber();
    PutName(Table, number, Name);
    Table.DataFile().IncRecordCount();
    Table.FlushBuffers({.ForceDataHeader = true, .ForceIndexHeader = true});
    Say("ok " + std::to_string(number));
  } else if (Command == "append-unheadered") {
    locks.WriteLockTable();
    const int32_t number = Table.DataFile().IOBlocksUsed() + 2;
    PutName(Table, number - 1, Name);
    PutName(Table, number, Name);
    Table.DataFile().FlushBuffers();
    Say("written " + std::to_string(number));
    while (std::cin.get() != EOF) {
    }
  } else {
    Say("unknown");
  }
}

}  // namespace

int main(int Argc, char** Argv) {
  if (Argc != 3) return 100;
  TEngineInstanceUser instance;
  TDataEngine& engine = instance.Engine();
  engine.Initialize("kelvor.lck");
  engine.SetWriteLockRetries(0);
  engine.SetReadLockRetries(0);
  TDataTable* table = nullptr;
  try {
    TDataSession& session = StartDataSession(engine);
    session.SetLockRetries(0);
    TDataDirectory& database = session.OpenDataDirectory("DB", Argv[1]);
    table = &static_cast<TDataTable&>(database.OpenDataTable(Argv[2], ""));
  } catch (const EKELVOREngineError& e) {
    Say("error " + std::to_string(e.ErrorCode()));
    return 1;
  }
  Say("open");
  for (std::string line; std::getline(std::cin, line);) {
    std::istringstream words(line);
    std::string command, name;
    words >> command >> name;
    try {
      Run(*table, command, name);
    } catch (const EKELVOREngineError& e) {
      Say("error " + std::to_string(e.ErrorCode()));
    }
  }
  return 0;
}
