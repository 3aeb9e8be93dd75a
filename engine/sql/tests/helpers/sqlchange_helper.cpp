// Second process for the data-change tests: with its own engine it changes
// one shared table through SQL statements, retrying a statement that another
// process's locks refused, as a user would.
//
// The table t: owner, seq (the primary key), v (integer), flag (boolean).
//
//   sqlchange_helper <folder> <owner> <rows>
//       inserts rows seq 1 to <rows> of its owner (v 0, flag FALSE), one
//       INSERT each, prints "inserted" and waits for a line on standard
//       input; then, each statement with interim commits where it may run
//       while the other process works on the same rows:
//         its rows get v 1;
//         every row of an even seq (of every owner) gets flag TRUE;
//         its rows of a seq divisible by 3 are deleted;
//         its rows of seq up to 10 are copied to seq + 1000 (all or none);
//       and prints "end". Every statement can run again with the same end
//       result, so a retry after a refusal neither loses nor doubles a row.
//
// Exit status: 0 on success, 1 on an engine error, 100 for bad arguments.
#include <iostream>
#include <string>

#include "foundation/database/datasession.h"
#include "foundation/engine/dataengine.h"
#include "foundation/engine/engineerror.h"
#include "foundation/engine/engineinstance.h"
#include "foundation/engine/errors.h"
#include "foundation/tests/testsupport.h"
#include "sql/statement/querystatement.h"

using namespace kelvor;

namespace {

// Refusals that go away when the other process is done.
bool Busy(uint16_t Code) {
  switch (Code) {
    case KELVOR_KEYORRECDELETED:
    case KELVOR_LOCKREADLOCK:
    case KELVOR_LOCKWRITELOCK:
    case KELVOR_READLOCK:
    case KELVOR_WRITELOCK:
    case KELVOR_TRANSLOCK:
    case KELVOR_LOCKED:
    case KELVOR_RECLOCKFAILED: return true;
    default: return false;
  }
}

// Runs Text until it is not refused; a key violation on a second attempt
// means the first one's row got in.
void Run(TDataDirectory& Database, const std::string& Text) {
  for (int attempt = 0;; ++attempt) {
    try {
      TQueryStatement statement(Database);
      statement.PrepareStatement(Text);
      TDataCursor* result = nullptr;
      AnsiString plan;
      statement.ExecuteStatement(result, 0, {}, nullptr, plan);
      return;
    } catch (const EKELVOREngineError& E) {
      if (attempt > 0 && E.ErrorCode() == KELVOR_KEYVIOL && Text.rfind("INSERT", 0) == 0) return;
      if (!Busy(E.ErrorCode()) || attempt >= 1000) throw;
    }
  }
}

}  // namespace

int main(int Argc, char** Argv) {
  if (Argc < 4) return 100;
  const std::string owner = Argv[2];
  const int rows = std::stoi(Argv[3]);
  try {
    TEngineInstanceUser instance;
    TDataEngine& engine = instance.Engine();
    engine.Initialize("kelvor.lck");
    TDataDirectory& database = StartSharingSession(engine).OpenDataDirectory("DB", Argv[1]);
    for (int seq = 1; seq <= rows; ++seq) {
      Run(database, "INSERT INTO t VALUES (" + owner + ", " + std::to_string(seq) + ", 0, FALSE)");
    }
    std::cout << "inserted" << std::endl;
    std::string line;
    if (!std::getline(std::cin, line)) return 0;
    Run(database, "UPDATE t SET v = 1 WHERE owner = " + owner + " AND v = 0 COMMIT INTERVAL 7");
    Run(database, "UPDATE t SET flag = TRUE WHERE seq MOD 2 = 0 AND flag = FALSE COMMIT INTERVAL 5");
    Run(database, "DELETE FROM t WHERE owner = " + owner + " AND seq MOD 3 = 0 COMMIT INTERVAL 4");
    Run(database, "INSERT INTO t SELECT owner, seq + 1000, v, flag FROM t WHERE owner = " + owner +
                      " AND seq <= 10");
    std::cout << "end" << std::endl;
  } catch (const std::exception& E) {
    std::cout << "error " << E.what() << std::endl;
    return 1;
  }
  return 0;
}
