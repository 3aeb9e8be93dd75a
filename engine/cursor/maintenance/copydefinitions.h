// The definitions of a table copy: the source's fields that are not hidden,
// in their order, packed and numbered anew from 1, computed fields becoming
// stored ones; and, when indexes are copied, every index (slots 0 to the
// index count, and the full-text slot) whose key fields are all pseudo-fields
// or fields that were copied, with its key fields renumbered. An index over a
// field that was left out, or a number no field carries, is left out (the
// full-text index keeps the copied ones of its fields); a primary index left
// out becomes the automatic record-ID index, the secondary ones staying
// secondary. Without indexes the copy has the automatic record-ID primary
// index and no full-text index.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <vector>

#include "foundation/tables/fielddefs.h"
#include "foundation/tables/indexfile.h"

namespace kelvor {

struct TCopyDefinitions {
  std::vector<TFieldDefinition> Fields;
  // The source's logical position of each copied field.
  std::vector<uint16_t> SourcePositions;
  int32_t IndexCount = 0;
  std::array<TIndexDefinition, kIndexSlotCount> Indexes{};
};

// Fields: the source's logical definitions, position p at index p - 1.
// Indexes: the source's slots.
TCopyDefinitions MakeCopyDefinitions(std::span<const TFieldDefinition> Fields,
                                     std::span<const TIndexDefinition, kIndexSlotCount> Indexes, int32_t IndexCount,
                                     bool CopyIndexes);

}  // namespace kelvor
