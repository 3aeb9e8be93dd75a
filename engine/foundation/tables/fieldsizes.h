// Sizes of field values by type, the key size of a field, and the conversion of
// a stored field value into its byte-comparable index-key form.
#pragma once

#include <cstdint>

#include "foundation/tables/fielddefs.h"

namespace kelvor {

// DataSize from DataType, SubType and Length: strings Length + 1 (wide strings
// 2 x Length + 1); date, integer, time 4; BLOB, float, timestamp, largeint 8;
// boolean, smallint, word 2; BCD 34; bytes, varbytes and other codes Length.
void CalcFieldDataSize(TFieldDefinition& Field);
// DataDecimals := Decimals.
void CalcFieldDataDecimals(TFieldDefinition& Field);

// Size of a value buffer for a type (custom function results, casts): strings
// 513 (256 wide, 39 GUID); BLOB, bytes, varbytes 513; date, integer, time 4;
// boolean, smallint, word 2; float, timestamp, largeint 8; BCD 34; others 0.
uint16_t DataTypeBufferSize(uint8_t DataType, uint8_t SubType);

// Bytes the field takes in an index key: 8 for BCD (its currency form), else DataSize.
uint16_t FieldKeySize(const TFieldDefinition& Field);

// Writes the field's stored value (`Value`, DataSize bytes in record form) in
// its key form at keyPart + 1; the caller sets keyPart[0], the null flag.
// FieldKeySize(field) bytes follow it; a string's bytes past its terminator
// are zero. Case-insensitive string keys are upper-cased under the locale.
void FieldValueToKey(const TFieldDefinition& Field, const void* Value, uint8_t* KeyPart, uint32_t LocaleID,
                     bool CaseInsensitive);

}  // namespace kelvor
