// The lock table's ordered ranges: which overlaps conflict (same handle, exclusive,
// shared against shared), adjacent ranges, exact removal, and many ranges checked
// against the plain rule over a list of every held range.
#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "foundation/os/heldranges.h"

namespace heldranges_test {
namespace {

using namespace kelvor;

struct TProbe {
  int32_t Handle;
  int64_t Offset;
  int64_t Last;
  bool Shared;
  bool Conflicts;
};

TEST(HeldRanges, OverlapsConflictAsTheLockProtocolSays) {
  THeldRanges held;
  held.Add(1, 100, 109, false);  // exclusive
  held.Add(2, 200, 209, true);   // shared ...
  held.Add(3, 205, 214, true);   // ... overlapped by another handle's shared range
  held.Add(1, 110, 119, false);  // adjacent to its neighbour of the same handle
  const TProbe probes[] = {
      {2, 99, 99, false, false},   {2, 99, 100, false, true},  {2, 109, 109, true, true},
      {1, 100, 100, false, true},  {1, 105, 125, false, true}, {2, 120, 120, false, false},
      {2, 0, INT64_MAX, true, true},  // spans everything
      {4, 201, 201, true, false},  // shared beside two shared
      {4, 201, 201, false, true},  // exclusive against a shared
      {2, 203, 203, true, true},   // the handle's own shared range
      {2, 212, 212, true, false},  // another handle's shared range only
      {3, 199, 199, true, false},  {3, 215, 215, false, false}, {1, 209, 210, true, false},
      {1, 209, 210, false, true},
  };
  for (const TProbe& p : probes) {
    EXPECT_EQ(held.Conflicts(p.Handle, p.Offset, p.Last, p.Shared), p.Conflicts)
        << p.Handle << " [" << p.Offset << ", " << p.Last << "] shared " << p.Shared;
  }
}

TEST(HeldRanges, RemovesOnlyTheExactRangeOfItsHandle) {
  THeldRanges held;
  held.Add(1, 0, 9, false);
  held.Add(1, 10, 19, false);
  held.Add(2, 30, 39, true);
  EXPECT_FALSE(held.Remove(1, 0, 19));
  EXPECT_FALSE(held.Remove(1, 0, 4));
  EXPECT_FALSE(held.Remove(2, 0, 9));
  EXPECT_FALSE(held.Holds(1, 10, 18));
  EXPECT_TRUE(held.Holds(2, 30, 39));
  EXPECT_TRUE(held.Remove(1, 0, 9));
  EXPECT_FALSE(held.Remove(1, 0, 9));
  EXPECT_FALSE(held.Conflicts(2, 0, 9, false));
  EXPECT_TRUE(held.Conflicts(2, 9, 10, false));
  held.RemoveHandle(1);
  EXPECT_FALSE(held.Conflicts(3, 0, 29, false));
  EXPECT_TRUE(held.Remove(2, 30, 39));
  EXPECT_TRUE(held.Empty());
}

// Random ranges of three handles (one reading, two writing) taken, freed and
// dropped with their handle; every answer equals the rule applied to a list of
// everything held.
TEST(HeldRanges, ManyRangesAnswerAsTheListOfAllRanges) {
  struct TRange {
    int32_t Handle;
    int64_t Offset;
    int64_t Last;
    bool Shared;
  };
  std::vector<TRange> model;
  const auto modelConflicts = [&](int32_t AHandle, int64_t AOffset, int64_t ALast, bool AShared) {
    for (const TRange& r : model) {
      if (r.Offset <= ALast && AOffset <= r.Last && (r.Handle == AHandle || !r.Shared || !AShared))
        return true;
    }
    return false;
  };
  THeldRanges held;
  std::mt19937 random(7);
  for (int step = 0; step < 20000; ++step) {
    const int32_t handle = 1 + static_cast<int32_t>(random() % 3);
    const bool shared = handle == 1;
    const int64_t offset = random() % 5000;
    const int64_t last = offset + random() % (random() % 8 == 0 ? 200 : 4);
    const unsigned action = random() % 100;
    if (action < 60) {
      const bool conflicts = held.Conflicts(handle, offset, last, shared);
      ASSERT_EQ(conflicts, modelConflicts(handle, offset, last, shared)) << "step " << step;
      if (!conflicts) {
        held.Add(handle, offset, last, shared);
        model.push_back({handle, offset, last, shared});
      }
    } else if (action < 99) {
      if (model.empty()) continue;
      const size_t index = random() % model.size();
      const TRange r = model[index];
      ASSERT_FALSE(held.Remove(r.Handle, r.Offset, r.Last + 1));
      ASSERT_TRUE(held.Remove(r.Handle, r.Offset, r.Last));
      model.erase(model.begin() + static_cast<std::ptrdiff_t>(index));
    } else {
      held.RemoveHandle(handle);
      std::erase_if(model, [&](const TRange& R) { return R.Handle == handle; });
    }
    ASSERT_EQ(held.Empty(), model.empty());
  }
}

}  // namespace
}  // namespace heldranges_test
