// TRecordValues: field definitions found, field values read and written,
// computed fields, new records and the record hash (see recordvalues.h).
#include "cursor/records/recordvalues.h"

#include <algorithm>
#include <cassert>
#include <cstring>
#include <utility>

#include "cursor/base/fieldvalues.h"
#include "cursor/base/recordbytes.h"
#include "expressions/fieldconvert.h"
#include "foundation/base/fieldtypes.h"
#include "foundation/text/namelead.h"
#include "foundation/text/textlib.h"
#include "foundation/text/valuetext.h"

namespace kelvor {

namespace {

// Hands the evaluator the physical field values of the record it computes.
class TValuesFieldSource : public TExpFieldSource {
 public:
  explicit TValuesFieldSource(TRecordValues& Values) : FValues(Values) {}
  TFieldValueRef FieldValue(const void* Data, TExpToken& Field) override {
    return FValues.ExpressionFieldValue(Data, Field);
  }

 private:
  TRecordValues& FValues;
};

// Sets a flag for a scope.
class TFlagScope {
 public:
  explicit TFlagScope(bool& Flag) : FFlag(Flag) { FFlag = true; }
  // The flag becomes false rather than its former value, so a scope must be opened only after the
  // flag was found false, as both users below do.
  ~TFlagScope() { FFlag = false; }
  TFlagScope(const TFlagScope&) = delete;
  TFlagScope& operator=(const TFlagScope&) = delete;

 private:
  bool& FFlag;
};

}  // namespace

// ---- Definitions ------------------------------------------------------------------------------

const TFieldDefinition& TRecordValues::FindFieldDefinition(uint16_t FieldNum) const {
  if (FieldNum == kRecordIDFieldNum || FieldNum == kRecordHashFieldNum) {
    const TFieldDefinition* pseudo = GetPhysicalFieldDefinition(FieldNum);
    // RaiseValueField does not return, so the dereference after it is reached only with a
    // definition in hand. A closed cursor has no definitions and ends here too.
    if (pseudo == nullptr) FSite.RaiseValueField(IntToAnsiString(FieldNum));
    return *pseudo;
  }
  // By position, GetFieldDefinition has already answered 1 to the count, so what it passes on,
  // such as 0 or count + 1, ends in the error of GetFieldDefinitionByPos.
  return FSite.ValueFieldsByNumber() ? GetFieldDefinitionByNumber(FieldNum) : GetFieldDefinitionByPos(FieldNum);
}

// The reference points into the list that FFields holds. A later Share, Own or DropDefinitions may
// end its life, so it must not be kept across them.
const TFieldDefinition& TRecordValues::GetFieldDefinitionByNumber(uint16_t FieldNum) const {
  const TFieldDefinition* field = FFields.ByNumber(FieldNum);
  if (field == nullptr) FSite.RaiseValueField(IntToAnsiString(FieldNum));
  return *field;
}

const TFieldDefinition& TRecordValues::GetFieldDefinitionByPos(int32_t FieldIndex) const {
  const TFieldDefinition* field = FFields.ByPosition(FieldIndex);
  if (field == nullptr) FSite.RaiseValueField(IntToAnsiString(FieldIndex));
  return *field;
}

const TFieldDefinition& TRecordValues::GetFieldDefinitionByName(std::string_view NameOfField) const {
  const TFieldDefinition* field = FFields.ByName(NameOfField);
  if (field == nullptr) FSite.RaiseValueField(NameOfField);
  return *field;
}

const TFieldDefinition& TRecordValues::PhysicalField(uint16_t FieldNum) const {
  const TFieldDefinition* field = GetPhysicalFieldDefinition(FieldNum);
  if (field == nullptr) FSite.RaiseValueField(IntToAnsiString(FieldNum));
  return *field;
}

// Looks up by number whatever ValueFieldsByNumber says, unlike PhysicalField, which takes the same
// argument as a position unless fields go by number.
const TFieldDefinition& TRecordValues::GetPhysicalFieldDefinitionByNumber(uint16_t FieldNum) const {
  TDataFile* data = FSite.ValueDefinitions();
  const TFieldDefinition* field = data != nullptr ? data->GetFieldDefinitionByNumber(PseudoIndex(FieldNum)) : nullptr;
  if (field == nullptr) FSite.RaiseValueField(IntToAnsiString(FieldNum));
  return *field;
}

// An index below 1 is refused before the data file is asked, so the pseudo-fields' indexes -1 and
// -2 raise here instead of finding them.
const TFieldDefinition& TRecordValues::GetPhysicalFieldDefinitionByPos(int32_t FieldIndex) const {
  TDataFile* data = FSite.ValueDefinitions();
  const TFieldDefinition* field =
      data != nullptr && FieldIndex >= 1 ? data->GetFieldDefinitionByPos(FieldIndex) : nullptr;
  if (field == nullptr) FSite.RaiseValueField(IntToAnsiString(FieldIndex));
  return *field;
}

const TFieldDefinition& TRecordValues::GetPhysicalFieldDefinitionByName(std::string_view NameOfField) const {
  TDataFile* data = FSite.ValueDefinitions();
  const TFieldDefinition* field = data != nullptr ? data->GetFieldDefinitionByName(NameOfField) : nullptr;
  if (field == nullptr) FSite.RaiseValueField(NameOfField);
  return *field;
}

// An unknown logical name raises, while a field without an origin, or a cursor without a data
// file, gives nullptr. Callers have to expect both outcomes.
const TFieldDefinition* TRecordValues::GetPhysicalFieldDefinitionForFieldName(std::string_view NameOfField) const {
  const TFieldDefinition& logical = GetFieldDefinitionByName(NameOfField);
  TDataFile* data = FSite.ValueDefinitions();
  if (logical.OriginFieldNum == 0 || data == nullptr) return nullptr;
  return data->GetFieldDefinitionByNumber(PseudoIndex(logical.OriginFieldNum));
}

int32_t TRecordValues::GetPhysicalFieldNumber(std::string_view NameOfField) const {
  const TDataFile* data = FSite.ValueDefinitions();
  return data != nullptr ? data->GetFieldNumber(NameOfField) : 0;
}

// The negative numbers of the pseudo-fields do not fit the unsigned argument of
// GetPhysicalFieldDefinition, so they are turned into its constants before the cast.
const TFieldDefinition* TRecordValues::PhysicalFieldForName(std::string_view NameOfField) const {
  const int32_t number = GetPhysicalFieldNumber(NameOfField);
  if (number == -1) return GetPhysicalFieldDefinition(kRecordIDFieldNum);
  if (number == -2) return GetPhysicalFieldDefinition(kRecordHashFieldNum);
  if (number <= 0) return nullptr;
  return GetPhysicalFieldDefinition(static_cast<uint16_t>(number));
}

uint16_t TRecordValues::PhysicalFieldCount() const {
  const TDataFile* data = FSite.ValueDefinitions();
  return data != nullptr ? data->FieldCount() : 0;
}

uint16_t TRecordValues::PhysicalFieldPosition(std::string_view Name) const {
  const TDataFile* data = FSite.ValueDefinitions();
  if (data == nullptr) return 0;
  const uint16_t count = data->FieldCount();
  // The shared list's names are the table's while the definitions are the
  // ones it was built from.
  const TSharedFieldList* list = FFields.List();
  // The list's name keys answer only if they are built and the list still matches the data file in
  // version and field count. Their answer is then final, even when nothing is found; otherwise the
  // loop below compares the names one by one.
  if (!FSite.ValueFieldsByNumber() && list != nullptr && list->NameKeys.Built() &&
      list->FieldsVersion == data->FieldsVersion() && list->Fields.size() == count)
    return list->NameKeys.Find(list->Fields, Name);
  for (uint16_t number = 1; number <= count; ++number) {
    const TFieldDefinition* field = GetPhysicalFieldDefinition(number);
    // The comparison of the names' leads rules out a field before the full comparison of
    // SameTextAnsi. A number without a definition is passed over, not treated as an error.
    if (field == nullptr || NamesDifferInLead(field->FieldName.View(), Name)) continue;
    if (SameTextAnsi(field->FieldName.View(), Name)) return number;
  }
  return 0;
}

// The size is 0 without a data file, which CalcRecordHash then handles as a record with no bytes
// to hash.
uint16_t TRecordValues::PhysicalRecordSize() const {
  const TDataFile* data = FSite.ValueDefinitions();
  return data != nullptr ? data->RecordLength() : 0;
}

uint16_t TRecordValues::BlobFieldCount() const {
  const TDataFile* data = FSite.ValueDefinitions();
  return data != nullptr ? data->BlobFieldCount() : 0;
}

int32_t TRecordValues::PseudoIndex(uint16_t FieldNum) {
  if (FieldNum == kRecordIDFieldNum) return -1;
  if (FieldNum == kRecordHashFieldNum) return -2;
  return FieldNum;
}

// ---- Values -------------------------------------------------------------------------------------

const uint8_t* TRecordValues::ReadField(const TFieldDefinition& Field, const uint8_t* RecordBuffer,
                                        void* FieldBuffer, bool& IsBlank) const {
  if (Field.FieldNum != kRecordHashFieldNum || FSite.ValueHashesStored()) {
    ReadFieldValue(Field, RecordBuffer, FieldBuffer, IsBlank);
    // An ordinary field has one byte at Offset ahead of its value, so a field at Offset 40 has its
    // value at 41. A pseudo-field has no such byte and its value starts at Offset itself.
    return RecordBuffer + (IsPseudoField(Field) ? Field.Offset : Field.Offset + 1);
  }
  // The hash goes into a member because a pointer to it is returned. That pointer shows the new
  // hash after the next computed read and zeros after Restart.
  FComputedHash = CalcRecordHash(RecordBuffer);
  IsBlank = false;
  if (FieldBuffer != nullptr) std::memcpy(FieldBuffer, &FComputedHash, sizeof FComputedHash);
  return reinterpret_cast<const uint8_t*>(&FComputedHash);
}

void TRecordValues::WriteField(const TFieldDefinition& Field, uint8_t* RecordBuffer, const void* FieldBuffer,
                               bool WriteToExpressions, bool BlobEmpty) {
  const bool expression = Field.ExpressionField != 0;
  if ((expression && !WriteToExpressions) || IsPseudoField(Field)) return;
  WriteFieldValue(Field, RecordBuffer, FieldBuffer, BlobEmpty, FSite.ValueLocaleID());
  // Only a stored field starts the computation. CalculateExpressionFields writes its results
  // through this same method, and those writes stop here because their field is a computed one.
  if (!expression) CalculateExpressionFields(RecordBuffer);
}

// ---- Computed fields --------------------------------------------------------------------------------

void TRecordValues::SetFieldExpression(uint16_t Position, TExpTokenPtr Tree) {
  if (!FFields.SetExpression(Position, std::move(Tree))) FSite.RaiseValueField(IntToAnsiString(Position));
}

void TRecordValues::CalculateExpressionFields(uint8_t* RecordBuffer) {
  // A call that arrives while a computation is running returns at once, so an evaluation that
  // leads back to a write cannot start the loop again.
  if (!FFields.HasExpressionFields() || FCalculatingExpressions) return;
  const TFlagScope calculating(FCalculatingExpressions);
  TValuesFieldSource source(*this);
  std::vector<uint8_t> value;
  const uint32_t locale = FSite.ValueLocaleID();
  for (size_t i = 0; i < FFields.ExpressionSlots(); ++i) {
    const TFieldDefinition& field = FFields.Definitions()[i];
    TExpToken* tree = FFields.ExpressionAt(i);
    if (tree == nullptr || field.ExpressionField == 0) continue;
    EvaluateExpression(*tree, RecordBuffer, &source, locale);
    const auto position = static_cast<uint16_t>(i + 1);
    // A null result is written as a null FieldBuffer, and a failed conversion below takes the same
    // way. WriteToExpressions must be true, or WriteField would ignore the computed field.
    if (tree->IsNull) {
      PutField(position, RecordBuffer, nullptr, true, false);
      continue;
    }
    // The result in the field's type (the type check may have left it wider).
    const size_t size = std::max<size_t>({static_cast<size_t>(std::max(tree->DataSize(), 0)), field.DataSize,
                                          kValueTextAreaSize});
    // ConvertFieldValue works in place, so the buffer has room for the result, the field and the
    // text area alike: a result of 8 bytes for a field of 20 gets at least 20. Zeroing it keeps
    // bytes of the previous field out.
    value.assign(size, 0);
    // The copy is also limited by the tree's own buffer, so a DataSize larger than that buffer
    // does not read past it. A negative DataSize counts as 0.
    std::memcpy(value.data(), tree->Value(), std::min<size_t>(static_cast<size_t>(std::max(tree->DataSize(), 0)),
                                                              static_cast<size_t>(tree->ValueBufferSize())));
    // Equal types skip the conversion even if their sizes differ; the bytes then go to PutField as
    // they are.
    if (tree->DataType != field.DataType &&
        !ConvertFieldValue(tree->DataType, static_cast<uint16_t>(tree->DataSize()), tree->DataDecimals,
                           field.DataType, field.DataSize, field.DataDecimals, value.data())) {
      PutField(position, RecordBuffer, nullptr, true, false);
      continue;
    }
    PutField(position, RecordBuffer, value.data(), true, false);
  }
}

TFieldValueRef TRecordValues::ExpressionFieldValue(const void* RecordBuffer, const TExpToken& Token) {
  // A request made while another value is being supplied gets a blank answer, which keeps the
  // reading of a value from starting again inside itself.
  if (FSupplyingField) return {nullptr, 0, true};
  const TFlagScope supplying(FSupplyingField);
  const TFieldDefinition* field = Token.FieldNumber != 0 ? GetPhysicalFieldDefinition(Token.FieldNumber) : nullptr;
  TDataFile* data = FSite.ValueDefinitions();
  // The name is tried both when the node has no field number and when its number finds nothing.
  // Only if this fails too is the error raised, naming the field.
  if (field == nullptr && data != nullptr) field = data->GetFieldDefinitionByName(Token.FieldName);
  if (field == nullptr) FSite.RaiseValueField(Token.FieldName);
  const auto* record = static_cast<const uint8_t*>(RecordBuffer);
  bool blank = false;
  // Without a FieldBuffer nothing is copied out. For a stored value the result points into the
  // record, so it lasts only as long as that buffer is unchanged.
  const uint8_t* value = ReadField(*field, record, nullptr, blank);
  if (field->DataType == fldBlob) {
    // A blank BLOB must return before the read, since ReadValueBlob is meant for values that are
    // not blank.
    if (blank) return {nullptr, 0, true};
    FSite.ReadValueBlob(field->FieldNum, record, FExpressionBlobValue);
    return {FExpressionBlobValue.data(), static_cast<int32_t>(FExpressionBlobValue.size()), false};
  }
  return {value, field->DataSize, blank};
}

// ---- New records and the record hash -------------------------------------------------------------------

void TRecordValues::InitRecord(uint8_t* RecordBuffer) {
  ClearRecord(RecordBuffer);
  // The record is already cleared at this point, so a table without defaults still gets a zeroed
  // record.
  if (!FFields.HasDefaultValues()) return;
  for (uint16_t position = 1; position <= PhysicalFieldCount(); ++position) {
    const TFieldDefinition& field = PhysicalField(position);
    if (field.Default.Length == 0 || field.DataType == fldBlob) continue;
    const std::vector<uint8_t> value = FieldValueFromText(field, field.Default.View());
    // This goes through WriteField, so computed fields are computed again after each default and
    // end up matching the complete record.
    PutPhysicalField(position, RecordBuffer, value.data(), false);
  }
}

TMD5Digest TRecordValues::CalcRecordHash(const uint8_t* RecordBuffer) const {
  const size_t size = PhysicalRecordSize();
  TMD5Digest digest{};
  // This covers a record with nothing behind its header, and size 0. Without it the subtractions
  // below would wrap around to a huge length; the digest is that of no bytes.
  if (size <= KELVOR_RECORD_HEADER_SIZE) {
    MD5Buffer(RecordBuffer, 0, digest);
    return digest;
  }
  // With no BLOB fields and no result set nothing has to be left out, so everything behind the
  // header is hashed where it lies.
  if (BlobFieldCount() == 0 && !FSite.ValueResultSet()) {
    MD5Buffer(RecordBuffer + KELVOR_RECORD_HEADER_SIZE, size - KELVOR_RECORD_HEADER_SIZE, digest);
    return digest;
  }
  // The one pass yields the same digest as the copy below without filling it. When it answers
  // false the digest is untouched and the copy is made.
  if (!FSite.ValueFieldsByNumber() && HashContiguousFields(RecordBuffer, size, digest)) return digest;
  // BLOB references and hidden fields never change the hash: only the other
  // fields' bytes go into a zeroed copy.
  if (FHashWork.size() < size) FHashWork.resize(size);
  uint8_t* work = FHashWork.data();
  // The work buffer only grows, so it may be longer than this record. Just its first size bytes
  // are zeroed and hashed.
  std::memset(work, 0, size);
  for (uint16_t position = 1; position <= PhysicalFieldCount(); ++position) {
    const TFieldDefinition& field = PhysicalField(position);
    if (field.DataType == fldBlob || field.Hidden != 0) continue;
    // A field placed beyond the record (damaged definitions) has no bytes to give.
    if (size_t{field.Offset} + field.DataSize + 1u > size) continue;
    // The byte ahead of the value is copied with it, hence DataSize + 1. In a record of 100 bytes
    // a field at 90 with DataSize 9 just fits, while DataSize 10 would need 101 and was skipped
    // above.
    std::memcpy(work + field.Offset, RecordBuffer + field.Offset, field.DataSize + 1u);
  }
  MD5Buffer(work + KELVOR_RECORD_HEADER_SIZE, size - KELVOR_RECORD_HEADER_SIZE, digest);
  return digest;
}

bool TRecordValues::HashContiguousFields(const uint8_t* RecordBuffer, size_t Size, TMD5Digest& Digest) const {
  const TFieldPositions& positions = FFields.Positions();
  const size_t hashedEnd = positions.HashedFieldsEnd;
  // An end of 0 means there is no plan, and an end beyond the record would make the updates below
  // read past it.
  if (hashedEnd == 0 || hashedEnd > Size) return false;
  static constexpr uint8_t kZeros[256] = {};
  const auto addZeros = [](TMD5Context& Context, size_t Count) {
    // Zeros are fed in blocks of 256, and the rest after the loop: 600 become 256, 256 and 88. A
    // count of exactly 256 skips the loop.
    for (; Count > sizeof kZeros; Count -= sizeof kZeros) MD5Update(Context, kZeros, sizeof kZeros);
    MD5Update(Context, kZeros, Count);
  };
  // The bytes the zeroed copy would hold, fed as they lie: the fields, each
  // zeroed one as zeros, and zeros from the fields' end to the record's.
  TMD5Context context;
  MD5Init(context);
  size_t from = KELVOR_RECORD_HEADER_SIZE;
  // The zeroed ranges must be ascending, must not overlap and must end by hashedEnd, or the
  // unsigned difference Offset - from would wrap. From 30, a range at 50 of size 9 feeds 20 record
  // bytes and 9 zeros, then goes on at 59.
  for (const TFieldPositions::THashZeroed& zeroed : positions.HashZeroed) {
    assert(zeroed.Offset >= from && zeroed.Offset + zeroed.Size <= hashedEnd);
    MD5Update(context, RecordBuffer + from, zeroed.Offset - from);
    addZeros(context, zeroed.Size);
    from = zeroed.Offset + zeroed.Size;
  }
  MD5Update(context, RecordBuffer + from, hashedEnd - from);
  // The zeros up to Size bring the total to the record's size less its header, as in the copy.
  // With a start at 30, an end at 80 and Size 100, 50 bytes and 20 zeros make 70.
  addZeros(context, Size - hashedEnd);
  MD5Final(Digest, context);
  return true;
}

void TRecordValues::Restart() {
  FComputedHash = {};
  FExpressionBlobValue.clear();
  // The bytes are wiped but the buffer keeps its size, so the next hash of a record no larger
  // needs no allocation.
  std::fill(FHashWork.begin(), FHashWork.end(), uint8_t{0});
}

}  // namespace kelvor
