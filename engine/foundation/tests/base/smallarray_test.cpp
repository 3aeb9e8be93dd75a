// Small array: entries come back in order side by side, within the room
// kept in place and beyond it.
#include "foundation/base/smallarray.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace kelvor {
namespace smallarray_test {
namespace {

TEST(SmallArray, EntriesComeBackInOrderSideBySide) {
  for (size_t count : {0u, 1u, 3u, 4u, 9u}) {
    SCOPED_TRACE(count);
    TSmallArray<std::string, 3> array(count);
    for (size_t i = 0; i < count; ++i) array.Add(std::string(i + 1, 'x'));
    ASSERT_EQ(array.Count(), count);
    const std::string* data = array.Data();
    for (size_t i = 0; i < count; ++i) {
      EXPECT_EQ(data[i], std::string(i + 1, 'x'));
      EXPECT_EQ(&array[i], data + i);
    }
    const bool inPlace = reinterpret_cast<const char*>(data) >= reinterpret_cast<const char*>(&array) &&
                         reinterpret_cast<const char*>(data) < reinterpret_cast<const char*>(&array + 1);
    EXPECT_EQ(inPlace, count <= 3);
  }
}

// Entries that own something are ended with the array.
TEST(SmallArray, OwnedEntriesEndWithTheArray) {
  auto shared = std::make_shared<int>(7);
  {
    TSmallArray<std::shared_ptr<int>, 2> few(2), many(5);
    few.Add(shared);
    for (int i = 0; i < 5; ++i) many.Add(shared);
    EXPECT_EQ(shared.use_count(), 7);
  }
  EXPECT_EQ(shared.use_count(), 1);
}

}  // namespace
}  // namespace smallarray_test
}  // namespace kelvor
