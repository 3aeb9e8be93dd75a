// Where the rows that reach into a moment from before it begin (a planner's
// bookings that began before its first shown day and still run into it),
// found through the table's indexes on the start and on the end without
// passing over the rows stored before.
//
// NULL keys sort first. S, the keys of the start index before From, counts
// the rows whose start is NULL or before From; E, the keys of the end index
// before From that are not NULL, the rows that end before From. A row of E
// starts before From unless it ends before it starts, which the booking
// program refuses on every road; so S - E rows of S end at From or later, or
// have no end, and a walk backwards through the start index from From meets
// all of them. It stops at the last of them: it reads the rows that started
// since the earliest row still open at From, not the table's history. (A row
// stored by other means that ends before From but starts after it counts one
// too few, and the oldest row still open may be missed.)
#include <algorithm>

#include "components/table/table.h"
#include "platform/data/db/field.h"

namespace kelvor::components {

using platform::TField;
using platform::TVariant;

namespace {

// The keys of Probe's active index, on the date-time field Key, that come
// before Value (NULL keys among them); Probe stands on the first key at or
// after Value, or on the last row when there is none.
int KeysBefore(TKELVORTable& Probe, const TField& Key, double Value) {
  Probe.FindNearest({TVariant::FromDateTime(Value)});
  if (Probe.IsEmpty()) return 0;
  if (Key.IsNull() || Key.AsDateTime() < Value) return Probe.RecordCount();
  return Probe.RecNo() - 1;
}

// The NULL keys of Probe's active index on Key: the first rows in its order.
int NullKeys(TKELVORTable& Probe, const TField& Key) {
  int nulls = 0;
  for (Probe.First(); !Probe.Eof() && Key.IsNull(); Probe.Next()) ++nulls;
  return nulls;
}

}  // namespace

std::optional<double> TKELVORTable::EarliestReachingStart(const QString& StartField, const QString& EndField,
                                                          double From) {
  CheckActive();
  if (FIndexDefs->GetIndexForFields(StartField, false) == nullptr ||
      FIndexDefs->GetIndexForFields(EndField, false) == nullptr)
    return std::nullopt;
  // A cursor of its own, so that this dataset's index, range, filters and
  // position stay as they are; without calculated or lookup fields.
  TKELVORTable probe(nullptr);
  probe.SetSessionName(SessionName());
  probe.SetDatabaseName(DatabaseName());
  probe.SetTableName(FTableName);
  probe.SetIndexFieldNames(EndField);
  probe.Open();
  const TField& start = *probe.FieldByName(StartField);
  const TField& end = *probe.FieldByName(EndField);
  const int endsBefore = KeysBefore(probe, end, From) - NullKeys(probe, end);
  probe.SetIndexFieldNames(StartField);
  const int startsBefore = KeysBefore(probe, start, From);
  int open = startsBefore - endsBefore;
  double earliest = From;
  if (open <= 0) return earliest;
  // From the last row that starts before From backwards.
  if (startsBefore == probe.RecordCount())
    probe.Last();
  else
    probe.Prior();
  for (int left = startsBefore; left > 0 && open > 0; --left) {
    if (end.IsNull() || end.AsDateTime() >= From) {
      --open;
      if (!end.IsNull() && !start.IsNull()) earliest = std::min(earliest, start.AsDateTime());
    }
    if (left > 1) probe.Prior();
  }
  return earliest;
}

}  // namespace kelvor::components
