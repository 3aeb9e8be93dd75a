// The main window: pages made once and brought to the front, the options page
// closing the data pages, the navigation's tags, the counted redraw switch,
// the manual, the start-up's search for the control table, and the booking
// page with its settings pop-ups as the navigation opens it, its day
// planner named after the resource chosen also on a first-run folder.
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QSpinBox>
#include <QTest>
#include <QToolButton>

#include "app/pages/booking/buchungen.h"
#include "app/pages/pages.h"
#include "app/pages/popups/popplanner.h"
#include "app/pages/popups/popplannermr.h"
#include "app/pages/resources/resso.h"
#include "app/shell/pagefactory.h"
#include "platform/base/filedialog.h"
#include "platform/base/inifile.h"
#include "platform/dbcontrols/controls/dbcombobox.h"
#include "platform/dbcontrols/controls/dbedit.h"
#include "app/shell/tests/shelltest.h"

namespace quib::testing {
namespace mainform_test {
namespace {

class TAnsweringFiles : public kp::TFileDialogs {
 public:
  bool Open(const kp::TOpenDialogRequest& Request, QString& FileName) override {
    Requests.push_back(Request);
    if (Answers.empty()) return false;
    FileName = Answers.front();
    Answers.pop_front();
    return !FileName.isEmpty();
  }
  std::vector<kp::TOpenDialogRequest> Requests;
  std::deque<QString> Answers;  // an empty answer cancels
};

class TMainFormTest : public TShellTest {
 protected:
  // Each test starts with no page registered (the makers registered by an
  // earlier test of this program stay for the whole process): a page shows
  // as its caption unless the test registers the program's pages itself.
  void SetUp() override {
    for (const QString& page : {kPageBuchungen, kPageResso, kPageUser, kPageOptionen, kPageInfo, kPageLogin})
      RegisterPage(page, {});
    TShellTest::SetUp();
    // The administrator is logged in: pages open only then, and the
    // administrators' pages only for an administrator.
    LogInAsAdmin();
  }
  QString Current() const {
    const QMdiSubWindow* window = FMain->ClientArea()->currentSubWindow();
    return window && window->widget() ? window->widget()->objectName() : QString();
  }
  int PageCount() const { return static_cast<int>(FMain->ClientArea()->subWindowList().size()); }
  TAnsweringFiles FFiles;
  kp::TFileDialogsScope FFilesScope{FFiles};
  TRecordingShell FShell;
  kp::TShellScope FShellScope{FShell};
};

TEST_F(TMainFormTest, NavigationTagsOpenTheirPagesOnceEach) {
  struct TCase {
    int Tag;
    QString Page;
  };
  const TCase cases[] = {{0, kPageBuchungen}, {1, kPageResso},  {2, kPageUser},
                         {4, kPageInfo},      {6, kPageLogin}};
  for (const TCase& c : cases) {
    QObject sender;
    sender.setProperty("Tag", c.Tag);
    FMain->BereicheClick(&sender);
    EXPECT_EQ(Current(), c.Page) << c.Tag;
    EXPECT_FALSE(FMain->IsChildFormMissing(c.Page));
  }
  EXPECT_EQ(PageCount(), 5);
  // Clicking the active page's entry changes nothing; another page's entry
  // brings the existing page to the front.
  QWidget* resources = FMain->Page(kPageResso);
  FMain->ShowResourcePage();
  EXPECT_EQ(Current(), kPageResso);
  EXPECT_EQ(FMain->Page(kPageResso), resources);
  FMain->ShowUserPage();
  FMain->ShowUserPage();
  EXPECT_EQ(Current(), kPageUser);
  EXPECT_EQ(PageCount(), 5);
  // A page not built yet shows its caption.
  EXPECT_EQ(FMain->Page(kPageResso)->findChild<QLabel*>(QStringLiteral("lblCaption"))->text(),
            QStringLiteral("Ressourcen"));

  QObject other;
  other.setProperty("Tag", 9);
  FMain->BereicheClick(&other);
  EXPECT_EQ(Current(), kPageUser);
  EXPECT_TRUE(FShell.Opened.empty());
  other.setProperty("Tag", 5);
  FMain->BereicheClick(&other);
  ASSERT_EQ(FShell.Opened.size(), 1u);
  EXPECT_EQ(FShell.Opened[0], FBase.path() + QStringLiteral("/Hilfe/vintera-Quib.pdf"));
}

// Nothing opened the manual: the user is told why, the file missing or no
// viewer for it; the help icon asks for the manual as "Handbuch" does.
TEST_F(TMainFormTest, AManualThatDoesNotOpenSaysWhy) {
  const QString manual = FBase.path() + QStringLiteral("/Hilfe/vintera-Quib.pdf");
  FMain->OpenManual();
  ASSERT_EQ(FMessages.Texts.size(), 1u);
  EXPECT_EQ(FMessages.Texts[0], QStringLiteral("Das Handbuch \"%1\" wurde nicht gefunden.").arg(manual));
  ASSERT_TRUE(QDir().mkpath(FBase.path() + QStringLiteral("/Hilfe")));
  QFile file(manual);
  ASSERT_TRUE(file.open(QIODevice::WriteOnly));
  file.close();
  auto* help = FMain->findChild<QToolButton*>(QStringLiteral("Image2"));
  ASSERT_NE(help, nullptr);
  QTest::mouseClick(help, Qt::LeftButton);
  ASSERT_EQ(FMessages.Texts.size(), 2u);
  EXPECT_EQ(FMessages.Texts[1], QStringLiteral("Das Handbuch \"%1\" konnte nicht geöffnet werden: auf diesem Rechner "
                                               "ist kein Programm eingerichtet, das PDF-Dateien anzeigt.")
                                    .arg(manual));
  EXPECT_EQ(FShell.Opened.size(), 2u);
}

TEST_F(TMainFormTest, OptionsPageClosesTheDataPagesFirst) {
  FMain->obBuchungen();
  FMain->ShowResourcePage();
  FMain->ShowUserPage();
  FMain->ShowInfoPage();
  FMain->ShowOptionsPage();
  EXPECT_EQ(Current(), kPageOptionen);
  for (const QString& gone : {kPageBuchungen, kPageResso, kPageUser}) EXPECT_TRUE(FMain->IsChildFormMissing(gone));
  EXPECT_FALSE(FMain->IsChildFormMissing(kPageInfo));
  EXPECT_EQ(PageCount(), 2);
}

TEST_F(TMainFormTest, RedrawLockIsCounted) {
  QWidget* area = FMain->ClientArea();
  FMain->LockClientRedraw();
  FMain->LockClientRedraw();
  EXPECT_FALSE(area->updatesEnabled());
  FMain->UnlockClientRedraw();
  EXPECT_FALSE(area->updatesEnabled());
  FMain->UnlockClientRedraw();
  EXPECT_TRUE(area->updatesEnabled());
}

TEST_F(TMainFormTest, StartUpAsksForTheControlTableUntilOneIsChosen) {
  dm->KELVORDatabase1.Close();
  dm->tblSys.Close();
  kp::TIniFile(AppGlobals.IFiles.QuibIni)
      .WriteString(QStringLiteral("Pfad"), QStringLiteral("SysFile"), BaseFolder() + QStringLiteral("/Daten"));
  // Search, cancel the file dialog; an unknown answer; search and choose.
  FTasks.Answers = {100, kp::mrCancel, 100};
  FFiles.Answers = {QString(), BaseFolder() + QStringLiteral("/quib-sys.dat")};
  ASSERT_TRUE(FMain->FormShow());
  ASSERT_EQ(FTasks.Requests.size(), 3u);
  const kp::TTaskDialogRequest& question = FTasks.Requests[0];
  EXPECT_EQ(question.Title, QStringLiteral("Steuerdatei nicht gefunden"));
  EXPECT_EQ(question.Instruction, QStringLiteral("Die notwendige Steuerdatei quib-sys.dat wurde nicht gefunden."));
  EXPECT_EQ(question.Content, QStringLiteral("Bestimmen Sie wie jetzt weiter verfahren werden soll!"));
  ASSERT_EQ(question.Buttons.size(), 2u);
  EXPECT_EQ(question.Buttons[0].Caption, QStringLiteral("Steuerdatei suchen"));
  EXPECT_EQ(question.Buttons[1].Result, 101);
  ASSERT_EQ(FFiles.Requests.size(), 2u);
  EXPECT_EQ(FFiles.Requests[0].FileName, QStringLiteral("quib-sys.dat"));
  EXPECT_EQ(FFiles.Requests[0].Filter, QStringLiteral("Steuerdatei (*.dat)|*.dat"));
  EXPECT_EQ(FFiles.Requests[0].InitialDir, AppGlobals.Folders.HomeDir);

  EXPECT_EQ(AppGlobals.Folders.SysFileDir, BaseFolder() + QStringLiteral("/"));
  EXPECT_EQ(AppGlobals.Folders.DatenDir, BaseFolder() + QStringLiteral("/Daten/"));
  EXPECT_TRUE(dm->tblSys.Active());
  EXPECT_TRUE(dm->KELVORDatabase1.Connected());
  EXPECT_TRUE(FMain->Started());
  EXPECT_TRUE(FMain->TimerHandleUser.isActive());
  // The login page opens about a second later.
  EXPECT_TRUE(QTest::qWaitFor([] { return frmMain->Page(kPageLogin) != nullptr; }, 3000));
}

TEST_F(TMainFormTest, EndingAtTheQuestionOpensNothing) {
  dm->KELVORDatabase1.Close();
  dm->tblSys.Close();
  kp::TIniFile(AppGlobals.IFiles.QuibIni)
      .WriteString(QStringLiteral("Pfad"), QStringLiteral("SysFile"), BaseFolder() + QStringLiteral("/Listen"));
  const QByteArray before = FileBytes(AppGlobals.IFiles.QuibIni);
  FTasks.Answers = {101};
  EXPECT_FALSE(FMain->FormShow());
  EXPECT_FALSE(dm->tblSys.Active());
  EXPECT_FALSE(dm->KELVORDatabase1.Connected());
  FMain->close();
  EXPECT_EQ(FileBytes(AppGlobals.IFiles.QuibIni), before);
}

// "Buchungen" in the navigation opens the real booking page, hooked to the
// program's settings pop-ups: the icon opens the multi-day pop-up, an hour
// typed there moves the planner's time range, the icon closes it again, and
// the page keeps the range in the parameter file when it closes.
TEST_F(TMainFormTest, NavigationOpensTheBookingPageWithItsSettingsPopups) {
  RegisterPages();
  TfrmPopPlannerMR popMR(nullptr);
  TfrmPopPlanner popMD(nullptr);
  frmPopPlannerMR = &popMR;
  frmPopPlanner = &popMD;
  const auto forget = qScopeGuard([] {
    frmPopPlanner = nullptr;
    frmPopPlannerMR = nullptr;
  });
  FMain->resize(1100, 700);
  QObject sender;
  sender.setProperty("Tag", 0);
  FMain->BereicheClick(&sender);
  auto* page = dynamic_cast<TfrmBuchungen*>(FMain->Page(kPageBuchungen));
  ASSERT_NE(page, nullptr);
  EXPECT_EQ(frmBuchungen, page);
  EXPECT_EQ(popMD.Planner(), page->DBPlannerMD);
  EXPECT_EQ(popMR.Planner(), page->DBPlannerMR);
  EXPECT_EQ(page->DBPlannerMD->DisplayUnit(), 30);
  QTest::qWait(20);
  ASSERT_TRUE(FMain->grab().save(QDir(QStringLiteral(KELVOR_TEST_BIN_DIR)).filePath(QStringLiteral("main-booking.png"))));

  // Brought to the front again, the page brings its planners up to date.
  const QString header = page->DBPlannerMD->HeaderCaptions().value(1);
  EXPECT_FALSE(header.isEmpty());
  FMain->ShowUserPage();
  page->DBPlannerMD->SetHeaderCaptions({QString(), QStringLiteral("veraltet")});
  FMain->obBuchungen();
  EXPECT_EQ(page->DBPlannerMD->HeaderCaptions().value(1), header);

  bool wasOpen = false;
  WhenModal<TfrmPopPlanner>([&](TfrmPopPlanner* Popup) {
    wasOpen = page->FMenuIsClickedOpen;
    Popup->seStart->setValue(7);
    QTest::mouseClick(Popup->Image1, Qt::LeftButton);
  });
  QTest::mouseClick(page->imHamburger1, Qt::LeftButton);
  EXPECT_TRUE(wasOpen);
  EXPECT_FALSE(page->FMenuIsClickedOpen);
  EXPECT_FALSE(popMD.isVisible());
  EXPECT_EQ(page->DBPlannerMD->DisplayStart(), 14);  // 7 o'clock at 30 minutes a cell
  EXPECT_TRUE(FMessages.Texts.empty());

  // Coming back to the page keeps the range: the file is read at the first show only.
  FMain->ShowUserPage();
  FMain->obBuchungen();
  EXPECT_EQ(page->DBPlannerMD->DisplayStart(), 14);

  FMain->ShowOptionsPage();  // closes the data pages
  EXPECT_TRUE(FMain->IsChildFormMissing(kPageBuchungen));
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  EXPECT_EQ(frmBuchungen, nullptr);
  EXPECT_EQ(popMD.Planner(), nullptr);
  kp::TIniFile ini(AppGlobals.IFiles.QuibIni);
  EXPECT_EQ(ini.ReadInteger(QStringLiteral("Buchungen"), QStringLiteral("MDDisplayStart"), -1), 14);
}

// On a first-run folder, the administrator's first resource, added on the
// resources page, names the day planner as the booking page first shows:
// the resource list had been empty when the data module opened it.
TEST_F(TMainFormTest, TheDayPlannersCaptionNamesTheFirstResourceAtTheFirstVisit) {
  RegisterPages();
  const TAppGlobals saved = AppGlobals;
  const auto restore = qScopeGuard([&] { AppGlobals = saved; });
  AppGlobals.Benutzer.ID = 1;
  AppGlobals.Benutzer.IsAdmin = true;
  QFile categories(AppGlobals.Folders.CbxDir + kCategoryListFile);
  ASSERT_TRUE(categories.open(QIODevice::WriteOnly));
  categories.write("R\xE4ume\r\n");  // Windows-1252, as the options page writes it
  categories.close();
  FMain->resize(1100, 700);
  FMain->ShowResourcePage();
  auto* resources = dynamic_cast<TfrmResso*>(FMain->Page(kPageResso));
  ASSERT_NE(resources, nullptr);
  QTest::mouseClick(resources->DBNavigator1->Button(kp::TNavigateBtn::nbInsert), Qt::LeftButton);
  QTest::keyClicks(resources->edBezeichnung, QStringLiteral("Raum 1"));
  resources->cbxKategorie->setFocus();
  QTest::keyClick(resources->cbxKategorie, Qt::Key_Down);
  QTest::mouseClick(resources->DBNavigator1->Button(kp::TNavigateBtn::nbPost), Qt::LeftButton);
  ASSERT_EQ(dm->tblResso.State(), kp::TDataSetState::dsBrowse);
  ASSERT_EQ(dm->tblResso.RecordCount(), 1);

  FMain->obBuchungen();
  auto* page = dynamic_cast<TfrmBuchungen*>(FMain->Page(kPageBuchungen));
  ASSERT_NE(page, nullptr);
  QTest::qWait(20);
  FMain->grab().save(QDir(QStringLiteral(KELVOR_TEST_BIN_DIR)).filePath(QStringLiteral("main-first-resource.png")));
  EXPECT_EQ(page->DBPlannerMD->CaptionTitle(), QStringLiteral(" Raum 1, R\u00E4ume"));
  EXPECT_TRUE(FMessages.Texts.empty());
}

}  // namespace
}  // namespace mainform_test
}  // namespace quib::testing
