// The block directory of the block caches: random names and removals, dense
// within a leaf, across leaves and far apart, answer as a map does.
#include <gtest/gtest.h>

#include <climits>
#include <map>
#include <random>
#include <vector>

#include "foundation/base/blockdirectory.h"

namespace blockdirectory_test {

using namespace kelvor;

TEST(BlockDirectory, AnswersAsAMapThroughNamesAndRemovals) {
  TBlockDirectory<int32_t> directory;
  std::map<int32_t, int32_t> model;  // number -> index into objects
  std::vector<int32_t> objects(20000);
  std::mt19937 random(5);
  for (int32_t step = 0; step < 20000; ++step) {
    objects[static_cast<size_t>(step)] = step;
    const int32_t number = random() % 4 ? 1 + static_cast<int32_t>(random() % 700)
                                        : 1 + static_cast<int32_t>(random() % (1 << 24));
    if (random() % 3 != 0) {
      if (model.count(number) == 0) {
        directory.Set(number, &objects[static_cast<size_t>(step)]);
        model[number] = step;
      }
    } else {
      directory.Remove(number);
      model.erase(number);
    }
    ASSERT_EQ(directory.size(), model.size());
    if (step % 1000 == 0) {
      for (int32_t probe = 1; probe <= 800; ++probe) {
        const auto found = model.find(probe);
        const int32_t* object = directory.Find(probe);
        ASSERT_EQ(object != nullptr, found != model.end()) << probe;
        if (object != nullptr) {
          ASSERT_EQ(*object, found->second);
        }
      }
      for (const auto& [key, value] : model) ASSERT_EQ(*directory.Find(key), value) << key;
    }
  }
  // Numbers beyond every leaf name nothing, and removing them changes nothing.
  EXPECT_EQ(directory.Find(INT_MAX), nullptr);
  directory.Remove(INT_MAX);
  EXPECT_EQ(directory.size(), model.size());
  directory.clear();
  EXPECT_EQ(directory.size(), 0u);
  EXPECT_EQ(directory.Find(model.begin()->first), nullptr);
}

// A clear keeps its first leaf for the next fill: what it named is gone all
// the same, and names within and beyond it work again.
TEST(BlockDirectory, ClearNamesNothingAndFillsAgain) {
  TBlockDirectory<int32_t> directory;
  std::vector<int32_t> objects(600);
  for (int32_t number = 1; number <= 600; ++number)
    directory.Set(number, &objects[static_cast<size_t>(number - 1)]);
  for (int32_t round = 0; round < 2; ++round) {
    directory.clear();
    EXPECT_EQ(directory.size(), 0u);
    for (int32_t number = 1; number <= 600; ++number) ASSERT_EQ(directory.Find(number), nullptr) << number;
    int32_t visited = 0;
    directory.ForEachInOrder([&](int32_t*) { ++visited; });
    EXPECT_EQ(visited, 0);
    directory.Set(7, &objects[0]);
    directory.Set(300, &objects[1]);
    EXPECT_EQ(directory.Find(7), &objects[0]);
    EXPECT_EQ(directory.Find(300), &objects[1]);
    EXPECT_EQ(directory.size(), 2u);
    directory.Remove(7);
    EXPECT_EQ(directory.Find(7), nullptr);
    directory.Set(7, &objects[2]);
    EXPECT_EQ(directory.Find(7), &objects[2]);
  }
}

}  // namespace blockdirectory_test
