// Field numbers made positions after a restructure.
#include "cursor/restructure/fieldrenumber.h"

#include <cstdint>

namespace kelvor {

// Turns field numbers into positions in two passes. Key fields still name the old numbers, so
// every index is mapped before FieldNum is overwritten. With fields numbered 5, 2, 9, a key on 9
// and 5 becomes 3 and 1.
void MapKeyFieldsToPositions(TIndexDefinition& Index, std::span<const TFieldDefinition> Fields) {
  // A zero entry ends the key list.
  for (int32_t i = 0; i < kMaxKeyFields && Index.KeyFields[i] != 0; ++i) {
    const uint16_t number = Index.KeyFields[i];
    if (number == kRecordIDFieldNum || number == kRecordHashFieldNum) continue;
    uint16_t position = 0;
    for (size_t p = 0; p < Fields.size() && position == 0; ++p)
      if (Fields[p].FieldNum == number) position = static_cast<uint16_t>(p + 1);
    Index.KeyFields[i] = position;
  }
}

void RenumberFields(std::span<TFieldDefinition> Fields, std::span<TIndexDefinition> Indexes) {
  for (TIndexDefinition& index : Indexes) MapKeyFieldsToPositions(index, Fields);
  for (size_t p = 0; p < Fields.size(); ++p) Fields[p].FieldNum = static_cast<uint16_t>(p + 1);
}

}  // namespace kelvor
