// Field values as the text of delimited import and export files: dates,
// times and timestamps in the caller's formats, floats and BCD values with
// the caller's decimal separator, every other type as the text of the
// engine's value conversion; and how an export writes one value into a line.
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

#include "foundation/base/codepage.h"
#include "foundation/tables/fielddefs.h"

namespace kelvor {

// Longest value text an import reads and an export writes for types that
// are not formatted by the caller's formats.
inline constexpr size_t kMaxValueTextLength = 512;

struct TTextFileFormats {
  char Delimiter = ',';
  AnsiString DateFormat;
  AnsiString TimeFormat;
  char DecSeparator = '.';
};

// The export text of a value (the field's DataSize bytes of record data).
// False when the value has no text (the export's "Error exporting data value").
// A float is written with as many digits as it needs to be read back exactly.
bool FieldValueToText(const TFieldDefinition& Field, const uint8_t* Value, const TTextFileFormats& Formats,
                      AnsiString& Text);

// The value of an import text for the field, DataSize bytes in Value. False
// when the text does not convert.
bool TextToFieldValue(const TFieldDefinition& Field, std::string_view Text, const TTextFileFormats& Formats,
                      std::vector<uint8_t>& Value);

// A delimiter a file can carry: not a character the tokenizer gives another
// meaning (the end, a line break, a blank, a quote, a token kind's code).
bool IsUsableDelimiter(char Delimiter);

// Appends a value to an export line: a string field's value always in double
// quotes, any other value bare unless the import would misread it bare (it
// holds the delimiter, a quote, a line break, or starts with a blank); a
// double quote inside quotes is doubled.
void AppendExportValue(AnsiString& Line, std::string_view Text, bool StringField, char Delimiter);

}  // namespace kelvor
