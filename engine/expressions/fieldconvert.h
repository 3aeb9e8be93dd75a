// The one conversion of a field value between engine field types, in place in
// a value buffer, as CAST, INSERT/UPDATE, UNION merges, import/export and
// restructuring use it; and two small value helpers.
//
// Buffer encodings (little-endian, as in records):
//   string     8-bit text, zero-terminated within its size
//   boolean    16-bit word, any non-zero word is true
//   smallint   int16        word      uint16       integer   int32
//   largeint   int64        float     IEEE double  BCD       34-byte TBcd
//   date       int32 day number          time      int32 ms since midnight
//   timestamp  double: day number * 86,400,000 + ms since midnight
// Texts of dates, times, timestamps, booleans and floats are the engine's fixed
// formats (foundation/text/valuetext.h); BCD values read from and write to text
// with the user's decimal separator.
#pragma once

#include <cstdint>

#include "foundation/text/localesettings.h"

namespace kelvor {

// Converts the value in `Buffer` from the source type, size and decimals to the
// target type, size and decimals. True when the value converted; false when
// it did not, leaving the target's failure value in the buffer (the day of
// 30 December 1899 for dates and timestamps, 0 for numbers and times, 34 zero
// bytes for BCD, the empty text for texts, TargetSize zero bytes for pairs that
// do not convert). Bad values never raise.
//
// The buffer must hold max(sourceSize, targetSize) bytes. Nothing is written
// at or past targetSize: a text that does not fit the target (with its
// terminator) gives the empty text and false, a target size of 0 receives
// nothing. A target wider than its value receives zeros after it.
//
// `userSettings` gives the decimal separator of BCD texts; the overload
// without it uses the user's default locale (UserLocaleSettings).
bool ConvertFieldValue(uint16_t SourceType, uint16_t SourceSize, uint8_t SourceDecimals, uint16_t TargetType,
                       uint16_t TargetSize, uint8_t TargetDecimals, void* Buffer);
bool ConvertFieldValue(uint16_t SourceType, uint16_t SourceSize, uint8_t SourceDecimals, uint16_t TargetType,
                       uint16_t TargetSize, uint8_t TargetDecimals, void* Buffer,
                       const TLocaleSettings& UserSettings);

// Room for the text of any value that is not itself a text, with its
// terminator (the longest: a timestamp with milliseconds, a float in exponent
// form, a negative currency value with four decimals).
constexpr uint16_t kValueTextAreaSize = 32;

// The format settings of the user's default locale, built once.
const TLocaleSettings& UserLocaleSettings();

// 0 and 1 stay; every other word becomes 1.
constexpr uint16_t NormalizeBooleanValue(uint16_t Value) { return Value == 0 ? 0 : 1; }

// -1, 0 or 1: the sign of `Value`.
constexpr int32_t CompareResultSign(int32_t Value) { return Value < 0 ? -1 : (Value > 0 ? 1 : 0); }

}  // namespace kelvor
