// The component layer's start-up and shut-down, seen from a program of its
// own that places no component (tests/helpers/componentsunit_helper.cpp):
// freeing the last engine component, and ending with the engine running.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "foundation/tests/process_helper.h"

namespace startup_test {
namespace {

TEST(ComponentsUnit, AProgramWithoutComponentsGetsAndLosesTheDefaults) {
  kelvor::testing::THelper helper("componentsunit_helper", {});
  ASSERT_TRUE(helper.Started());
  const std::vector<std::string> lines = helper.ReadAll();
  EXPECT_EQ(helper.Wait(), 0);
  const std::vector<std::string> expected = {
      "ok an engine instance",       "ok one engine component", "ok the session Default",
      "ok opening it started the engine", "ok engine errors in the component layer's form",
      "ok no default engine",        "ok no default session",   "ok no engine instance",
      "ok no engine object",
  };
  EXPECT_EQ(lines, expected);
}

TEST(ComponentsUnit, AProgramEndingWithTheEngineRunningShutsItDown) {
  kelvor::testing::THelper helper("componentsunit_helper", {"exit"});
  ASSERT_TRUE(helper.Started());
  const std::vector<std::string> lines = helper.ReadAll();
  EXPECT_EQ(helper.Wait(), 0) << "the shut-down at the program's end ran cleanly";
  EXPECT_EQ(lines.size(), 5u);
}

}  // namespace
}  // namespace startup_test
