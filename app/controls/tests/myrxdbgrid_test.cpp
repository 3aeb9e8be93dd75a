// The program's grid: coloured rows by record number, the marked column and
// the highlight of the selected row, the corner button and its triangle, the
// right click that opens the column dialog, cell hints, and the layout keys
// of SaveGridLayout and RestoreGridLayout.
#include "app/controls/myrxdbgrid.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QFile>
#include <QTemporaryDir>
#include <QToolTip>

#include "app/controls/columnsdlg.h"
#include "app/controls/tests/gridform.h"
#include "platform/base/inifile.h"
#include "platform/dbcontrols/tests/dbtesthelpers.h"
#include "platform/dbcontrols/tests/testtables.h"

namespace quib {
namespace myrxdbgrid_test {
namespace {

namespace kp = kelvor::platform;
using kp::testing::KundenName;
using kp::testing::MakeTestTables;
using kp::testing::SaveScreenshot;
using kp::testing::ShowActive;
using kp::testing::TTestTables;

// Each test gets fresh tables, an open dataset and a form with a grid that has no designed columns
// yet. FPage is declared after FTables and so is destroyed first: its grid is tied to the data
// source of the tables and must not outlive them.
class MyRXDBGrid : public ::testing::Test {
 protected:
  void SetUp() override {
    FTables = MakeTestTables();
    FKunden = &FTables->OpenKunden(30);
    FPage = std::make_unique<testing::TGridForm>(*FTables, QSize(580, 310));
    FGrid = FPage->Grid;
  }
  void AddColumns(std::initializer_list<testing::TColumnSetup> Columns) { FPage->AddColumns(Columns); }
  // The background of a cell, beside its text (left-aligned text leaves the
  // right end free, right-aligned text the left end).
  QColor PixelIn(const QImage& Picture, int Column, int Row) {
    // Column and Row count data cells from 0. CellRect also counts the indicator column and the
    // title row, hence the 1 added to each.
    const QRect cell = FGrid->CellRect(Column + 1, Row + 1);
    const bool right = FGrid->Columns()[Column].Alignment() == kp::TAlignment::taRightJustify;
    // Three pixels in from the free end keeps clear of the cell's border as well as its text.
    return Picture.pixelColor(right ? cell.left() + 3 : cell.right() - 3, cell.center().y());
  }

  std::unique_ptr<TTestTables> FTables;
  kp::TDataSet* FKunden = nullptr;
  std::unique_ptr<testing::TGridForm> FPage;
  TMyRXDBGrid* FGrid = nullptr;
  QTemporaryDir FFolder;
};

// Checks which colour wins where several apply: the selected row's highlight over everything, then
// the marked column, then the colour of even records, then the window colour.
TEST_F(MyRXDBGrid, EvenRecordNumbersGetTheRowColourAndTheMarkedColumnItsOwn) {
  AddColumns({{"Nr", 60, true}, {"Name", 160, true}, {"Ort", 120, true}, {"Aktiv", 70, true}, {"Seit", 150, true}});
  FGrid->SetGrOptions({TGrOption::grRowColors});
  FGrid->SetRowColor(0xC0F0FF);  // a light yellow
  FGrid->SetColMarkField("ORT");  // letter case ignored
  FGrid->SetColMarkColor(0xFFE0C0);  // a light blue
  FGrid->SetOldRowHighlight(true);
  FGrid->SetHighlightRowcol(0x804020);
  FGrid->SetOptions(FGrid->Options() + kp::TDBGridOptions{kp::TDBGridOption::dgRowSelect});
  ShowActive(FPage->Form);
  FGrid->setFocus();
  // Record 4 is even and also crosses the marked column, so its row shows the highlight beating
  // both other colours.
  FKunden->SetRecNo(4);  // the fourth row is the selected one
  const QImage picture = FGrid->grab().toImage();
  SaveScreenshot(*FGrid, QStringLiteral("myrxdbgrid_rows"));

  const int selected = FGrid->Model().ActiveRow();
  for (int row = 0; row < 8; ++row) {
    const int recNo = FGrid->Model().index(row, 0).data(kp::TDBTableModel::RecNoRole).toInt();
    // The expected colours rest on row 0 showing record 1. If the grid had scrolled, the
    // comparisons below would mean nothing, so the test stops here.
    ASSERT_EQ(recNo, row + 1);
    const QColor expected = row == selected ? kp::ToQColor(0x804020)
                            : recNo % 2 == 0 ? kp::ToQColor(0xC0F0FF)
                                             : kp::ToQColor(kp::clWindow);
    // Column 0 is not marked: record 1 has the window colour, record 2 the row colour and record 4
    // the highlight.
    EXPECT_EQ(PixelIn(picture, 0, row), expected) << "record " << recNo;
    // Column 2 is "Ort", the marked one. Its colour covers odd and even records alike and gives
    // way to the highlight alone.
    EXPECT_EQ(PixelIn(picture, 2, row), row == selected ? kp::ToQColor(0x804020) : kp::ToQColor(0xFFE0C0))
        << "record " << recNo;
  }
}

// The program's grid paints each cell once, whole, in DrawColumnCell; with
// the grid's default drawing underneath as well the picture is the same.
TEST_F(MyRXDBGrid, EachCellIsPaintedOnceAndLooksAsWithTheDefaultDrawingBeneath) {
  // The using declarations make the two members public here, so the test can switch the default
  // drawing.
  struct TProbeGrid : TMyRXDBGrid {
    using TMyRXDBGrid::DefaultDrawing;
    using TMyRXDBGrid::SetDefaultDrawing;
  };
  // Made without a parent on purpose: TGridForm puts it under its form, which then owns and
  // deletes it. The test must not delete it.
  auto* grid = new TProbeGrid;
  testing::TGridForm page(*FTables, QSize(640, 310), grid);
  page.AddColumns({{"Nr", 40, true}, {"Name", 150, true}, {"Ort", 110, true}, {"Notiz", 120, true}, {"Seit", 150, true}});
  grid->SetGrOptions({TGrOption::grRowColors});
  grid->SetRowColor(0xC0F0FF);
  grid->SetColMarkField("Ort");
  grid->SetColMarkColor(0xFFE0C0);
  grid->SetOldRowHighlight(true);
  grid->SetHighlightRowcol(0x804020);
  // Memo text and a fixed column are switched on as well, so that the two pictures also compare
  // these kinds of cell.
  grid->SetShowMemo(true);
  grid->SetFixedCols(1);
  ShowActive(page.Form);
  grid->setFocus();
  FKunden->SetRecNo(3);
  EXPECT_FALSE(grid->DefaultDrawing());
  const QImage once = grid->grab().toImage();
  SaveScreenshot(*grid, QStringLiteral("myrxdbgrid_cells"));
  // Nothing else changes between the two pictures, so a differing pixel means DrawColumnCell left
  // part of a cell to the default drawing.
  grid->SetDefaultDrawing(true);
  const QImage twice = grid->grab().toImage();
  EXPECT_TRUE(once == twice);
}

TEST_F(MyRXDBGrid, TheCornerButtonShowsItsTriangleAndTakesAnyClick) {
  // The triangle points down. Its base lies 5 pixels below the top and its tip 5 above the bottom
  // edge: for a height of 18 that is y 5 and 13, for 17 starting at 20 it is 25 and 32. The tip
  // stands in the centre column, 5 and 20.
  EXPECT_EQ(TMyRXDBGrid::CornerTriangle(QRect(0, 0, 12, 18)), QPolygon({QPoint(2, 5), QPoint(9, 5), QPoint(5, 13)}));
  EXPECT_EQ(TMyRXDBGrid::CornerTriangle(QRect(10, 20, 21, 17)), QPolygon({QPoint(17, 25), QPoint(24, 25), QPoint(20, 32)}));

  ShowActive(FPage->Form);
  int clicks = 0;
  QObject::connect(FGrid, &TMyRXDBGrid::buttonClicked, [&] { ++clicks; });
  const QRect corner = FGrid->CellRect(0, 0);
  // The corner is covered by a child widget of the grid. Mouse events have to go to that child, in
  // its own coordinates, as they would from a real mouse.
  QWidget* target = FGrid->childAt(corner.center());
  ASSERT_NE(target, nullptr);
  const QPoint at = target->mapFrom(FGrid, corner.center());
  QTest::mouseClick(target, Qt::LeftButton, Qt::NoModifier, at);
  // Without grButton the same click at the same place raises no signal.
  EXPECT_EQ(clicks, 0);
  FGrid->SetGrOptions({TGrOption::grButton});
  QTest::mouseClick(target, Qt::LeftButton, Qt::NoModifier, at);
  QTest::mouseClick(target, Qt::RightButton, Qt::NoModifier, at);
  // One for the left button and one for the right.
  EXPECT_EQ(clicks, 2);

  // Black pixels where the triangle is, none around it.
  const QImage picture = target->grab().toImage();
  const QPolygon triangle = TMyRXDBGrid::CornerTriangle(target->rect());
  // The mean of the three corners lies inside the triangle, whatever the size of the corner
  // widget.
  const QPoint inside = (triangle[0] + triangle[1] + triangle[2]) / 3;
  EXPECT_EQ(picture.pixelColor(inside), QColor(Qt::black));
  EXPECT_NE(picture.pixelColor(triangle[0] + QPoint(0, -2)), QColor(Qt::black));
}

TEST_F(MyRXDBGrid, ARightClickOpensTheColumnDialogOnlyWhenAllowed) {
  AddColumns({{"Name", 160, true}, {"Ort", 120, true}});
  ShowActive(FPage->Form);
  auto rightClick = [&] {
    return FPage->InColumnsDialog([&](TfrmColumnsDlg& Dialog) { EXPECT_EQ(Dialog.Grid, FGrid); });
  };
  // No dialog may open until SetAllowColumnsDlg is called.
  EXPECT_FALSE(rightClick());
  // InColumnsDialog clicks in the second data row, so a click that moved the record would give 2
  // here.
  EXPECT_EQ(FKunden->RecNo(), 1);  // a right click does not move the record either
  FGrid->SetAllowColumnsDlg(true);
  EXPECT_TRUE(rightClick());
}

TEST_F(MyRXDBGrid, CellHintsShowTheWholeTextOfNarrowCellsOnly) {
  AddColumns({{"Name", 30, true}, {"Ort", 200, true}});
  FGrid->SetShowHint(true);
  FGrid->SetGrOptions({TGrOption::grCellHint});
  ShowActive(FPage->Form);
  // Asks for a hint as Qt does, with a help event to the child under the cell's centre, and
  // returns the text shown or an empty string. ACol and ARow count the indicator and the title
  // row, so row 0 is the titles and row 2 the second record.
  auto hintAt = [&](int ACol, int ARow) {
    QToolTip::hideText();
    // Qt hides a tip with a delay. Without this wait the tip of the call before could be taken for
    // the answer to this one.
    EXPECT_TRUE(QTest::qWaitFor([] { return !QToolTip::isVisible(); }));
    const QRect cell = FGrid->CellRect(ACol, ARow);
    QWidget* target = FGrid->childAt(cell.center());
    QHelpEvent help(QEvent::ToolTip, target->mapFrom(FGrid, cell.center()), FGrid->mapToGlobal(cell.center()));
    QApplication::sendEvent(target, &help);
    return QToolTip::isVisible() ? QToolTip::text() : QString();
  };
  EXPECT_EQ(hintAt(1, 2), KundenName(2));  // too narrow
  EXPECT_EQ(hintAt(2, 2), QString());      // wide enough
  // The longer caption no longer fits the column's 30 pixels, while "Ort" fits its 200.
  FGrid->Columns()[0].SetTitleCaption("Benutzername");
  EXPECT_EQ(hintAt(1, 0), "Benutzername");  // a title too narrow
  EXPECT_EQ(hintAt(2, 0), QString());
  QToolTip::hideText();
}

// The section is the form's name followed by the grid's. Each column has a numbered key holding
// field, width, shown flag and caption, and the options of the whole grid follow. The bytes are
// compared exactly, line ends and key order included.
TEST_F(MyRXDBGrid, TheLayoutIsSavedUnderTheKeysTheProgramReads) {
  AddColumns({{"Name", 120, true}, {"Ort", 64, false}});
  const QString file = FFolder.filePath("Grids.prm");
  FGrid->SaveGridLayout(file);
  QFile saved(file);
  ASSERT_TRUE(saved.open(QIODevice::ReadOnly));
  EXPECT_EQ(saved.readAll(),
            "[Panel1gdUser]\r\ngdUser0=Name,120,1,Name\r\ngdUser1=Ort,64,0,Ort\r\nGrid_Fixed=0\r\nRowColors=0\r\n"
            "RowColor=clInfoBk\r\n");
  FGrid->SaveGridLayout(QString());  // nothing for no file

  kp::TIniFile ini(file);
  // The caption is the last part and takes the rest of the line, so its comma does not split it.
  // The empty third part is the shown flag.
  ini.WriteString("Panel1gdUser", "gdUser0", "Name,90,,Benutzer, Name");
  // Reading stops at the first missing number, so "Ort" keeps the hidden state it was given above.
  ini.DeleteKey("Panel1gdUser", "gdUser1");
  ini.WriteInteger("Panel1gdUser", "Grid_Fixed", 1);
  ini.WriteString("Panel1gdUser", "RowColor", "$00C0FFEE");
  ini.WriteBool("Panel1gdUser", "RowColors", true);
  FGrid->RestoreGridLayout(file);
  const kp::TDBGridColumn& name = FGrid->Columns()[0];
  EXPECT_TRUE(name.Visible());  // an empty flag counts as shown
  EXPECT_EQ(name.Width(), 90);
  EXPECT_EQ(name.TitleCaption(), "Benutzer, Name");
  EXPECT_FALSE(FGrid->Columns()[1].Visible());  // the missing key ended the columns
  EXPECT_EQ(FGrid->FixedCols(), 1);  // the rest is read all the same
  EXPECT_EQ(FGrid->RowColor(), 0xC0FFEEu);
  EXPECT_TRUE(FGrid->GrOptions().Contains(TGrOption::grRowColors));

  // A width that is not a number raises the conversion error to the caller and is not replaced by
  // a default.
  ini.WriteString("Panel1gdUser", "gdUser0", "Name,breit,1,Name");
  EXPECT_THROW(FGrid->RestoreGridLayout(file), kp::EConvertError);
}

// Widths and the fixed column count come from a file that can hold any number, so
// RestoreGridLayout must limit them before the grid uses them.
TEST_F(MyRXDBGrid, ALayoutFileOutOfBoundsIsHeldToTheGrid) {
  AddColumns({{"Name", 120, true}, {"Ort", 64, true}, {"Seit", 80, true}});
  const QString file = FFolder.filePath("Grids.prm");
  // ASSERT_TRUE returns from the function it stands in and needs one without a result, so this
  // lambda returns nothing.
  const auto write = [&](const char* Fixed) {
    QFile prm(file);
    ASSERT_TRUE(prm.open(QIODevice::WriteOnly | QIODevice::Truncate));
    // The first and third widths each fit an int, but their sum does not, so they have to be cut
    // before widths are added up.
    prm.write(QByteArray("[Panel1gdUser]\r\ngdUser0=Name,2000000000,1,Name\r\ngdUser1=Ort,900,1,Ort\r\n"
                         "gdUser2=Seit,2147483647,1,Seit\r\nGrid_Fixed=") +
              Fixed + "\r\n");
  };
  // With three columns, 99 fixed ones are cut to 2.
  write("99");
  FGrid->RestoreGridLayout(file);
  EXPECT_EQ(FGrid->Columns()[0].Width(), kMaxLayoutColumnWidth);
  EXPECT_EQ(FGrid->Columns()[1].Width(), 900);  // wider than the dialog offers: kept
  EXPECT_EQ(FGrid->Columns()[2].Width(), kMaxLayoutColumnWidth);
  EXPECT_EQ(FGrid->FixedCols(), 2);  // the last column stays scrollable
  ShowActive(FPage->Form);
  EXPECT_EQ(FGrid->columnWidth(0), kMaxLayoutColumnWidth);
  FGrid->grab();  // lays out and paints the frozen columns

  // A negative count becomes 0, no fixed column.
  write("-3");
  FGrid->RestoreGridLayout(file);
  EXPECT_EQ(FGrid->FixedCols(), 0);
}

// Widths are brought into the range 40 to 200: 30 is raised to 40, 300 is cut to 200 and 120
// stays.
TEST_F(MyRXDBGrid, AdjustColWidthAndFocusCell) {
  AddColumns({{"Nr", 30, true}, {"Name", 300, true}, {"Ort", 120, true}});
  FGrid->SetMaxColWidth(200);
  FGrid->SetMinColWidth(40);
  FGrid->AdjustColWidth();
  EXPECT_EQ(FGrid->Columns()[0].Width(), 40);
  EXPECT_EQ(FGrid->Columns()[1].Width(), 200);
  EXPECT_EQ(FGrid->Columns()[2].Width(), 120);

  ShowActive(FPage->Form);
  FGrid->FocusCell("Ort");
  EXPECT_EQ(FGrid->SelectedIndex(), 2);
  EXPECT_TRUE(FGrid->hasFocus());
  // A name that is not found moves the selection to the first column; it does not stay on 2.
  FGrid->FocusCell("ort");  // names match exactly
  EXPECT_EQ(FGrid->SelectedIndex(), 0);
}

}  // namespace
}  // namespace myrxdbgrid_test
}  // namespace quib
