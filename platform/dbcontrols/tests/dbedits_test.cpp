// The data-aware edits as a person uses them: each shows the current record,
// a key puts the dataset into edit state, moving on posts what was typed, a
// refused value or post is shown and the record stays in edit, and the field
// the dataset misses takes the focus.
#include <gtest/gtest.h>

#include <functional>
#include <utility>

#include <QApplication>
#include <QInputMethodEvent>
#include <QToolButton>
#include <QVBoxLayout>

#include "platform/dbcontrols/controls/dbcheckbox.h"
#include "platform/dbcontrols/controls/dbcombobox.h"
#include "platform/dbcontrols/controls/dbdatetimeedit.h"
#include "platform/dbcontrols/controls/dbedit.h"
#include "platform/dbcontrols/controls/dbmemo.h"
#include "platform/dbcontrols/controls/dbnavigator.h"
#include "platform/dbcontrols/links/qtvalues.h"
#include "platform/dbcontrols/tests/dbtesthelpers.h"
#include "platform/dbcontrols/tests/testtables.h"

namespace kelvor::platform {
namespace dbedits_test {
namespace {

using testing::KundenName;
using testing::MakeTestTables;
using testing::SaveScreenshot;
using testing::ShowActive;
using testing::TModalErrors;
using testing::TShownErrors;
using testing::TTestTables;

// A form with an edit for Nr and Name, a memo, a check box and a navigator on
// a five-row table.
class DBEdits : public ::testing::Test {
 protected:
  void SetUp() override {
    FTables = MakeTestTables();
    FKunden = &FTables->OpenKunden(5);
    auto* layout = new QVBoxLayout(&FForm);
    for (auto [edit, field] : {std::pair{&FNr, "Nr"}, std::pair{&FName, "Name"}}) {
      edit->SetDataSource(&FTables->Source());
      edit->SetDataField(QString::fromLatin1(field));
      layout->addWidget(edit);
    }
    FNavigator.SetDataSource(&FTables->Source());
    layout->addWidget(&FNavigator);
    FForm.resize(320, 160);
  }
  TDataSet& Kunden() { return *FKunden; }
  QString Stored(int RecNo, const char* Field) {
    Kunden().SetRecNo(RecNo);
    return Kunden().FieldByName(QString::fromLatin1(Field))->AsString();
  }
  void Click(TNavigateBtn Button) { QTest::mouseClick(FNavigator.Button(Button), Qt::LeftButton); }

  std::unique_ptr<TTestTables> FTables;
  TDataSet* FKunden = nullptr;
  QWidget FForm;
  TDBEdit FNr{&FForm};
  TDBEdit FName{&FForm};
  TDBNavigator FNavigator{&FForm};
};

TEST_F(DBEdits, AnEditShowsTheCurrentRecordAndFollowsTheDataset) {
  EXPECT_EQ(FName.text(), KundenName(1));
  Kunden().Next();
  EXPECT_EQ(FName.text(), KundenName(2));
  Kunden().Last();
  EXPECT_EQ(FName.text(), KundenName(5));
  EXPECT_EQ(FName.maxLength(), 40);  // the field's size
  Kunden().Close();
  EXPECT_EQ(FName.text(), QString());
  EXPECT_TRUE(FName.isReadOnly());
  Kunden().Open();
  EXPECT_EQ(FName.text(), KundenName(1));
}

TEST_F(DBEdits, TypingEditsTheRecordAndMovingToTheNextOnePostsIt) {
  ShowActive(FForm);
  FName.setFocus();
  QTest::keyClick(&FName, Qt::Key_End);
  EXPECT_EQ(Kunden().State(), TDataSetState::dsBrowse);  // moving the cursor changes nothing
  QTest::keyClicks(&FName, " neu");
  EXPECT_EQ(Kunden().State(), TDataSetState::dsEdit);
  EXPECT_EQ(Kunden().FieldByName("Name")->AsString(), KundenName(1));  // written when the record is left
  Click(TNavigateBtn::nbNext);
  EXPECT_EQ(Kunden().State(), TDataSetState::dsBrowse);
  EXPECT_EQ(Kunden().RecNo(), 2);
  EXPECT_EQ(FName.text(), KundenName(2));
  EXPECT_EQ(Stored(1, "Name"), KundenName(1) + " neu");
}

TEST_F(DBEdits, EscapeBringsTheStoredValueBack) {
  ShowActive(FForm);
  FName.setFocus();
  QTest::keyClicks(&FName, "xyz");
  QTest::keyClick(&FName, Qt::Key_Escape);
  EXPECT_EQ(FName.text(), KundenName(1));
  Click(TNavigateBtn::nbNext);
  EXPECT_EQ(Stored(1, "Name"), KundenName(1));
}

TEST_F(DBEdits, ARefusedPostKeepsTheRecordInEditAndShowsTheDatasetsMessage) {
  TShownErrors shown;
  ShowActive(FForm);
  FNr.setFocus();
  FNr.selectAll();
  QTest::keyClicks(&FNr, "2");  // record 2 holds Nr 2 already
  Click(TNavigateBtn::nbNext);
  ASSERT_EQ(shown.Messages.size(), 1);
  EXPECT_EQ(shown.Messages[0], FTables->KeyViolationMessage());
  EXPECT_EQ(Kunden().State(), TDataSetState::dsEdit);
  EXPECT_EQ(Kunden().RecNo(), 1);
  EXPECT_EQ(FNr.text(), "2");

  // Mended, the same record posts.
  FNr.selectAll();
  QTest::keyClicks(&FNr, "77");
  Click(TNavigateBtn::nbPost);
  EXPECT_EQ(shown.Messages.size(), 1);
  EXPECT_EQ(Kunden().State(), TDataSetState::dsBrowse);
  EXPECT_EQ(Stored(1, "Nr"), "77");
}

TEST_F(DBEdits, ATextTheFieldRefusesIsShownAndTheEditKeepsTheFocus) {
  TShownErrors shown;
  ShowActive(FForm);
  FNr.setFocus();
  FNr.selectAll();
  QTest::keyClicks(&FNr, "zwanzig");
  FName.setFocus();
  ASSERT_EQ(shown.Messages.size(), 1);
  EXPECT_TRUE(shown.Messages[0].contains("zwanzig")) << shown.Messages[0].toStdString();
  EXPECT_EQ(QApplication::focusWidget(), &FNr);
  EXPECT_EQ(Kunden().State(), TDataSetState::dsEdit);
}

// What a person types or picks is stored as it is or refused with a
// message: an edit, a memo and a list whose field cannot hold the text (a
// character Windows-1252 lacks, entered by key or through the input method;
// a list item longer than the field) show why, and nothing is stored.
TEST_F(DBEdits, TextAFieldCannotHoldIsRefusedNeverStoredChanged) {
  TShownErrors shown;
  TDBMemo memo(&FForm);
  memo.SetDataSource(&FTables->Source());
  memo.SetDataField("Notiz");
  TDBComboBox orte(TComboBoxStyle::csDropDownList, &FForm);
  const QString longPlace = QStringLiteral("Garmisch-Partenkirchen an der Loisach");  // Ort holds 30
  orte.SetItems({"Berlin", longPlace});
  orte.SetDataSource(&FTables->Source());
  orte.SetDataField("Ort");
  FForm.layout()->addWidget(&memo);
  FForm.layout()->addWidget(&orte);
  FForm.resize(320, 260);
  ShowActive(FForm);
  const QString emoji = QString::fromUtf8("\U0001F600");

  // The edit: leaving it shows the message and keeps the focus.
  FName.setFocus();
  QTest::keyClick(&FName, Qt::Key_End);
  QTest::keyClick(&FName, Qt::Key_Space);
  QTest::sendKeyEvent(QTest::Click, &FName, Qt::Key_unknown, QString::fromUtf8("\u0416"), Qt::NoModifier);
  QInputMethodEvent input;
  input.setCommitString(emoji);
  QApplication::sendEvent(&FName, &input);
  FNr.setFocus();
  ASSERT_EQ(shown.Messages.size(), 1);
  EXPECT_EQ(shown.Messages[0], QString::fromUtf8("Das Feld 'Name' enthält Zeichen, die nicht gespeichert werden "
                                                 "können: \u0416") + emoji);
  EXPECT_EQ(QApplication::focusWidget(), &FName);
  EXPECT_EQ(Kunden().FieldByName("Name")->AsString(), KundenName(1));
  QTest::keyClick(&FName, Qt::Key_Escape);

  // The memo and the list: the post is refused with the message.
  struct TCase {
    QWidget* Control;
    std::function<void()> Enter;
    QString Message;
  };
  const TCase cases[] = {
      {&memo, [&] {
         QTest::sendKeyEvent(QTest::Click, &memo, Qt::Key_unknown, QString::fromUtf8("\u0142"), Qt::NoModifier);
       },
       QString::fromUtf8("Das Feld 'Notiz' enthält Zeichen, die nicht gespeichert werden können: \u0142")},
      {&orte, [&] { QTest::keyClick(&orte, Qt::Key_End); },
       QStringLiteral("Der Text für das Feld 'Ort' ist zu lang: es fasst höchstens 30 Zeichen")},
  };
  for (const TCase& c : cases) {
    shown.Messages.clear();
    Kunden().SetRecNo(2);
    const QString ort = Kunden().FieldByName("Ort")->AsString();
    const QString notiz = Kunden().FieldByName("Notiz")->AsString();
    c.Control->setFocus();
    c.Enter();
    Click(TNavigateBtn::nbPost);
    EXPECT_EQ(shown.Messages, QStringList{c.Message});
    EXPECT_EQ(Kunden().State(), TDataSetState::dsEdit);
    Click(TNavigateBtn::nbCancel);
    EXPECT_EQ(Kunden().FieldByName("Ort")->AsString(), ort);
    EXPECT_EQ(Kunden().FieldByName("Notiz")->AsString(), notiz);
  }
}

// A text the field cannot hold is said once, in a real message box as the
// program shows it, whether the post asks for it or the edit is left within
// its form: the box taking the focus writes nothing again. While another
// window has the focus the text waits as typed, unwritten and unsaid.
TEST_F(DBEdits, ARefusedTextIsSaidOnceAndWaitsWhileAnotherWindowHasTheFocus) {
  TModalErrors shown;
  ShowActive(FForm);
  const QString letter = QString::fromUtf8("\u0416");
  const QString typed = KundenName(1) + letter;
  FName.setFocus();
  QTest::keyClick(&FName, Qt::Key_End);
  QTest::sendKeyEvent(QTest::Click, &FName, Qt::Key_unknown, letter, Qt::NoModifier);
  const std::pair<const char*, std::function<void()>> leaves[] = {
      {"post", [&] { Click(TNavigateBtn::nbPost); }},
      {"tab", [&] { QTest::keyClick(&FName, Qt::Key_Tab); }},
  };
  for (const auto& [name, leave] : leaves) {
    shown.Messages.clear();
    leave();
    EXPECT_EQ(shown.Messages,
              QStringList{QStringLiteral("Das Feld 'Name' enthält Zeichen, die nicht gespeichert "
                                         "werden können: ") +
                          letter})
        << name;
    EXPECT_TRUE(QTest::qWaitForWindowActive(&FForm));
    EXPECT_EQ(QApplication::focusWidget(), &FName) << name;
    EXPECT_EQ(FName.text(), typed) << name;
    EXPECT_EQ(Kunden().State(), TDataSetState::dsEdit) << name;
  }

  shown.Messages.clear();
  QWidget other;
  other.resize(200, 100);
  ShowActive(other);
  EXPECT_TRUE(shown.Messages.isEmpty());
  other.hide();
  ShowActive(FForm);
  EXPECT_EQ(QApplication::focusWidget(), &FName);
  EXPECT_EQ(FName.text(), typed);
  QTest::keyClick(&FName, Qt::Key_Escape);
  Click(TNavigateBtn::nbCancel);
  EXPECT_EQ(Kunden().State(), TDataSetState::dsBrowse);
  EXPECT_EQ(Stored(1, "Name"), KundenName(1));
  EXPECT_TRUE(shown.Messages.isEmpty());
}

TEST_F(DBEdits, NoKeyChangesAFieldThatMayNotChange) {
  ShowActive(FForm);
  for (bool fieldReadOnly : {true, false}) {
    Kunden().FieldByName("Name")->SetReadOnly(fieldReadOnly);
    FName.SetReadOnly(!fieldReadOnly);
    FName.setFocus();
    QTest::keyClicks(&FName, "abc");
    QTest::keyClick(&FName, Qt::Key_Backspace);
    EXPECT_EQ(FName.text(), KundenName(1)) << fieldReadOnly;
    EXPECT_EQ(Kunden().State(), TDataSetState::dsBrowse) << fieldReadOnly;
  }
}

TEST_F(DBEdits, ARequiredFieldLeftEmptyTakesTheFocus) {
  TShownErrors shown;
  ShowActive(FForm);
  Click(TNavigateBtn::nbInsert);
  FNr.setFocus();
  QTest::keyClicks(&FNr, "6");
  Click(TNavigateBtn::nbPost);
  ASSERT_EQ(shown.Messages.size(), 1);
  EXPECT_TRUE(shown.Messages[0].contains("Feld 'Name' muss einen Wert haben")) << shown.Messages[0].toStdString();
  EXPECT_EQ(QApplication::focusWidget(), &FName);
  EXPECT_EQ(Kunden().State(), TDataSetState::dsInsert);
}

TEST_F(DBEdits, AMemoShowsLinesAndStoresThemWithCrLf) {
  TDBMemo memo(&FForm);
  memo.SetDataSource(&FTables->Source());
  memo.SetDataField("Notiz");
  FForm.layout()->addWidget(&memo);
  ShowActive(FForm);
  Kunden().SetRecNo(3);
  EXPECT_EQ(memo.toPlainText(), "Notiz 3\nZeile 2");
  memo.setFocus();
  memo.moveCursor(QTextCursor::End);
  QTest::keyClick(&memo, Qt::Key_Return);
  QTest::keyClicks(&memo, "drei");
  EXPECT_EQ(Kunden().State(), TDataSetState::dsEdit);
  Click(TNavigateBtn::nbPost);
  EXPECT_EQ(Kunden().FieldByName("Notiz")->AsString(), "Notiz 3\r\nZeile 2\r\ndrei");
  Kunden().SetRecNo(1);
  EXPECT_EQ(memo.toPlainText(), QString());
}

TEST_F(DBEdits, ACheckBoxEditsABooleanFieldOrATextFromItsLists) {
  TDBCheckBox aktiv(QStringLiteral("Aktiv"), &FForm);
  aktiv.SetDataSource(&FTables->Source());
  aktiv.SetDataField("Aktiv");
  TDBCheckBox berlin(QStringLiteral("Berlin"), &FForm);
  berlin.SetDataSource(&FTables->Source());
  berlin.SetDataField("Ort");
  berlin.SetValueChecked("Berlin;Bonn");
  berlin.SetValueUnchecked("Köln");
  ShowActive(FForm);

  EXPECT_FALSE(aktiv.isChecked());  // odd rows are not active
  EXPECT_TRUE(berlin.isChecked());
  Kunden().Next();
  EXPECT_TRUE(aktiv.isChecked());
  EXPECT_EQ(berlin.checkState(), Qt::Unchecked);  // Köln
  Kunden().Next();
  EXPECT_EQ(berlin.checkState(), Qt::Unchecked);  // München is in neither list
  berlin.SetAllowGrayed(true);
  EXPECT_EQ(berlin.checkState(), Qt::PartiallyChecked);
  berlin.SetAllowGrayed(false);

  Kunden().SetRecNo(2);
  QTest::mouseClick(&aktiv, Qt::LeftButton);
  QTest::mouseClick(&berlin, Qt::LeftButton);
  EXPECT_EQ(Kunden().State(), TDataSetState::dsEdit);
  Click(TNavigateBtn::nbPost);
  EXPECT_FALSE(Kunden().FieldByName("Aktiv")->AsBoolean());
  EXPECT_EQ(Kunden().FieldByName("Ort")->AsString(), "Berlin");  // the first text of ValueChecked
}

TEST_F(DBEdits, AComboBoxListShowsItsItemOrNothingAndWritesTheChoice) {
  TDBComboBox orte(TComboBoxStyle::csDropDownList, &FForm);
  orte.SetSorted(true);
  orte.SetItems({"köln", "Hamburg", "Berlin"});
  orte.SetDataSource(&FTables->Source());
  orte.SetDataField("Ort");
  FForm.layout()->addWidget(&orte);
  ShowActive(FForm);
  EXPECT_EQ(orte.Items(), QStringList({"Berlin", "Hamburg", "köln"}));
  EXPECT_EQ(orte.currentText(), "Berlin");
  Kunden().Next();
  EXPECT_EQ(orte.currentText(), "köln");  // letter case ignored
  Kunden().Next();
  EXPECT_EQ(orte.currentIndex(), -1);  // München is no item

  // The form may build the items afresh as the list opens.
  QObject::connect(&orte, &TDBComboBox::dropDown, [&] { orte.SetItems({"Berlin", "Hamburg", "köln", "München"}); });
  orte.showPopup();
  orte.hidePopup();
  EXPECT_EQ(orte.currentText(), "München");

  Kunden().First();
  orte.setFocus();
  QTest::keyClick(&orte, Qt::Key_Down);
  EXPECT_EQ(Kunden().State(), TDataSetState::dsEdit);
  EXPECT_EQ(orte.currentText(), "Hamburg");
  Click(TNavigateBtn::nbPost);
  EXPECT_EQ(Kunden().FieldByName("Ort")->AsString(), "Hamburg");
}

TEST_F(DBEdits, DateAndTimeEditsChangeTheirPartOfTheValue) {
  TDBDateTimeEdit date(TDateTimeKind::dtkDate, &FForm);
  TDBDateTimeEdit time(TDateTimeKind::dtkTime, &FForm);
  for (TDBDateTimeEdit* edit : {&date, &time}) {
    edit->SetDataSource(&FTables->Source());
    edit->SetDataField("Seit");
    FForm.layout()->addWidget(edit);
  }
  FForm.resize(320, 220);
  ShowActive(FForm);
  EXPECT_EQ(date.text(), "02.01.2020");
  EXPECT_EQ(time.text(), "08:30");
  SaveScreenshot(FForm, QStringLiteral("dbedits"));

  date.setDate(QDate(2021, 5, 6));  // as the calendar picks it
  EXPECT_EQ(Kunden().State(), TDataSetState::dsEdit);
  Click(TNavigateBtn::nbPost);
  EXPECT_EQ(DayCountToDateTime(Kunden().FieldByName("Seit")->AsDateTime()), QDateTime(QDate(2021, 5, 6), QTime(8, 30)));
  time.setTime(QTime(17, 45));
  Click(TNavigateBtn::nbPost);
  EXPECT_EQ(DayCountToDateTime(Kunden().FieldByName("Seit")->AsDateTime()), QDateTime(QDate(2021, 5, 6), QTime(17, 45)));

  Click(TNavigateBtn::nbInsert);
  EXPECT_TRUE(date.IsEmptyValue());  // a NULL date shows blank
  EXPECT_EQ(date.text().trimmed(), QString());
  date.setFocus();
  QTest::keyClick(&date, Qt::Key_Up);  // stepping a blank date starts today
  EXPECT_EQ(date.date(), QDate::currentDate());
  EXPECT_EQ(Kunden().State(), TDataSetState::dsInsert);
  Click(TNavigateBtn::nbCancel);
  EXPECT_EQ(date.text(), "06.05.2021");
}

}  // namespace
}  // namespace dbedits_test
}  // namespace kelvor::platform
