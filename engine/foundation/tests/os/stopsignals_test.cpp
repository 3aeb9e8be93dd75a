// The stop-signal watcher: SIGTERM and SIGINT sent to the process reach its
// handler on the watcher's thread, in the order they came; once the watcher
// is gone, the dispositions from before it are back.
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <csignal>
#include <mutex>
#include <vector>

#include "foundation/os/signals.h"

namespace kelvor {
namespace stopsignals_test {
namespace {

TEST(StopSignalWatcherTest, SignalsReachTheHandlerAndTheOldDispositionsComeBack) {
  std::mutex lock;
  std::condition_variable arrived;
  std::vector<int> received;
  // A disposition of the test's own, which the watcher must give back.
  const auto before = std::signal(SIGTERM, SIG_IGN);
  {
    TStopSignalWatcher watcher([&](int Signal) {
      const std::lock_guard<std::mutex> hold(lock);
      received.push_back(Signal);
      arrived.notify_all();
    });
    std::raise(SIGTERM);
    std::raise(SIGINT);
    std::unique_lock<std::mutex> hold(lock);
    ASSERT_TRUE(arrived.wait_for(hold, std::chrono::seconds(10), [&] { return received.size() == 2; }));
    EXPECT_EQ(received, (std::vector<int>{SIGTERM, SIGINT}));
  }
  EXPECT_EQ(std::signal(SIGTERM, before), SIG_IGN);
}

}  // namespace
}  // namespace stopsignals_test
}  // namespace kelvor
