// What a join's reads of its target by whole keys of a unique index found
// (the records, see TKeyedRecords, and the leaf the last descent ended on,
// see TRememberedLeaf), kept with the table's open object from one statement
// to the next: a statement prepared each time makes its joins anew, and its
// reads of the target start from what an earlier statement's reads found
// instead of descending the tree for every key again.
//
// A set is owned by one reader at a time: the reader takes it when its
// first lookup finds nothing of its own and gives it back when its join
// filter is dropped (its statement freed, or the filter made anew), so the
// rows a reader hands on never point into a set that another reader
// changes. A set changes hands only for the same files in the same state of
// their cached blocks (their cache stamps), index and field definitions and
// locale, and then serves as the reader's own records do, checked at each
// use against the files' stamps: a table changed by any cursor or process
// since, rolled back, emptied, restructured, or closed and opened again has
// new stamps. A few sets are kept a table, the one given back last
// replacing the oldest; the table drops them all when its files close.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include "cursor/filters/keyedrecords.h"
#include "cursor/filters/keyrangescan.h"
#include "foundation/database/datatable.h"

namespace kelvor {

// One reader's lookups of one index's whole keys.
struct TKeyLookups {
  TRememberedLeaf Leaf;
  TKeyedRecords Records;

  bool Empty() const { return Leaf.Stamp == 0 && Records.Empty(); }
};

class TTableLookups final : public TTableReadMemo {
 public:
  // Into holds no records for Source's files as they are now: it is swapped
  // with a set that does, when one is kept (Into's own stays with the table
  // until it is replaced). False when none is.
  bool Take(const TKeyedRecords::TSource& Source, TKeyLookups& Into) noexcept;
  // Keeps From's set (nothing when it is empty) in place of the one kept for
  // the same files and slot, else of an empty one, else of the oldest; From
  // is left with what it replaced.
  void Give(TKeyLookups& From) noexcept;

 private:
  static constexpr size_t kMaxSets = 4;
  struct TSet {
    TKeyLookups Lookups;
    uint64_t Given = 0;  // when it was given back (0: taken, or never given)
  };
  std::array<TSet, kMaxSets> FSets;
  uint64_t FGiven = 0;
};

}  // namespace kelvor
