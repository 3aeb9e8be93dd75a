// Thread spares: which spare a take finds, which one a larger block
// displaces, that each thread has its own and that they are freed when it
// ends, and that a block offered after that is refused.
#include "foundation/base/threadspares.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

namespace kelvor {
namespace threadspares_test {
namespace {

// A block that records its freeing.
struct TBlock {
  size_t Size = 0;
  bool Freed = false;
};
std::atomic<int> gFrees{0};
void FreeBlock(TBlock* Block) noexcept {
  Block->Freed = true;
  ++gFrees;
}
using TSpares = TThreadSpares<TBlock, 2, &FreeBlock>;

TEST(ThreadSpares, TakeFindsALargeEnoughSpareAndALargerBlockDisplacesTheSmallest) {
  // On a thread of its own, which starts with no spares.
  std::thread([] {
    gFrees = 0;
    TBlock small{16}, large{64}, middle{32}, tiny{8}, equal{16};
    EXPECT_EQ(TSpares::Take(1), nullptr);
    EXPECT_TRUE(TSpares::Keep(&small, small.Size));
    EXPECT_TRUE(TSpares::Keep(&large, large.Size));
    EXPECT_FALSE(TSpares::Keep(&tiny, tiny.Size)) << "every spare is larger";
    EXPECT_FALSE(TSpares::Keep(&equal, equal.Size)) << "none is smaller";
    EXPECT_TRUE(TSpares::Keep(&middle, middle.Size));
    EXPECT_TRUE(small.Freed) << "the smallest spare made room";
    EXPECT_EQ(gFrees, 1);
    EXPECT_EQ(TSpares::Count(), 2U);
    EXPECT_EQ(TSpares::Take(65), nullptr);
    EXPECT_EQ(TSpares::Take(33), &large);
    EXPECT_EQ(TSpares::Take(33), nullptr);
    std::thread([&] {
      EXPECT_EQ(TSpares::Count(), 0U) << "another thread's spares are its own";
      EXPECT_EQ(TSpares::Take(1), nullptr);
    }).join();
    EXPECT_EQ(TSpares::Take(20), &middle);
    EXPECT_EQ(TSpares::Count(), 0U);
    EXPECT_FALSE(middle.Freed);
    EXPECT_FALSE(large.Freed);
  }).join();
}

// Offers a block when the thread's objects are destroyed: made before the
// spares' reaper, it goes after it.
struct TLateOffer {
  TBlock* Block = nullptr;
  bool* Kept = nullptr;
  ~TLateOffer() {
    if (Block != nullptr) *Kept = TSpares::Keep(Block, Block->Size);
  }
};

TEST(ThreadSpares, AThreadsSparesAreFreedAtItsEndAndLaterOffersRefused) {
  gFrees = 0;
  TBlock first{16}, second{32}, late{64};
  bool lateKept = true;
  std::thread([&] {
    thread_local TLateOffer offer;
    offer.Block = &late;
    offer.Kept = &lateKept;
    EXPECT_TRUE(TSpares::Keep(&first, first.Size));
    EXPECT_TRUE(TSpares::Keep(&second, second.Size));
  }).join();
  EXPECT_TRUE(first.Freed);
  EXPECT_TRUE(second.Freed);
  EXPECT_FALSE(lateKept);
  EXPECT_FALSE(late.Freed) << "the caller frees a refused block";
  EXPECT_EQ(gFrees, 2);
}

}  // namespace
}  // namespace threadspares_test
}  // namespace kelvor
