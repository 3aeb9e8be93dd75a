// The searches inside one B-tree page. All compare entry keys with the
// searched key under the active index's comparison; positions are 1-based,
// and a page without entries is KELVOR_INDEXCORRUPT. Most are binary searches that differ
// only in where they leave the position when the key is not there:
//
//   search                     leaf, not found               root/internal     equal key
//   SearchPage                 last below, or 1              last below, or 1  stops; found on leaves
//   SearchPageCounting         Nearest: first above (last    last below, or 1  stops, found
//                              when all below); else last
//                              below, or 1
//   LowBound (FirstAtOrAfter)  first above (last when all    last below, or 1  stops
//                              below)
//   HighBound (LastAtOrBefore) last below, or 1              last below, or 1  stops
//   SearchInsertPosition       last below, or 0              last below, or 1  stops
//                              (with ProbeEnds a key above the last entry
//                              costs one comparison, one below the first two)
//   SearchDeletePosition       last below, or 1              last below, or 1  stops
//
// The counting members add the lower-key counts of the entries left of the
// position to a running sequence number. SearchPageForSeek and
// SearchPageBySequence walk the page from its first entry instead.
#pragma once

#include <cstdint>

#include "cursor/btree/treecontext.h"

namespace kelvor {

class TPageSearch {
 public:
  explicit TPageSearch(const TTreeContext& Context) : FContext(Context) {}

  bool SearchPage(const TPage& Page, const uint8_t* Key, int32_t Length, int32_t& Pos) const;
  bool SearchPageCounting(const TPage& Page, const uint8_t* Key, bool Nearest, int32_t& Pos,
                          int64_t& SequenceNumber) const;
  // Linear walk bounded by EndKey (the range end): see pagesearch.cpp.
  bool SearchPageForSeek(const TPage& Page, const uint8_t* Key, bool Nearest, int32_t& Pos, int64_t& SequenceNumber,
                         const uint8_t* EndKey) const;
  // Linear walk to the Target-th key of the range whose first and last keys
  // have the sequence numbers RangeBegin and RangeEnd (Target counted from
  // RangeBegin; SequenceNumber is the number of the page's first key).
  // PastEnd tells that the walk met the range's end on a leaf.
  bool SearchPageBySequence(const TPage& Page, int64_t Target, int64_t RangeBegin, int64_t RangeEnd,
                            int32_t& Pos, int64_t& SequenceNumber, bool& PastEnd) const;
  // Position 1; nothing is added.
  void FirstEntryOfPage(const TPage& Page, int64_t& SequenceNumber, int32_t& Pos) const;
  // The last entry; the counts before it are added.
  void LastEntryOfPage(const TPage& Page, int64_t& SequenceNumber, int32_t& Pos) const;
  void LowBoundWithCount(const TPage& Page, int64_t& SequenceNumber, const uint8_t* Key, int32_t& Pos) const;
  void HighBoundWithCount(const TPage& Page, int64_t& SequenceNumber, const uint8_t* Key, int32_t& Pos) const;
  void SearchPageLowBound(const TPage& Page, int32_t& Pos, const uint8_t* Key) const;
  void SearchPageHighBound(const TPage& Page, int32_t& Pos, const uint8_t* Key) const;
  // ProbeEnds: the key is likely to go after the last entry or before the
  // first (keys arriving in order); the position is the same either way.
  int32_t SearchInsertPosition(const TPage& Page, const uint8_t* Key, bool ProbeEnds) const;
  int32_t SearchDeletePosition(const TPage& Page, const uint8_t* Key) const;

  // Entry key against Key over the key size.
  int CompareEntry(const TPage& Page, int32_t Pos, const uint8_t* Key) const {
    return FContext.Comparer.CompareKeys(Page.GetKey(Pos), Key);
  }

 private:
  struct TBisect {
    bool Found = false;
    int32_t Pos = 0;        // the equal entry when found
    int32_t LastBelow = 0;  // 0 when no entry is below
    int32_t FirstAbove = 0; // NumberOfKeys + 1 when no entry is above
  };
  TBisect Bisect(const TPage& Page, const uint8_t* Key, int32_t Length) const;
  // Raises KELVOR_INDEXCORRUPT for a page without entries.
  int32_t EntriesOf(const TPage& Page) const;

  const TTreeContext& FContext;
};

}  // namespace kelvor
