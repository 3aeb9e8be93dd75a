// Second process for the restructure kill tests: with its own engine it
// alters the table of the restructure tests: Name widened from 20 to 40
// characters (a restructure, mode "widen"); the index ByCode in slot 2 made
// unique, dropping the second record of each pair (mode "unique"); or a
// third index on Anzahl added (an index rebuild in place, mode "index"); or a
// unique index on Code added to the open table, leaving out the second record
// of each pair (an index build, mode "build"). It dies (exit status 9, no clean-up, as a killed process)
// just before its file-system step number <kill> of the kind asked for:
// "name" counts renames and deletions, "write" counts writes; 0 lets every
// step through.
//
//   restructure_helper <folder> <table> <mode> <kind> <kill>
//
// Prints "done" when the alteration is complete. Exit status 0 then, 1 on an
// engine error, 9 when killed, 100 for bad arguments.
#include <iostream>
#include <string>

#include "../tablealter.h"
#include "foundation/database/datasession.h"
#include "foundation/engine/dataengine.h"
#include "foundation/engine/engineerror.h"
#include "foundation/engine/engineinstance.h"
#include "foundation/tests/killstep.h"
#include "foundation/tests/testsupport.h"

using namespace kelvor;

namespace {

void GoOn(void*, uint8_t, const AnsiString&, bool& Continue, bool&) { Continue = true; }

}  // namespace

int main(int Argc, char** Argv) {
  if (Argc != 6) return 100;
  const std::string mode = Argv[3];
  const std::string kind = Argv[4];
  const int kill = std::stoi(Argv[5]);
  if ((mode != "widen" && mode != "unique" && mode != "index" && mode != "build") || (kind != "name" && kind != "write"))
    return 100;
  testing::TKillAtStep killer(kill, kind == "write", kind == "name");
  return RunInOwnEngine(Argv[1], [&](TDataDirectory& Database) {
    if (mode == "build") {
      TIndexDefinition once = testing::RequestAsTableIs(Database, Argv[2]).Table.IndexDefinitions[2];
      TLocalCursor cursor(Database);
      cursor.SetTableName(Argv[2]);
      cursor.SetExclusive(true);
      cursor.OpenCursor();
      cursor.SetDataLostCallback(nullptr, GoOn);
      once.IndexName.Set("ByCodeOnce");
      once.KeyUnique = 1;
      cursor.AddSecondaryIndex(once, {.SendDataLost = true});
      cursor.CloseCursor();
      killer.Done();
      std::cout << "done" << std::endl;
      return 0;
    }
    TAlterTableRequest request = testing::RequestAsTableIs(Database, Argv[2]);
    if (mode == "widen") {
      TFieldDefinition& name = request.Table.FieldDefinitions[1];
      name.Length = 40;
      name.DataSize = 41;
    } else if (mode == "unique") {
      TIndexDefinition& byCode = request.Table.IndexDefinitions[2];
      byCode.KeyUnique = 1;
      byCode.KeySize -= 4;
    } else {
      TIndexDefinition added = request.Table.IndexDefinitions[2];
      added.IndexName.Set("ByCount");
      added.KeyFields[0] = 5;
      request.Table.IndexDefinitions[3] = added;
      request.Table.IndexCount = 3;
    }
    TLocalCursor cursor(Database);
    cursor.SetTableName(Argv[2]);
    cursor.SetExclusive(true);
    cursor.SetDataLostCallback(nullptr, GoOn);
    cursor.AlterTable(request);
    killer.Done();
    std::cout << "done" << std::endl;
    return 0;
  });
}
