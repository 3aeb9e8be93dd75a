// Between the engine's field type and subtype codes (fldString.., fstMemo..)
// and the form library's field types, both ways, and the sizes a definition
// of each form-library type may have. Definitions, parameters, custom
// functions and datasets all map through these routines.
#pragma once

#include <cstdint>

#include "platform/data/db/dbtypes.h"

namespace kelvor::platform {
class TComponent;
}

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

// Whether Size is a valid size of a definition of Type: 1 to 512 characters
// or bytes for the string, byte-string and GUID types, 0 to 32 decimals for
// BCD, only 0 for every other type.
bool IsValidFieldSize(platform::TFieldType Type, int Size);
// Refuses an invalid size with the form library's database error
// "Ungültige Feldgröße", raised for Component.
void CheckFieldSize(platform::TFieldType Type, int Size, const platform::TComponent* Component = nullptr);

}  // namespace kelvor::components
