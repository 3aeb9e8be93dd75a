// A second workstation for the dataset tests: its own engine (through the
// component layer's default session and a database component) opens the
// folder given as argument and walks, edits and posts the customer table
// "Kunden" by commands on its standard input, one reply line each:
//   edit <nr>   moves to customer nr and starts an edit: "ok" or "error <code>"
//   set <name>  writes the name of the record being edited: "ok"
//   post, cancel, refresh: "ok" or "error <code>"
//   name <nr>   the stored name of customer nr as the dataset shows it
//   quit
// It prints "ready" once the table is open. Refused lock requests give up
// after two tries 20 ms apart.
#include <cstdio>
#include <iostream>
#include <string>

#include "../tabledataset.h"
#include "components/base/engineerror.h"
#include "components/session/database.h"
#include "components/session/session.h"
#include "components/session/startup.h"
#include "foundation/database/datasession.h"
#include "platform/data/core/ansitext.h"

using namespace kelvor;
using namespace kelvor::components;

namespace {

bool GoToNr(platform::TDataSet& DataSet, int Nr) {
  for (DataSet.First(); !DataSet.Eof(); DataSet.Next())
    if (DataSet.FieldByName("Nr")->AsInteger() == Nr) return true;
  return false;
}

template <class TAction>
std::string Reply(TAction&& Action) {
  try {
    return Action();
  } catch (const components::EKELVOREngineError& E) {
    return "error " + std::to_string(E.ErrorCode());
  } catch (const std::exception& E) {
    return std::string("error -1 ") + E.what();
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) return 2;
  TKELVORSession* session = GetDefaultSession();
  session->SetLockRetryCount(2);
  session->SetLockWaitTime(20);
  TKELVORDatabase database(nullptr);
  database.SetSessionName(session->SessionName());
  database.SetDatabaseName(QStringLiteral("DB"));
  database.SetDirectory(platform::FromAnsi(argv[1]));
  database.Open();
  testing::TTableDataSet kunden(*database.Handle(), "Kunden");
  kunden.Open();
  std::printf("ready\n");
  std::fflush(stdout);
  for (std::string line; std::getline(std::cin, line);) {
    const std::string command = line.substr(0, line.find(' '));
    const std::string argument = line.size() > command.size() ? line.substr(command.size() + 1) : std::string();
    if (command == "quit") break;
    const std::string reply = Reply([&]() -> std::string {
      if (command == "edit") {
        if (!GoToNr(kunden, std::stoi(argument))) return "missing";
        kunden.Edit();
      } else if (command == "set") {
        kunden.FieldByName("Name")->SetAsString(platform::FromAnsi(argument));
      } else if (command == "post") {
        kunden.Post();
      } else if (command == "cancel") {
        kunden.Cancel();
      } else if (command == "refresh") {
        kunden.Refresh();
      } else if (command == "name") {
        if (!GoToNr(kunden, std::stoi(argument))) return "missing";
        return platform::ToAnsi(kunden.FieldByName("Name")->AsString());
      } else {
        return "unknown";
      }
      return "ok";
    });
    std::printf("%s\n", reply.c_str());
    std::fflush(stdout);
  }
  kunden.Close();
  return 0;
}
