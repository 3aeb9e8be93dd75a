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
  return BindSourceColumn(owner, Field);
}

void VerifyCondition(TDataQuery& Query, TExpToken& Condition, bool AllowUnknownTypes) {
  TExpressionVerifier& verifier = *Query.QueryStatement().ExpressionVerifier();
  TBinderScope binder(verifier, &Query, BindConditionColumn);
  verifier.VerifyExpression(Condition, true, AllowUnknownTypes);
  verifier.CheckTypes(Condition, TDataTypeSet{fldBoolean}, TSubTypeSet{0}, AllowUnknownTypes);
}

}  // namespace kelvor
