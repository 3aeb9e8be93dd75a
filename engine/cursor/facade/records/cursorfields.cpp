// Fields and record buffers, the local cursor's own steps (the lookups,
// values, computed fields and hash are its TRecordValues'): changed
// definitions, a BLOB value for a computed field, new records' auto-increment
// values and record IDs, validity checks, deferred row hashes, and the
// current record handed to a caller or cloned into a new one.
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

}  // namespace

// ---- Definitions ------------------------------------------------------------------------------

void TLocalCursor::UpdateFieldDefinitionByPos(int32_t FieldIndex, const TFieldDefinition& Buffer) {
  if (LogicalFieldDefinition(FieldIndex) == nullptr) RaiseInvalidField(IntToAnsiString(FieldIndex));
  std::vector<TFieldDefinition> fields(FFields.Definitions().begin(), FFields.Definitions().end());
  fields[static_cast<size_t>(FieldIndex - 1)] = Buffer;
  FFields.Own(std::move(fields));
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
  // A closed cursor has no table to name the error.
  if (FDataTable == nullptr) FDataDirectory.DataEngine().RaiseError(KELVOR_INDEXCORRUPT, ErrorContext());
  if (CurIndexPos >= kIndexSlotCount) FAccess.RaiseIndexCorrupt();
  return std::as_const(FDataTable->IndexFile()).GetIndexDefinition(CurIndexPos);
}

// ---- What the values ask of the cursor ---------------------------------------------------------

void TLocalCursor::ReadValueBlob(uint16_t FieldNum, const uint8_t* Record, std::vector<uint8_t>& Value) {
  // Opened on a copy of the record (opening puts a handle into the field)
  // and closed again.
  std::vector<uint8_t> copy(Record, Record + FFields.RecordSize());
  int32_t size = 0;
  OpenBlob(FieldNum, copy.data(), bmRead, size, {.UsePhysicalFields = true, .SystemBlob = true});
  TScopedRelease opened([&] { FreeBlob(FieldNum, copy.data(), {.UsePhysicalFields = true, .SystemBlob = true}); });
  Value.assign(static_cast<size_t>(size), 0);
  int32_t read = 0;
  GetBlob(FieldNum, copy.data(), 0, Value.data(), size, read, true);
  opened.Release();
  Value.resize(static_cast<size_t>(read));
}

// ---- The stored record and its copy -----------------------------------------------------------------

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

// ---- New records ---------------------------------------------------------------------------------------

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
