// Second process for the lock-file tests: its own engine, its own lock file.
// Every command first reads one line from standard input ("go"), so that a
// test can start several helpers and let them run at the same moment.
//
//   lockfile_helper add <folder> <table>...
//       opens the folder's lock file (a new list comes from the folder's *.dat
//       files), enters each table and prints "<table> <id>" per table
//   lockfile_helper hold <folder> <table> <lock> [slot]
//       takes one lock and prints "held", then keeps it until standard input
//       closes; <lock> is read, write, writetrans, trans, dbtrans or dbwrite;
//       slot fixes the read slot (0..65534)
//   lockfile_helper try <folder> <table> <lock> [slot]
//       one attempt at the lock, released at once
//
// Exit status: 0 on success, 1 when a lock was refused (the engine error code
// is printed as "error <code>"), 100 for bad arguments.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <string>
#include <vector>

#include "foundation/engine/dataengine.h"
#include "foundation/engine/engineerror.h"
#include "foundation/engine/engineinstance.h"
#include "foundation/os/os.h"
#include "foundation/tables/lockfile.h"
#include "foundation/tests/namedlocks.h"

using namespace kelvor;
using kelvor::testing::ReleaseNamedLock;
using kelvor::testing::TakeNamedLock;

namespace {

int Run(int Argc, char** Argv) {
  if (Argc < 4) return 100;
  const std::string command = Argv[1];
  const AnsiString folder = Argv[2];
  std::string go;
  std::getline(std::cin, go);

  TEngineInstanceUser user;
  TDataEngine& engine = user.Engine();
  engine.Initialize("kelvor.lck");

  TLockFileHooks hooks;
  if ((command == "hold" || command == "try") && Argc >= 6) {
    const uint32_t slot = static_cast<uint32_t>(std::strtoul(Argv[5], nullptr, 10));
    hooks.ReadSlot = [slot] { return slot; };
  }
  TLockFileHooksScope hooksScope(hooks);
  if (command == "try") {
    engine.SetReadLockRetries(0);
    engine.SetWriteLockRetries(0);
    engine.SetTransLockRetries(0);
  }

  TDataDirectoryLocks locks(engine, nullptr, folder, false, folder);
  locks.Open([&folder](std::vector<AnsiString>& Names) {
    ListMatchingFiles(Names, folder + "*.dat", false);
  });

  if (command == "add") {
    for (int k = 3; k < Argc; ++k) {
      const TDataTableLocks& table = locks.AddDataTable(Argv[k]);
      std::printf("%s %d\n", Argv[k], table.TableID());
    }
    return 0;
  }
  if (Argc < 5) return 100;
  const std::string lock = Argv[4];
  TDataTableLocks& table = locks.AddDataTable(Argv[3]);
  if (!TakeNamedLock(locks, table, lock)) return 100;
  if (command == "try") {
    ReleaseNamedLock(locks, table, lock);
    return 0;
  }
  if (command != "hold") return 100;
  std::printf("held\n");
  std::fflush(stdout);
  while (std::getchar() != EOF) {
  }
  ReleaseNamedLock(locks, table, lock);
  return 0;
}

}  // namespace

int main(int Argc, char** Argv) {
  try {
    return Run(Argc, Argv);
  } catch (const EKELVOREngineError& e) {
    std::printf("error %u\n", static_cast<unsigned>(e.ErrorCode()));
    return 1;
  }
}
