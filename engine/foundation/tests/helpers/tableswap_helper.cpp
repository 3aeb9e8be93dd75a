// Second process for the kill tests of table file swaps and renames: with its
// own engine it swaps the closed table <staged> in as <table> (mode "replace",
// or "keep" to keep the old files as backups), or renames <table> to
// <staged> (mode "rename"), or rewrites the index of <table> in place between
// an index backup and its end, as an index rebuild does (mode "rebuild";
// <staged> unused). It dies (exit status 9, no clean-up, as a killed
// process) just before its file-system step number <kill>: a rename, a
// deletion or a write; 0 lets every step through.
//
//   tableswap_helper <folder> <mode> <table> <staged> <kill>
//
// Prints "done" when the swap or rename is complete. Exit status 0 then, 1 on
// an engine error, 9 when killed, 100 for bad arguments.
#include <iostream>
#include <stdexcept>
#include <string>

#include "foundation/database/datadirectory.h"
#include "foundation/database/datasession.h"
#include "foundation/database/datatable.h"
#include "foundation/engine/dataengine.h"
#include "foundation/engine/engineerror.h"
#include "foundation/engine/engineinstance.h"
#include "foundation/tests/killstep.h"
#include "foundation/tests/testsupport.h"

using namespace kelvor;

namespace {

// Writes a new index page in place, under the index backup.
void RebuildIndex(TDataDirectory& Database, const AnsiString& Name) {
  auto& table = static_cast<TDataTable&>(Database.OpenDataTable(Name, "", {.IsExclusive = true}));
  table.InternalBackupIndex(Database);
  THeldBlock<TPage> page;
  if (!table.GetPage(nullptr, 0, table.IndexFile().IOBlocksUsed() + 1, page)) throw std::logic_error("page not got");
  page->SetIsDirty(true);
  page.Release();
  table.FlushBuffers({.ForceIndexHeader = true});
  table.InternalRestoreIndex(Database, true, false);
  Database.CloseDataTable(&table);
}

}  // namespace

int main(int Argc, char** Argv) {
  if (Argc != 6) return 100;
  const std::string mode = Argv[2];
  const int kill = std::stoi(Argv[5]);
  testing::TKillAtStep killer(kill, true, true);
  return RunInOwnEngine(Argv[1], [&](TDataDirectory& Database) {
    if (mode == "rename")
      Database.RenameDataTable(Argv[3], Database, Argv[4], false);
    else if (mode == "rebuild")
      RebuildIndex(Database, Argv[3]);
    else if (mode == "replace" || mode == "keep")
      Database.ReplaceTableFiles(Argv[4], Argv[3], mode == "keep");
    else
      return 100;
    killer.Done();
    std::cout << "done" << std::endl;
    return 0;
  });
}
