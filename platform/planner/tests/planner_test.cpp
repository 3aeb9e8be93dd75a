// The planner on the screen, driven as a person does with QTest's mouse and
// keys, bound through day sources to booking tables: inserting over dragged
// cells, moving, resizing, copying with Ctrl, refusals that put items back,
// deleting, the popup menu, balloons, scrolling, the navigator, in-place
// editing, printing, and images of both modes.
#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QMenu>
#include <QMouseEvent>
#include <QScrollBar>
#include <QTest>
#include <QTimeEdit>
#include <QToolButton>

#include "platform/base/messagedialog.h"
#include "platform/data/core/exceptions.h"
#include "platform/planner/model/itemeditor.h"
#include "platform/planner/print/plannerprint.h"
#include "platform/planner/view/balloon.h"
#include "platform/planner/view/plannercaption.h"
#include "platform/planner/view/planner.h"
#include "platform/planner/tests/bookingtables.h"
#include "platform/planner/tests/plannerdrag.h"
#include "platform/planner/tests/imageprinter.h"

namespace kelvor::platform::testing {
namespace planner_test {
namespace {

// An item editor whose dialog is cancelled at once.
class TCountingEditor final : public TPlannerItemEditor {
 public:
  using TPlannerItemEditor::TPlannerItemEditor;
  void CreateEditor(QWidget*) override {}
  void DestroyEditor() override {}
  int Execute() override {
    ++Shown;
    return mrCancel;
  }
  void PlannerItemToEdit(TPlannerItem&) override {}
  void EditToPlannerItem(TPlannerItem&) override {}
  int Shown = 0;
};

QString ImagePath(const QString& Name) { return QDir(QStringLiteral(KELVOR_TEST_BIN_DIR)).filePath(Name); }

class PlannerWidget : public ::testing::Test {
 protected:
  void SetUp() override {
    tables = MakeBookingTables();
    const char* rooms[] = {"Besprechung 1", "Besprechung 2", "Schulungsraum", "Beamer", "Dienstwagen"};
    for (int r = 0; r < 5; ++r) AddResource(*tables->Resources, r + 1, QString::fromUtf8(rooms[r]));
    TDataSet& b = *tables->Bookings;
    AddBooking(b, 1, 1, At(2024, 3, 4, 9), At(2024, 3, 4, 10, 30), QStringLiteral("Vortrag"), QStringLiteral("K1"),
               QStringLiteral("Beamer und Laptop bereitstellen"));
    AddBooking(b, 2, 1, At(2024, 3, 4, 12), At(2024, 3, 4, 13), QStringLiteral("Teamrunde"), QStringLiteral("K2"));
    AddBooking(b, 3, 2, At(2024, 3, 4, 8), At(2024, 3, 4, 11), QStringLiteral("Workshop"), QStringLiteral("K3"),
               QStringLiteral("Planung 2. Quartal, Kaffee f\u00FCr 12 Personen"));
    AddBooking(b, 4, 1, At(2024, 3, 5, 14), At(2024, 3, 5, 16), QStringLiteral("Kundenbesuch"), QStringLiteral("K4"),
               QStringLiteral("Firma Berger & S\u00F6hne"));
    AddBooking(b, 5, 3, At(2024, 3, 4, 10), At(2024, 3, 4, 12), QStringLiteral("Schulung"), QStringLiteral("K5"));
    source.SetDataSource(&tables->BookingSource);
    source.SetResourceDataSource(&tables->ResourceSource);
    MapBookingFields(source);
    // As the booking page sets its planners up.
    planner.SetSidebarWidth(50);
    planner.SetDayNames({"Son", "Mon", "Die", "Mi", "Do", "Fr", "Sa"});
    planner.SetHint(QStringLiteral("|Hinzuf\u00FCgen mit der Taste Einfg, L\u00F6schen mit Entf"));
    planner.Balloons = true;
    planner.SetOverlap(false);
    planner.DefaultItem().AllowOverlap = false;
    planner.DefaultItem().CaptionText = QStringLiteral("Neue Belegung");
    planner.DragItem = true;
    planner.SetDisplayScale(20);
    source.OnFieldsToItem = [](TDBDaySource&, TFields& Fields, TPlannerItem& Item) {
      static const TColor colours[] = {0x00F0D0A0, 0x00A0E0B0, 0x00A0C0F0, 0x00E0B0E0, 0x0090D0F0};
      const TColor colour = colours[Fields.FieldByName(QStringLiteral("BuchungsID"))->AsInteger() % 5];
      Item.SetColor(colour);
      Item.SetColorTo(colour);
    };
    planner.resize(900, 560);
  }
  void MultiDay() {
    source.SetNumberOfDays(3);
    source.SetDay(At(2024, 3, 4));
    source.SetPlanner(&planner);
    planner.SetCaptionTitle(QStringLiteral(" Besprechung 1, Raum"));
    Show();
  }
  void MultiResource() {
    source.SetMode(TDaySourceMode::dmMultiResource);
    source.SetNumberOfResources(5);
    source.SetDayIncrement(0);
    source.SetDay(At(2024, 3, 4));
    source.SetPlanner(&planner);
    planner.SetNavigatorButtons(false);
    planner.SetHeaderWrap(true);
    planner.CtrlDragCopy = true;
    planner.SetCaptionTitle(QStringLiteral("Montag, 04.03.2024"));
    Show();
  }
  void Show() {
    planner.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&planner));
    planner.SetTopRow(14);  // 07:00
  }
  TPlannerItem& Item(const char* Key) {
    TPlannerItem* item = planner.FindItemByKey(QString::fromLatin1(Key));
    EXPECT_NE(item, nullptr) << Key;
    return *item;
  }
  // The booking's row (current afterwards).
  double Stored(const char* Key, const char* Field) {
    EXPECT_TRUE(FindBooking(*tables->Bookings, QString::fromLatin1(Key)));
    return tables->Bookings->FieldByName(QString::fromLatin1(Field))->AsFloat();
  }
  // The centre of cells of a column, and points inside an item.
  QPoint Cell(int Position, int Cell) { return planner.CellRect(Position, Cell).center(); }
  QPoint Middle(const char* Key) { return planner.ItemRect(Item(Key)).center(); }

  std::unique_ptr<TBookingTables> tables;
  TDBDaySource source{nullptr};
  TPlanner planner;
};

TEST_F(PlannerWidget, DraggingOverFreeCellsAndInsertMakesTheBookingAtThatResourceAndTime) {
  MultiResource();
  // As the booking page: the new item is written back, which sets its resource.
  planner.OnItemInsert = [](TPlannerModel& Sender, int, int, int) {
    if (TPlannerItem* item = Sender.CreateItemAtSelection()) item->Update();
  };
  Drag(planner, Cell(3, 20), Cell(3, 23));  // 10:00 to 12:00 at "Beamer"
  EXPECT_EQ(planner.Selection(), (TCellSelection{3, 20, 23}));
  QTest::keyClick(&planner, Qt::Key_Insert);
  ASSERT_EQ(planner.ItemCount(), 5);
  TPlannerItem* made = nullptr;
  for (int i = 0; i < planner.ItemCount(); ++i)
    if (planner.Items(i).CaptionText() == QStringLiteral("Neue Belegung")) made = &planner.Items(i);
  ASSERT_NE(made, nullptr);
  ASSERT_TRUE(FindBooking(*tables->Bookings, made->DBKey()));
  TDataSet& b = *tables->Bookings;
  EXPECT_DOUBLE_EQ(b.FieldByName(QStringLiteral("Start"))->AsDateTime(), At(2024, 3, 4, 10));
  EXPECT_DOUBLE_EQ(b.FieldByName(QStringLiteral("Ende"))->AsDateTime(), At(2024, 3, 4, 12));
  EXPECT_EQ(b.FieldByName(QStringLiteral("RessourceID"))->AsInteger(), 4);
  EXPECT_EQ(b.FieldByName(QStringLiteral("Titel"))->AsString(), QStringLiteral("Neue Belegung"));
}

TEST_F(PlannerWidget, DraggingAnItemMovesItToAnotherDayAndTime) {
  MultiDay();
  Drag(planner, Middle("K1"), Middle("K1") + QPoint(planner.Geometry().ColumnWidth(0), 4 * 20));
  EXPECT_DOUBLE_EQ(Stored("K1", "Start"), At(2024, 3, 5, 11));
  EXPECT_DOUBLE_EQ(Stored("K1", "Ende"), At(2024, 3, 5, 12, 30));
  EXPECT_EQ(Item("K1").ItemPos(), 1);
}

TEST_F(PlannerWidget, KeysSelectAndInsertEscapeCancelsADragAndAnItemStopsAtTheFirstRow) {
  MultiDay();
  planner.setFocus();
  // Without a selection an arrow key selects the top row's cell; Shift
  // stretches the selection; Insert without a handler writes a new booking.
  QTest::keyClick(&planner, Qt::Key_Down);
  EXPECT_EQ(planner.Selection(), (TCellSelection{0, 14, 14}));
  QTest::keyClick(&planner, Qt::Key_Right);
  QTest::keyClick(&planner, Qt::Key_Down, Qt::ShiftModifier);
  QTest::keyClick(&planner, Qt::Key_Down, Qt::ShiftModifier);
  EXPECT_EQ(planner.Selection(), (TCellSelection{1, 14, 16}));
  const int rows = tables->Bookings->RecordCount();
  QTest::keyClick(&planner, Qt::Key_Insert);
  ASSERT_EQ(tables->Bookings->RecordCount(), rows + 1);
  TDataSet& b = *tables->Bookings;
  EXPECT_DOUBLE_EQ(b.FieldByName(QStringLiteral("Start"))->AsDateTime(), At(2024, 3, 5, 7));
  EXPECT_DOUBLE_EQ(b.FieldByName(QStringLiteral("Ende"))->AsDateTime(), At(2024, 3, 5, 8, 30));
  EXPECT_EQ(b.FieldByName(QStringLiteral("Plannerkey"))->AsString().size(), 38);

  // Escape in the middle of a move: the item stays where it was.
  QWidget* grid = planner.viewport();
  const QPoint from = Middle("K1");
  QTest::mousePress(grid, Qt::LeftButton, Qt::NoModifier, from);
  for (int step = 1; step <= 3; ++step) {
    const QPoint at = from + QPoint(0, step * 20);
    QMouseEvent move(QEvent::MouseMove, at, grid->mapToGlobal(at), Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(grid, &move);
  }
  QTest::keyClick(&planner, Qt::Key_Escape);
  QTest::mouseRelease(grid, Qt::LeftButton, Qt::NoModifier, from + QPoint(0, 60));
  EXPECT_DOUBLE_EQ(Stored("K1", "Start"), At(2024, 3, 4, 9));

  // Grabbed at its last cell (10:00) and pulled above the first row, the
  // item stops at 00:00 of its day instead of sliding into the day before.
  planner.SetTopRow(0);
  const QRect k1 = planner.ItemRect(Item("K1"));
  Drag(planner, QPoint(k1.center().x(), k1.bottom() - 8), QPoint(k1.center().x(), planner.Geometry().HeaderHeight() + 2));
  EXPECT_DOUBLE_EQ(Stored("K1", "Start"), At(2024, 3, 4));
  EXPECT_DOUBLE_EQ(Stored("K1", "Ende"), At(2024, 3, 4, 1, 30));
}

TEST_F(PlannerWidget, AnItemOverMidnightMovesByItsPartOnTheNextDay) {
  AddBooking(*tables->Bookings, 8, 1, At(2024, 3, 4, 23), At(2024, 3, 5, 1), QStringLiteral("Nachtfahrt"),
             QStringLiteral("K8"));
  MultiDay();
  planner.SetTopRow(0);
  // Grabbed after midnight (the second day's first cell) and shaken within
  // that cell: nothing moves.
  Drag(planner, Cell(1, 0), Cell(1, 0) + QPoint(30, 0));
  EXPECT_DOUBLE_EQ(Stored("K8", "Start"), At(2024, 3, 4, 23));
  // Pulled down by two cells: one hour later, now wholly on the second day.
  Drag(planner, Cell(1, 0), Cell(1, 2));
  EXPECT_DOUBLE_EQ(Stored("K8", "Start"), At(2024, 3, 5, 0));
  EXPECT_DOUBLE_EQ(Stored("K8", "Ende"), At(2024, 3, 5, 2));
}

TEST_F(PlannerWidget, AMoveOntoAnotherBookingIsRefusedAndTheItemReturns) {
  MultiResource();
  // Onto a booking the planner shows: refused by the planner itself.
  Drag(planner, Middle("K1"), Middle("K1") + QPoint(0, 6 * 20));  // 12:00, where K2 is
  EXPECT_DOUBLE_EQ(Stored("K1", "Start"), At(2024, 3, 4, 9));
  EXPECT_DOUBLE_EQ(Item("K1").ItemStartTime(), At(2024, 3, 4, 9));
  // Onto a booking the planner does not show (another workstation's, just
  // written): the handler's clash check refuses after the write, and the row
  // and the item go back.
  const TItemPlace theirs{At(2024, 3, 4, 14), At(2024, 3, 4, 15), TVariant(1)};
  int checks = 0;
  planner.OnItemMoved = [&](TPlannerModel&, TPlannerItem& Moved, const TItemPlace&, bool& Allow) {
    ++checks;
    Allow = !(Moved.Resource() == theirs.Resource && Moved.ItemStartTime() < theirs.End &&
              theirs.Start < Moved.ItemEndTime());
  };
  Drag(planner, Middle("K1"), Middle("K1") + QPoint(0, 10 * 20));  // 14:00
  EXPECT_EQ(checks, 1);
  EXPECT_DOUBLE_EQ(Stored("K1", "Start"), At(2024, 3, 4, 9));
  EXPECT_DOUBLE_EQ(Item("K1").ItemStartTime(), At(2024, 3, 4, 9));
  EXPECT_EQ(planner.ItemCount(), 4);
  // A free place passes the same check.
  Drag(planner, Middle("K1"), Middle("K1") + QPoint(0, 14 * 20));  // 16:00
  EXPECT_EQ(checks, 2);
  EXPECT_DOUBLE_EQ(Stored("K1", "Start"), At(2024, 3, 4, 16));
}

TEST_F(PlannerWidget, TheEdgesResizeAnItemAndTheMovingEventCanRefuseFirst) {
  MultiResource();
  const QRect k3 = planner.ItemRect(Item("K3"));  // 08:00-11:00
  Drag(planner, QPoint(k3.center().x(), k3.bottom() - 1), QPoint(k3.center().x(), k3.bottom() + 2 * 20));
  EXPECT_DOUBLE_EQ(Stored("K3", "Ende"), At(2024, 3, 4, 12));
  const QRect resized = planner.ItemRect(Item("K3"));
  Drag(planner, QPoint(resized.center().x(), resized.top() + 1), QPoint(resized.center().x(), resized.top() + 3 * 20));
  EXPECT_DOUBLE_EQ(Stored("K3", "Start"), At(2024, 3, 4, 9, 30));
  // A refusal before the first step (another user's booking) changes nothing.
  int asked = 0;
  planner.OnItemSizing = [&](TPlannerModel&, TPlannerItem&, int, int, bool& Allow) {
    ++asked;
    Allow = false;
  };
  planner.OnItemMoving = [&](TPlannerModel&, TPlannerItem&, int, int, int, bool& Allow) {
    ++asked;
    Allow = false;
  };
  const QRect now = planner.ItemRect(Item("K3"));
  Drag(planner, QPoint(now.center().x(), now.bottom() - 1), QPoint(now.center().x(), now.bottom() + 3 * 20));
  Drag(planner, now.center(), now.center() + QPoint(0, 4 * 20));
  EXPECT_EQ(asked, 2);
  EXPECT_DOUBLE_EQ(Stored("K3", "Start"), At(2024, 3, 4, 9, 30));
  EXPECT_DOUBLE_EQ(Stored("K3", "Ende"), At(2024, 3, 4, 12));
}

TEST_F(PlannerWidget, CtrlDragCopiesOntoAFreeCellOnlyAndTheOriginalStays) {
  MultiResource();
  // As the booking page: a drop is accepted only on a cell without an item,
  // and makes a new item at the (selected) drop cell with the dragged one's
  // texts and length.
  std::vector<std::pair<int, int>> asked;
  planner.OnDragOverCell = [&](TPlannerModel& Sender, TPlannerItem*, int X, int Y, bool& Accept) {
    asked.emplace_back(X, Y);
    Accept = Sender.ItemAtCell(X, Y) == nullptr;
  };
  planner.OnDragDropCell = [](TPlannerModel& Sender, TPlannerItem* Source, int X, int Y) {
    const int length = Source->ItemEnd() - Source->ItemBegin();
    TPlannerItem* copy = Sender.CreateItemAtSelection();
    copy->Assign(*Source);
    copy->SetItemBegin(Y);
    copy->SetItemEnd(Y + length);
    copy->SetItemPos(X);
    copy->Update();
  };
  const int rows = tables->Bookings->RecordCount();
  // Onto "Schulung" (resource 3 at 10:00): not accepted, nothing made.
  Drag(planner, Middle("K1"), Cell(2, 21), Qt::ControlModifier);
  EXPECT_EQ(tables->Bookings->RecordCount(), rows);
  // Onto a free cell: a second booking with the same length and texts.
  Drag(planner, Middle("K1"), Cell(4, 29), Qt::ControlModifier);
  ASSERT_FALSE(asked.empty());
  EXPECT_EQ(tables->Bookings->RecordCount(), rows + 1);
  EXPECT_DOUBLE_EQ(Stored("K1", "Start"), At(2024, 3, 4, 9));
  TPlannerItem* copy = nullptr;
  for (int i = 0; i < planner.ItemCount(); ++i)
    if (planner.Items(i).ItemPos() == 4) copy = &planner.Items(i);
  ASSERT_NE(copy, nullptr);
  EXPECT_EQ(copy->CaptionText(), QStringLiteral("Vortrag"));
  EXPECT_NE(copy->DBKey(), QStringLiteral("K1"));
  EXPECT_DOUBLE_EQ(Stored(copy->DBKey().toLatin1().constData(), "Ende") - Stored(copy->DBKey().toLatin1().constData(), "Start"),
                   At(2024, 3, 4, 10, 30) - At(2024, 3, 4, 9));
  EXPECT_EQ(tables->Bookings->FieldByName(QStringLiteral("RessourceID"))->AsInteger(), 5);
  EXPECT_EQ(planner.Selection(), (TCellSelection{4, 28, 28}));  // grabbed a cell below its top
  // The copy's row is current now, but the original is still the selected
  // item: Delete and a move ask their handlers with the original's row
  // current, where the booking page checks the owner.
  QStringList current;
  auto currentKey = [&] { current << tables->Bookings->FieldByName(QStringLiteral("Plannerkey"))->AsString(); };
  planner.OnItemDelete = [&](TPlannerModel&, TPlannerItem&) { currentKey(); };
  planner.OnItemMoving = [&](TPlannerModel&, TPlannerItem&, int, int, int, bool& Allow) {
    currentKey();
    Allow = false;
  };
  QTest::keyClick(&planner, Qt::Key_Delete);
  Stored(copy->DBKey().toLatin1().constData(), "Start");
  Drag(planner, Middle("K1"), Middle("K1") + QPoint(0, 40));
  EXPECT_EQ(current.join(QLatin1Char(' ')).toStdString(), "K1 K1");
}

TEST_F(PlannerWidget, DeleteKeyPopupMenuAndDoubleClickReachTheirHandlers) {
  MultiDay();
  std::vector<QString> deleted;
  planner.OnItemDelete = [&](TPlannerModel&, TPlannerItem& Item) { deleted.push_back(Item.DBKey()); };
  QTest::mouseClick(planner.viewport(), Qt::LeftButton, Qt::NoModifier, Middle("K2"));
  EXPECT_EQ(planner.SelectedItem(), &Item("K2"));
  EXPECT_EQ(tables->Bookings->FieldByName(QStringLiteral("Plannerkey"))->AsString(), QStringLiteral("K2"));
  QTest::keyClick(&planner, Qt::Key_Delete);
  EXPECT_EQ(deleted, (std::vector<QString>{"K2"}));
  // Without a handler the key deletes the booking.
  planner.OnItemDelete = nullptr;
  QTest::keyClick(&planner, Qt::Key_Delete);
  EXPECT_FALSE(FindBooking(*tables->Bookings, QStringLiteral("K2")));
  EXPECT_EQ(planner.SelectedItem(), nullptr);

  QMenu popup;
  popup.addAction(QStringLiteral("Bearbeiten"));
  planner.SetItemPopup(&popup);
  QContextMenuEvent menu(QContextMenuEvent::Mouse, Middle("K1"), planner.viewport()->mapToGlobal(Middle("K1")));
  QApplication::sendEvent(planner.viewport(), &menu);
  EXPECT_EQ(planner.PopupPlannerItem(), &Item("K1"));
  EXPECT_TRUE(popup.isVisible());
  popup.hide();

  TCountingEditor editor(nullptr);
  Item("K1").SetEditor(&editor);
  QTest::mouseDClick(planner.viewport(), Qt::LeftButton, Qt::NoModifier, Middle("K1"));
  EXPECT_EQ(editor.Shown, 1);
}

TEST_F(PlannerWidget, RestingOnAnItemShowsItsBalloonAndOnFreeCellsTheHint) {
  MultiDay();
  planner.BalloonInitialDelay = 30;
  planner.HintPause = 30;
  planner.OnItemBalloon = [](TPlannerModel&, TPlannerItem& Item, TBalloon& Balloon) {
    Balloon.Text = QStringLiteral("Besitzer: ") + Item.CaptionText() + QStringLiteral("\r\n___ \r\n") + Item.Text();
  };
  QTest::mouseMove(planner.viewport(), Middle("K1"));
  QTest::qWait(120);
  ASSERT_TRUE(planner.BalloonWindow()->isVisible());
  EXPECT_EQ(planner.BalloonWindow()->Title(), QStringLiteral("09:00 - 10:30 Vortrag"));
  EXPECT_EQ(planner.BalloonWindow()->Text(), QStringLiteral("Besitzer: Vortrag\n___ \nBeamer und Laptop bereitstellen"));
  QTest::mouseMove(planner.viewport(), Cell(2, 40));
  EXPECT_FALSE(planner.BalloonWindow()->isVisible());
  EXPECT_EQ(planner.viewport()->statusTip(), QStringLiteral("Hinzuf\u00FCgen mit der Taste Einfg, L\u00F6schen mit Entf"));
}

TEST_F(PlannerWidget, TheWheelScrollsHiddenItemsAreMarkedAndTheNavigatorMovesTheDays) {
  MultiDay();
  planner.SetTopRow(0);
  const int top = planner.TopRow();
  QWheelEvent wheel(QPointF(300, 200), planner.viewport()->mapToGlobal(QPoint(300, 200)), QPoint(), QPoint(0, -120),
                    Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
  QApplication::sendEvent(planner.viewport(), &wheel);
  EXPECT_EQ(planner.TopRow(), top + 3);
  // Scrolled to K2 (today, 12:00), past K1 (09:00 to 10:30): a mark pointing
  // up at the right end of the day's header, and the bookings in view look
  // as they do without marks (none covers K2's text).
  planner.SetTopRow(24);
  const QImage marked = planner.viewport()->grab().toImage();
  planner.SetIndicateNonVisibleItems(false);
  const QImage plain = planner.viewport()->grab().toImage();
  planner.SetIndicateNonVisibleItems(true);
  const int header = planner.Geometry().HeaderHeight();
  const QRect grid(0, header, marked.width(), marked.height() - header);
  EXPECT_TRUE(marked.copy(grid) == plain.copy(grid));
  const int markX = planner.CellRect(0, 24).right() - 7;
  EXPECT_EQ(QColor(marked.pixel(markX, header / 2)), QColor(0x40, 0x40, 0x40));
  EXPECT_NE(QColor(plain.pixel(markX, header / 2)), QColor(0x40, 0x40, 0x40));
  marked.save(ImagePath(QStringLiteral("planner-hidden-marks.png")));
  int nexts = 0;
  planner.OnPlannerNext = [&](TPlannerModel&) { ++nexts; };
  QTest::mouseClick(planner.CaptionBar()->NextButton(), Qt::LeftButton);
  EXPECT_EQ(nexts, 1);
  EXPECT_DOUBLE_EQ(planner.Day(), At(2024, 3, 5));
  EXPECT_EQ(planner.HeaderCaptions()[1], QStringLiteral("Die 05.03.2024"));
}

// A click reaches the widget a person's pointer is over: the one on top at
// that point of the planner.
void ClickAt(QWidget& Top, QWidget& Over, const QPoint& Pos) {
  const QPoint inTop = Over.mapTo(&Top, Pos);
  QWidget* target = Top.childAt(inTop);
  ASSERT_NE(target, nullptr);
  QTest::mouseClick(target, Qt::LeftButton, Qt::NoModifier, target->mapFrom(&Top, inTop));
}

TEST_F(PlannerWidget, TheNextDayButtonTakesClicksOnItsWholeWidthFromTheStart) {
  MultiDay();
  // The vertical scroll bar's column runs along the right edge; the caption
  // with the next-day button must lie above it from the first click on.
  ASSERT_TRUE(planner.verticalScrollBar()->isVisible());
  QToolButton* next = planner.CaptionBar()->NextButton();
  const QRect button = next->rect();
  for (const QPoint& at : {QPoint(button.width() * 3 / 4, button.height() / 2), QPoint(button.width() / 4, 3),
                           QPoint(button.width() - 2, button.height() - 3)}) {
    const double before = planner.Day();
    ClickAt(planner, *next, at);
    EXPECT_DOUBLE_EQ(planner.Day(), before + 1) << at.x() << "," << at.y();
  }
  // Still so after the planner was resized and scrolled with the keys.
  planner.resize(700, 500);
  planner.setFocus();
  QTest::keyClick(&planner, Qt::Key_PageDown);
  const double before = planner.Day();
  ClickAt(planner, *next, QPoint(button.width() - 3, button.height() / 2));
  EXPECT_DOUBLE_EQ(planner.Day(), before + 1);
}

TEST_F(PlannerWidget, BookingsThatOnlyTouchKeepTheWholeWidthAndOverlappingOnesShareIt) {
  // Half-hour cells: 08:15-09:45 and 09:45-10:15 share the cell of 09:30.
  TDataSet& b = *tables->Bookings;
  AddBooking(b, 6, 1, At(2024, 3, 6, 8, 15), At(2024, 3, 6, 9, 45), QStringLiteral("Erste"), QStringLiteral("T1"));
  AddBooking(b, 7, 1, At(2024, 3, 6, 9, 45), At(2024, 3, 6, 10, 15), QStringLiteral("Zweite"), QStringLiteral("T2"));
  AddBooking(b, 8, 1, At(2024, 3, 6, 14), At(2024, 3, 6, 15), QStringLiteral("Dritte"), QStringLiteral("T3"));
  AddBooking(b, 9, 1, At(2024, 3, 6, 14, 30), At(2024, 3, 6, 16), QStringLiteral("Vierte"), QStringLiteral("T4"));
  MultiDay();
  const int whole = planner.ItemRect(Item("K4")).width();  // alone on its day
  EXPECT_EQ(planner.ItemRect(Item("T1")).width(), whole);
  EXPECT_EQ(planner.ItemRect(Item("T2")).width(), whole);
  EXPECT_EQ(planner.ItemRect(Item("T1")).left(), planner.ItemRect(Item("T2")).left());
  EXPECT_LT(planner.ItemRect(Item("T3")).width(), whole * 2 / 3);
  EXPECT_LT(planner.ItemRect(Item("T3")).right(), planner.ItemRect(Item("T4")).left());
  // The mouse on the right part of each touching booking selects it.
  for (const char* key : {"T1", "T2"}) {
    const QRect r = planner.ItemRect(Item(key));
    QTest::mouseClick(planner.viewport(), Qt::LeftButton, Qt::NoModifier, QPoint(r.right() - 6, r.center().y()));
    EXPECT_EQ(planner.SelectedItem(), &Item(key)) << key;
  }
  QTest::keyClick(&planner, Qt::Key_Escape);
  planner.grab().save(ImagePath(QStringLiteral("planner_touching.png")));
}

TEST_F(PlannerWidget, ATopRowSetBeforeThePlannerIsShownTakesEffectWhenItIs) {
  // As on a page's hidden tab: no size yet, so nothing to scroll.
  source.SetDay(At(2024, 3, 4));
  source.SetPlanner(&planner);
  planner.SetTopRow(16);
  planner.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&planner));
  EXPECT_EQ(planner.TopRow(), 16);
  planner.verticalScrollBar()->setValue(0);  // the user scrolls: the row set before no longer counts
  planner.resize(900, 600);
  EXPECT_EQ(planner.TopRow(), 0);
}

TEST_F(PlannerWidget, AnInPlaceTimeEditPassesTheEditDoneHandlerAndIsWritten) {
  MultiDay();
  planner.OnItemControlEditDone = [](TPlannerModel&, TPlannerItem& Item) {
    if (Item.ItemEndTime() < Item.ItemStartTime()) Item.SetItemEndTime(Item.ItemEndTime() + 1);
  };
  QTest::mouseClick(planner.viewport(), Qt::LeftButton, Qt::NoModifier, Middle("K4"));
  QTest::keyClick(&planner, Qt::Key_F2);
  ASSERT_NE(planner.InplaceEditor(), nullptr);
  planner.InplaceEditor()->StartEdit()->setTime(QTime(23, 0));
  planner.InplaceEditor()->EndEdit()->setTime(QTime(1, 0));
  QTest::keyClick(planner.InplaceEditor()->EndEdit(), Qt::Key_Return);
  EXPECT_EQ(planner.InplaceEditor(), nullptr);
  EXPECT_DOUBLE_EQ(Stored("K4", "Start"), At(2024, 3, 5, 23));
  EXPECT_DOUBLE_EQ(Stored("K4", "Ende"), At(2024, 3, 6, 1));
}

TEST_F(PlannerWidget, AnInPlaceEditEndingBeforeItStartsIsRefused) {
  MultiDay();  // no handler to move the end to the next day
  const double start = Stored("K4", "Start"), end = Stored("K4", "Ende");
  QTest::mouseClick(planner.viewport(), Qt::LeftButton, Qt::NoModifier, Middle("K4"));
  QTest::keyClick(&planner, Qt::Key_F2);
  ASSERT_NE(planner.InplaceEditor(), nullptr);
  planner.InplaceEditor()->StartEdit()->setTime(QTime(22, 0));
  planner.InplaceEditor()->EndEdit()->setTime(QTime(1, 0));
  QTest::keyClick(planner.InplaceEditor()->EndEdit(), Qt::Key_Return);
  EXPECT_EQ(planner.InplaceEditor(), nullptr);
  EXPECT_DOUBLE_EQ(Stored("K4", "Start"), start);
  EXPECT_DOUBLE_EQ(Stored("K4", "Ende"), end);
  EXPECT_DOUBLE_EQ(Item("K4").ItemStartTime(), start);
  EXPECT_DOUBLE_EQ(Item("K4").ItemEndTime(), end);
}

TEST_F(PlannerWidget, ColumnWidthsFollowTheLimitsAndTheHeaderEdge) {
  MultiResource();
  const int view = planner.viewport()->width() - 50;
  EXPECT_EQ(planner.Geometry().ContentWidth(), view);  // five columns fill the view
  planner.SetPositionWidth(300);
  EXPECT_EQ(planner.Geometry().ColumnWidth(0), 300);
  EXPECT_GT(planner.horizontalScrollBar()->maximum(), 0);
  planner.SetPositionWidth(0);
  planner.SetPositionZoomWidth(100);
  EXPECT_EQ(planner.Geometry().ColumnWidth(4), 100);
  // Dragging the edge after the first caption widens the first column only.
  const int edge = 50 + planner.Geometry().ColumnWidth(0) - 1;
  Drag(planner, QPoint(edge, 10), QPoint(edge + 40, 10));
  EXPECT_EQ(planner.Geometry().ColumnWidth(0), 140);
  EXPECT_EQ(planner.Geometry().ColumnWidth(1), 100);
}

TEST_F(PlannerWidget, PrintsHeaderAndFooterOnEveryPageWithTheRowsStretched) {
  MultiResource();
  TImagePrinter printer;
  TPrinterServiceScope scope(printer);
  TPlannerPrintOptions& options = planner.PrintOptions();
  options.LeftMargin = options.RightMargin = options.TopMargin = 100;
  options.HeaderSize = 550;
  options.HeaderAlignment = TPrintAlignment::paLeft;
  options.HeaderFontSize = 12;
  options.Header = QStringList{QStringLiteral("vintera:Quib"), planner.CaptionTitle()};
  options.FooterSize = 100;
  options.FooterAlignment = TPrintAlignment::paRight;
  options.Footer = QStringList{QStringLiteral("04.03.2024 17:45:00")};
  options.JobName = QStringLiteral("vintera:Quib PrintOut");
  options.Orientation = TPrintOrientation::poLandscape;
  planner.Print(3);
  ASSERT_EQ(printer.Pages.size(), 3u);
  EXPECT_EQ(printer.JobName, QStringLiteral("vintera:Quib PrintOut"));
  auto inked = [](const QImage& Page, QRect Area) {
    for (int y = Area.top(); y <= Area.bottom(); ++y)
      for (int x = Area.left(); x <= Area.right(); ++x)
        if (QColor(Page.pixel(x, y)).lightness() < 128) return true;
    return false;
  };
  // 100 dots at 600 per inch are 17 pixels at 100 per inch: the header's
  // lines start there on the left, the footer ends there on the right.
  for (size_t i = 0; i < printer.Pages.size(); ++i) {
    const QImage& page = printer.Pages[i];
    EXPECT_EQ(page.width(), 1169);
    EXPECT_TRUE(inked(page, QRect(17, 17, 120, 40))) << i;
    EXPECT_FALSE(inked(page, QRect(700, 17, 300, 40))) << i;
    EXPECT_TRUE(inked(page, QRect(1000, page.height() - 17, 150, 16))) << i;
    EXPECT_FALSE(inked(page, QRect(0, 0, 1169, 16))) << i;
    page.save(ImagePath(QStringLiteral("planner-print-%1.png").arg(i + 1)));
  }
  // 48 rows over three pages.
  const std::vector<TPrintRows> split = SplitPrintRows(0, 47, 3);
  EXPECT_EQ(split.size(), 3u);
  EXPECT_EQ(split[1].FirstCell, 16);
  EXPECT_EQ(split[2].LastCell, 47);
  EXPECT_EQ(SplitPrintRows(10, 12, 20).size(), 3u);
}

TEST_F(PlannerWidget, ImagesOfBothModes) {
  // The multi-day planner shows the bookings of one resource.
  auto& bookings = static_cast<TMemDataSet&>(*tables->Bookings);
  bookings.SetOnFilterRecord([](TDataSet& DataSet, bool& Accept) {
    Accept = DataSet.FieldByName(QStringLiteral("RessourceID"))->AsInteger() == 1;
  });
  bookings.SetFiltered(true);
  AddBooking(bookings, 6, 1, At(2024, 3, 6, 7), At(2024, 3, 6, 7, 30), QStringLiteral("Fr\u00FCh"), QStringLiteral("K6"));
  AddBooking(bookings, 7, 1, At(2024, 3, 6, 20), At(2024, 3, 6, 21), QStringLiteral("Abendtermin"), QStringLiteral("K7"));
  MultiDay();
  planner.SetTopRow(15);  // 07:30: the early booking of the third day lies above, the late one below
  planner.SelectItem(&Item("K2"));
  planner.SetSelection(1, 22, 25);
  QImage multiDay = planner.grab().toImage();
  ASSERT_TRUE(multiDay.save(ImagePath(QStringLiteral("planner-multiday.png"))));
  bookings.SetFiltered(false);  // the multi-resource planner shows every resource
  TPlanner resources;
  resources.resize(900, 560);
  TDBDaySource mr(nullptr);
  mr.SetDataSource(&tables->BookingSource);
  mr.SetResourceDataSource(&tables->ResourceSource);
  MapBookingFields(mr);
  mr.OnFieldsToItem = source.OnFieldsToItem;
  mr.SetMode(TDaySourceMode::dmMultiResource);
  mr.SetNumberOfResources(5);
  mr.SetDay(At(2024, 3, 4));
  mr.SetPlanner(&resources);
  resources.SetNavigatorButtons(false);
  resources.SetHeaderWrap(true);
  resources.SetCaptionTitle(QStringLiteral("Montag, 04.03.2024"));
  resources.SetDisplayScale(20);
  resources.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&resources));
  resources.SetTopRow(14);
  resources.SetSelection(3, 26, 29);  // cells dragged over for a new booking: 13:00 to 15:00 at "Beamer"
  QImage multiResource = resources.grab().toImage();
  ASSERT_TRUE(multiResource.save(ImagePath(QStringLiteral("planner-multiresource.png"))));
  EXPECT_EQ(multiResource.size(), QSize(900, 560));
}

}  // namespace
}  // namespace planner_test
}  // namespace kelvor::platform::testing
