// Field value sizes and key conversion.
#include "foundation/tables/fieldsizes.h"

#include <cstring>

#include "foundation/base/fieldtypes.h"
#include "foundation/text/bcd.h"
#include "foundation/text/textlib.h"

namespace kelvor {

namespace {

template <typename T>
T Load(const void* p) {
  T v;
  std::memcpy(&v, p, sizeof v);
  return v;
}

}  // namespace

void CalcFieldDataSize(TFieldDefinition& field) {
  uint16_t size;
  if (field.DataType == fldString) {
    size = static_cast<uint16_t>(field.SubType == fstWideChar ? 2 * field.Length + 1 : field.Length + 1);
  } else if (const int32_t fixed = FixedTypeSize(field.DataType); fixed != 0) {
    size = static_cast<uint16_t>(fixed);
  } else {
    size = field.Length;
  }
  field.DataSize = size;
}

void CalcFieldDataDecimals(TFieldDefinition& field) { field.DataDecimals = field.Decimals; }

uint16_t DataTypeBufferSize(uint8_t dataType, uint8_t subType) {
  switch (dataType) {
    case fldString: return subType == fstWideChar ? 256 : subType == fstGuid ? 39 : 513;
    case fldBlob:
    case fldBytes:
    case fldVarBytes: return 513;
    default: return static_cast<uint16_t>(FixedTypeSize(dataType));
  }
}

uint16_t FieldKeySize(const TFieldDefinition& field) { return field.DataType == fldBcd ? 8 : field.DataSize; }

void FieldValueToKey(const TFieldDefinition& field, const void* value, uint8_t* keyPart, uint32_t localeID,
                     bool caseInsensitive) {
  uint8_t* key = keyPart + 1;
  switch (field.DataType) {
    case fldString: {
      const size_t size = field.DataSize;
      if (size == 0) return;
      const auto* text = static_cast<const char*>(value);
      const size_t length = strnlen(text, size - 1);  // the last byte is always the terminator
      std::memcpy(key, text, length);
      std::memset(key + length, 0, size - length);
      if (caseInsensitive) LocaleUpperCase(localeID, reinterpret_cast<char*>(key), length);
      return;
    }
    case fldDate:
    case fldInteger:
    case fldTime: IntegerToKey(Load<int32_t>(value), key); return;
    case fldBoolean:
    case fldWord: WordToKey(Load<uint16_t>(value), key); return;
    case fldSmallInt: SmallIntToKey(Load<int16_t>(value), key); return;
    case fldFloat:
    case fldTimestamp: FloatToKey(Load<double>(value), key); return;
    case fldBcd: CurrencyToKey(BcdValueToCurrency(Load<TBcd>(value)), key); return;
    case fldLargeInt: LargeIntToKey(Load<int64_t>(value), key); return;
    default: std::memcpy(key, value, field.DataSize); return;
  }
}

}  // namespace kelvor
