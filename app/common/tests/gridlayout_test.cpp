// Grid layouts in "Grids.prm": what a person sets in the column dialog is
// saved byte for byte under the keys the program reads and comes back after a
// restart; a stored layout that does not fit the grid is left alone; and the
// options every page grid gets.
#include "app/common/gridlayout.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QFile>
#include <QPushButton>
#include <QSpinBox>
#include <QTemporaryDir>

#include "app/controls/columnsdlg.h"
#include "app/controls/myrxdbgrid.h"
#include "app/controls/tests/gridform.h"
#include "platform/base/inifile.h"
#include "platform/dbcontrols/tests/dbtesthelpers.h"
#include "platform/dbcontrols/tests/testtables.h"

namespace quib {
namespace gridlayout_test {
namespace {

namespace kp = kelvor::platform;
using kp::testing::MakeTestTables;
using kp::testing::ShowActive;
using kp::testing::TTestTables;

// One run of a page: the form "Panel1" with its grid "gdUser", designed with
// the columns Name (120), Ort (100) and Seit (140), its layout restored from
// the file as the page does when it is created.
struct TPage : testing::TGridForm {
  TPage(TTestTables& Tables, const QString& File) : TGridForm(Tables, QSize(600, 300)) {
    AddColumns({{"Name", 120}, {"Ort", 100}, {"Seit", 140}});
    RestoreGridColumns(Grid, File);
    ApplyGridDefaults(Grid);
    Grid->SetAllowColumnsDlg(true);
  }
  QStringList Columns() const { return ColumnsText(); }
};

class GridLayout : public ::testing::Test {
 protected:
  void SetUp() override {
    FTables = MakeTestTables();
    FTables->OpenKunden(10);
    FFile = FFolder.filePath("Grids.prm");
  }
  QByteArray FileBytes() const {
    QFile file(FFile);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
  }

  std::unique_ptr<TTestTables> FTables;
  QTemporaryDir FFolder;
  QString FFile;
};

TEST_F(GridLayout, TheColumnDialogsChoicesSurviveARestartThroughTheLayoutFile) {
  QStringList chosen;
  {
    TPage page(*FTables, FFile);
    EXPECT_EQ(page.Columns(), QStringList({"Name:Name:120+", "Ort:Ort:100+", "Seit:Seit:140+"}));
    ShowActive(page.Form);
    EXPECT_TRUE(page.InColumnsDialog([](TfrmColumnsDlg& d) {
      d.ListBox->setCurrentRow(2);
      QTest::mouseClick(d.btnUp, Qt::LeftButton);  // Seit before Ort
      d.ListBox->item(2)->setCheckState(Qt::Unchecked);  // Ort hidden
      d.ListBox->setCurrentRow(0);
      d.txtSpaltenbreite->setValue(180);  // Name wider
      QTest::mouseClick(d.btnOK, Qt::LeftButton);
    }));
    chosen = page.Columns();
    EXPECT_EQ(chosen, QStringList({"Name:Name:180+", "Seit:Seit:140+", "Ort:Ort:100-"}));
    SaveGridColumns(page.Grid, FFile);  // the page closes
  }
  EXPECT_EQ(FileBytes(),
            "[Panel1gdUser]\r\n"
            "gdUser0=Name,180,1,Name\r\n"
            "gdUser1=Seit,140,1,Seit\r\n"
            "gdUser2=Ort,100,0,Ort\r\n"
            "ColumnsCount=3\r\n");

  TPage restarted(*FTables, FFile);
  EXPECT_EQ(restarted.Columns(), chosen);
  EXPECT_TRUE(restarted.Grid->isColumnHidden(2));
  EXPECT_EQ(restarted.Grid->columnWidth(0), 180);
}

TEST_F(GridLayout, AStoredLayoutIsTakenAsFarAsItFits) {
  kp::TIniFile ini(FFile);
  ini.WriteString("Panel1gdUser", "gdUser0", "Ort,-5,,Stadt, Land");
  ini.WriteString("Panel1gdUser", "gdUser1", "Gibtsnicht,90,1,Weg");
  ini.WriteString("Panel1gdUser", "gdUser2", "Name,breit,0,Kunde");
  ini.WriteInteger("Panel1gdUser", "ColumnsCount", 3);
  {
    TPage page(*FTables, FFile);
    EXPECT_EQ(page.Columns(), QStringList({
                                  "Ort:Stadt, Land:10+",  // a negative width as 10; no visibility: shown
                                  "Ort:Ort:100+",         // a field that is gone: as designed
                                  "Name:Kunde:140-",      // no number: the designed width
                              }));
  }
  ini.WriteInteger("Panel1gdUser", "ColumnsCount", 4);  // another count: the designed layout
  TPage other(*FTables, FFile);
  EXPECT_EQ(other.Columns(), QStringList({"Name:Name:120+", "Ort:Ort:100+", "Seit:Seit:140+"}));
  SaveGridColumns(other.Grid, QString());  // no file: nothing written
}

TEST_F(GridLayout, ACorruptWidthIsHeldToTheWidestColumn) {
  QFile prm(FFile);
  ASSERT_TRUE(prm.open(QIODevice::WriteOnly));
  prm.write("[Panel1gdUser]\r\n"
            "gdUser0=Name,2000000000,1,Name\r\n"
            "gdUser1=Ort,900,1,Ort\r\n"
            "gdUser2=Seit,2147483647,1,Seit\r\n"
            "ColumnsCount=3\r\n");
  prm.close();
  TPage page(*FTables, FFile);
  EXPECT_EQ(page.Columns(), QStringList({QStringLiteral("Name:Name:%1+").arg(kMaxLayoutColumnWidth),
                                         "Ort:Ort:900+",  // wider than the dialog offers: kept
                                         QStringLiteral("Seit:Seit:%1+").arg(kMaxLayoutColumnWidth)}));
  page.Grid->SetFixedCols(2);
  ShowActive(page.Form);
  EXPECT_EQ(page.Grid->columnWidth(0), kMaxLayoutColumnWidth);
}

TEST_F(GridLayout, EveryPageGridGetsTheSameOptions) {
  TPage page(*FTables, FFile);
  TMyRXDBGrid& grid = *page.Grid;
  for (kp::TDBGridOption option : {kp::TDBGridOption::dgIndicator, kp::TDBGridOption::dgColumnResize,
                                   kp::TDBGridOption::dgTitleClick, kp::TDBGridOption::dgTitleHotTrack})
    EXPECT_TRUE(grid.Options().Contains(option));
  EXPECT_TRUE(grid.ShowHint());
  EXPECT_TRUE(grid.TitleFont().bold());
  EXPECT_TRUE(grid.GrOptions().Contains(TGrOption::grCellHint));
  EXPECT_TRUE(grid.OldRowHighlight());
  EXPECT_FALSE(grid.ShowGlyphs());
}

}  // namespace
}  // namespace gridlayout_test
}  // namespace quib
