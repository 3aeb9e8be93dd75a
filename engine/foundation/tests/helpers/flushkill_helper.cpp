// Second process for the kill tests of a table flush: with its own engine it
// opens a table made by the tests' BookingTable() and, under the write lock,
// inserts a record together with a new BLOB block and a new index page, so
// that one flush writes into all three files. The process dies (exit status
// 9, no clean-up, as a killed one) just before its write number <kill> of any
// file; 0 lets every write through. With "kept" the same change is flushed
// once before, uncounted, so that the counted flush writes the journal its
// database kept from that commit.
//
//   flushkill_helper <folder> <table> <kill> [kept]
//
// Prints "done" when the insert was written. Exit status 0 then, 1 on an
// engine error, 9 when killed, 100 for bad arguments.
#include <unistd.h>

#include <iostream>
#include <string>

#include "../database/flushchange.h"
#include "foundation/database/datadirectory.h"
#include "foundation/database/datasession.h"
#include "foundation/engine/dataengine.h"
#include "foundation/engine/engineerror.h"
#include "foundation/engine/engineinstance.h"
#include "foundation/os/os.h"
#include "foundation/tests/testsupport.h"

using namespace kelvor;

int main(int Argc, char** Argv) {
  if (Argc != 4 && !(Argc == 5 && std::string(Argv[4]) == "kept")) return 100;
  const int kill = std::stoi(Argv[3]);
  int writes = 0;
  bool counting = Argc == 4;
  TOSHooksScope hooks(TOSHooks{.FileFault = [&](TFileTransfer Transfer, int32_t, int64_t, int32_t) {
    if (counting && Transfer == TFileTransfer::Write && ++writes == kill) _exit(9);
    return TFileFault{};
  }});
  return RunInOwnEngine(Argv[1], [&](TDataDirectory& Database) {
    auto& table = static_cast<TDataTable&>(Database.OpenDataTable(Argv[2], ""));
    table.Locks().WriteLockTable();
    if (!counting) {
      testing::ChangeAllThreeFiles(table);
      table.FlushBuffers();
      counting = true;
    }
    testing::ChangeAllThreeFiles(table);
    table.FlushBuffers();
    table.Locks().WriteUnlockTable();
    Database.CloseDataTable(&table);
    std::cout << "done" << std::endl;
    return 0;
  });
}
