// Small list: entries past the ones kept in place come back in the order
// they were added, and each stays where it was put.
#include "foundation/base/smalllist.h"

#include <gtest/gtest.h>

#include <string>

namespace kelvor {
namespace smalllist_test {
namespace {

TEST(SmallList, EntriesComeBackInOrderInPlaceAndBeyond) {
  for (size_t count : {0u, 1u, 2u, 3u, 7u}) {
    SCOPED_TRACE(count);
    TSmallList<std::string, 2> list;
    for (size_t i = 0; i < count; ++i) list.Add(std::string(i + 1, 'x'));
    ASSERT_EQ(list.Count(), count);
    EXPECT_EQ(list.Empty(), count == 0);
    for (size_t i = 0; i < count; ++i) EXPECT_EQ(list.At(i), std::string(i + 1, 'x'));
    if (count > 2) {
      list.At(0) += "a";
      list.At(count - 1) += "b";
      EXPECT_EQ(list.At(0), "xa");
      EXPECT_EQ(list.At(count - 1), std::string(count, 'x') + "b");
    }
  }
}

}  // namespace
}  // namespace smalllist_test
}  // namespace kelvor
