// Second process for the table change-detection tests: opens the shared test
// table of a folder with its own engine and changes it as a writer does.
//
//   tablecore_helper blob <folder> <number> <text>
//       writes text into BLOB block number (appending when it is the next
//       one) under the table's write lock, flushes, prints "done"
//
// Exit status: 0 on success, 1 on an engine error, 100 for bad arguments.
#include <iostream>
#include <string>

#include "../tables/tablecore_fixture.h"
#include "foundation/engine/engineerror.h"
#include "foundation/engine/engineinstance.h"

using namespace kelvor;

int main(int Argc, char** Argv) {
  if (Argc != 5 || std::string(Argv[1]) != "blob") return 100;
  try {
    TEngineInstanceUser instance;
    instance.Engine().Initialize("kelvor.lck");
    kelvor::testing::TCoreTable table(instance.Engine(), Argv[2]);
    table.Open();
    table.Locks().WriteLockTable();
    table.PutText(table.FBlob, std::stoi(Argv[3]), Argv[4]);
    table.FlushBuffers({.AdjustBuffers = true});
    table.Locks().WriteUnlockTable();
    std::cout << "done" << std::endl;
  } catch (const EKELVOREngineError& e) {
    std::cout << "error " << e.ErrorCode() << std::endl;
    return 1;
  }
  return 0;
}
