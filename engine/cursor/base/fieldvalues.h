// One field's value inside a record buffer: reading it, writing it by the
// rules every writer of a record follows (strings trimmed and cased, an
// empty string stored as NULL, booleans as 0 or 1, BLOB references kept), and
// the texts of defaults and limits turned into stored values and compared
// with them.
//
// A field value lies at the field's Offset: one not-null byte (1: a value),
// then DataSize bytes of data; a BLOB field's data is its 4-byte first block
// (or, negative, the handle of an open BLOB buffer) and its 4-byte signature.
// The pseudo-fields RecordID and RecordHash point into the record header,
// have no not-null byte and are never blank.
#pragma once

#include <cstdint>
#include <cstring>
#include <string_view>
#include <vector>

#include "foundation/base/fieldtypes.h"
#include "foundation/tables/fielddefs.h"

namespace kelvor {

// The field is one of the pseudo-fields RecordID and RecordHash.
inline bool IsPseudoField(const TFieldDefinition& Field) { return IsPseudoFieldNum(Field.FieldNum); }

// Size bytes of a field's value from Source to Target: the 4- and 8-byte
// values (numbers, dates, BLOB references) are copied without a call.
inline void CopyFieldBytes(void* Target, const void* Source, size_t Size) {
  if (Size == 8)
    std::memcpy(Target, Source, 8);
  else if (Size == 4)
    std::memcpy(Target, Source, 4);
  else
    std::memcpy(Target, Source, Size);
}

// IsBlank := the field has no value; Target (when not nullptr) receives 4
// bytes for a BLOB field, DataSize bytes otherwise. Inline: a reader asks it
// for every column of every row.
inline void ReadFieldValue(const TFieldDefinition& Field, const uint8_t* Record, void* Target,
                           bool& IsBlank) {
  if (IsPseudoField(Field)) {
    IsBlank = false;
    if (Target != nullptr) std::memcpy(Target, Record + Field.Offset, Field.DataSize);
    return;
  }
  IsBlank = Record[Field.Offset] == 0;
  if (Target == nullptr) return;
  CopyFieldBytes(Target, Record + Field.Offset + 1, Field.DataType == fldBlob ? 4 : Field.DataSize);
}

// The characters a string field keeps of the text at Text: at most
// DataSize - 1 up to its terminator, trailing blanks removed unless the field
// holds fixed characters.
inline size_t StoredTextLength(const TFieldDefinition& Field, const char* Text) {
  size_t length = strnlen(Text, Field.DataSize > 0 ? Field.DataSize - 1u : 0);
  if (Field.SubType != fstFixedChar) {
    while (length > 0 && Text[length - 1] == ' ') --length;
  }
  return length;
}
// WriteFieldValue for a string field that is not cased (inline: a result
// writes its text columns so for every row): the characters StoredTextLength
// keeps, zeros behind them, NULL when none is left.
inline void WriteUncasedText(const TFieldDefinition& Field, uint8_t* Record, const char* Text) {
  uint8_t* data = Record + Field.Offset + 1;
  const size_t length = StoredTextLength(Field, Text);
  if (length > 0) std::memcpy(data, Text, length);
  std::memset(data + length, 0, Field.DataSize - length);
  data[-1] = length > 0 ? 1 : 0;
}

// Writes Value (nullptr: NULL) into the field. Strings: at most DataSize - 1
// characters up to their terminator, trailing blanks removed unless the field
// holds fixed characters, cased by CharCase under LocaleID, NULL when empty.
// BLOBs: the 4-byte reference; a negative one (an open buffer) has a value
// unless BlobEmpty, a stored one keeps the not-null byte. Booleans become 0
// or 1. A pseudo-field is never written.
void WriteFieldValue(const TFieldDefinition& Field, uint8_t* Record, const void* Value, bool BlobEmpty,
                     uint32_t LocaleID);
// WriteFieldValue for a field whose value is its bytes (every type but
// strings, BLOBs and Booleans): DataSize bytes from Value (nullptr: NULL,
// zeros) behind the not-null byte.
inline void WriteFieldBytes(const TFieldDefinition& Field, uint8_t* Record, const void* Value) {
  uint8_t* notNull = Record + Field.Offset;
  if (Value == nullptr) {
    std::memset(notNull + 1, 0, Field.DataSize);
  } else {
    std::memcpy(notNull + 1, Value, Field.DataSize);
  }
  *notNull = Value != nullptr ? 1 : 0;
}

// The stored form (DataSize bytes) of a default or limit text: the engine's
// fixed text formats; CURRENT_DATE, CURRENT_TIME and CURRENT_TIMESTAMP (any
// case) where the type takes them, CURRENT_GUID on a string field. Bytes
// fields take the text's characters. EConvertError for a text that does not
// convert; nothing for a BLOB field (empty result).
std::vector<uint8_t> FieldValueFromText(const TFieldDefinition& Field, std::string_view Text);

// -1, 0 or 1: two stored values of the field (DataSize bytes each). Strings
// compare under LocaleID, ignoring case when asked and only over their first
// PartialLength characters when that is not 0; the other types in their
// order (FALSE below TRUE, BCD as currency).
int CompareFieldValues(const TFieldDefinition& Field, const uint8_t* Left, const uint8_t* Right, uint32_t LocaleID,
                       bool CaseInsensitive = false, int32_t PartialLength = 0);

// The field's stored value against a limit text of the same field, strings
// case-sensitively.
int CompareFieldWithText(const TFieldDefinition& Field, const uint8_t* Value, std::string_view Text,
                         uint32_t LocaleID);

}  // namespace kelvor
