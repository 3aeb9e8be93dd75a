// Second process for the tests of staged tables: with its own engine it
// repairs <table> rebuilding every index (mode "repair") or optimises it
// keeping the backups (mode "optimize"), and dies (exit status 9, no
// clean-up, as a killed process) just before its file-system step number
// <kill> of the kind asked for: "write" counts writes, "name" renames and
// deletions; 0 lets every step through. Mode "pause" optimises too, but at
// its first progress report (the staged table made, its journal held)
// prints "paused" and waits for a line on its standard input. Mode
// "restore" restores <table> from the backup file "sicherung.bak" in
// <folder>.
//
//   maintenance_helper <folder> <table> <mode> <kind> <kill>
//
// Prints "done" when the run is complete. Exit status 0 then, 1 on an engine
// error, 9 when killed, 100 for bad arguments.
#include <iostream>
#include <string>

#include "cursor/facade/localcursor.h"
#include "foundation/database/datasession.h"
#include "foundation/engine/dataengine.h"
#include "foundation/engine/engineerror.h"
#include "foundation/engine/engineinstance.h"
#include "foundation/tests/killstep.h"
#include "foundation/tests/testsupport.h"

using namespace kelvor;

namespace {

void PauseOnce(void* Paused, uint16_t /*PercentDone*/) {
  bool& paused = *static_cast<bool*>(Paused);
  if (paused) return;
  paused = true;
  std::cout << "paused" << std::endl;
  std::string line;
  std::getline(std::cin, line);
}

}  // namespace

int main(int Argc, char** Argv) {
  if (Argc != 6) return 100;
  const std::string mode = Argv[3];
  const std::string kind = Argv[4];
  const int kill = std::stoi(Argv[5]);
  if ((mode != "repair" && mode != "optimize" && mode != "pause" && mode != "restore") ||
      (kind != "name" && kind != "write"))
    return 100;
  testing::TKillAtStep killer(kill, kind == "write", kind == "name");
  return RunInOwnEngine(Argv[1], [&](TDataDirectory& Database) {
    if (mode == "restore") {
      if (!Database.Restore(AnsiString(Argv[1]) + "sicherung.bak", {Argv[2]}, false, false)) return 1;
      killer.Done();
      std::cout << "done" << std::endl;
      return 0;
    }
    TLocalCursor cursor(Database);
    cursor.SetTableName(Argv[2]);
    cursor.SetExclusive(true);
    bool paused = false;
    if (mode == "pause") cursor.SetProgressCallback(&paused, PauseOnce);
    if (mode == "repair")
      cursor.RepairTable({.VerifyOnly = false, .ForceIndexRebuild = true});
    else
      cursor.OptimizeTable("", false, false);
    killer.Done();
    std::cout << "done" << std::endl;
    return 0;
  });
}
