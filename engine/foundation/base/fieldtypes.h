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

}  // namespace kelvor
