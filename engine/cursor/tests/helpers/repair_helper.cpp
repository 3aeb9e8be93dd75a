// Second process for the repair tests: with its own engine it opens a table
// made like the tests' booking table through a shared cursor and inserts one
// booking (Nr 100, a memo of several BLOB blocks). It dies (exit status 9, no
// clean-up, as a killed one) just before its write number <kill> of any
// table file; 0 lets every write through.
//
//   repair_helper <folder> <table> <kill>
//
// Prints "done" when the booking was written, "error <code>" on an engine
// error. Exit status 0, 1 on an engine error, 9 when killed, 100 for bad
// arguments.
#include <unistd.h>

#include <iostream>
#include <memory>
#include <string>

#include "../repairbookings.h"
#include "foundation/database/datasession.h"
#include "foundation/engine/dataengine.h"
#include "foundation/engine/engineerror.h"
#include "foundation/engine/engineinstance.h"
#include "foundation/os/os.h"
#include "foundation/tests/testsupport.h"

using namespace kelvor;

int main(int Argc, char** Argv) {
  if (Argc != 4) return 100;
  const int kill = std::stoi(Argv[3]);
  return RunInOwnEngine(Argv[1], [&](TDataDirectory& Database) {
    const std::unique_ptr<TLocalCursor> ownCursor = testing::OpenSharedCursor(Database, Argv[2]);
    TLocalCursor& cursor = *ownCursor;
    int writes = 0;
    TOSHooksScope hooks(TOSHooks{.FileFault = [&](TFileTransfer Transfer, int32_t, int64_t, int32_t) {
      if (Transfer == TFileTransfer::Write && ++writes == kill) _exit(9);
      return TFileFault{};
    }});
    testing::AddBooking(cursor, 100, "Nachzuegler", 1000, std::string(1500, 'n'));
    std::cout << "done" << std::endl;
    return 0;
  });
}
