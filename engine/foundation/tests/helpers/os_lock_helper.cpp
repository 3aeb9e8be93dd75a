// Second process for the file-lock tests: its own engine, its own handles.
//
//   os_lock_helper lock <file> <offset> <length>   one lock attempt through a new handle
//   os_lock_helper open <file> shared|exclusive     one open attempt (read-write)
//   os_lock_helper hold <file> <offset> <length>   locks, prints "held", keeps the lock
//                                                  until its standard input closes
//
// Exit status: 0 on success, else the layer's last error number (32 for a conflict),
// or 100 for bad arguments.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "foundation/os/os.h"

using namespace kelvor;

int main(int Argc, char** Argv) {
  if (Argc < 4) return 100;
  const std::string command = Argv[1];
  const AnsiString file = Argv[2];
  if (command == "open") {
    const bool exclusive = std::strcmp(Argv[3], "exclusive") == 0;
    TFile f(OpenFileHandle(file, {.Exclusive = exclusive}));
    return f.IsOpen() ? 0 : LastOSError();
  }
  if (Argc < 5) return 100;
  const int64_t offset = std::strtoll(Argv[3], nullptr, 10);
  const int64_t length = std::strtoll(Argv[4], nullptr, 10);
  TFile f(OpenFileHandle(file, {}));
  if (!f.IsOpen()) return LastOSError();
  if (!LockFileRange(f.Handle(), offset, length)) return LastOSError();
  if (command == "lock") return 0;
  if (command != "hold") return 100;
  std::printf("held\n");
  std::fflush(stdout);
  while (std::getchar() != EOF) {
  }
  return 0;
}
