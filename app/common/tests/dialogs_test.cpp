// The active form, centred messages through the dialog service, and the wait
// driven by a clock the test controls.
#include "app/common/dialogs.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QMainWindow>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QTimer>

#include "platform/base/application.h"
#include "platform/base/clock.h"

namespace quib {
namespace dialogs_test {
namespace {

namespace kp = kelvor::platform;

// Answers every question with a set result and remembers what was asked.
class TRecordingDialogs : public kp::TMessageDialogs {
 public:
  // The request is stored as well as answered, so a test can look at its fields after the call has
  // returned.
  int Show(const kp::TMessageDialogRequest& Request) override {
    Asked.push_back(Request);
    return Answer;
  }
  std::vector<kp::TMessageDialogRequest> Asked;
  int Answer = kp::mrYes;
};

class DialogsTest : public ::testing::Test {
 protected:
  // The main form is global and was set to a window local to the test body, which is gone by now.
  // Without the reset the next test would find a stale form, and one test needs there to be none.
  void TearDown() override {
    kp::SetMainForm(nullptr);
    QApplication::setActiveWindow(nullptr);
  }
  TRecordingDialogs FDialogs;
  // Declared after FDialogs, so it is built on a finished recorder and destroyed before it.
  kp::TMessageDialogsScope FScope{FDialogs};
};

TEST_F(DialogsTest, TheActiveFormIsTheActivePageThenTheActiveWindowThenTheMainWindow) {
  EXPECT_EQ(GetActiveForm(), nullptr);
  QMainWindow main;
  auto* pages = new QMdiArea;
  main.setCentralWidget(pages);
  kp::SetMainForm(&main);
  EXPECT_EQ(GetActiveForm(), &main);

  QWidget other;
  other.show();
  QApplication::setActiveWindow(&other);
  EXPECT_EQ(GetActiveForm(), &other);

  main.show();
  auto* page = new QWidget;
  QMdiSubWindow* window = pages->addSubWindow(page);
  window->show();
  pages->setActiveSubWindow(window);
  // The page itself is expected, not the QMdiSubWindow that wraps it.
  EXPECT_EQ(GetActiveForm(), page);
}

TEST_F(DialogsTest, AMessageIsCentredOverTheActiveFormAndAnswered) {
  QWidget form;
  kp::SetMainForm(&form);
  // Differs from the recorder's preset mrYes, so the result below must have come through this
  // recorder.
  FDialogs.Answer = kp::mrNo;
  EXPECT_EQ(CenteredMessageDlg("Eintrag l\u00F6schen?", TMsgDlgType::mtConfirmation,
                               {TMsgDlgBtn::mbYes, TMsgDlgBtn::mbNo}, TMsgDlgBtn::mbNo),
            kp::mrNo);
  ASSERT_EQ(FDialogs.Asked.size(), 1u);
  const kp::TMessageDialogRequest& asked = FDialogs.Asked[0];
  EXPECT_EQ(asked.Text, "Eintrag l\u00F6schen?");
  EXPECT_EQ(asked.Type, TMsgDlgType::mtConfirmation);
  EXPECT_EQ(asked.Buttons, TMsgDlgButtons({TMsgDlgBtn::mbYes, TMsgDlgBtn::mbNo}));
  EXPECT_EQ(asked.DefaultButton, TMsgDlgBtn::mbNo);
  EXPECT_EQ(asked.Over, &form);
}

TEST_F(DialogsTest, WithoutAFormNothingIsShownAndTheAnswerIsCancel) {
  // The recorder would answer mrYes, so mrCancel together with the empty list shows that the
  // service was not asked.
  EXPECT_EQ(CenteredMessageDlg("x", TMsgDlgType::mtError, {TMsgDlgBtn::mbOK}, TMsgDlgBtn::mbOK), kp::mrCancel);
  EXPECT_TRUE(FDialogs.Asked.empty());
}

// A clock that moves on by a step at every look, starting just before the wrap.
class TSteppingClock : public kp::TClock {
 public:
  TSteppingClock(uint32_t Start, uint32_t Increment) : Now(Start), Step(Increment) {}
  // Hands out the current count and only then moves on, so the first look gives Start itself. The
  // unsigned addition wraps to 0 past 0xFFFFFFFF.
  uint32_t TickCount() override {
    const uint32_t now = Now;
    Now += Step;
    return now;
  }
  // Sleeping does not move the time on, only TickCount does. The counter thus gives the number of
  // rounds the wait took.
  void Sleep(uint32_t) override { ++Sleeps; }
  uint32_t Now;
  uint32_t Step;
  int Sleeps = 0;
};

TEST(DelayMs, WaitsUntilMoreThanTheTimeHasPassedAcrossTheWrap) {
  struct TCase {
    uint32_t Start;
    int32_t Milliseconds;
    int Looks;  // tick counts read after the first
  };
  // Look n after the first sees 10 x n ms gone. For 100 ms the tenth look sees exactly 100, which
  // is not yet more, so the eleventh ends the wait; 95 ms ends at the tenth. The first start wraps
  // past zero at the second step, and the second crosses 0x80000000 at the first step. Zero and
  // negative times still take one look.
  const TCase cases[] = {{0xFFFFFFF0u, 100, 11}, {0x7FFFFFFBu, 100, 11}, {1000, 95, 10}, {5, 0, 1}, {5, -3, 1}};
  for (const TCase& c : cases) {
    TSteppingClock clock(c.Start, 10);
    kp::TClockScope scope(clock);
    DelayMs(c.Milliseconds);
    EXPECT_EQ(clock.Sleeps, c.Looks) << c.Start << " " << c.Milliseconds;
  }
}

TEST(DelayMs, ProcessesPendingEventsWhileItWaits) {
  TSteppingClock clock(0, 1);
  kp::TClockScope scope(clock);
  bool ran = false;
  // A zero timer fires only when events are processed, so the flag can be set only from inside
  // DelayMs.
  QTimer::singleShot(0, [&ran] { ran = true; });
  DelayMs(5);
  EXPECT_TRUE(ran);
}

}  // namespace
}  // namespace dialogs_test
}  // namespace quib
