// Field type codes and subtypes as stored in table headers, field definitions
// and expression values.
#pragma once

#include <cstdint>

namespace kelvor {

// Field type codes.
enum : uint16_t {
  fldString = 1,
  fldDate = 2,
  fldBlob = 3,
  fldBoolean = 4,
  fldSmallInt = 5,
  fldInteger = 6,
  fldFloat = 7,
  fldBcd = 8,
  fldBytes = 9,
  fldTime = 10,
  fldTimestamp = 11,
  fldWord = 12,
  fldVarBytes = 15,
  fldLargeInt = 18,
};

// Subtypes that change how a type is stored, shown or named.
enum : uint16_t {
  fstMoney = 21,      // float holding a currency amount
  fstMemo = 22,       // BLOB holding text
  fstGraphic = 26,    // BLOB holding a picture
  fstAutoInc = 29,    // integer numbered by the engine
  fstFixedChar = 31,  // string padded to its length
  fstWideChar = 32,   // string of 2-byte characters
  fstGuid = 50,       // string holding a GUID text
};

// Bytes a value of a fixed-size type takes (in records and expression
// values; a BLOB field's place in the record is 8 bytes); 0 for the types
// sized by their declaration (strings, bytes, varbytes) and unknown codes.
constexpr int32_t FixedTypeSize(uint16_t DataType) {
  switch (DataType) {
    case fldDate:
    case fldInteger:
    case fldTime: return 4;
    case fldBlob:
    case fldFloat:
    case fldTimestamp:
    case fldLargeInt: return 8;
    case fldBoolean:
    case fldSmallInt:
    case fldWord: return 2;
    case fldBcd: return 34;
    default: return 0;
  }
}

}  // namespace kelvor
