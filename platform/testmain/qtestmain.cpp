// Entry of the program side's test programs: GoogleTest inside a QApplication,
// so widget tests have an event loop, fonts and a (headless) screen. Listing the
// tests needs no application, so discovery works wherever the build runs.
#include <gtest/gtest.h>

#include <QApplication>

#include "platform/testmain/qtthreadtests.h"

// GCC says so with a macro of its own, clang through __has_feature.
#if defined(__SANITIZE_THREAD__)
#define KELVOR_THREAD_SANITIZER 1
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer)
#define KELVOR_THREAD_SANITIZER 1
#endif
#endif

int main(int argc, char** argv) {
  testing::InitGoogleTest(&argc, argv);
  if (GTEST_FLAG_GET(list_tests)) return RUN_ALL_TESTS();
#ifdef KELVOR_THREAD_SANITIZER
  // The tests whose reports would come from inside Qt's own threads are
  // skipped with their reason; every other test runs under the checker.
  testing::UnitTest::GetInstance()->listeners().Append(new kelvor::platform::testing::TQtThreadSkips);
#endif
  QApplication application(argc, argv);
  return RUN_ALL_TESTS();
}
