// Builds the key of a record for the active index (see keydefinition.h for
// the layout): each key field's not-null byte and its value in
// order-preserving form, strings upper-cased under the table's locale when
// the index ignores case, then the record ID when the index is not unique. A
// NULL field's stored bytes are encoded like a value; its not-null byte 0
// sorts it first.
#pragma once

#include <cstdint>

#include "cursor/keys/keydefinition.h"

namespace kelvor {

// Writes Definition.KeySize bytes at Key from the record buffer Record of
// RecordSize bytes (the physical record layout).
void BuildRecordKey(const TKeyDefinition& Definition, const uint8_t* Record, int32_t RecordSize, uint8_t* Key);

}  // namespace kelvor
