// The data-aware grid as a person uses it, on the test table: a 100,000-row
// table is scrolled end to end reading only the rows shown; clicks and keys
// move the record and the column; typing into a cell and moving down posts;
// a refused post keeps the record in edit with the dataset's message; insert,
// append, delete with its question; titles, columns and frozen columns.
#include "platform/dbcontrols/grid/dbgrid.h"

#include <gtest/gtest.h>

#include <functional>
#include <utility>

#include <QApplication>
#include <QHeaderView>
#include <QLineEdit>
#include <QPointer>
#include <QScrollBar>

#include "platform/data/db/field.h"
#include "platform/dbcontrols/tests/dbtesthelpers.h"
#include "platform/dbcontrols/tests/testtables.h"

namespace kelvor::platform {
namespace dbgrid_test {
namespace {

using testing::KundenName;
using testing::MakeTestTables;
using testing::SaveScreenshot;
using testing::ShowActive;
using testing::TAnsweringDialogs;
using testing::TModalErrors;
using testing::TShownErrors;
using testing::TTestTables;

class DBGrid : public ::testing::Test {
 protected:
  void Open(int Rows) {
    FTables = MakeTestTables();
    FKunden = &FTables->OpenKunden(Rows);
    FGrid.resize(560, 300);
    FGrid.SetDataSource(&FTables->Source());
    ShowActive(FGrid);
    FGrid.setFocus();
  }
  TDataSet& Kunden() { return *FKunden; }
  // A click in the middle of a cell (form library numbering: data rows and
  // columns start at 1 beside the indicator and below the titles).
  void ClickCell(int ACol, int ARow, Qt::KeyboardModifiers Modifiers = Qt::NoModifier) {
    const QRect cell = FGrid.CellRect(ACol, ARow);
    ASSERT_FALSE(cell.isEmpty());
    QWidget* target = FGrid.childAt(cell.center());
    ASSERT_NE(target, nullptr);
    QTest::mouseClick(target, Qt::LeftButton, Modifiers, target->mapFrom(&FGrid, cell.center()));
  }
  // Types as a person does: each key goes to the widget with the focus (the
  // cell editor once typing opened it).
  void Type(const char* Text) {
    for (const char* c = Text; *c != 0; ++c) {
      QWidget* target = QApplication::focusWidget() != nullptr ? QApplication::focusWidget() : &FGrid;
      QTest::keyClick(target, *c);
    }
  }
  void Key(int KeyCode, Qt::KeyboardModifiers Modifiers = Qt::NoModifier) {
    QTest::keyClick(&FGrid, static_cast<Qt::Key>(KeyCode), Modifiers);
  }
  int Column(const char* FieldName) {
    for (int i = 0; i < FGrid.Columns().Count(); ++i)
      if (FGrid.Columns()[i].FieldName() == QLatin1String(FieldName)) return i;
    return -1;
  }

  std::unique_ptr<TTestTables> FTables;
  TDataSet* FKunden = nullptr;
  TDBGrid FGrid;
};

TEST_F(DBGrid, AHundredThousandRowTableReadsOnlyTheRowsShown) {
  constexpr int kRows = 100000;
  Open(kRows);
  const int shown = FGrid.VisibleRowCount();
  ASSERT_GE(shown, 5);
  EXPECT_EQ(FGrid.Model().rowCount(), shown);
  EXPECT_LE(FTables->Fetches(), 2 * shown + 2);  // opened: the first screen
  EXPECT_EQ(FGrid.Model().index(shown - 1, Column("Name")).data().toString(), KundenName(shown));
  QScrollBar* bar = FGrid.verticalScrollBar();
  EXPECT_EQ(bar->maximum(), kRows);
  EXPECT_EQ(bar->value(), 1);

  struct TStep {
    const char* What;
    std::function<void()> Do;
    int RecNo;
    int MaxFetches;
  };
  const TStep steps[] = {
      {"Ctrl+End", [&] { Key(Qt::Key_End, Qt::ControlModifier); }, kRows, shown + 1},
      {"the scroll bar to the middle", [&] { bar->setSliderPosition(kRows / 2); }, kRows / 2, shown + 2},
      {"ten pages down", [&] { for (int i = 0; i < 10; ++i) Key(Qt::Key_PageDown); }, kRows / 2 + 10 * shown,
       10 * shown},
      {"a page up on the scroll bar", [&] { bar->triggerAction(QAbstractSlider::SliderPageStepSub); },
       kRows / 2 + 9 * shown, shown},
      {"Ctrl+Home", [&] { Key(Qt::Key_Home, Qt::ControlModifier); }, 1, shown + 1},
  };
  for (const TStep& step : steps) {
    FTables->ResetFetches();
    step.Do();
    EXPECT_EQ(Kunden().RecNo(), step.RecNo) << step.What;
    EXPECT_EQ(bar->value(), step.RecNo) << step.What;
    EXPECT_LE(FTables->Fetches(), step.MaxFetches) << step.What;
    const int row = FGrid.Model().ActiveRow();
    EXPECT_EQ(FGrid.Model().index(row, Column("Name")).data().toString(), KundenName(step.RecNo)) << step.What;
    EXPECT_EQ(FGrid.currentIndex().row(), row) << step.What;
  }
}

TEST_F(DBGrid, ClicksAndKeysMoveTheRecordAndTheColumn) {
  Open(50);
  std::vector<QString> clicked;
  QObject::connect(&FGrid, &TDBGrid::cellClicked, [&](TDBGridColumn* C) { clicked.push_back(C->FieldName()); });
  ClickCell(1 + Column("Ort"), 4);
  EXPECT_EQ(Kunden().RecNo(), 4);
  EXPECT_EQ(FGrid.SelectedField()->FieldName(), "Ort");
  EXPECT_EQ(clicked, std::vector<QString>{"Ort"});
  ClickCell(0, 2);  // the indicator moves the record, not the column
  EXPECT_EQ(Kunden().RecNo(), 2);
  EXPECT_EQ(FGrid.SelectedField()->FieldName(), "Ort");

  Key(Qt::Key_Down);
  EXPECT_EQ(Kunden().RecNo(), 3);
  Key(Qt::Key_Up);
  Key(Qt::Key_Up);
  EXPECT_EQ(Kunden().RecNo(), 1);
  Key(Qt::Key_Right);
  EXPECT_EQ(FGrid.SelectedField()->FieldName(), "Aktiv");
  Key(Qt::Key_Home);
  EXPECT_EQ(FGrid.SelectedIndex(), 0);
  Key(Qt::Key_Tab);
  EXPECT_EQ(FGrid.SelectedIndex(), 1);
  Key(Qt::Key_End);
  Key(Qt::Key_Tab);  // from the last column to the first of the next record
  EXPECT_EQ(Kunden().RecNo(), 2);
  EXPECT_EQ(FGrid.SelectedIndex(), 0);

  QWheelEvent wheel(QPointF(50, 50), FGrid.mapToGlobal(QPointF(50, 50)), QPoint(), QPoint(0, -240), Qt::NoButton,
                    Qt::NoModifier, Qt::NoScrollPhase, false);
  QCoreApplication::sendEvent(FGrid.viewport(), &wheel);
  EXPECT_EQ(Kunden().RecNo(), 4);  // two notches down
}

TEST_F(DBGrid, TypingIntoACellAndMovingDownPostsIt) {
  Open(5);
  FGrid.SetSelectedIndex(Column("Name"));
  Type("Neu");
  EXPECT_EQ(Kunden().State(), TDataSetState::dsEdit);
  QLineEdit* editor = FGrid.findChild<QLineEdit*>();
  ASSERT_NE(editor, nullptr);
  EXPECT_EQ(editor->text(), "Neu");  // typing replaces the cell's text
  QTest::keyClick(editor, Qt::Key_Down);
  EXPECT_EQ(Kunden().State(), TDataSetState::dsBrowse);
  EXPECT_EQ(Kunden().RecNo(), 2);
  Kunden().First();
  EXPECT_EQ(Kunden().FieldByName("Name")->AsString(), "Neu");
}

TEST_F(DBGrid, ARefusedPostKeepsTheRecordInEditAndShowsTheDatasetsMessage) {
  TShownErrors shown;
  Open(5);
  FGrid.SetSelectedIndex(Column("Nr"));
  Type("3");  // record 3 holds Nr 3
  QLineEdit* editor = FGrid.findChild<QLineEdit*>();
  ASSERT_NE(editor, nullptr);
  QTest::keyClick(editor, Qt::Key_Down);
  ASSERT_EQ(shown.Messages.size(), 1);
  EXPECT_EQ(shown.Messages[0], FTables->KeyViolationMessage());
  EXPECT_EQ(Kunden().State(), TDataSetState::dsEdit);
  EXPECT_EQ(Kunden().RecNo(), 1);
  EXPECT_EQ(Kunden().FieldByName("Nr")->AsInteger(), 3);  // the refused value waits to be mended

  Key(Qt::Key_Escape);  // gives the record up
  EXPECT_EQ(Kunden().State(), TDataSetState::dsBrowse);
  EXPECT_EQ(Kunden().FieldByName("Nr")->AsInteger(), 1);
}

// A text the field cannot hold, typed into a cell, is said once, in a real
// message box as the program shows it, however the cell is left (Return,
// Tab, a row down, a click on another row); the editor stays open on the
// text as typed, to be corrected, and Escape gives it up.
TEST_F(DBGrid, ACellTextTheFieldCannotHoldIsSaidOnceAndWaitsToBeCorrected) {
  TModalErrors shown;
  Open(5);
  const QString letter = QString::fromUtf8("\u0416");
  const QStringList refusal{
      QStringLiteral("Das Feld 'Name' enthält Zeichen, die nicht gespeichert werden können: ") + letter};
  const std::pair<const char*, std::function<void(QLineEdit*)>> leaves[] = {
      {"return", [](QLineEdit* Editor) { QTest::keyClick(Editor, Qt::Key_Return); }},
      {"tab", [](QLineEdit* Editor) { QTest::keyClick(Editor, Qt::Key_Tab); }},
      {"down", [](QLineEdit* Editor) { QTest::keyClick(Editor, Qt::Key_Down); }},
      {"click", [this](QLineEdit*) { ClickCell(Column("Name") + 1, 3); }},
  };
  for (const auto& [name, leave] : leaves) {
    SCOPED_TRACE(name);
    shown.Messages.clear();
    FGrid.SetSelectedIndex(Column("Name"));
    Type("Neu");
    const QPointer<QLineEdit> editor = qobject_cast<QLineEdit*>(QApplication::focusWidget());
    ASSERT_FALSE(editor.isNull());
    QTest::sendKeyEvent(QTest::Click, editor, Qt::Key_unknown, letter, Qt::NoModifier);
    leave(editor.data());
    QCoreApplication::processEvents();  // Return commits on the next turn of the event loop
    EXPECT_EQ(shown.Messages, refusal);
    EXPECT_TRUE(QTest::qWaitForWindowActive(&FGrid));
    ASSERT_FALSE(editor.isNull());
    EXPECT_TRUE(editor->isVisible());
    EXPECT_EQ(QApplication::focusWidget(), editor);
    EXPECT_EQ(editor->text(), QStringLiteral("Neu") + letter);
    EXPECT_EQ(Kunden().State(), TDataSetState::dsEdit);
    EXPECT_EQ(Kunden().RecNo(), 1);
    QTest::keyClick(editor, Qt::Key_Escape);
    Key(Qt::Key_Escape);
    EXPECT_EQ(Kunden().State(), TDataSetState::dsBrowse);
    EXPECT_EQ(Kunden().FieldByName("Name")->AsString(), KundenName(1));
    EXPECT_EQ(shown.Messages, refusal);
  }
}

TEST_F(DBGrid, InsertAppendAndDeleteAsTheKeysAsk) {
  TAnsweringDialogs dialogs;
  TMessageDialogsScope scope(dialogs);
  Open(3);
  Key(Qt::Key_Down);
  Key(Qt::Key_Insert);
  EXPECT_EQ(Kunden().State(), TDataSetState::dsInsert);
  EXPECT_EQ(FGrid.verticalScrollBar()->value(), 2);  // the new record has no number yet
  EXPECT_EQ(FGrid.Model().rowCount(), 4);
  Key(Qt::Key_Escape);
  EXPECT_EQ(Kunden().State(), TDataSetState::dsBrowse);
  EXPECT_EQ(FGrid.Model().rowCount(), 3);

  Key(Qt::Key_End, Qt::ControlModifier);
  Key(Qt::Key_Down);  // after the last record: a new one
  EXPECT_EQ(Kunden().State(), TDataSetState::dsInsert);
  Key(Qt::Key_Up);  // left untouched, it goes again
  EXPECT_EQ(Kunden().State(), TDataSetState::dsBrowse);
  EXPECT_EQ(Kunden().RecordCount(), 3);
  FGrid.SetAutoAppend(false);
  Key(Qt::Key_Down);
  EXPECT_EQ(Kunden().State(), TDataSetState::dsBrowse);

  dialogs.Answers = {mrNo, mrYes};
  Key(Qt::Key_Delete, Qt::ControlModifier);
  EXPECT_EQ(Kunden().RecordCount(), 3);
  Key(Qt::Key_Delete, Qt::ControlModifier);
  EXPECT_EQ(Kunden().RecordCount(), 2);
  ASSERT_EQ(dialogs.Asked.size(), 2u);
  EXPECT_EQ(dialogs.Asked[0].Text, "Datensatz löschen?");
  EXPECT_EQ(dialogs.Asked[0].DefaultButton, TMsgDlgBtn::mbNo);

  FGrid.SetReadOnly(true);
  Key(Qt::Key_Insert);
  Key(Qt::Key_Delete, Qt::ControlModifier);
  EXPECT_EQ(Kunden().State(), TDataSetState::dsBrowse);
  EXPECT_EQ(dialogs.Asked.size(), 2u);
}

TEST_F(DBGrid, ColumnsFollowTheFieldsUntilTheFormDefinesThem) {
  Open(5);
  ASSERT_EQ(FGrid.Columns().Count(), 6);  // one per field
  EXPECT_EQ(FGrid.Columns().State(), TDBColumnsState::csDefault);
  EXPECT_EQ(FGrid.Model().headerData(1, Qt::Horizontal).toString(), "Name");

  TDBGridColumns& columns = FGrid.Columns();
  TDBGridColumn& name = columns.Add();
  name.SetFieldName("Name");
  name.SetWidth(150);
  name.SetTitleCaption("Kunde");
  TDBGridColumn& ort = columns.Add();
  ort.SetFieldName("Ort");
  TDBGridColumn& gone = columns.Add();
  gone.SetFieldName("Gibtsnicht");
  EXPECT_EQ(columns.State(), TDBColumnsState::csCustomized);
  ASSERT_EQ(FGrid.Model().columnCount(), 3);
  EXPECT_EQ(FGrid.columnWidth(0), 150);
  EXPECT_EQ(FGrid.Model().headerData(0, Qt::Horizontal).toString(), "Kunde");
  EXPECT_EQ(FGrid.Model().index(1, 1).data().toString(), "Köln");
  EXPECT_EQ(FGrid.Model().index(1, 2).data(), QVariant());  // no such field: an empty column

  ort.SetVisible(false);
  EXPECT_TRUE(FGrid.isColumnHidden(1));
  FGrid.horizontalHeader()->resizeSection(0, 90);  // as a person drags the title's edge
  EXPECT_EQ(name.Width(), 90);
  Kunden().Close();
  Kunden().Open();
  EXPECT_EQ(columns.Count(), 3);  // customized columns stay

  std::vector<QString> titles;
  QObject::connect(&FGrid, &TDBGrid::titleClicked, [&](TDBGridColumn* C) { titles.push_back(C->FieldName()); });
  const QRect title = FGrid.CellRect(1, 0);
  QTest::mouseClick(FGrid.horizontalHeader()->viewport(), Qt::LeftButton, Qt::NoModifier,
                    FGrid.horizontalHeader()->viewport()->mapFrom(&FGrid, title.center()));
  EXPECT_EQ(titles, std::vector<QString>{"Name"});
}

TEST_F(DBGrid, FrozenColumnsStayWhenTheGridScrollsSideways) {
  Open(30);
  for (int i = 0; i < FGrid.Columns().Count(); ++i) FGrid.Columns()[i].SetWidth(140);
  FGrid.SetFixedCols(1);
  EXPECT_EQ(FGrid.SelectedIndex(), 1);  // the current cell keeps off the frozen column
  Key(Qt::Key_Left);
  EXPECT_EQ(FGrid.SelectedIndex(), 1);
  const QRect before = FGrid.CellRect(1, 1);
  Key(Qt::Key_End);  // the last column: the grid scrolls sideways
  EXPECT_GT(FGrid.horizontalScrollBar()->value(), 0);
  EXPECT_EQ(FGrid.CellRect(1, 1), before);
  EXPECT_EQ(FGrid.MouseCoord(before.center()), (TGridCoord{1, 1}));
  const QRect last = FGrid.CellRect(FGrid.Columns().Count(), 1);
  EXPECT_GE(last.left(), before.right());  // the current column is clear of the frozen one
  SaveScreenshot(FGrid, QStringLiteral("dbgrid_frozen"));
}

TEST_F(DBGrid, TheIndicatorMarksTheRecordBeingEdited) {
  Open(40);
  FGrid.Columns().BeginUpdate();
  for (const char* name : {"Nr", "Name", "Ort", "Aktiv", "Seit", "Notiz"}) FGrid.Columns().Add().SetFieldName(name);
  FGrid.Columns().EndUpdate();
  Key(Qt::Key_Down);
  Key(Qt::Key_Down);
  FGrid.SetSelectedIndex(1);
  Type("Kunde in Arbeit");
  SaveScreenshot(FGrid, QStringLiteral("dbgrid"));
  // The indicator marks the row being edited, and only that one.
  const QImage indicator = FGrid.verticalHeader()->viewport()->grab().toImage();
  const int height = FGrid.DefaultRowHeight();
  for (int row = 0; row < 5; ++row) {
    int dark = 0;
    for (int y = row * height; y < (row + 1) * height; ++y)
      for (int x = 0; x < indicator.width(); ++x) dark += qGray(indicator.pixel(x, y)) < 80 ? 1 : 0;
    EXPECT_EQ(dark > 0, row == 2) << row;
  }
}

}  // namespace
}  // namespace dbgrid_test
}  // namespace kelvor::platform
