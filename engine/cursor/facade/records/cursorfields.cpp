// Fields and record buffers: the logical and physical field definitions,
// field values in record buffers, new records (defaults, auto-increment
// values, record IDs), validity checks, the record hash, computed fields, and
// the current record handed to a caller or cloned into a new one.
#include <cassert>
#include <cstring>
#include <utility>
#include <vector>

#include "cursor/base/fieldvalues.h"
#include "cursor/base/recordbytes.h"
#include "cursor/facade/localcursor.h"
#include "expressions/evaluate.h"
#include "expressions/fieldconvert.h"
#include "foundation/base/fieldtypes.h"
#include "foundation/base/md5.h"
#include "foundation/base/scopedrelease.h"
#include "foundation/engine/dataengine.h"
#include "foundation/text/textlib.h"
#include "foundation/text/valuetext.h"

namespace kelvor {

namespace {

constexpr int32_t kMaxAutoIncValue = 2147483647;

int32_t NextCounterValue(int32_t Last) { return Last >= kMaxAutoIncValue ? 1 : Last + 1; }

bool IsAutoIncField(const TFieldDefinition& Field) {
  return Field.DataType == fldInteger && Field.SubType == fstAutoInc;
}

// Hands the evaluator the physical field values of the record it computes.
class TExpressionFieldSource : public TExpFieldSource {
 public:
  explicit TExpressionFieldSource(TLocalCursor& Cursor) : FCursor(Cursor) {}
  TFieldValueRef FieldValue(const void* Data, TExpToken& Field) override {
    return FCursor.ExpressionFieldValue(Data, Field);
  }

 private:
  TLocalCursor& FCursor;
};

}  // namespace

// ---- Definitions ------------------------------------------------------------------------------

void TLocalCursor::RaiseInvalidField(std::string_view FieldContext) const {
  FDataDirectory.DataEngine().RaiseError(KELVOR_OUTOFRANGE, TErrorContext(ErrorContext()).WithField(FieldContext));
}

uint16_t TLocalCursor::BlobFieldCount() const {
  return FDataTable != nullptr ? FDataTable->DataFile().BlobFieldCount() : 0;
}

const TFieldDefinition& TLocalCursor::FindFieldDefinition(uint16_t FieldNum) const {
  if (FieldNum == kRecordIDFieldNum || FieldNum == kRecordHashFieldNum) {
    const TFieldDefinition* pseudo = GetPhysicalFieldDefinition(FieldNum);
    if (pseudo == nullptr) RaiseInvalidField(IntToAnsiString(FieldNum));
    return *pseudo;
  }
  return FAlteringStructure ? GetFieldDefinitionByNumber(FieldNum) : GetFieldDefinitionByPos(FieldNum);
}

const TFieldDefinition& TLocalCursor::GetFieldDefinitionByNumber(uint16_t FieldNum) const {
  const TFieldDefinition* field = FFields.ByNumber(FieldNum);
  if (field == nullptr) RaiseInvalidField(IntToAnsiString(FieldNum));
  return *field;
}

const TFieldDefinition& TLocalCursor::GetFieldDefinitionByPos(int32_t FieldIndex) const {
  const TFieldDefinition* field = LogicalFieldDefinition(FieldIndex);
  if (field == nullptr) RaiseInvalidField(IntToAnsiString(FieldIndex));
  return *field;
}

const TFieldDefinition& TLocalCursor::GetFieldDefinitionByName(std::string_view NameOfField) const {
  const TFieldDefinition* field = FFields.ByName(NameOfField);
  if (field == nullptr) RaiseInvalidField(NameOfField);
  return *field;
}

bool TLocalCursor::FieldExists(std::string_view NameOfField) const {
  return FFields.ByName(NameOfField) != nullptr;
}

void TLocalCursor::UpdateFieldDefinitionByPos(int32_t FieldIndex, const TFieldDefinition& Buffer) {
  if (LogicalFieldDefinition(FieldIndex) == nullptr) RaiseInvalidField(IntToAnsiString(FieldIndex));
  std::vector<TFieldDefinition> fields(FFields.Definitions().begin(), FFields.Definitions().end());
  fields[static_cast<size_t>(FieldIndex - 1)] = Buffer;
  FFields.Own(std::move(fields));
}

const TFieldDefinition& TLocalCursor::GetPhysicalFieldDefinitionByNumber(uint16_t FieldNum) const {
  const TFieldDefinition* field =
      FDataTable != nullptr ? FDataTable->DataFile().GetFieldDefinitionByNumber(PseudoIndex(FieldNum)) : nullptr;
  if (field == nullptr) RaiseInvalidField(IntToAnsiString(FieldNum));
  return *field;
}

const TFieldDefinition& TLocalCursor::GetPhysicalFieldDefinitionByPos(int32_t FieldIndex) const {
  const TFieldDefinition* field =
      FDataTable != nullptr && FieldIndex >= 1 ? FDataTable->DataFile().GetFieldDefinitionByPos(FieldIndex) : nullptr;
  if (field == nullptr) RaiseInvalidField(IntToAnsiString(FieldIndex));
  return *field;
}

const TFieldDefinition& TLocalCursor::GetPhysicalFieldDefinitionByName(std::string_view NameOfField) const {
  const TFieldDefinition* field =
      FDataTable != nullptr ? FDataTable->DataFile().GetFieldDefinitionByName(NameOfField) : nullptr;
  if (field == nullptr) RaiseInvalidField(NameOfField);
  return *field;
}

const TFieldDefinition* TLocalCursor::GetPhysicalFieldDefinitionForFieldName(
    std::string_view NameOfField) const {
  const TFieldDefinition& logical = GetFieldDefinitionByName(NameOfField);
  if (logical.OriginFieldNum == 0 || FDataTable == nullptr) return nullptr;
  return FDataTable->DataFile().GetFieldDefinitionByNumber(PseudoIndex(logical.OriginFieldNum));
}

int32_t TLocalCursor::GetPhysicalFieldNumber(std::string_view NameOfField) const {
  return FDataTable != nullptr ? FDataTable->DataFile().GetFieldNumber(NameOfField) : 0;
}

void TLocalCursor::UpdatePhysicalFieldDefinitionByPos(int32_t FieldIndex, const TFieldDefinition& Buffer) {
  GetPhysicalFieldDefinitionByPos(FieldIndex);
  FDataTable->DataFile().UpdateFieldDefinitionByPos(FieldIndex, Buffer);
  auto own = std::make_shared<TFieldPositions>();
  TFieldBuilder::FindFieldPositions(FDataTable->DataFile(), *own);
  FFields.SetPositions(std::move(own));
  DropUpkeepKeys();
}

const TIndexDefinition& TLocalCursor::GetIndexDefinition(uint8_t CurIndexPos) const {
  if (FDataTable == nullptr || CurIndexPos >= kIndexSlotCount) FAccess.RaiseIndexCorrupt();
  return std::as_const(FDataTable->IndexFile()).GetIndexDefinition(CurIndexPos);
}

int32_t TLocalCursor::PseudoIndex(uint16_t FieldNum) {
  if (FieldNum == kRecordIDFieldNum) return -1;
  if (FieldNum == kRecordHashFieldNum) return -2;
  return FieldNum;
}

// ---- Values -------------------------------------------------------------------------------------

const TFieldDefinition& TLocalCursor::PhysicalField(uint16_t FieldNum) const {
  const TFieldDefinition* field = GetPhysicalFieldDefinition(FieldNum);
  if (field == nullptr) RaiseInvalidField(IntToAnsiString(FieldNum));
  return *field;
}

void TLocalCursor::GetField(uint16_t FieldNum, const uint8_t* RecordBuffer, void* FieldBuffer,
                            bool& IsBlank) const {
  ReadCursorField(GetFieldDefinition(FieldNum), RecordBuffer, FieldBuffer, IsBlank);
}

void TLocalCursor::GetPhysicalField(uint16_t FieldNum, const uint8_t* RecordBuffer, void* FieldBuffer,
                                    bool& IsBlank) const {
  ReadCursorField(PhysicalField(FieldNum), RecordBuffer, FieldBuffer, IsBlank);
}

const uint8_t* TLocalCursor::ReadCursorField(const TFieldDefinition& Field, const uint8_t* RecordBuffer,
                                             void* FieldBuffer, bool& IsBlank) const {
  if (Field.FieldNum != kRecordHashFieldNum || FRowHashes == TRowHashes::Stored) {
    ReadFieldValue(Field, RecordBuffer, FieldBuffer, IsBlank);
    return RecordBuffer + (IsPseudoField(Field) ? Field.Offset : Field.Offset + 1);
  }
  FComputedHash = CalcRecordHash(RecordBuffer);
  IsBlank = false;
  if (FieldBuffer != nullptr) std::memcpy(FieldBuffer, &FComputedHash, sizeof FComputedHash);
  return reinterpret_cast<const uint8_t*>(&FComputedHash);
}

void TLocalCursor::PutField(uint16_t FieldNum, uint8_t* RecordBuffer, const void* FieldBuffer,
                            bool WriteToExpressions, bool BlobEmpty) {
  WriteField(GetFieldDefinition(FieldNum), RecordBuffer, FieldBuffer, WriteToExpressions, BlobEmpty);
}

void TLocalCursor::PutPhysicalField(uint16_t FieldNum, uint8_t* RecordBuffer, const void* FieldBuffer,
                                    bool BlobEmpty) {
  WriteField(PhysicalField(FieldNum), RecordBuffer, FieldBuffer, false, BlobEmpty);
}

void TLocalCursor::WriteField(const TFieldDefinition& Field, uint8_t* RecordBuffer, const void* FieldBuffer,
                              bool WriteToExpressions, bool BlobEmpty) {
  const bool expression = Field.ExpressionField != 0;
  if ((expression && !WriteToExpressions) || IsPseudoField(Field)) return;
  WriteFieldValue(Field, RecordBuffer, FieldBuffer, BlobEmpty, static_cast<uint32_t>(FLocaleID));
  if (!expression) CalculateExpressionFields(RecordBuffer);
}

// ---- Computed fields --------------------------------------------------------------------------------

void TLocalCursor::SetFieldExpression(uint16_t Position, TExpTokenPtr Tree) {
  if (!FFields.SetExpression(Position, std::move(Tree))) RaiseInvalidField(IntToAnsiString(Position));
}

const TExpToken* TLocalCursor::FieldExpression(uint16_t Position) const {
  return FFields.Expression(Position);
}

size_t TLocalCursor::StoredRecordSize() const {
  return FDataTable != nullptr ? std::min<size_t>(FFields.RecordSize(), FDataTable->DataFile().RecordLength())
                               : FFields.RecordSize();
}

void TLocalCursor::CopyCurrentRecordTo(uint8_t* RecordBuffer) {
  // The current record holds the stored fields only; the computed fields of
  // a field mapping live behind them and are computed for the copy.
  const size_t stored = StoredRecordSize();
  std::memcpy(RecordBuffer, FCurrentRecord->Buffer(), stored);
  if (static_cast<size_t>(FFields.RecordSize()) > stored)
    std::memset(RecordBuffer + stored, 0, FFields.RecordSize() - stored);
  if (FFields.HasExpressionFields()) CalculateExpressionFields(RecordBuffer);
}

void TLocalCursor::CalculateExpressionFields(uint8_t* RecordBuffer) {
  if (!FFields.HasExpressionFields() || FCalculatingExpressions) return;
  struct TGuard {
    bool& Flag;
    ~TGuard() { Flag = false; }
  } guard{FCalculatingExpressions = true};
  TExpressionFieldSource source(*this);
  std::vector<uint8_t> value;
  for (size_t i = 0; i < FFields.ExpressionSlots(); ++i) {
    const TFieldDefinition& field = FFields.Definitions()[i];
    TExpToken* tree = FFields.ExpressionAt(i);
    if (tree == nullptr || field.ExpressionField == 0) continue;
    EvaluateExpression(*tree, RecordBuffer, &source, static_cast<uint32_t>(FLocaleID));
    const auto position = static_cast<uint16_t>(i + 1);
    if (tree->IsNull) {
      PutField(position, RecordBuffer, nullptr, true, false);
      continue;
    }
    // The result in the field's type (the type check may have left it wider).
    const size_t size = std::max<size_t>({static_cast<size_t>(std::max(tree->DataSize(), 0)), field.DataSize,
                                          kValueTextAreaSize});
    value.assign(size, 0);
    std::memcpy(value.data(), tree->Value(), std::min<size_t>(static_cast<size_t>(std::max(tree->DataSize(), 0)),
                                                              static_cast<size_t>(tree->ValueBufferSize())));
    if (tree->DataType != field.DataType &&
        !ConvertFieldValue(tree->DataType, static_cast<uint16_t>(tree->DataSize()), tree->DataDecimals,
                           field.DataType, field.DataSize, field.DataDecimals, value.data())) {
      PutField(position, RecordBuffer, nullptr, true, false);
      continue;
    }
    PutField(position, RecordBuffer, value.data(), true, false);
  }
}

TFieldValueRef TLocalCursor::ExpressionFieldValue(const void* RecordBuffer, const TExpToken& Token) {
  if (FSupplyingField) return {nullptr, 0, true};
  struct TGuard {
    bool& Flag;
    ~TGuard() { Flag = false; }
  } guard{FSupplyingField = true};
  const TFieldDefinition* field = Token.FieldNumber != 0 ? GetPhysicalFieldDefinition(Token.FieldNumber) : nullptr;
  if (field == nullptr && FDataTable != nullptr) field = FDataTable->DataFile().GetFieldDefinitionByName(Token.FieldName);
  if (field == nullptr) RaiseInvalidField(Token.FieldName);
  const auto* record = static_cast<const uint8_t*>(RecordBuffer);
  bool blank = false;
  const uint8_t* value = ReadCursorField(*field, record, nullptr, blank);
  if (field->DataType == fldBlob) {
    if (blank) return {nullptr, 0, true};
    // The whole value, opened on a copy of the record (opening puts a handle
    // into the field) and closed again; the evaluator copies it at once.
    std::vector<uint8_t> copy(record, record + FFields.RecordSize());
    int32_t size = 0;
    OpenBlob(field->FieldNum, copy.data(), bmRead, size, {.UsePhysicalFields = true, .SystemBlob = true});
    TScopedRelease opened(
        [&] { FreeBlob(field->FieldNum, copy.data(), {.UsePhysicalFields = true, .SystemBlob = true}); });
    FExpressionBlobValue.assign(static_cast<size_t>(size), 0);
    int32_t read = 0;
    GetBlob(field->FieldNum, copy.data(), 0, FExpressionBlobValue.data(), size, read, true);
    opened.Release();
    return {FExpressionBlobValue.data(), read, false};
  }
  return {value, field->DataSize, blank};
}

// ---- New records ---------------------------------------------------------------------------------------

void TLocalCursor::ClearRecord(uint8_t* RecordBuffer) const { FFields.ClearRecord(RecordBuffer); }

void TLocalCursor::InitRecord(uint8_t* RecordBuffer) {
  ClearRecord(RecordBuffer);
  if (!FFields.HasDefaultValues()) return;
  for (uint16_t position = 1; position <= PhysicalFieldCount(); ++position) {
    const TFieldDefinition& field = PhysicalField(position);
    if (field.Default.Length == 0 || field.DataType == fldBlob) continue;
    const std::vector<uint8_t> value = FieldValueFromText(field, field.Default.View());
    PutPhysicalField(position, RecordBuffer, value.data(), false);
  }
}

void TLocalCursor::CheckRecordValidity(const uint8_t* RecordBuffer) const {
  if (!FFields.HasValidityChecks()) return;
  for (uint16_t position = 1; position <= PhysicalFieldCount(); ++position) {
    const TFieldDefinition& field = PhysicalField(position);
    if (field.Required == 0 && field.Minimum.Length == 0 && field.Maximum.Length == 0) continue;
    bool blank = false;
    ReadFieldValue(field, RecordBuffer, nullptr, blank);
    const auto raise = [&](uint16_t Code) {
      FDataDirectory.DataEngine().RaiseError(
          Code, TErrorContext().WithField(field.FieldName.View()).WithTable(ProperTableName()).WithDatabase(
                    ProperDataDirectoryName()));
    };
    if (field.Required != 0 && blank) raise(KELVOR_REQDERR);
    if (blank && field.DataType != fldString) continue;
    const uint8_t* value = RecordBuffer + field.Offset + 1;
    const auto locale = static_cast<uint32_t>(FLocaleID);
    if (field.Minimum.Length != 0 && CompareFieldWithText(field, value, field.Minimum.View(), locale) < 0)
      raise(KELVOR_MINVALERR);
    if (field.Maximum.Length != 0 && CompareFieldWithText(field, value, field.Maximum.View(), locale) > 0)
      raise(KELVOR_MAXVALERR);
  }
}

void TLocalCursor::SetAutoIncFields(uint8_t* RecordBuffer, bool Increment) {
  if (!FFields.HasAutoIncFields()) return;
  ForFieldPositions(FieldPositions().AutoInc, [&](uint16_t Position) {
    const TFieldDefinition& field = PhysicalField(Position);
    if (!IsAutoIncField(field)) return;
    bool blank = false;
    // Read into room for any fixed-size value: the compiler cannot see that
    // an auto-increment field holds 4 bytes.
    int64_t stored = 0;
    ReadFieldValue(field, RecordBuffer, &stored, blank);
    int32_t value = 0;
    std::memcpy(&value, &stored, sizeof value);
    if (Increment) {
      if (blank) return;
      if (value > LastAutoIncID()) SetLastAutoIncID(value);
      DataSession().SetSessionLastAutoInc(value);
    } else if (blank) {
      const int32_t next = NextCounterValue(LastAutoIncID());
      PutPhysicalField(Position, RecordBuffer, &next, false);
    }
  });
}

void TLocalCursor::SetRecordID(uint8_t* RecordBuffer, bool Increment) {
  if (Increment) {
    const int32_t id = GetRecordID(RecordBuffer);
    if (id > LastRecordID()) SetLastRecordID(id);
  } else if (!FSuppressRecordIDs) {
    PutRecordID(RecordBuffer, NextCounterValue(LastRecordID()));
  }
}

TMD5Digest TLocalCursor::CalcRecordHash(const uint8_t* RecordBuffer) const {
  const size_t size = PhysicalRecordSize();
  TMD5Digest digest{};
  if (size <= KELVOR_RECORD_HEADER_SIZE) {
    MD5Buffer(RecordBuffer, 0, digest);
    return digest;
  }
  if (BlobFieldCount() == 0 && !FResultSet) {
    MD5Buffer(RecordBuffer + KELVOR_RECORD_HEADER_SIZE, size - KELVOR_RECORD_HEADER_SIZE, digest);
    return digest;
  }
  if (!FAlteringStructure && HashContiguousFields(RecordBuffer, size, digest)) return digest;
  // BLOB references and hidden fields never change the hash: only the other
  // fields' bytes go into a zeroed copy. The copy lives in the cursor's own
  // record-sized work buffer (every row appended to a result table comes
  // here: no allocation and free per row).
  std::vector<uint8_t> fallback;
  uint8_t* work = nullptr;
  if (FHashRecord == nullptr && FDataTable != nullptr) FHashRecord = FAccess.NewRecordBuffer();
  if (FHashRecord != nullptr && static_cast<size_t>(FHashRecord->BufferSize()) >= size) {
    work = FHashRecord->Buffer();
  } else {
    fallback.resize(size);
    work = fallback.data();
  }
  std::memset(work, 0, size);
  for (uint16_t position = 1; position <= PhysicalFieldCount(); ++position) {
    const TFieldDefinition& field = PhysicalField(position);
    if (field.DataType == fldBlob || field.Hidden != 0) continue;
    // A field placed beyond the record (damaged definitions) has no bytes to give.
    if (size_t{field.Offset} + field.DataSize + 1u > size) continue;
    std::memcpy(work + field.Offset, RecordBuffer + field.Offset, field.DataSize + 1u);
  }
  MD5Buffer(work + KELVOR_RECORD_HEADER_SIZE, size - KELVOR_RECORD_HEADER_SIZE, digest);
  return digest;
}

void TLocalCursor::SetRowHashesDeferred(bool Value) {
  FRowHashes = TRowHashes::Stored;
  if (!Value || !FResultSet || !FExclusive || FDataTable == nullptr) return;
  // An index on the hash builds its keys from the stored bytes.
  for (int32_t slot = 0; slot <= IndexCount(); ++slot) {
    const TIndexDefinition& index = GetIndexDefinition(static_cast<uint8_t>(slot));
    for (int32_t part = 0; part < index.KeyFieldCount; ++part) {
      if (index.KeyFields[part] == kRecordHashFieldNum) return;
    }
  }
  FRowHashes = TRowHashes::Deferred;
}

void TLocalCursor::StoreDeferredRowHashes() {
  if (FRowHashes != TRowHashes::Deferred) return;
  // The table is this exclusive cursor's own result: no one else writes it.
  const size_t size = PhysicalRecordSize();
  const int32_t used = PhysicalRecordsUsed();
  std::vector<uint8_t> record(size);
  for (int32_t number = 1; number <= used; ++number) {
    TPinnedRecord stored;
    if (!FAccess.FetchRecord(number, stored, {.Reading = false})) FAccess.RaiseError(KELVOR_FILECORRUPT);
    if (!IsLiveRecordStatus(stored->Status())) continue;
    std::memcpy(record.data(), stored->Buffer(), size);
    PutRecordHash(record.data(), CalcRecordHash(record.data()));
    stored->CopyBuffer(record.data());
  }
  FlushBuffers({.ForceFlush = false});
  FRowHashes = TRowHashes::Filled;
}

bool TLocalCursor::HashContiguousFields(const uint8_t* RecordBuffer, size_t Size, TMD5Digest& Digest) const {
  const TFieldPositions& positions = FieldPositions();
  const size_t hashedEnd = positions.HashedFieldsEnd;
  if (hashedEnd == 0 || hashedEnd > Size) return false;
  static constexpr uint8_t kZeros[256] = {};
  const auto addZeros = [](TMD5Context& Context, size_t Count) {
    for (; Count > sizeof kZeros; Count -= sizeof kZeros) MD5Update(Context, kZeros, sizeof kZeros);
    MD5Update(Context, kZeros, Count);
  };
  // The bytes the zeroed copy would hold, fed as they lie: the fields, each
  // zeroed one as zeros, and zeros from the fields' end to the record's.
  TMD5Context context;
  MD5Init(context);
  size_t from = KELVOR_RECORD_HEADER_SIZE;
  for (const TFieldPositions::THashZeroed& zeroed : positions.HashZeroed) {
    assert(zeroed.Offset >= from && zeroed.Offset + zeroed.Size <= hashedEnd);
    MD5Update(context, RecordBuffer + from, zeroed.Offset - from);
    addZeros(context, zeroed.Size);
    from = zeroed.Offset + zeroed.Size;
  }
  MD5Update(context, RecordBuffer + from, hashedEnd - from);
  addZeros(context, Size - hashedEnd);
  MD5Final(Digest, context);
  return true;
}

// ---- The current record ----------------------------------------------------------------------------------

uint16_t TLocalCursor::CrackResult() const {
  if (FPosition.AtBOF && FPosition.AtEOF) return KELVOR_NOCURRREC;
  if (FPosition.AtBOF) return KELVOR_BOF;
  if (FPosition.AtEOF) return KELVOR_EOF;
  return 0;
}

bool TLocalCursor::ChangedSince(const uint8_t* RecordBuffer) const {
  return RecordDiffers(RecordBuffer, FCurrentRecord->Buffer());
}

bool TLocalCursor::RecordDiffers(const uint8_t* Copy, const uint8_t* Stored) const {
  if (GetRecordStatus(Stored) == rsDeleted) return true;
  if (!MD5DigestEqual(RecordHash(Copy), RecordHash(Stored))) return true;
  // The hash leaves BLOBs out: their first block and signature tell whether
  // another writer gave a BLOB a new value. An open buffer is the caller's own.
  for (const TFieldDefinition& field : FFields.Definitions()) {
    if (field.DataType != fldBlob) continue;
    int32_t reference = 0;
    std::memcpy(&reference, Copy + field.Offset + 1, sizeof reference);
    if (reference < 0) continue;
    if (std::memcmp(Copy + field.Offset + 1, Stored + field.Offset + 1, 8) != 0) return true;
  }
  return false;
}

int32_t TLocalCursor::LockCurrentRecordForEdit() {
  if (!LocksApply()) return 0;
  const int32_t number = PhysicalRecordNumber();
  LockRecord(number);
  return number;
}

void TLocalCursor::UnlockRecordForEdit(int32_t RecordNumber) {
  if (RecordNumber != 0) UnlockRecord(RecordNumber);
}

uint16_t TLocalCursor::GetCurrentRecord(uint8_t* RecordBuffer, bool LockIt) {
  TReadScope read(*this);
  // No current record is an answer, given before anything is locked.
  if (const uint16_t crack = CrackResult(); crack != 0) {
    if (RecordBuffer != nullptr) ClearRecord(RecordBuffer);
    return crack;
  }
  if (LockIt) {
    // The record as the table holds it now, for the comparison below.
    RefreshCurrentRecord(rdNone);
    FLastRecord->Copy(*FCurrentRecord);
    // The edit's record by its physical number (a cached-updates cursor's
    // copy carries the real table's number there instead).
    PutRecordNo(FLastRecord->Buffer(), PhysicalRecordNumber());
    const bool pessimistic = DataSession().LockProtocol() == lpPessimistic;
    const int32_t locked = pessimistic ? LockCurrentRecordForEdit() : 0;
    if (!FExclusive && RecordBuffer != nullptr && ChangedSince(RecordBuffer)) {
      UnlockRecordForEdit(locked);
      FDataDirectory.DataEngine().RaiseError(KELVOR_KEYORRECDELETED, ErrorContext());
    }
  }
  if (RecordBuffer != nullptr) CopyCurrentRecordTo(RecordBuffer);
  return 0;
}

uint16_t TLocalCursor::CloneCurrentRecord(uint8_t* RecordBuffer) {
  TReadScope read(*this);
  RefreshCurrentRecord(rdNone);
  VerifyCurrentRecord(rdNone);
  if (FPosition.AtBOF && FPosition.AtEOF) return KELVOR_NOCURRREC;
  if (RecordBuffer == nullptr) return 0;
  ClearRecord(RecordBuffer);
  // A copy: opening a BLOB value puts its handle into the record's field.
  std::vector<uint8_t> current(FFields.RecordSize(), 0);
  CopyCurrentRecordTo(current.data());
  std::vector<uint8_t> value;
  // The new values opened so far go with the failed clone.
  TUndoOnError undo([&] { ReleaseRecordBlobs(RecordBuffer, false); });
  for (uint16_t position = 1; position <= FFields.Count(); ++position) {
    const TFieldDefinition& field = GetFieldDefinitionByPos(position);
    bool blank = false;
    ReadFieldValue(field, current.data(), nullptr, blank);
    // A new record numbers itself.
    if (blank || IsAutoIncField(field)) continue;
    if (field.DataType == fldBlob) {
      // A BLOB value is never shared between records: the clone gets a new
      // value holding the same bytes.
      int32_t size = 0;
      OpenBlob(position, current.data(), bmRead, size, {.SystemBlob = true});
      TScopedRelease source([&] { FreeBlob(position, current.data(), {.SystemBlob = true}); });
      value.assign(static_cast<size_t>(size), 0);
      int32_t read = 0;
      GetBlob(position, current.data(), 0, value.data(), size, read, false);
      source.Release();
      int32_t newSize = 0;
      OpenBlob(position, RecordBuffer, bmReadWrite, newSize);
      PutBlob(position, RecordBuffer, 0, value.data(), read, false);
      continue;
    }
    value.assign(field.DataSize, 0);
    ReadFieldValue(field, current.data(), value.data(), blank);
    PutField(position, RecordBuffer, value.data(), false, false);
  }
  undo.Done();
  return 0;
}

}  // namespace kelvor
