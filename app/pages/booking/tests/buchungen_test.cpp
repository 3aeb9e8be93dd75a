// The booking page's planners on a real data folder, driven with the mouse
// and keys as a person does: new bookings dragged over free cells, moves,
// resizes and copies under the clash check (also against bookings the
// own-bookings filter hides), the owner rule on moves, resizes and deletes,
// the in-place edit over midnight, the balloon, the item editor opened from
// an item, a new booking of one planner shown in the other at its tab, and
// images of both planners.
#include <gtest/gtest.h>

#include <functional>

#include <QApplication>
#include <QInputMethodEvent>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QTimeEdit>
#include <QTimer>

#include "app/pages/booking/tests/bookingpage.h"
#include "foundation/os/signals.h"
#include <QMessageBox>
#include <csignal>

namespace quib::testing::page {
namespace buchungen_test {
namespace {

TEST_F(BookingPage, DraggingOverFreeCellsAndInsertStoresTheBooking) {
  struct TCase {
    const char* Name;
    bool MultiResource;
    int Column;  // a resource (multi-resource) or a day (multi-day)
    int FromCell, ToCell;
    double Start, Ende;
    int Resource;
  };
  const TCase cases[] = {
      {"multi-resource, Beamer 13:00 to 14:30", true, 3, 26, 28, At(13), At(14, 30), 3},
      {"multi-resource, touching both neighbours", true, 1, 21, 23, At(10, 30), At(12), 1},
      {"multi-day, the third day, touching the end of a two-day booking", false, 2, 20, 21, At(10, 0, 2), At(11, 0, 2), 1},
  };
  // What one new booking costs the table: one transaction, one write.
  int transactions = 0, inserts = 0, updates = 0;
  FDm->KELVORDatabase1.OnStartTransaction = [&](QObject*) { ++transactions; };
  FDm->KELVOREngine1.SetBeforeInsertTrigger(
      [&](QObject*, kc::TKELVORSession*, kc::TKELVORDatabase*, const QString& Table, kc::TKELVORRecord*) {
        if (Table.compare(QStringLiteral("Buchungen"), Qt::CaseInsensitive) == 0) ++inserts;
      });
  FDm->KELVOREngine1.SetBeforeUpdateTrigger(
      [&](QObject*, kc::TKELVORSession*, kc::TKELVORDatabase*, const QString& Table, kc::TKELVORRecord*) {
        if (Table.compare(QStringLiteral("Buchungen"), Qt::CaseInsensitive) == 0) ++updates;
      });
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    TPlanner& planner = c.MultiResource ? MR() : MD();
    const QStringList before = Keys(planner);
    transactions = inserts = updates = 0;
    const auto cell = [&](int Cell) {
      return c.MultiResource ? ResourceCell(planner, c.Column, Cell) : planner.CellRect(c.Column, Cell).center();
    };
    Drag(planner, cell(c.FromCell), cell(c.ToCell));
    QTest::keyClick(&planner, Qt::Key_Insert);
    Settle();
    TPlannerItem* item = NewItem(planner, before);
    ASSERT_NE(item, nullptr);
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^\\{[0-9A-F]{8}(-[0-9A-F]{4}){3}-[0-9A-F]{12}\\}$"))
                    .match(item->DBKey())
                    .hasMatch())
        << item->DBKey().toStdString();
    const TRow row = Row(item->DBKey());
    ASSERT_TRUE(row.Found);
    EXPECT_DOUBLE_EQ(row.Start, c.Start);
    EXPECT_DOUBLE_EQ(row.Ende, c.Ende);
    EXPECT_EQ(row.RessourceID, c.Resource);
    EXPECT_EQ(row.BenutzerID, 2);
    EXPECT_EQ(row.Titel, QStringLiteral("Neue Belegung"));
    EXPECT_EQ(item->CaptionText(), QStringLiteral("Berta"));  // the caption shows the owner
    EXPECT_EQ(transactions, 1);
    EXPECT_EQ(inserts, 1);
    EXPECT_EQ(updates, 0);
  }
  FDm->KELVORDatabase1.OnStartTransaction = nullptr;
  FDm->KELVOREngine1.SetBeforeInsertTrigger(nullptr);
  FDm->KELVOREngine1.SetBeforeUpdateTrigger(nullptr);
  EXPECT_TRUE(FDialogs.Texts.empty());
  EXPECT_EQ(Bookings(), 8);
}

TEST_F(BookingPage, AMoveOntoAnotherBookingIsRefusedTheItemReturnsAndNothingIsWritten) {
  TPlanner& planner = MR();
  // Onto a booking the planner shows: the planner itself refuses.
  Drag(planner, Grab(planner, "K1"), ResourceCell(planner, 1, 23));  // 11:30, over Carl's "Teamrunde"
  EXPECT_DOUBLE_EQ(Row(QStringLiteral("K1")).Start, At(9));
  EXPECT_DOUBLE_EQ(Item(planner, "K1")->ItemStartTime(), At(9));
  // Onto a booking the own-bookings filter hides: the clash check of the
  // write refuses, the row stays and the item goes back.
  OwnBookingsOnly();
  ASSERT_EQ(Item(planner, "K2"), nullptr);
  const int items = planner.ItemCount();
  const TRow before = Row(QStringLiteral("K1"));
  Drag(planner, Grab(planner, "K1"), ResourceCell(planner, 1, 23));
  Settle();
  ASSERT_EQ(FDialogs.Texts.size(), 1u);
  EXPECT_EQ(FDialogs.Texts[0], kConflict);
  EXPECT_DOUBLE_EQ(Row(QStringLiteral("K1")).Start, before.Start);
  EXPECT_DOUBLE_EQ(Row(QStringLiteral("K1")).Ende, before.Ende);
  ASSERT_NE(Item(planner, "K1"), nullptr);
  EXPECT_DOUBLE_EQ(Item(planner, "K1")->ItemStartTime(), At(9));
  EXPECT_EQ(planner.ItemCount(), items);
  // A resize into it and a new booking over it are refused the same way,
  // and the refused new booking leaves neither row nor item.
  const QRect k1 = planner.ItemRect(*Item(planner, "K1"));
  Drag(planner, QPoint(k1.center().x(), k1.bottom() - 1), ResourceCell(planner, 1, 24));
  EXPECT_DOUBLE_EQ(Row(QStringLiteral("K1")).Ende, At(10, 30));
  const int rows = Bookings();
  Drag(planner, ResourceCell(planner, 1, 23), ResourceCell(planner, 1, 25));
  QTest::keyClick(&planner, Qt::Key_Insert);
  Settle();
  EXPECT_EQ(Bookings(), rows);
  EXPECT_EQ(planner.ItemCount(), items);
  EXPECT_EQ(FDialogs.Texts, (std::vector<QString>{kConflict, kConflict, kConflict}));
  // The same move onto a free place passes.
  Drag(planner, Grab(planner, "K1"), ResourceCell(planner, 1, 31));
  EXPECT_DOUBLE_EQ(Row(QStringLiteral("K1")).Start, At(15, 30));
  EXPECT_DOUBLE_EQ(Row(QStringLiteral("K1")).Ende, At(17));
  EXPECT_EQ(FDialogs.Texts.size(), 3u);
}

TEST_F(BookingPage, ASlotAnotherWorkstationJustBookedIsRefused) {
  TPlanner& planner = MR();
  const int items = planner.ItemCount();
  // Carl books the vehicle from 14:00 to 15:00 on his workstation; this
  // planner has not reloaded yet and shows the slot free.
  {
    TOtherWorkstation carl(FFolder.path());
    kc::TKELVORQuery query(nullptr);
    query.SetSessionName(QStringLiteral("Andere"));
    query.SetDatabaseName(QStringLiteral("AndereDaten"));
    query.SetSQLText(QStringLiteral("INSERT INTO Buchungen (Plannerkey, RessourceID, BenutzerID, Start, Ende) "
                                    "VALUES ('C1', 4, 3, :S, :E)"));
    query.ParamByName(QStringLiteral("S"))->SetAsDateTime(At(14));
    query.ParamByName(QStringLiteral("E"))->SetAsDateTime(At(15));
    query.ExecSQL();
  }
  ASSERT_EQ(planner.ItemCount(), items);
  const int rows = Bookings();
  Drag(planner, ResourceCell(planner, 4, 29), ResourceCell(planner, 4, 30));  // 14:30 to 15:30
  QTest::keyClick(&planner, Qt::Key_Insert);
  Settle();
  EXPECT_EQ(FDialogs.Texts, (std::vector<QString>{kConflict}));
  EXPECT_EQ(Bookings(), rows);
  // The planner shows the other booking now, and no item of the refused one.
  EXPECT_NE(Item(planner, "C1"), nullptr);
  EXPECT_EQ(planner.ItemCount(), items + 1);
}

TEST_F(BookingPage, AStrangersBookingCannotBeMovedResizedOrDeleted) {
  TPlanner& planner = MR();
  const TRow before = Row(QStringLiteral("K2"));  // Carl's
  Drag(planner, Grab(planner, "K2"), Grab(planner, "K2") + QPoint(0, 4 * planner.DisplayScale()));
  const QRect k2 = planner.ItemRect(*Item(planner, "K2"));
  Drag(planner, QPoint(k2.center().x(), k2.bottom() - 1), QPoint(k2.center().x(), k2.bottom() + 60));
  QTest::mouseClick(planner.viewport(), Qt::LeftButton, Qt::NoModifier, Grab(planner, "K2"));
  QTest::keyClick(&planner, Qt::Key_Delete);
  EXPECT_EQ(FDialogs.Texts, (std::vector<QString>{kNotOwnerEdit, kNotOwnerEdit, kNotOwnerDelete}));
  const TRow after = Row(QStringLiteral("K2"));
  ASSERT_TRUE(after.Found);
  EXPECT_DOUBLE_EQ(after.Start, before.Start);
  EXPECT_DOUBLE_EQ(after.Ende, before.Ende);
  EXPECT_DOUBLE_EQ(Item(planner, "K2")->ItemStartTime(), At(12));
  // The own booking: the question comes, No keeps it, Yes deletes it.
  FDialogs.Texts.clear();
  FDialogs.Answers = {kp::mrNo, kp::mrYes};
  QTest::mouseClick(planner.viewport(), Qt::LeftButton, Qt::NoModifier, Grab(planner, "K1"));
  QTest::keyClick(&planner, Qt::Key_Delete);
  EXPECT_TRUE(Row(QStringLiteral("K1")).Found);
  QTest::keyClick(&planner, Qt::Key_Delete);
  Settle();
  EXPECT_EQ(FDialogs.Texts, (std::vector<QString>{QStringLiteral("Eintrag löschen?"), QStringLiteral("Eintrag löschen?")}));
  EXPECT_FALSE(Row(QStringLiteral("K1")).Found);
  EXPECT_EQ(Item(planner, "K1"), nullptr);
  // An administrator moves anyone's booking.
  FDialogs.Texts.clear();
  LogIn(1, true);
  Drag(planner, Grab(planner, "K2"), Grab(planner, "K2") + QPoint(0, 4 * planner.DisplayScale()));
  EXPECT_TRUE(FDialogs.Texts.empty());
  EXPECT_DOUBLE_EQ(Row(QStringLiteral("K2")).Start, At(14));
  EXPECT_EQ(Row(QStringLiteral("K2")).BenutzerID, 3);
}

TEST_F(BookingPage, CtrlDragCopiesABookingInTheMultiResourceView) {
  TPlanner& planner = MR();
  const QStringList before = Keys(planner);
  // Carl's "Schulung" (Beamer, 10:00 to 12:00) copied to the vehicle at 15:00:
  // the copy is Berta's, with the same length, title and notes.
  Drag(planner, Grab(planner, "K5"), ResourceCell(planner, 4, 30), Qt::ControlModifier);
  Settle();
  TPlannerItem* copy = NewItem(planner, before);
  ASSERT_NE(copy, nullptr);
  const TRow row = Row(copy->DBKey());
  EXPECT_DOUBLE_EQ(row.Start, At(15));
  EXPECT_DOUBLE_EQ(row.Ende, At(17));
  EXPECT_EQ(row.RessourceID, 4);
  EXPECT_EQ(row.BenutzerID, 2);
  EXPECT_EQ(row.Titel, QStringLiteral("Schulung"));
  EXPECT_DOUBLE_EQ(Row(QStringLiteral("K5")).Start, At(10));  // the original stays
  EXPECT_TRUE(FDialogs.Texts.empty());
  // A copy onto a booking the filter hides is refused, and leaves nothing behind.
  OwnBookingsOnly();
  const int rows = Bookings();
  const int items = planner.ItemCount();
  Drag(planner, Grab(planner, "K1"), ResourceCell(planner, 1, 23), Qt::ControlModifier);  // 11:30 to 13:00
  Settle();
  EXPECT_EQ(FDialogs.Texts, (std::vector<QString>{kConflict}));
  EXPECT_EQ(Bookings(), rows);
  EXPECT_EQ(planner.ItemCount(), items);
  // Onto a cell that holds an item the drop is not accepted.
  Drag(planner, Grab(planner, "K1"), Grab(planner, "K3"), Qt::ControlModifier);
  EXPECT_EQ(Bookings(), rows);
}

TEST_F(BookingPage, AnInPlaceEditOverMidnightAndTheBalloon) {
  TPlanner& planner = MD();
  TPlannerItem& k1 = *Item(planner, "K1");
  // 23:00 to 01:00 typed in place: the end is the next day's.
  EXPECT_TRUE(planner.EndEdit(k1, At(23), At(1)));
  EXPECT_DOUBLE_EQ(Row(QStringLiteral("K1")).Start, At(23));
  EXPECT_DOUBLE_EQ(Row(QStringLiteral("K1")).Ende, At(1, 0, 1));
  const kp::TBalloon balloon = planner.ItemBalloon(*Item(planner, "K2"));
  EXPECT_EQ(balloon.Icon, 1);
  EXPECT_EQ(balloon.Text, QStringLiteral("04.03.2024 12:00\r\n04.03.2024 13:00\r\nBesitzer: Carl\r\n___ \r\n"));
  // A stranger's booking is not edited in place.
  EXPECT_FALSE(planner.StartEdit(*Item(planner, "K2")));
  EXPECT_EQ(FDialogs.Texts, (std::vector<QString>{kNotOwnerEdit}));
}

TEST_F(BookingPage, TheMultiDayPlannerFollowsTheSelectedResource) {
  TPlanner& planner = MD();
  EXPECT_EQ(planner.CaptionTitle(), QStringLiteral(" Besprechung 1, Raum"));
  ASSERT_NE(Item(planner, "K1"), nullptr);
  ASSERT_TRUE(FDm->tblRessoBuch.Locate(QStringLiteral("RessourceID"), kp::TVariant(2), kp::TLocateOptions{}));
  Settle();
  EXPECT_EQ(planner.CaptionTitle(), QStringLiteral(" Besprechung 2, Raum"));
  EXPECT_EQ(Keys(planner), QStringList{QStringLiteral("K3")});
  // A new booking there is the newly selected resource's.
  Drag(planner, planner.CellRect(0, 24).center(), planner.CellRect(0, 25).center());
  QTest::keyClick(&planner, Qt::Key_Insert);
  TPlannerItem* item = NewItem(planner, {QStringLiteral("K3")});
  ASSERT_NE(item, nullptr);
  EXPECT_EQ(Row(item->DBKey()).RessourceID, 2);
}

// A booking made with mouse and keys in "Planer Tag" shows in "Planer
// Ressource" as that tab is clicked; out of sight, that planner read nothing.
TEST_F(BookingPage, ADayPlannersNewBookingShowsInTheResourcePlannerAtItsTab) {
  ClickTab(1);
  TPlanner& mr = *FPage->DBPlannerMR;
  const QStringList shown = Keys(mr);
  ClickTab(0);
  TPlanner& md = *FPage->DBPlannerMD;
  const QStringList before = Keys(md);
  // "Besprechung 1", 15:00 to 16:00 on the first day.
  Drag(md, md.CellRect(0, 30).center(), md.CellRect(0, 31).center());
  QTest::keyClick(&md, Qt::Key_Insert);
  Settle();
  TPlannerItem* made = NewItem(md, before);
  ASSERT_NE(made, nullptr);
  const QString key = made->DBKey();
  EXPECT_TRUE(FPage->DBDaySourceMR.Stale());
  EXPECT_EQ(Keys(mr), shown);
  ClickTab(1);
  EXPECT_FALSE(FPage->DBDaySourceMR.Stale());
  EXPECT_EQ(Keys(mr).size(), shown.size() + 1);
  TPlannerItem* item = mr.FindItemByKey(key);
  ASSERT_NE(item, nullptr);
  EXPECT_DOUBLE_EQ(item->ItemStartTime(), At(15));
  EXPECT_DOUBLE_EQ(item->ItemEndTime(), At(16));
  EXPECT_EQ(item->Resource().AsInteger(), 1);
  EXPECT_EQ(item->CaptionText(), QStringLiteral("Berta"));
  EXPECT_FALSE(mr.ItemRect(*item).isEmpty());
  EXPECT_TRUE(FDialogs.Texts.empty());
}

// Runs `Action` on the item editor's dialog once it shows.
void WhenEditorShows(std::function<void(TSimplePlannerItemEditForm&)> Action) {
  auto* poll = new QTimer;
  QObject::connect(poll, &QTimer::timeout, poll, [poll, Action] {
    auto* form = dynamic_cast<TSimplePlannerItemEditForm*>(QApplication::activeModalWidget());
    if (form == nullptr || !form->isVisible()) return;
    poll->stop();
    poll->deleteLater();
    Action(*form);
  });
  poll->start(5);
}

// The editor shows and writes the booking's title, never the caption (the
// owner's name); an edit that would clash writes nothing, title included.
TEST_F(BookingPage, TheItemEditorWritesTheTitleAndAClashingEditNothing) {
  TPlanner& planner = MR();
  QString shown;
  QPoint placed;
  WhenEditorShows([&](TSimplePlannerItemEditForm& Form) {
    shown = Form.EdSubject->text();
    placed = Form.pos();
    Form.EdSubject->setText(QStringLiteral("Vortrag mit Gästen"));
    QTest::mouseClick(Form.OKBtn, Qt::LeftButton);
  });
  QTest::mouseDClick(planner.viewport(), Qt::LeftButton, {}, Grab(planner, "K1"));
  Settle();
  EXPECT_EQ(shown, QStringLiteral("Vortrag"));
  EXPECT_EQ(placed, TfrmBuchungen::EditorOrigin(planner));
  TRow row = Row(QStringLiteral("K1"));
  EXPECT_EQ(row.Titel, QStringLiteral("Vortrag mit Gästen"));
  EXPECT_DOUBLE_EQ(row.Start, At(9));
  EXPECT_EQ(Item(planner, "K1")->CaptionText(), QStringLiteral("Berta"));
  EXPECT_TRUE(FDialogs.Texts.empty());

  // Into Carl's 12:00 booking of the same room.
  WhenEditorShows([&](TSimplePlannerItemEditForm& Form) {
    Form.EdSubject->setText(QStringLiteral("Verlängert"));
    Form.EndTime->setTime(QTime(12, 30));
    QTest::mouseClick(Form.OKBtn, Qt::LeftButton);
  });
  QTest::mouseDClick(planner.viewport(), Qt::LeftButton, {}, Grab(planner, "K1"));
  Settle();
  row = Row(QStringLiteral("K1"));
  EXPECT_EQ(row.Titel, QStringLiteral("Vortrag mit Gästen"));
  EXPECT_DOUBLE_EQ(row.Ende, At(10, 30));
  EXPECT_EQ(FDialogs.Texts, (std::vector<QString>{kConflict}));
  ASSERT_NE(Item(planner, "K1"), nullptr);
  EXPECT_DOUBLE_EQ(Item(planner, "K1")->ItemEndTime(), At(10, 30));

  // A later write of the item (a move by the planner) keeps the title.
  ASSERT_TRUE(planner.EndEdit(*Item(planner, "K1"), At(9), At(10)));
  EXPECT_EQ(Row(QStringLiteral("K1")).Titel, QStringLiteral("Vortrag mit Gästen"));
}

// Typed text reaches the booking as typed: the title box takes no more than
// the title's field holds (80 characters), and notes with a character the
// tables' code page lacks (an emoji, entered through the input method) are
// refused with a message on OK, the dialog staying open on them.
TEST_F(BookingPage, TheItemEditorTakesWhatTheFieldsHoldAndRefusesWhatTheyCannotStore) {
  TPlanner& planner = MR();
  const QString emoji = QString::fromUtf8("\U0001F600");
  const QString typed = QStringLiteral("Jahresplanung ") + QString(106, u'x');  // 120 characters
  QString title;
  bool stayedOpen = false;
  WhenEditorShows([&](TSimplePlannerItemEditForm& Form) {
    Form.EdSubject->setFocus();
    Form.EdSubject->selectAll();
    QTest::keyClicks(Form.EdSubject, typed);
    title = Form.EdSubject->text();
    Form.Notes->setFocus();
    QTest::keyClick(Form.Notes, Qt::Key_End, Qt::ControlModifier);
    QTest::keyClicks(Form.Notes, QStringLiteral(" mit "));
    QInputMethodEvent input;
    input.setCommitString(emoji);
    QApplication::sendEvent(Form.Notes, &input);
    QTest::mouseClick(Form.OKBtn, Qt::LeftButton);
    stayedOpen = Form.isVisible() && Form.focusWidget() == Form.Notes;
    QTest::keyClick(Form.Notes, Qt::Key_Backspace);
    QTest::keyClicks(Form.Notes, QStringLiteral("Kuchen"));
    QTest::mouseClick(Form.OKBtn, Qt::LeftButton);
  });
  QTest::mouseDClick(planner.viewport(), Qt::LeftButton, {}, Grab(planner, "K1"));
  Settle();
  EXPECT_EQ(title, typed.left(80));
  EXPECT_TRUE(stayedOpen);
  EXPECT_EQ(FDialogs.Texts, std::vector<QString>{QStringLiteral(
                                "Das Feld 'Notiz' enthält Zeichen, die nicht gespeichert werden können: ") +
                                emoji});
  const TRow row = Row(QStringLiteral("K1"));
  EXPECT_EQ(row.Titel, typed.left(80));
  EXPECT_EQ(row.Notiz, QStringLiteral("Beamer und Laptop bereitstellen mit Kuchen"));
}

TEST_F(BookingPage, ImagesOfBothPlanners) {
  const QDir build(QStringLiteral(KELVOR_TEST_BIN_DIR));
  TPlanner& md = MD();
  QTest::qWait(20);
  ASSERT_TRUE(FPage->grab().save(build.filePath(QStringLiteral("booking-multiday.png"))));
  TPlanner& mr = MR();
  QTest::qWait(20);
  mr.SetSelection(mr.PositionOfResource(kp::TVariant(4)), 28, 31);
  ASSERT_TRUE(FPage->grab().save(build.filePath(QStringLiteral("booking-multiresource.png"))));
  EXPECT_EQ(md.HeaderCaptions().value(1), QStringLiteral("Mo 04.03.2024"));
  EXPECT_EQ(mr.CaptionTitle(), QStringLiteral("Montag, 04.03.2024"));
}

// SIGTERM arrives while the planner asks "Eintrag löschen?" (the user has
// not answered): the question ends without a Yes and the booking stays. The
// watcher and the application's event loop are set up as the program sets
// them up; the real message box shows. The stop ends every event loop of the
// thread, and only the end of the application's loop clears that again, so
// the click and the key run inside QApplication::exec: later tests of the
// process get working modal loops back.
TEST_F(BookingPage, SigtermWhileTheDeleteQuestionIsOpenKeepsTheBooking) {
  TPlanner& planner = MR();
  kp::TMessageDialogsScope real{kp::TMessageDialogs::System()};
  kelvor::TStopSignalWatcher stopWatcher([](int) {
    QMetaObject::invokeMethod(qApp, [] { QCoreApplication::exit(0); }, Qt::QueuedConnection);
  });
  QString asked;
  QTimer::singleShot(300, [&asked] {
    if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) asked = box->text();
    std::raise(SIGTERM);
  });
  QTimer::singleShot(0, [&planner] {
    QTest::mouseClick(planner.viewport(), Qt::LeftButton, Qt::NoModifier, Grab(planner, "K1"));
    QTest::keyClick(&planner, Qt::Key_Delete);
  });
  EXPECT_EQ(QApplication::exec(), 0);
  EXPECT_EQ(asked, QStringLiteral("Eintrag löschen?"));
  EXPECT_TRUE(Row(QStringLiteral("K1")).Found) << "the booking was deleted without a Yes";
}

}  // namespace
}  // namespace buchungen_test
}  // namespace quib::testing::page
