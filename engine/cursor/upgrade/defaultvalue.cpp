// Old limit and default texts into the engine's formats.
#include "cursor/upgrade/defaultvalue.h"

#include <optional>

#include "foundation/base/fieldtypes.h"
#include "foundation/text/stringroutines.h"
#include "foundation/text/textlib.h"
#include "foundation/text/valuetext.h"

namespace kelvor {

namespace {

// Rewrites one stored limit or default text from a locale's formats into the engine's fixed ones,
// by field type. Date and time types try their keywords first and then the locale's formats,
// falling back to the original text; numbers are parsed directly.
bool Is(std::string_view Text, std::string_view Word) { return CompareTextAnsi(Text, Word) == 0; }

// A parse in the locale's format, or nothing when the text is not one.
template <class TParse>
std::optional<double> TryParse(bool Valid, TParse&& Parse) {
  // The caller's validity test comes first, and a conversion error in the parse still counts as no
  // match. Other exceptions pass through.
  if (!Valid) return std::nullopt;
  try {
    return Parse();
  } catch (const EConvertError&) {
    return std::nullopt;
  }
}

std::optional<double> LocalDate(std::string_view Text, const TLocaleSettings& Locale) {
  return TryParse(IsValidLocalDateText(Text, Locale), [&] { return ParseDateByFormat(Text, Locale.ShortDateFormat); });
}

std::optional<double> LocalTime(std::string_view Text, const TLocaleSettings& Locale) {
  return TryParse(IsValidLocalTimeText(Text, Locale), [&] { return ParseTimeByFormat(Text, Locale.LongTimeFormat); });
}

std::optional<double> LocalDateTime(std::string_view Text, const TLocaleSettings& Locale) {
  // Both parts are needed here; a lone date or time is tried on its own.
  if (Text.find(' ') == std::string_view::npos) return std::nullopt;
  return TryParse(IsValidLocalDateTimeText(Text, Locale), [&] {
    return ParseDateTimeByFormat(Text, Locale.ShortDateFormat, Locale.LongTimeFormat);
  });
}

}  // namespace

AnsiString UpgradeDefaultValue(std::string_view Text, uint8_t DataType, const TLocaleSettings& Locale) {
  // Trimming serves recognition only: text that is returned unchanged keeps its outer blanks.
  // Blank-only text also leaves here, before the number parsers could raise on it.
  const std::string_view text = TrimBlanks(Text);
  if (text.empty()) return AnsiString(Text);
  switch (DataType) {
    case fldDate: {
      if (Is(text, "DATE")) return "CURRENT_DATE";
      if (const auto date = LocalDate(text, Locale)) return DateToEngineText(*date);
      return AnsiString(Text);
    }
    case fldTime: {
      if (Is(text, "TIME")) return "CURRENT_TIME";
      if (const auto time = LocalTime(text, Locale)) return TimeToEngineText(true, *time);
      return AnsiString(Text);
    }
    case fldTimestamp: {
      if (Is(text, "NOW")) return "CURRENT_TIMESTAMP";
      if (Is(text, "DATE")) return "CURRENT_DATE";
      if (Is(text, "TIME")) return "CURRENT_TIME";
      // The combined form goes first so that a text with both parts keeps its time.
      if (const auto stamp = LocalDateTime(text, Locale)) return TimestampToEngineText(true, *stamp);
      if (const auto date = LocalDate(text, Locale)) return DateToEngineText(*date);
      if (const auto time = LocalTime(text, Locale)) return TimeToEngineText(true, *time);
      return AnsiString(Text);
    }
    // Nothing catches a failed parse here, so the caller must expect EConvertError for floats and
    // BCD values.
    case fldFloat: return FloatToEngineText(TextToFloatWithSeparator(text, Locale.DecimalSeparator));
    case fldBcd: return CurrencyToEngineText(TextToCurrencyWithSeparator(text, Locale.DecimalSeparator));
    default: return AnsiString(Text);
  }
}

}  // namespace kelvor
