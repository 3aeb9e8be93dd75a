// What the shell's and the login's tests share: stand-ins for the dialogs,
// the task dialog, the desktop and the clock, and a fixture that opens a
// first-run data folder (control table and database) with the data module
// under a main window.
#pragma once

#include <gtest/gtest.h>

#include <deque>
#include <memory>
#include <vector>

#include <QApplication>
#include <QTemporaryDir>
#include <QTimer>

#include "app/common/appglobals.h"
#include "app/data/datamodule.h"
#include "app/shell/mainform.h"
#include "components/engine/engineinstance.h"
#include "app/shell/tests/datafolder.h"
#include "app/shell/tests/filebytes.h"
#include "platform/base/application.h"
#include "platform/base/clock.h"
#include "platform/base/messagedialog.h"
#include "platform/base/shell.h"
#include "platform/base/taskdialog.h"

namespace quib::testing {

namespace kp = kelvor::platform;

class TRecordingMessages : public kp::TMessageDialogs {
 public:
  int Show(const kp::TMessageDialogRequest& Request) override {
    Texts.push_back(Request.Text);
    if (Answers.empty()) return kp::mrOk;
    const int answer = Answers.front();
    Answers.pop_front();
    return answer;
  }
  std::vector<QString> Texts;
  std::deque<int> Answers;  // none left: OK
};

class TRecordingTasks : public kp::TTaskDialogs {
 public:
  int Execute(const kp::TTaskDialogRequest& Request) override {
    Requests.push_back(Request);
    if (Answers.empty()) return kp::mrOk;
    const int answer = Answers.front();
    Answers.pop_front();
    return answer;
  }
  std::vector<kp::TTaskDialogRequest> Requests;
  std::deque<int> Answers;
};

class TRecordingShell : public kp::TShell {
 public:
  bool OpenDocument(const QString& FileName) override {
    Opened.push_back(FileName);
    return false;
  }
  std::vector<QString> Opened;
};

// A clock that only moves when the program waits: each sleep advances it by
// the time asked, at least 10 ms.
class TWaitingClock : public kp::TClock {
 public:
  uint32_t TickCount() override { return Now; }
  void Sleep(uint32_t Milliseconds) override { Now += Milliseconds < 10 ? 10 : Milliseconds; }
  uint32_t Now = 7;
};

class TShellTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(FBase.isValid());
    MakeDataFolder(BaseFolder());
    // The data module sets the engine up afresh.
    kelvor::components::GetEngineInstance()->SetActive(false);
    FModule = std::make_unique<Tdm>(nullptr);
    FMain = std::make_unique<TfrmMain>();
    // The program's folder is the test's, not the build folder.
    AppGlobals.Folders.HomeDir = FBase.path() + QStringLiteral("/");
    AppGlobals.Folders.HilfeDir = AppGlobals.Folders.HomeDir + QStringLiteral("Hilfe/");
    AppGlobals.IFiles.QuibIni = AppGlobals.Folders.HomeDir + QStringLiteral("Quib.prm");
    AppGlobals.Folders.SysFileDir = BaseFolder() + QStringLiteral("/");
    SetDataFolders(AppGlobals.Folders);
    kp::SetMainForm(FMain.get());
    FMain->show();
    dm->tblSys.SetDatabaseName(AppGlobals.Folders.SysFileDir);
    dm->tblSys.SetTableName(kControlFileName);
    dm->tblSys.Open();
    dm->DataBaseOpen();
  }
  void TearDown() override {
    FMain.reset();
    kp::SetMainForm(nullptr);
    FModule.reset();
    kelvor::components::GetEngineInstance()->SetActive(false);
  }

  // A query of the program's database.
  static std::unique_ptr<kelvor::components::TKELVORQuery> MainQuery(const QString& Text) {
    auto query = std::make_unique<kelvor::components::TKELVORQuery>(nullptr);
    query->SetSessionName(QStringLiteral("MainSession"));
    query->SetDatabaseName(QStringLiteral("MainBase"));
    query->SetSQLText(Text);
    return query;
  }
  static void Sql(const QString& Text) { MainQuery(Text)->ExecSQL(); }
  static int Count(const QString& Text) {
    auto query = MainQuery(Text);
    query->Open();
    return query->Fields()[0]->AsInteger();
  }

  // The built-in administrator "Admin" (user 1 of a first-run folder)
  // logged in, as the administrators' pages need.
  static void LogInAsAdmin() {
    AppGlobals.Benutzer.ID = 1;
    AppGlobals.Benutzer.IsAdmin = true;
    AppGlobals.Benutzer.LoggedIn = true;
  }

  // The program's folder is FBase, the base folder of the data below it.
  QString BaseFolder() const { return FBase.filePath(QStringLiteral("Basis")); }

  QTemporaryDir FBase;
  std::unique_ptr<Tdm> FModule;
  std::unique_ptr<TfrmMain> FMain;
  TRecordingMessages FMessages;
  kp::TMessageDialogsScope FMessagesScope{FMessages};
  TRecordingTasks FTasks;
  kp::TTaskDialogsScope FTasksScope{FTasks};
  TWaitingClock FClock;
  kp::TClockScope FClockScope{FClock};
};

// Runs `Action` on the modal dialog of type T once it shows.
template <class T, class TAction>
void WhenModal(TAction Action) {
  auto* poll = new QTimer;
  QObject::connect(poll, &QTimer::timeout, poll, [poll, Action] {
    if (auto* dialog = dynamic_cast<T*>(QApplication::activeModalWidget()); dialog && dialog->isVisible()) {
      poll->stop();
      poll->deleteLater();
      Action(dialog);
    }
  });
  poll->start(5);
}

}  // namespace quib::testing
