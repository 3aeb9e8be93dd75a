// Column values of the current source rows (see sourcerows.h).
#include "sql/joins/sourcerows.h"

#include "cursor/blobs/blobbuffer.h"
#include "cursor/facade/datacursor.h"
#include "foundation/base/fieldtypes.h"
#include "foundation/base/scopedrelease.h"

namespace kelvor {

TFieldValueRef TSourceRowFields::FieldValue(const void* Data, TExpToken& Field) {
  (void)Data;
  auto* table = static_cast<TSourceTable*>(Field.DataSource);
  if (table == nullptr || !table->IsOpen() || table->CurRecordBuffer() == nullptr) return {nullptr, 0, true};
  TDataCursor& cursor = *table->DataCursor();
  const TFieldDefinition* field = cursor.GetPhysicalFieldDefinition(Field.FieldNumber);
  if (field == nullptr) return {nullptr, 0, true};
  uint8_t* record = table->CurRecordBuffer();
  if (field->Offset + 1 + field->DataSize > table->RecordSize()) return {nullptr, 0, true};
  if (record[field->Offset] == 0) return {nullptr, 0, true};
  if (field->DataType != fldBlob) return {record + field->Offset + 1, field->DataSize, false};
  // Opening a value writes its handle into the record: a copy serves.
  std::vector<uint8_t> copy(record, record + table->RecordSize());
  int32_t size = 0;
  cursor.OpenBlob(field->FieldNum, copy.data(), bmRead, size,
                  {.UsePhysicalFields = true, .SystemBlob = true});
  TScopedRelease freeBlob([&] {
    cursor.FreeBlob(field->FieldNum, copy.data(), {.UsePhysicalFields = true, .SystemBlob = true});
  });
  FBlobValue.assign(static_cast<size_t>(size), 0);
  int32_t read = 0;
  if (size > 0) cursor.GetBlob(field->FieldNum, copy.data(), 0, FBlobValue.data(), size, read, true);
  FBlobValue.resize(static_cast<size_t>(read));
  freeBlob.Release();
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
