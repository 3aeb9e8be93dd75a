// Values of the data-access base in Qt's terms: day-count date-times (the
// whole part days since 30 December 1899, the fraction the time of day;
// fields and datasets hold date-times so) as Qt's dates and times, local and
// without zones, a field's alignment as Qt's, and the length limit of an
// edit over a field.
#pragma once

#include <QDateTime>

#include "platform/data/db/dbtypes.h"

namespace kelvor::platform {

class TField;

// Horizontal alignment only.
Qt::Alignment ToQtAlignment(TAlignment Alignment);

// An invalid QDateTime for values outside the years 1 to 9999.
QDateTime DayCountToDateTime(double Value);
// The day-count value of a valid date-time; milliseconds are kept.
double DateTimeToDayCount(const QDateTime& Value);

// The most characters an edit of Field may take: the size of a text field
// (string, fixed-length or wide) that has one; 0 for no limit of the field's.
int FieldTextLimit(const TField* Field);

}  // namespace kelvor::platform
