// A cursor's range bounds: whatever keys of whatever sizes were stored and
// cleared before, each bound holds exactly its last key and zeros after it
// (the comparisons read a key's size, a restored mark copies the whole
// buffers), as if the buffer had been zeroed whole before each store.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <utility>
#include <vector>

#include "cursor/base/cursorstate.h"

namespace kelvor {
namespace rangestate_test {
namespace {

// The bounds as whole-buffer zeroing makes them.
struct TModel {
  TKeyBuffer Begin{};
  TKeyBuffer End{};
  void Store(TKeyBuffer& Buffer, const uint8_t* Key, uint16_t Size) {
    Buffer.fill(0);
    std::copy(Key, Key + Size, Buffer.begin());
  }
};

TEST(RangeStateTest, BoundsHoldTheLastKeyAndZerosWhateverCameBefore) {
  std::mt19937 random(47);
  std::vector<uint8_t> key(kMaxKeyBufferSize);
  // Sizes of the keys of small and wide indexes, the largest key among them.
  const std::vector<uint16_t> sizes{0, 1, 4, 9, 17, 260, 4106, static_cast<uint16_t>(kMaxKeyBufferSize)};
  for (int32_t round = 0; round < 20; ++round) {
    TRangeState range;
    TModel model;
    for (int32_t step = 0; step < 40; ++step) {
      const uint16_t size = sizes[random() % sizes.size()];
      for (uint16_t i = 0; i < size; ++i) key[i] = static_cast<uint8_t>(1 + random() % 255);
      switch (random() % 5) {
        case 0:
        case 1:
          range.StoreBegin(key.data(), size);
          model.Store(model.Begin, key.data(), size);
          break;
        case 2:
        case 3:
          range.StoreEnd(key.data(), size);
          model.Store(model.End, key.data(), size);
          break;
        default:
          if (random() % 2 == 0) {
            range.Clear();
            EXPECT_FALSE(range.InEffect);
            EXPECT_EQ(range.BeginSequenceNumber, 1);
            EXPECT_EQ(range.EndSequenceNumber, 0);
          } else {
            range.ClearBounds();
          }
          model.Begin.fill(0);
          model.End.fill(0);
      }
      ASSERT_TRUE(range.BeginBuffer() == model.Begin) << "round " << round << " step " << step;
      ASSERT_TRUE(range.EndBuffer() == model.End) << "round " << round << " step " << step;
      // A copy (a mark taken and restored) goes on as the original would,
      // and so does a state moved on.
      TRangeState copy = range;
      ASSERT_TRUE(copy.BeginBuffer() == model.Begin && copy.EndBuffer() == model.End);
      TRangeState moved = std::move(copy);
      ASSERT_TRUE(moved.BeginBuffer() == model.Begin && moved.EndBuffer() == model.End);
      // A copy assigned over a state with bounds of its own.
      moved = TRangeState{};
      moved.StoreBegin(key.data(), 9);
      moved = range;
      ASSERT_TRUE(moved.BeginBuffer() == model.Begin && moved.EndBuffer() == model.End);
    }
  }
}

}  // namespace
}  // namespace rangestate_test
}  // namespace kelvor
