// Another workstation in a process of its own for the tests: the data
// module of workstation_helper (the administrator) on a data folder, or with
// the control table on a base folder (Mode "--base"), asked one line at a
// time (the helper's head comment lists what it answers).
#pragma once

#include <chrono>
#include <string>

#include <QString>
#include <QTemporaryDir>

#include "foundation/tests/process_helper.h"

namespace quib::testing {

class TWorkstationProcess {
 public:
  explicit TWorkstationProcess(const QString& Folder, const char* Mode = "--folder")
      : FHelper("workstation_helper", {FWork.path().toStdString(), Mode, Folder.toStdString()}),
        FReady(FHelper.ReadLine(std::chrono::seconds(60)).value_or("")) {}
  ~TWorkstationProcess() {
    FHelper.CloseInput();
    FHelper.Wait();
  }
  TWorkstationProcess(const TWorkstationProcess&) = delete;
  TWorkstationProcess& operator=(const TWorkstationProcess&) = delete;

  bool Ready() const { return FReady == "ready"; }
  // The helper's answer to Line.
  std::string Ask(const std::string& Line) {
    FHelper.Send(Line);
    return FHelper.ReadLine(std::chrono::seconds(60)).value_or("no answer");
  }

 private:
  QTemporaryDir FWork;
  kelvor::testing::THelper FHelper;
  std::string FReady;
};

}  // namespace quib::testing
