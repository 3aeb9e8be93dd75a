// Key range scans and counts.
#include "cursor/filters/keyrangescan.h"

#include <cstring>
#include <vector>

#include "cursor/btree/pagesearch.h"
#include "cursor/btree/treepages.h"
#include "cursor/btree/treesearch.h"
#include "cursor/keys/keyfill.h"

namespace kelvor {

// Only the bound's Length bytes are compared, so all keys sharing them count as equal, and
// Inclusive takes or leaves that whole group.
bool TKeyRangeScan::AfterLow(const uint8_t* Entry, const TKeyBound& Low) const {
  const int result = FContext.Comparer.Compare(Entry, Low.Key.data(), Low.Length);
  return result > 0 || (result == 0 && Low.Inclusive);
}

bool TKeyRangeScan::BeforeHigh(const uint8_t* Entry, const TKeyBound& High) const {
  const int result = FContext.Comparer.Compare(Entry, High.Key.data(), High.Length);
  return result < 0 || (result == 0 && High.Inclusive);
}

// Makes a whole key of a bound for a descent: the bytes past its Length are filled by
// FillPartialKey, towards the end of the order that Highest names.
void TKeyRangeScan::StartKey(const TKeyBound& Bound, bool Highest, TKeyBuffer& Key) const {
  if (Bound.Length > 0) std::memcpy(Key.data(), Bound.Key.data(), static_cast<size_t>(Bound.Length));
  FillPartialKey(FContext.Key, FCharMap, Key.data(), Bound.Length, Highest);
}

// Descends once to the low bound, then steps leaf by leaf until a key lies past the high one. True
// means the range was read to its end, false that the visitor stopped it; only then is StopKey
// written.
bool TKeyRangeScan::Walk(const TKeyBound& Low, const TKeyBound& High, TRangeVisitor& Visitor,
                         TKeyBuffer* StopKey) const {
  TKeyBuffer start;
  // The lowest fill is used for an exclusive bound too; AfterLow then skips the keys equal to it.
  StartKey(Low, false, start);
  return RunTreeRead(FContext, [&]() -> bool {
    // Should the read run again, the visitor must first drop what the earlier run gave it.
    Visitor.Restart();
    TTreeSearch search(FContext);
    TLeafSteps steps(FContext);
    TLeafSpot spot;
    if (!search.DescendLowBound(start.data(), spot)) return true;
    // Keys come in ascending order: once one is past the low bound, so is
    // every key after it.
    bool pastLow = false;
    for (;;) {
      const TPage& page = *spot.Page;
      const int32_t count = page.NumberOfKeys();
      if (count == 0) FContext.Access.RaiseIndexCorrupt();
      // Positions count from 1, so a spot before the first key starts there.
      for (int32_t pos = std::max(spot.Pos, 1); pos <= count; ++pos) {
        const uint8_t* key = page.GetKey(pos);
        if (!pastLow) {
          if (!AfterLow(key, Low)) continue;
          pastLow = true;
        }
        if (!BeforeHigh(key, High)) return true;
        if (!Visitor.Visit(page.GetRecordNumber(pos))) {
          // The key points into the page, so it is copied out before the read ends.
          if (StopKey != nullptr) std::memcpy(StopKey->data(), key, FContext.KeySize());
          return false;
        }
      }
      spot.Pos = count;
      if (!steps.NextLeafPage(spot)) return true;
    }
  });
}

// RecordNumber is left untouched when the key is not found.
bool TKeyRangeScan::Find(const uint8_t* Key, int32_t& RecordNumber) const {
  return RunTreeRead(FContext, [&]() -> bool {
    TTreeSearch search(FContext);
    TLeafSpot spot;
    bool found = false;
    if (!search.DescendMatching(Key, FContext.KeySize(), spot, found) || !found) return false;
    RecordNumber = spot.RecordNumber();
    return true;
  });
}

// Answers from a private copy of the last leaf while the index file's stamp stands, and descends
// otherwise. A leaf is copied only when two descents running see the same stamp: the first under
// stamp 7 just notes it, the second copies its leaf, and a later key within that leaf needs no
// descent. A file that changes between lookups thus costs no copying.
bool TKeyRangeScan::Find(const uint8_t* Key, int32_t& RecordNumber, TRememberedLeaf& Leaf) const {
  const TBufferedFile& file = FContext.Access.IndexFile();
  const TPageSearch search(FContext);
  if (Leaf.Stamp != 0 && Leaf.Stamp == file.CacheStamp() && Leaf.File == &file && Leaf.Slot == FContext.Slot()) {
    const TPage& page = *Leaf.Page;
    const int32_t count = page.NumberOfKeys();
    // Between the leaf's first and last keys the key, when the tree holds
    // it, can only be on this leaf; a root that is a leaf holds every key.
    if (page.PageType() == ptRootLeaf ||
        (FContext.Comparer.CompareKeys(Key, page.GetKey(1)) >= 0 &&
         FContext.Comparer.CompareKeys(Key, page.GetKey(count)) <= 0)) {
      int32_t pos = 0;
      if (!search.SearchPage(page, Key, FContext.KeySize(), pos)) return false;
      RecordNumber = page.GetRecordNumber(pos);
      return true;
    }
  }
  return RunTreeRead(FContext, [&]() -> bool {
    TTreeSearch descent(FContext);
    TLeafSpot spot;
    bool found = false;
    if (!descent.DescendMatching(Key, FContext.KeySize(), spot, found)) return false;
    // Read while the leaf is held: the stamp covers what the descent read.
    const uint64_t stamp = file.CacheStamp();
    if (stamp == Leaf.DescentStamp) {
      // A page buffer is reused only for the file and slot it was made for.
      if (Leaf.Page == nullptr || Leaf.File != &file || Leaf.Slot != FContext.Slot())
        Leaf.Page = FContext.Access.NewPageBuffer(FContext.Slot());
      // The leaf is copied even when the key is missing from it, as its neighbours may be asked
      // for next.
      Leaf.Page->CopyPage(*spot.Page);
      Leaf.File = &file;
      Leaf.Slot = FContext.Slot();
      Leaf.Stamp = stamp;
    }
    Leaf.DescentStamp = stamp;
    if (!found) return false;
    RecordNumber = spot.RecordNumber();
    return true;
  });
}

namespace {

// The records come in key order: they are set a batch at a time, so a set
// kept as a list of numbers is merged once per batch.
class TBitmapFill final : public TRangeVisitor {
 public:
  explicit TBitmapFill(TDataBitmap& Bitmap) : FBitmap(Bitmap) {}
  // Numbers still in the batch go as well as the bits already set, or an abandoned run would leave
  // records behind.
  void Restart() override {
    FBitmap.ClearBits();
    FBatch.clear();
  }
  bool Visit(int32_t RecordNumber) override {
    FBatch.push_back(RecordNumber);
    if (FBatch.size() == kBatch) Flush();
    return true;
  }
  void Flush() {
    FBitmap.SetBitsOf(FBatch);
    FBatch.clear();
  }

 private:
  static constexpr size_t kBatch = 4096;
  TDataBitmap& FBitmap;
  std::vector<int32_t> FBatch;
};

}  // namespace

void TKeyRangeScan::Scan(const TKeyBound& Low, const TKeyBound& High, TDataBitmap& Bitmap) const {
  TBitmapFill fill(Bitmap);
  Walk(Low, High, fill);
  // The walk leaves the last, partly filled batch unset: of 5000 keys, 4096 were flushed on the
  // way and 904 are set here.
  fill.Flush();
}

// Finds the first and last keys of the range by two descents and subtracts their sequence numbers,
// so the keys between are not read.
int32_t TKeyRangeScan::Count(const TKeyBound& Low, const TKeyBound& High) {
  // Here 0 says nothing about how many keys the range holds.
  if (FContext.Key.NoKeyStatistics) return 0;
  TKeyBuffer low;
  // The fill puts each end on the right side of the keys equal to its bound: an inclusive low
  // starts below them, an exclusive one above them, and the high end mirrors this. Equal inclusive
  // bounds so enclose their whole group.
  StartKey(Low, !Low.Inclusive, low);
  TKeyBuffer high;
  StartKey(High, High.Inclusive, high);
  // Equal bounds that are both exclusive cross here, low filled high and high filled low.
  if (FContext.Comparer.CompareKeys(low.data(), high.data()) > 0) return 0;
  return RunTreeRead(FContext, [&]() -> int32_t {
    TTreeSearch search(FContext);
    TLeafSteps steps(FContext);
    TLeafSpot first;
    if (!search.DescendLowBound(low.data(), first)) return 0;
    // The descent may end on a key below the low end; the next leaf then starts the range, unless
    // its key is below too.
    if (FContext.Comparer.CompareKeys(first.Key(), low.data()) < 0 &&
        (!steps.NextLeafPage(first) || FContext.Comparer.CompareKeys(first.Key(), low.data()) < 0))
      return 0;
    TLeafSpot last;
    if (!search.DescendHighBound(high.data(), last)) return 0;
    // Likewise a key above the high end sends the spot back one leaf.
    if (FContext.Comparer.CompareKeys(last.Key(), high.data()) > 0 &&
        (!steps.PriorLeafPage(last) || FContext.Comparer.CompareKeys(last.Key(), high.data()) > 0))
      return 0;
    // Both ends count: sequence numbers 11 to 40 give 30. When no key lies between the ends, last
    // precedes first, as 5 and 6, and the result is 0.
    const int64_t count = last.SequenceNumber - first.SequenceNumber + 1;
    return count > 0 ? static_cast<int32_t>(std::min<int64_t>(count, INT32_MAX)) : 0;
  });
}

}  // namespace kelvor
