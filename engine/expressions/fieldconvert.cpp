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

constexpr double kDayZeroMSecs = static_cast<double>(kDayNumberOfDayCountZero) * kMSecsPerDay;
// 2^63 as a double: the first value outside the signed 64-bit range.
constexpr double kTwoPow63 = 9223372036854775808.0;

bool IsBytesType(uint16_t t) { return t == fldBytes || t == fldVarBytes; }

bool FitsInt64(double value) { return value >= -kTwoPow63 && value < kTwoPow63; }  // false for NaN
bool FitsInt64(long double value) { return value >= -static_cast<long double>(kTwoPow63) && value < kTwoPow63; }

// Blanks around, an optional sign and decimal digits, within the 64-bit range.
bool TryReadInt64(std::string_view text, int64_t& value) {
  if (!IsValidLargeIntText(text)) return false;
  text = TrimBlanks(text);
  if (!text.empty() && text.front() == '+') text.remove_prefix(1);
  const char* begin = text.data();
  const char* end = text.data() + text.size();
  const auto [ptr, ec] = std::from_chars(begin, end, value);
  return ec == std::errc() && ptr == end;
}

// Milliseconds (whole, as double) split into day number and time of day;
// false when the day lies outside the int32 range.
bool SplitTimestamp(double msecs, TDayAndTime& parts) {
  if (!std::isfinite(msecs)) return false;
  const double days = std::floor(msecs / static_cast<double>(kMSecsPerDay));
  if (!(days >= INT32_MIN && days <= INT32_MAX)) return false;
  parts.Date = static_cast<int32_t>(days);
  parts.Time = static_cast<int32_t>(msecs - days * static_cast<double>(kMSecsPerDay));
  if (parts.Time < 0 || parts.Time >= kMSecsPerDay) return false;
  return true;
}

// The fixed-point text of a currency value with `digits` decimals (0..4,
// dropped decimals rounded half away from zero) and no thousand separators.
AnsiString CurrencyToFixedText(int64_t c, int digits, char separator) {
  digits = std::clamp(digits, 0, 4);
  const int64_t rounded = RoundCurrency(digits, c);
  const bool negative = rounded < 0;
  const uint64_t magnitude = negative ? 0 - static_cast<uint64_t>(rounded) : static_cast<uint64_t>(rounded);
  AnsiString text = negative ? "-" : "";
  text += std::to_string(magnitude / kCurrencyScale);
  if (digits > 0) {
    AnsiString fraction = std::to_string(magnitude % kCurrencyScale);
    fraction.insert(0, 4 - fraction.size(), '0');
    text += separator;
    text += fraction.substr(0, static_cast<size_t>(digits));
  }
  return text;
}

// One conversion: the buffer, the sizes and the writers of the target value.
class TConversion {
 public:
  TConversion(uint8_t* buffer, uint16_t sourceSize, uint16_t targetSize, uint8_t sourceDecimals,
              uint8_t targetDecimals, const TLocaleSettings& settings)
      : FBuffer(buffer),
        FSourceSize(sourceSize),
        FTargetSize(targetSize),
        FSourceDecimals(sourceDecimals),
        FTargetDecimals(targetDecimals),
        FSettings(settings) {}

  bool Run(uint16_t sourceType, uint16_t targetType);

 private:
  template <typename T>
  T Source() const {
    T value{};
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
  bool Put(T value, bool result = true) {
    const size_t n = std::min<size_t>(sizeof(T), FTargetSize);
    std::memcpy(FBuffer, &value, n);
    if (FTargetSize > n) std::memset(FBuffer + n, 0, FTargetSize - n);
    return result;
  }
  bool PutBcd(int64_t currency, bool result = true) {
    return Put(CurrencyToBcdValue(FTargetDecimals, currency), result);
  }
  // TargetSize zero bytes and false.
  bool Fail() {
    std::memset(FBuffer, 0, FTargetSize);
    return false;
  }
  // The text and its terminator when they fit the target; else the empty text
  // (when there is room for a terminator) and false.
  bool PutText(std::string_view text, bool result = true) {
    if (FTargetSize == 0) return false;
    if (text.size() + 1 > FTargetSize) {
      FBuffer[0] = 0;
      return false;
    }
    std::memcpy(FBuffer, text.data(), text.size());
    FBuffer[text.size()] = 0;
    return result;
  }
  // A 64-bit integer value into any numeric target.
  bool PutInteger(int64_t value, uint16_t targetType);

  bool FromString(uint16_t targetType);
  bool FromDate(uint16_t targetType);
  bool FromBoolean(uint16_t targetType);
  bool FromFloat(uint16_t targetType);
  bool FromBcd(uint16_t targetType);
  bool FromTime(uint16_t targetType);
  bool FromTimestamp(uint16_t targetType);

  uint8_t* FBuffer;
  uint16_t FSourceSize;
  uint16_t FTargetSize;
  uint8_t FSourceDecimals;
  uint8_t FTargetDecimals;
  const TLocaleSettings& FSettings;
};

bool TConversion::PutInteger(int64_t value, uint16_t targetType) {
  const auto bits = static_cast<uint64_t>(value);
  switch (targetType) {
    case fldString:
      return PutText(Int64ToAnsiString(value));
    case fldBoolean:
      return Put<uint16_t>(value != 0 ? 0xFFFF : 0);
    case fldSmallInt:
    case fldWord:
      return Put(static_cast<uint16_t>(bits));
    case fldInteger:
      return Put(static_cast<uint32_t>(bits));
    case fldLargeInt:
      return Put(value);
    case fldFloat:
      return Put(static_cast<double>(value));
    case fldBcd:
      if (value > INT64_MAX / kCurrencyScale || value < INT64_MIN / kCurrencyScale) return Fail();
      return PutBcd(value * kCurrencyScale);
    default:
      if (IsBytesType(targetType)) return true;
      return Fail();
  }
}

bool TConversion::FromString(uint16_t targetType) {
  const AnsiString text = SourceText();
  switch (targetType) {
    case fldDate: {
      TDayAndTime parts;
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
      return Put(kDayZeroMSecs, false);
    }
    case fldBoolean:
      if (!IsValidBooleanText(text)) return Put<uint16_t>(0, false);
      return Put<uint16_t>(EngineTextToBoolean(text) ? 1 : 0);
    case fldSmallInt:
    case fldWord:
    case fldInteger: {
      int64_t value;
      if (!IsValidIntegerText(text) || !TryReadInt64(text, value)) return Put<uint32_t>(0, false);
      return PutInteger(value, targetType);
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
      if (!std::isfinite(value)) return Put(0.0, false);
      return Put(value);
    }
    case fldBcd: {
      int64_t currency;
      if (!TryTextToCurrency(text, FSettings.DecimalSeparator, currency)) return Fail();
      return PutBcd(currency);
    }
    default:
      if (IsBytesType(targetType)) return true;
      return Fail();
  }
}

bool TConversion::FromDate(uint16_t targetType) {
  const auto dayNumber = Source<int32_t>();
  const bool valid = dayNumber >= 1 && dayNumber <= kMaxDayNumber;
  switch (targetType) {
    case fldString:
      if (!valid) return PutText("", false);
      try {
        return PutText(DateToEngineText(DayAndTimeToDayCount(TDayAndTime{dayNumber, 0})));
      } catch (const EConvertError&) {
        return PutText("", false);
      }
    case fldTimestamp:
      if (!valid) return Put(0.0, false);
      return Put(static_cast<double>(dayNumber) * kMSecsPerDay);
    default:
      if (IsBytesType(targetType)) return true;
      return Fail();
  }
}

bool TConversion::FromBoolean(uint16_t targetType) {
  const bool value = Source<uint16_t>() != 0;
  switch (targetType) {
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
      return PutBcd(value ? kCurrencyScale : 0);
    default:
      if (IsBytesType(targetType)) return true;
      return Fail();
  }
}

bool TConversion::FromFloat(uint16_t targetType) {
  const auto value = Source<double>();
  switch (targetType) {
    case fldString:
      return PutText(FloatToEngineText(value));
    case fldBoolean:
      return Put<uint16_t>(value != 0.0 ? 0xFFFF : 0);
    case fldSmallInt:
    case fldWord:
    case fldInteger:
    case fldLargeInt: {
      const double whole = std::trunc(value);
      if (!FitsInt64(whole)) return targetType == fldLargeInt ? Put<int64_t>(0, false) : Put<uint32_t>(0, false);
      return PutInteger(static_cast<int64_t>(whole), targetType);
    }
    case fldBcd: {
      const long double units = std::nearbyint(static_cast<long double>(value) * kCurrencyScale);
      if (!FitsInt64(units)) return Fail();
      return PutBcd(static_cast<int64_t>(units));
    }
    default:
      if (IsBytesType(targetType)) return true;
      return Fail();
  }
}

bool TConversion::FromBcd(uint16_t targetType) {
  TBcd bcd{};
  std::memcpy(&bcd, FBuffer, std::min<size_t>(sizeof bcd, FSourceSize));
  int64_t currency = 0;
  const bool valid = TryBcdValueToCurrency(bcd, currency);
  switch (targetType) {
    case fldString:
      if (!valid) return PutText("", false);
      return PutText(CurrencyToFixedText(currency, FSourceDecimals, FSettings.DecimalSeparator));
    case fldBoolean:
      if (!valid) return Put<uint16_t>(0, false);
      return Put<uint16_t>(currency != 0 ? 0xFFFF : 0);
    case fldSmallInt:
    case fldWord:
    case fldInteger:
      if (!valid) return Put<uint32_t>(0, false);
      return PutInteger(currency / kCurrencyScale, targetType);
    case fldLargeInt:
      if (!valid) return Put<int64_t>(0, false);
      return Put<int64_t>(currency / kCurrencyScale);
    case fldFloat:
      if (!valid) return Put(0.0, false);
      return Put(static_cast<double>(static_cast<long double>(currency) / kCurrencyScale));
    default:
      if (IsBytesType(targetType)) return true;
      return Fail();
  }
}

bool TConversion::FromTime(uint16_t targetType) {
  const auto msecs = Source<int32_t>();
  switch (targetType) {
    case fldString:
      try {
        return PutText(TimeToEngineText(true, static_cast<double>(msecs) / kMSecsPerDay));
      } catch (const EConvertError&) {
        return PutText("", false);
      }
    case fldTimestamp: {
      TDayAndTime today;
      if (!DayCountToDayAndTime(LocalNow(), today)) return Put(0.0, false);
      return Put(static_cast<double>(today.Date) * kMSecsPerDay + msecs);
    }
    default:
      if (IsBytesType(targetType)) return true;
      return Fail();
  }
}

bool TConversion::FromTimestamp(uint16_t targetType) {
  const double msecs = std::nearbyint(Source<double>());
  TDayAndTime parts;
  const bool valid = SplitTimestamp(msecs, parts);
  switch (targetType) {
    case fldString:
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
      if (IsBytesType(targetType)) return true;
      return Fail();
  }
}

bool TConversion::Run(uint16_t sourceType, uint16_t targetType) {
  if (sourceType == targetType) {
    // Only texts change: a shorter target cuts the text to fit.
    if (sourceType == fldString && FTargetSize < FSourceSize && FTargetSize > 0) FBuffer[FTargetSize - 1] = 0;
    return true;
  }
  if (IsBytesType(sourceType)) {
    if (targetType == fldBlob) return Fail();
    if (FSourceSize > FTargetSize && FTargetSize > 0) FBuffer[FTargetSize - 1] = 0;
    return true;
  }
  switch (sourceType) {
    case fldString:
      return FromString(targetType);
    case fldDate:
      return FromDate(targetType);
    case fldBoolean:
      return FromBoolean(targetType);
    case fldSmallInt:
      return PutInteger(Source<int16_t>(), targetType);
    case fldWord:
      return PutInteger(Source<uint16_t>(), targetType);
    case fldInteger:
      return PutInteger(Source<int32_t>(), targetType);
    case fldLargeInt:
      return PutInteger(Source<int64_t>(), targetType);
    case fldFloat:
      return FromFloat(targetType);
    case fldBcd:
      return FromBcd(targetType);
    case fldTime:
      return FromTime(targetType);
    case fldTimestamp:
      return FromTimestamp(targetType);
    default:
      return true;  // BLOBs and unknown types pass unchanged
  }
}

}  // namespace

const TLocaleSettings& UserLocaleSettings() {
  static const TLocaleSettings settings = GetDefaultLocaleSettings(static_cast<int32_t>(kUserDefaultLocaleID));
  return settings;
}

bool ConvertFieldValue(uint16_t sourceType, uint16_t sourceSize, uint8_t sourceDecimals, uint16_t targetType,
                       uint16_t targetSize, uint8_t targetDecimals, void* buffer,
                       const TLocaleSettings& userSettings) {
  TConversion conversion(static_cast<uint8_t*>(buffer), sourceSize, targetSize, sourceDecimals, targetDecimals,
                         userSettings);
  return conversion.Run(sourceType, targetType);
}

bool ConvertFieldValue(uint16_t sourceType, uint16_t sourceSize, uint8_t sourceDecimals, uint16_t targetType,
                       uint16_t targetSize, uint8_t targetDecimals, void* buffer) {
  return ConvertFieldValue(sourceType, sourceSize, sourceDecimals, targetType, targetSize, targetDecimals, buffer,
                           UserLocaleSettings());
}

}  // namespace kelvor
