// The repair and reorganisation dialogs driven as an administrator uses
// them, on a first-run data folder with the program's database open: a
// damaged table repaired from the dialog, a table in use reported and the
// rest of the run as the dialog promises, the reorganisation of every table
// (an enciphered one staying enciphered and readable), the backup copies
// kept or deleted, and the database back with the program's tables open
// after every run.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QTest>

#include "app/data/tests/datatest.h"
#include "app/pages/maintenance/reorg.h"
#include "app/pages/maintenance/repair.h"
#include "app/pages/tests/mainbase.h"
#include "app/shell/tests/shelltest.h"
#include "components/table/table.h"
#include "platform/base/filedialog.h"

namespace quib::testing {
namespace maintenance_test {
namespace {

namespace kc = kelvor::components;
using kp::TFieldType;

// The file dialog answered with a fixed choice (none: cancelled).
class TChosenFiles : public kp::TFileDialogs {
 public:
  bool Open(const kp::TOpenDialogRequest&, QString&) override { return false; }
  bool OpenMany(const kp::TOpenDialogRequest& Request, QStringList& FileNames) override {
    Asked = Request;
    FileNames = Files;
    return !Files.isEmpty();
  }
  QStringList Files;
  kp::TOpenDialogRequest Asked;
};

QString ShotPath(const char* Name) { return QDir(QStringLiteral(KELVOR_TEST_BIN_DIR)).filePath(QString::fromLatin1(Name)); }

class TMaintenanceTest : public TShellTest {
 protected:
  void SetUp() override {
    TShellTest::SetUp();
    // The dialogs are the administrator's.
    LogInAsAdmin();
    for (int i = 1; i <= 30; ++i)
      MainBaseSql(QStringLiteral("INSERT INTO Ressourcen (Bezeichnung, Kategorie) VALUES ('Raum %1', 'R\u00E4ume')").arg(i));
  }

  QString Daten(const QString& Name = QString()) const { return AppGlobals.Folders.DatenDir + Name; }

  // A table of the program's database made with a component (enciphered
  // with the program's table password when asked), with three rows.
  static void MakeTable(const QString& Name, bool Enciphered) {
    kc::TKELVORTable table(nullptr);
    table.SetSessionName(QStringLiteral("MainSession"));
    table.SetDatabaseName(QStringLiteral("MainBase"));
    table.SetTableName(Name);
    table.FieldDefs().Add(QStringLiteral("Nr"), TFieldType::ftInteger, 0, true);
    table.FieldDefs().Add(QStringLiteral("Geheimnis"), TFieldType::ftString, 30);
    table.IndexDefs().Add(QStringLiteral("ByNr"), QStringLiteral("Nr"), {kp::TIndexOption::ixPrimary});
    table.CreateTable({.Encrypted = Enciphered, .Password = Enciphered ? Tdm::TablePassword() : QString(),
                       .Description = QStringLiteral("Tresor")});
    table.Open();
    for (int nr : {3, 1, 2}) {
      table.Append();
      table.FieldByName(QStringLiteral("Nr"))->SetAsInteger(nr);
      table.FieldByName(QStringLiteral("Geheimnis"))->SetAsString(QStringLiteral("Kennwort-%1").arg(nr));
      table.Post();
    }
  }

  // The program's tables are open again: the database came back.
  void ExpectDatabaseBack() {
    EXPECT_TRUE(dm->KELVORDatabase1.Connected());
    EXPECT_TRUE(dm->KELVORSession1.Active());
    for (TMPVTable* table : {&dm->tblBenutzer, &dm->tblResso, &dm->tblBuchungenMD})
      EXPECT_TRUE(table->Active()) << table->TableName().toStdString();
  }

  TRecordingDialogs FAnswers;
  kp::TMessageDialogsScope FAnswersScope{FAnswers};
  TChosenFiles FChosen;
  kp::TFileDialogsScope FChosenScope{FChosen};
};

// A table whose data file was cut short and whose index lost a page is
// repaired from the dialog: the log names it, the rows that were whole read
// back in index order, and a row can be added.
TEST_F(TMaintenanceTest, RepairMendsADamagedTableAndLogsIt) {
  const QStringList before = MainBaseColumn(QStringLiteral("SELECT Bezeichnung, RessourceID FROM Ressourcen ORDER BY RessourceID"));
  ASSERT_EQ(before.size(), 30);
  dm->KELVORDatabase1.Close();
  {
    QFile data(Daten(QStringLiteral("Ressourcen.dat")));
    ASSERT_TRUE(data.resize(data.size() - 40));
  }
  {
    // The index's last page overwritten with garbage.
    QFile index(Daten(QStringLiteral("Ressourcen.idx")));
    ASSERT_TRUE(index.open(QIODevice::ReadWrite));
    ASSERT_TRUE(index.seek(index.size() - 512));
    ASSERT_EQ(index.write(QByteArray(512, '\x5A')), 512);
  }
  {
    // Another workstation's check finds the damage.
    TOtherWorkstation other(Daten());
    kc::TKELVORTable probe(nullptr);
    probe.SetSessionName(QStringLiteral("Andere"));
    probe.SetDatabaseName(QStringLiteral("AndereDaten"));
    probe.SetTableName(QStringLiteral("Ressourcen"));
    EXPECT_FALSE(probe.VerifyTable());
  }
  // The program as it starts on the damaged files: the table that does not
  // open is reported, the database is open for the rest.
  dm->KELVORDatabase1.Open();
  ASSERT_FALSE(FAnswers.Texts.empty());
  for (const QString& text : FAnswers.Texts) EXPECT_TRUE(text.contains(QStringLiteral("'Ressourcen'"))) << text.toStdString();
  FAnswers.Texts.clear();

  TfrmRepair dialog(FMain.get());
  dialog.show();
  FChosen.Files = {Daten(QStringLiteral("Ressourcen.dat"))};
  QTest::mouseClick(dialog.btnRepair, Qt::LeftButton);
  EXPECT_EQ(FChosen.Asked.Title, QStringLiteral("Tabelle zur Reparatur auswählen"));
  EXPECT_EQ(FChosen.Asked.Filter, QStringLiteral("Datenbanktabelle (*.DAT)|*.DAT"));
  EXPECT_EQ(FChosen.Asked.InitialDir, Daten());
  EXPECT_EQ(dialog.LogText(), QStringLiteral("Beginne Reparatur...\r\n\r\nTabelle: RESSOURCEN.DAT Reparatur abgeschlossen\r\n"));
  EXPECT_TRUE(FAnswers.Texts.empty()) << FAnswers.Texts.front().toStdString();
  ExpectDatabaseBack();
  ASSERT_TRUE(dialog.grab().save(ShotPath("repair-dialog.png")));

  const QStringList after = MainBaseColumn(QStringLiteral("SELECT Bezeichnung, RessourceID FROM Ressourcen ORDER BY RessourceID"));
  ASSERT_GE(after.size(), 29);
  EXPECT_EQ(after, before.mid(0, after.size()));
  EXPECT_EQ(MainBaseColumn(QStringLiteral("SELECT Bezeichnung FROM Ressourcen WHERE Bezeichnung = 'Raum 1'")),
            QStringList{QStringLiteral("Raum 1")});
  MainBaseSql(QStringLiteral("INSERT INTO Ressourcen (Bezeichnung, Kategorie) VALUES ('Neu', 'Technik')"));
  EXPECT_EQ(MainBaseColumn(QStringLiteral("SELECT Bezeichnung FROM Ressourcen WHERE Bezeichnung = 'Neu'")).size(), 1);
}

// Three tables chosen, the second in use by another workstation: the first
// is repaired, the second reported, the third left alone; a cancelled choice
// touches nothing. The database comes back each time.
TEST_F(TMaintenanceTest, RepairStopsAtATableInUseAndCancelTouchesNothing) {
  TfrmRepair dialog(FMain.get());
  QTest::mouseClick(dialog.btnRepair, Qt::LeftButton);
  EXPECT_TRUE(dialog.LogText().isEmpty());
  ExpectDatabaseBack();

  TOtherWorkstation other(Daten());
  kc::TKELVORTable inUse(nullptr);
  inUse.SetSessionName(QStringLiteral("Andere"));
  inUse.SetDatabaseName(QStringLiteral("AndereDaten"));
  inUse.SetTableName(QStringLiteral("Buchungen"));
  inUse.Open();
  const QByteArray third = FileBytes(Daten(QStringLiteral("Ressourcen.dat")));
  FChosen.Files = {Daten(QStringLiteral("Benutzer.dat")), Daten(QStringLiteral("Buchungen.dat")),
                   Daten(QStringLiteral("Ressourcen.dat"))};
  QTest::mouseClick(dialog.btnRepair, Qt::LeftButton);
  EXPECT_EQ(dialog.LogText(), QStringLiteral("Beginne Reparatur...\r\n\r\nTabelle: BENUTZER.DAT Reparatur abgeschlossen\r\n"));
  ASSERT_EQ(FAnswers.Texts.size(), 1u);
  EXPECT_EQ(FAnswers.Texts[0],
            QStringLiteral("Auf die Tabelle  \"Buchungen.dat\"  kann nicht zugegriffen werden, da sie noch in einem "
                           "anderen Programm geöffnet ist! Für die Bearbeitung wird ein exklusiver Zugriff benötigt. "
                           "Schließen Sie alle Programme, die noch auf die Datenbank zugreifen!"));
  EXPECT_EQ(FAnswers.Types[0], kp::TMsgDlgType::mtError);
  EXPECT_EQ(FileBytes(Daten(QStringLiteral("Ressourcen.dat"))), third);
  ExpectDatabaseBack();

  // A failure of the repair itself (the file went meanwhile) ends the run
  // with its error; the database comes back all the same.
  FAnswers.Texts.clear();
  FChosen.Files = {Daten(QStringLiteral("Verschwunden.dat"))};
  EXPECT_THROW(dialog.btnRepairClick(), std::exception);
  EXPECT_TRUE(FAnswers.Texts.empty());
  ExpectDatabaseBack();
}

// Every table of the data folder but "USER.DAT" is rebuilt and reordered; an
// enciphered table stays enciphered with its password and reads as before;
// a table in use is reported and skipped; answered No, the backup copies
// stay, answered Yes, they go.
TEST_F(TMaintenanceTest, ReorganisationKeepsEncipheredTablesAndSkipsUserDat) {
  MakeTable(QStringLiteral("Tresor"), true);
  MakeTable(QStringLiteral("USER"), false);
  const QByteArray userDat = FileBytes(Daten(QStringLiteral("USER.dat")));
  ASSERT_FALSE(FileBytes(Daten(QStringLiteral("Tresor.dat"))).contains("Kennwort-"));

  TfrmReorg dialog(FMain.get());
  std::vector<int> progress;
  FAnswers.Answers = {kp::mrNo};
  QTest::mouseClick(dialog.btnReorg, Qt::LeftButton);
  ASSERT_EQ(FAnswers.Texts.size(), 1u) << FAnswers.Texts.front().toStdString();
  EXPECT_EQ(FAnswers.Texts[0], QStringLiteral("Sollen die während der Reorganisation angelegten\r\nSicherungskopien "
                                              "gelöscht werden?\r\nDie Sicherungskopien verdoppeln den Platzbedarf\r\n"
                                              "auf der Festplatte!"));
  QString expected = QStringLiteral("Beginne Reorganisation...\r\n");
  for (const char* name : {"BENUTZER.DAT", "BUCHUNGEN.DAT", "RESSOURCEN.DAT", "TRESOR.DAT"})
    expected += QStringLiteral("\r\nBearbeite Tabelle: %1\r\nReindexierung abgeschlossen.\r\nBeginne Optimierung...\r\n"
                               "Bearbeitung beendet: %1\r\n")
                    .arg(QString::fromLatin1(name));
  expected += QStringLiteral("\r\nReorganisation beendet\r\n");
  EXPECT_EQ(dialog.LogText(), expected);
  EXPECT_EQ(dialog.ProgressBar1->value(), 100);
  EXPECT_EQ(FileBytes(Daten(QStringLiteral("USER.dat"))), userDat);
  ExpectDatabaseBack();
  ASSERT_TRUE(dialog.grab().save(ShotPath("reorg-dialog.png")));

  // Still enciphered with the program's password, and readable with it.
  kc::TKELVORTable tresor(nullptr);
  tresor.SetSessionName(QStringLiteral("MainSession"));
  tresor.SetDatabaseName(QStringLiteral("MainBase"));
  tresor.SetTableName(QStringLiteral("Tresor"));
  EXPECT_TRUE(tresor.Encrypted());
  EXPECT_EQ(tresor.Description(), QStringLiteral("Tresor"));
  EXPECT_FALSE(FileBytes(Daten(QStringLiteral("Tresor.dat"))).contains("Kennwort-"));
  EXPECT_EQ(MainBaseColumn(QStringLiteral("SELECT Geheimnis, Nr FROM Tresor ORDER BY Nr")),
            (QStringList{QStringLiteral("Kennwort-1"), QStringLiteral("Kennwort-2"), QStringLiteral("Kennwort-3")}));
  EXPECT_EQ(MainBaseColumn(QStringLiteral("SELECT Bezeichnung FROM Ressourcen WHERE Bezeichnung = 'Raum 30'")).size(), 1);
  // A session without the password cannot read it.
  {
    TOtherWorkstation other(Daten());
    kc::TKELVORTable stranger(nullptr);
    other.Session.OnPassword = [](QObject*, bool& Continue) { Continue = false; };
    stranger.SetSessionName(QStringLiteral("Andere"));
    stranger.SetDatabaseName(QStringLiteral("AndereDaten"));
    stranger.SetTableName(QStringLiteral("Tresor"));
    EXPECT_THROW(stranger.Open(), std::exception);
  }

  QStringList backups;
  for (const char* mask : {"*.dbk", "*.ibk"})
    backups += QDir(Daten()).entryList({QString::fromLatin1(mask)}, QDir::Files);
  EXPECT_TRUE(backups.contains(QStringLiteral("Tresor.dbk"), Qt::CaseInsensitive)) << backups.join(' ').toStdString();

  // A table in use is skipped with the message; the others go on. Yes deletes the copies.
  TOtherWorkstation other(Daten());
  kc::TKELVORTable inUse(nullptr);
  inUse.SetSessionName(QStringLiteral("Andere"));
  inUse.SetDatabaseName(QStringLiteral("AndereDaten"));
  inUse.SetTableName(QStringLiteral("Benutzer"));
  inUse.Open();
  FAnswers.Texts.clear();
  FAnswers.Answers = {kp::mrOk, kp::mrYes};
  QTest::mouseClick(dialog.btnReorg, Qt::LeftButton);
  ASSERT_EQ(FAnswers.Texts.size(), 2u);
  EXPECT_EQ(FAnswers.Texts[0], QStringLiteral("Die Tabelle \"Benutzer.dat\" ist im Zugriff eines Programms. Sie kann "
                                              "nicht bearbeitet\r\nwerden. Schließen Sie alle Programme, die auf die "
                                              "Datenbank zugreifen und versuchen Sie es erneut!\r\nDie Datei wird "
                                              "übersprungen!"));
  EXPECT_FALSE(dialog.LogText().contains(QStringLiteral("BENUTZER")));
  EXPECT_TRUE(dialog.LogText().contains(QStringLiteral("Bearbeitung beendet: TRESOR.DAT")));
  EXPECT_TRUE(QDir(Daten()).entryList({QStringLiteral("*.?bk")}, QDir::Files).isEmpty());
  ExpectDatabaseBack();
}

// A data folder without tables: the message names the folder, nothing changes.
TEST_F(TMaintenanceTest, ReorganisationOfAnEmptyFolderOnlyInforms) {
  const QString saved = AppGlobals.Folders.DatenDir;
  QTemporaryDir empty;
  AppGlobals.Folders.DatenDir = empty.path() + QStringLiteral("/");
  TfrmReorg dialog(FMain.get());
  QTest::mouseClick(dialog.btnReorg, Qt::LeftButton);
  ASSERT_EQ(FAnswers.Texts.size(), 1u);
  EXPECT_EQ(FAnswers.Texts[0], QStringLiteral("Es wurden keine Dateien zur Reorganisation gefunden!\r\nDatenbankpfad: ") +
                                   AppGlobals.Folders.DatenDir);
  EXPECT_TRUE(dialog.LogText().isEmpty());
  AppGlobals.Folders.DatenDir = saved;
  ExpectDatabaseBack();
}

}  // namespace
}  // namespace maintenance_test
}  // namespace quib::testing
