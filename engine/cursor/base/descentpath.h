// The path of one insert or delete down the B-tree: for each level (the root
// is level 1, at most 64) the entry position taken in that level's page and
// the number of the page one level up (0 for the root). The arrays have a
// fixed size, so a descent allocates nothing.
#pragma once

#include <array>
#include <cstdint>

#include "foundation/tables/indexfile.h"

namespace kelvor {

class TDescentPath {
 public:
  static constexpr int32_t kMaxLevels = kMaxTreeDepth;

  // Level 1 with both arrays zero: the start of every descent.
  void Start() {
    FLevel = 1;
    ClearPathPageNumbers();
    ClearPathKeyPositions();
  }
  void ClearPathPageNumbers() { FParentPages.fill(0); }
  void ClearPathKeyPositions() { FKeyCounters.fill(0); }

  uint8_t Level() const { return FLevel; }
  // One level down; false (and no move) when the path is already 64 deep.
  [[nodiscard]] bool DescendLevel() {
    if (FLevel >= kMaxLevels) return false;
    ++FLevel;
    return true;
  }
  // One level up, never above level 1.
  void AscendLevel() {
    if (FLevel > 1) --FLevel;
  }

  // The entries of the current level.
  int32_t PathPageNumber() const { return FParentPages[FLevel]; }
  void SetPathPageNumber(int32_t Value) { FParentPages[FLevel] = Value; }
  int32_t PathKeyPosition() const { return FKeyCounters[FLevel]; }
  void SetPathKeyPosition(int32_t Value) { FKeyCounters[FLevel] = Value; }

 private:
  uint8_t FLevel = 1;
  // Indexed by level 1 to 64; entry 0 is unused.
  std::array<int32_t, kMaxLevels + 1> FParentPages{};
  std::array<int32_t, kMaxLevels + 1> FKeyCounters{};
};

// Goes one level up for as long as it lives and back down afterwards, also
// when an error leaves the scope: the level stays right for the next call.
class TPathLevelUp {
 public:
  explicit TPathLevelUp(TDescentPath& Path) : FPath(Path), FLevel(Path.Level()) { FPath.AscendLevel(); }
  ~TPathLevelUp() {
    while (FPath.Level() < FLevel && FPath.DescendLevel()) {
    }
  }
  TPathLevelUp(const TPathLevelUp&) = delete;
  TPathLevelUp& operator=(const TPathLevelUp&) = delete;

 private:
  TDescentPath& FPath;
  uint8_t FLevel;
};

}  // namespace kelvor
