// The options page driven as an administrator uses it, on a first-run data
// folder opened by the main window: the pick lists edited with the keys and
// written byte for byte as the other pages read them, a deletion written
// also when the page closes before the save delay ends, the clean-up of
// bookings before or after a day, the panel kept centred, and the page
// reached from the navigation.
#include <gtest/gtest.h>

#include <functional>

#include <QApplication>
#include <QCommandLinkButton>
#include <QDir>
#include <QKeyEvent>
#include <QFile>
#include <QLineEdit>
#include <QMdiArea>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>

#include "app/common/picklist.h"
#include "app/data/tests/datatest.h"
#include "app/pages/info/info.h"
#include "app/pages/maintenance/reorg.h"
#include "app/pages/maintenance/repair.h"
#include "app/pages/options/optionen.h"
#include "app/pages/pages.h"
#include "app/pages/tests/mainbase.h"
#include "app/pages/tests/typing.h"
#include "app/shell/tests/shelltest.h"
#include "platform/base/editlistbox.h"
#include "platform/base/filedialog.h"
#include "platform/dbcontrols/links/qtvalues.h"

namespace quib::testing {
namespace optionen_test {
namespace {

namespace kc = kelvor::components;

void WriteBytes(const QString& Path, const QByteArray& Bytes) {
  QFile file(Path);
  ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
  file.write(Bytes);
}

class TOptionenTest : public TShellTest {
 protected:
  void SetUp() override {
    TShellTest::SetUp();
    // The options page is the administrator's.
    LogInAsAdmin();
    WriteBytes(TfrmOptionen::UserGroupsFile(), QByteArrayLiteral("Lehrer\r\nAzubis\r\n"));
  }
  void TearDown() override {
    TShellTest::TearDown();
    AppGlobals.Benutzer.IsAdmin = false;
  }
  // The page as the main window makes it, in front.
  TfrmOptionen* OpenPage() {
    RegisterPages();
    FMain->resize(1000, 700);
    FMain->ShowOptionsPage();
    auto* page = dynamic_cast<TfrmOptionen*>(FMain->Page(kPageOptionen));
    EXPECT_NE(page, nullptr);
    return page;
  }
  static void Typed(kp::TEditListBox* List, const QString& Text) {
    QTest::keyClick(List, Qt::Key_Insert);
    ASSERT_NE(List->Editor(), nullptr);
    TypeText(List->Editor(), Text);
    QTest::keyClick(List->Editor(), Qt::Key_Return);
  }
  static void Book(int Day, int Hour) {
    kc::TKELVORQuery query(nullptr);
    ConfigureOnMainBase(query, QStringLiteral("INSERT INTO Buchungen (RessourceID, BenutzerID, Start, Ende, Titel) "
                                              "VALUES (1, 1, :S, :E, :T)"));
    const QDateTime start(QDate(2024, 3, Day), QTime(Hour, 0));
    query.ParamByName(QStringLiteral("S"))->SetAsDateTime(kp::DateTimeToDayCount(start));
    query.ParamByName(QStringLiteral("E"))->SetAsDateTime(kp::DateTimeToDayCount(start.addSecs(3600)));
    query.ParamByName(QStringLiteral("T"))->SetAsString(QStringLiteral("%1.%2").arg(Day).arg(Hour));
    query.ExecSQL();
  }
  static QStringList Titles() { return MainBaseColumn(QStringLiteral("SELECT Titel, Start FROM Buchungen ORDER BY Start")); }

  TRecordingDialogs FAnswers;
  kp::TMessageDialogsScope FAnswersScope{FAnswers};
};

// An entry added with Insert is written at once, sorted, in Windows-1252
// with CR LF; the timer writes both lists again; an edit in place replaces
// the entry; a refused empty entry leaves nothing.
TEST_F(TOptionenTest, ListEditsAreWrittenByteExact) {
  TfrmOptionen* page = OpenPage();
  ASSERT_NE(page, nullptr);
  EXPECT_EQ(page->lbxNutzergruppen->Items(), (QStringList{QStringLiteral("Azubis"), QStringLiteral("Lehrer")}));
  EXPECT_TRUE(page->lbxResourceKat->Items().isEmpty());

  page->lbxNutzergruppen->setFocus();
  page->lbxNutzergruppen->setCurrentRow(0);
  Typed(page->lbxNutzergruppen, QStringLiteral("Gäste"));
  EXPECT_EQ(FileBytes(TfrmOptionen::UserGroupsFile()), QByteArray("Azubis\r\nG\xE4ste\r\nLehrer\r\n"));
  EXPECT_TRUE(page->Timer1.isActive());

  page->lbxResourceKat->setFocus();
  Typed(page->lbxResourceKat, QStringLiteral("Räume"));
  Typed(page->lbxResourceKat, QStringLiteral("Beamer & Co"));
  EXPECT_EQ(FileBytes(TfrmOptionen::ResourceCategoriesFile()), QByteArray("Beamer & Co\r\nR\xE4ume\r\n"));

  // Changed in place: F2 opens the editor on the current entry.
  page->lbxResourceKat->setCurrentRow(1);
  QTest::keyClick(page->lbxResourceKat, Qt::Key_F2);
  ASSERT_NE(page->lbxResourceKat->Editor(), nullptr);
  page->lbxResourceKat->Editor()->selectAll();
  TypeText(page->lbxResourceKat->Editor(), QStringLiteral("Säle"));
  QTest::keyClick(page->lbxResourceKat->Editor(), Qt::Key_Return);
  EXPECT_EQ(FileBytes(TfrmOptionen::ResourceCategoriesFile()), QByteArray("Beamer & Co\r\nS\xE4le\r\n"));

  // An entry left empty or dropped with Escape is not added.
  QTest::keyClick(page->lbxResourceKat, Qt::Key_Insert);
  QTest::keyClick(page->lbxResourceKat->Editor(), Qt::Key_Return);
  QTest::keyClick(page->lbxResourceKat, Qt::Key_Insert);
  QTest::keyClicks(page->lbxResourceKat->Editor(), QStringLiteral("Weg"));
  QTest::keyClick(page->lbxResourceKat->Editor(), Qt::Key_Escape);
  EXPECT_EQ(page->lbxResourceKat->Items(), (QStringList{QStringLiteral("Beamer & Co"), QStringLiteral("Säle")}));

  page->Timer1Timer();
  EXPECT_FALSE(page->Timer1.isActive());
  EXPECT_EQ(FileBytes(TfrmOptionen::UserGroupsFile()), QByteArray("Azubis\r\nG\xE4ste\r\nLehrer\r\n"));
  EXPECT_EQ(ReadPickList(TfrmOptionen::ResourceCategoriesFile()),
            (QStringList{QStringLiteral("Beamer & Co"), QStringLiteral("Säle")}));
  QTest::qWait(20);
  ASSERT_TRUE(FMain->grab().save(QDir(QStringLiteral(KELVOR_TEST_BIN_DIR)).filePath(QStringLiteral("options-page.png"))));
}

// An entry with a character the list files' code page lacks is refused at
// once with the message, added or edited in place: neither the list nor its
// file takes it, and the list goes on taking entries.
TEST_F(TOptionenTest, AnEntryTheListFileCannotHoldIsRefused) {
  LogInAsAdmin();
  TfrmOptionen* page = OpenPage();
  ASSERT_NE(page, nullptr);
  kp::TEditListBox* list = page->lbxResourceKat;
  list->setFocus();
  Typed(list, QStringLiteral("Räume"));
  const QByteArray written = FileBytes(TfrmOptionen::ResourceCategoriesFile());
  FAnswers.Texts.clear();

  Typed(list, QString::fromUtf8("Etage \u010C"));
  list->setCurrentRow(0);
  QTest::keyClick(list, Qt::Key_F2);
  ASSERT_NE(list->Editor(), nullptr);
  list->Editor()->selectAll();
  TypeText(list->Editor(), QString::fromUtf8("S\u0101le"));
  QTest::keyClick(list->Editor(), Qt::Key_Return);
  EXPECT_EQ(
      FAnswers.Texts,
      (std::vector<QString>{
          QString::fromUtf8(
              "Der Eintrag 'Etage \u010C' enthält Zeichen, die nicht gespeichert werden können: \u010C"),
          QString::fromUtf8(
              "Der Eintrag 'S\u0101le' enthält Zeichen, die nicht gespeichert werden können: \u0101")}));
  EXPECT_EQ(FAnswers.Types, std::vector<kp::TMsgDlgType>(2, kp::TMsgDlgType::mtError));
  EXPECT_EQ(list->Items(), QStringList{QStringLiteral("Räume")});
  EXPECT_EQ(FileBytes(TfrmOptionen::ResourceCategoriesFile()), written);

  Typed(list, QStringLiteral("Etage C"));
  EXPECT_EQ(FileBytes(TfrmOptionen::ResourceCategoriesFile()), QByteArray("Etage C\r\nR\xE4ume\r\n"));
}

// A deletion waits for the timer; the page closed at once still writes it,
// also when it closes because the administrator signs out.
TEST_F(TOptionenTest, ADeletionIsWrittenWhenThePageClosesWithinTheDelay) {
  const struct {
    const char* Name;
    std::function<void(TfrmMain& Main)> Close;
  } closings[] = {
      {"page closed", [](TfrmMain& Main) { Main.ClientArea()->closeAllSubWindows(); }},
      {"signed out", [](TfrmMain& Main) { Main.SignOut(); }},
  };
  for (const auto& closing : closings) {
    SCOPED_TRACE(closing.Name);
    LogInAsAdmin();
    WriteBytes(TfrmOptionen::UserGroupsFile(), QByteArrayLiteral("Lehrer\r\nAzubis\r\n"));
    TfrmOptionen* page = OpenPage();
    ASSERT_NE(page, nullptr);
    page->lbxNutzergruppen->setFocus();
    page->lbxNutzergruppen->setCurrentRow(1);
    QTest::keyClick(page->lbxNutzergruppen, Qt::Key_Delete);
    EXPECT_EQ(page->lbxNutzergruppen->Items(), QStringList{QStringLiteral("Azubis")});
    EXPECT_TRUE(page->Timer1.isActive());
    EXPECT_EQ(FileBytes(TfrmOptionen::UserGroupsFile()), QByteArray("Lehrer\r\nAzubis\r\n"));
    closing.Close(*FMain);
    QTest::qWait(0);
    EXPECT_TRUE(FMain->IsChildFormMissing(kPageOptionen));
    EXPECT_EQ(FileBytes(TfrmOptionen::UserGroupsFile()), QByteArray("Azubis\r\n"));
  }
  EXPECT_TRUE(FAnswers.Texts.empty());
}

// What the timer owes is written before a maintenance run takes the
// database offline: a save during the run could not ask for the rights.
TEST_F(TOptionenTest, ADeletionIsWrittenBeforeAMaintenanceRun) {
  TfrmOptionen* page = OpenPage();
  ASSERT_NE(page, nullptr);
  page->lbxNutzergruppen->setFocus();
  page->lbxNutzergruppen->setCurrentRow(1);
  QTest::keyClick(page->lbxNutzergruppen, Qt::Key_Delete);
  ASSERT_TRUE(page->Timer1.isActive());
  WhenModal<TfrmReorg>([page](TfrmReorg* Dialog) {
    page->Timer1.setInterval(0);  // a timer still running is due in the run
    QTest::mouseClick(Dialog->StartButton, Qt::LeftButton);
    Dialog->reject();
  });
  FAnswers.Answers = {kp::mrNo};  // the backups stay
  QTest::mouseClick(page->tiOptimize, Qt::LeftButton);
  EXPECT_EQ(FileBytes(TfrmOptionen::UserGroupsFile()), QByteArray("Azubis\r\n"));
  EXPECT_FALSE(page->Timer1.isActive());
  for (size_t i = 0; i < FAnswers.Texts.size(); ++i)
    EXPECT_NE(FAnswers.Types[i], kp::TMsgDlgType::mtError) << FAnswers.Texts[i].toStdString();
  EXPECT_TRUE(dm->tblBuchungenMR.Active());
}

// A list file that is missing is an empty list; the page opens.
TEST_F(TOptionenTest, AMissingListFileIsAnEmptyList) {
  ASSERT_TRUE(QFile::remove(TfrmOptionen::ResourceCategoriesFile()));
  TfrmOptionen page;
  EXPECT_TRUE(page.lbxResourceKat->Items().isEmpty());
  EXPECT_EQ(page.lbxNutzergruppen->Items().size(), 2);
}

// The clean-up asks first; No deletes nothing; "vor dem" deletes what starts
// before the picked day and keeps the whole day, "nach dem" deletes what
// starts after the day's start, whatever time was picked.
TEST_F(TOptionenTest, CleanUpDeletesBeforeOrAfterThePickedDay) {
  struct TCase {
    bool Before;
    int Answer;
    QStringList Left;
  };
  const TCase cases[] = {
      {true, kp::mrNo, {"4.9", "5.0", "5.23", "6.8"}},
      {true, kp::mrYes, {"5.0", "5.23", "6.8"}},
      {false, kp::mrYes, {"4.9", "5.0"}},
  };
  for (const TCase& test : cases) {
    MainBaseSql(QStringLiteral("DELETE FROM Buchungen"));
    Book(4, 9);
    Book(5, 0);
    Book(5, 23);
    Book(6, 8);
    TfrmOptionen page;
    page.show();
    page.DateTimePicker1->setDateTime(QDateTime(QDate(2024, 3, 5), QTime(15, 30)));
    ClickRadio(test.Before ? page.rbVor : page.rbNach);
    EXPECT_EQ(page.rbVor->isChecked(), test.Before);
    FAnswers.Texts.clear();
    FAnswers.Answers = {test.Answer, kp::mrOk};
    QTest::mouseClick(page.btnClean, Qt::LeftButton);
    ASSERT_FALSE(FAnswers.Texts.empty());
    EXPECT_EQ(FAnswers.Texts[0],
              QStringLiteral("Buchungen ermitteln und löschen?\r\nDer Vorgang kann nicht rückgängig gemacht werden!"));
    EXPECT_EQ(Titles(), test.Left) << test.Before << " " << test.Answer;
  }
}

// An administrator whose group was changed meanwhile (the row changed
// behind the page's back) changes no pick list and starts no maintenance:
// the reason, nothing written, the database left online, and the page closes
// (also from under the maintenance dialog); he stays logged in.
TEST_F(TOptionenTest, ADemotedAdministratorChangesNoListAndStartsNoMaintenance) {
  // Erika, an administrator at her login (the built-in administrator keeps
  // his group whatever is written).
  AppGlobals.Benutzer.ID = 2;
  // A repair that ran anyway would find its file choice cancelled.
  struct TNoFiles : kp::TFileDialogs {
    bool Open(const kp::TOpenDialogRequest&, QString&) override { return false; }
    bool OpenMany(const kp::TOpenDialogRequest&, QStringList&) override { return false; }
  } noFiles;
  kp::TFileDialogsScope noFilesScope{noFiles};
  const auto group = [](const char* Group) {
    MainBaseSql(QStringLiteral("UPDATE Benutzer SET Nutzergruppe = '%1' WHERE BenutzerID = 2").arg(QLatin1String(Group)));
  };
  const auto inDialog = [](auto* Dialog) {
    QTest::mouseClick(Dialog->StartButton, Qt::LeftButton);
    if (Dialog->isVisible()) Dialog->reject();  // a run that started anyway
  };
  struct {
    const char* Name;
    std::function<void(TfrmOptionen& Page)> Act;
  } const roads[] = {
      {"group added",
       [](TfrmOptionen& Page) {
         Page.lbxNutzergruppen->setFocus();
         Typed(Page.lbxNutzergruppen, QStringLiteral("Gäste"));
       }},
      {"group deleted",
       [](TfrmOptionen& Page) {
         Page.lbxNutzergruppen->setFocus();
         Page.lbxNutzergruppen->setCurrentRow(0);
         QTest::keyClick(Page.lbxNutzergruppen, Qt::Key_Delete);
       }},
      {"repair started",
       [&](TfrmOptionen& Page) {
         WhenModal<TfrmRepair>(inDialog);
         QTest::mouseClick(Page.tiRepair, Qt::LeftButton);
       }},
      {"reorganisation started",
       [&](TfrmOptionen& Page) {
         WhenModal<TfrmReorg>(inDialog);
         QTest::mouseClick(Page.tiOptimize, Qt::LeftButton);
       }},
  };
  const QByteArray groups = FileBytes(TfrmOptionen::UserGroupsFile());
  for (const auto& road : roads) {
    SCOPED_TRACE(road.Name);
    group("Administrator");
    AppGlobals.Benutzer.IsAdmin = true;
    TfrmOptionen* page = OpenPage();
    ASSERT_NE(page, nullptr);
    group("Standardnutzer");
    FAnswers.Texts.clear();
    road.Act(*page);
    EXPECT_EQ(FAnswers.Texts, std::vector<QString>{kAdminRightsGone});
    EXPECT_EQ(FileBytes(TfrmOptionen::UserGroupsFile()), groups);
    EXPECT_TRUE(dm->KELVORSession1.Active());
    EXPECT_TRUE(dm->tblBuchungenMR.Active());
    for (int i = 0; i < 3; ++i) QCoreApplication::processEvents();
    EXPECT_TRUE(FMain->IsChildFormMissing(kPageOptionen));
    EXPECT_TRUE(LoggedIn());
    EXPECT_FALSE(AdminLoggedIn());
  }
}

// The panel stays centred; on a page smaller than itself it keeps its size
// and the page scrolls.
TEST_F(TOptionenTest, PanelStaysCentred) {
  QWidget area;
  area.resize(1200, 900);
  area.show();
  auto* page = new TfrmOptionen(&area);
  page->setGeometry(0, 0, 1000, 800);
  page->show();
  EXPECT_EQ(page->Panel1->pos(), QPoint((1000 - page->Panel1->width()) / 2, (800 - page->Panel1->height()) / 2));
  page->resize(401, 301);
  QCoreApplication::processEvents();
  EXPECT_EQ(page->Panel1->pos(), QPoint(0, 0));
  auto* scroll = page->findChild<QScrollArea*>(QStringLiteral("PageScroll"));
  ASSERT_NE(scroll, nullptr);
  EXPECT_TRUE(scroll->horizontalScrollBar()->isVisible());
  EXPECT_TRUE(scroll->verticalScrollBar()->isVisible());
  scroll->ensureWidgetVisible(page->btnClean, 0, 0);
  EXPECT_TRUE(scroll->viewport()->rect().contains(
      QRect(page->btnClean->mapTo(scroll->viewport(), QPoint(0, 0)), page->btnClean->size())));
  // Shown, the picker starts a year back.
  EXPECT_EQ(page->DateTimePicker1->date(), QDate::currentDate().addDays(-365));
}

// The navigation's "Info" entry opens the info page, "Optionen" the options page.
TEST_F(TOptionenTest, NavigationOpensTheBuiltPages) {
  RegisterPages();
  QObject sender;
  sender.setProperty("Tag", 4);
  FMain->BereicheClick(&sender);
  EXPECT_NE(dynamic_cast<TfrmInfo*>(FMain->Page(kPageInfo)), nullptr);
  sender.setProperty("Tag", 3);
  FMain->BereicheClick(&sender);
  EXPECT_NE(dynamic_cast<TfrmOptionen*>(FMain->Page(kPageOptionen)), nullptr);
}

}  // namespace
}  // namespace optionen_test
}  // namespace quib::testing
