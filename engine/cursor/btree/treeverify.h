// Checks a subtree of the active index, as the table verification does: every
// page holds keys in ascending order, each child's first key equals its
// parent's entry, leaf entries point to live records whose own key equals the
// entry (full-text entries only to record slots of the table), with key
// statistics the lower-key counts add up, and all leaves lie at one depth.
// From a root it also checks that the pages of every level are chained left
// to right with links both ways. Inconsistencies answer false; a page that
// cannot be followed at all (a link outside the file, a page of the wrong
// kind, a link to a page the walk already passed, more than 64 levels) is
// KELVOR_INDEXCORRUPT, as in every walk.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "cursor/btree/treepages.h"

namespace kelvor {

class TTreeVerifier {
 public:
  explicit TTreeVerifier(TTreeContext& Context) : FContext(Context), FPages(Context, false) {}

  // The subtree under PageNumber; FirstKey (nullptr: not checked) is the key
  // its first entry must have; ExpectedCount the keys below it (checked only
  // with key statistics). The root of a whole tree is checked with the
  // table's live record count and no first key.
  bool VerifyIndexPage(int32_t PageNumber, const uint8_t* FirstKey, int64_t ExpectedCount);

 private:
  bool VerifyPage(const TPage& Page, const uint8_t* FirstKey, int64_t ExpectedCount, int32_t Depth);
  // A page number met for the first time (KELVOR_INDEXCORRUPT otherwise).
  void Enter(int32_t PageNumber);
  // Record RecordNumber is live and its key is Key: an entry a torn flush or
  // a reused slot left behind fails here.
  bool LiveRecordHasKey(int32_t RecordNumber, const uint8_t* Key);
  // The page follows the last page seen on its level.
  bool ChainedOnLevel(const TPage& Page, int32_t Depth);

  TTreeContext& FContext;
  TTreePages FPages;
  std::vector<bool> FVisited;
  bool FWholeTree = false;
  std::array<int32_t, kMaxTreeDepth + 1> FLastOnLevel{};
  int32_t FLeafDepth = 0;
  std::vector<uint8_t> FRecordKey;
};

}  // namespace kelvor
