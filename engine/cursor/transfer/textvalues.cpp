// Field values to and from the text of delimited files (see textvalues.h).
#include "cursor/transfer/textvalues.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "expressions/fieldconvert.h"
#include "foundation/base/fieldtypes.h"
#include "foundation/text/valuetext.h"

namespace kelvor {

namespace {

// Converts field values between their native record bytes and the text of delimited files, and
// writes finished text into export lines. Both directions copy the input into a zero-filled
// scratch buffer that the engine's converters overwrite with the result, choosing the converter by
// field type. Exported floats take a path of their own, which checks the text by reading it back.
bool IsDateTime(uint8_t Type) { return Type == fldDate || Type == fldTime || Type == fldTimestamp; }

// Room for a date or time in a caller's format (long month and day names).
constexpr size_t kFormattedTextRoom = 256;

// The length search is bounded by the buffer, so text that fills it without a terminating zero is
// still read within its limits.
AnsiString BufferText(const std::vector<uint8_t>& Buffer) {
  const auto* text = reinterpret_cast<const char*>(Buffer.data());
  return AnsiString(text, strnlen(text, Buffer.size()));
}

// The shortest of the general form with 15 or 17 digits that reads back as
// the same double.
bool FloatText(double Value, char Separator, AnsiString& Text) {
  // Infinities and NaN have no text here, so the value is reported as not convertible.
  if (!std::isfinite(Value)) return false;
  Text = FloatToTextWithSeparator(Separator, Value, kGeneralFloatDigits);
  try {
    // The comparison is exact on purpose: 0.1 + 0.2 shortened to 0.3 reads back as a different
    // double and so falls through to the longer form.
    if (TextToFloatWithSeparator(Text, Separator) == Value) return true;
  } catch (...) {
    // Not read back: the longer form below.
  }
  Text = FloatToTextWithSeparator(Separator, Value, kMaxFloatDigits);
  return true;
}

}  // namespace

bool FieldValueToText(const TFieldDefinition& Field, const uint8_t* Value, const TTextFileFormats& Formats,
                      AnsiString& Text) {
  Text.clear();
  if (Field.DataType == fldFloat) {
    double value = 0;
    std::memcpy(&value, Value, sizeof value);
    return FloatText(value, Formats.DecSeparator, Text);
  }
  // One buffer holds the native value first and its text afterwards, so it must fit the larger of
  // the two.
  std::vector<uint8_t> buffer(std::max<size_t>({Field.DataSize, kMaxValueTextLength + 1, kFormattedTextRoom}), 0);
  std::memcpy(buffer.data(), Value, Field.DataSize);
  bool ok = false;
  if (Field.DataType == fldBcd) {
    ok = FormatNativeNumber(buffer.data(), buffer.size(), fldBcd, Formats.DecSeparator);
  } else if (IsDateTime(Field.DataType)) {
    ok = FormatNativeDateTime(buffer.data(), buffer.size(), Field.DataType, Formats.DateFormat, Formats.TimeFormat,
                              UserLocaleSettings());
  } else {
    ok = ConvertFieldValue(Field.DataType, Field.DataSize, Field.DataDecimals, fldString,
                           static_cast<uint16_t>(kMaxValueTextLength + 1), 0, buffer.data());
  }
  if (!ok) return false;
  Text = BufferText(buffer);
  return true;
}

bool TextToFieldValue(const TFieldDefinition& Field, std::string_view Text, const TTextFileFormats& Formats,
                      std::vector<uint8_t>& Value) {
  // Longer text is cut, not refused: of 600 bytes the first 512 are converted. The cap also keeps
  // the size plus terminator within 16 bits below.
  Text = Text.substr(0, std::min(Text.size(), kMaxValueTextLength));
  std::vector<uint8_t> buffer(std::max<size_t>({Field.DataSize, Text.size() + 1, kFormattedTextRoom}), 0);
  std::memcpy(buffer.data(), Text.data(), Text.size());
  bool ok = false;
  if (Field.DataType == fldFloat || Field.DataType == fldBcd) {
    ok = ParseFormattedNumber(buffer.data(), buffer.size(), Field.DataType, Field.DataDecimals, Formats.DecSeparator);
  } else if (IsDateTime(Field.DataType)) {
    ok = ParseFormattedDateTime(buffer.data(), buffer.size(), Field.DataType, Formats.DateFormat, Formats.TimeFormat);
  } else {
    ok = ConvertFieldValue(fldString, static_cast<uint16_t>(Text.size() + 1), 0, Field.DataType, Field.DataSize,
                           Field.DataDecimals, buffer.data());
  }
  if (!ok) return false;
  // Value is assigned only after success; a failed conversion leaves the caller's bytes as they
  // were.
  Value.assign(buffer.begin(), buffer.begin() + Field.DataSize);
  return true;
}

bool IsUsableDelimiter(char Delimiter) {
  // Without the unsigned cast, bytes from 128 up would be negative where char is signed and fail
  // the first test.
  const auto c = static_cast<unsigned char>(Delimiter);
  return c > 4 && c != 10 && c != 13 && c != ' ' && c != '"' && c != '\'';
}

void AppendExportValue(AnsiString& Line, std::string_view Text, bool StringField, char Delimiter) {
  const bool quote = StringField || (!Text.empty() && Text.front() == ' ') ||
                     Text.find_first_of(std::string_view("\"'\r\n", 4)) != std::string_view::npos ||
                     Text.find(Delimiter) != std::string_view::npos;
  if (!quote) {
    Line += Text;
    return;
  }
  Line += '"';
  for (char c : Text) {
    // The text say "hi" is written as "say ""hi""".
    if (c == '"') Line += '"';
    Line += c;
  }
  Line += '"';
}

}  // namespace kelvor
