// The pages of one walk through the active index's B-tree, fetched with the
// checks that keep a damaged file from being followed: a root must be of
// root type and hold keys; a child must be an internal page or a leaf, hold
// keys, and not be a page the descent already passed through (a link back up
// the tree); a sibling must be of its neighbour's kind and link back to it.
// Every violation is KELVOR_INDEXCORRUPT ("Index page buffers corrupt"). Page numbers are
// checked against the file before any fetch.
//
// On reading walks a detected change (the table changed under the cursor and
// its cached blocks were dropped) throws ETreeChanged, which the walk's
// restart loop catches: the held pages are given back on the way and the
// operation starts again from the root (RunTreeRead). Writers hold the
// write lock and fetch without change detection.
#pragma once

#include <array>
#include <cstdint>

#include "cursor/btree/treecontext.h"

namespace kelvor {

// The table changed under a reading walk. Never leaves the B-tree code.
struct ETreeChanged {};

// The pages a descent has passed through (at most the tree's depth).
class TVisitedPages {
 public:
  // Adds a page; false when it was there already or the path is too deep.
  [[nodiscard]] bool Enter(int32_t PageNumber);
  int32_t Depth() const { return FCount; }

 private:
  std::array<int32_t, kMaxTreeDepth> FPages{};
  int32_t FCount = 0;
};

class TTreePages {
 public:
  TTreePages(TTreeContext& Context, bool Reading) : FContext(Context), FReading(Reading) {}

  // The root of the active index; false for an empty tree.
  bool Root(TPinnedPage& Page, TVisitedPages& Visited);
  // The child of Parent's entry Pos.
  void Child(const TPage& Parent, int32_t Pos, TPinnedPage& Page, TVisitedPages& Visited);
  // A page by number without kind checks (the parent of a path, a page to
  // free); KELVOR_INDEXCORRUPT outside the file.
  void Fetch(int32_t PageNumber, TPinnedPage& Page);
  // The right (Forward) or left sibling of From on the same level; false at
  // the edge. A sibling without keys counts as a change on reading walks.
  bool Sibling(const TPage& From, bool Forward, TPinnedPage& Page);

  [[noreturn]] void Corrupt() const { FContext.Access.RaiseIndexCorrupt(); }
  bool Reading() const { return FReading; }

 private:
  void Get(int32_t PageNumber, TPinnedPage& Page);

  TTreeContext& FContext;
  bool FReading;
};

// Runs a reading walk, starting it again after each detected change; a table
// that keeps changing under it is refused with KELVOR_INDEXCORRUPT after a bounded number of
// attempts.
template <class TWalk>
auto RunTreeRead(TTreeContext& Context, TWalk&& Walk) -> decltype(Walk()) {
  constexpr int kMaxAttempts = 64;
  for (int attempt = 1;; ++attempt) {
    try {
      return Walk();
    } catch (const ETreeChanged&) {
      if (attempt >= kMaxAttempts) Context.Access.RaiseIndexCorrupt();
    }
  }
}

}  // namespace kelvor
