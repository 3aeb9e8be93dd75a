// Table and index definitions through the cursor: the checks that precede a
// create or a restructure (errors name the cursor's table and database), the
// field lists result sets install, and the guards every structural operation
// calls first.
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

void TLocalCursor::SetFieldMapping(std::span<TFieldDefinition> FieldDefinitions) {
  FFieldBuilder.Map(FieldDefinitions, FieldSource());
}

void TLocalCursor::SetDefaultFieldMapping() { FFieldBuilder.MapDefault(FieldSource()); }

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
