// TSpanNarrowing: what a dataset offers that can show, for a while, only the
// rows whose time span (a start and an end date-time field) touches a span,
// found through its indexes instead of by passing over every row. A
// planner's day source reads the days it shows so; a dataset without it, or
// without the indexes it needs, is walked whole.
#pragma once

#include <QString>

namespace kelvor::platform {

class TSpanNarrowing {
 public:
  // Narrows the dataset, on top of its own filters and range, to the rows
  // that start in [From, To) or start before From and end after it
  // (day-count date-times, From < To), and moves to the first of them: no
  // row whose span touches [From, To) is left out, whenever it began. The
  // rows that start before From are found through indexes on the start and
  // on the end and checked on their stored values, before any calculated or
  // lookup field of theirs is computed. False, with the dataset unchanged,
  // when it has no such indexes. The dataset must be open and browsing; one
  // narrowing at a time.
  virtual bool NarrowToSpan(const QString& StartField, const QString& EndField, double From, double To) = 0;
  // Lifts the narrowing; the dataset shows its rows as before. Nothing
  // happens without one.
  virtual void EndSpanNarrowing() = 0;

 protected:
  ~TSpanNarrowing() = default;
};

}  // namespace kelvor::platform
