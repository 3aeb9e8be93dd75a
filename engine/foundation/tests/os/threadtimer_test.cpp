// Thread timers: when they fire, restarts on property changes, and that no handler
// runs once its timer is gone. Intervals are short and every wait is bounded; no
// assertion depends on exact timing.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

#include "foundation/os/threadtimer.h"

namespace threadtimer_test {
namespace {

using namespace kelvor;
using namespace std::chrono_literals;

// Counts handler calls, and the threads that made them (a thread's first call
// counts a start), and remembers the thread of the last call.
struct TCalls {
  std::mutex Mutex;                 // guards the members below
  std::condition_variable Changed;  // a call was counted
  int Count = 0;
  int Starts = 0;
  std::thread::id LastThread;

  TThreadTimer::TNotifyEvent Handler() {
    return [this](TThreadTimer&) {
      thread_local int callsOnThisThread = 0;
      std::lock_guard<std::mutex> lock(Mutex);
      ++Count;
      if (++callsOnThisThread == 1) ++Starts;
      LastThread = std::this_thread::get_id();
      Changed.notify_all();
    };
  }
  // True once at least `ACount` calls happened (waits at most 10 s).
  bool WaitFor(int ACount) {
    std::unique_lock<std::mutex> lock(Mutex);
    return Changed.wait_for(lock, 10s, [&] { return Count >= ACount; });
  }
  // True once at least `AStarts` threads called (waits at most 10 s).
  bool WaitForStarts(int AStarts) {
    std::unique_lock<std::mutex> lock(Mutex);
    return Changed.wait_for(lock, 10s, [&] { return Starts >= AStarts; });
  }
  int ThreadsStarted() {
    std::lock_guard<std::mutex> lock(Mutex);
    return Starts;
  }
  int Calls() {
    std::lock_guard<std::mutex> lock(Mutex);
    return Count;
  }
  std::thread::id Thread() {
    std::lock_guard<std::mutex> lock(Mutex);
    return LastThread;
  }
};

}  // namespace

TEST(ThreadTimer, FiresOnlyWhenEnabledWithIntervalAndHandler) {
  TCalls calls;
  TThreadTimer timer;
  EXPECT_EQ(timer.Interval(), 1000u);
  EXPECT_FALSE(timer.Enabled());
  timer.SetInterval(5);
  timer.SetOnTimer(calls.Handler());
  std::this_thread::sleep_for(50ms);
  EXPECT_EQ(calls.Calls(), 0);  // not enabled

  timer.SetInterval(0);
  timer.SetEnabled(true);
  std::this_thread::sleep_for(50ms);
  EXPECT_EQ(calls.Calls(), 0);  // interval 0

  timer.SetInterval(5);
  ASSERT_TRUE(calls.WaitFor(3));
  EXPECT_NE(calls.Thread(), std::this_thread::get_id());  // on the timer's own thread

  timer.SetOnTimer(nullptr);
  const int before = calls.Calls();
  std::this_thread::sleep_for(50ms);
  // No new call begins once the handler is gone; the one call that may have
  // begun just before the change can still finish.
  EXPECT_LE(calls.Calls(), before + 1);

  timer.FireTimer();  // without a handler: nothing
  TCalls direct;
  timer.SetEnabled(false);
  timer.SetOnTimer(direct.Handler());
  timer.FireTimer();  // a direct call runs on the caller's thread
  EXPECT_EQ(direct.Calls(), 1);
  EXPECT_EQ(direct.Thread(), std::this_thread::get_id());
}

TEST(ThreadTimer, PropertyChangesRestartTheThread) {
  TCalls calls;
  TThreadTimer timer;
  timer.SetInterval(5);
  timer.SetOnTimer(calls.Handler());
  timer.SetEnabled(true);
  ASSERT_TRUE(calls.WaitFor(1));
  EXPECT_EQ(calls.ThreadsStarted(), 1);

  timer.SetInterval(5);  // unchanged values: the same thread goes on
  timer.SetEnabled(true);
  ASSERT_TRUE(calls.WaitFor(calls.Calls() + 3));
  EXPECT_EQ(calls.ThreadsStarted(), 1);

  timer.SetOnTimer(timer.OnTimer());  // the same handler still restarts
  ASSERT_TRUE(calls.WaitForStarts(2));
  timer.SetInterval(6);
  ASSERT_TRUE(calls.WaitForStarts(3));
  timer.SetEnabled(false);
  timer.SetEnabled(true);
  ASSERT_TRUE(calls.WaitForStarts(4));

  // The next call is a minute away. Calls of the stopped threads that had
  // begun may still finish, but no call comes from a new thread.
  timer.SetInterval(60000);
  const int starts = calls.ThreadsStarted();
  std::this_thread::sleep_for(50ms);
  EXPECT_EQ(calls.ThreadsStarted(), starts);
}

TEST(ThreadTimer, NeverFiresAfterDestruction) {
  std::atomic<int> calls{0};
  std::atomic<bool> inHandler{false};
  auto timer = std::make_unique<TThreadTimer>();
  timer->SetInterval(1);
  timer->SetOnTimer([&](TThreadTimer& Sender) {
    inHandler = true;
    std::this_thread::sleep_for(30ms);
    EXPECT_EQ(Sender.Interval(), 1u);  // the timer is still alive here
    ++calls;
    inHandler = false;
  });
  timer->SetEnabled(true);
  const auto deadline = std::chrono::steady_clock::now() + 10s;
  while (!inHandler && std::chrono::steady_clock::now() < deadline) std::this_thread::sleep_for(1ms);
  ASSERT_TRUE(inHandler);
  timer.reset();  // waits for the running handler
  EXPECT_FALSE(inHandler);
  const int after = calls;
  std::this_thread::sleep_for(50ms);
  EXPECT_EQ(calls, after);
}

TEST(ThreadTimer, HandlerMayDestroyItsTimer) {
  std::mutex mutex;
  std::condition_variable done;
  int calls = 0;
  auto* timer = new TThreadTimer();
  timer->SetInterval(2);
  timer->SetOnTimer([&](TThreadTimer& Sender) {
    delete &Sender;
    std::lock_guard<std::mutex> lock(mutex);
    ++calls;
    done.notify_all();
  });
  timer->SetEnabled(true);
  std::unique_lock<std::mutex> lock(mutex);
  ASSERT_TRUE(done.wait_for(lock, 10s, [&] { return calls > 0; }));
  lock.unlock();
  std::this_thread::sleep_for(30ms);
  lock.lock();
  EXPECT_EQ(calls, 1);
}

TEST(ThreadTimer, ManyRestartsLeaveNoThreadBehind) {
  TCalls calls;
  {
    TThreadTimer timer;
    timer.SetOnTimer(calls.Handler());
    timer.SetEnabled(true);
    for (uint32_t i = 1; i <= 50; ++i) timer.SetInterval(i % 3 + 1);
    ASSERT_TRUE(calls.WaitFor(1));
  }
  const int after = calls.Calls();
  std::this_thread::sleep_for(30ms);
  EXPECT_EQ(calls.Calls(), after);
}

}  // namespace threadtimer_test
