// Second process for the killed-change tests: with its own engine it runs one
// data change with interim commits on a shared table and reports each row it
// reaches, so that the test can kill it at a point of its choosing while it
// runs on.
//
//   sqlkill_helper <folder> <statement>
//       runs the statement, printing "row N" (flushed) each time the change
//       reaches its N-th row: the interim commits of the rows before N are
//       then done. Prints "end" when the statement is done.
//
// Exit status: 0 on success, 1 on an engine error, 100 for bad arguments.
#include <iostream>
#include <string>

#include "foundation/database/datasession.h"
#include "foundation/engine/dataengine.h"
#include "foundation/engine/engineinstance.h"
#include "sql/statement/querystatement.h"

using namespace kelvor;

namespace {

void ReportRow(void* Data, uint16_t, bool&) {
  auto& rows = *static_cast<int*>(Data);
  std::cout << "row " << ++rows << std::endl;
}

}  // namespace

int main(int Argc, char** Argv) {
  if (Argc < 3) return 100;
  try {
    TEngineInstanceUser instance;
    TDataEngine& engine = instance.Engine();
    engine.Initialize("kelvor.lck");
    TDataSession& session = StartDataSession(engine);
    // A progress step below 1 percent: every row is reported.
    session.SetProgress(1000);
    TDataDirectory& database = session.OpenDataDirectory("DB", Argv[1]);
    TQueryStatement statement(database);
    statement.PrepareStatement(Argv[2]);
    int rows = 0;
    statement.SetAbortProgressCallback(&rows, &ReportRow);
    TDataCursor* result = nullptr;
    AnsiString plan;
    statement.ExecuteStatement(result, 0, {}, nullptr, plan);
    std::cout << "end" << std::endl;
  } catch (const std::exception& E) {
    std::cout << "error " << E.what() << std::endl;
    return 1;
  }
  return 0;
}
