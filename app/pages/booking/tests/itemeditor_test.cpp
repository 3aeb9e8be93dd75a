// The booking item editor on the multi-resource planner over real tables:
// opened by a double click, filled from the booking, typed into with keys and
// confirmed; the clash check refuses an edit onto another booking with
// nothing written, the owner check one of another user's booking; an end
// before the start is refused; times typed without choosing the hour; the
// German date pop-up; the past warning; the colour selector; Cancel and
// Escape.
#include <functional>

#include <QCalendarWidget>
#include <QComboBox>
#include <QDateEdit>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QTest>
#include <QTimeEdit>
#include <QTimer>
#include <QToolButton>

#include "app/pages/booking/colorselector.h"
#include "app/pages/booking/tests/bookingfixture.h"
#include "app/pages/tests/typing.h"
#include "platform/planner/model/plannertime.h"

namespace quib::testing {
namespace itemeditor_test {
namespace {

using TAct = std::function<void(TSimplePlannerItemEditForm& Form)>;

class ItemEditorTest : public TBookingFixture {
 protected:
  // Double-clicks the booking's item; Act runs in the open dialog and ends it.
  void EditByDoubleClick(const QString& Key, const TAct& Act) {
    const QRect at = Planner.ItemRect(Item(Key));
    ASSERT_FALSE(at.isEmpty()) << Key.toStdString();
    bool ran = false;
    // The timer goes with this call: if no dialog opened, a pending shot must
    // not run later on this frame's dead locals.
    QObject scope;
    QTimer::singleShot(0, &scope, [this, &Act, &ran] {
      TSimplePlannerItemEditForm* form = Editor.EditForm();
      ASSERT_NE(form, nullptr);
      ran = true;
      Act(*form);
    });
    QTest::mouseDClick(Planner.viewport(), Qt::LeftButton, Qt::NoModifier, at.center());
    EXPECT_TRUE(ran);
    EXPECT_EQ(Editor.EditForm(), nullptr) << "the dialog goes with the edit";
  }
};

TEST_F(ItemEditorTest, ShowsTheBookingAndWritesATitleWithAColourChosenFromThePalette) {
  const QStringList before = Stored();
  EditByDoubleClick(QStringLiteral("{K1}"), [](TSimplePlannerItemEditForm& Form) {
    EXPECT_EQ(Form.windowTitle(), QStringLiteral("Eintrag bearbeiten"));
    EXPECT_EQ(Form.lbl_subj->text(), QStringLiteral("&Titel"));
    EXPECT_EQ(Form.lbl_from->text(), QStringLiteral("&von"));
    EXPECT_EQ(Form.lbl_to->text(), QStringLiteral("&Bis"));
    EXPECT_EQ(Form.lbl_notes->text(), QStringLiteral("&Notiz"));
    EXPECT_TRUE(Form.CBShape->isHidden());
    EXPECT_FALSE(Form.lbl_color->isHidden());
    EXPECT_TRUE(Form.WarningPanel->isHidden()) << "starts later today";
    EXPECT_EQ(Form.EdSubject->text(), QStringLiteral("Vortrag"));
    EXPECT_EQ(Form.PlanDate->date(), kMonday);
    EXPECT_EQ(Form.StartTime->time(), QTime(9, 0));
    EXPECT_EQ(Form.EndTime->time(), QTime(10, 0));
    EXPECT_EQ(Form.Notes->toPlainText(), QStringLiteral("Laptop"));
    Form.grab().save(TestImagePath(QStringLiteral("itemeditor.png")));

    Form.EdSubject->selectAll();
    QTest::keyClicks(Form.EdSubject, QStringLiteral("Vortrag \u00DCbung"));
    QTest::mouseClick(Form.AdvColorSelector1, Qt::LeftButton);
    TColorPalette* palette = Form.AdvColorSelector1->Palette();
    ASSERT_NE(palette, nullptr);
    palette->grab().save(TestImagePath(QStringLiteral("colorselector.png")));
    // The tool list's red.
    QTest::mouseClick(palette, Qt::LeftButton, Qt::NoModifier, palette->CellRect(9).center());
    EXPECT_EQ(Form.AdvColorSelector1->Color(), 0x0000FFu);
    QTest::mouseClick(Form.OKBtn, Qt::LeftButton);
  });
  QStringList expected = before;
  expected[0] = QStringLiteral("{K1} | 1 | 04.03. 09:00 | 04.03. 10:00 | Vortrag \u00DCbung | Laptop | 255");
  EXPECT_EQ(Stored(), expected);
  EXPECT_TRUE(FDialogs.Texts.empty());
  EXPECT_EQ(Item(QStringLiteral("{K1}")).Color(), 0x0000FFu);
}

// Moving a booking onto another of the same resource: the post's clash check
// refuses it in the transaction that would write it: nothing of the edit is
// written, its title neither.
TEST_F(ItemEditorTest, AnEditOntoAnotherBookingIsRefused) {
  struct {
    const char* Title;  // typed over the title; nullptr leaves it
    const char* Stored;
  } const cases[] = {
      {nullptr, "{K1} | 1 | 04.03. 09:00 | 04.03. 10:00 | Vortrag | Laptop | 16777215"},
      {"Vortrag neu", "{K1} | 1 | 04.03. 09:00 | 04.03. 10:00 | Vortrag | Laptop | 16777215"},
  };
  for (const auto& c : cases) {
    FDialogs.Texts.clear();
    const QStringList before = Stored();
    EditByDoubleClick(QStringLiteral("{K1}"), [&c](TSimplePlannerItemEditForm& Form) {
      if (c.Title != nullptr) {
        Form.EdSubject->selectAll();
        QTest::keyClicks(Form.EdSubject, QString::fromUtf8(c.Title));
      }
      TypeInto(Form.StartTime, QStringLiteral("10:30"));
      TypeInto(Form.EndTime, QStringLiteral("11:30"));
      EXPECT_EQ(Form.StartTime->time(), QTime(10, 30));
      QTest::keyClick(&Form, Qt::Key_Return);
    });
    ASSERT_EQ(FDialogs.Texts, std::vector<QString>{kClash});
    QStringList expected = before;
    expected[0] = QString::fromUtf8(c.Stored);
    EXPECT_EQ(Stored(), expected);
    const kp::TPlannerItem& item = Item(QStringLiteral("{K1}"));
    EXPECT_EQ(kp::DateTimeToMs(item.ItemStartTime()), kp::DateTimeToMs(At(9)));
    EXPECT_EQ(kp::DateTimeToMs(item.ItemEndTime()), kp::DateTimeToMs(At(10)));
    EXPECT_EQ(item.CaptionText(), QStringLiteral("Vortrag"));
    EXPECT_FALSE(FDm->KELVORDatabase1.InTransaction());
  }
}

// The check runs on the table, not on what the planner shows: a booking
// another workstation made while the dialog was open refuses the edit, and
// the planner shows it afterwards.
TEST_F(ItemEditorTest, ABookingMadeElsewhereWhileTheDialogIsOpenRefusesTheEdit) {
  TOtherWorkstation other(FFolder.path());
  const QStringList before = Stored();
  EditByDoubleClick(QStringLiteral("{K2}"), [&other](TSimplePlannerItemEditForm& Form) {
    Book(1, kAdmin, At(14), At(15), QStringLiteral("Fremd"), QStringLiteral("{K9}"), QString(), &other);
    TypeInto(Form.StartTime, QStringLiteral("14:30"));
    TypeInto(Form.EndTime, QStringLiteral("15:30"));
    QTest::mouseClick(Form.OKBtn, Qt::LeftButton);
  });
  EXPECT_EQ(FDialogs.Texts, std::vector<QString>{kClash});
  QStringList expected = before;
  expected.insert(4, QStringLiteral("{K9} | 1 | 04.03. 14:00 | 04.03. 15:00 | Fremd |  | 16777215"));
  EXPECT_EQ(Stored(), expected);
  EXPECT_NE(Planner.FindItemByKey(QStringLiteral("{K9}")), nullptr);
}

TEST_F(ItemEditorTest, AnotherUsersBookingIsRefusedByTheOwnerCheck) {
  const QStringList before = Stored();
  EditByDoubleClick(QStringLiteral("{K3}"), [](TSimplePlannerItemEditForm& Form) {
    Form.EdSubject->selectAll();
    QTest::keyClicks(Form.EdSubject, QStringLiteral("Meins"));
    QTest::mouseClick(Form.OKBtn, Qt::LeftButton);
  });
  EXPECT_EQ(FDialogs.Texts,
            std::vector<QString>{
                QStringLiteral("Sie sind nicht der Besitzer dieses Eintrages, daher k\u00F6nnen Sie ihn nicht bearbeiten!")});
  EXPECT_EQ(Stored(), before);
  EXPECT_EQ(Item(QStringLiteral("{K3}")).CaptionText(), QStringLiteral("Workshop"));
}

// A time typed where a click left the cursor: the digits fill the hour,
// then the minutes.
void ClickAndType(QTimeEdit* Edit, const char* Digits) {
  QTest::mouseClick(Edit, Qt::LeftButton, Qt::NoModifier, QPoint(Edit->width() - 30, Edit->height() / 2));
  QTest::keyClicks(Edit, QString::fromLatin1(Digits));
}

TEST_F(ItemEditorTest, AnEndBeforeTheStartIsRefusedAndNothingIsWritten) {
  const QStringList before = Stored();
  EditByDoubleClick(QStringLiteral("{K4}"), [this](TSimplePlannerItemEditForm& Form) {
    ClickAndType(Form.StartTime, "1430");
    ClickAndType(Form.EndTime, "1130");
    EXPECT_EQ(Form.StartTime->time(), QTime(14, 30));
    EXPECT_EQ(Form.EndTime->time(), QTime(11, 30));
    // OK is refused with the reason; the dialog stays open on the end time.
    QTest::mouseClick(Form.OKBtn, Qt::LeftButton);
    EXPECT_EQ(FDialogs.Texts, std::vector<QString>{kEndBeforeStart});
    EXPECT_TRUE(Form.isVisible());
    EXPECT_EQ(Form.focusWidget(), Form.EndTime);
    QTest::mouseClick(Form.CancBtn, Qt::LeftButton);
  });
  EXPECT_EQ(Stored(), before);
  // Applied all the same (as the planner's editor protocol could): refused,
  // nothing written, the end stays on the start's date.
  FDialogs.Texts.clear();
  TSimplePlannerItemEditForm form(nullptr);
  form.LoadItemToEdits(Item(QStringLiteral("{K4}")));
  form.StartTime->setTime(QTime(14, 30));
  form.EndTime->setTime(QTime(11, 30));
  form.ApplyEditsToItem(Item(QStringLiteral("{K4}")));
  EXPECT_EQ(FDialogs.Texts, std::vector<QString>{kEndBeforeStart});
  EXPECT_EQ(Stored(), before);
  // A later end on the same day is written.
  EditByDoubleClick(QStringLiteral("{K4}"), [](TSimplePlannerItemEditForm& Form) {
    ClickAndType(Form.StartTime, "1430");
    ClickAndType(Form.EndTime, "1545");
    QTest::mouseClick(Form.OKBtn, Qt::LeftButton);
  });
  EXPECT_EQ(Stored()[3], QStringLiteral("{K4} | 2 | 04.03. 14:30 | 04.03. 15:45 | Schulung |  | 16777215"));
}

// The date's pop-up calendar names months and days in German whatever the
// system's locale; its picture is saved for a look.
TEST_F(ItemEditorTest, TheDatePopUpIsGerman) {
  EditByDoubleClick(QStringLiteral("{K4}"), [](TSimplePlannerItemEditForm& Form) {
    QCalendarWidget* calendar = Form.PlanDate->calendarWidget();
    ASSERT_NE(calendar, nullptr);
    EXPECT_EQ(calendar->locale().language(), QLocale::German);
    auto* month = calendar->findChild<QToolButton*>(QStringLiteral("qt_calendar_monthbutton"));
    ASSERT_NE(month, nullptr);
    EXPECT_EQ(month->text(), QStringLiteral("März"));
    // Opened as a person opens it: the arrow at the edit's right end.
    QTest::mouseClick(Form.PlanDate, Qt::LeftButton, Qt::NoModifier,
                      QPoint(Form.PlanDate->width() - 8, Form.PlanDate->height() / 2));
    QTest::qWait(50);
    QWidget* popup = calendar->window();
    EXPECT_TRUE(popup->isVisible());
    EXPECT_TRUE(popup->grab().save(TestImagePath(QStringLiteral("itemeditor-date-popup.png"))));
    EXPECT_TRUE(Form.grab().save(TestImagePath(QStringLiteral("itemeditor-dialog.png"))));
    popup->close();
    QTest::mouseClick(Form.CancBtn, Qt::LeftButton);
  });
}

// A booking that runs to midnight (the planner's last rows) shows "Bis 00:00"
// in the editor, one over midnight an end before its start: changing only the
// title writes the title and keeps the stored span.
TEST_F(ItemEditorTest, ABookingToMidnightKeepsItsEndAndTakesANewTitle) {
  struct TCase {
    double End;
    QTime Shown;
    const char* Stored;
  };
  int round = 0;
  for (const TCase& c : {TCase{At(0, 0, 1), QTime(0, 0), "05.03. 00:00"}, TCase{At(2, 0, 1), QTime(2, 0), "05.03. 02:00"}}) {
    const QString key = QStringLiteral("{M%1}").arg(++round);
    {
      kc::TKELVORQuery query(nullptr);
      query.SetSessionName(QStringLiteral("MainSession"));
      query.SetDatabaseName(QStringLiteral("MainBase"));
      query.SetSQLText(QStringLiteral("DELETE FROM Buchungen WHERE Plannerkey LIKE '{M%'"));
      query.ExecSQL();
      query.SetSQLText(QStringLiteral("INSERT INTO Buchungen (RessourceID, BenutzerID, Start, Ende, Titel, Notiz, "
                                      "Color, Plannerkey) VALUES (1, 2, :S, :E, 'Feier', '', 16777215, :K)"));
      query.ParamByName(QStringLiteral("S"))->SetAsDateTime(At(22));
      query.ParamByName(QStringLiteral("E"))->SetAsDateTime(c.End);
      query.ParamByName(QStringLiteral("K"))->SetAsString(key);
      query.ExecSQL();
    }
    FDm->tblBuchungenMR.Refresh();
    Source.Reload();
    Planner.SetTopRow(40);
    QTest::qWait(20);
    ASSERT_EQ(Planner.ItemCount(), 5);
    const QString stored = key + QStringLiteral(" | 1 | 04.03. 22:00 | ") + QLatin1String(c.Stored);
    ASSERT_EQ(Stored()[4], stored + QStringLiteral(" | Feier |  | 16777215"));
    EditByDoubleClick(key, [&c](TSimplePlannerItemEditForm& Form) {
      EXPECT_EQ(Form.StartTime->time(), QTime(22, 0));
      EXPECT_EQ(Form.EndTime->time(), c.Shown);
      Form.EdSubject->selectAll();
      QTest::keyClicks(Form.EdSubject, QStringLiteral("Feier neu"));
      QTest::mouseClick(Form.OKBtn, Qt::LeftButton);
      if (Form.isVisible()) QTest::mouseClick(Form.CancBtn, Qt::LeftButton);
    });
    EXPECT_TRUE(FDialogs.Texts.empty()) << c.Stored;
    FDialogs.Texts.clear();
    EXPECT_EQ(Stored()[4], stored + QStringLiteral(" | Feier neu |  | 16777215"));
  }
}

TEST_F(ItemEditorTest, CancelAndEscapeChangeNothing) {
  const QStringList before = Stored();
  for (const bool escape : {false, true}) {
    EditByDoubleClick(QStringLiteral("{K2}"), [escape](TSimplePlannerItemEditForm& Form) {
      Form.EdSubject->selectAll();
      QTest::keyClicks(Form.EdSubject, QStringLiteral("Verworfen"));
      TypeInto(Form.StartTime, QStringLiteral("15:00"));
      if (escape)
        QTest::keyClick(&Form, Qt::Key_Escape);
      else
        QTest::mouseClick(Form.CancBtn, Qt::LeftButton);
    });
    EXPECT_EQ(Stored(), before);
    EXPECT_EQ(Item(QStringLiteral("{K2}")).CaptionText(), QStringLiteral("Teamrunde"));
  }
}

TEST_F(ItemEditorTest, PastWarningComparesDateAndStartWithNow) {
  FNow = QDateTime(kMonday, QTime(10, 0));
  struct {
    int Day, Hour, Minute;
    bool Warned;
  } const cases[] = {
      {0, 9, 0, true},     // started an hour ago
      {0, 10, 0, false},   // starts now
      {0, 10, 1, false},   // later today
      {-1, 23, 0, true},   // yesterday
      {1, 0, 0, false},    // tomorrow
  };
  Editor.CreateEditor(&Planner);
  TSimplePlannerItemEditForm& form = *Editor.EditForm();
  kp::TPlannerItem& item = Planner.CreateItem();
  for (const auto& c : cases) {
    item.SetItemStartTime(At(c.Hour, c.Minute, c.Day));
    item.SetItemEndTime(At(c.Hour, c.Minute, c.Day) + 1.0 / 24);
    form.LoadItemToEdits(item);
    EXPECT_EQ(!form.WarningPanel->isHidden(), c.Warned) << c.Day << " " << c.Hour << ":" << c.Minute;
  }
  EXPECT_EQ(form.WarningPanel->text(), QStringLiteral("Warnung: Ereignis liegt in der Vergangenheit"));
  // The warning follows the date as it is changed.
  TypeInto(form.PlanDate, QStringLiteral("01.03.2024"));
  EXPECT_FALSE(form.WarningPanel->isHidden());
  form.show();
  form.grab().save(TestImagePath(QStringLiteral("itemeditor_past.png")));
  Editor.DestroyEditor();
}

}  // namespace
}  // namespace itemeditor_test
}  // namespace quib::testing
