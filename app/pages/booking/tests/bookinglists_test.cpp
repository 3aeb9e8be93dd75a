// The booking page's frame and lists on a real data folder, used as a person
// uses them: the resource list that the multi-day planner follows, the
// booking list with its owners and resources, the quick finders narrowing
// a list as they are typed into (the booking list's once typing pauses, a
// key ending a search under way), the own-bookings switches (in the lists
// and the planners, each excluding its list's finder), the delete button
// of the booking list with its owner rule, the panel and column settings
// kept over a restart, and images of every tab.
#include <gtest/gtest.h>

#include <QCalendarWidget>
#include <QCoreApplication>
#include <QKeyEvent>
#include <QScrollArea>
#include <QScrollBar>
#include <QSplitter>
#include <QTableView>
#include <QToolButton>
#include <QWheelEvent>

#include "app/controls/myrxdbgrid.h"
#include "app/controls/quickfinder.h"
#include "app/pages/booking/tests/bookingpage.h"
#include "app/pages/tests/typing.h"
#include "components/table/table.h"
#include "cursor/facade/datacursor.h"
#include "foundation/database/datatable.h"
#include "platform/base/inifile.h"
#include "sql/model/dataquery.h"
#include "sql/statement/querystatement.h"

namespace quib::testing::page {
namespace bookinglists_test {
namespace {

class BookingLists : public BookingPage {
 protected:
  void SetUp() override {
    BookingPage::SetUp();
    // The booking list's finder searches at the next turn of the event loop
    // (a typed key's Settle); its pause after typing is a test of its own.
    if (FPage != nullptr) FPage->ListSearchTimer.setInterval(0);
  }
  static QString ImagePath(const QString& Name) { return QDir(QStringLiteral(KELVOR_TEST_BIN_DIR)).filePath(Name); }
  // The texts a grid shows in one column, row by row.
  static QStringList Shown(TMyRXDBGrid* Grid, const QString& FieldName) {
    QStringList texts;
    const kp::TDBTableModel& model = Grid->Model();
    int column = -1;
    for (int i = 0; i < Grid->Columns().Count(); ++i)
      if (Grid->Columns()[i].FieldName() == FieldName) column = i;
    EXPECT_GE(column, 0) << FieldName.toStdString();
    for (int row = 0; row < model.rowCount(); ++row) texts << model.index(row, column).data().toString();
    return texts;
  }
  // A click on a cell in the grid's numbering (titles row 0, indicator column 0).
  static void ClickCell(TMyRXDBGrid* Grid, int ACol, int ARow) {
    const QRect cell = Grid->CellRect(ACol, ARow);
    ASSERT_FALSE(cell.isEmpty());
    QWidget* target = Grid->childAt(cell.center());
    ASSERT_NE(target, nullptr);
    QTest::mouseClick(target, Qt::LeftButton, Qt::NoModifier, target->mapFrom(Grid, cell.center()));
    Settle();
  }
  // A click on the title of the grid's column of a field.
  static void ClickTitle(TMyRXDBGrid* Grid, const QString& FieldName) {
    for (int i = 0; i < Grid->Columns().Count(); ++i)
      if (Grid->Columns()[i].FieldName() == FieldName) return ClickCell(Grid, i + Grid->IndicatorOffset(), 0);
    ADD_FAILURE() << FieldName.toStdString();
  }
  // The row of the grid that shows Text in the column of FieldName.
  static void ClickRow(TMyRXDBGrid* Grid, const QString& FieldName, const QString& Text) {
    const int row = static_cast<int>(Shown(Grid, FieldName).indexOf(Text));
    ASSERT_GE(row, 0) << Text.toStdString();
    ClickCell(Grid, Grid->IndicatorOffset(), row + Grid->TitleOffset());
  }
  static void Click(QAbstractButton* Button) {
    ASSERT_TRUE(Button->isVisible());
    QTest::mouseClick(Button, Qt::LeftButton);
    Settle();
  }
  static void Type(TQuickFinder* Finder, const QString& Text) {
    quib::testing::TypeText(Finder, Text);
    Settle();
  }
  // The finder's clear button on its right.
  static void ClickClearButton(TQuickFinder* Finder) {
    for (QToolButton* button : Finder->findChildren<QToolButton*>())
      if (button->defaultAction() == Finder->RightButton()) return Click(button);
    ADD_FAILURE() << "no clear button";
  }
  TMyRXDBGrid* List() {
    FPage->PageControl1->setCurrentIndex(2);
    Settle();
    return FPage->gdBuchungen;
  }
  QStringList SortedKeys(TPlanner& Planner) {
    QStringList keys = Keys(Planner);
    keys.sort();
    return keys;
  }
};

TEST_F(BookingLists, TheListsFollowTheSelectedResourceAndTheBookings) {
  TPlanner& md = MD();
  TMyRXDBGrid* resources = FPage->gdResso;
  EXPECT_EQ(Shown(resources, QStringLiteral("Bezeichnung")),
            (QStringList{"Dienstwagen", "Besprechung 1", "Besprechung 2", "Beamer"}));
  EXPECT_EQ(Shown(resources, QStringLiteral("Kategorie")), (QStringList{"Fahrzeug", "Raum", "Raum", "Technik"}));
  // A click on a resource's row, then a key, move the planner with them.
  ClickRow(resources, QStringLiteral("Bezeichnung"), QStringLiteral("Beamer"));
  EXPECT_EQ(SortedKeys(md), QStringList{"K5"});
  EXPECT_EQ(md.CaptionTitle(), QStringLiteral(" Beamer, Technik"));
  QTest::keyClick(resources, Qt::Key_Up);
  Settle();
  EXPECT_EQ(SortedKeys(md), QStringList{"K3"});
  EXPECT_EQ(md.CaptionTitle(), QStringLiteral(" Besprechung 2, Raum"));
  // The wheel does not scroll the list.
  const QPoint middle = resources->viewport()->rect().center();
  QWheelEvent wheel(middle, resources->viewport()->mapToGlobal(middle), QPoint(), QPoint(0, -240), Qt::NoButton,
                    Qt::NoModifier, Qt::NoScrollPhase, false);
  QCoreApplication::sendEvent(resources->viewport(), &wheel);
  Settle();
  EXPECT_EQ(md.CaptionTitle(), QStringLiteral(" Besprechung 2, Raum"));

  // The booking list: every booking, latest first, with its resource, its
  // resource's category and its owner.
  TMyRXDBGrid* list = List();
  EXPECT_EQ(Shown(list, QStringLiteral("Titel")),
            (QStringList{"Kundenbesuch", "Teamrunde", "Schulung", "Vortrag", "Workshop"}));
  EXPECT_EQ(Shown(list, QStringLiteral("Bezeichnung")),
            (QStringList{"Besprechung 1", "Besprechung 1", "Beamer", "Besprechung 1", "Besprechung 2"}));
  EXPECT_EQ(Shown(list, QStringLiteral("Name")), (QStringList{"Berta", "Carl", "Carl", "Berta", "Berta"}));
  EXPECT_EQ(Shown(list, QStringLiteral("Start")).value(0), QStringLiteral("05.03.2024 14:00"));
  EXPECT_EQ(list->Columns()[3].TitleCaption(), QStringLiteral("R-Kategorie"));
  EXPECT_EQ(list->Columns()[5].TitleCaption(), QStringLiteral("Notiz"));
  EXPECT_EQ(Shown(list, QStringLiteral("Memo")).value(3), QStringLiteral("Beamer und Laptop bereitstellen"));
  // A booking made in a planner is in the list when its tab is shown again.
  TPlanner& mr = MR();
  Drag(mr, ResourceCell(mr, 4, 28), ResourceCell(mr, 4, 29));
  QTest::keyClick(&mr, Qt::Key_Insert);
  Settle();
  EXPECT_EQ(Shown(List(), QStringLiteral("Bezeichnung")).value(1), QStringLiteral("Dienstwagen"));
  EXPECT_EQ(Shown(list, QStringLiteral("Name")).size(), 6);
  EXPECT_TRUE(FDialogs.Texts.empty());

  // Ctrl+Delete in the resource list, by an administrator: the grid's
  // question, then the data module's, and the resource goes with its
  // bookings (a standard user is refused: TwoWorkstationsTest).
  MD();
  LogIn(1, true);
  FDialogs.Answers = {kp::mrYes, kp::mrYes};
  ClickRow(resources, QStringLiteral("Bezeichnung"), QStringLiteral("Dienstwagen"));
  QTest::keyClick(resources, Qt::Key_Delete, Qt::ControlModifier);
  Settle();
  ASSERT_EQ(FDialogs.Texts.size(), 2u);
  EXPECT_EQ(FDialogs.Texts[0], QStringLiteral("Datensatz löschen?"));
  EXPECT_TRUE(FDialogs.Texts[1].startsWith(QStringLiteral("Wenn Sie die Ressource löschen")));
  EXPECT_EQ(Shown(resources, QStringLiteral("Bezeichnung")), (QStringList{"Besprechung 1", "Besprechung 2", "Beamer"}));
  EXPECT_EQ(Bookings(), 5);
}

// The list of all bookings is read only while its tab is shown: bookings
// made in a planner and a user renamed while the page was behind another
// are in it when it comes up again.
TEST_F(BookingLists, AListOutOfSightIsCurrentWhenShown) {
  kc::TKELVORQuery& query = FDm->qryBuchRessoUser;
  EXPECT_FALSE(query.Active());
  TMyRXDBGrid* list = List();
  EXPECT_TRUE(query.Active());
  EXPECT_EQ(Shown(list, QStringLiteral("Titel")).size(), 5);
  TPlanner& mr = MR();
  EXPECT_FALSE(query.Active());
  Drag(mr, ResourceCell(mr, 4, 28), ResourceCell(mr, 4, 29));
  QTest::keyClick(&mr, Qt::Key_Insert);
  Settle();
  EXPECT_FALSE(query.Active()) << "read at a booking nobody sees in it";
  list = List();
  EXPECT_EQ(Shown(list, QStringLiteral("Bezeichnung")).value(1), QStringLiteral("Dienstwagen"));
  EXPECT_EQ(Shown(list, QStringLiteral("Name")),
            (QStringList{"Berta", "Berta", "Carl", "Carl", "Berta", "Berta"}));

  // Another page renames Carl while the list's tab stays chosen; the main
  // window brings the page to the front again.
  FPage->hide();
  LogIn(1, true);  // the users page is the administrator's
  TMPVTable& users = FDm->tblBenutzer;
  ASSERT_TRUE(users.Locate(QStringLiteral("BenutzerID"), kp::TVariant(3), kp::TLocateOptions{}));
  users.Edit();
  users.FieldByName(QStringLiteral("Name"))->SetAsString(QStringLiteral("Carla"));
  users.Post();
  EXPECT_FALSE(query.Active());
  FPage->show();
  FPage->FormActivate();
  Settle();
  EXPECT_EQ(Shown(list, QStringLiteral("Name")),
            (QStringList{"Berta", "Berta", "Carla", "Carla", "Berta", "Berta"}));
}

TEST_F(BookingLists, AQuickFinderNarrowsItsListAsTyped) {
  TPlanner& md = MD();
  TMyRXDBGrid* resources = FPage->gdResso;
  TQuickFinder* finder = FPage->Quickfinder1;
  EXPECT_EQ(finder->placeholderText(), QStringLiteral("Bezeichung"));
  Type(finder, QStringLiteral("be"));
  EXPECT_EQ(Shown(resources, QStringLiteral("Bezeichnung")), (QStringList{"Besprechung 1", "Besprechung 2", "Beamer"}));
  Type(finder, QStringLiteral("AM"));
  EXPECT_EQ(Shown(resources, QStringLiteral("Bezeichnung")), QStringList{"Beamer"});
  EXPECT_EQ(SortedKeys(md), QStringList{"K5"});  // the planner shows the one resource left
  QTest::keyClick(finder, Qt::Key_Escape);
  Settle();
  EXPECT_EQ(finder->text(), QString());
  EXPECT_EQ(Shown(resources, QStringLiteral("Bezeichnung")).size(), 4);
  // A column title chooses the searched field.
  ClickTitle(resources, QStringLiteral("Kategorie"));
  EXPECT_EQ(finder->FinderField(), QStringLiteral("Kategorie"));
  EXPECT_EQ(finder->placeholderText(), QStringLiteral("Kategorie"));
  EXPECT_TRUE(finder->hasFocus());
  Type(finder, QStringLiteral("raum"));
  EXPECT_EQ(Shown(resources, QStringLiteral("Bezeichnung")), (QStringList{"Besprechung 1", "Besprechung 2"}));
  Type(finder, QStringLiteral("x"));
  EXPECT_TRUE(Shown(resources, QStringLiteral("Bezeichnung")).isEmpty());
  ClickClearButton(finder);
  EXPECT_EQ(Shown(resources, QStringLiteral("Bezeichnung")).size(), 4);

  // The booking list: "raum" in the resources' category.
  TMyRXDBGrid* list = List();
  ClickTitle(list, QStringLiteral("Kategorie"));
  EXPECT_EQ(FPage->Quickfinder->placeholderText(), QStringLiteral("R-Kategorie"));
  Type(FPage->Quickfinder, QStringLiteral("raum"));
  EXPECT_EQ(Shown(list, QStringLiteral("Titel")), (QStringList{"Kundenbesuch", "Teamrunde", "Vortrag", "Workshop"}));
  // Escape empties it when the key goes up.
  QTest::keyClick(FPage->Quickfinder, Qt::Key_Escape);
  Settle();
  EXPECT_EQ(Shown(list, QStringLiteral("Titel")).size(), 5);
  EXPECT_TRUE(FDialogs.Texts.empty());
}

// A list's own-bookings switch and its quick finder exclude each other.
TEST_F(BookingLists, TheBookingListsSwitchAndFinderExcludeEachOther) {
  TMyRXDBGrid* list = List();
  TQuickFinder* finder = FPage->Quickfinder;
  Type(finder, QStringLiteral("Besprechung 1"));
  EXPECT_EQ(Shown(list, QStringLiteral("Name")), (QStringList{"Berta", "Carl", "Berta"}));
  // On: the finder is emptied, the list holds Berta's bookings.
  Click(FPage->imToggleOffData);
  EXPECT_TRUE(FPage->imToggleOnData->isVisible());
  EXPECT_EQ(finder->text(), QString());
  EXPECT_EQ(Shown(list, QStringLiteral("Titel")), (QStringList{"Kundenbesuch", "Vortrag", "Workshop"}));
  // Typing switches it off and searches all bookings.
  Type(finder, QStringLiteral("beam"));
  EXPECT_FALSE(FPage->imToggleOnData->isVisible());
  EXPECT_EQ(Shown(list, QStringLiteral("Titel")), QStringList{"Schulung"});
  // On and off again: all bookings.
  Click(FPage->imToggleOffData);
  EXPECT_EQ(Shown(list, QStringLiteral("Name")), (QStringList{"Berta", "Berta", "Berta"}));
  Click(FPage->imToggleOnData);
  EXPECT_FALSE(FPage->imToggleOnData->isVisible());
  EXPECT_EQ(Shown(list, QStringLiteral("Name")).size(), 5);
  // Another user sees his own.
  LogIn(3, false);
  Click(FPage->imToggleOffData);
  EXPECT_EQ(Shown(list, QStringLiteral("Titel")), (QStringList{"Teamrunde", "Schulung"}));
}

// Over a list longer than the screen the own-bookings switch shows the same
// rows as it always did: the newest own booking first and current, the
// oldest ones at the end, every row again when it goes off. The rows come
// as far as the screen needs, so the scroll bar has its five places while
// it is on.
TEST_F(BookingLists, TheOwnSwitchOverAListLongerThanTheScreen) {
  // 120 drives on the vehicle, one a day before the Monday, every third
  // Berta's (the rest Carl's), each titled by its day.
  QStringList own;
  QStringList all{"Kundenbesuch", "Teamrunde", "Schulung", "Vortrag", "Workshop"};
  for (int day = 1; day <= 120; ++day) {
    const QByteArray title = QStringLiteral("Fahrt %1").arg(day, 3, 10, QChar('0')).toLatin1();
    const int owner = day % 3 == 0 ? 2 : 3;
    AddBooking(QByteArray("D" + QByteArray::number(day)).constData(), 4, owner, At(8, 0, -day), At(9, 0, -day),
               title.constData(), "", 0x00A0C0F0);
    if (owner == 2) own << QString::fromLatin1(title);
    all << QString::fromLatin1(title);
  }
  const QStringList ownFirst{"Kundenbesuch", "Vortrag", "Workshop"};
  own = ownFirst + own;
  TMyRXDBGrid* list = List();
  kc::TKELVORQuery& bookings = FDm->qryBuchRessoUser;
  const QStringList firstScreen = Shown(list, QStringLiteral("Titel"));
  ASSERT_GE(firstScreen.size(), 8);
  ASSERT_LT(firstScreen.size(), own.size()) << "the list is longer than the screen";
  const int rows = static_cast<int>(firstScreen.size());
  EXPECT_EQ(firstScreen, all.mid(0, rows));
  EXPECT_EQ(list->verticalScrollBar()->maximum(), all.size());

  Click(FPage->imToggleOffData);
  EXPECT_EQ(Shown(list, QStringLiteral("Titel")), own.mid(0, rows));
  EXPECT_EQ(bookings.FieldByName(QStringLiteral("Titel"))->AsString(), own.front());
  EXPECT_EQ(list->verticalScrollBar()->maximum(), 4);
  EXPECT_EQ(list->verticalScrollBar()->value(), 0);
  list->setFocus();
  QTest::keyClick(list, Qt::Key_End, Qt::ControlModifier);
  Settle();
  EXPECT_EQ(Shown(list, QStringLiteral("Titel")), own.mid(own.size() - rows));
  EXPECT_EQ(bookings.FieldByName(QStringLiteral("Titel"))->AsString(), own.back());
  EXPECT_EQ(list->verticalScrollBar()->value(), 4);
  QTest::keyClick(list, Qt::Key_PageUp);
  Settle();
  const QString current = bookings.FieldByName(QStringLiteral("Titel"))->AsString();
  EXPECT_LT(own.indexOf(current), own.size() - 1);
  const QStringList shown = Shown(list, QStringLiteral("Titel"));
  ASSERT_FALSE(shown.isEmpty());
  EXPECT_EQ(shown, own.mid(own.indexOf(shown.front()), shown.size()));
  EXPECT_EQ(bookings.RecordCount(), own.size());

  Click(FPage->imToggleOnData);
  EXPECT_EQ(Shown(list, QStringLiteral("Titel")), all.mid(0, rows));
  EXPECT_EQ(bookings.FieldByName(QStringLiteral("Titel"))->AsString(), all.front());
  EXPECT_EQ(list->verticalScrollBar()->maximum(), all.size());
  EXPECT_TRUE(FDialogs.Texts.empty());
}

// A search in a list longer than the screen stores what it shows: one with
// no hit adds no row to the list's result, one with three hits shows them
// newest first and stores only them, and clearing it shows the first screen
// again.
TEST_F(BookingLists, ASearchInALongListStoresOnlyWhatItShows) {
  // 600 drives on the vehicle, one a day before the Monday, with long
  // notes; three of them long drives.
  const QByteArray notes(400, 'n');
  for (int day = 1; day <= 600; ++day) {
    const bool longOne = day == 7 || day == 300 || day == 555;
    const QByteArray title = (longOne ? QByteArray("Lange Fahrt ") : QByteArray("Fahrt ")) + QByteArray::number(day);
    AddBooking(QByteArray("D" + QByteArray::number(day)).constData(), 4, 3, At(8, 0, -day), At(9, 0, -day),
               title.constData(), notes.constData(), 0x00A0C0F0);
  }
  // The rows the list's result holds (those made before the search among them).
  const auto stored = [this] {
    return FDm->qryBuchRessoUser.StmtHandle()->DataQuery()->ResultTable()->TotalRecordCount();
  };
  TMyRXDBGrid* list = List();
  const QStringList firstScreen = Shown(list, QStringLiteral("Titel"));
  ASSERT_GE(firstScreen.size(), 8);
  TQuickFinder* finder = FPage->Quickfinder;
  Type(finder, QStringLiteral("Zzq"));
  EXPECT_TRUE(Shown(list, QStringLiteral("Titel")).isEmpty());
  EXPECT_LT(stored(), 300);
  QTest::keyClick(finder, Qt::Key_Escape);
  Settle();
  EXPECT_EQ(Shown(list, QStringLiteral("Titel")), firstScreen);
  ClickTitle(list, QStringLiteral("Titel"));
  // The notes read: only those of the rows it shows.
  const kelvor::TDataTable& bookings = *FDm->tblBuchungenMR.Handle()->DataTable();
  const auto notesRead = [&] { return bookings.BlobCacheHits() + bookings.BlobCacheMisses(); };
  const int notesBefore = notesRead();
  Type(finder, QStringLiteral("LANG"));
  EXPECT_EQ(Shown(list, QStringLiteral("Titel")),
            (QStringList{"Lange Fahrt 7", "Lange Fahrt 300", "Lange Fahrt 555"}));
  EXPECT_LT(notesRead() - notesBefore, 30);
  EXPECT_LT(stored(), 300);
  ClickClearButton(finder);
  EXPECT_EQ(Shown(list, QStringLiteral("Titel")), firstScreen);
  EXPECT_TRUE(FDialogs.Texts.empty());
}

// Keys typed one after another run one search of the list once typing
// pauses, not one per key; a key typed after the pause runs the next one.
TEST_F(BookingLists, TypingSearchesOnceItPauses) {
  TMyRXDBGrid* list = List();
  ClickTitle(list, QStringLiteral("Titel"));
  kc::TKELVORQuery& bookings = FDm->qryBuchRessoUser;
  int runs = 0;
  bookings.AfterExecute = [&runs](QObject*) { ++runs; };
  FPage->ListSearchTimer.setInterval(TfrmBuchungen::kListSearchPause);
  TQuickFinder* finder = FPage->Quickfinder;
  for (const QChar key : QStringLiteral("vOR")) Type(finder, QString(key));
  EXPECT_EQ(runs, 0);
  EXPECT_EQ(Shown(list, QStringLiteral("Titel")).size(), 5);
  EXPECT_TRUE(QTest::qWaitFor([&] { return runs >= 1; }));
  EXPECT_EQ(runs, 1);
  EXPECT_EQ(Shown(list, QStringLiteral("Titel")), QStringList{"Vortrag"});
  Type(finder, QStringLiteral("x"));
  QTest::qWait(TfrmBuchungen::kListSearchPause + 200);
  EXPECT_EQ(runs, 2);
  EXPECT_TRUE(Shown(list, QStringLiteral("Titel")).isEmpty());
  // Emptied, the finder shows every booking at once.
  QTest::keyClick(finder, Qt::Key_Escape);
  EXPECT_EQ(runs, 3);
  EXPECT_EQ(Shown(list, QStringLiteral("Titel")).size(), 5);
  bookings.AfterExecute = nullptr;
  EXPECT_TRUE(FDialogs.Texts.empty());
}

// A key that changes the finder while the search reads the bookings ends
// that reading part-way through its pass (the list stays closed), and the
// search of the new text runs after the pause.
TEST_F(BookingLists, AKeyTypedWhileTheListIsReadEndsTheReading) {
  {
    kc::TKELVORTable table(nullptr);
    table.SetSessionName(QStringLiteral("MainSession"));
    table.SetDatabaseName(QStringLiteral("MainBase"));
    table.SetTableName(QStringLiteral("Buchungen"));
    table.Open();
    FDm->KELVORDatabase1.StartTransaction();
    for (int i = 1; i <= 3000; ++i) {
      table.Append();
      table.FieldByName(QStringLiteral("RessourceID"))->SetAsInteger(4);
      table.FieldByName(QStringLiteral("BenutzerID"))->SetAsInteger(3);
      table.FieldByName(QStringLiteral("Start"))->SetAsDateTime(At(8, 0, -i));
      table.FieldByName(QStringLiteral("Ende"))->SetAsDateTime(At(9, 0, -i));
      table.FieldByName(QStringLiteral("Titel"))->SetAsString(QStringLiteral("Fahrt %1").arg(i));
      table.Post();
    }
    FDm->KELVORDatabase1.Commit(false);
  }
  TMyRXDBGrid* list = List();
  ClickTitle(list, QStringLiteral("Titel"));
  TQuickFinder* finder = FPage->Quickfinder;
  kc::TKELVORQuery& bookings = FDm->qryBuchRessoUser;
  const kelvor::TDataTable& stored = *FDm->tblBuchungenMR.Handle()->DataTable();
  const auto recordsRead = [&] { return stored.DataCacheHits() + stored.DataCacheMisses(); };
  struct TRun {
    bool Aborted;
    int Read;
  };
  std::vector<TRun> runs;
  int readBefore = 0;
  bookings.BeforeExecute = [&](QObject*) {
    readBefore = recordsRead();
    // The first search meets a key typed meanwhile.
    if (!runs.empty()) return;
    QCoreApplication::postEvent(finder, new QKeyEvent(QEvent::KeyPress, Qt::Key_9, Qt::NoModifier, "9"));
    QCoreApplication::postEvent(finder, new QKeyEvent(QEvent::KeyRelease, Qt::Key_9, Qt::NoModifier, "9"));
  };
  bookings.AfterExecute = [&](QObject*) {
    runs.push_back({bookings.StmtHandle()->Aborted(), recordsRead() - readBefore});
  };
  Type(finder, QStringLiteral("fahrt 299"));
  EXPECT_TRUE(QTest::qWaitFor([&] { return runs.size() >= 2; }));
  bookings.BeforeExecute = nullptr;
  bookings.AfterExecute = nullptr;
  ASSERT_EQ(runs.size(), size_t{2});
  EXPECT_TRUE(runs[0].Aborted);
  EXPECT_FALSE(runs[1].Aborted);
  EXPECT_LT(runs[0].Read * 2, runs[1].Read);
  EXPECT_EQ(finder->text(), QStringLiteral("fahrt 2999"));
  EXPECT_TRUE(bookings.Active());
  EXPECT_EQ(Shown(list, QStringLiteral("Titel")), QStringList{"Fahrt 2999"});
  EXPECT_TRUE(FDialogs.Texts.empty());
}

// The booking list's finder on every kind of column: a booking's title, the
// start of its note the list shows and its whole note, a resource's name and
// category, the owner's name, a start and an end time. Whatever is typed
// (letter case, umlauts, "%", "_", a quote, a blank at the end), the list
// holds exactly the rows whose column text holds it, letter case ignored,
// in the list's order; the text columns are searched by the list's
// statement, times and a text the tables cannot hold by its record filter.
TEST_F(BookingLists, TheFinderFindsWhatEachColumnHolds) {
  Query(QStringLiteral("INSERT INTO Ressourcen (Bezeichnung, Kategorie) VALUES (:B, :K)"));
  FQuery->ParamByName(QStringLiteral("B"))->SetAsString(QStringLiteral("Saal Über_Groß"));
  FQuery->ParamByName(QStringLiteral("K"))->SetAsString(QStringLiteral("Räume 50%"));
  FQuery->ExecSQL();
  Query(QStringLiteral("INSERT INTO Benutzer (Name, Nutzergruppe, LoginName) VALUES (:N, 'Standardnutzer', 'ob')"));
  FQuery->ParamByName(QStringLiteral("N"))->SetAsString(QStringLiteral("O'Brien Ärger"));
  FQuery->ExecSQL();
  // Three bookings begin at 15:00: the list's order among them counts too.
  // The last note runs past the 500 characters the list shows of it.
  AddBooking("K6", 5, 4, At(15), At(16), "Rabatt 50% für STRAßE", "Größe_Liste O'Neil, 5 €", 0x00F0D0A0);
  AddBooking("K7", 2, 4, At(15), At(16), "Plan_B mit 'Zitat'", "", 0x00F0D0A0);
  AddBooking("K8", 5, 2, At(16), At(17), "Muster", "Ähnlich wie 50 Prozent", 0x00F0D0A0);
  const QByteArray longNote = QByteArray(500, 'x') + " zielwort";
  AddBooking("K9", 4, 3, At(15), At(16), "Mustermann", longNote.constData(), 0x00F0D0A0);

  TMyRXDBGrid* list = List();
  kc::TKELVORQuery& bookings = FDm->qryBuchRessoUser;
  const QStringList fields{"Titel", "Memo", "Notiz", "Bezeichnung", "Kategorie", "Name", "Start", "Ende"};
  // The whole list, each row's title and the text of each field.
  const auto rows = [&] {
    QList<QMap<QString, QString>> all;
    for (bookings.First(); !bookings.Eof(); bookings.Next()) {
      QMap<QString, QString> row;
      for (const QString& field : fields) row[field] = bookings.FieldByName(field)->AsString();
      all << row;
    }
    return all;
  };
  const QList<QMap<QString, QString>> everything = rows();
  ASSERT_EQ(everything.size(), 9);
  const auto titles = [](const QList<QMap<QString, QString>>& Rows) {
    QStringList texts;
    for (const auto& row : Rows) texts << row[QStringLiteral("Titel")];
    return texts;
  };

  struct TCase {
    const char* Field;
    const char* Typed;  // UTF-8
    bool InStatement;
  };
  const TCase cases[] = {
      {"Titel", "RABATT", true},
      {"Titel", "50%", true},
      {"Titel", "%", true},
      {"Titel", "_", true},
      {"Titel", "'zitat'", true},
      {"Titel", "straße", true},
      {"Titel", "STRASSE", true},
      {"Titel", "rabatt ", true},
      {"Titel", "\u0151", false},
      {"Memo", "größe_l", true},
      {"Memo", "ÄHNLICH", true},
      {"Memo", "zielwort", true},
      {"Notiz", "zielwort", true},
      {"Notiz", "O'NEIL", true},
      {"Notiz", "\u20ac", true},
      {"Bezeichnung", "über_", true},
      {"Bezeichnung", "BESPRECHUNG", true},
      {"Bezeichnung", "Zzq", true},
      {"Bezeichnung", "\u0151", false},
      {"Kategorie", "RÄUME 5", true},
      {"Kategorie", "raum", true},
      {"Kategorie", "%", true},
      {"Kategorie", "_", true},
      {"Name", "o'b", true},
      {"Name", "ärger", true},
      {"Name", "CARL", true},
      {"Name", "'", true},
      {"Start", "04.03.2024 15", false},
      {"Start", "12:00", false},
      {"Ende", "16:00", false},
  };
  TQuickFinder* finder = FPage->Quickfinder;
  for (const TCase& c : cases) {
    const QString field = QString::fromLatin1(c.Field);
    const QString typed = QString::fromUtf8(c.Typed);
    SCOPED_TRACE(field.toStdString() + " " + typed.toStdString());
    QList<QMap<QString, QString>> expected;
    for (const auto& row : everything)
      if (row[field].toLower().contains(typed.toLower())) expected << row;
    // The whole note has no column of its own in the list.
    if (field == QStringLiteral("Notiz"))
      finder->SetFinderField(field);
    else
      ClickTitle(list, field);
    Type(finder, typed);
    EXPECT_EQ(titles(rows()), titles(expected));
    EXPECT_EQ(bookings.Filtered(), !c.InStatement);
    ClickClearButton(finder);
    EXPECT_EQ(titles(rows()), titles(everything));
  }

  // A search, then the own bookings and back: the list shows Berta's, then all.
  ClickTitle(list, QStringLiteral("Name"));
  Type(finder, QStringLiteral("brien"));
  EXPECT_EQ(titles(rows()), (QStringList{"Plan_B mit 'Zitat'", "Rabatt 50% für STRAßE"}));
  Click(FPage->imToggleOffData);
  EXPECT_EQ(finder->text(), QString());
  EXPECT_EQ(titles(rows()), (QStringList{"Kundenbesuch", "Muster", "Vortrag", "Workshop"}));
  Click(FPage->imToggleOnData);
  EXPECT_EQ(titles(rows()), titles(everything));

  // A search by resource finds the resources again when the list comes back
  // into sight: one renamed meanwhile shows with its bookings.
  ClickTitle(list, QStringLiteral("Bezeichnung"));
  Type(finder, QStringLiteral("beamer"));
  EXPECT_EQ(titles(rows()), QStringList{"Schulung"});
  MD();
  Query(QStringLiteral("UPDATE Ressourcen SET Bezeichnung = 'Beamer 2' WHERE RessourceID = 4")).ExecSQL();
  List();
  EXPECT_EQ(titles(rows()), (QStringList{"Mustermann", "Schulung"}));
  EXPECT_EQ(Shown(list, QStringLiteral("Titel")), titles(rows()));
  EXPECT_TRUE(FDialogs.Texts.empty());
}

TEST_F(BookingLists, TheOwnBookingsSwitchesOfThePlanners) {
  TPlanner& md = MD();
  EXPECT_EQ(SortedKeys(md), (QStringList{"K1", "K2", "K4"}));
  Click(FPage->imToggleOff);
  EXPECT_TRUE(FPage->imToggleON->isVisible());
  EXPECT_EQ(SortedKeys(md), (QStringList{"K1", "K4"}));
  Click(FPage->imToggleON);
  EXPECT_FALSE(FPage->imToggleON->isVisible());
  EXPECT_EQ(SortedKeys(md), (QStringList{"K1", "K2", "K4"}));

  TPlanner& mr = MR();
  EXPECT_EQ(SortedKeys(mr), (QStringList{"K1", "K2", "K3", "K5"}));
  Click(FPage->imToggleOffMR);
  EXPECT_EQ(SortedKeys(mr), (QStringList{"K1", "K3"}));
  // A page made anew starts with its switches off, whatever the last one left.
  FPage.reset();
  FPage = std::make_unique<TfrmBuchungen>();
  FPage->resize(1000, 640);
  FPage->show();
  FPage->MonthCalendar1Click(At(0));
  EXPECT_FALSE(FPage->imToggleOnMR->isVisible());
  EXPECT_EQ(SortedKeys(MR()), (QStringList{"K1", "K2", "K3", "K5"}));
  // A click on the 5th in the calendar (which shows the planner's month; the
  // days before the 1st shown are the 22nd or later of the month before)
  // chooses the multi-resource planner's day.
  auto* view = FPage->MonthCalendar1->findChild<QTableView*>();
  ASSERT_NE(view, nullptr);
  QModelIndex fifth;
  for (int row = 1; row < view->model()->rowCount() && !fifth.isValid(); ++row)
    for (int column = 1; column < view->model()->columnCount() && !fifth.isValid(); ++column)
      if (view->model()->index(row, column).data().toString() == QStringLiteral("5"))
        fifth = view->model()->index(row, column);
  ASSERT_TRUE(fifth.isValid());
  QTest::mouseClick(view->viewport(), Qt::LeftButton, Qt::NoModifier, view->visualRect(fifth).center());
  Settle();
  EXPECT_EQ(SortedKeys(*FPage->DBPlannerMR), QStringList{"K4"});
  EXPECT_EQ(FPage->DBPlannerMR->CaptionTitle(), QStringLiteral("Dienstag, 05.03.2024"));
}

TEST_F(BookingLists, TheListsDeleteButtonKeepsTheOwnerRule) {
  TMyRXDBGrid* list = List();
  QToolButton* remove = FPage->DBNavigator1->Button(kp::TNavigateBtn::nbDelete);
  // Carl's "Teamrunde": the warning, nothing deleted.
  ClickRow(list, QStringLiteral("Titel"), QStringLiteral("Teamrunde"));
  ASSERT_TRUE(remove->isEnabled());
  Click(remove);
  EXPECT_EQ(FDialogs.Texts, std::vector<QString>{kNotOwnerDelete});
  EXPECT_TRUE(Row(QStringLiteral("K2")).Found);
  EXPECT_EQ(Shown(list, QStringLiteral("Titel")).size(), 5);
  // Her own "Vortrag": No keeps it, Yes deletes it from the table, the list
  // and the planners.
  FDialogs.Texts.clear();
  FDialogs.Answers = {kp::mrNo, kp::mrYes};
  ClickRow(list, QStringLiteral("Titel"), QStringLiteral("Vortrag"));
  Click(remove);
  EXPECT_TRUE(Row(QStringLiteral("K1")).Found);
  Click(remove);
  EXPECT_EQ(FDialogs.Texts, (std::vector<QString>{"Diese Buchung löschen?", "Diese Buchung löschen?"}));
  EXPECT_FALSE(Row(QStringLiteral("K1")).Found);
  EXPECT_EQ(Bookings(), 4);
  EXPECT_EQ(Shown(list, QStringLiteral("Titel")), (QStringList{"Kundenbesuch", "Teamrunde", "Schulung", "Workshop"}));
  // The planners, out of sight meanwhile, show it gone as their tabs come up.
  EXPECT_EQ(Item(MD(), "K1"), nullptr);
  EXPECT_EQ(Item(MR(), "K1"), nullptr);
  list = List();
  // An administrator deletes anyone's.
  FDialogs.Texts.clear();
  FDialogs.Answers = {kp::mrYes};
  LogIn(1, true);
  ClickRow(list, QStringLiteral("Titel"), QStringLiteral("Teamrunde"));
  Click(remove);
  EXPECT_EQ(FDialogs.Texts, std::vector<QString>{"Diese Buchung löschen?"});
  EXPECT_FALSE(Row(QStringLiteral("K2")).Found);
}

// The main panel's alignment and the lists' columns are kept over a close
// and a new page; the first start has the panel centred.
TEST_F(BookingLists, PanelAndColumnsSurviveARestart) {
  FPage->resize(1400, 900);
  Settle();
  EXPECT_EQ(FPage->Panel1->geometry(), QRect(110, 90, 1180, 720));
  // Wider and narrower resource list.
  Click(FPage->Image4);
  EXPECT_EQ(FPage->Panel4->width(), 500);
  EXPECT_TRUE(FPage->Image5->isVisible());
  Click(FPage->Image5);
  EXPECT_EQ(FPage->Panel4->width(), 294);
  EXPECT_FALSE(FPage->Image5->isVisible());

  Click(FPage->Image3);
  EXPECT_EQ(FPage->Panel1->geometry(), FPage->rect());
  FPage->gdResso->Columns()[1].SetWidth(210);
  List()->Columns()[4].SetVisible(false);
  FPage->close();
  EXPECT_TRUE(kp::TIniFile(AppGlobals.IFiles.QuibIni).ReadBool(QStringLiteral("Buchungen"), QStringLiteral("Panel1"), false));
  EXPECT_EQ(kp::TIniFile(AppGlobals.IFiles.GridsIni)
                .ReadString(QStringLiteral("Panel4gdResso"), QStringLiteral("gdResso1"), QString()),
            QStringLiteral("Bezeichnung,210,1,Bezeichnung"));
  FPage.reset();

  FPage = std::make_unique<TfrmBuchungen>();
  FPage->resize(1400, 900);
  FPage->show();
  Settle();
  EXPECT_TRUE(FPage->Panel1Aligned());
  EXPECT_EQ(FPage->Panel1->geometry(), FPage->rect());
  EXPECT_EQ(FPage->gdResso->Columns()[1].Width(), 210);
  // The tables the page closed are open again for it; the booking list
  // takes its layout when it is first shown.
  EXPECT_EQ(Shown(FPage->gdResso, QStringLiteral("Bezeichnung")).size(), 4);
  EXPECT_EQ(Shown(List(), QStringLiteral("Name")).size(), 5);
  EXPECT_FALSE(FPage->gdBuchungen->Columns()[4].Visible());
  const int startWidth = FPage->gdBuchungen->Columns()[0].Width();
  EXPECT_GT(startWidth, 64);
  // Left for a planner (the list is closed out of sight) and ended there:
  // the layout saved is the one shown.
  MD();
  FPage->close();
  FPage.reset();
  FPage = std::make_unique<TfrmBuchungen>();
  FPage->show();
  List();
  EXPECT_EQ(FPage->gdBuchungen->Columns()[0].Width(), startWidth);
  EXPECT_FALSE(FPage->gdBuchungen->Columns()[4].Visible());
}

TEST_F(BookingLists, ImagesOfEveryTab) {
  FPage->resize(1200, 700);
  TPlanner& md = MD();
  Type(FPage->Quickfinder1, QStringLiteral("Bespr"));
  Click(FPage->imToggleOff);
  QTest::qWait(20);
  EXPECT_EQ(SortedKeys(md), (QStringList{"K1", "K4"}));
  ASSERT_TRUE(FPage->grab().save(ImagePath(QStringLiteral("booking-tab-multiday.png"))));
  MR();
  QTest::qWait(20);
  ASSERT_TRUE(FPage->grab().save(ImagePath(QStringLiteral("booking-tab-multiresource.png"))));
  List();
  QTest::qWait(20);
  ASSERT_TRUE(FPage->grab().save(ImagePath(QStringLiteral("booking-tab-list.png"))));
}

}  // namespace
}  // namespace bookinglists_test
}  // namespace quib::testing::page
