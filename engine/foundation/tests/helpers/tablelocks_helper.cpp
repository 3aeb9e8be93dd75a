// Second process for the table-lock tests: its own engine holds a lock in a
// table's data file until standard input closes.
//
//   tablelocks_helper record <datafile> <number>   holds one record lock
//   tablelocks_helper table <datafile>             holds the whole-table lock
//
// Prints "held" once the lock is taken. Exit status: 0 after releasing it,
// 1 when the lock was refused, 100 for bad arguments.
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <string>

#include "foundation/engine/dataengine.h"
#include "foundation/engine/engineinstance.h"
#include "foundation/files/enginefile.h"
#include "foundation/tables/lockfile.h"

using namespace kelvor;

int main(int Argc, char** Argv) {
  if (Argc < 3) return 100;
  const std::string what = Argv[1];
  TEngineInstanceUser instance;
  instance.Engine().Initialize("kelvor.lck");
  TEngineFile file(instance.Engine());
  file.SetFileName(Argv[2]);
  file.OpenFile();
  TDataFileLocks locks(file, TLockLayout(instance.Engine()));
  bool held = false;
  if (what == "record" && Argc == 4) {
    held = locks.LockRecord(std::atoi(Argv[3]));
  } else if (what == "table") {
    held = locks.LockTable();
  } else {
    return 100;
  }
  if (!held) return 1;
  std::cout << "held" << std::endl;
  std::string line;
  while (std::getline(std::cin, line)) {
  }
  if (what == "record") locks.UnlockRecord(std::atoi(Argv[3]));
  else locks.UnlockTable();
  return 0;
}
