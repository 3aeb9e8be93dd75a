// Type checks of field default, minimum and maximum texts.
#include "foundation/text/fieldvaluetext.h"

#include "foundation/base/codepage.h"
#include "foundation/base/fieldtypes.h"
#include "foundation/text/valuetext.h"

namespace kelvor {

// Checks a field's limit or default text by sending it to the validity checks that match the type
// code; nothing is converted or stored, only the verdict returns. Types without a case are
// accepted.
bool ValidFieldValue(std::string_view ValueText, uint16_t DataType) {
  // Decided before the switch, so an empty text passes for a BLOB field too, although its case
  // refuses everything else.
  if (DataType == fldString || DataType == fldBytes || DataType == fldVarBytes || ValueText.empty()) return true;
  switch (DataType) {
    case fldBlob: return false;
    case fldDate: return SameTextAnsiCase(ValueText, "CURRENT_DATE") || IsValidDateText(ValueText);
    case fldTime: return SameTextAnsiCase(ValueText, "CURRENT_TIME") || IsValidTimeText(ValueText);
    case fldTimestamp:
      // A timestamp takes a date or a time alone as well as both.
      return SameTextAnsiCase(ValueText, "CURRENT_TIMESTAMP") || SameTextAnsiCase(ValueText, "CURRENT_DATE") ||
             SameTextAnsiCase(ValueText, "CURRENT_TIME") || IsValidDateText(ValueText) ||
             IsValidTimestampText(ValueText) || IsValidTimeText(ValueText);
    case fldBoolean: return IsValidBooleanText(ValueText);
    case fldSmallInt: return IsValidSmallIntText(ValueText);
    case fldInteger: return IsValidIntegerText(ValueText);
    case fldFloat: return IsValidFloatText(ValueText);
    case fldBcd: return IsValidCurrencyText(ValueText);
    case fldWord: return IsValidWordText(ValueText);
    case fldLargeInt: return IsValidLargeIntText(ValueText);
    default: return true;
  }
}

}  // namespace kelvor
