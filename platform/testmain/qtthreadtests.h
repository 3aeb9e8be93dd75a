// The program side's tests that ThreadSanitizer cannot judge, and the
// listener that skips them in a build with the checker. Their reports come
// from inside Qt's own worker threads: the raster paint engine hands large
// fills, scalings and image conversions to Qt's global thread pool, and the
// file dialog gathers file information on a thread of its own. Qt as the
// system ships it is not built with the checker, so the futex-based locks,
// semaphores and wait conditions that order those threads are invisible to
// it and every hand-off looks like a race. Every other test, among them all
// that start threads of our own, runs under the checker.
#pragma once

#include <string_view>

#include <gtest/gtest.h>

namespace kelvor::platform::testing {

// Why the test `FullName` ("Suite.Name") is not run under ThreadSanitizer,
// or nullptr when it runs.
const char* QtThreadSkipReason(std::string_view FullName);

// Skips each test with a reason above before its fixture is set up, printing
// the reason; GoogleTest reports it as skipped and CTest shows it so.
class TQtThreadSkips final : public ::testing::EmptyTestEventListener {
 public:
  void OnTestStart(const ::testing::TestInfo& Test) override;
};

}  // namespace kelvor::platform::testing
