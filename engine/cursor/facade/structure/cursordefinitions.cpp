// Table and index definitions through the cursor: the checks that precede a
// create or a restructure (errors name the cursor's table and database), the
// field lists result sets install, and the guards every structural operation
// calls first.
#include <algorithm>
#include <cstring>
#include <string_view>
#include <utility>
#include <vector>

#include "cursor/facade/localcursor.h"
#include "foundation/engine/dataengine.h"
#include "foundation/tables/datafile.h"

namespace kelvor {

TDefinitionCheck TLocalCursor::DefinitionCheck() const {
  return TDefinitionCheck(FDataDirectory.DataEngine(), ErrorContext());
}

// ---- Checks ------------------------------------------------------------------------------------

void TLocalCursor::ValidateDefinitions(int32_t LocaleID, bool Encrypted, const AnsiString& Password,
                                       int32_t IndexPageSize, int32_t BlobBlockSize,
                                       std::span<TFieldDefinition> FieldDefinitions, int32_t IndexCount,
                                       TIndexDefinitionSlots IndexDefinitions,
                                       bool AllowExpressionFields) const {
  TTableDefinitionSettings settings;
  settings.LocaleID = LocaleID;
  settings.Encrypted = Encrypted;
  settings.Password = Password;
  settings.IndexPageSize = IndexPageSize;
  settings.BlobBlockSize = BlobBlockSize;
  DefinitionCheck().ValidateDefinitions(settings, FieldDefinitions, IndexCount, IndexDefinitions,
                                        AllowExpressionFields);
}

void TLocalCursor::ValidateFieldDefinitions(bool AssignOffsets, std::span<TFieldDefinition> FieldDefinitions,
                                            bool AllowExpressionFields) const {
  DefinitionCheck().ValidateFieldDefinitions(AssignOffsets, FieldDefinitions, AllowExpressionFields);
}

void TLocalCursor::ValidateIndexDefinitions(int32_t IndexPageSize, TIndexDefinitionSlots IndexDefinitions,
                                            int32_t IndexCount,
                                            std::span<const TFieldDefinition> FieldDefinitions) const {
  DefinitionCheck().ValidateIndexDefinitions(IndexPageSize, IndexDefinitions, IndexCount, FieldDefinitions);
}

// ---- Field mappings -------------------------------------------------------------------------------

void TLocalCursor::AssignFieldOrigin(TFieldDefinition& Field) const {
  // Short strings keep their first 100 characters: "table.field" is put
  // together in place, cut where the origin ends.
  constexpr size_t kOriginLength = sizeof(Field.FieldOrigin.Chars);
  char origin[kOriginLength];
  size_t length = 0;
  for (const std::string_view part :
       {std::string_view(FTableName), std::string_view("."), Field.FieldName.View()}) {
    const size_t n = std::min(part.size(), kOriginLength - length);
    std::memcpy(origin + length, part.data(), n);
    length += n;
  }
  Field.FieldOrigin.Set(std::string_view(origin, length));
  Field.OriginFieldNum = Field.FieldNum;
  Field.FieldDatabaseOrigin.Set(DataSession().IsServer() ? FDataDirectory.Name() : FDataDirectory.Directory());
}

void TLocalCursor::PlaceExpressionField(TFieldDefinition& Field, int64_t& RecordSize) const {
  // Expression values live behind the stored record in the cursor's buffers;
  // each mapping adds to the record, which must stay within what a record
  // size and a field offset can say.
  const int64_t grown = RecordSize + Field.DataSize + 1;
  if (grown > KELVOR_MAX_RECORD_LENGTH) FDataDirectory.DataEngine().RaiseError(KELVOR_RECTOOBIG, ErrorContext());
  Field.Offset = static_cast<uint16_t>(RecordSize);
  RecordSize = grown;
}

void TLocalCursor::SetFieldMapping(std::span<TFieldDefinition> FieldDefinitions) {
  if (FieldDefinitions.size() > static_cast<size_t>(KELVOR_MAX_FIELDS))
    FDataDirectory.DataEngine().RaiseError(KELVOR_FLDLIMIT, ErrorContext());
  ValidateFieldDefinitions(false, FieldDefinitions, true);
  // Built aside and taken over whole, so that a refused mapping leaves the
  // cursor's list as it was.
  std::vector<TFieldDefinition> mapped(FieldDefinitions.begin(), FieldDefinitions.end());
  int64_t recordSize = FFields.RecordSize();
  bool hasExpressionFields = false;
  for (TFieldDefinition& field : mapped) {
    if (field.ExpressionField == 0) continue;
    hasExpressionFields = true;
    PlaceExpressionField(field, recordSize);
  }
  FFields.Own(std::move(mapped));
  FFields.SetCount(static_cast<uint16_t>(FFields.Definitions().size()));
  FFields.SetHasExpressionFields(hasExpressionFields);
  FFields.SetRecordSize(static_cast<uint16_t>(recordSize));
}

void TLocalCursor::SetDefaultFieldMapping() {
  std::vector<TFieldDefinition> completed(FFields.Definitions().begin(), FFields.Definitions().end());
  int64_t recordSize = FFields.RecordSize();
  bool hasExpressionFields = false;
  for (TFieldDefinition& field : completed) {
    if (field.ExpressionField != 0) {
      hasExpressionFields = true;
      PlaceExpressionField(field, recordSize);
    }
    AssignFieldOrigin(field);
  }
  FFields.Own(std::move(completed));
  FFields.SetHasExpressionFields(hasExpressionFields);
  FFields.SetRecordSize(static_cast<uint16_t>(recordSize));
}

// ---- Guards -----------------------------------------------------------------------------------------

void TLocalCursor::CheckExclusive() const {
  if (!FExclusive) FDataDirectory.DataEngine().RaiseError(KELVOR_NEEDEXCLACCESS, ErrorContext());
}

void TLocalCursor::CheckNotReadOnly() const {
  if (FReadOnly) FDataDirectory.DataEngine().RaiseError(KELVOR_OSEACCES, ErrorContext());
}

void TLocalCursor::CheckNotOpen() const {
  if (FIsOpen) FDataDirectory.DataEngine().RaiseError(KELVOR_TABLEOPEN, ErrorContext());
}

void TLocalCursor::CheckTransaction() {
  // A result set of its own lives in the temporary database: the user's
  // transaction is not its business.
  if (!FResultSet || FSourceTable) FDataDirectory.CheckTransaction();
}

}  // namespace kelvor
