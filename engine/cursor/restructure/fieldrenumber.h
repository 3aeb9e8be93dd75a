// Field numbers after a restructure: the fields are numbered 1 to n by their
// position, and every index's key fields are mapped from the numbers they
// named to those positions (the record-ID and record-hash pseudo-fields stay
// as they are).
#pragma once

#include <span>

#include "foundation/tables/fielddefs.h"
#include "foundation/tables/indexfile.h"

namespace kelvor {

// Each key field number replaced by the position of the field that carries
// it; a number no field carries becomes 0 (the definition checks refuse such
// keys before anything is built).
void MapKeyFieldsToPositions(TIndexDefinition& Index, std::span<const TFieldDefinition> Fields);

// Indexes' key fields mapped first, then the fields numbered by position.
void RenumberFields(std::span<TFieldDefinition> Fields, std::span<TIndexDefinition> Indexes);

}  // namespace kelvor
