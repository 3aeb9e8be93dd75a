// Second process for the cursor tests: with its own engine it opens a table
// of a folder through a cursor (shared, not exclusive) and either adds
// records under the table's write lock, or reports how many records its
// cursor sees after a refresh.
//
//   cursor_helper <folder> <table> insert <first> <count>
//       adds records Nr = first .. first + count - 1, Text "K" + Nr (six
//       digits), with their keys in every index; prints "done"
//   cursor_helper <folder> <table> count
//       prints the record count its cursor sees
//
// Exit status: 0 on success, 1 on an engine error, 100 for bad arguments.
#include <cstdio>
#include <iostream>
#include <string>

#include "../tablewriter.h"
#include "foundation/database/datasession.h"
#include "foundation/engine/dataengine.h"
#include "foundation/engine/engineerror.h"
#include "foundation/engine/engineinstance.h"

using namespace kelvor;

int main(int argc, char** argv) {
  if (argc < 4) return 100;
  const std::string action = argv[3];
  try {
    TEngineInstanceUser instance;
    TDataEngine& engine = instance.Engine();
    engine.Initialize("kelvor.lck");
    TDataDirectory& database = StartDataSession(engine).OpenDataDirectory("DB", argv[1], false, false, false);
    auto* cursor = new TDataCursor(database);  // the database frees it
    cursor->SetTableName(argv[2]);
    cursor->OpenCursor();
    if (action == "insert" && argc == 6) {
      const int first = std::stoi(argv[4]);
      const int count = std::stoi(argv[5]);
      cursor->WriteLockTable();
      for (int value = first; value < first + count; ++value) {
        char text[16];
        std::snprintf(text, sizeof text, "K%06d", value);
        testing::TRecordImage image(*cursor);
        image.SetInteger(1, value).SetString(2, text);
        testing::InsertRecord(*cursor, image);
      }
      cursor->FlushBuffers(true, false, false, false, false);
      cursor->WriteUnlockTable();
      std::cout << "done" << std::endl;
    } else if (action == "count") {
      cursor->Refresh();
      std::cout << cursor->RecordCount() << std::endl;
    } else {
      return 100;
    }
    cursor->CloseCursor();
  } catch (const EKELVOREngineError& e) {
    std::cout << "error " << e.ErrorCode() << std::endl;
    return 1;
  }
  return 0;
}
