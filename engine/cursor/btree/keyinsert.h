// Adding a key (with the record it points to) to the active index: one
// descent that raises the lower-key count of every entry on its way, the
// entry inserted in the leaf, and pages that overflow split upwards, the
// root growing a new level when it splits itself. A key below every other
// key carries its value up as the new separator. Compressed leaves split
// by bytes rather than by entry count, so that both halves fit.
//
// AddIndexKey refuses no duplicate: a unique index's caller either checks
// IndexKeyExists first or inserts through AddUniqueKey, which finds an equal
// key on the same descent and then leaves the tree as it was.
#pragma once

#include <array>
#include <cstdint>

#include "cursor/btree/treeedit.h"

namespace kelvor {

class TKeyInserter : public TTreeEditor {
 public:
  explicit TKeyInserter(TTreeContext& Context) : TTreeEditor(Context) {}

  void AddIndexKey(const uint8_t* Key, int32_t RecordNumber);
  // AddIndexKey unless the tree holds a key equal to Key over the key size:
  // then false, and nothing changed.
  [[nodiscard]] bool AddUniqueKey(const uint8_t* Key, int32_t RecordNumber);
  // Inserts an entry after the current level's path position of Page (which
  // becomes the new entry's), then splits upwards as needed. KeyWentLeft:
  // the entry is a split page's new right half and the key that overflowed
  // the split page stayed in its left half (the entry before this one).
  void AddKeyToPage(TPinnedPage& Page, const uint8_t* Key, int32_t LowerKeyCount, int32_t Number,
                    bool KeyWentLeft = false);
  // Moves the upper half of Page into NewPage, its new right sibling. Of an
  // odd number of entries the half holding entry Arrived (where the insert
  // went) keeps the fewer, so that keys arriving at one end of a level
  // (falling or rising) find room there after the split, even when a page
  // holds only two entries; the middle entry stays on the left.
  void SplitIndexPage(TPage& Page, TPage& NewPage, int32_t Arrived);

 private:
  // Compressed leaves: moves entries across the split until both fit.
  void FitCompressedHalves(TPage& Page, TPage& NewPage);
  void GrowNewRoot(TPage& Page, TPage& NewPage);
  // The key as the only entry of a new root leaf.
  void StartTree(const uint8_t* Key, int32_t RecordNumber);
  // The descent's position on Page; on the leaf it also notes whether the
  // key went to one of its ends, where the next key is then looked for first.
  int32_t InsertPosition(const TPage& Page, const uint8_t* Key);

  // AddUniqueKey's pages above the leaf, pinned during its descent, and
  // their path positions (kept here so that a call builds no array).
  std::array<TPinnedPage, kMaxTreeDepth> FHeld;
  std::array<int32_t, kMaxTreeDepth> FHeldPos{};
  // Per index slot, the last key went after its leaf's last entry or before
  // its first: keys arriving in order (ascending or descending) find their
  // place with a comparison per level; keys in no order skip those probes.
  // Kept per slot because one inserter may serve several indexes in turn (a
  // record's keys entered index by index): one index's keys in order (the
  // record IDs) and another's in none would otherwise undo each other's
  // guess on every record.
  std::array<bool, kIndexSlotCount> FProbeEnds = [] {
    std::array<bool, kIndexSlotCount> all{};
    all.fill(true);
    return all;
  }();
};

}  // namespace kelvor
