// Keys of records.
#include "cursor/keys/keybuilder.h"

#include <cassert>
#include <cstring>

#include "cursor/base/recordbytes.h"
#include "foundation/tables/fieldsizes.h"
#include "foundation/text/textlib.h"

namespace kelvor {

// Turns a record into its index key, one segment per key field, stepping by the segment sizes that
// Load computed. Definition must come from a successful Load of a slot other than the full-text
// one, whose field definitions stay null.
void BuildRecordKey(const TKeyDefinition& Definition, const uint8_t* Record, int32_t RecordSize, uint8_t* Key) {
  // Bytes that no later step writes stay zero instead of holding leftovers from the buffer.
  std::memset(Key, 0, Definition.KeySize);
  int32_t offset = 0;
  for (int32_t i = 0; i < Definition.KeyFieldCount; ++i) {
    const TFieldDefinition& field = *Definition.KeyFieldDefinitions[i];
    const bool pseudo = field.FieldNum == kRecordIDFieldNum || field.FieldNum == kRecordHashFieldNum;
    // Pseudo-fields live in the record header without a not-null byte and
    // always have a value.
    const int32_t valueOffset = pseudo ? field.Offset : field.Offset + 1;
    assert(valueOffset + field.DataSize <= RecordSize);
    (void)RecordSize;
    uint8_t* part = Key + offset;
    part[0] = pseudo || Record[field.Offset] != 0 ? 1 : 0;
    FieldValueToKey(field, Record + valueOffset, part, static_cast<uint32_t>(Definition.LocaleID),
                    Definition.KeyCaseInsensitive);
    offset += Definition.SegmentSizes[i];
  }
  // Load's size check leaves exactly 4 bytes here: one 4-byte integer field takes 5, so KeySize is
  // 9 and the ID starts at 5.
  if (!Definition.KeyUnique) IntegerToKey(GetRecordID(Record), Key + offset);
}

}  // namespace kelvor
