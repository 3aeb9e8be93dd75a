// The byte ranges one process holds on one file, by handle, as the lock table of
// the operating-system layer keeps them.
//
// The lock protocol refuses any overlap through the same handle, so the ranges of
// one handle never overlap each other: each handle keeps its exclusive and its
// shared ranges as two sets of disjoint ranges ordered by first byte, and whether a
// new range conflicts is one ordered look-up per set of each handle on the file
// (a handful of handles, however many ranges they hold). A transaction holding a
// lock for each record it appended thus takes and frees them in logarithmic time.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>

namespace kelvor {

class THeldRanges {
 public:
  // True when [Offset, Last] may not be locked through `Handle`: it overlaps a
  // range of that handle, an exclusive range of another, or, asked for
  // exclusively, a shared range of another.
  bool Conflicts(int32_t Handle, int64_t Offset, int64_t Last, bool AShared) const;
  // Records a range that does not conflict.
  void Add(int32_t Handle, int64_t Offset, int64_t Last, bool AShared);
  // True when `Handle` holds exactly [Offset, Last].
  bool Holds(int32_t Handle, int64_t Offset, int64_t Last) const;
  // Forgets exactly [Offset, Last] of `Handle`; false when it holds no such range.
  bool Remove(int32_t Handle, int64_t Offset, int64_t Last);
  // Forgets every range of `Handle`.
  void RemoveHandle(int32_t Handle);
  // No range is held (a handle that held some keeps its empty sets until it
  // is removed: a lock taken and given back again and again, as a read
  // lock for every run, then allocates no entry for its handle each time).
  bool Empty() const { return FRangeCount == 0; }

 private:
  // Disjoint ranges: first byte -> last byte.
  using TDisjoint = std::map<int64_t, int64_t>;
  struct THandleRanges {
    TDisjoint Exclusive;
    TDisjoint Shared;
  };

  static bool Overlaps(const TDisjoint& Ranges, int64_t Offset, int64_t Last);

  std::map<int32_t, THandleRanges> FHandles;
  size_t FRangeCount = 0;  // over every handle
  // The node of the range Remove forgot last, for the next Add: a lock
  // taken and given back again and again (a table's read lock for each
  // run) allocates nothing.
  TDisjoint::node_type FSpare;
};

}  // namespace kelvor
