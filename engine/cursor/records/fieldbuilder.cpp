// How a cursor's logical field definitions are built and mapped (see
// fieldbuilder.h).
#include "cursor/records/fieldbuilder.h"

#include <algorithm>
#include <cassert>
#include <cstring>
#include <memory>
#include <string_view>
#include <utility>
#include <vector>

#include "cursor/keys/definitioncheck.h"
#include "foundation/base/fieldtypes.h"
#include "foundation/engine/dataengine.h"
#include "foundation/tables/datafile.h"

namespace kelvor {

// Fills the cursor's FFields from one of two sources: Build takes the data file's physical
// definitions through a shared, read-only list, while Map and MapDefault install a private list
// made from given or current definitions. The private paths work on a copy, carry a running record
// size through PlaceExpressionField, and touch FFields only once every field has been placed. They
// start from the record size FFields holds at the call, so it must already cover the stored
// record.
void TFieldBuilder::Build(TDataFile& Data, TSharedFieldLists& Kept, uint8_t OriginKind,
                          const TFieldSource& Source) {
  // The look-up key holds everything the origins are made from as well as the fields version: a
  // list built for another table name or database origin would carry the wrong origin texts.
  std::shared_ptr<const TSharedFieldList> list =
      Kept.Find(Data.FieldsVersion(), OriginKind, Source.TableName, Source.DatabaseOrigin);
  if (list == nullptr) {
    auto built = std::make_shared<TSharedFieldList>();
    built->FieldsVersion = Data.FieldsVersion();
    built->OriginKind = OriginKind;
    built->TableName = Source.TableName;
    built->DatabaseOrigin = Source.DatabaseOrigin;
    const uint16_t count = Data.FieldCount();
    built->Fields.reserve(count);
    for (uint16_t position = 1; position <= count; ++position) {
      const TFieldDefinition* physical = Data.GetFieldDefinitionByPos(position);
      // A position without a definition is skipped, so the list can be shorter than the field
      // count.
      if (physical == nullptr) continue;
      // Copied once, straight into its place (a definition is 768 bytes).
      TFieldDefinition& field = built->Fields.emplace_back(*physical);
      if (field.DataType == fldInteger && field.SubType == fstAutoInc) built->HasAutoIncFields = true;
      if (field.Required != 0 || field.Minimum.Length != 0 || field.Maximum.Length != 0)
        built->HasValidityChecks = true;
      if (field.Default.Length != 0) built->HasDefaultValues = true;
      if (OriginKind == 0) {
        AssignFieldOrigin(field, Source);
      } else if (OriginKind == 1) {
        field.OriginFieldNum = field.FieldNum;
      }
    }
    // Taken from Data by physical position, not from the built list, where a skipped position
    // would shift the later ones.
    FindFieldPositions(Data, built->Positions);
    built->NameKeys.Build(built->Fields);
    // Building looked nothing up by number or name: the version still holds.
    assert(built->FieldsVersion == Data.FieldsVersion());
    // Kept only when complete: a failure earlier leaves nothing half built for other cursors to
    // find.
    list = built;
    Kept.Keep(list);
  }
  FFields.Share(std::move(list));
}

void TFieldBuilder::Map(std::span<TFieldDefinition> Definitions, const TFieldSource& Source) {
  // Checked before anything is copied; the count is narrowed to 16 bits further down.
  if (Definitions.size() > static_cast<size_t>(KELVOR_MAX_FIELDS)) FEngine.RaiseError(KELVOR_FLDLIMIT, Source.Context);
  TDefinitionCheck(FEngine, Source.Context).ValidateFieldDefinitions(false, Definitions, true);
  // Built aside and taken over whole, so that a refused mapping leaves the
  // cursor's list as it was.
  std::vector<TFieldDefinition> mapped(Definitions.begin(), Definitions.end());
  int64_t recordSize = FFields.RecordSize();
  bool hasExpressionFields = false;
  for (TFieldDefinition& field : mapped) {
    if (field.ExpressionField == 0) continue;
    hasExpressionFields = true;
    // Fields are placed in list order, each starting where the last one ended: from a record size
    // of 100, data sizes 4 and 10 give offsets 100 and 105 and a new size of 116.
    PlaceExpressionField(field, recordSize, Source);
  }
  FFields.Own(std::move(mapped));
  FFields.SetCount(static_cast<uint16_t>(FFields.Definitions().size()));
  FFields.SetHasExpressionFields(hasExpressionFields);
  FFields.SetRecordSize(static_cast<uint16_t>(recordSize));
}

void TFieldBuilder::MapDefault(const TFieldSource& Source) {
  // A copy, because the current list may be one Build shares with other cursors, whose origins and
  // offsets must not change.
  std::vector<TFieldDefinition> completed(FFields.Definitions().begin(), FFields.Definitions().end());
  int64_t recordSize = FFields.RecordSize();
  bool hasExpressionFields = false;
  for (TFieldDefinition& field : completed) {
    if (field.ExpressionField != 0) {
      hasExpressionFields = true;
      PlaceExpressionField(field, recordSize, Source);
    }
    AssignFieldOrigin(field, Source);
  }
  // The number of fields is unchanged here, so unlike Map no count is set.
  FFields.Own(std::move(completed));
  FFields.SetHasExpressionFields(hasExpressionFields);
  FFields.SetRecordSize(static_cast<uint16_t>(recordSize));
}

void TFieldBuilder::FindFieldPositions(TDataFile& Data, TFieldPositions& Positions) {
  Positions = {};
  size_t end = KELVOR_RECORD_HEADER_SIZE;
  bool contiguous = true;
  for (uint16_t position = 1; position <= Data.FieldCount(); ++position) {
    const TFieldDefinition* field = Data.GetFieldDefinitionByPos(position);
    if (field == nullptr) {
      // The walk goes on after a gap, since the AutoInc and Blob positions are wanted whatever the
      // layout.
      contiguous = false;
      continue;
    }
    if (field->DataType == fldInteger && field->SubType == fstAutoInc) Positions.AutoInc.push_back(position);
    if (field->DataType == fldBlob) Positions.Blob.push_back(position);
    // The expected offset grows by sizes alone, so a gap, an overlap or fields out of order all
    // show up as a mismatch.
    if (field->Offset != end) contiguous = false;
    if (field->DataType == fldBlob || field->Hidden != 0)
      Positions.HashZeroed.push_back({field->Offset, field->DataSize + 1u});
    end += field->DataSize + 1u;
  }
  // 0 says the fields do not form one unbroken run from the header within the record; the ranges
  // to zero are then dropped too, as they only go with such a run.
  Positions.HashedFieldsEnd = contiguous && end <= Data.RecordLength() ? end : 0;
  if (Positions.HashedFieldsEnd == 0) Positions.HashZeroed.clear();
}

void TFieldBuilder::AssignFieldOrigin(TFieldDefinition& Field, const TFieldSource& Source) {
  // Short strings keep their first 100 characters: "table.field" is put
  // together in place, cut where the origin ends.
  constexpr size_t kOriginLength = sizeof(Field.FieldOrigin.Chars);
  char origin[kOriginLength];
  size_t length = 0;
  for (const std::string_view part :
       {std::string_view(Source.TableName), std::string_view("."), Field.FieldName.View()}) {
    // Once the buffer is full, n is 0 and later parts add nothing. With room for 100, a
    // 97-character table name leaves space for the point and two characters of the field name.
    const size_t n = std::min(part.size(), kOriginLength - length);
    std::memcpy(origin + length, part.data(), n);
    length += n;
  }
  Field.FieldOrigin.Set(std::string_view(origin, length));
  Field.OriginFieldNum = Field.FieldNum;
  Field.FieldDatabaseOrigin.Set(Source.DatabaseOrigin);
}

void TFieldBuilder::PlaceExpressionField(TFieldDefinition& Field, int64_t& RecordSize,
                                         const TFieldSource& Source) const {
  // Expression values live behind the stored record in the cursor's buffers;
  // each mapping adds to the record, which must stay within what a record
  // size and a field offset can say.
  const int64_t grown = RecordSize + Field.DataSize + 1;
  // Tested in 64 bits before either value is written, so a refusal leaves Field and RecordSize
  // alone; a record of exactly the largest size is accepted.
  if (grown > KELVOR_MAX_RECORD_LENGTH) FEngine.RaiseError(KELVOR_RECTOOBIG, Source.Context);
  Field.Offset = static_cast<uint16_t>(RecordSize);
  RecordSize = grown;
}

}  // namespace kelvor
