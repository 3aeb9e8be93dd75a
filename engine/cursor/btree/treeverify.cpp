// Verification of a B-tree.
#include "cursor/btree/treeverify.h"

#include "cursor/base/recordbytes.h"

#include "cursor/keys/keybuilder.h"

namespace kelvor {

// Walks a subtree depth first and stops at the first inconsistency. VerifyIndexPage resets the
// state the walk shares (visited pages, last page per level, leaf depth), then VerifyPage checks a
// page and calls itself for the children, left to right. Enter must see a page number before the
// page is fetched, so that a link outside the file or back into the walk raises instead of being
// followed. Since this state lives in the object, one verifier runs one walk at a time.
void TTreeVerifier::Enter(int32_t PageNumber) {
  const int32_t used = FContext.Access.PhysicalPagesUsed();
  if (PageNumber < 1 || PageNumber > used) FPages.Corrupt();
  if (FVisited.size() != static_cast<size_t>(used) + 1) FVisited.assign(static_cast<size_t>(used) + 1, false);
  if (FVisited[static_cast<size_t>(PageNumber)]) FPages.Corrupt();
  FVisited[static_cast<size_t>(PageNumber)] = true;
}

bool TTreeVerifier::VerifyIndexPage(int32_t PageNumber, const uint8_t* FirstKey, int64_t ExpectedCount) {
  FVisited.clear();
  FLastOnLevel.fill(0);
  FLeafDepth = 0;
  Enter(PageNumber);
  TPinnedPage page;
  FPages.Fetch(PageNumber, page);
  FWholeTree = page->PageType() == ptRoot || page->PageType() == ptRootLeaf;
  if (FWholeTree && (page->LeftNumber() != 0 || page->RightNumber() != 0)) return false;
  if (!VerifyPage(*page, FirstKey, ExpectedCount, 1)) return false;
  // A subtree's outer pages may have neighbours outside it, so sibling links are checked only from
  // a root.
  if (!FWholeTree) return true;
  // Each level's chain ends with the last page the walk met on it.
  for (int32_t depth = 2; depth <= kMaxTreeDepth && FLastOnLevel[depth] != 0; ++depth) {
    TPinnedPage last;
    FPages.Fetch(FLastOnLevel[depth], last);
    if (last->RightNumber() != 0) return false;
  }
  return true;
}

// Rebuilds the key from the record's buffer into FRecordKey, reused from entry to entry. A record
// that cannot be fetched or is not live answers false before a key is built.
bool TTreeVerifier::LiveRecordHasKey(int32_t RecordNumber, const uint8_t* Key) {
  TPinnedRecord record;
  if (!FContext.Access.FetchRecord(RecordNumber, record, {.Reading = false})) return false;
  if (!IsLiveRecordStatus(record->Status())) return false;
  FRecordKey.resize(FContext.KeySize());
  BuildRecordKey(FContext.Key, record->Buffer(), FContext.Access.DataFile().RecordLength(), FRecordKey.data());
  return FContext.Comparer.CompareKeys(FRecordKey.data(), Key) == 0;
}

// Children are visited in entry order, so the last page seen at this depth must be the left
// neighbour, and 0 stands for none. If a level holds pages 7 and 9, page 7 needs left link 0, page
// 9 needs left link 7, and page 7 must link right to 9.
bool TTreeVerifier::ChainedOnLevel(const TPage& Page, int32_t Depth) {
  const int32_t previous = FLastOnLevel[Depth];
  if (Page.LeftNumber() != previous) return false;
  if (previous != 0) {
    TPinnedPage left;
    FPages.Fetch(previous, left);
    if (left->RightNumber() != Page.Number()) return false;
  }
  FLastOnLevel[Depth] = Page.Number();
  return true;
}

bool TTreeVerifier::VerifyPage(const TPage& Page, const uint8_t* FirstKey, int64_t ExpectedCount, int32_t Depth) {
  const int32_t count = Page.NumberOfKeys();
  const uint8_t type = Page.PageType();
  const bool rootType = type == ptRoot || type == ptRootLeaf;
  // An empty page fails here, before the first key is read below.
  if (count == 0 || type == ptRaw || (Depth > 1 && rootType)) return false;
  if (FWholeTree && Depth > 1 && !ChainedOnLevel(Page, Depth)) return false;
  const TKeyComparer& comparer = FContext.Comparer;
  if (FirstKey != nullptr && comparer.CompareKeys(Page.GetKey(1), FirstKey) != 0) return false;
  for (int32_t pos = 2; pos <= count; ++pos) {
    // Equal neighbours pass; only a descending pair fails.
    if (comparer.CompareKeys(Page.GetKey(pos - 1), Page.GetKey(pos)) > 0) return false;
  }
  const bool statistics = !FContext.Key.NoKeyStatistics;
  if (Page.IsLeaf()) {
    // Depths start at 1, so 0 means no leaf was met yet; the first one sets the depth for the
    // rest.
    if (FLeafDepth == 0) FLeafDepth = Depth;
    if (Depth != FLeafDepth) return false;
    const int32_t records = FContext.Access.PhysicalRecordsUsed();
    for (int32_t pos = 1; pos <= count; ++pos) {
      const int32_t record = Page.GetRecordNumber(pos);
      if (record < 1 || record > records) return false;
      // Full-text entries are words, not record keys.
      if (!FContext.Key.IsTextIndex() && !LiveRecordHasKey(record, Page.GetKey(pos))) return false;
    }
    return !statistics || count == ExpectedCount;
  }
  // Bounds the recursion and keeps Depth + 1 a valid index into FLastOnLevel.
  if (Depth >= kMaxTreeDepth) FPages.Corrupt();
  int64_t total = 0;
  for (int32_t pos = 1; pos <= count; ++pos) {
    const int32_t number = Page.GetRecordNumber(pos);
    Enter(number);
    TPinnedPage child;
    FPages.Fetch(number, child);
    const uint8_t childType = child->PageType();
    if (childType != ptInternal && childType != ptLeaf) FPages.Corrupt();
    const int64_t below = Page.GetLowerKeyCount(pos);
    // With entries counting 3 and 4, the children must hold exactly 3 and 4 keys and this page's
    // expected count must be 7.
    total += below;
    if (!VerifyPage(*child, Page.GetKey(pos), below, Depth + 1)) return false;
  }
  return !statistics || total == ExpectedCount;
}

}  // namespace kelvor
