// The navigator: buttons enabled as the dataset's position and state allow,
// German hints, the delete question, and BeforeAction stopping an action.
#include "platform/dbcontrols/controls/dbnavigator.h"

#include <gtest/gtest.h>

#include <QToolButton>

#include "platform/dbcontrols/tests/dbtesthelpers.h"
#include "platform/dbcontrols/tests/testtables.h"

namespace kelvor::platform {
namespace dbnavigator_test {
namespace {

using testing::MakeTestTables;
using testing::ShowActive;
using testing::TAnsweringDialogs;
using testing::TShownErrors;
using testing::TTestTables;
using B = TNavigateBtn;

class DBNavigator : public ::testing::Test {
 protected:
  void SetUp() override {
    FTables = MakeTestTables();
    FKunden = &FTables->OpenKunden(3);
    FNavigator.SetDataSource(&FTables->Source());
  }
  // The enabled buttons, in the navigator's order, as a string of 0 and 1.
  std::string Enabled() const {
    std::string bits;
    for (int i = 0; i < kNavButtonCount; ++i) bits += FNavigator.Button(static_cast<B>(i))->isEnabled() ? '1' : '0';
    return bits;
  }

  std::unique_ptr<TTestTables> FTables;
  TDataSet* FKunden = nullptr;
  TDBNavigator FNavigator;
};

TEST_F(DBNavigator, ButtonsFollowThePositionAndTheState) {
  struct TCase {
    const char* What;
    std::function<void(TDataSet&)> Step;
    const char* Enabled;  // first prior next last insert delete edit post cancel refresh
  };
  const TCase cases[] = {
      {"first record", [](TDataSet&) {}, "0011111001"},
      {"in between", [](TDataSet& D) { D.Next(); }, "1111111001"},
      {"last record", [](TDataSet& D) { D.Last(); }, "1100111001"},
      {"editing", [](TDataSet& D) { D.Edit(); }, "1100110111"},
      {"inserting", [](TDataSet& D) { D.Insert(); }, "1111110111"},
      {"closed", [](TDataSet& D) { D.Close(); }, "0000000000"},
  };
  for (const TCase& c : cases) {
    c.Step(*FKunden);
    EXPECT_EQ(Enabled(), c.Enabled) << c.What;
  }
}

TEST_F(DBNavigator, ButtonsCarryGermanHints) {
  QStringList hints;
  for (int i = 0; i < kNavButtonCount; ++i) hints.append(FNavigator.Button(static_cast<B>(i))->toolTip());
  EXPECT_EQ(hints, QStringList({"Erster Datensatz", "Vorheriger Datensatz", "Nächster Datensatz", "Letzter Datensatz",
                                "Datensatz einfügen", "Datensatz löschen", "Datensatz bearbeiten",
                                "Änderungen speichern", "Änderungen verwerfen", "Daten aktualisieren"}));
  FNavigator.SetVisibleButtons({B::nbFirst, B::nbPrior, B::nbNext, B::nbLast, B::nbRefresh});
  EXPECT_TRUE(FNavigator.Button(B::nbDelete)->isHidden());
  EXPECT_FALSE(FNavigator.Button(B::nbRefresh)->isHidden());
}

// The question offers Ja and Nein, Nein first in line, as every question of
// the program does; only Ja deletes (a question closed without an answer
// deletes nothing).
TEST_F(DBNavigator, DeleteAsksFirstUnlessTold) {
  TAnsweringDialogs dialogs;
  TMessageDialogsScope scope(dialogs);
  ShowActive(FNavigator);
  QToolButton* remove = FNavigator.Button(B::nbDelete);
  dialogs.Answers = {mrNo, mrCancel, mrYes};
  for (int click = 0; click < 3; ++click) QTest::mouseClick(remove, Qt::LeftButton);
  EXPECT_EQ(FKunden->RecordCount(), 2);
  ASSERT_EQ(dialogs.Asked.size(), 3u);
  EXPECT_EQ(dialogs.Asked[0].Text, "Datensatz löschen?");
  EXPECT_EQ(dialogs.Asked[0].Type, TMsgDlgType::mtConfirmation);
  EXPECT_EQ(dialogs.Asked[0].Buttons, (TMsgDlgButtons{TMsgDlgBtn::mbYes, TMsgDlgBtn::mbNo}));
  EXPECT_EQ(dialogs.Asked[0].DefaultButton, TMsgDlgBtn::mbNo);

  FNavigator.SetConfirmDelete(false);
  QTest::mouseClick(remove, Qt::LeftButton);
  EXPECT_EQ(FKunden->RecordCount(), 1);
  EXPECT_EQ(dialogs.Asked.size(), 3u);
}

TEST_F(DBNavigator, BeforeActionMayStopTheActionSilently) {
  TShownErrors shown;
  std::vector<B> done;
  QObject::connect(&FNavigator, &TDBNavigator::clicked, [&](B Button) { done.push_back(Button); });
  FNavigator.BeforeAction = [](B Button) {
    if (Button == B::nbLast) Abort();
  };
  FNavigator.BtnClick(B::nbLast);
  EXPECT_EQ(FKunden->RecNo(), 1);
  FNavigator.BtnClick(B::nbNext);
  EXPECT_EQ(FKunden->RecNo(), 2);
  EXPECT_EQ(done, std::vector<B>{B::nbNext});
  EXPECT_TRUE(shown.Messages.isEmpty());
}

}  // namespace
}  // namespace dbnavigator_test
}  // namespace kelvor::platform
