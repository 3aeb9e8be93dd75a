// Field default, minimum and maximum texts against their field types.
#include <gtest/gtest.h>

#include "foundation/base/fieldtypes.h"
#include "foundation/text/fieldvaluetext.h"

namespace fieldvaluetext_test {

using namespace kelvor;

TEST(ValidFieldValue, ByType) {
  struct Case {
    // A fldTimestamp takes a date, a time or both, and each of the three CURRENT_ words, whereas
    // fldDate and fldTime refuse each other's texts and words. The words are matched without
    // regard to case.
    uint16_t type;
    const char* text;
    // An empty text is valid even for fldBlob, which refuses "x". The integer types are tested
    // just inside and just outside their range: 65535 passes as fldWord and -1 does not. Decimals
    // need a period, so "1,5" fails as fldFloat. Types 13 and 99 accept their texts unchecked.
    bool valid;
  } cases[] = {
      {fldString, "anything", true},         {fldBytes, "\x01\x02", true},
      {fldVarBytes, "x", true},              {fldBlob, "x", false},
      {fldBlob, "", true},                   {fldInteger, "", true},
      {fldDate, "current_date", true},       {fldDate, "2024-02-29", true},
      {fldDate, "2023-02-29", false},        {fldDate, "CURRENT_TIME", false},
      {fldTime, "Current_Time", true},       {fldTime, "23:59:59.999", true},
      {fldTime, "24:00", false},             {fldTime, "2024-01-01", false},
      {fldTimestamp, "CURRENT_TIMESTAMP", true}, {fldTimestamp, "CURRENT_DATE", true},
      {fldTimestamp, "current_time", true},  {fldTimestamp, "2024-01-01", true},
      {fldTimestamp, "2024-01-01 10:00", true}, {fldTimestamp, "10:00:01", true},
      {fldTimestamp, "NOW", false},          {fldBoolean, "false", true},
      {fldBoolean, "0", false},              {fldSmallInt, "-32768", true},
      {fldSmallInt, "40000", false},         {fldInteger, "2147483647", true},
      {fldInteger, "1.5", false},            {fldWord, "65535", true},
      {fldWord, "-1", false},                {fldLargeInt, "-9223372036854775808", true},
      {fldLargeInt, "9223372036854775808", false}, {fldFloat, "1.5E-3", true},
      {fldFloat, "1,5", false},              {fldBcd, "12.3456", true},
      {fldBcd, "1e16", false},               {fldBcd, "abc", false},
      {13, "whatever", true},                {99, "x", true},
  };
  // The message names type and text, since the comparison alone would not tell which row failed.
  for (const auto& c : cases) EXPECT_EQ(ValidFieldValue(c.text, c.type), c.valid) << c.type << " " << c.text;
}

}  // namespace fieldvaluetext_test
