// The program in a process of its own on the headless screen, driven through
// the control-file question (both answers), the login (a wrong password, the
// one-time password and its change), the administrator's navigation and the
// shut-down; the parameter file and the stored password are checked after.
#include <gtest/gtest.h>

#include <signal.h>
#include <unistd.h>

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>

#include "app/pages/login/passwords.h"
#include "components/engine/engineinstance.h"
#include "components/query/query.h"
#include "components/session/database.h"
#include "app/shell/tests/datafolder.h"
#include "app/shell/tests/filebytes.h"

namespace quib::testing {
namespace program_test {
namespace {

namespace kc = kelvor::components;

class TProgramTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(FRoot.isValid());
    ASSERT_TRUE(QDir(FRoot.path()).mkpath(QStringLiteral("Programm")));
    FProgramDir = FRoot.filePath(QStringLiteral("Programm"));
    FBase = FRoot.filePath(QStringLiteral("Daten-Ordner"));
    // The program's folder holds its parameter file: a link of the program in
    // a folder of the test's own.
    const QString program = QStringLiteral(KELVOR_TEST_BIN_DIR "/quib_driven");
    FProgram = FProgramDir + QStringLiteral("/quib_driven");
    ASSERT_EQ(::link(program.toLocal8Bit().constData(), FProgram.toLocal8Bit().constData()), 0) << errno;
    // The program's temporary folders go into a folder of the test's own.
    FTemp = FRoot.filePath(QStringLiteral("tmp"));
    ASSERT_TRUE(QDir().mkpath(FTemp));
  }
  void TearDown() override { kc::GetEngineInstance()->SetActive(false); }

  // Runs the program; its exit code, its output in FOutput. With a stop
  // signal, the program gets it once it printed the line Await.
  int Run(const QString& Scenario, int Signal = 0, const QString& Await = QString()) {
    QProcess process;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    environment.insert(QStringLiteral("QUIB_SCREENSHOTS"), QStringLiteral(KELVOR_TEST_BIN_DIR));
    environment.insert(QStringLiteral("QUIB_CONTROL_FILE"), FBase + QStringLiteral("/quib-sys.dat"));
    environment.insert(QStringLiteral("QUIB_PASSWORD"), kAdminOneTime);
    environment.insert(QStringLiteral("QUIB_NEW_PASSWORD"), QStringLiteral("Mein-Passwort"));
    environment.insert(QStringLiteral("TMPDIR"), FTemp);
    process.setProcessEnvironment(environment);
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start(FProgram, {Scenario});
    if (Signal != 0 && process.waitForStarted(60000)) {
      QElapsedTimer waiting;
      waiting.start();
      while (!FOutput.contains(Await) && waiting.elapsed() < 120000 && process.state() == QProcess::Running) {
        process.waitForReadyRead(1000);
        FOutput += QString::fromUtf8(process.readAll());
      }
      if (FOutput.contains(Await)) ::kill(static_cast<pid_t>(process.processId()), Signal);
    }
    if (!process.waitForFinished(240000)) {
      process.kill();
      process.waitForFinished();
    }
    FOutput += QString::fromUtf8(process.readAll());
    return process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
  }

  // The engine's temporary folders the program runs left in FTemp.
  QStringList TemporaryFolders() const {
    return QDir(FTemp).entryList({QStringLiteral("kelvor-*")}, QDir::Dirs | QDir::NoDotAndDotDot);
  }

  QTemporaryDir FRoot{QStringLiteral(KELVOR_TEST_BIN_DIR "/quib-run-XXXXXX")};
  QString FProgramDir, FBase, FProgram, FOutput, FTemp;
};

TEST_F(TProgramTest, EndingAtTheControlFileQuestionOpensAndWritesNothing) {
  MakeDataFolder(FBase);  // elsewhere: the program's own folder has no control table
  ASSERT_EQ(Run(QStringLiteral("end")), 0) << FOutput.toStdString();
  EXPECT_TRUE(FOutput.contains(QStringLiteral("step: question: Programm beenden"))) << FOutput.toStdString();
  EXPECT_FALSE(QFile::exists(FProgramDir + QStringLiteral("/Quib.prm")));
  EXPECT_FALSE(QFile::exists(FProgramDir + QStringLiteral("/kelvor.lck")));
}

TEST_F(TProgramTest, AdministratorsFirstStartFromQuestionToShutDown) {
  MakeDataFolder(FBase);
  // A parameter file that names a folder without the control table.
  const QString ini = FProgramDir + QStringLiteral("/Quib.prm");
  {
    QFile file(ini);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("[Pfad]\r\nSysFile=" + FRoot.filePath(QStringLiteral("fehlt")).toUtf8() + "/\r\n");
  }
  ASSERT_EQ(Run(QStringLiteral("full")), 0) << FOutput.toStdString();
  EXPECT_TRUE(FOutput.contains(QStringLiteral("user line: Angemeldet: Admin"))) << FOutput.toStdString();

  // The chosen base folder is kept; the window's place and the login page's
  // panel follow it.
  const QByteArray written = FileBytes(ini);
  const QByteArray pfad = "[Pfad]\r\nSysFile=" + FBase.toUtf8() + "/\r\n";
  EXPECT_TRUE(written.startsWith(pfad)) << written.toStdString();
  EXPECT_TRUE(written.contains("\r\n[Login]\r\nPanel1.Align=0\r\n")) << written.toStdString();
  EXPECT_TRUE(written.contains("\r\n[Forms]\r\nfrmMain")) << written.toStdString();

  // The one-time password was replaced by the administrator's own.
  kc::TKELVORDatabase database(nullptr);
  database.SetDatabaseName(QStringLiteral("Nachher"));
  database.SetDirectory(FBase + QStringLiteral("/Daten"));
  database.Open();
  kc::TKELVORQuery query(nullptr);
  query.SetDatabaseName(QStringLiteral("Nachher"));
  query.SetSQLText(QStringLiteral("SELECT Hash FROM Benutzer WHERE LoginName = 'Admin'"));
  query.Open();
  EXPECT_EQ(query.Fields()[0]->AsString(), PasswordDigest(QStringLiteral("Mein-Passwort")));
}

// SIGTERM from the system ends the program as "Beenden" does: the pages and
// the database closed, the window's place and the folder written. Qt's own
// dialogs speak German.
TEST_F(TProgramTest, SigtermRunsTheOrderlyShutDown) {
  MakeDataFolder(FBase);
  ASSERT_EQ(Run(QStringLiteral("term"), SIGTERM, QStringLiteral("step: waiting for SIGTERM")), 0)
      << FOutput.toStdString();
  EXPECT_TRUE(FOutput.contains(QStringLiteral("exit: 0, all steps: yes"))) << FOutput.toStdString();
  const QByteArray written = FileBytes(FProgramDir + QStringLiteral("/Quib.prm"));
  EXPECT_TRUE(written.contains("[Pfad]\r\nSysFile=" + FBase.toUtf8() + "/\r\n")) << written.toStdString();
  EXPECT_TRUE(written.contains("\r\n[Forms]\r\nfrmMain")) << written.toStdString();
  EXPECT_EQ(TemporaryFolders(), QStringList());
  // The file dialog of the search: "Suchen in", "Dateiname", "Öffnen",
  // "Abbrechen" (where Qt's German translations are installed; the program
  // says so where they are not).
  if (FOutput.contains(QStringLiteral("Qt's German translations are not installed"))) return;
  for (const char* text : {"Suchen in:", "Dateiname:", "Öffnen", "Abbrechen"})
    EXPECT_TRUE(FOutput.contains(QString::fromUtf8(text))) << text << "\n" << FOutput.toStdString();
}

// The program shows a value refused on its way into a table at once, in one
// real message box over the page; the booking page opens and the resources
// page comes back in its place while the refused text waits, and nothing
// more is said up to the end.
TEST_F(TProgramTest, ARefusedValueIsShownOnceAndThePagesStayUsable) {
  MakeDataFolder(FBase);
  ASSERT_EQ(Run(QStringLiteral("refuse")), 0) << FOutput.toStdString();
  EXPECT_EQ(FOutput.count(QStringLiteral("\nmessage: ")), 1) << FOutput.toStdString();
  EXPECT_TRUE(FOutput.contains(QStringLiteral(
      "message: Fehler | Das Feld 'Ort' enthält Zeichen, die nicht gespeichert werden können: \u010C\n")))
      << FOutput.toStdString();
  EXPECT_TRUE(FOutput.contains(QStringLiteral("edit: Etage \u010C2, focus in Ort: yes")))
      << FOutput.toStdString();
  const QRegularExpression area(QStringLiteral("page area: (\\S+ \\S+)"));
  const QString areaRect = area.match(FOutput).captured(1);
  EXPECT_FALSE(areaRect.isEmpty()) << FOutput.toStdString();
  EXPECT_TRUE(FOutput.contains(QStringLiteral("booking page: ") + areaRect)) << FOutput.toStdString();
  EXPECT_TRUE(FOutput.contains(QStringLiteral("in place: yes, edit: Etage \u010C2")))
      << FOutput.toStdString();
  EXPECT_TRUE(FOutput.contains(QStringLiteral("exit: 0, all steps: yes"))) << FOutput.toStdString();
}

// A program killed hard leaves its temporary folder; the next start of the
// program removes it.
TEST_F(TProgramTest, AKilledProgramsTemporaryFolderGoesAtTheNextStart) {
  MakeDataFolder(FBase);
  EXPECT_EQ(Run(QStringLiteral("term"), SIGKILL, QStringLiteral("step: waiting for SIGTERM")), -1)
      << FOutput.toStdString();
  EXPECT_EQ(TemporaryFolders().size(), 1);
  FOutput.clear();
  EXPECT_EQ(Run(QStringLiteral("end")), 0) << FOutput.toStdString();
  EXPECT_EQ(TemporaryFolders(), QStringList());
}

}  // namespace
}  // namespace program_test
}  // namespace quib::testing
