// Field value conversion between engine field types, in place. Every parse,
// format and numeric narrowing is checked here, so a bad value becomes the
// target's failure value and false, never an exception or undefined result.
#include "expressions/fieldconvert.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>
#include <string_view>

#include "foundation/base/codepage.h"
#include "foundation/base/fieldtypes.h"
#include "foundation/base/localetable.h"
#include "foundation/os/os.h"
#include "foundation/text/bcd.h"
#include "foundation/text/calendar.h"
#include "foundation/text/decimalmath.h"
#include "foundation/text/locales.h"
#include "foundation/text/stringroutines.h"
#include "foundation/text/valuetext.h"

namespace kelvor {

namespace {

// Run picks a From method by source type, or hands integer sources straight to PutInteger. Source
// and target share one buffer, so each path copies the source into a local first and only then
// writes through Put, PutBcd, PutText or Fail, which bound their writes by the target size.
// Currency, an int64 counting ten-thousandths, is the go-between for BCD: 1.05 travels as 10,500.
// Dates and times meet in TDayAndTime, a day number plus milliseconds. The result flag travels
// with the write, so a failure stores its replacement value and returns false in one call.
constexpr double kDayZeroMSecs = static_cast<double>(kDayNumberOfDayCountZero) * kMSecsPerDay;
// 2^63 as a double: the first value outside the signed 64-bit range.
constexpr double kTwoPow63Double = 9223372036854775808.0;

// As a target, these types make the From methods and PutInteger report success without touching
// the buffer, so the source's bytes stay as they are.
bool IsBytesType(uint16_t T) { return T == fldBytes || T == fldVarBytes; }

// The upper bound is strict because INT64_MAX has no exact double: it rounds up to 2^63, which no
// longer fits. The lower bound is inclusive since -2^63 is exact. Callers test before casting,
// because casting an out-of-range floating value to an integer is undefined.
bool FitsInt64(double Value) {
  return Value >= -kTwoPow63Double && Value < kTwoPow63Double;
}  // false for NaN
bool FitsInt64(long double Value) {
  return Value >= -static_cast<long double>(kTwoPow63Double) && Value < kTwoPow63Double;
}

// Blanks around, an optional sign and decimal digits, within the 64-bit range.
bool TryReadInt64(std::string_view Text, int64_t& Value) {
  if (!IsValidLargeIntText(Text)) return false;
  Text = TrimBlanks(Text);
  // from_chars accepts a minus sign but not a plus, so "+42" has to become "42" first.
  if (!Text.empty() && Text.front() == '+') Text.remove_prefix(1);
  const char* begin = Text.data();
  const char* end = Text.data() + Text.size();
  const auto [ptr, ec] = std::from_chars(begin, end, Value);
  // The whole text must be consumed, so trailing characters fail. 9223372036854775808 fails
  // through ec, and from_chars then leaves Value unset; callers must not read it after false.
  return ec == std::errc() && ptr == end;
}

// Milliseconds (whole, as double) split into day number and time of day;
// false when the day lies outside the int32 range.
bool SplitTimestamp(double Msecs, TDayAndTime& Parts) {
  if (!std::isfinite(Msecs)) return false;
  // Floor, not truncation, keeps the time of day non-negative before day 0: -1 ms gives day -1 and
  // time 86,399,999.
  const double days = std::floor(Msecs / static_cast<double>(kMSecsPerDay));
  // The range is tested while the day is still a double, since the cast below is only defined for
  // values an int32 can hold.
  if (!(days >= INT32_MIN && days <= INT32_MAX)) return false;
  Parts.Date = static_cast<int32_t>(days);
  Parts.Time = static_cast<int32_t>(Msecs - days * static_cast<double>(kMSecsPerDay));
  // True therefore promises a time from 0 to 86,399,999, which FromTimestamp writes out without a
  // check of its own.
  if (Parts.Time < 0 || Parts.Time >= kMSecsPerDay) return false;
  return true;
}

// The fixed-point text of a currency value with `Digits` decimals (0..4,
// dropped decimals rounded half away from zero) and no thousand separators.
AnsiString CurrencyToFixedText(int64_t C, int Digits, char Separator) {
  Digits = std::clamp(Digits, 0, 4);
  const int64_t rounded = RoundCurrency(Digits, C);
  // The sign is taken after rounding, so -0.4 with no decimals gives "0" and not "-0".
  const bool negative = rounded < 0;
  // Negating as unsigned also works for INT64_MIN, whose magnitude 2^63 has no signed 64-bit form.
  const uint64_t magnitude = negative ? 0 - static_cast<uint64_t>(rounded) : static_cast<uint64_t>(rounded);
  AnsiString text = negative ? "-" : "";
  text += std::to_string(magnitude / kCurrencyScale);
  if (Digits > 0) {
    AnsiString fraction = std::to_string(magnitude % kCurrencyScale);
    // Leading zeros lost by to_string are restored before cutting: 10,500 leaves "500", which
    // becomes "0500", and two digits give 1.05 rather than 1.50.
    fraction.insert(0, 4 - fraction.size(), '0');
    text += Separator;
    text += fraction.substr(0, static_cast<size_t>(Digits));
  }
  return text;
}

// One conversion: the buffer, the sizes and the writers of the target value.
// Without settings of its own it takes the user's locale, and only when a
// text needs its decimal separator: building those settings loads the
// locale's formatters, which a numeric conversion never uses.
class TConversion {
 public:
  // Keeps the two pointers without owning them; the buffer and any settings must outlive the call
  // to Run.
  TConversion(uint8_t* Buffer, uint16_t SourceSize, uint16_t TargetSize, uint8_t SourceDecimals,
              uint8_t TargetDecimals, const TLocaleSettings* Settings)
      : FBuffer(Buffer),
        FSourceSize(SourceSize),
        FTargetSize(TargetSize),
        FSourceDecimals(SourceDecimals),
        FTargetDecimals(TargetDecimals),
        FSettings(Settings) {}

  bool Run(uint16_t SourceType, uint16_t TargetType);

 private:
  template <typename T>
  T Source() const {
    T value{};
    // Copying bytes avoids any alignment demand on the buffer. A source narrower than T is
    // completed with zeros, not sign-extended: two bytes FF FF read as int32 give 65,535.
    std::memcpy(&value, FBuffer, std::min<size_t>(sizeof(T), FSourceSize));
    return value;
  }
  // The source text up to its terminator (or the source size), copied, since
  // the target overwrites the same bytes.
  AnsiString SourceText() const {
    const void* zero = std::memchr(FBuffer, 0, FSourceSize);
    const size_t length = zero != nullptr ? static_cast<size_t>(static_cast<const uint8_t*>(zero) - FBuffer) : FSourceSize;
    return AnsiString(reinterpret_cast<const char*>(FBuffer), length);
  }

  // Exactly TargetSize bytes of the value (zeros after a narrower value).
  template <typename T>
  bool Put(T Value, bool Result = true) {
    // A target narrower than T keeps the first bytes, which are the low ones in little-endian
    // order. That lets smallint, word and integer share one uint32_t zero as their failure value.
    const size_t n = std::min<size_t>(sizeof(T), FTargetSize);
    std::memcpy(FBuffer, &Value, n);
    if (FTargetSize > n) std::memset(FBuffer + n, 0, FTargetSize - n);
    return Result;
  }
  bool PutBcd(int64_t Currency, bool Result = true) {
    return Put(CurrencyToBcdValue(FTargetDecimals, Currency), Result);
  }
  // TargetSize zero bytes and false.
  bool Fail() {
    std::memset(FBuffer, 0, FTargetSize);
    return false;
  }
  // The text and its terminator when they fit the target; else the empty text
  // (when there is room for a terminator) and false.
  bool PutText(std::string_view Text, bool Result = true) {
    if (FTargetSize == 0) return false;
    // The terminator counts: a target of 5 bytes holds at most 4 characters, so "12345" fails
    // instead of being cut.
    if (Text.size() + 1 > FTargetSize) {
      FBuffer[0] = 0;
      return false;
    }
    std::memcpy(FBuffer, Text.data(), Text.size());
    FBuffer[Text.size()] = 0;
    return Result;
  }
  // A 64-bit integer value into any numeric target.
  bool PutInteger(int64_t Value, uint16_t TargetType);

  bool FromString(uint16_t TargetType);
  bool FromDate(uint16_t TargetType);
  bool FromBoolean(uint16_t TargetType);
  bool FromFloat(uint16_t TargetType);
  bool FromBcd(uint16_t TargetType);
  bool FromTime(uint16_t TargetType);
  bool FromTimestamp(uint16_t TargetType);

  char DecimalSeparator() const {
    // Both branches are references to settings, so nothing is copied, and UserLocaleSettings is
    // called only when no settings were given.
    return (FSettings != nullptr ? *FSettings : UserLocaleSettings()).DecimalSeparator;
  }

  // Holds the source until the first write and the target afterwards; anything still needed from
  // the source must be read before a Put or Fail.
  uint8_t* FBuffer;
  uint16_t FSourceSize;
  uint16_t FTargetSize;
  // Only the BCD to text path reads this; FTargetDecimals matters only to PutBcd.
  uint8_t FSourceDecimals;
  uint8_t FTargetDecimals;
  // Null means the user's default locale.
  const TLocaleSettings* FSettings;
};

bool TConversion::PutInteger(int64_t Value, uint16_t TargetType) {
  const auto bits = static_cast<uint64_t>(Value);
  switch (TargetType) {
    case fldString:
      return PutText(Int64ToAnsiString(Value));
    case fldBoolean:
      // True is stored here as 0xFFFF but as 1 when it comes from text, so readers must test for
      // non-zero and not compare with 1.
      return Put<uint16_t>(Value != 0 ? 0xFFFF : 0);
    case fldSmallInt:
    case fldWord:
      return Put(static_cast<uint16_t>(bits));
    case fldInteger:
      return Put(static_cast<uint32_t>(bits));
    case fldLargeInt:
      return Put(Value);
    case fldFloat:
      return Put(static_cast<double>(Value));
    case fldBcd:
      // Tested before multiplying, because signed overflow is undefined. 922,337,203,685,477 is
      // the largest whole number that still fits after scaling by 10,000.
      if (Value > INT64_MAX / kCurrencyScale || Value < INT64_MIN / kCurrencyScale) return Fail();
      return PutBcd(Value * kCurrencyScale);
    default:
      if (IsBytesType(TargetType)) return true;
      return Fail();
  }
}

bool TConversion::FromString(uint16_t TargetType) {
  const AnsiString text = SourceText();
  switch (TargetType) {
    case fldDate: {
      TDayAndTime parts;
      // A thrown EConvertError and a false from DayCountToDayAndTime both fall through to the one
      // failure return below. The time and timestamp cases work the same way.
      try {
        if (DayCountToDayAndTime(EngineTextToDate(text), parts)) return Put<int32_t>(parts.Date);
      } catch (const EConvertError&) {
      }
      return Put<int32_t>(kDayNumberOfDayCountZero, false);
    }
    case fldTime: {
      TDayAndTime parts;
      try {
        if (DayCountToDayAndTime(EngineTextToTime(text), parts)) return Put<int32_t>(parts.Time);
      } catch (const EConvertError&) {
      }
      return Put<int32_t>(0, false);
    }
    case fldTimestamp: {
      TDayAndTime parts;
      try {
        if (DayCountToDayAndTime(EngineTextToTimestamp(text), parts))
          return Put(static_cast<double>(parts.Date) * kMSecsPerDay + parts.Time);
      } catch (const EConvertError&) {
      }
      // Midnight of the same day a failed date receives, expressed in timestamp milliseconds.
      return Put(kDayZeroMSecs, false);
    }
    case fldBoolean:
      if (!IsValidBooleanText(text)) return Put<uint16_t>(0, false);
      return Put<uint16_t>(EngineTextToBoolean(text) ? 1 : 0);
    case fldSmallInt:
    case fldWord:
    case fldInteger: {
      int64_t value;
      // The order matters: value has no initial value and may be read only after both checks pass.
      if (!IsValidIntegerText(text) || !TryReadInt64(text, value)) return Put<uint32_t>(0, false);
      return PutInteger(value, TargetType);
    }
    case fldLargeInt: {
      int64_t value;
      if (!TryReadInt64(text, value)) return Put<int64_t>(0, false);
      return Put(value);
    }
    case fldFloat: {
      double value = 0;
      try {
        value = EngineTextToFloat(text);
      } catch (const EConvertError&) {
        return Put(0.0, false);
      }
      // A parse that returns without an exception must still give a finite number; infinity and
      // NaN are stored as 0 with false.
      if (!std::isfinite(value)) return Put(0.0, false);
      return Put(value);
    }
    case fldBcd: {
      int64_t currency;
      if (!TryTextToCurrency(text, DecimalSeparator(), currency)) return Fail();
      return PutBcd(currency);
    }
    default:
      if (IsBytesType(TargetType)) return true;
      return Fail();
  }
}

bool TConversion::FromDate(uint16_t TargetType) {
  const auto dayNumber = Source<int32_t>();
  const bool valid = dayNumber >= 1 && dayNumber <= kMaxDayNumber;
  switch (TargetType) {
    case fldString:
      if (!valid) return PutText("", false);
      try {
        return PutText(DateToEngineText(DayAndTimeToDayCount(TDayAndTime{dayNumber, 0})));
      } catch (const EConvertError&) {
        return PutText("", false);
      }
    case fldTimestamp:
      if (!valid) return Put(0.0, false);
      // The day is widened to double before multiplying; in 32-bit arithmetic day 25 would already
      // overflow at 2,160,000,000 ms.
      return Put(static_cast<double>(dayNumber) * kMSecsPerDay);
    default:
      if (IsBytesType(TargetType)) return true;
      return Fail();
  }
}

bool TConversion::FromBoolean(uint16_t TargetType) {
  const bool value = Source<uint16_t>() != 0;
  switch (TargetType) {
    case fldString:
      return PutText(BooleanToEngineText(value));
    case fldSmallInt:
    case fldWord:
      return Put<uint16_t>(value ? 1 : 0);
    case fldInteger:
      return Put<int32_t>(value ? 1 : 0);
    case fldLargeInt:
      return Put<int64_t>(value ? 1 : 0);
    case fldFloat:
      return Put(value ? 1.0 : 0.0);
    case fldBcd:
      // One whole unit is kCurrencyScale; passing 1 would store 0.0001.
      return PutBcd(value ? kCurrencyScale : 0);
    default:
      if (IsBytesType(TargetType)) return true;
      return Fail();
  }
}

bool TConversion::FromFloat(uint16_t TargetType) {
  const auto value = Source<double>();
  switch (TargetType) {
    case fldString:
      return PutText(FloatToEngineText(value));
    case fldBoolean:
      // NaN compares unequal to zero and so becomes true, while negative zero becomes false.
      return Put<uint16_t>(value != 0.0 ? 0xFFFF : 0);
    case fldSmallInt:
    case fldWord:
    case fldInteger:
    case fldLargeInt: {
      // The fraction is dropped toward zero, so 2.7 gives 2 and -2.7 gives -2.
      const double whole = std::trunc(value);
      if (!FitsInt64(whole)) return TargetType == fldLargeInt ? Put<int64_t>(0, false) : Put<uint32_t>(0, false);
      return PutInteger(static_cast<int64_t>(whole), TargetType);
    }
    case fldBcd: {
      // Rounds to the nearest ten-thousandth instead of truncating: 1.23456 scales to 12,345.6 and
      // is stored as 1.2346.
      const long double units = std::nearbyint(static_cast<long double>(value) * kCurrencyScale);
      if (!FitsInt64(units)) return Fail();
      return PutBcd(static_cast<int64_t>(units));
    }
    default:
      if (IsBytesType(TargetType)) return true;
      return Fail();
  }
}

bool TConversion::FromBcd(uint16_t TargetType) {
  TBcd bcd{};
  std::memcpy(&bcd, FBuffer, std::min<size_t>(sizeof bcd, FSourceSize));
  int64_t currency = 0;
  const bool valid = TryBcdValueToCurrency(bcd, currency);
  switch (TargetType) {
    case fldString:
      if (!valid) return PutText("", false);
      // The text shows the decimals of the source column, not those of the target.
      return PutText(CurrencyToFixedText(currency, FSourceDecimals, DecimalSeparator()));
    case fldBoolean:
      if (!valid) return Put<uint16_t>(0, false);
      return Put<uint16_t>(currency != 0 ? 0xFFFF : 0);
    case fldSmallInt:
    case fldWord:
    case fldInteger:
      if (!valid) return Put<uint32_t>(0, false);
      // Integer division truncates toward zero, as FromFloat does: -1.9999 is -19,999 units and
      // gives -1.
      return PutInteger(currency / kCurrencyScale, TargetType);
    case fldLargeInt:
      if (!valid) return Put<int64_t>(0, false);
      return Put<int64_t>(currency / kCurrencyScale);
    case fldFloat:
      if (!valid) return Put(0.0, false);
      return Put(static_cast<double>(static_cast<long double>(currency) / kCurrencyScale));
    default:
      if (IsBytesType(TargetType)) return true;
      return Fail();
  }
}

bool TConversion::FromTime(uint16_t TargetType) {
  const auto msecs = Source<int32_t>();
  switch (TargetType) {
    case fldString:
      try {
        // The formatter takes a fraction of a day, so 43,200,000 ms is passed as 0.5, which is
        // noon.
        return PutText(TimeToEngineText(true, static_cast<double>(msecs) / kMSecsPerDay));
      } catch (const EConvertError&) {
        return PutText("", false);
      }
    case fldTimestamp: {
      TDayAndTime today;
      // A time alone has no day, so it is placed on the current local date; the same input gives
      // another timestamp tomorrow.
      if (!DayCountToDayAndTime(LocalNow(), today)) return Put(0.0, false);
      return Put(static_cast<double>(today.Date) * kMSecsPerDay + msecs);
    }
    default:
      if (IsBytesType(TargetType)) return true;
      return Fail();
  }
}

bool TConversion::FromTimestamp(uint16_t TargetType) {
  // SplitTimestamp needs whole milliseconds: an unrounded -1e-20 would fall in day -1 with a
  // remainder of a full 86,400,000 ms and be refused. NaN passes through rounding and is refused
  // there.
  const double msecs = std::nearbyint(Source<double>());
  TDayAndTime parts;
  const bool valid = SplitTimestamp(msecs, parts);
  switch (TargetType) {
    case fldString:
      // Text demands a day from 1 to kMaxDayNumber, while the date and time targets below accept
      // any day that fits an int32.
      if (!valid || parts.Date < 1 || parts.Date > kMaxDayNumber) return PutText("", false);
      try {
        return PutText(TimestampToEngineText(true, DayAndTimeToDayCount(parts)));
      } catch (const EConvertError&) {
        return PutText("", false);
      }
    case fldDate:
      if (!valid) return Put<int32_t>(0, false);
      return Put<int32_t>(parts.Date);
    case fldTime:
      if (!valid) return Put<int32_t>(0, false);
      return Put<int32_t>(parts.Time);
    default:
      if (IsBytesType(TargetType)) return true;
      return Fail();
  }
}

bool TConversion::Run(uint16_t SourceType, uint16_t TargetType) {
  if (SourceType == TargetType) {
    // Only texts change: a shorter target cuts the text to fit.
    if (SourceType == fldString && FTargetSize < FSourceSize && FTargetSize > 0) FBuffer[FTargetSize - 1] = 0;
    return true;
  }
  if (IsBytesType(SourceType)) {
    if (TargetType == fldBlob) return Fail();
    // The bytes are not interpreted. A shorter target only has its last byte cleared: 10 bytes
    // into a target of 4 leave the first three and a zero.
    if (FSourceSize > FTargetSize && FTargetSize > 0) FBuffer[FTargetSize - 1] = 0;
    return true;
  }
  switch (SourceType) {
    case fldString:
      return FromString(TargetType);
    case fldDate:
      return FromDate(TargetType);
    case fldBoolean:
      return FromBoolean(TargetType);
    case fldSmallInt:
      // The type read here decides the sign: bytes FF FF become -1 as a smallint but 65,535 as a
      // word.
      return PutInteger(Source<int16_t>(), TargetType);
    case fldWord:
      return PutInteger(Source<uint16_t>(), TargetType);
    case fldInteger:
      return PutInteger(Source<int32_t>(), TargetType);
    case fldLargeInt:
      return PutInteger(Source<int64_t>(), TargetType);
    case fldFloat:
      return FromFloat(TargetType);
    case fldBcd:
      return FromBcd(TargetType);
    case fldTime:
      return FromTime(TargetType);
    case fldTimestamp:
      return FromTimestamp(TargetType);
    default:
      return true;  // BLOBs and unknown types pass unchanged
  }
}

}  // namespace

const TLocaleSettings& UserLocaleSettings() {
  // Built on the first call, under the language's thread-safe initialisation of local statics. The
  // reference stays valid until program exit, and later locale changes are not picked up.
  static const TLocaleSettings settings = GetDefaultLocaleSettings(static_cast<int32_t>(kUserDefaultLocaleID));
  return settings;
}

bool ConvertFieldValue(uint16_t SourceType, uint16_t SourceSize, uint8_t SourceDecimals, uint16_t TargetType,
                       uint16_t TargetSize, uint8_t TargetDecimals, void* Buffer,
                       const TLocaleSettings& UserSettings) {
  TConversion conversion(static_cast<uint8_t*>(Buffer), SourceSize, TargetSize, SourceDecimals,
                         TargetDecimals, &UserSettings);
  return conversion.Run(SourceType, TargetType);
}

bool ConvertFieldValue(uint16_t SourceType, uint16_t SourceSize, uint8_t SourceDecimals, uint16_t TargetType,
                       uint16_t TargetSize, uint8_t TargetDecimals, void* Buffer) {
  // The null settings defer the locale lookup to DecimalSeparator, which only conversions between
  // BCD and text reach.
  TConversion conversion(static_cast<uint8_t*>(Buffer), SourceSize, TargetSize, SourceDecimals,
                         TargetDecimals, nullptr);
  return conversion.Run(SourceType, TargetType);
}

}  // namespace kelvor
