// Second process for the database component's tests: a program of its own
// with a session component and a database component on the shared folder,
// driven line by line from standard input. Locks are given up after a few
// short tries, so a refusal answers at once.
//
//   databasepeer_helper <folder>
//       prints "ready" once its database is open, then answers each line:
//         start [table...]     starts a transaction (over the listed tables,
//                              else the whole database)
//         commit | rollback    ends it
//         insert <table> <n>   INSERT INTO <table> VALUES (<n>)
//         count <table>        the number of rows of <table>
//         quit                 ends the program
//       with "ok", the count, or "error <engine error code>" (0 for another
//       failure).
//
// Exit status: 0 after quit, 100 for bad arguments.
#include <cstdio>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

#include "components/base/engineerror.h"
#include "components/engine/enginecomponent.h"
#include "components/session/database.h"
#include "components/session/session.h"
#include "components/session/startup.h"
#include "cursor/facade/datacursor.h"
#include "foundation/database/datadirectory.h"
#include "platform/data/core/ansitext.h"
#include "platform/data/core/strings.h"
#include "sql/statement/querystatement.h"

using namespace kelvor;
using namespace kelvor::components;

namespace {

// Runs a statement; the number of rows of its result.
int Run(TDataDirectory& Database, const std::string& Text) {
  TQueryStatement statement(Database);
  statement.SetMaxNumOfRows(-1);
  statement.SetWantLiveResult(false);
  statement.PrepareStatement(Text);
  TDataCursor* result = nullptr;
  AnsiString plan;
  statement.ExecuteStatement(result, 0, {}, nullptr, plan);
  if (result == nullptr) return 0;
  std::vector<uint8_t> record(result->RecordSize());
  int rows = 0;
  result->SetToBegin();
  while (result->GetNextRecord(record.data()) == 0) ++rows;
  return rows;
}

std::string Answer(TKELVORDatabase& Database, const std::string& Line) {
  std::istringstream words(Line);
  std::string command, table;
  words >> command;
  try {
    if (command == "start") {
      platform::TStringList tables;
      while (words >> table) tables.Add(platform::FromAnsi(table));
      Database.StartTransaction(&tables);
    } else if (command == "commit") {
      Database.Commit(true);
    } else if (command == "rollback") {
      Database.Rollback();
    } else if (command == "insert") {
      int value = 0;
      words >> table >> value;
      Run(*Database.Handle(), "INSERT INTO " + table + " VALUES (" + std::to_string(value) + ")");
    } else if (command == "count") {
      words >> table;
      return std::to_string(Run(*Database.Handle(), "SELECT Nr FROM " + table));
    } else {
      return "error 0";
    }
  } catch (const components::EKELVOREngineError& E) {
    return "error " + std::to_string(E.ErrorCode());
  } catch (const std::exception&) {
    return "error 0";
  }
  return "ok";
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) return 100;
  GetDefaultEngine()->SetTableTransLockRetryCount(20);
  GetDefaultEngine()->SetTableWriteLockRetryCount(20);
  TKELVORSession session(nullptr);
  session.SetSessionName(QStringLiteral("Peer"));
  session.SetLockRetryCount(2);
  session.SetLockWaitTime(5);
  TKELVORDatabase database(nullptr);
  database.SetSessionName(QStringLiteral("Peer"));
  database.SetDatabaseName(QStringLiteral("Daten"));
  database.SetDirectory(QString::fromLocal8Bit(argv[1]));
  database.Open();
  std::cout << "ready" << std::endl;
  for (std::string line; std::getline(std::cin, line) && line != "quit";)
    std::cout << Answer(database, line) << std::endl;
  return 0;
}
