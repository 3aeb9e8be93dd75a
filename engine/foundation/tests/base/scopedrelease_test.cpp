// Scoped release: the normal way out raises a failing release, an error on
// its way out is never replaced by one, and a kept hold is not released.
#include "foundation/base/scopedrelease.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>

namespace kelvor {
namespace scopedrelease_test {
namespace {

struct TProbe {
  int Releases = 0;
  bool ReleaseFails = false;
  void Release() {
    ++Releases;
    if (ReleaseFails) throw std::runtime_error("release");
  }
};

// The message of what leaves Action, empty when nothing does.
template <class TAction>
std::string Leaving(TAction Action) {
  try {
    Action();
  } catch (const std::exception& e) {
    return e.what();
  }
  return {};
}

TEST(ScopedRelease, ReleasesOnceByTheWayItLeaves) {
  struct TCase {
    const char* Name;
    bool Held;
    bool ReleaseFails;
    int Way;  // 0 Release, 1 Keep, 2 an error leaves the scope
    int Releases;
    const char* Leaves;
  };
  for (const TCase& c : {
           TCase{"released", true, false, 0, 1, ""},
           TCase{"failing release raises", true, true, 0, 1, "release"},
           TCase{"kept", true, false, 1, 0, ""},
           TCase{"error leaves: released", true, false, 2, 1, "body"},
           TCase{"error leaves: the first error wins", true, true, 2, 1, "body"},
           TCase{"not held", false, true, 0, 0, ""},
           TCase{"not held, error leaves", false, true, 2, 0, "body"},
       }) {
    SCOPED_TRACE(c.Name);
    TProbe probe{.ReleaseFails = c.ReleaseFails};
    const std::string leaves = Leaving([&] {
      TScopedRelease hold([&] { probe.Release(); }, c.Held);
      EXPECT_EQ(hold.Held(), c.Held);
      if (c.Way == 2) throw std::runtime_error("body");
      if (c.Way == 1) {
        hold.Keep();
      } else {
        hold.Release();
        EXPECT_FALSE(hold.Held());
        hold.Release();  // a second release does nothing
      }
    });
    EXPECT_EQ(probe.Releases, c.Releases);
    EXPECT_EQ(leaves, c.Leaves);
  }
}

}  // namespace
}  // namespace scopedrelease_test
}  // namespace kelvor
