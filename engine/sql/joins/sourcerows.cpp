// Column values of the current source rows (see sourcerows.h).
#include "sql/joins/sourcerows.h"

#include "cursor/facade/datacursor.h"
#include "foundation/base/fieldtypes.h"

namespace kelvor {

// Supplies column values from the current records of the source tables and evaluates conditions
// over them. FieldValue relies on the table and field number already bound to the column node, and
// answers NULL for whatever it cannot reach. ConditionHolds passes a field source to the
// evaluator, then reads the result from the condition node itself.
TFieldValueRef TSourceRowFields::FieldValue(const void* Data, TExpToken& Field) {
  (void)Data;
  auto* table = static_cast<TSourceTable*>(Field.DataSource);
  if (table == nullptr || !table->IsOpen() || table->CurRecordBuffer() == nullptr) return {nullptr, 0, true};
  TDataCursor& cursor = *table->DataCursor();
  const TFieldDefinition* field = cursor.GetPhysicalFieldDefinition(Field.FieldNumber);
  if (field == nullptr) return {nullptr, 0, true};
  uint8_t* record = table->CurRecordBuffer();
  // A flag byte precedes the value: 4 bytes at offset 10 need a record of at least 15.
  if (field->Offset + 1 + field->DataSize > table->RecordSize()) return {nullptr, 0, true};
  if (record[field->Offset] == 0) return {nullptr, 0, true};
  if (field->DataType != fldBlob) return {record + field->Offset + 1, field->DataSize, false};
  cursor.ReadBlobValue(field->FieldNum, record, FBlobValue, true);
  // Points into the shared buffer, so the next BLOB read overwrites this value.
  return {FBlobValue.data(), static_cast<int32_t>(FBlobValue.size()), false};
}

bool ConditionHolds(TDataQuery& Query, TExpToken& Condition, TExpFieldSource& Fields, TSubSelectService* SubSelects) {
  TEvaluationContext context;
  context.Data = &Query;
  context.FieldSource = &Fields;
  context.SubSelects = SubSelects;
  context.LocaleID = static_cast<uint32_t>(Query.Parsed.LocaleID);
  EvaluateExpression(Condition, context);
  return Condition.ValueAs<uint16_t>() != 0;
}

}  // namespace kelvor
