// Record bit sets: the documented edge cases, then every operation against a
// plain reference set on random sizes and contents.
#include "foundation/base/databitmap.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <random>
#include <stdexcept>
#include <vector>

namespace kelvor {
namespace databitmap_test {
namespace {

TEST(DataBitmapTest, NewBitmapIsEmpty) {
  TDataBitmap bits;
  EXPECT_EQ(bits.BitCount(), 0);
  EXPECT_EQ(bits.BufferSize(), 0);
  // Bits are numbered from 1 and a scan starts beside the value passed in, so 0 asks for the first
  // bit. On an empty set even that finds nothing, and there is no word whose unused bits could
  // count as clear.
  int32_t value = 0;
  EXPECT_FALSE(bits.NextBitSet(value));
  EXPECT_FALSE(bits.NextBitClear(value));
  value = 1;
  EXPECT_FALSE(bits.PriorBitSet(value));
  EXPECT_EQ(bits.TotalBitsSet(), 0);
}

TEST(DataBitmapTest, PartialLastWordKeepsBitsAboveTheCountClear) {
  TDataBitmap bits;
  // Forty bits need two 32-bit words: 32 bits in the first and 8 in the second, with 64 bits or 8
  // bytes allocated.
  bits.SetBitCount(40);
  EXPECT_EQ(bits.NumOfWords(), 2);
  EXPECT_EQ(bits.EdgeBits(), 8);
  EXPECT_EQ(bits.AllocatedBits(), 64);
  EXPECT_EQ(bits.BufferSize(), 8);
  bits.SetBits();
  EXPECT_EQ(bits.TotalBitsSet(), 40);
  bits.NotBits();
  EXPECT_EQ(bits.TotalBitsSet(), 0);
  // Sets all 40 bits again by inverting the empty set. If the inversion also set the 24 unused
  // bits of the last word, growing to 64 would show 64 bits instead of 40.
  bits.NotBits();
  bits.SetBitCount(64);  // growing shows the unused bits of the old last word clear
  EXPECT_EQ(bits.TotalBitsSet(), 40);
}

TEST(DataBitmapTest, ShrinkClearsBitsAboveTheNewCountAndKeepsTheBuffer) {
  TDataBitmap bits;
  bits.SetBitCount(64);
  for (int32_t n : {5, 20, 60}) bits.SetBit(n);
  // Bits 20 and 60 fall away and 5 stays. The buffer keeps its 8 bytes, so the dropped bits must
  // be cleared in it, or growing back to 64 would bring them up again.
  bits.SetBitCount(10);
  EXPECT_EQ(bits.BufferSize(), 8);
  EXPECT_EQ(bits.TotalBitsSet(), 1);
  EXPECT_TRUE(bits.BitSet(5));
  bits.SetBitCount(64);
  int32_t value = 10;
  EXPECT_FALSE(bits.NextBitSet(value));
  EXPECT_EQ(bits.TotalBitsSet(), 1);

  // Count 0 is the one shrink here that gives the buffer back.
  bits.SetBitCount(0);
  EXPECT_EQ(bits.BufferSize(), 0);
  bits.SetBitCount(64);
  EXPECT_EQ(bits.TotalBitsSet(), 0);
}

TEST(DataBitmapTest, CountingScansOverASparseSet) {
  TDataBitmap bits;
  bits.SetBitCount(10);
  for (int32_t n : {2, 5, 9}) bits.SetBit(n);
  int32_t value = 0;
  // The second argument says how many set bits to move on: from 0, the third of 2, 5 and 9 is 9.
  // Going down from 10, the second is 5.
  EXPECT_TRUE(bits.NextBitsSet(value, 3));
  EXPECT_EQ(value, 9);
  value = 10;
  EXPECT_TRUE(bits.PriorBitsSet(value, 2));
  EXPECT_EQ(value, 5);
  value = 9;
  // No bit is set above 9, so the scan fails and leaves the value alone; a caller can go on using
  // its position after a false.
  EXPECT_FALSE(bits.NextBitsSet(value, 1));
  EXPECT_EQ(value, 9);
  value = 11;  // BitCount + 1 asks for the last
  EXPECT_TRUE(bits.PriorBitSet(value));
  EXPECT_EQ(value, 9);
}

TEST(DataBitmapTest, FullWordsAreCountedWhole) {
  TDataBitmap bits;
  bits.SetBitCount(96);
  bits.SetBits();
  int32_t value = 0;
  // The first two words account for 64 bits and the third supplies the remaining 6, which ends at
  // bit 70. Downwards from 97 the 70 bits are 96 to 27.
  EXPECT_TRUE(bits.NextBitsSet(value, 70));
  EXPECT_EQ(value, 70);
  value = 97;
  EXPECT_TRUE(bits.PriorBitsSet(value, 70));
  EXPECT_EQ(value, 27);
  value = 0;
  EXPECT_FALSE(bits.NextBitsSet(value, 97));
  EXPECT_EQ(value, 0);
}

TEST(DataBitmapTest, NextBitClearFindsTheUnusedBitsOfAPartialLastWord) {
  TDataBitmap bits;
  bits.SetBitCount(40);
  bits.SetBits();
  int32_t value = 39;
  // Bit 40 is set, so the next clear one is 41, already beyond the count. The unused bits 41 to 64
  // are 24 in number: asking for 24 ends at 64, asking for 25 fails.
  EXPECT_TRUE(bits.NextBitClear(value));
  EXPECT_EQ(value, 41);
  value = 39;
  EXPECT_TRUE(bits.NextBitsClear(value, 24));
  EXPECT_EQ(value, 64);
  value = 39;
  EXPECT_FALSE(bits.NextBitsClear(value, 25));  // never beyond the last word
  EXPECT_EQ(value, 39);

  bits.SetBitCount(64);
  bits.SetBits();
  value = 63;
  EXPECT_FALSE(bits.NextBitClear(value));  // a full last word has no spare bits
}

TEST(DataBitmapTest, ArgumentsOutsideTheSetChangeNothing) {
  TDataBitmap bits;
  bits.SetBitCount(40);
  // 41 and 64 lie above the count but inside the allocated 64 bits. Setting them must leave no
  // trace, which the later growth to 64 would reveal.
  for (int32_t n : {0, -1, INT_MIN, 41, 64, 65, INT_MAX}) {
    bits.SetBit(n);
    EXPECT_FALSE(bits.BitSet(n)) << n;
    bits.ClearBit(n);
  }
  EXPECT_EQ(bits.TotalBitsSet(), 0);
  bits.SetBitCount(64);
  EXPECT_EQ(bits.TotalBitsSet(), 0);

  bits.SetBit(1);
  bits.SetBit(64);
  // A start below the set acts like 0 and finds bit 1; INT_MAX going down acts like the position
  // after the last bit. Neither may overflow while stepping to its neighbour.
  int32_t value = INT_MIN;
  EXPECT_TRUE(bits.NextBitSet(value));
  EXPECT_EQ(value, 1);
  value = INT_MAX;
  EXPECT_FALSE(bits.NextBitSet(value));
  EXPECT_FALSE(bits.NextBitClear(value));
  EXPECT_TRUE(bits.PriorBitSet(value));
  EXPECT_EQ(value, 64);
  // A count of zero or less is refused in both directions, and the position stays at 5.
  value = 5;
  EXPECT_FALSE(bits.NextBitsSet(value, 0));
  EXPECT_FALSE(bits.PriorBitsSet(value, -3));
  EXPECT_EQ(value, 5);

  EXPECT_THROW(bits.SetBitCount(-1), std::invalid_argument);
  // The refused counts must leave the set as it was, so the old count of 64 still stands
  // afterwards.
  EXPECT_THROW(bits.SetBitCount(INT_MAX), std::invalid_argument);
  EXPECT_EQ(bits.BitCount(), 64);
}

TEST(DataBitmapTest, CombiningWithASmallerSourceTakesItsMissingBitsAsClear) {
  TDataBitmap small, big;
  small.SetBitCount(33);
  small.SetBits();
  big.SetBitCount(100);
  big.SetBits();
  // The source lacks bits 34 to 100, which therefore become clear, leaving 33. XOR with the same
  // 33 gives none, and bit 100 together with the 33 then gives 34.
  big.AndBits(small);
  EXPECT_EQ(big.TotalBitsSet(), 33);
  big.XorBits(small);
  EXPECT_EQ(big.TotalBitsSet(), 0);
  big.SetBit(100);
  big.OrBits(small);
  EXPECT_EQ(big.TotalBitsSet(), 34);

  // A larger source reaches no bit above this set's count.
  small.ClearBits();
  small.OrBits(big);
  EXPECT_EQ(small.TotalBitsSet(), 33);
  small.XorBits(big);
  EXPECT_EQ(small.TotalBitsSet(), 0);
  // Growing to 64 would show bit 100 or another stray bit of the larger source if the combinations
  // had written above bit 33.
  small.SetBitCount(64);
  EXPECT_EQ(small.TotalBitsSet(), 0);
}

// ---- Random operations against a reference model ----

// The reference: bit n lives at index n; index 0 is unused.
struct TModel {
  // Starts with the unused entry for index 0, so an empty model already has one element and
  // Count() gives 0.
  std::vector<bool> bits{false};

  int32_t Count() const { return static_cast<int32_t>(bits.size()) - 1; }
  void Resize(int32_t ACount) { bits.resize(static_cast<size_t>(ACount) + 1, false); }
  // Numbers outside the set read as clear, which lets the combining cases ask a smaller source for
  // any bit.
  bool Get(int64_t N) const { return N >= 1 && N <= Count() && bits[static_cast<size_t>(N)]; }

  bool NextSet(int32_t& Value, int32_t Num) const {
    // The sum is taken in 64 bits because a start of INT_MAX would overflow in 32. A start at or
    // beyond the last bit finds nothing.
    if (Num < 1 || int64_t{Value} + 1 > Count()) return false;
    int32_t seen = 0;
    for (int64_t n = std::max(Value, 0) + 1; n <= Count(); ++n)
      if (Get(n) && ++seen == Num) return Value = static_cast<int32_t>(n), true;
    return false;
  }
  // Clear bits run to the end of the last 32-bit word.
  bool NextClear(int32_t& Value, int32_t Num) const {
    // Refuses by the count and not by the end of the word: in a set of 40, a start at 39 can reach
    // the clear bits 41 to 64, while a start at 40 finds none.
    if (Num < 1 || int64_t{Value} + 1 > Count()) return false;
    // Rounds the count up to whole words: 40 gives 71 / 32 = 2 words, so the end is 64. A count of
    // 64 stays 64.
    const int64_t end = (Count() + 31) / 32 * 32;
    int32_t seen = 0;
    for (int64_t n = std::max(Value, 0) + 1; n <= end; ++n)
      if (!Get(n) && ++seen == Num) return Value = static_cast<int32_t>(n), true;
    return false;
  }
  bool PriorSet(int32_t& Value, int32_t Num) const {
    // Returning for values up to 1 also keeps Value - 1 below from overflowing at INT_MIN. A start
    // above the set is then brought down to the last bit.
    if (Num < 1 || Value <= 1) return false;
    int32_t seen = 0;
    for (int64_t n = std::min(Value - 1, Count()); n >= 1; --n)
      if (Get(n) && ++seen == Num) return Value = static_cast<int32_t>(n), true;
    return false;
  }
  int32_t Total() const {
    int32_t total = 0;
    for (int32_t n = 1; n <= Count(); ++n) total += Get(n);
    return total;
  }
};

// Draws sizes, contents and number lists from a single seeded generator, so the seed fixes the
// whole sequence. Adding, removing or reordering a draw changes everything that follows for that
// seed.
class TRandomSets {
 public:
  // Large: counts around the smallest that may keep a list, and few bits
  // now and then, so both forms and the changes between them occur.
  explicit TRandomSets(uint32_t Seed, bool Large = false) : FRandom(Seed), FLarge(Large) {}

  int32_t Uniform(int32_t Low, int32_t High) { return std::uniform_int_distribution<int32_t>(Low, High)(FRandom); }

  int32_t RandomCount() {
    if (FLarge) {
      constexpr int32_t min = TDataBitmap::kSparseMinBits;
      switch (Uniform(0, 5)) {
        // Gives 0 about half the time and otherwise 1 to 70, so a large set also drops to a tiny
        // one and loses its list form.
        case 0: return Uniform(0, 1) * Uniform(1, 70);
        case 1: return min + Uniform(-40, 40);
        default: return Uniform(min, 3 * min);
      }
    }
    // Mostly word edges and small sets, sometimes several words.
    switch (Uniform(0, 3)) {
      // Lands on a word edge or one beside it, for example 63, 64 or 65. With 0 words it can come
      // out as -1, which is why the callers raise the result to at least 0.
      case 0: return 32 * Uniform(0, 6) + Uniform(-1, 1) * (Uniform(0, 1));
      case 1: return Uniform(0, 40);
      default: return Uniform(0, 300);
    }
  }

  // Fills with runs so that empty and full words occur; on large sets also
  // with a few bits alone.
  void Fill(TDataBitmap& Bits, TModel& Model) {
    if (FLarge && Uniform(0, 1) == 0) {
      Bits.ClearBits();
      std::fill(Model.bits.begin(), Model.bits.end(), false);
      // Draws up to one number per 24 bits, about 2666 for 64000. That reaches past the 2000 bits
      // the last test finds as the list's limit at this size, so both forms come up.
      for (int32_t k = Uniform(0, Model.Count() / 24); k > 0; --k) {
        const int32_t n = Uniform(1, std::max(1, Model.Count()));
        Bits.SetBit(n);
        if (n <= Model.Count()) Model.bits[static_cast<size_t>(n)] = true;
      }
      return;
    }
    const int density = Uniform(0, 4);
    // The inner loop moves n on, so the outer one has no step of its own. Each pass handles one
    // run of up to 70 bits, enough to cover a whole word.
    for (int32_t n = 1; n <= Model.Count();) {
      const int32_t run = Uniform(1, 70);
      const bool on = Uniform(0, 4) < density;
      for (int32_t end = std::min(Model.Count(), n + run - 1); n <= end; ++n) {
        // One bit in sixteen on average goes against its run, which breaks up words that would
        // otherwise be full or empty.
        Model.bits[static_cast<size_t>(n)] = on ^ (Uniform(0, 15) == 0);
        if (Model.bits[static_cast<size_t>(n)]) Bits.SetBit(n); else Bits.ClearBit(n);
      }
    }
  }

  // Numbers to set or clear in one call: in any order, repeated, some
  // outside the set.
  std::vector<int32_t> Numbers(int32_t Count) {
    std::vector<int32_t> numbers;
    for (int32_t k = Uniform(0, Count / 20 + 3); k > 0; --k) numbers.push_back(Uniform(-2, Count + 2));
    // Repeats the first number at the end, so that a batch often holds a duplicate; setting or
    // clearing twice must count once.
    if (!numbers.empty() && Uniform(0, 1) == 0) numbers.push_back(numbers.front());
    return numbers;
  }

 private:
  std::mt19937 FRandom;
  bool FLarge;
};

void ExpectSame(const TDataBitmap& Bits, const TModel& Model, int Step) {
  ASSERT_EQ(Bits.BitCount(), Model.Count()) << "step " << Step;
  // Goes 33 bits past the count, so the unused part of the last word and the start of the next
  // must read as clear, as must bit 0.
  for (int32_t n = 0; n <= Model.Count() + 33; ++n) ASSERT_EQ(Bits.BitSet(n), Model.Get(n)) << "bit " << n << " step " << Step;
  ASSERT_EQ(Bits.TotalBitsSet(), Model.Total()) << "step " << Step;
}

// Seeds runs of Steps random operations each on sets of the sizes Large
// chooses (see TRandomSets), every result checked against the model.
void RunRandomOperations(uint32_t Seeds, int Steps, bool Large) {
  for (uint32_t seed = 1; seed <= Seeds; ++seed) {
    TRandomSets random(seed, Large);
    TDataBitmap bits, source;
    TModel model, sourceModel;
    for (int step = 0; step < Steps; ++step) {
      // Taken before the operation, since the bit-by-bit updates of the model below work on the
      // size the set has now.
      const int32_t count = model.Count();
      switch (random.Uniform(0, 14)) {
        case 0: {
          const int32_t n = std::max(0, random.RandomCount());
          bits.SetBitCount(n);
          model.Resize(n);
          break;
        }
        case 1: random.Fill(bits, model); break;
        case 2: {
          const int32_t n = random.Uniform(-2, count + 2);
          bits.SetBit(n);
          if (n >= 1 && n <= count) model.bits[static_cast<size_t>(n)] = true;
          break;
        }
        case 3: {
          const int32_t n = random.Uniform(-2, count + 2);
          bits.ClearBit(n);
          if (n >= 1 && n <= count) model.bits[static_cast<size_t>(n)] = false;
          break;
        }
        case 4: case 5: case 6: {
          // Scans from every kind of start, with counts that reach past full words.
          for (int probe = 0; probe < 20; ++probe) {
            const int32_t start = random.Uniform(-2, count + 34);
            // Half of the scans ask for 0 to 3 bits, the others for up to 120, which can span more
            // than three full words. Zero has to be refused.
            const int32_t num = random.Uniform(0, 1) ? random.Uniform(0, 3) : random.Uniform(1, 120);
            int32_t got = start, want = start;
            ASSERT_EQ(bits.NextBitsSet(got, num), model.NextSet(want, num)) << start << "," << num;
            ASSERT_EQ(got, want) << "next set from " << start << " num " << num;
            // Both values start equal, and a failed scan must leave them so; the comparison after
            // each scan therefore also catches a position changed on failure.
            got = want = start;
            ASSERT_EQ(bits.NextBitsClear(got, num), model.NextClear(want, num)) << start << "," << num;
            ASSERT_EQ(got, want) << "next clear from " << start << " num " << num;
            got = want = start;
            ASSERT_EQ(bits.PriorBitsSet(got, num), model.PriorSet(want, num)) << start << "," << num;
            ASSERT_EQ(got, want) << "prior set from " << start << " num " << num;
            // A walk's look ahead: the next few set bits either way, as
            // single steps would find them one by one.
            for (const bool forward : {true, false}) {
              int32_t ahead[5] = {};
              // Fills the array with the bits found and returns their number. The model steps one
              // bit at a time from the same start, so order, values and an early end are all
              // checked.
              const int32_t found = bits.SetBitsBeyond(start, forward, ahead, 5);
              int32_t at = start;
              int32_t steps = 0;
              while (steps < 5 && (forward ? model.NextSet(at, 1) : model.PriorSet(at, 1))) {
                ASSERT_EQ(ahead[steps], at) << "from " << start << (forward ? " up" : " down") << " step " << steps;
                ++steps;
              }
              ASSERT_EQ(found, steps) << "from " << start << (forward ? " up" : " down");
            }
          }
          break;
        }
        case 7: {
          // The source changes only here and keeps its contents for later steps, so its size is
          // unrelated to that of the set it is combined with.
          const int32_t n = std::max(0, random.RandomCount());
          source.SetBitCount(n);
          sourceModel.Resize(n);
          random.Fill(source, sourceModel);
          break;
        }
        case 8: case 9: case 10: {
          const int how = random.Uniform(0, 2);
          if (how == 0) bits.AndBits(source);
          if (how == 1) bits.OrBits(source);
          if (how == 2) bits.XorBits(source);
          // Runs over the target's bits only: combining does not change the count, and source bits
          // above it are left out.
          for (int32_t n = 1; n <= count; ++n) {
            const bool a = model.Get(n), b = sourceModel.Get(n);
            model.bits[static_cast<size_t>(n)] = how == 0 ? (a && b) : how == 1 ? (a || b) : (a != b);
          }
          break;
        }
        case 11: {
          const int how = random.Uniform(0, 2);
          if (how == 0) bits.NotBits();
          if (how == 1) bits.ClearBits();
          if (how == 2) bits.SetBits();
          for (int32_t n = 1; n <= count; ++n)
            model.bits[static_cast<size_t>(n)] = how == 0 ? !model.Get(n) : how == 2;
          break;
        }
        case 12: {
          bits.Assign(source);
          // Assigning takes over the count as well as the bits, so the model is replaced whole.
          model = sourceModel;
          break;
        }
        case 13: {
          std::vector<int32_t> numbers = random.Numbers(count);
          const bool set = random.Uniform(0, 1) == 0;
          if (set) bits.SetBitsOf(numbers); else bits.ClearBitsOf(numbers);
          for (const int32_t n : numbers) {
            if (n >= 1 && n <= count) model.bits[static_cast<size_t>(n)] = set;
          }
          break;
        }
        default: {
          // Self-combinations.
          bits.AndBits(bits);
          // Combining a set with itself by AND or OR, or assigning it to itself, must change
          // nothing, so the model is left alone. Only XOR empties it. Source and target are the
          // same storage here.
          bits.OrBits(bits);
          bits.Assign(bits);
          if (random.Uniform(0, 3) == 0) {
            bits.XorBits(bits);
            for (int32_t n = 1; n <= count; ++n) model.bits[static_cast<size_t>(n)] = false;
          }
          break;
        }
      }
      ExpectSame(bits, model, step);
      // A failed assertion inside ExpectSame leaves only that function. Without this check the run
      // would go on with a set that no longer matches its model.
      if (::testing::Test::HasFatalFailure()) return;
    }
    // Growing at the end shows only clear bits above the old count.
    const int32_t before = model.Total();
    bits.SetBitCount(model.Count() + 100);
    EXPECT_EQ(bits.TotalBitsSet(), before) << "seed " << seed;
  }
}

TEST(DataBitmapTest, MatchesAReferenceSetUnderRandomOperations) { RunRandomOperations(40, 150, false); }

TEST(DataBitmapTest, LargeSetsMatchTheReferenceInBothForms) { RunRandomOperations(16, 120, true); }

TEST(DataBitmapTest, FewBitsOfALargeSetAreKeptAsAListUntilTheyGrow) {
  TDataBitmap bits;
  bits.SetBitCount(64000);
  EXPECT_TRUE(bits.Sparse());
  EXPECT_EQ(bits.BufferSize(), 0);
  // The numbers 64000, 63968 and so on down to 32 are 2000 multiples of 32, added from the top so
  // that each goes before those already there.
  for (int32_t n = 64000; n >= 1; n -= 32) bits.SetBit(n);  // 2000: the list's limit
  EXPECT_TRUE(bits.Sparse());
  // Bit 7 is not a multiple of 32 and so is the 2001st bit. It pushes the set into words, and
  // 64000 bits take 8000 bytes.
  bits.SetBit(7);
  EXPECT_FALSE(bits.Sparse());
  EXPECT_EQ(bits.BufferSize(), 8000);
  EXPECT_EQ(bits.TotalBitsSet(), 2001);
  // Narrowed by a small set, it keeps the few bits left as a list again.
  TDataBitmap few;
  few.SetBitCount(64000);
  few.SetBit(7);
  few.SetBit(8);
  // The large set holds 7 but not 8, so one bit remains and the list form returns.
  bits.AndBits(few);
  EXPECT_TRUE(bits.Sparse());
  EXPECT_EQ(bits.TotalBitsSet(), 1);
  // Inverting leaves 63999 bits set, far too many for a list, so the set must change form in the
  // same call.
  bits.NotBits();
  EXPECT_FALSE(bits.Sparse());
  EXPECT_EQ(bits.TotalBitsSet(), 63999);
  bits.ClearBits();
  EXPECT_TRUE(bits.Sparse());
  // Below the smallest count for a list the set is words again.
  few.SetBitCount(100);
  // The change from list to words has to carry bits 7 and 8 along.
  EXPECT_FALSE(few.Sparse());
  EXPECT_TRUE(few.BitSet(7) && few.BitSet(8));
  EXPECT_EQ(few.TotalBitsSet(), 2);
}

}  // namespace
}  // namespace databitmap_test
}  // namespace kelvor
