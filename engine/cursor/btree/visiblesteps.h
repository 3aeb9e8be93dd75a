// The leaf steps of a cursor's walks: kept inside the cursor's range (its
// end going forward, its begin going backward) and over the records its
// filters let through. Each step answers whether it stands on a new entry
// that qualifies; Moved tells whether it left the entry it started from.
#pragma once

#include "cursor/btree/cursorview.h"
#include "cursor/btree/leafsteps.h"

namespace kelvor {

// Which way a walk goes and what it skips.
struct TStepKind {
  bool InRange = false;
  bool Filtered = false;
};

class TVisibleSteps : public TLeafSteps {
 public:
  explicit TVisibleSteps(TCursorView& View) : TLeafSteps(View.Tree), FView(View) {}

  // A step in the given direction, skipping as Kind says. With a Budget, each
  // entry passed takes one from it; false with the budget below 0 when it ran
  // out first.
  bool Step(TLeafSpot& Spot, bool Forward, const TStepKind& Kind, bool& Moved, int32_t* Budget = nullptr);

  // The entry's record is visible through the filters.
  bool FilteredIn(const TLeafSpot& Spot) const;
  bool AfterRangeEnd(const TLeafSpot& Spot) const { return AfterRangeEnd(Spot.Key()); }
  bool BeforeRangeBegin(const TLeafSpot& Spot) const { return BeforeRangeBegin(Spot.Key()); }
  // The same for a key of the active index.
  bool AfterRangeEnd(const uint8_t* Key) const;
  bool BeforeRangeBegin(const uint8_t* Key) const;

 private:
  TCursorView& FView;
};

}  // namespace kelvor
