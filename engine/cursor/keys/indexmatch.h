// Whether an index's key serves given fields: two index definitions
// compared, and the first slot of a table whose key starts with given
// fields. Both cursors answer Locate's and the SQL engine's index choice
// with these, over the open table's definitions (a local table's index
// file, or the definitions the server sent for a remote one).
#pragma once

#include <array>
#include <cstdint>

#include "foundation/tables/indexfile.h"

namespace kelvor {

class TDataTable;

// Second's key starts with First's fields (all of them unless
// PartialFieldsMatch), with the same case handling when a string field is
// among First's and, when DescendingFieldsMatch, the same descending flags.
// Table (nullptr while closed) tells which of First's fields are strings.
bool IndexDefinitionsMatch(TDataTable* Table, const TIndexDefinition& First, const TIndexDefinition& Second,
                           bool PartialFieldsMatch, bool DescendingFieldsMatch);

// The first slot of Table (0, then 1 to its index count) whose key starts
// with the first NumberOfFields of Fields into Slot; false for none, a count
// out of 1 to kMaxKeyFields or a closed cursor's table (nullptr).
bool FindIndexForFields(TDataTable* Table, int32_t NumberOfFields,
                        const std::array<uint16_t, kMaxKeyFields>& Fields, bool IsCaseInsensitive,
                        bool MatchDescending, uint8_t& Slot);

}  // namespace kelvor
