// Rolling in and out: steps, events, children, and waits on a test clock.
#include "app/controls/rollpanel.h"

#include <gtest/gtest.h>

#include <QLabel>

#include "platform/base/clock.h"

namespace quib {
namespace rollpanel_test {
namespace {

namespace kp = kelvor::platform;

// Records each wait and returns at once, so the tests take no real time and can check how long the
// panel meant to sleep.
class TRecordingClock : public kp::TClock {
 public:
  uint32_t TickCount() override { return 0; }
  void Sleep(uint32_t Milliseconds) override { Sleeps.push_back(Milliseconds); }
  std::vector<uint32_t> Sleeps;
};

// The handlers write every event into one log, so a test can check their order as well as their
// number. FClock has to be declared before FScope, which refers to it, and both before FPanel, so
// that the clock is still there when the panel is destroyed.
class RollPanelTest : public ::testing::Test {
 protected:
  RollPanelTest() {
    FPanel.MinHeight = 30;
    FPanel.MaxHeight = 201;
    FPanel.OnRoll = [this](QObject*, int32_t Step) { FLog.push_back("roll " + std::to_string(Step)); };
    FPanel.OnBeforeRollIn = [this](QObject*) { FLog.push_back("before in"); };
    FPanel.OnAfterRollIn = [this](QObject*) { FLog.push_back("after in"); };
    FPanel.OnBeforeRollOut = [this](QObject*) { FLog.push_back("before out"); };
    FPanel.OnAfterRollOut = [this](QObject*) { FLog.push_back("after out"); };
  }
  // Matches by the start of the entry, so "roll 1" would count "roll 10" too. Where that matters
  // the tests look at one entry of the log.
  int Count(const std::string& Prefix) const {
    return static_cast<int>(std::count_if(FLog.begin(), FLog.end(), [&](const std::string& S) { return S.starts_with(Prefix); }));
  }
  TRecordingClock FClock;
  kp::TClockScope FScope{FClock};
  TRollPanel FPanel;
  std::vector<std::string> FLog;
};

TEST_F(RollPanelTest, Defaults) {
  // A panel of its own, because the fixture has already changed the heights of FPanel.
  TRollPanel panel;
  EXPECT_EQ(panel.height(), 40);
  EXPECT_EQ(panel.Speed, 10);
  EXPECT_EQ(panel.MaxHeight, 200);
  EXPECT_EQ(panel.MinHeight, 40);
  EXPECT_TRUE(panel.RolledOut);
  EXPECT_TRUE(panel.HideChildren);
}

TEST_F(RollPanelTest, From305To30In28StepsTheLastOf5ThenBackOut) {
  auto* child = new QLabel("Buchungen", &FPanel);
  // A height above MaxHeight is accepted: 305 stays although MaxHeight is 201.
  FPanel.SetPanelHeight(305);
  FPanel.show();
  FPanel.DoRoll();
  EXPECT_EQ(FPanel.height(), 30);
  EXPECT_FALSE(FPanel.RolledOut);
  EXPECT_TRUE(child->isHidden());
  // From 305 to 30 is 275: 27 steps of 10 and one of 5, with one event before and one after, makes
  // 30 entries. Entry 28 is thus the last step, cut short so as not to pass MinHeight.
  ASSERT_EQ(FLog.size(), 30u);
  EXPECT_EQ(FLog.front(), "before in");
  EXPECT_EQ(Count("roll -10"), 27);
  EXPECT_EQ(FLog[28], "roll -5");
  EXPECT_EQ(FLog.back(), "after in");
  // One wait of 2 milliseconds for each of the 28 steps.
  EXPECT_EQ(FClock.Sleeps, std::vector<uint32_t>(28, 2));

  FLog.clear();
  FPanel.DoRoll();  // out to MaxHeight: 17 steps of 10 and one of 1
  EXPECT_EQ(FPanel.height(), 201);
  EXPECT_TRUE(FPanel.RolledOut);
  EXPECT_FALSE(child->isHidden());
  // From 30 to 201 is 171, so 18 steps and the two outer events.
  ASSERT_EQ(FLog.size(), 20u);
  EXPECT_EQ(FLog.front(), "before out");
  EXPECT_EQ(Count("roll 10"), 17);
  EXPECT_EQ(FLog[18], "roll 1");
  EXPECT_EQ(FLog.back(), "after out");
}

TEST_F(RollPanelTest, NothingHappensAtTheGoalAndNoEventsFireWhileDisabled) {
  FPanel.SetPanelHeight(30);
  // With no distance to go DoRoll leaves RolledOut as it was and fires not even the before and
  // after events.
  FPanel.DoRoll();  // rolled out but already at MinHeight
  EXPECT_TRUE(FPanel.RolledOut);
  EXPECT_TRUE(FLog.empty());

  FPanel.SetPanelHeight(100);
  FPanel.HideChildren = false;
  auto* child = new QLabel("x", &FPanel);
  // Disabling silences the events but does not stop the roll, which still ends at MinHeight.
  FPanel.setEnabled(false);
  FPanel.DoRoll();
  EXPECT_EQ(FPanel.height(), 30);
  EXPECT_FALSE(child->isHidden());
  EXPECT_TRUE(FLog.empty());
}

TEST_F(RollPanelTest, ASpeedBelowOneStillArrivesAndARollFromAnEventIsIgnored) {
  FPanel.SetPanelHeight(35);
  // With a speed of 0 the height would never change and the roll would never end, so a step is at
  // least 1: from 35 to 30 in five steps.
  FPanel.Speed = 0;
  FPanel.OnRoll = [this](QObject*, int32_t Step) {
    FLog.push_back("roll " + std::to_string(Step));
    FPanel.DoRoll();  // would turn the panel round half-way
  };
  FPanel.DoRoll();
  EXPECT_EQ(FPanel.height(), 30);
  EXPECT_FALSE(FPanel.RolledOut);
  // Five entries, the height of 30 and RolledOut being false together show that the calls made
  // inside OnRoll had no effect.
  EXPECT_EQ(Count("roll -1"), 5);
}

}  // namespace
}  // namespace rollpanel_test
}  // namespace quib
