// The attributes of an engine field descriptor in the form library's terms,
// from which the datasets build their field definitions.
#pragma once

#include <cstdint>

#include <QString>

#include "platform/data/db/dbtypes.h"

namespace kelvor {
struct TFieldDefinition;
}

namespace kelvor::components {

struct TEngineFieldAttributes {
  int32_t FieldNo = 0;
  QString Name;
  platform::TFieldType DataType = platform::TFieldType::ftUnknown;
  int32_t Size = 0;
  bool Required = false;
  QString Description;
  uint8_t CharCase = 0;
  uint8_t Compression = 0;
  QString DefaultValue;
  QString MinValue;
  QString MaxValue;
};

// FieldNo from FieldNum; the type by the type maps; Size the length of string,
// bytes and varbytes fields, the decimals of BCD fields, else 0; the texts
// converted from 8-bit text.
TEngineFieldAttributes EngineFieldToFieldAttributes(const TFieldDefinition& Field);

}  // namespace kelvor::components
