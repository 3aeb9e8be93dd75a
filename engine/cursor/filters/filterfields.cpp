// Columns of filters.
#include "cursor/filters/filterfields.h"

#include "cursor/base/fieldvalues.h"
#include "foundation/base/fieldtypes.h"
#include "foundation/engine/errors.h"

namespace kelvor {

// Ties the columns named in a filter text to the table's fields and reads their values out of raw
// record buffers. Binding writes the field number into the token, and later reads look the field
// up by that number first and by name second. The evaluator can take a fixed location once or ask
// for the value record by record, which BLOBs and unstored hashes require.
bool BindFilterField(void* ClientData, TExpToken& FieldToken) {
  auto& host = *static_cast<TFilterTextHost*>(ClientData);
  const TFieldDefinition* field = host.FilterFieldByName(FieldToken.FieldName);
  if (field == nullptr || field->FieldNum == 0) return false;
  FieldToken.FieldNumber = field->FieldNum;
  FieldToken.SourceAlias.clear();
  // CursorOfDataSource compares this address, so it has to be the TFilterTextHost part of the
  // host.
  FieldToken.DataSource = &host;
  FieldToken.DataType = field->DataType;
  FieldToken.SubType = field->SubType;
  FieldToken.SetDataSize(field->DataSize);
  FieldToken.DataDecimals = field->DataDecimals;
  return true;
}

const TFieldDefinition& TFilterFieldSource::Definition(const TExpToken& Field) {
  const TFieldDefinition* field = FHost.FilterFieldByNumber(Field.FieldNumber);
  if (field == nullptr) field = FHost.FilterFieldByName(Field.FieldName);
  if (field == nullptr) FHost.FilterRaise(KELVOR_OUTOFRANGE, Field.FieldName);
  return *field;
}

bool TFilterFieldSource::FieldLocation(const TExpToken& Field, TFieldLocation& Location) {
  const TFieldDefinition& field = Definition(Field);
  if (field.DataType == fldBlob) return false;
  // A hash that is not stored is computed for each record (FieldValue).
  if (field.FieldNum == kRecordHashFieldNum && !FHost.FilterRecordHashesStored()) return false;
  // An ordinary column starts with a null flag byte: at Offset 20 the flag is byte 20 and the data
  // starts at 21. Pseudo-fields have no flag, hence -1.
  Location.NullOffset = IsPseudoField(field) ? -1 : field.Offset;
  Location.DataOffset = IsPseudoField(field) ? field.Offset : field.Offset + 1;
  Location.Size = field.DataSize;
  return true;
}

TFieldValueRef TFilterFieldSource::FieldValue(const void* Data, TExpToken& Field) {
  const TFieldDefinition& field = Definition(Field);
  if (Field.DataSource == nullptr) Field.DataSource = static_cast<TFilterTextHost*>(&FHost);
  const auto* record = static_cast<const uint8_t*>(Data);
  if (field.DataType != fldBlob) {
    if (field.FieldNum == kRecordHashFieldNum && !FHost.FilterRecordHashesStored()) {
      FHash = FHost.FilterRecordHash(record);
      return {reinterpret_cast<const uint8_t*>(&FHash), static_cast<int32_t>(sizeof FHash), false};
    }
    if (IsPseudoField(field)) return {record + field.Offset, field.DataSize, false};
    return {record + field.Offset + 1, field.DataSize, record[field.Offset] == 0};
  }
  // A zero flag means NULL, so the BLOB file is not read.
  if (record[field.Offset] == 0) return {nullptr, 0, true};
  FHost.FilterReadBlob(field, record, FBlobValue);
  return {FBlobValue.data(), static_cast<int32_t>(FBlobValue.size()), false};
}

bool MatchesNullRecord(TFilterHost& Host, TFilterFieldSource& Fields, TExpToken& Node) {
  // Zero bytes clear each ordinary column's null flag, which FieldValue reports as NULL.
  const std::vector<uint8_t> record(Host.FilterRecordSize(), 0);
  TEvaluationContext context;
  context.Data = record.data();
  context.FieldSource = &Fields;
  context.LocaleID = Host.FilterLocaleID();
  EvaluateExpression(Node, context);
  return Node.ValueAs<uint16_t>() != 0;
}

}  // namespace kelvor
