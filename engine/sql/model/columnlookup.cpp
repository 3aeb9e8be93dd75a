// Name lookups of the query model: the source table of a column reference,
// a table by its alias, and a result column by name.
#include "foundation/text/textlib.h"
#include "sql/model/dataquery.h"

namespace kelvor {

TSourceTable* TDataQuery::FindTableByAlias(const AnsiString& Alias) const {
  if (Alias.empty()) return MasterSourceTable();
  for (const auto& table : Parsed.SourceTables) {
    if (SameTextAnsi(table->AliasName(), Alias)) return table.get();
  }
  return nullptr;
}

// Pointer identity with one of this query's own tables settles a bound column. A data source
// belonging to another query matches none of them, so the search falls back to alias and name, and
// the number found there is discarded.
TSourceTable* TDataQuery::ColumnSourceTable(const TExpToken& Field) const {
  for (const auto& table : Parsed.SourceTables) {
    if (Field.DataSource == table.get()) return table.get();
  }
  uint16_t number = 0;
  return FindColumnTable(Field.SourceAlias, Field.FieldName, number, false);
}

TSourceTable* TDataQuery::FindColumnTable(const AnsiString& Alias, const AnsiString& FieldName,
                                          uint16_t& FieldNumber, bool AllowEmpty) const {
  // Cleared before any return, so a whole-table answer gives a table together with number 0. A
  // caller that needs a real column must test the number as well as the pointer.
  FieldNumber = 0;
  const bool wholeTable = FieldName == "*" || (AllowEmpty && FieldName.empty());
  if (!Alias.empty()) {
    for (const auto& table : Parsed.SourceTables) {
      if (!SameTextAnsi(table->AliasName(), Alias)) continue;
      if (wholeTable) return table.get();
      FieldNumber = table->FindField(FieldName);
      // The first table with the alias decides; when it lacks the column, no later table is tried.
      return FieldNumber != 0 ? table.get() : nullptr;
    }
    return nullptr;
  }
  if (wholeTable) return MasterSourceTable();
  for (const auto& table : Parsed.SourceTables) {
    FieldNumber = table->FindField(FieldName);
    if (FieldNumber != 0) return table.get();
  }
  return nullptr;
}

TResultField* TDataQuery::FindResultColumn(bool AllowAggregates, const AnsiString& Name,
                                           const AnsiString& Alias) const {
  for (const auto& column : Parsed.ResultFields) {
    // For SUM(Price) AS Total, the name Price matches only with AllowAggregates, while Total
    // matches either way as long as no alias is given.
    const bool sourceNameCounts = AllowAggregates || column->CalculationType == rcNone;
    if (!Alias.empty()) {
      if (sourceNameCounts && SameTextAnsi(column->AliasName, Alias) &&
          SameTextAnsi(column->FieldName(), Name)) {
        return column.get();
      }
      continue;
    }
    if ((sourceNameCounts && SameTextAnsi(column->FieldName(), Name)) ||
        SameTextAnsi(column->ResultName, Name)) {
      return column.get();
    }
  }
  return nullptr;
}

}  // namespace kelvor
