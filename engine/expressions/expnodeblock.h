// Nodes made side by side in one block of memory. A statement that starts
// from a kept parse copies every node of its trees at once, and its filters
// copy theirs once more; one block for all of a copy's nodes costs one
// allocation instead of one per node. The block stays as long as any of its
// nodes or its maker: each node is freed the usual way (delete, a
// unique_ptr, its parent), may move to another tree or outlive the tree it
// was made for, and only the last one out ends the block. Nodes of one
// block may be freed on different threads.
//
// An ended block of up to a few hundred nodes is kept as one of a few spare
// blocks of the thread that ended it, for the next copy of no more nodes (a
// block is a few kilobytes, beyond the allocator's quick lists); the
// thread's spares go when it ends.
// Builds under the address sanitizer keep no spare unless a maker asks for
// it (the tests of this class), and poison the slots not handed out yet and
// every freed node, so a use after free inside a block is still seen.
#pragma once

#include <cstddef>

#include "expressions/exptoken.h"
#include "foundation/base/sanitizers.h"

namespace kelvor {

inline constexpr bool kKeepSpareNodeBlocks = !kAddressSanitizer;

// Makes up to Capacity nodes in one block, then more from the heap.
class TExpNodeMaker {
 public:
  // Capacity 0 makes every node on the heap (and takes no block). KeepSpares:
  // whether the block comes from the thread's spares when one is large
  // enough, and becomes a spare when it ends.
  explicit TExpNodeMaker(size_t Capacity, bool KeepSpares = kKeepSpareNodeBlocks);
  ~TExpNodeMaker();  // ends the maker's use of the block; nodes made keep it
  TExpNodeMaker(const TExpNodeMaker&) = delete;
  TExpNodeMaker& operator=(const TExpNodeMaker&) = delete;

  // A new node as TExpToken() makes it.
  TExpTokenPtr Make();
  // Nodes made so far, in the block and beyond it.
  size_t Made() const { return FMade; }
  // The block's room (0 without a block): at least the Capacity asked for.
  size_t Room() const;

  // The spare blocks the calling thread holds.
  static size_t SpareBlocks();

 private:
  TExpNodeBlock* FBlock = nullptr;
  size_t FMade = 0;
};

// The nodes of Tree (what a copy of it makes).
size_t CountNodes(const TExpToken& Tree);

}  // namespace kelvor
