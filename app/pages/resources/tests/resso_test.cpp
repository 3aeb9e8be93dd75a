// The resources page on real tables, driven with the mouse and keys: a
// resource deleted with its bookings only after both questions, nothing
// deleted when the resource row is locked elsewhere, edits posted and
// cancelled through the navigator, the category list file (missing: empty),
// the finders and title clicks, the panel's stored alignment, the program's
// own message for a missing category, and the administrator's pages
// scrolling at the first run's window size.
#include <functional>

#include <QApplication>
#include <QLineEdit>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QScrollArea>
#include <QScrollBar>

#include "app/controls/hllabel.h"
#include "app/controls/quickfinder.h"
#include "app/pages/pages.h"
#include "app/shell/pagefactory.h"
#include "app/pages/resources/tests/adminpagetest.h"
#include "app/pages/tests/typing.h"
#include "platform/base/inifile.h"
#include "platform/dbcontrols/controls/dbcombobox.h"
#include "platform/dbcontrols/controls/dbedit.h"

namespace quib::testing {
namespace resso_test {
namespace {

const QString kPageQuestion = QStringLiteral("Ressource löschen?");
const QString kCascadeQuestion = QStringLiteral(
    "Wenn Sie die Ressource löschen, werden auch alle verbundenen Buchungen gelöscht.\r\nSoll die Ressource "
    "gelöscht werden ?");

class TResourcePageTest : public TAdminPageTest {
 protected:
  TfrmResso* Open() {
    FMain->resize(1280, 860);
    FMain->ShowResourcePage();
    EXPECT_NE(frmResso, nullptr);
    return frmResso;
  }
  int Resources() { return Count(QStringLiteral("SELECT COUNT(*) FROM Ressourcen")); }
  // The resources the (filtered) table shows.
  QStringList Shown() {
    QStringList names;
    for (dm->tblResso.First(); !dm->tblResso.Eof(); dm->tblResso.Next())
      names << dm->tblResso.FieldByName(QStringLiteral("Bezeichnung"))->AsString();
    return names;
  }
};

TEST_F(TResourcePageTest, ResourceGoesWithItsBookingsOnlyAfterBothQuestions) {
  TfrmResso* page = Open();
  struct TCase {
    bool ViaGrid;  // Ctrl+Delete in the list, else the menu entry
    std::deque<int> Answers;
    QStringList Questions;
    bool Deleted;
  };
  const TCase cases[] = {
      {false, {kp::mrNo}, {kPageQuestion}, false},
      {true, {kp::mrYes, kp::mrNo}, {QStringLiteral("Datensatz löschen?"), kCascadeQuestion}, false},
      {false, {kp::mrYes, kp::mrNo}, {kPageQuestion, kCascadeQuestion}, false},
      {false, {kp::mrYes, kp::mrYes}, {kPageQuestion, kCascadeQuestion}, true},
  };
  for (const TCase& c : cases) {
    ClickRow(page->gdResso, 1);  // Raum 1 sorts first by its category
    ASSERT_EQ(dm->tblResso.FieldByName(QStringLiteral("Bezeichnung"))->AsString(), QStringLiteral("Beamer"));
    EXPECT_EQ(Rows(dm->qryRessoBuchungen), 2);  // the history follows the row
    FDialogs.Texts.clear();
    FDialogs.Answers = c.Answers;
    if (c.ViaGrid) {
      page->gdResso->setFocus();
      QTest::keyClick(page->gdResso, Qt::Key_Delete, Qt::ControlModifier);
    } else {
      page->mnuRessorDel->trigger();
    }
    EXPECT_EQ(QStringList(FDialogs.Texts.begin(), FDialogs.Texts.end()), c.Questions);
    EXPECT_FALSE(dm->KELVORDatabase1.InTransaction());
    EXPECT_EQ(Resources(), c.Deleted ? 1 : 2);
    EXPECT_EQ(Bookings("RessourceID = 1"), c.Deleted ? 0 : 2);
    EXPECT_EQ(Bookings("RessourceID = 2"), 1);
  }
  EXPECT_EQ(Rows(dm->qryRessoBuchungen), 1);  // the remaining resource's history
}

TEST_F(TResourcePageTest, LockedResourceRowDeletesNothing) {
  TfrmResso* page = Open();
  const TRowHolder holder(QStringLiteral("Ressourcen"), QStringLiteral("Bezeichnung"), QStringLiteral("Beamer"));

  ClickRow(page->gdResso, 1);
  FDialogs.Answers = {kp::mrYes, kp::mrYes, kp::mrNo};  // both questions yes; no retry
  page->mnuRessorDel->trigger();
  ASSERT_EQ(FDialogs.Texts.size(), 3u);
  EXPECT_TRUE(FDialogs.Texts[2].contains(QStringLiteral("gesperrt")));
  EXPECT_FALSE(dm->KELVORDatabase1.InTransaction());
  EXPECT_EQ(Resources(), 2);
  EXPECT_EQ(Bookings("RessourceID = 1"), 2);  // the bookings' delete was rolled back
}

TEST_F(TResourcePageTest, NavigatorPostsANewResourceAndCancelsAnEdit) {
  WriteListFile(kCategoryListFile, QStringLiteral("Technik\r\nRäume\r\nDrucker\r\n"));
  TfrmResso* page = Open();
  EXPECT_EQ(page->cbxKategorie->Items(),
            (QStringList{QStringLiteral("Drucker"), QStringLiteral("Räume"), QStringLiteral("Technik")}));

  Press(page->DBNavigator1, kp::TNavigateBtn::nbInsert);
  EXPECT_EQ(page->focusWidget(), page->edBezeichnung);
  EXPECT_EQ(dm->tblResso.State(), kp::TDataSetState::dsInsert);
  QTest::keyClicks(page->edBezeichnung, QStringLiteral("Farbdrucker"));
  page->cbxKategorie->setFocus();
  QTest::keyClick(page->cbxKategorie, Qt::Key_Down);
  page->edOrt->setFocus();
  QTest::keyClicks(page->edOrt, QStringLiteral("Flur 2"));
  Press(page->DBNavigator1, kp::TNavigateBtn::nbPost);
  EXPECT_EQ(dm->tblResso.State(), kp::TDataSetState::dsBrowse);
  EXPECT_EQ(Count(QStringLiteral("SELECT COUNT(*) FROM Ressourcen WHERE Bezeichnung = 'Farbdrucker' AND "
                                 "Kategorie = 'Drucker' AND Ort = 'Flur 2'")),
            1);

  ASSERT_TRUE(dm->tblResso.Locate(QStringLiteral("Bezeichnung"), kp::TVariant(QStringLiteral("Beamer")), {}));
  page->edOrt->setFocus();
  QTest::keyClicks(page->edOrt, QStringLiteral(" links"));
  EXPECT_EQ(dm->tblResso.State(), kp::TDataSetState::dsEdit);
  Press(page->DBNavigator1, kp::TNavigateBtn::nbCancel);
  EXPECT_EQ(dm->tblResso.State(), kp::TDataSetState::dsBrowse);
  EXPECT_EQ(page->edOrt->text(), QStringLiteral("Keller"));
  EXPECT_EQ(Count(QStringLiteral("SELECT COUNT(*) FROM Ressourcen WHERE Ort = 'Keller'")), 1);
}

TEST_F(TResourcePageTest, MissingCategoryListIsAnEmptyList) {
  ASSERT_TRUE(QFile::remove(AppGlobals.Folders.CbxDir + kCategoryListFile));
  TfrmResso* page = Open();
  EXPECT_TRUE(page->cbxKategorie->Items().isEmpty());
  // The page was made whole: the history is open, the grids have their columns.
  EXPECT_TRUE(dm->qryRessoBuchungen.Active());
  EXPECT_EQ(page->gdBuchungen->Columns().Count(), 7);
  EXPECT_TRUE(FDialogs.Texts.empty());
  // The box says where categories come from.
  EXPECT_EQ(page->cbxKategorie->placeholderText(), QStringLiteral("Keine Kategorien: siehe Optionen"));
  EXPECT_TRUE(page->cbxKategorie->toolTip().contains(QStringLiteral("Optionen")));
  EXPECT_TRUE(page->cbxKategorie->statusTip().contains(QStringLiteral("Ressourcen Kategorien")));

  // A resource without a category: the program's own required-field message,
  // nothing stored, the new row kept for the missing entry.
  const int before = Resources();
  Press(page->DBNavigator1, kp::TNavigateBtn::nbInsert);
  QTest::keyClicks(page->edBezeichnung, QStringLiteral("Farbdrucker"));
  Press(page->DBNavigator1, kp::TNavigateBtn::nbPost);
  EXPECT_EQ(FDialogs.Texts, std::vector<QString>{QStringLiteral(
                                "Das Feld \"Kategorie\" darf nicht leer sein, bitte machen Sie eine gültige Eingabe "
                                "und speichern Sie dann.")});
  EXPECT_EQ(dm->tblResso.State(), kp::TDataSetState::dsInsert);
  EXPECT_EQ(Resources(), before);
  Press(page->DBNavigator1, kp::TNavigateBtn::nbCancel);
}

// At the first run's window size (921 x 535) the administrator's pages
// scroll: the pop-up menu's icon, the edits and the history's finder can all
// be reached. Pictures of the main window with each page are saved.
TEST_F(TResourcePageTest, AtTheFirstRunSizeTheAdministratorsPagesScroll) {
  RegisterPages();
  FMain->resize(921, 535);
  struct TCase {
    const char* Picture;
    std::function<void()> Show;
    QString Page;
    const char* FarRight;    // a widget at the panel's right edge
    const char* FarBottom;   // one at its bottom (no text field: the scroll area shows a
                             // text field's cursor, not the whole field)
  };
  const TCase cases[] = {
      {"firstrun-resources.png", [this] { FMain->ShowResourcePage(); }, kPageResso, "Image4", "DBNavigator2"},
      {"firstrun-users.png", [this] { FMain->ShowUserPage(); }, kPageUser, "Image4", "DBNavigator2"},
      {"firstrun-options.png", [this] { FMain->ShowOptionsPage(); }, kPageOptionen, "gpResourcenKat", "gpResourcenKat"},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Picture);
    c.Show();
    QCoreApplication::processEvents();
    QWidget* page = FMain->Page(c.Page);
    ASSERT_NE(page, nullptr);
    auto* scroll = page->findChild<QScrollArea*>(QStringLiteral("PageScroll"));
    ASSERT_NE(scroll, nullptr);
    auto* panel = page->findChild<QWidget*>(QStringLiteral("Panel1"));
    ASSERT_NE(panel, nullptr);
    // The page is smaller than its panel, which keeps its size and scrolls.
    EXPECT_LT(page->height(), panel->height());
    EXPECT_TRUE(scroll->verticalScrollBar()->isVisible());
    Screenshot(page, c.Picture);
    for (const char* name : {c.FarRight, c.FarBottom}) {
      auto* far = page->findChild<QWidget*>(QString::fromLatin1(name));
      ASSERT_NE(far, nullptr) << name;
      scroll->ensureWidgetVisible(far, 0, 0);
      QCoreApplication::processEvents();
      const QRect shown(far->mapTo(scroll->viewport(), QPoint(0, 0)), far->size());
      const QRect area = scroll->viewport()->rect();
      EXPECT_TRUE(area.contains(shown)) << name << " at " << shown.x() << "," << shown.y() << " " << shown.width()
                                        << "x" << shown.height() << " in " << area.width() << "x" << area.height();
    }
  }
}

TEST_F(TResourcePageTest, TitleClicksChooseTheSearchedFieldAndFindersFilter) {
  TfrmResso* page = Open();
  ClickRow(page->gdResso, 1);
  ClickTitle(page->gdBuchungen, 2);  // Titel
  QTest::keyClicks(page->Quickfinder2, QStringLiteral("vor"));
  EXPECT_TRUE(dm->qryRessoBuchungen.Filtered());
  EXPECT_EQ(Rows(dm->qryRessoBuchungen), 1);

  ClickTitle(page->gdResso, 1);  // Kategorie
  EXPECT_TRUE(page->Quickfinder2->text().isEmpty());
  EXPECT_FALSE(dm->qryRessoBuchungen.Filtered());  // the history is whole again
  EXPECT_EQ(page->Quickfinder1->FinderField(), QStringLiteral("Kategorie"));
  EXPECT_EQ(page->Quickfinder1->placeholderText(), QStringLiteral("Kategorie"));
  EXPECT_EQ(page->focusWidget(), page->Quickfinder1);
  QTest::keyClicks(page->Quickfinder1, QStringLiteral("RAUM"));
  EXPECT_EQ(AppGlobals.QFinder.RessoResso.FinderField, QStringLiteral("Kategorie"));
  EXPECT_EQ(Shown(), QStringList{QStringLiteral("Raum 1")});

  QTest::keyClick(page->Quickfinder1, Qt::Key_Escape);
  EXPECT_TRUE(page->Quickfinder1->text().isEmpty());
  EXPECT_EQ(Shown().size(), 2);
  QTest::keyClicks(page->Quickfinder1, QStringLiteral("technik"));
  EXPECT_EQ(Shown(), QStringList{QStringLiteral("Beamer")});
  page->Quickfinder1->RightButton()->trigger();
  EXPECT_FALSE(dm->tblResso.Filtered());
  EXPECT_EQ(page->Quickfinder1->RightButton()->toolTip(), QStringLiteral("Eintrag löschen (ESC)"));
}

// The Beamer's history outgrows the rows its first read makes; Erika's and
// the administrator's bookings of it start together.
TEST_F(TResourcePageTest, LastButtonOfTheHistoryShowsTheOldestBookingAndPriorWalksBack) {
  BookPairs(160, {kBeamer, kErika, "E "}, {kBeamer, 1, "A "});
  TfrmResso* page = Open();
  ClickRow(page->gdResso, 1);  // Raum 1 sorts first by its category
  ASSERT_EQ(dm->tblResso.FieldByName(QStringLiteral("Bezeichnung"))->AsString(), QStringLiteral("Beamer"));
  ExpectLastWalksBackTheHistory(page, dm->qryRessoBuchungen, "RessourceID", kBeamer);
}

// "Č" has no byte in the tables' code page. The post over "Etage Č2" in
// "Ort" says so at once over the page; the record stays in edit with the
// text as typed, so it can be corrected, and Tab leaves the field once it
// is. The booking page opens as always, also while the refused text is
// pending, and the resources page comes back with it in place and size.
TEST_F(TResourcePageTest, ARefusedValueIsSaidAtOnceAndThePageStaysUsable) {
  RegisterPages();
  TfrmResso* page = Open();
  FMain->NavigationPanel()->show();
  FMain->activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(FMain.get()));
  auto* bookings = FMain->findChild<THLLabel*>(QStringLiteral("hlBuchungen"));
  ASSERT_NE(bookings, nullptr);
  QWidget* frame = page->parentWidget();  // the page's place in the page area
  const QRect placed = frame->geometry();
  const QRect area = FMain->ClientArea()->viewport()->rect();
  const auto bookingPageShows = [&] {
    QTest::mouseClick(bookings, Qt::LeftButton);
    QWidget* booking = FMain->Page(kPageBuchungen);
    ASSERT_NE(booking, nullptr);
    EXPECT_EQ(FMain->ClientArea()->activeSubWindow(), booking->parentWidget());
    EXPECT_TRUE(booking->isVisible());
    EXPECT_EQ(booking->parentWidget()->geometry(), area);
    FMain->ShowResourcePage();
    EXPECT_EQ(FMain->ClientArea()->activeSubWindow(), frame);
    EXPECT_EQ(frame->geometry(), placed);
  };
  ASSERT_TRUE(dm->tblResso.Locate(QStringLiteral("Bezeichnung"), kp::TVariant(QStringLiteral("Beamer")), {}));
  const QString typed = QString::fromUtf8("Etage \u010C2");
  const std::vector<QString> refusal{
      QString::fromUtf8("Das Feld 'Ort' enthält Zeichen, die nicht gespeichert werden können: \u010C")};

  page->edOrt->setFocus();
  page->edOrt->selectAll();
  TypeText(page->edOrt, typed);
  Press(page->DBNavigator1, kp::TNavigateBtn::nbPost);
  EXPECT_EQ(FDialogs.Texts, refusal);
  EXPECT_EQ(FDialogs.Types, std::vector<kp::TMsgDlgType>{kp::TMsgDlgType::mtError});
  EXPECT_EQ(dm->tblResso.State(), kp::TDataSetState::dsEdit);
  EXPECT_EQ(page->edOrt->text(), typed);
  EXPECT_EQ(QApplication::focusWidget(), page->edOrt);
  Screenshot(page, "resso-refused.png");

  // Leaving the field for another one or for the list, with the text still
  // refused, says so again, once; the list stays on the resource.
  const std::function<void()> leaves[] = {[&] { QTest::keyClick(page->edOrt, Qt::Key_Tab); },
                                          [&] { ClickRow(page->gdResso, 0); }};
  for (const auto& leave : leaves) {
    FDialogs.Texts.clear();
    leave();
    EXPECT_EQ(FDialogs.Texts, refusal);
    EXPECT_EQ(QApplication::focusWidget(), page->edOrt);
    EXPECT_EQ(dm->tblResso.FieldByName(QStringLiteral("Bezeichnung"))->AsString(), QStringLiteral("Beamer"));
  }

  // Another page while the text is pending: nothing is written or said.
  FDialogs.Texts.clear();
  bookingPageShows();
  EXPECT_TRUE(FDialogs.Texts.empty());
  EXPECT_EQ(page->edOrt->text(), typed);
  EXPECT_EQ(dm->tblResso.State(), kp::TDataSetState::dsEdit);

  // Corrected, the field is left with Tab and the post stores it.
  page->edOrt->setFocus();
  QTest::keyClick(page->edOrt, Qt::Key_End);
  QTest::keyClick(page->edOrt, Qt::Key_Backspace);
  QTest::keyClick(page->edOrt, Qt::Key_Backspace);
  QTest::keyClicks(page->edOrt, QStringLiteral("C2"));
  QTest::keyClick(page->edOrt, Qt::Key_Tab);
  EXPECT_EQ(QApplication::focusWidget(), page->cbxKategorie);
  Press(page->DBNavigator1, kp::TNavigateBtn::nbPost);
  EXPECT_TRUE(FDialogs.Texts.empty());
  EXPECT_EQ(dm->tblResso.State(), kp::TDataSetState::dsBrowse);
  EXPECT_EQ(Count(QStringLiteral("SELECT COUNT(*) FROM Ressourcen WHERE Ort = 'Etage C2'")), 1);
  bookingPageShows();
  Screenshot(page, "resso-corrected.png");
}

// A text typed into "Ort" and left for another page waits unwritten in the
// edit. The page closing (a sign-out, the options page, the shut-down) puts
// it into the record, which the sign-out posts under the login that typed it
// and the shut-down's post stores otherwise, also when the page went before;
// a text the field refuses is said once as the page closes and dropped, so
// that post stores the record as it was.
TEST_F(TResourcePageTest, ATextLeftForAnotherPageIsWrittenWhenThePageCloses) {
  RegisterPages();
  struct TCase {
    const char* Road;
    const char* Typed;
    std::function<void()> Close;
    bool PageGoneFirst;  // the event loop turns between the close and the post
    bool Stored;  // else the record keeps what it had
    std::vector<QString> Said;
  };
  const TCase cases[] = {
      {"sign-out", "Etage C2", [&] { FMain->SignOut(); }, true, true, {}},
      {"options page", "Etage C3", [&] { FMain->ShowOptionsPage(); }, true, true, {}},
      {"shut-down, refused", "Etage \u010C4", [&] { FMain->CloseDataPages(); }, false, false,
       {QString::fromUtf8("Das Feld 'Ort' enthält Zeichen, die nicht gespeichert werden können: \u010C")}},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Road);
    AppGlobals.Benutzer.LoggedIn = true;
    TfrmResso* page = Open();
    FMain->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(FMain.get()));
    ASSERT_TRUE(dm->tblResso.Locate(QStringLiteral("Bezeichnung"), kp::TVariant(QStringLiteral("Beamer")), {}));
    const QString before = dm->tblResso.FieldByName(QStringLiteral("Ort"))->AsString();
    const QString typed = QString::fromUtf8(c.Typed);
    page->edOrt->setFocus();
    page->edOrt->selectAll();
    TypeText(page->edOrt, typed);
    FMain->obBuchungen();
    ASSERT_EQ(page->edOrt->text(), typed);
    ASSERT_EQ(dm->tblResso.FieldByName(QStringLiteral("Ort"))->AsString(), before);  // waiting in the edit
    FDialogs.Texts.clear();

    c.Close();
    if (c.PageGoneFirst) {
      QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
      EXPECT_EQ(frmResso, nullptr);
    }
    EXPECT_NO_THROW(dm->tblResso.Browse(true));  // what the shut-down does
    EXPECT_EQ(dm->tblResso.State(), kp::TDataSetState::dsBrowse);
    EXPECT_EQ(FDialogs.Texts, c.Said);
    EXPECT_EQ(Count(QStringLiteral("SELECT COUNT(*) FROM Ressourcen WHERE Bezeichnung = 'Beamer' AND Ort = '%1'")
                        .arg(c.Stored ? typed : before)),
              1);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  }
}

// Every data-aware edit of the administrators' pages refuses what its field
// cannot hold alike, whether the navigator posts or the field is left: the
// message at once, the record kept in edit, and Escape and the navigator's
// cancel bring the stored value back.
TEST_F(TResourcePageTest, EveryEditOfTheAdministratorsPagesSaysWhatItRefuses) {
  FMain->resize(1280, 860);
  FMain->activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(FMain.get()));
  struct TCase {
    void (TfrmMain::*Show)();
    const QString& Page;
    const char* Edit;
    const char* Label;
    bool Post;  // else Tab leaves the field
  };
  const TCase cases[] = {
      {&TfrmMain::ShowResourcePage, kPageResso, "edBezeichnung", "Bezeichnung", false},
      {&TfrmMain::ShowResourcePage, kPageResso, "mmBeschreibung", "Beschreibung", true},
      {&TfrmMain::ShowResourcePage, kPageResso, "mmBeschreibung", "Beschreibung", false},
      {&TfrmMain::ShowUserPage, kPageUser, "edName", "Name", true},
      {&TfrmMain::ShowUserPage, kPageUser, "edEMail", "E-Mail", false},
      {&TfrmMain::ShowUserPage, kPageUser, "edLoginName", "LoginName", true},
  };
  const QString euro = QString::fromUtf8("\u20AC");  // the code page has it
  const QString unstorable = QString::fromUtf8("\u0142\u4E2D");
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Edit);
    const bool resources = c.Page == kPageResso;
    (FMain.get()->*c.Show)();
    auto* page = dynamic_cast<TListPage*>(FMain->Page(c.Page));
    ASSERT_NE(page, nullptr);
    auto* edit = page->findChild<QWidget*>(QString::fromLatin1(c.Edit));
    ASSERT_NE(edit, nullptr);
    TMPVTable& table = resources ? dm->tblResso : dm->tblBenutzer;
    ASSERT_TRUE(table.Locate(QString::fromLatin1(resources ? "Bezeichnung" : "LoginName"),
                             kp::TVariant(QString::fromLatin1(resources ? "Beamer" : "Erika")), {}));
    const QString stored = table.FieldByName(QString::fromLatin1(c.Label))->AsString();
    FDialogs.Texts.clear();
    edit->setFocus();
    QTest::keyClick(edit, Qt::Key_End, Qt::ControlModifier);
    TypeText(edit, euro + unstorable);
    c.Post ? Press(page->DBNavigator1, kp::TNavigateBtn::nbPost) : QTest::keyClick(edit, Qt::Key_Tab);
    EXPECT_EQ(FDialogs.Texts, std::vector<QString>{QStringLiteral("Das Feld '%1' enthält Zeichen, die nicht "
                                                                  "gespeichert werden können: %2")
                                                       .arg(QString::fromLatin1(c.Label), unstorable)});
    EXPECT_EQ(table.State(), kp::TDataSetState::dsEdit);
    EXPECT_EQ(QApplication::focusWidget(), edit);
    QTest::keyClick(edit, Qt::Key_Escape);
    Press(page->DBNavigator1, kp::TNavigateBtn::nbCancel);
    EXPECT_EQ(table.State(), kp::TDataSetState::dsBrowse);
    EXPECT_EQ(table.FieldByName(QString::fromLatin1(c.Label))->AsString(), stored);
    EXPECT_EQ(FDialogs.Texts.size(), 1u);
  }
}

TEST_F(TResourcePageTest, PanelAlignmentIsStoredAndTheGridLayoutSaved) {
  TfrmResso* page = Open();
  ClickRow(page->gdResso, 0);
  Screenshot(page, "resso_page.png");
  EXPECT_FALSE(page->PanelFillsPage());
  QTest::mouseClick(page->Image3, Qt::LeftButton);
  EXPECT_EQ(page->Panel1->geometry(), page->rect());
  FMain->CloseDataPages();
  EXPECT_TRUE(FMain->IsChildFormMissing(kPageResso));
  EXPECT_FALSE(dm->qryRessoBuchungen.Active());
  EXPECT_EQ(kp::TIniFile(AppGlobals.IFiles.QuibIni).ReadInteger(QStringLiteral("Resso"), QStringLiteral("Panel1.Align"), 0), 5);
  EXPECT_EQ(kp::TIniFile(AppGlobals.IFiles.GridsIni).ReadString(QStringLiteral("Panel2gdResso"), QStringLiteral("ColumnsCount"), QString()),
            QStringLiteral("2"));
  // The history's layout in a section of its own, apart from the users page's.
  const kp::TIniFile layouts(AppGlobals.IFiles.GridsIni);
  EXPECT_EQ(layouts.ReadString(QStringLiteral("Panel3RgdBuchungen"), QStringLiteral("ColumnsCount"), QString()),
            QStringLiteral("7"));
  EXPECT_FALSE(layouts.SectionExists(QStringLiteral("Panel3gdBuchungen")));
  page = Open();
  EXPECT_TRUE(page->PanelFillsPage());
}

}  // namespace
}  // namespace resso_test
}  // namespace quib::testing
