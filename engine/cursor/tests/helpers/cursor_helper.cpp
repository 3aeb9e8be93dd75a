// Second process for the cursor tests: with its own engine it opens a table
// of a folder through a cursor (shared, not exclusive) and adds
// or deletes records under the table's write lock, or reports how many records its
// cursor sees after a refresh.
//
//   cursor_helper <folder> <table> insert <first> <count>
//       adds records Nr = first .. first + count - 1, Text "K" + Nr (six
//       digits), with their keys in every index; prints "done"
//   cursor_helper <folder> <table> delete <nr>...
//       removes the records with these Nr values and their keys; prints "done"
//   cursor_helper <folder> <table> count
//       prints the record count its cursor sees
//
// Exit status: 0 on success, 1 on an engine error, 100 for bad arguments.
#include <cstdio>
#include <cstring>
#include <iostream>
#include <memory>
#include <string>

#include "../tablewriter.h"
#include "foundation/database/datasession.h"
#include "foundation/engine/dataengine.h"
#include "foundation/engine/engineerror.h"
#include "foundation/engine/engineinstance.h"
#include "foundation/tests/testsupport.h"

using namespace kelvor;

int main(int Argc, char** Argv) {
  if (Argc < 4) return 100;
  const std::string action = Argv[3];
  return RunInOwnEngine(Argv[1], [&](TDataDirectory& Database) {
    const std::unique_ptr<TLocalCursor> cursor = testing::OpenSharedCursor(Database, Argv[2]);
    if (action == "insert" && Argc == 6) {
      const int first = std::stoi(Argv[4]);
      const int count = std::stoi(Argv[5]);
      cursor->WriteLockTable();
      for (int value = first; value < first + count; ++value) {
        char text[16];
        std::snprintf(text, sizeof text, "K%06d", value);
        testing::TRecordImage image(*cursor);
        image.SetInteger(1, value).SetString(2, text);
        testing::InsertRecord(*cursor, image);
      }
      cursor->FlushBuffers();
      cursor->WriteUnlockTable();
      std::cout << "done" << std::endl;
    } else if (action == "delete" && Argc > 4) {
      // Each record whose Nr is given goes, with its keys.
      cursor->WriteLockTable();
      for (int arg = 4; arg < Argc; ++arg) {
        const int32_t value = std::stoi(Argv[arg]);
        const int32_t offset = cursor->GetPhysicalFieldDefinition(1)->Offset;
        for (int32_t number = 1; number <= cursor->PhysicalRecordsUsed(); ++number) {
          TPinnedRecord record;
          if (!cursor->FetchRecord(number, false, rdNone, record, false)) return 1;
          int32_t nr = 0;
          std::memcpy(&nr, record->Buffer() + offset + 1, sizeof nr);
          const bool match = record->Status() == rsActive && record->Buffer()[offset] != 0 && nr == value;
          record.Release();
          if (match) testing::DeleteRecord(*cursor, number);
        }
      }
      cursor->FlushBuffers();
      cursor->WriteUnlockTable();
      std::cout << "done" << std::endl;
    } else if (action == "count") {
      cursor->Refresh();
      std::cout << cursor->RecordCount() << std::endl;
    } else {
      return 100;
    }
    cursor->CloseCursor();
    return 0;
  });
}
