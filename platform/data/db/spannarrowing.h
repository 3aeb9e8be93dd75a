// TSpanNarrowing: what a dataset offers that can show, for a while, only the
// rows whose time span (a start and an end date-time field) touches a span,
// found through an index on the start where one serves instead of by passing
// over every row. A planner's day source reads the days it shows so; a
// dataset without it is walked whole.
#pragma once

#include <QString>

namespace kelvor::platform {

class TSpanNarrowing {
 public:
  // Narrows the dataset, on top of its own filters and range, to the rows
  // with Earliest <= Start < To that start at From or later or end after
  // From (day-count date-times; Earliest <= From < To), and moves to the
  // first of them. Rows that start before From are checked on their stored
  // values, before any calculated or lookup field of theirs is computed. The
  // dataset must be open and browsing; one narrowing at a time.
  virtual void NarrowToSpan(const QString& StartField, const QString& EndField, double Earliest, double From,
                            double To) = 0;
  // Lifts the narrowing; the dataset shows its rows as before. Nothing
  // happens without one.
  virtual void EndSpanNarrowing() = 0;

 protected:
  ~TSpanNarrowing() = default;
};

}  // namespace kelvor::platform
