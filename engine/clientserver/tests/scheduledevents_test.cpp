// Scheduled events: the due test for every run type over month ends and leap
// years, and the checker driven by a replaced clock (runs on their own
// threads, the last run anchored to the start time, failures retried,
// monthly events once on their day).
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <future>
#include <map>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "foundation/engine/engineinstance.h"
#include "foundation/tests/tempfolder.h"
#include "foundation/text/calendar.h"
#include "clientserver/server/eventschedule.h"
#include "clientserver/server/dataserver.h"

namespace kelvor {
namespace scheduledevents_test {
namespace {

double Date(int Year, int Month, int Day) {
  double value = 0;
  EXPECT_TRUE(TryEncodeDate(Year, Month, Day, value));
  return value;
}
double Time(int Hour, int Minute, int Second = 0) {
  double value = 0;
  EXPECT_TRUE(TryEncodeTime(Hour, Minute, Second, 0, value));
  return value;
}
double At(int Year, int Month, int Day, int Hour, int Minute, int Second = 0) {
  return CombineDateAndTime(Date(Year, Month, Day), Time(Hour, Minute, Second));
}

// Runs in 2024 and 2025 at any time of day.
TConfigEventSchedule Schedule(uint8_t RunType, uint16_t Interval = 1) {
  TConfigEventSchedule schedule;
  schedule.RunType = RunType;
  schedule.StartDate = Date(2024, 1, 1);
  schedule.EndDate = Date(2025, 12, 31);
  schedule.StartTime = Time(0, 0);
  schedule.EndTime = Time(23, 59, 59);
  schedule.Interval = Interval;
  schedule.Months.fill(true);
  return schedule;
}

TConfigEvent Event(const TConfigEventSchedule& Schedule, double LastRun = 0) {
  TConfigEvent event;
  event.Schedule = Schedule;
  event.LastRun = LastRun;
  return event;
}

TEST(EventScheduleTest, DueByRunType) {
  TConfigEventSchedule night = Schedule(rtDaily);
  night.StartTime = Time(2, 0);
  night.EndTime = Time(3, 0);
  TConfigEventSchedule monWed = Schedule(rtWeekly);
  monWed.Days[1] = monWed.Days[3] = true;  // Monday, Wednesday
  TConfigEventSchedule ended = Schedule(rtOnce);
  ended.EndDate = Date(2024, 3, 1);
  TConfigEventSchedule unknown = Schedule(9);

  struct TCase {
    const char* What;
    TConfigEvent Event;
    double Now;
    bool Due;
  };
  // 2024-03-04 is a Monday.
  const TCase cases[] = {
      {"once, never run", Event(Schedule(rtOnce)), At(2024, 5, 1, 12, 0), true},
      {"once, run before", Event(Schedule(rtOnce), At(2024, 5, 1, 0, 0)), At(2024, 5, 2, 12, 0), false},
      {"once, before the date window", Event(Schedule(rtOnce)), At(2023, 12, 31, 12, 0), false},
      {"once, end date passed", Event(ended), At(2024, 3, 2, 0, 0), false},
      {"once, end date is today", Event(ended), At(2024, 3, 1, 23, 0), true},
      {"minute, 15 passed", Event(Schedule(rtMinute, 15), At(2024, 5, 1, 12, 0)), At(2024, 5, 1, 12, 15), true},
      {"minute, 14 passed", Event(Schedule(rtMinute, 15), At(2024, 5, 1, 12, 0)), At(2024, 5, 1, 12, 14, 59), false},
      {"hourly over midnight", Event(Schedule(rtHourly, 2), At(2024, 5, 1, 23, 0)), At(2024, 5, 2, 1, 0), true},
      {"hourly, not yet", Event(Schedule(rtHourly, 2), At(2024, 5, 1, 23, 0)), At(2024, 5, 2, 0, 59), false},
      {"daily, next day in the window", Event(night, At(2024, 2, 28, 2, 0)), At(2024, 2, 29, 2, 0), true},
      {"daily, ran today", Event(night, At(2024, 2, 29, 2, 0)), At(2024, 2, 29, 2, 30), false},
      {"daily, after the window", Event(night, At(2024, 2, 28, 2, 0)), At(2024, 2, 29, 3, 1), false},
      {"daily, never run", Event(night), At(2024, 2, 29, 2, 0), true},
      {"weekly, Wednesday after Monday", Event(monWed, At(2024, 3, 4, 0, 0)), At(2024, 3, 6, 10, 0), false},
      {"weekly, next Monday", Event(monWed, At(2024, 3, 4, 0, 0)), At(2024, 3, 11, 10, 0), true},
      {"weekly, a week on a Tuesday", Event(monWed, At(2024, 3, 4, 0, 0)), At(2024, 3, 12, 10, 0), false},
      {"unknown run type", Event(unknown), At(2024, 5, 1, 12, 0), false},
  };
  for (const TCase& c : cases) EXPECT_EQ(IsEventDue(c.Event, c.Now), c.Due) << c.What;
}

TEST(EventScheduleTest, MonthlyDayRules) {
  struct TCase {
    uint8_t DayOfMonth;
    uint8_t DayOfWeek;
    double Date;
    bool Holds;
  };
  const TCase cases[] = {
      {31, 0, Date(2024, 1, 31), true},  {31, 0, Date(2024, 4, 30), false}, {31, 0, Date(2024, 5, 1), false},
      {29, 0, Date(2024, 2, 29), true},  {29, 0, Date(2025, 2, 28), false}, {0, 0, Date(2024, 1, 1), false},
      {40, 6, Date(2024, 1, 26), false},
      // Fridays (6): the last of February 2024 (a leap year) is the 23rd; the
      // first of March 2024 the 1st, the fourth the 22nd.
      {36, 6, Date(2024, 2, 23), true},  {36, 6, Date(2024, 2, 16), false}, {36, 6, Date(2024, 5, 31), true},
      {32, 6, Date(2024, 3, 1), true},   {35, 6, Date(2024, 3, 22), true},  {35, 6, Date(2024, 3, 29), false},
      {32, 0, Date(2024, 3, 1), false},  {32, 8, Date(2024, 3, 1), false},
  };
  for (const TCase& c : cases)
    EXPECT_EQ(MonthlyDayHolds(c.DayOfMonth, c.DayOfWeek, c.Date), c.Holds)
        << int{c.DayOfMonth} << "/" << int{c.DayOfWeek} << " on " << c.Date;

  TConfigEventSchedule lastFriday = Schedule(rtMonthly);
  lastFriday.DayOfMonth = 36;
  lastFriday.DayOfWeek = 6;
  lastFriday.Months.fill(false);
  lastFriday.Months[4] = true;  // May only
  EXPECT_TRUE(IsEventDue(Event(lastFriday), At(2024, 5, 31, 8, 0)));
  EXPECT_FALSE(IsEventDue(Event(lastFriday), At(2024, 2, 23, 8, 0)));
}

// A server (its listener never started) whose clock the test sets, whose
// scheduled-event hook counts the runs and does what the test asks.
class ScheduledEventsTest : public TTempFolderTest {
 protected:
  void SetUp() override {
    TTempFolderTest::SetUp();
    FUser.Engine().Initialize("kelvor.lck");
    TServerOptions options;
    options.ConfigFileName = Path("srv");
    TServerHooks hooks;
    hooks.LogEvent = [this](const TDataLogRecord& Record) {
      std::lock_guard lock(FSection);
      Log.push_back(LogRecordText(Record.Text));
    };
    hooks.ScheduledEvent = [this](const AnsiString& Name, bool& Completed) {
      if (Work) Work(Name);
      std::lock_guard lock(FSection);
      Runs.push_back(Name + " " + std::to_string(FNow));
      if (Fail) throw std::runtime_error("Platte voll");
      Completed = Complete;
    };
    FServer = std::make_unique<TDataServer>(FUser.Engine(), options, hooks);
    FServer->ScheduledEvents().SetCheckInterval(0);
    FServer->Core().SetClock([this] { return FNow.load(); });
  }
  void TearDown() override {
    FServer.reset();
    FUser.Engine().Reset();
    TTempFolderTest::TearDown();
  }

  TConfiguration& Config() { return FServer->Configuration(); }
  TDataServer& Server() { return *FServer; }
  // One check at Now, waiting for the runs it started.
  void CheckAt(double Now) {
    FNow = Now;
    FServer->ScheduledEvents().CheckScheduledEvents();
    FServer->ScheduledEvents().WaitForRuns();
  }
  // One check at Now that does not wait for its runs.
  void CheckOnly(double Now) {
    FNow = Now;
    FServer->ScheduledEvents().CheckScheduledEvents();
  }
  static bool WaitFor(const std::function<bool()>& Condition) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!Condition()) {
      if (std::chrono::steady_clock::now() > deadline) return false;
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
  }
  // A check every Step minutes from From (inclusive) to To (exclusive).
  void CheckEvery(int Step, double From, double To) {
    for (int i = 0; From + i * Step / 1440.0 < To; ++i) CheckAt(From + i * Step / 1440.0);
  }
  size_t RunCount() {
    std::lock_guard lock(FSection);
    return Runs.size();
  }
  double LastRun(const AnsiString& Name) {
    TConfigEvent event;
    EXPECT_TRUE(Config().GetEvent(Name, event));
    return event.LastRun;
  }

  std::vector<std::string> Runs;
  std::vector<std::string> Log;
  // Called by the hook before it counts the run (on the run's thread).
  std::function<void(const AnsiString&)> Work;
  bool Fail = false;
  bool Complete = true;

 private:
  TEngineInstanceUser FUser;
  std::unique_ptr<TDataServer> FServer;
  std::mutex FSection;  // guards Log and Runs
  std::atomic<double> FNow{0};
};

TEST_F(ScheduledEventsTest, DailyRunsOnceADayAnchoredToItsStartTimeOverTheYearEnd) {
  TConfigEventSchedule night = Schedule(rtDaily);
  night.StartDate = Date(2024, 12, 1);
  night.StartTime = Time(2, 0);
  night.EndTime = Time(3, 0);
  ASSERT_TRUE(Config().AddEvent("Sicherung", night));
  // Checks at 40 s past every minute (the timer drifts) from 30 December to
  // the evening of 2 January.
  CheckEvery(1, At(2024, 12, 30, 0, 0, 40), At(2025, 1, 2, 20, 0));
  EXPECT_EQ(RunCount(), 4u);  // 30, 31 December, 1, 2 January
  EXPECT_EQ(LastRun("Sicherung"), At(2025, 1, 2, 2, 0));
}

TEST_F(ScheduledEventsTest, MonthlyRunsOnceOnItsDayOverALeapFebruary) {
  TConfigEventSchedule monthly = Schedule(rtMonthly);
  monthly.DayOfMonth = 29;
  ASSERT_TRUE(Config().AddEvent("Abschluss", monthly));
  CheckEvery(10, At(2024, 1, 28, 0, 0), At(2024, 3, 2, 0, 0));
  ASSERT_EQ(RunCount(), 2u);  // 29 January and 29 February, once each
  EXPECT_EQ(LastRun("Abschluss"), At(2024, 2, 29, 0, 0));
  // 2025 has no 29 February.
  CheckEvery(10, At(2025, 2, 27, 0, 0), At(2025, 3, 2, 0, 0));
  EXPECT_EQ(RunCount(), 2u);
}

TEST_F(ScheduledEventsTest, EveryRunTypeThroughTheChecker) {
  TConfigEventSchedule weekly = Schedule(rtWeekly);
  weekly.Days[1] = weekly.Days[3] = true;  // Monday, Wednesday
  TConfigEventSchedule lastFriday = Schedule(rtMonthly);
  lastFriday.DayOfMonth = 32;  // the first Friday
  lastFriday.DayOfWeek = 6;
  ASSERT_TRUE(Config().AddEvent("Einmal", Schedule(rtOnce)));
  ASSERT_TRUE(Config().AddEvent("Minute", Schedule(rtMinute, 90)));
  ASSERT_TRUE(Config().AddEvent("Stunde", Schedule(rtHourly, 6)));
  ASSERT_TRUE(Config().AddEvent("Woche", weekly));
  ASSERT_TRUE(Config().AddEvent("Freitag", lastFriday));
  // Monday 26 February 2024 to Monday 4 March 2024, a check every 30 minutes.
  CheckEvery(30, At(2024, 2, 26, 0, 0), At(2024, 3, 4, 0, 10));
  std::map<std::string, int> counts;
  for (const std::string& run : Runs) ++counts[run.substr(0, run.find(' '))];
  EXPECT_EQ(counts["Einmal"], 1);
  EXPECT_EQ(counts["Minute"], 7 * 16 + 1);
  EXPECT_EQ(counts["Stunde"], 7 * 4 + 1);
  EXPECT_EQ(counts["Woche"], 2);    // 26 February and 4 March, not the Wednesday
  EXPECT_EQ(counts["Freitag"], 1);  // 1 March, once
  EXPECT_EQ(LastRun("Woche"), At(2024, 3, 4, 0, 0));
}

TEST_F(ScheduledEventsTest, AFailedOrIncompleteRunIsLoggedAndRetried) {
  ASSERT_TRUE(Config().AddEvent("Export", Schedule(rtOnce)));
  Fail = true;
  CheckAt(At(2024, 6, 1, 8, 0));
  Fail = false;
  Complete = false;
  CheckAt(At(2024, 6, 1, 8, 1));
  EXPECT_EQ(LastRun("Export"), 0);
  Complete = true;
  CheckAt(At(2024, 6, 1, 8, 2));
  CheckAt(At(2024, 6, 1, 8, 3));
  EXPECT_EQ(RunCount(), 3u);
  EXPECT_EQ(LastRun("Export"), At(2024, 6, 1, 0, 0));  // the start time on the day of the run
  const std::vector<std::string> expected = {
      "Scheduled event Export started",   "Scheduled event Export error [Platte voll]",
      "Scheduled event Export started",   "Scheduled event Export did not complete",
      "Scheduled event Export started",   "Scheduled event Export completed"};
  std::vector<std::string> events;
  for (const std::string& text : Log)
    if (text.rfind("Scheduled event", 0) == 0) events.push_back(text);
  EXPECT_EQ(events, expected);
  TConfigEvent event;
  ASSERT_TRUE(Config().GetEvent("Export", event));
  EXPECT_FALSE(event.InProgress);
}

TEST_F(ScheduledEventsTest, AnEventInProgressIsSkippedWhileOthersRun) {
  ASSERT_TRUE(Config().AddEvent("Lang", Schedule(rtMinute, 1)));
  ASSERT_TRUE(Config().AddEvent("Kurz", Schedule(rtMinute, 1)));
  std::promise<void> release;
  std::shared_future<void> released = release.get_future().share();
  // Whatever fails below, the long run ends before the server goes.
  struct TRelease {
    std::promise<void>& Promise;
    bool Done = false;
    void operator()() {
      if (!Done) Promise.set_value();
      Done = true;
    }
    ~TRelease() { (*this)(); }
  } releaseLong{release};
  std::atomic<bool> longStarted{false};
  // The run holds its own handle on the release: a failing assertion below
  // leaves the test body while the long run still waits on it.
  Work = [&longStarted, released](const AnsiString& Name) {
    if (Name != "Lang") return;
    longStarted = true;
    released.wait();
  };
  CheckOnly(At(2024, 6, 1, 8, 0));
  ASSERT_TRUE(WaitFor([&] { return longStarted.load(); }));
  ASSERT_TRUE(WaitFor([&] { return RunCount() == 1; }));  // the short one (the long one counts when done)
  // The short run has ended (it is no longer marked in progress) before the next check.
  ASSERT_TRUE(WaitFor([&] { return Server().ScheduledEvents().RunningCount() == 1; }));
  // Two minutes on, the long run is still under way: only the short one starts.
  CheckOnly(At(2024, 6, 1, 8, 2));
  ASSERT_TRUE(WaitFor([&] { return RunCount() == 2; }));
  EXPECT_TRUE(WaitFor([&] { return Server().ScheduledEvents().RunningCount() == 1; }));
  releaseLong();
  Server().ScheduledEvents().WaitForRuns();
  EXPECT_EQ(LastRun("Lang"), At(2024, 6, 1, 8, 0));  // minute events count from the moment they started
  // Deleted while running: the run ends without a trace in the configuration.
  ASSERT_TRUE(Config().AddEvent("Weg", Schedule(rtOnce)));
  Work = [&](const AnsiString& Name) {
    if (Name == "Weg") Config().DeleteEvent("Weg");
  };
  CheckAt(At(2024, 6, 1, 9, 0));
  TConfigEvent gone;
  EXPECT_FALSE(Config().GetEvent("Weg", gone));
}

}  // namespace
}  // namespace scheduledevents_test
}  // namespace kelvor
