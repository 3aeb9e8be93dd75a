// Second process for the tests of a commit killed part-way: with its own
// engine it runs the two-table transaction of transfertables.h through
// shared cursors and commits it. It dies (exit status 9, no clean-up, as a
// killed one) just before the commit's write number <kill> of any file, or
// with "torn" in the middle of it: half of that write reaches the file, and
// the process dies at its next transfer of any file (as a power cut or a
// kill inside one write would leave it). 0 lets every write through and
// reports how many there were.
//
//   commitkill_helper <folder> <kill> [torn]
//
// Prints "writes <n>" and "done" when the commit ended, "error <code>" on
// an engine error. Exit status 0, 1 on an engine error, 9 when killed, 100
// for bad arguments.
#include <unistd.h>

#include <iostream>
#include <memory>
#include <string>

#include "../transfertables.h"
#include "foundation/os/os.h"

using namespace kelvor;

int main(int Argc, char** Argv) {
  if (Argc != 3 && !(Argc == 4 && std::string(Argv[3]) == "torn")) return 100;
  const int kill = std::stoi(Argv[2]);
  const bool torn = Argc == 4;
  return RunInOwnEngine(Argv[1], [&](TDataDirectory& Database) {
    const std::unique_ptr<TLocalCursor> ownAccounts = kelvor::testing::OpenSharedCursor(Database, "Konten");
    TLocalCursor& accounts = *ownAccounts;
    const std::unique_ptr<TLocalCursor> ownItems = kelvor::testing::OpenSharedCursor(Database, "Posten");
    TLocalCursor& items = *ownItems;
    kelvor::testing::transfer::ChangeTables(Database, accounts, items);
    int writes = 0;
    bool tearing = false;
    TOSHooksScope hooks(TOSHooks{.FileFault = [&](TFileTransfer Transfer, int32_t, int64_t, int32_t Count) {
      TFileFault fault;
      if (tearing) _exit(9);
      if (Transfer != TFileTransfer::Write || ++writes != kill) return fault;
      if (!torn) _exit(9);
      tearing = true;
      fault.MaxCount = Count / 2;
      return fault;
    }});
    Database.CommitTransaction();
    std::cout << "writes " << writes << std::endl << "done" << std::endl;
    return 0;
  });
}
