// The column binders of the type checker (see columnbinding.h).
#include "sql/model/columnbinding.h"

#include "cursor/facade/datacursor.h"
#include "foundation/base/fieldtypes.h"

namespace kelvor {

bool BindSourceColumn(void* ClientData, TExpToken& Field) {
  TDataQuery& query = *static_cast<TDataQuery*>(ClientData);
  uint16_t number = 0;
  TSourceTable* table = query.FindColumnTable(Field.SourceAlias, Field.FieldName, number, false);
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
