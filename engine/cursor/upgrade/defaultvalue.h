// The minimum, maximum and default texts of fields of tables before version
// 5 were written in the table locale's formats; the current format keeps
// them in the engine's fixed formats. This converts one such text.
#pragma once

#include <cstdint>
#include <string_view>

#include "foundation/base/codepage.h"
#include "foundation/text/localesettings.h"

namespace kelvor {

// Texts of strings, booleans, the integer types, bytes and BLOBs, and the
// empty text, stay as they are. Dates: "DATE" (any case) becomes
// "CURRENT_DATE", a valid date in the locale's short date format the engine's
// date text. Times: "TIME" becomes "CURRENT_TIME", a valid time in the
// locale's format the engine's time text. Timestamps: "NOW", "DATE" and
// "TIME" become "CURRENT_TIMESTAMP", "CURRENT_DATE" and "CURRENT_TIME"; a
// valid local date and time, date, or time (tried in that order) the
// engine's timestamp, date or time text. Any other date or time text stays.
// Floats and BCD values are read in the locale's decimal format and written
// in the engine's; a text that is no number raises EConvertError.
AnsiString UpgradeDefaultValue(std::string_view Text, uint8_t DataType, const TLocaleSettings& Locale);

}  // namespace kelvor
