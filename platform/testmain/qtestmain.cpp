// Entry of the program side's test programs: GoogleTest inside a QApplication,
// so widget tests have an event loop, fonts and a (headless) screen. Listing the
// tests needs no application, so discovery works wherever the build runs.
#include <gtest/gtest.h>

#include <QApplication>

int main(int argc, char** argv) {
  testing::InitGoogleTest(&argc, argv);
  if (GTEST_FLAG_GET(list_tests)) return RUN_ALL_TESTS();
  QApplication application(argc, argv);
  return RUN_ALL_TESTS();
}
