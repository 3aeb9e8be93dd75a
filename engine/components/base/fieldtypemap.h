// Between the engine's field type and subtype codes (fldString.., fstMemo..)
// and the form library's field types, both ways. Definitions, parameters,
// custom functions and datasets all map through these two routines.
#pragma once

#include <cstdint>

#include "platform/data/db/dbtypes.h"

namespace kelvor::components {

// The form library's type of an engine type: codes 0 to 23 by the forward
// table, any other code ftUnknown; then the subtype refines it: for strings,
// bytes and varbytes 31 ftFixedChar, 32 ftWideString, 50 ftGuid; for integers
// 29 ftAutoInc; for floats 21 ftCurrency; for BLOBs 22 to 36 the BLOB kinds
// (memo, graphic, binary).
platform::TFieldType FieldTypeOfEngineType(uint8_t DataType, uint8_t SubType);

// The engine type and subtype of a form-library type (0 and 0 where the
// engine has none). Every type from ftBlob to ftTypedBinary is a BLOB (3).
struct TEngineFieldType {
  uint8_t DataType = 0;
  uint8_t SubType = 0;
};
TEngineFieldType EngineTypeOfFieldType(platform::TFieldType Type);

}  // namespace kelvor::components
