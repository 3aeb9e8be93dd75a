// Second process for the shared-table tests: with its own engine it opens a
// table of a folder and rewrites the first bytes of record 1's first field
// under the table's write lock, as a cursor's update does.
//
//   datatable_helper <folder> <table> <text>
//
// Prints "done". Exit status: 0 on success, 1 on an engine error, 100 for bad
// arguments.
#include <cstring>
#include <iostream>
#include <string>

#include "foundation/database/datadirectory.h"
#include "foundation/database/datasession.h"
#include "foundation/database/datatable.h"
#include "foundation/engine/dataengine.h"
#include "foundation/engine/engineerror.h"
#include "foundation/engine/engineinstance.h"
#include "foundation/tests/testsupport.h"

using namespace kelvor;

int main(int Argc, char** Argv) {
  if (Argc != 4) return 100;
  return RunInOwnEngine(Argv[1], [&](TDataDirectory& Database) {
    auto& table = static_cast<TDataTable&>(Database.OpenDataTable(Argv[2], ""));
    table.Locks().WriteLockTable();
    THeldBlock<TRecord> record;
    if (!table.DataFile().GetRecord(nullptr, 1, false, rdNone, record)) return 2;
    const std::string text = Argv[3];
    std::memcpy(record->Buffer() + 26, text.data(), text.size());
    record->SetIsDirty(true);
    record.Release();
    table.FlushBuffers();
    table.Locks().WriteUnlockTable();
    Database.CloseDataTable(&table);
    std::cout << "done" << std::endl;
    return 0;
  });
}
