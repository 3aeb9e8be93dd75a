// The column dialog as a person uses it: it lists the grid's columns as the
// grid has them, moves entries by button and by drag and drop, checks them
// through its popup menu, and OK applies order, visibility, widths, frozen
// columns, row height and row colours while Abbrechen changes nothing.
#include "app/controls/columnsdlg.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QLabel>
#include <QMenu>
#include <QMimeData>
#include <QPushButton>
#include <QSpinBox>

#include "app/controls/myrxdbgrid.h"
#include "app/controls/tests/gridform.h"
#include "platform/base/colordialog.h"
#include "platform/dbcontrols/tests/dbtesthelpers.h"
#include "platform/dbcontrols/tests/testtables.h"

namespace quib {
namespace columnsdlg_test {
namespace {

namespace kp = kelvor::platform;
using kp::testing::MakeTestTables;
using kp::testing::SaveScreenshot;
using kp::testing::ShowActive;
using kp::testing::TTestTables;

// Picks a fixed colour in place of a person.
class TPickingColorDialogs final : public kp::TColorDialogs {
 public:
  bool Execute(kp::TColor& Color, QWidget*) override {
    // Keeps the colour the caller passed in before overwriting it, so a test can check both what
    // was offered and what was taken over.
    Offered = Color;
    Color = 0x80FF80;
    return true;
  }
  kp::TColor Offered = 0;
};

class ColumnsDlg : public ::testing::Test {
 protected:
  void SetUp() override {
    FTables = MakeTestTables();
    FTables->OpenKunden(12);
    FPage = std::make_unique<testing::TGridForm>(*FTables, QSize(640, 360));
    FGrid = FPage->Grid;
    // Nr is narrower than the dialog's smallest width and Seit is hidden, so the tests meet a
    // raised width and an unchecked entry without further setup.
    FPage->AddColumns({{"Nr", 12}, {"Name", 160}, {"Ort", 120}, {"Seit", 150, false}});
    FGrid->SetAllowColumnsDlg(true);
    ShowActive(FPage->Form);
  }
  // The checks run inside the callback, so the result is tested as well: a false return fails the
  // test.
  void InDialog(const std::function<void(TfrmColumnsDlg&)>& Work) { EXPECT_TRUE(FPage->InColumnsDialog(Work)); }
  // Joins each entry's text and check state, as in "Seit-" for an unchecked Seit, so one
  // comparison covers order, names and checks.
  static QStringList Listed(const TfrmColumnsDlg& Dialog) {
    QStringList entries;
    for (int i = 0; i < Dialog.ListBox->count(); ++i) {
      const QListWidgetItem* item = Dialog.ListBox->item(i);
      entries.append(item->text() + (item->checkState() == Qt::Checked ? "+" : "-"));
    }
    return entries;
  }

  // Declared before FPage because members are destroyed in reverse order: the form was built on
  // these tables and must go first.
  std::unique_ptr<TTestTables> FTables;
  std::unique_ptr<testing::TGridForm> FPage;
  TMyRXDBGrid* FGrid = nullptr;
};

TEST_F(ColumnsDlg, ListsTheGridsColumnsAndSettingsInGerman) {
  // One frozen column is set beforehand so that the dialog opens with its box checked and the
  // number field enabled.
  FGrid->SetFixedCols(1);
  FGrid->SetGrOptions({TGrOption::grRowColors});
  InDialog([&](TfrmColumnsDlg& D) {
    EXPECT_EQ(D.windowTitle(), "Tabellengitter anpassen");
    EXPECT_EQ(D.Label6->text(), "     Einstellungen für das Tabellengitter");
    EXPECT_EQ(D.ckbRowColors->text(), "Farbige Zeilen,   Farbe");
    EXPECT_EQ(D.Shape1->toolTip(), "Klick mich");
    EXPECT_EQ(D.ListBox->statusTip(), "Felder mit Häkchen werden im Gitter angezeigt");
    EXPECT_EQ(Listed(D), QStringList({"Nr+", "Name+", "Ort+", "Seit-"}));
    EXPECT_EQ(D.Entry(0).Width, 25);  // narrower than 17 pixels
    EXPECT_EQ(D.Entry(1).Width, 160);
    EXPECT_EQ(D.ListBox->currentRow(), 0);
    EXPECT_EQ(D.txtSpaltenbreite->value(), 25);
    // Four columns allow at most three frozen ones, so one always remains to scroll.
    EXPECT_EQ(D.txtFixedCols->maximum(), 3);
    EXPECT_TRUE(D.ckbFix1Col->isChecked());
    EXPECT_EQ(D.txtFixedCols->value(), 1);
    EXPECT_TRUE(D.txtFixedCols->isEnabled());
    EXPECT_EQ(D.txtRowHeight->value(), FGrid->DefaultRowHeight());
    EXPECT_TRUE(D.ckbRowColors->isChecked());
    EXPECT_TRUE(D.ckbMark->isHidden());
    EXPECT_TRUE(D.ckbGridLines->isHidden());
    SaveScreenshot(D, QStringLiteral("columnsdlg"));
    // The box was checked, so this click clears it, and the number field and its label must
    // follow.
    QTest::mouseClick(D.ckbFix1Col, Qt::LeftButton);
    EXPECT_FALSE(D.txtFixedCols->isEnabled());
    EXPECT_FALSE(D.Label2->isEnabled());
  });
}

TEST_F(ColumnsDlg, EntriesMoveByButtonAndByDropKeepingTheirChecks) {
  InDialog([&](TfrmColumnsDlg& D) {
    QTest::mouseClick(D.btnUp, Qt::LeftButton);  // the first entry stays
    EXPECT_EQ(Listed(D), QStringList({"Nr+", "Name+", "Ort+", "Seit-"}));
    D.ListBox->setCurrentRow(3);
    QTest::mouseClick(D.btnUp, Qt::LeftButton);
    EXPECT_EQ(Listed(D), QStringList({"Nr+", "Name+", "Seit-", "Ort+"}));
    // The selection travels with the moved entry: Seit went from row 3 to row 2 and is still
    // current.
    EXPECT_EQ(D.ListBox->currentRow(), 2);
    D.ListBox->setCurrentRow(3);
    QTest::mouseClick(D.btnDown, Qt::LeftButton);  // the last entry stays
    EXPECT_EQ(D.ListBox->currentRow(), 3);

    // A drop onto an entry moves the dragged one there; a drop elsewhere does nothing.
    D.ListBox->setCurrentRow(0);
    // Nr leaves row 0 and ends at row 2, the row it was dropped on, while Name and Seit each move
    // up by one.
    EXPECT_TRUE(D.ListBox->DropAt(D.ListBox->visualItemRect(D.ListBox->item(2)).center()));
    EXPECT_EQ(Listed(D), QStringList({"Name+", "Seit-", "Nr+", "Ort+"}));
    EXPECT_EQ(D.ListBox->currentRow(), 2);
    D.ListBox->setCurrentRow(0);
    // Three pixels above the lower edge lies below the four entries, so there is no entry to drop
    // onto.
    EXPECT_FALSE(D.ListBox->DropAt(QPoint(5, D.ListBox->viewport()->height() - 3)));
    EXPECT_EQ(Listed(D), QStringList({"Name+", "Seit-", "Nr+", "Ort+"}));

    // A drop from anywhere but the list itself is refused.
    QMimeData data;
    // The event aims at the middle of an existing entry, so its position cannot be the reason for
    // the refusal. It goes to the viewport because an item view receives its drops there.
    QDropEvent foreign(D.ListBox->visualItemRect(D.ListBox->item(3)).center(), Qt::MoveAction, &data, Qt::LeftButton,
                       Qt::NoModifier);
    QApplication::sendEvent(D.ListBox->viewport(), &foreign);
    EXPECT_EQ(Listed(D), QStringList({"Name+", "Seit-", "Nr+", "Ort+"}));
  });
}

TEST_F(ColumnsDlg, ThePopupMenuChecksAllNoneOrTheOpposite) {
  InDialog([&](TfrmColumnsDlg& D) {
    const QList<QAction*> actions = D.PopupMenu1->actions();
    ASSERT_EQ(actions.size(), 3);
    EXPECT_EQ(actions[0]->text(), "Alle auswählen");
    EXPECT_EQ(actions[1]->text(), "Keine auswählen");
    EXPECT_EQ(actions[2]->text(), "Auswahl umkehren");
    // Reversing comes first because it needs the mixed state the dialog opens with; after either
    // of the other two actions all entries would be alike.
    actions[2]->trigger();
    EXPECT_EQ(Listed(D), QStringList({"Nr-", "Name-", "Ort-", "Seit+"}));
    actions[0]->trigger();
    EXPECT_EQ(Listed(D), QStringList({"Nr+", "Name+", "Ort+", "Seit+"}));
    actions[1]->trigger();
    EXPECT_EQ(Listed(D), QStringList({"Nr-", "Name-", "Ort-", "Seit-"}));
  });
}

TEST_F(ColumnsDlg, OkAppliesEverythingAndAbbrechenNothing) {
  TPickingColorDialogs colours;
  // Declared after the picker it refers to, so it ends first and the picker outlives its use.
  kp::TColorDialogsScope scope(colours);
  // Taken before the first dialog, as the state that Abbrechen has to leave untouched.
  const QStringList designed = FPage->ColumnsText();
  InDialog([&](TfrmColumnsDlg& D) {
    D.ListBox->setCurrentRow(3);
    QTest::mouseClick(D.btnUp, Qt::LeftButton);
    D.ListBox->item(2)->setCheckState(Qt::Checked);
    QTest::mouseClick(D.ckbRowColors, Qt::LeftButton);
    QTest::mouseClick(D.btnAbbrechen, Qt::LeftButton);
  });
  EXPECT_EQ(FPage->ColumnsText(), designed);
  EXPECT_FALSE(FGrid->GrOptions().Contains(TGrOption::grRowColors));

  InDialog([&](TfrmColumnsDlg& D) {
    // The cancelled changes must be gone, so Seit is in row 3 again and the same steps start from
    // the same order.
    D.ListBox->setCurrentRow(3);
    QTest::mouseClick(D.btnUp, Qt::LeftButton);  // Seit before Ort
    D.ListBox->item(2)->setCheckState(Qt::Checked);
    D.ListBox->item(0)->setCheckState(Qt::Unchecked);
    // The width field belongs to the current entry, so Name must be selected before the value is
    // set.
    D.ListBox->setCurrentRow(1);
    D.txtSpaltenbreite->setValue(210);  // Name
    QTest::mouseClick(D.ckbFix1Col, Qt::LeftButton);
    D.txtFixedCols->setValue(2);
    D.txtRowHeight->setValue(24);
    QTest::mouseClick(D.ckbRowColors, Qt::LeftButton);
    QTest::mouseClick(D.Shape1, Qt::LeftButton);
    // The swatch shows the picked colour at once, while the grid takes it over only with OK.
    EXPECT_EQ(D.Shape1->Color(), 0x80FF80u);
    QTest::mouseClick(D.btnOK, Qt::LeftButton);
  });
  EXPECT_EQ(colours.Offered, kp::clInfoBk);  // the swatch showed the grid's colour
  // Each text gives field, caption, width and visibility. Nr was 12 wide and now has 25, because
  // OK also applies the width the dialog had raised.
  EXPECT_EQ(FPage->ColumnsText(), QStringList({"Nr:Nr:25-", "Name:Name:210+", "Seit:Seit:150+", "Ort:Ort:120+"}));
  EXPECT_EQ(FGrid->FixedCols(), 2);
  EXPECT_EQ(FGrid->DefaultRowHeight(), 24);
  EXPECT_TRUE(FGrid->GrOptions().Contains(TGrOption::grRowColors));
  EXPECT_EQ(FGrid->RowColor(), 0x80FF80u);
  EXPECT_FALSE(FGrid->Ctl3d());
  SaveScreenshot(FPage->Form, QStringLiteral("columnsdlg_applied"));
}

}  // namespace
}  // namespace columnsdlg_test
}  // namespace quib
