// The number table of the block caches: random insertions and removals (which
// shift entries back across the end of the slot array) answer as a map does,
// and iteration visits every entry once.
#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <random>

#include "foundation/base/numbertable.h"

namespace numbertable_test {

using namespace kelvor;

TEST(NumberTable, AnswersAsAMapThroughGrowthAndRemovals) {
  TNumberTable<int32_t> table;
  std::map<int32_t, int32_t> model;
  std::mt19937 random(11);
  for (int step = 0; step < 30000; ++step) {
    // Few distinct numbers, dense and scattered, so slots collide and runs wrap.
    const int32_t number = random() % 2 ? 1 + static_cast<int32_t>(random() % 300)
                                        : static_cast<int32_t>(random() % 0x7FFFFFFF) + 1;
    if (random() % 3 != 0) {
      if (model.count(number) == 0) {
        table.Insert(number, std::make_unique<int32_t>(step));
        model[number] = step;
      }
    } else {
      std::unique_ptr<int32_t> taken = table.Take(number);
      const auto found = model.find(number);
      ASSERT_EQ(taken != nullptr, found != model.end()) << "step " << step;
      if (taken) {
        ASSERT_EQ(*taken, found->second);
        model.erase(found);
      }
    }
    ASSERT_EQ(table.size(), model.size());
    if (step % 1000 == 0) {
      for (const auto& [key, value] : model) ASSERT_TRUE(table.Find(key) && *table.Find(key) == value) << key;
      size_t visited = 0;
      for (const auto& [key, object] : table) {
        ASSERT_EQ(model.at(key), *object);
        ++visited;
      }
      ASSERT_EQ(visited, model.size());
    }
  }
  EXPECT_EQ(table.Find(0), nullptr);
  table.clear();
  EXPECT_TRUE(table.empty());
  EXPECT_EQ(table.Find(model.empty() ? 1 : model.begin()->first), nullptr);
  EXPECT_EQ(table.Take(5), nullptr);
}

}  // namespace numbertable_test
