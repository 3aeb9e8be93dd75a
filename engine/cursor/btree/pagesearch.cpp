// Searches inside one B-tree page.
#include "cursor/btree/pagesearch.h"

#include <algorithm>
#include <bit>
#include <cstdint>

#include "foundation/base/unaligned.h"

namespace kelvor {

int32_t TPageSearch::EntriesOf(const TPage& Page) const {
  const int32_t count = Page.NumberOfKeys();
  if (count == 0 || Page.IsRaw()) FContext.Access.RaiseIndexCorrupt();
  return count;
}

namespace {

// The first Length (1 to 8) bytes at Bytes as a number that orders as the
// bytes do.
uint64_t LeadingBytes(const uint8_t* Bytes, int32_t Length) {
  uint64_t value = 0;
  for (int32_t i = 0; i < Length; ++i) value = (value << 8) | Bytes[i];
  return value;
}

// The same for an entry's key: an entry holds its key and 10 bytes more
// (record number and counts), so 8 bytes are read at once and the rest
// shifted out.
uint64_t LeadingEntryBytes(const uint8_t* Entry, int32_t Length) {
  uint64_t word = LoadUnaligned<uint64_t>(Entry);
  if constexpr (std::endian::native == std::endian::little) word = __builtin_bswap64(word);
  return word >> (64 - 8 * Length);
}

}  // namespace

TPageSearch::TBisect TPageSearch::Bisect(const TPage& Page, const uint8_t* Key, int32_t Length) const {
  int32_t low = 1;
  int32_t high = EntriesOf(Page);
  // Every position the search visits lies within the one checked here.
  Page.GetKey(high);
  // Short keys that compare as bytes (integer keys) compare as numbers.
  const bool numeric = Length > 0 && Length <= 8 && FContext.Comparer.PlainBytes();
  const uint64_t wanted = numeric ? LeadingBytes(Key, Length) : 0;
  TBisect result;
  while (low <= high) {
    const int32_t middle = low + (high - low) / 2;
    int order;
    if (numeric) {
      const uint64_t entry = LeadingEntryBytes(Page.KeyAt(middle), Length);
      order = (entry > wanted) - (entry < wanted);
    } else {
      order = FContext.Comparer.Compare(Page.KeyAt(middle), Key, Length);
    }
    if (order == 0) {
      result.Found = true;
      result.Pos = middle;
      return result;
    }
    if (order < 0)
      low = middle + 1;
    else
      high = middle - 1;
  }
  result.LastBelow = high;
  result.FirstAbove = low;
  return result;
}

bool TPageSearch::SearchPage(const TPage& Page, const uint8_t* Key, int32_t Length, int32_t& Pos) const {
  const TBisect found = Bisect(Page, Key, Length);
  if (found.Found) {
    Pos = found.Pos;
    return Page.IsLeaf();
  }
  Pos = std::max(found.LastBelow, 1);
  return false;
}

bool TPageSearch::SearchPageCounting(const TPage& Page, const uint8_t* Key, bool Nearest, int32_t& Pos,
                                     int64_t& SequenceNumber) const {
  const TBisect found = Bisect(Page, Key, FContext.KeySize());
  if (found.Found) {
    Pos = found.Pos;
  } else if (Nearest && Page.IsLeaf()) {
    Pos = std::min<int32_t>(found.FirstAbove, Page.NumberOfKeys());
  } else {
    Pos = std::max(found.LastBelow, 1);
  }
  SequenceNumber += Page.GetPageKeyCount(Pos);
  return found.Found;
}

// Walks from the first entry. On a leaf: an entry above EndKey steps back one
// entry (unless at the first) and ends the walk; an equal entry is found; an
// entry above Key ends the walk there with Nearest, else one entry back
// (unless at the first); an entry below Key moves on, or ends the walk at
// the last entry. On root and internal pages the same without "found",
// moving over the lower-key counts; an equal separator ends the walk there
// and an entry above Key always steps back (unless at the first).
bool TPageSearch::SearchPageForSeek(const TPage& Page, const uint8_t* Key, bool Nearest, int32_t& Pos,
                                    int64_t& SequenceNumber, const uint8_t* EndKey) const {
  const int32_t count = EntriesOf(Page);
  const bool leaf = Page.IsLeaf();
  const auto stepBack = [&] {
    if (Pos > 1) {
      --Pos;
      SequenceNumber -= Page.GetLowerKeyCount(Pos);
    }
  };
  Pos = 1;
  for (;;) {
    if (CompareEntry(Page, Pos, EndKey) > 0) {
      stepBack();
      return false;
    }
    const int order = CompareEntry(Page, Pos, Key);
    if (order == 0) return leaf;
    if (order > 0) {
      if (!leaf || !Nearest) stepBack();
      return false;
    }
    if (Pos >= count) return false;
    SequenceNumber += Page.GetLowerKeyCount(Pos);
    ++Pos;
  }
}

bool TPageSearch::SearchPageBySequence(const TPage& Page, int64_t Target, int64_t RangeBegin,
                                       int64_t RangeEnd, int32_t& Pos, int64_t& SequenceNumber,
                                       bool& PastEnd) const {
  const int32_t count = EntriesOf(Page);
  const int64_t begin = RangeBegin;
  const int64_t end = RangeEnd;
  const auto stepBack = [&] {
    if (Pos > 1) {
      --Pos;
      SequenceNumber -= Page.GetLowerKeyCount(Pos);
    }
  };
  PastEnd = false;
  Pos = 1;
  for (;;) {
    const int64_t relative = SequenceNumber - begin + 1;
    if (SequenceNumber > end) {
      stepBack();
      if (Page.IsLeaf()) PastEnd = true;
      return false;
    }
    if (Target < relative) {
      stepBack();
      return false;
    }
    if (Target == relative) return true;
    if (Pos >= count) return false;
    SequenceNumber += Page.GetLowerKeyCount(Pos);
    ++Pos;
  }
}

void TPageSearch::FirstEntryOfPage(const TPage& Page, int64_t&, int32_t& Pos) const {
  EntriesOf(Page);
  Pos = 1;
}

void TPageSearch::LastEntryOfPage(const TPage& Page, int64_t& SequenceNumber, int32_t& Pos) const {
  Pos = EntriesOf(Page);
  SequenceNumber += Page.GetPageKeyCount(Pos);
}

void TPageSearch::LowBoundWithCount(const TPage& Page, int64_t& SequenceNumber, const uint8_t* Key,
                                    int32_t& Pos) const {
  SearchPageLowBound(Page, Pos, Key);
  SequenceNumber += Page.GetPageKeyCount(Pos);
}

void TPageSearch::HighBoundWithCount(const TPage& Page, int64_t& SequenceNumber, const uint8_t* Key,
                                     int32_t& Pos) const {
  SearchPageHighBound(Page, Pos, Key);
  SequenceNumber += Page.GetPageKeyCount(Pos);
}

void TPageSearch::SearchPageLowBound(const TPage& Page, int32_t& Pos, const uint8_t* Key) const {
  const TBisect found = Bisect(Page, Key, FContext.KeySize());
  if (found.Found)
    Pos = found.Pos;
  else if (Page.IsLeaf())
    Pos = std::min<int32_t>(found.FirstAbove, Page.NumberOfKeys());
  else
    Pos = std::max(found.LastBelow, 1);
}

void TPageSearch::SearchPageHighBound(const TPage& Page, int32_t& Pos, const uint8_t* Key) const {
  const TBisect found = Bisect(Page, Key, FContext.KeySize());
  Pos = found.Found ? found.Pos : std::max(found.LastBelow, 1);
}

int32_t TPageSearch::SearchInsertPosition(const TPage& Page, const uint8_t* Key, bool ProbeEnds) const {
  // Keys often arrive in order (a result table's rows read through an
  // index): a key above the last entry goes after it, and one below the
  // first (rows read in the reverse of a descending order) before it, as
  // the bisection would place them, with one or two comparisons. Keys in
  // no order skip the probes, which would only add to the bisection.
  const int32_t count = EntriesOf(Page);
  if (ProbeEnds) {
    if (CompareEntry(Page, count, Key) < 0) return count;
    if (count > 1 && CompareEntry(Page, 1, Key) > 0) return Page.IsLeaf() ? 0 : 1;
  }
  const TBisect found = Bisect(Page, Key, FContext.KeySize());
  if (found.Found) return found.Pos;
  return Page.IsLeaf() ? found.LastBelow : std::max(found.LastBelow, 1);
}

int32_t TPageSearch::SearchDeletePosition(const TPage& Page, const uint8_t* Key) const {
  const TBisect found = Bisect(Page, Key, FContext.KeySize());
  return found.Found ? found.Pos : std::max(found.LastBelow, 1);
}

}  // namespace kelvor
