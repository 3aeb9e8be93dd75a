// Field value sizes and key conversion.
#include "foundation/tables/fieldsizes.h"

#include <cstring>

#include "foundation/base/fieldtypes.h"
#include "foundation/base/unaligned.h"
#include "foundation/text/bcd.h"
#include "foundation/text/textlib.h"

namespace kelvor {

// Derives a field's stored size from its type and declared length, and turns stored values into
// index key bytes. Both key functions read the DataSize set here, so a definition whose DataType,
// SubType or Length changes has to pass through this again before its keys are sized or built. A
// FixedTypeSize of 0 marks a type without a fixed size, which then takes Length.
void CalcFieldDataSize(TFieldDefinition& Field) {
  uint16_t size;
  if (Field.DataType == fldString) {
    size = static_cast<uint16_t>(Field.SubType == fstWideChar ? 2 * Field.Length + 1 : Field.Length + 1);
  } else if (const int32_t fixed = FixedTypeSize(Field.DataType); fixed != 0) {
    size = static_cast<uint16_t>(fixed);
  } else {
    size = Field.Length;
  }
  Field.DataSize = size;
}

void CalcFieldDataDecimals(TFieldDefinition& Field) { Field.DataDecimals = Field.Decimals; }

uint16_t DataTypeBufferSize(uint8_t DataType, uint8_t SubType) {
  switch (DataType) {
    case fldString: return SubType == fstWideChar ? 256 : SubType == fstGuid ? 39 : 513;
    case fldBlob:
    case fldBytes:
    case fldVarBytes: return 513;
    default: return static_cast<uint16_t>(FixedTypeSize(DataType));
  }
}

uint16_t FieldKeySize(const TFieldDefinition& Field) { return Field.DataType == fldBcd ? 8 : Field.DataSize; }

void FieldValueToKey(const TFieldDefinition& Field, const void* Value, uint8_t* KeyPart, uint32_t LocaleID,
                     bool CaseInsensitive) {
  uint8_t* key = KeyPart + 1;
  switch (Field.DataType) {
    case fldString: {
      const size_t size = Field.DataSize;
      // Without this return, size - 1 would wrap round to the largest size_t and strnlen would
      // read far past the value.
      if (size == 0) return;
      const auto* text = static_cast<const char*>(Value);
      const size_t length = strnlen(text, size - 1);  // the last byte is always the terminator
      std::memcpy(key, text, length);
      // Bytes after the terminator in the record never reach the key, so equal strings give equal
      // key bytes. Upper-casing then changes this copy only, not the record's value.
      std::memset(key + length, 0, size - length);
      if (CaseInsensitive) LocaleUpperCase(LocaleID, reinterpret_cast<char*>(key), length);
      return;
    }
    case fldDate:
    case fldInteger:
    case fldTime: IntegerToKey(LoadUnaligned<int32_t>(Value), key); return;
    case fldBoolean:
    case fldWord: WordToKey(LoadUnaligned<uint16_t>(Value), key); return;
    case fldSmallInt: SmallIntToKey(LoadUnaligned<int16_t>(Value), key); return;
    case fldFloat:
    case fldTimestamp: FloatToKey(LoadUnaligned<double>(Value), key); return;
    // The 34-byte BCD value goes through its currency form, which is why FieldKeySize answers 8
    // here instead of DataSize.
    case fldBcd: CurrencyToKey(BcdValueToCurrency(LoadUnaligned<TBcd>(Value)), key); return;
    case fldLargeInt: LargeIntToKey(LoadUnaligned<int64_t>(Value), key); return;
    default: std::memcpy(key, Value, Field.DataSize); return;
  }
}

}  // namespace kelvor
