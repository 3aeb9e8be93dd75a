// The local wall-clock time: the UTC time shifted by the zone's offset.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <ctime>
#include <string>

#include "foundation/os/os.h"

namespace kelvor {
namespace oslocalnow_test {
namespace {

TEST(LocalNow, DiffersFromUtcByTheZoneOffsetOnly) {
  const double utc = UTCNow();
  const double local = LocalNow();
  // No zone is more than 14 hours away from UTC; offsets are whole quarter hours.
  const double offsetMinutes = (local - utc) * 24 * 60;
  EXPECT_LE(std::fabs(offsetMinutes), 14 * 60 + 1);
  EXPECT_NEAR(offsetMinutes, std::round(offsetMinutes / 15) * 15, 1.0);
}

TEST(LocalNow, FollowsTheZone) {
  const char* saved = std::getenv("TZ");
  const std::string previous = saved != nullptr ? saved : "";
  setenv("TZ", "UTC-3", 1);  // POSIX form: three hours east of UTC
  tzset();
  const double offsetHours = (LocalNow() - UTCNow()) * 24;
  if (saved != nullptr) {
    setenv("TZ", previous.c_str(), 1);
  } else {
    unsetenv("TZ");
  }
  tzset();
  EXPECT_NEAR(offsetHours, 3.0, 0.01);
}

}  // namespace
}  // namespace oslocalnow_test
}  // namespace kelvor
