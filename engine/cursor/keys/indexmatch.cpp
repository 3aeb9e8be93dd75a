// Whether an index's key serves given fields (see indexmatch.h).
#include "cursor/keys/indexmatch.h"

#include "foundation/base/fieldtypes.h"
#include "foundation/database/datatable.h"
#include "foundation/tables/datafile.h"

namespace kelvor {

// Decides whether one index can stand in for another or serve a list of wanted fields.
// FindIndexForFields wraps the fields in a temporary definition and tries the table's slots in
// ascending order through IndexDefinitionsMatch, so the lowest matching slot wins. The comparison
// is one-sided: First sets the fields to be found, and Second may have more behind them when
// partial matches are allowed. Field order counts, so fields 3, 5 match a key on 3, 5, 7 but not
// one on 5, 3.
bool IndexDefinitionsMatch(TDataTable* Table, const TIndexDefinition& First, const TIndexDefinition& Second,
                           bool PartialFieldsMatch, bool DescendingFieldsMatch) {
  bool hasString = false;
  for (int32_t i = 0; i < kMaxKeyFields && First.KeyFields[i] != 0; ++i) {
    // The data file answers the pseudo-fields' numbers too.
    const TFieldDefinition* field =
        Table != nullptr ? Table->DataFile().GetFieldDefinitionByNumber(First.KeyFields[i]) : nullptr;
    // Case handling only matters once a string field is found; with a null Table none is, so a
    // case difference is then ignored.
    if (field != nullptr && field->DataType == fldString) hasString = true;
  }
  if (!PartialFieldsMatch && First.KeyFieldCount != Second.KeyFieldCount) return false;
  if (DescendingFieldsMatch && (First.KeyDescending != 0) != (Second.KeyDescending != 0)) return false;
  if (hasString && (First.KeyCaseInsensitive != 0) != (Second.KeyCaseInsensitive != 0)) return false;
  for (int32_t i = 0; i < kMaxKeyFields && First.KeyFields[i] != 0; ++i) {
    // A Second with fewer fields fails here too, as its zero entry differs from First's nonzero
    // number.
    if (Second.KeyFields[i] != First.KeyFields[i]) return false;
    if (DescendingFieldsMatch && (Second.KeyDescendingFields[i] != 0) != (First.KeyDescendingFields[i] != 0))
      return false;
  }
  return true;
}

bool FindIndexForFields(TDataTable* Table, int32_t NumberOfFields,
                        const std::array<uint16_t, kMaxKeyFields>& Fields, bool IsCaseInsensitive,
                        bool MatchDescending, uint8_t& Slot) {
  if (Table == nullptr || NumberOfFields <= 0 || NumberOfFields > kMaxKeyFields) return false;
  // Zeroed descending flags mean that MatchDescending accepts only slots ascending in the compared
  // fields and in the whole-index flag.
  TIndexDefinition wanted{};
  for (int32_t i = 0; i < NumberOfFields; ++i) wanted.KeyFields[i] = Fields[static_cast<size_t>(i)];
  wanted.KeyFieldCount = static_cast<uint8_t>(NumberOfFields);
  wanted.KeyCaseInsensitive = IsCaseInsensitive ? 1 : 0;
  const TIndexFile& file = Table->IndexFile();
  for (int32_t slot = 0; slot <= file.IndexCount(); ++slot) {
    if (IndexDefinitionsMatch(Table, wanted, file.GetIndexDefinition(static_cast<uint8_t>(slot)), true,
                              MatchDescending)) {
      Slot = static_cast<uint8_t>(slot);
      return true;
    }
  }
  return false;
}

}  // namespace kelvor
