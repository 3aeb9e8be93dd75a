// The field definition record of a table's data file: one per field, in field
// order, right after the 512-byte data header.
//
// TFieldDefinition (768 bytes, packed, little-endian):
//   offset size  field
//        0    2  FieldNum             uint16, 1-based position; 65535/65534 pseudo-fields
//        2   61  FieldName            short string of 60
//       63  101  Description          short string of 100
//      164    1  DataType             uint8 field type code (fldString...), 0 invalid
//      165    1  SubType              uint8 (fstFixedChar...), 0 none
//      166    2  Length               uint16, declared length of string/bytes/varbytes
//      168    1  Decimals             uint8, declared scale (BCD only)
//      169    2  DataSize             uint16, bytes the value takes in the record
//      171    1  DataDecimals         uint8, copy of Decimals
//      172    2  Offset               uint16, offset of the field's null byte in the record
//      174    1  Required             bool
//      175    1  CharCase             uint8: 0 no change, 1 lower case, 2 upper case
//      176  101  Minimum              short string of 100
//      277  101  Maximum              short string of 100
//      378  101  Default              short string of 100
//      479    1  Compression          uint8, BLOB compression level, 0 none
//      480    1  ExpressionField      bool, computed field without a place in the record
//      481    4  ExpressionTokens     in memory only: slot of the compiled expression
//      485    1  Hidden               bool
//      486  101  FieldOrigin          short string of 100
//      587    2  OriginFieldNum       uint16
//      589    2  FieldPos             uint16, in memory only
//      591  101  FieldDatabaseOrigin  short string of 100
//      692   76  EmptySpace           reserved
// A short string of N is one length byte and N bytes of 8-bit text, the bytes
// past the length zero in new files.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>

#include "foundation/base/codepage.h"

namespace kelvor {

#pragma pack(push, 1)

// A short string of at most N characters, stored as a length byte and N bytes.
template <size_t N>
struct TShortString {
  static_assert(N <= 255, "a short string holds at most 255 characters");
  uint8_t Length;
  char Chars[N];

  // The text; a stored length past N is clamped to N.
  std::string_view View() const { return std::string_view(Chars, std::min<size_t>(Length, N)); }
  AnsiString Get() const { return AnsiString(View()); }
  // Stores at most N characters and zeroes the rest.
  void Set(std::string_view Text) {
    const size_t n = std::min(Text.size(), N);
    Length = static_cast<uint8_t>(n);
    std::memset(Chars, 0, N);
    std::memcpy(Chars, Text.data(), n);
  }
};

enum TFieldCharCase : uint8_t { fcNoChange = 0, fcLowerCase = 1, fcUpperCase = 2 };

struct TFieldDefinition {
  uint16_t FieldNum;
  TShortString<60> FieldName;
  TShortString<100> Description;
  uint8_t DataType;
  uint8_t SubType;
  uint16_t Length;
  uint8_t Decimals;
  uint16_t DataSize;
  uint8_t DataDecimals;
  uint16_t Offset;
  uint8_t Required;
  uint8_t CharCase;
  TShortString<100> Minimum;
  TShortString<100> Maximum;
  TShortString<100> Default;
  uint8_t Compression;
  uint8_t ExpressionField;
  uint32_t ExpressionTokens;
  uint8_t Hidden;
  TShortString<100> FieldOrigin;
  uint16_t OriginFieldNum;
  uint16_t FieldPos;
  TShortString<100> FieldDatabaseOrigin;
  uint8_t EmptySpace[76];
};

#pragma pack(pop)

static_assert(sizeof(TShortString<60>) == 61 && sizeof(TShortString<100>) == 101);
static_assert(sizeof(TFieldDefinition) == 768, "a field definition takes 768 bytes");
static_assert(offsetof(TFieldDefinition, FieldName) == 2);
static_assert(offsetof(TFieldDefinition, Description) == 63);
static_assert(offsetof(TFieldDefinition, DataType) == 164);
static_assert(offsetof(TFieldDefinition, Length) == 166);
static_assert(offsetof(TFieldDefinition, DataSize) == 169);
static_assert(offsetof(TFieldDefinition, Offset) == 172);
static_assert(offsetof(TFieldDefinition, Minimum) == 176);
static_assert(offsetof(TFieldDefinition, Default) == 378);
static_assert(offsetof(TFieldDefinition, ExpressionTokens) == 481);
static_assert(offsetof(TFieldDefinition, FieldOrigin) == 486);
static_assert(offsetof(TFieldDefinition, FieldDatabaseOrigin) == 591);
static_assert(offsetof(TFieldDefinition, EmptySpace) == 692);

// Field numbers of the two pseudo-fields every table answers to.
inline constexpr uint16_t kRecordIDFieldNum = 65535;
inline constexpr uint16_t kRecordHashFieldNum = 65534;

// The highest compression level a BLOB field may have (0: not compressed);
// other fields have none.
inline constexpr uint8_t kMaxBlobCompressionLevel = 9;

// Whether Number is one of the two pseudo-fields.
constexpr bool IsPseudoFieldNum(uint16_t Number) {
  return Number == kRecordIDFieldNum || Number == kRecordHashFieldNum;
}

}  // namespace kelvor
