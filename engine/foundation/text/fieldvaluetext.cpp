// Type checks of field default, minimum and maximum texts.
#include "foundation/text/fieldvaluetext.h"

#include "foundation/base/codepage.h"
#include "foundation/base/fieldtypes.h"
#include "foundation/text/valuetext.h"

namespace kelvor {

bool ValidFieldValue(std::string_view valueText, uint16_t dataType) {
  if (dataType == fldString || dataType == fldBytes || dataType == fldVarBytes || valueText.empty()) return true;
  switch (dataType) {
    case fldBlob: return false;
    case fldDate: return SameTextAnsiCase(valueText, "CURRENT_DATE") || IsValidDateText(valueText);
    case fldTime: return SameTextAnsiCase(valueText, "CURRENT_TIME") || IsValidTimeText(valueText);
    case fldTimestamp:
      return SameTextAnsiCase(valueText, "CURRENT_TIMESTAMP") || SameTextAnsiCase(valueText, "CURRENT_DATE") ||
             SameTextAnsiCase(valueText, "CURRENT_TIME") || IsValidDateText(valueText) ||
             IsValidTimestampText(valueText) || IsValidTimeText(valueText);
    case fldBoolean: return IsValidBooleanText(valueText);
    case fldSmallInt: return IsValidSmallIntText(valueText);
    case fldInteger: return IsValidIntegerText(valueText);
    case fldFloat: return IsValidFloatText(valueText);
    case fldBcd: return IsValidCurrencyText(valueText);
    case fldWord: return IsValidWordText(valueText);
    case fldLargeInt: return IsValidLargeIntText(valueText);
    default: return true;
  }
}

}  // namespace kelvor
