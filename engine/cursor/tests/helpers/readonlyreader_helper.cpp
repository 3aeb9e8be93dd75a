// Second process for the tests of a reader that may only read the tables'
// folder: run by the superuser, it first takes the user and group "nobody"
// (65534), so that the system, not the engine, refuses every write into the
// folder; then, with its own engine, it reads both tables of transfertables.h
// through shared cursors.
//
//   readonlyreader_helper <folder>
//
// Prints "writable" when it could still make a file in the folder, else
// "state <before|after|torn>" or "error <code>" on an engine error. Exit
// status 0, 1 on an engine error, 2 when the rights could not be dropped or
// the folder stayed writable, 100 for bad arguments.
#include <fcntl.h>
#include <grp.h>
#include <unistd.h>

#include <iostream>
#include <memory>
#include <string>

#include "../transfertables.h"

using namespace kelvor;

int main(int Argc, char** Argv) {
  if (Argc != 2) return 100;
  const std::string folder = Argv[1];
  constexpr uid_t kNobody = 65534;
  if (geteuid() == 0 && (setgroups(0, nullptr) != 0 || setgid(kNobody) != 0 || setuid(kNobody) != 0)) return 2;
  const std::string probe = folder + "probe.tmp";
  const int fd = open(probe.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0644);
  if (fd >= 0) {
    close(fd);
    unlink(probe.c_str());
    std::cout << "writable" << std::endl;
    return 2;
  }
  return RunInOwnEngine(folder, [&](TDataDirectory& Database) {
    const std::unique_ptr<TLocalCursor> accounts = kelvor::testing::OpenSharedCursor(Database, "Konten");
    const std::unique_ptr<TLocalCursor> items = kelvor::testing::OpenSharedCursor(Database, "Posten");
    std::cout << "state " << kelvor::testing::transfer::StateName(kelvor::testing::transfer::States(*accounts, *items))
              << (Database.ReadOnly() ? "" : " (writable)") << std::endl;
    return 0;
  });
}
