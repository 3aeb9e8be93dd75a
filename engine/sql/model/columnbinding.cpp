// The column binders of the type checker (see columnbinding.h).
#include "sql/model/columnbinding.h"

#include "cursor/facade/datacursor.h"
#include "foundation/base/fieldtypes.h"
#include "foundation/text/textlib.h"

namespace kelvor {

namespace {

// The table a column bound before still names by its alias and number (a
// condition checked again for a run's marker values): what FindColumnTable
// finds for it, since a query's aliases and a table's column names are
// unique, without trying every table and column. nullptr when the column was
// not bound to one of Query's tables or no longer fits it.
TSourceTable* BoundTable(const TDataQuery& Query, const TExpToken& Field) {
  if (Field.DataSource == nullptr || Field.FieldNumber == 0 || Field.SourceAlias.empty()) return nullptr;
  for (const auto& table : Query.Parsed.SourceTables) {
    if (Field.DataSource != table.get()) continue;
    if (!table->IsOpen() || table->AliasName() != Field.SourceAlias) return nullptr;
    const TDataCursor& cursor = *table->DataCursor();
    if (Field.FieldNumber > cursor.PhysicalFieldCount()) return nullptr;
    const TFieldDefinition* definition = cursor.GetPhysicalFieldDefinition(Field.FieldNumber);
    if (definition == nullptr || !SameTextAnsi(definition->FieldName.View(), Field.FieldName)) return nullptr;
    return table.get();
  }
  return nullptr;
}

}  // namespace

bool BindSourceColumn(void* ClientData, TExpToken& Field) {
  TDataQuery& query = *static_cast<TDataQuery*>(ClientData);
  uint16_t number = Field.FieldNumber;
  TSourceTable* table = BoundTable(query, Field);
  if (table == nullptr) table = query.FindColumnTable(Field.SourceAlias, Field.FieldName, number, false);
  if (table == nullptr || number == 0) return false;
  const TFieldDefinition& definition = *table->DataCursor()->GetPhysicalFieldDefinition(number);
  Field.DataSource = table;
  Field.FieldNumber = number;
  Field.SourceAlias = table->AliasName();
  Field.DataType = definition.DataType;
  Field.SubType = definition.SubType;
  Field.SetDataSize(definition.DataSize);
  Field.DataDecimals = definition.DataDecimals;
  return true;
}

bool BindConditionColumn(void* ClientData, TExpToken& Field) {
  auto* owner = static_cast<TDataQuery*>(Field.SourceObject);
  if (owner == nullptr) owner = static_cast<TDataQuery*>(ClientData);
  if (owner == ClientData || owner->Parsed.SubSelectType != stSubSelect || owner->Parsed.ResultFields.empty()) {
    return BindSourceColumn(owner, Field);
  }
  // An IN sub-select stands for its first column: the column itself while
  // that result is live, else the column of its result table.
  const TResultField& first = *owner->Parsed.ResultFields.front();
  if (owner->Prepared.LiveResult) {
    Field.FieldName = first.FieldName();
    Field.SourceAlias = first.AliasName;
    return BindSourceColumn(owner, Field);
  }
  Field.DataSource = nullptr;
  Field.SourceAlias = first.AliasName;
  Field.FieldNumber = first.ResultNum;
  Field.FieldName = first.ResultName;
  Field.DataType = first.ResultDataType;
  Field.SubType = first.ResultSubType;
  Field.SetDataSize(first.ResultDataSize);
  Field.DataDecimals = first.ResultDataDecimals;
  return true;
}

void VerifyCondition(TDataQuery& Query, TExpToken& Condition, bool AllowUnknownTypes) {
  TExpressionVerifier& verifier = *Query.QueryStatement().ExpressionVerifier();
  TBinderScope binder(verifier, &Query, BindConditionColumn);
  verifier.VerifyExpression(Condition, true, AllowUnknownTypes);
  verifier.CheckTypes(Condition, TDataTypeSet{fldBoolean}, TSubTypeSet{0}, AllowUnknownTypes);
}

}  // namespace kelvor
