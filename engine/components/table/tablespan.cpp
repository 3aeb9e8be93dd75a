// Where the rows that reach into a moment from before it lie (a planner's
// bookings that began before its first shown day and still run into it),
// found through the table's indexes on the start and on the end without
// passing over the rows stored between them and that moment.
//
// NULL keys sort first. The open rows at From, those whose start and end are
// set with start < From <= end, are counted from the two indexes: the set
// starts before From, less the set ends before From of rows with a start,
// less the rows without an end that start before From (the NULL keys of
// either index are read one by one to tell these apart; the program writes
// none). A row counted among the ends before From starts before From too
// unless it ends before it starts, which the booking program refuses on
// every road (such a row stored by other means counts one too few, and an
// open row may then be missed).
//
// Two walks then go towards the open rows from both sides at once, one step
// each in turn: backwards through the start index from From, forwards
// through the end index from From. Every open row lies on both walks; they
// stop as soon as one of them has met them all, and that walk's range is
// where they lie. So the rows read are at most twice those of the shorter
// walk: the rows started since the earliest open row began, or those
// ending before the latest open row ends, not the table's history (a
// booking begun a year ago that ends tomorrow costs the rows ending before
// tomorrow). Rows without an end are never open: the planners show
// them at their start alone. The walk that met them all also tells each
// one's start and end, so that a reader can fetch just them by those keys.
#include <algorithm>

#include "components/table/table.h"
#include "platform/data/db/field.h"

namespace kelvor::components {

using platform::TField;
using platform::TVariant;

namespace {

// A cursor of its own on the table, in the order of the index on Key: the
// table's index, range, filters and position stay as they are; without
// calculated or lookup fields.
class TProbe {
 public:
  TProbe(const TKELVORTable& Table, const QString& KeyField, const QString& StartField,
         const QString& EndField)
      : FTable(nullptr) {
    FTable.SetSessionName(Table.SessionName());
    FTable.SetDatabaseName(Table.DatabaseName());
    FTable.SetTableName(Table.TableName());
    FTable.SetIndexFieldNames(KeyField);
    FTable.Open();
    Start = FTable.FieldByName(StartField);
    End = FTable.FieldByName(EndField);
    Key = KeyField == StartField ? Start : End;
  }
  TKELVORTable& operator*() { return FTable; }
  TKELVORTable* operator->() { return &FTable; }
  const TField* Start = nullptr;
  const TField* End = nullptr;
  const TField* Key = nullptr;  // the index's field

 private:
  TKELVORTable FTable;
};

// The rows of Probe's index before the first key at or after Value (NULL
// keys among them); Probe stands on that key, or on the last row when
// there is none.
int KeysBefore(TProbe& Probe, double Value) {
  Probe->FindNearest({TVariant::FromDateTime(Value)});
  if (Probe->IsEmpty()) return 0;
  if (Probe.Key->IsNull() || Probe.Key->AsDateTime() < Value) return Probe->RecordCount();
  return Probe->RecNo() - 1;
}

using TSpans = std::vector<std::pair<double, double>>;

// The start and end of the row Probe stands on.
std::pair<double, double> SpanOf(const TProbe& Probe) {
  return {Probe.Start->AsDateTime(), Probe.End->AsDateTime()};
}

bool Before(const TField& Field, double Value) { return !Field.IsNull() && Field.AsDateTime() < Value; }

// The row Probe stands on is open at From.
bool OpenAt(const TProbe& Probe, double From) {
  return Before(*Probe.Start, From) && !Probe.End->IsNull() && Probe.End->AsDateTime() >= From;
}

}  // namespace

std::optional<TKELVORDataSet::TReachingRows> TKELVORTable::ReachingRows(const QString& StartField,
                                                                        const QString& EndField,
                                                                        double From) {
  CheckActive();
  if (FIndexDefs->GetIndexForFields(StartField, false) == nullptr ||
      FIndexDefs->GetIndexForFields(EndField, false) == nullptr)
    return std::nullopt;
  TProbe byStart(*this, StartField, StartField, EndField);
  TProbe byEnd(*this, EndField, StartField, EndField);
  // The NULL keys of each index: rows without a start that ended before
  // From, rows without an end that started before it.
  int nullStarts = 0, nullStartsEnded = 0;
  for (byStart->First(); !byStart->Eof() && byStart.Start->IsNull(); byStart->Next()) {
    ++nullStarts;
    if (Before(*byStart.End, From)) ++nullStartsEnded;
  }
  int nullEnds = 0, nullEndsStarted = 0;
  for (byEnd->First(); !byEnd->Eof() && byEnd.End->IsNull(); byEnd->Next()) {
    ++nullEnds;
    if (Before(*byEnd.Start, From)) ++nullEndsStarted;
  }
  const int startKeysBefore = KeysBefore(byStart, From);
  const int endKeysBefore = KeysBefore(byEnd, From);
  const int open =
      (startKeysBefore - nullStarts - nullEndsStarted) - (endKeysBefore - nullEnds - nullStartsEnded);
  TReachingRows rows{From, From, {}};
  if (open <= 0) return rows;
  // The start walk from the last row that starts before From backwards over
  // the rows with a start; the end walk from the first row that ends at From
  // or later forwards.
  int startsLeft = startKeysBefore - nullStarts;
  if (startsLeft > 0) {
    if (startKeysBefore == byStart->RecordCount())
      byStart->Last();
    else
      byStart->Prior();
  }
  int endsLeft = byEnd->RecordCount() - endKeysBefore;
  TSpans metByStart, metByEnd;
  const auto met = [open](const TSpans& Spans) { return static_cast<int>(Spans.size()) >= open; };
  while (!met(metByStart) && !met(metByEnd) && (startsLeft > 0 || endsLeft > 0)) {
    if (startsLeft > 0) {
      if (OpenAt(byStart, From)) metByStart.push_back(SpanOf(byStart));
      if (--startsLeft > 0) byStart->Prior();
    }
    if (endsLeft > 0 && !met(metByStart)) {
      if (OpenAt(byEnd, From)) metByEnd.push_back(SpanOf(byEnd));
      if (--endsLeft > 0) byEnd->Next();
    }
  }
  // The walk that met them all tells where they lie alone, and what each
  // one spans; else each walk's range holds the rows it met and the rest
  // lie beyond the other's.
  const bool allByStart = met(metByStart);
  const bool allByEnd = !allByStart && met(metByEnd);
  if (!allByEnd)
    for (const auto& [start, end] : metByStart) rows.StartsFrom = std::min(rows.StartsFrom, start);
  if (!allByStart)
    for (const auto& [start, end] : metByEnd) rows.EndsBy = std::max(rows.EndsBy, end);
  if (!allByStart && !allByEnd) return rows;
  rows.Spans = std::move(allByStart ? metByStart : metByEnd);
  std::sort(rows.Spans.begin(), rows.Spans.end());
  rows.Spans.erase(std::unique(rows.Spans.begin(), rows.Spans.end()), rows.Spans.end());
  return rows;
}

}  // namespace kelvor::components
