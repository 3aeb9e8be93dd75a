// BLOB values of the local cursor's record buffers (TCursorBlobValues): the
// values open in memory (TRecordBlobValues) read from the table's block
// chains and the values kept beside a result's rows, and changed values
// stored into their chains when a record is written.
//
// A BLOB field's bytes in a record: a presence byte at the field's Offset,
// then 4 bytes holding the first block of the value's chain (0: none) or,
// while the value is open in this cursor, the value's handle (a negative
// number), then the 4-byte signature that ties the chain to the record.
#include <algorithm>
#include <cstring>
#include <new>
#include <span>
#include <utility>

#include "cursor/base/recordbytes.h"
#include "cursor/facade/localcursor.h"
#include "cursor/facade/records/cursorblobvalues.h"
#include "foundation/base/fieldtypes.h"
#include "foundation/base/scopedrelease.h"
#include "foundation/base/smalllist.h"
#include "foundation/database/datasession.h"
#include "foundation/database/keptblobvalues.h"
#include "foundation/engine/dataengine.h"

namespace kelvor {

namespace {

int32_t FieldValue(const TFieldDefinition& Field, const uint8_t* Record) {
  return recordbytes::LoadInt32(Record + Field.Offset + 1);
}

void PutFieldValue(const TFieldDefinition& Field, uint8_t* Record, int32_t Value) {
  recordbytes::StoreInt32(Record + Field.Offset + 1, Value);
}

// The value kept beside a result's rows (keptblobvalues.h) that a record's
// field names: the presence byte set, no chain, the key where the signature
// goes. False for any other field value.
bool FindKeptValue(TDataTable* Table, const TFieldDefinition& Field, const uint8_t* Record,
                   std::span<const uint8_t>& Value) {
  if (Table == nullptr || Record[Field.Offset] == 0 || FieldValue(Field, Record) != 0) return false;
  const TKeptBlobValues& kept = Table->KeptBlobValues();
  return !kept.Empty() && kept.Find(GetBlobSignature(Field, Record), Value);
}

// A stored record's field bytes (presence byte, first block, signature or
// kept key) are those of a record buffer. A kept value never changes, so a
// buffer's key names the current value only while the stored record still
// holds it: a record changed or deleted since the buffer was read holds a
// chain, another key or nothing.
bool SameBlobField(const TFieldDefinition& Field, const uint8_t* Stored, const uint8_t* Record) {
  return std::memcmp(Stored + Field.Offset, Record + Field.Offset, 1U + Field.DataSize) == 0;
}

// The kept value a record buffer's field names (FindKeptValue) is the
// buffer's to read without a look at the stored record (RecordNumber, the
// record the buffer was read from): it was added since the last record
// write (the buffer's record is not written yet, and no stored record to
// check against holds it), or it is known to lie in that stored record at
// this field under the buffer's record ID, as SameBlobField would find it
// there (written into that record, which was neither written over nor
// deleted since).
bool KeptValueCurrent(TDataTable& Table, const TFieldDefinition& Field, const uint8_t* Record,
                      int32_t RecordNumber) {
  const TKeptBlobValues& kept = Table.KeptBlobValues();
  const int32_t key = GetBlobSignature(Field, Record);
  return kept.Unsettled(key) || (Field.DataSize == 8 && Record[Field.Offset] == 1 &&
                                 kept.OwnedBy(key, RecordNumber, GetRecordID(Record), Field.Offset));
}

// A field as GetFieldDefinition and PhysicalField find it, without raising;
// nullptr when there is none.
const TFieldDefinition* FindField(const TLocalCursor& Cursor, uint16_t FieldNum, bool UsePhysicalFields) {
  if (UsePhysicalFields) return Cursor.GetPhysicalFieldDefinition(FieldNum);
  if (!Cursor.AlteringStructure()) return Cursor.LogicalFieldDefinition(FieldNum);
  for (int32_t position = 1; position <= Cursor.FieldCount(); ++position) {
    const TFieldDefinition* field = Cursor.LogicalFieldDefinition(position);
    if (field != nullptr && field->FieldNum == FieldNum) return field;
  }
  return nullptr;
}

}  // namespace

TCursorBlobValues::TCursorBlobValues(TLocalCursor& Cursor, TTableAccess& Access, TFreeChains& FreeChains)
    : FCursor(Cursor), FAccess(Access), FChains(Access, FreeChains, Cursor) {}

// ---- What the values in memory ask of the cursor ---------------------------------------------

void TCursorBlobValues::RaiseBlobError(uint16_t ErrorCode, const TFieldDefinition* Field) const {
  TErrorContext context = FCursor.ErrorContext();
  if (Field != nullptr) context.WithField(Field->FieldName.View());
  FCursor.DataDirectory().DataEngine().RaiseError(ErrorCode, context);
}

const TFieldDefinition& TCursorBlobValues::BlobField(uint16_t FieldNum, bool UsePhysicalFields) const {
  return UsePhysicalFields ? FCursor.PhysicalField(FieldNum) : FCursor.GetFieldDefinition(FieldNum);
}

const TFieldDefinition* TCursorBlobValues::FindBlobField(uint16_t FieldNum, bool UsePhysicalFields) const {
  return FindField(FCursor, FieldNum, UsePhysicalFields);
}

int32_t TCursorBlobValues::LayoutFieldCount(bool UsePhysicalFields) const {
  return UsePhysicalFields ? FCursor.PhysicalFieldCount() : FCursor.FieldCount();
}

const TFieldDefinition* TCursorBlobValues::LayoutField(int32_t Position, bool UsePhysicalFields) const {
  return UsePhysicalFields ? FCursor.DataTable()->DataFile().GetFieldDefinitionByPos(Position)
                           : FCursor.LogicalFieldDefinition(Position);
}

uint16_t TCursorBlobValues::LayoutFieldNumber(int32_t Position, const TFieldDefinition& Field) const {
  return FCursor.AlteringStructure() ? Field.FieldNum : static_cast<uint16_t>(Position);
}

bool TCursorBlobValues::KeepsOpenedBytes(const TFieldDefinition& Field) const {
  return FCursor.FieldIsTextIndexed(Field.FieldNum);
}

void TCursorBlobValues::LoadStoredValue(TBlobBuffer& Buffer, const TFieldDefinition& Field, uint16_t /*FieldNum*/,
                                        uint8_t* RecordBuffer, bool /*UsePhysicalFields*/) {
  // A value kept beside a result's rows that the buffer's record still holds
  // is copied from the store: no chain is read, so no read scope is needed.
  std::span<const uint8_t> kept;
  if (Buffer.BlockNumber() == 0 && FindKeptValue(FCursor.DataTable(), Field, RecordBuffer, kept) &&
      KeptValueCurrent(*FCursor.DataTable(), Field, RecordBuffer, Buffer.RecordNumber())) {
    Buffer.Write(0, kept.data(), static_cast<int64_t>(kept.size()));
    Buffer.SetDirty(false);
    return;
  }
  const TLocalCursor::TReadScope read(FCursor);
  ReadBlobChain(Buffer, Field, RecordBuffer);
}

// ---- Open, read, write ------------------------------------------------------------------------

void TCursorBlobValues::OpenBlob(uint16_t FieldNum, uint8_t* RecordBuffer, uint8_t Mode, int32_t& NewSize,
                                 const TBlobOpenOptions& Options) {
  // A value open already is opened once more after a look for changes by
  // others, as every read starts; a stored value is read under its own scope.
  const TFieldDefinition* field = FindField(FCursor, FieldNum, Options.UsePhysicalFields);
  const bool reopen = field != nullptr && field->DataType == fldBlob && FieldValue(*field, RecordBuffer) < 0;
  const TLocalCursor::TReadScope read(FCursor, reopen);
  FValues.OpenBlob(FieldNum, RecordBuffer, Mode, NewSize, Options.UsePhysicalFields, Options.SystemBlob);
}

void TCursorBlobValues::ReadBlobChain(TBlobBuffer& Buffer, const TFieldDefinition& Field,
                                      uint8_t* RecordBuffer) {
  const auto takeKept = [&](std::span<const uint8_t> Kept) {
    Buffer.Write(0, Kept.data(), static_cast<int64_t>(Kept.size()));
    Buffer.SetDirty(false);
  };
  std::span<const uint8_t> kept;
  const bool keptHere =
      Buffer.BlockNumber() == 0 && FindKeptValue(FCursor.DataTable(), Field, RecordBuffer, kept);
  if (keptHere && KeptValueCurrent(*FCursor.DataTable(), Field, RecordBuffer, Buffer.RecordNumber())) {
    takeKept(kept);
    return;
  }
  const TEngineHooks& hooks = FCursor.DataDirectory().DataEngine().Hooks();
  const auto readChain = [&](std::vector<uint8_t>& Stored) {
    return FChains.Read(Buffer.BlockNumber(), Buffer.Signature(), Stored);
  };
  if (!keptHere && Buffer.LoadStoredForm(readChain, hooks)) return;
  // The chain belongs to another version of the record, or the kept value
  // is checked against the stored record: take the field from the stored
  // record, if it is still this record.
  TPinnedRecord record;
  if (!FetchStoredRecord(Buffer.RecordNumber(), RecordBuffer, record)) RaiseBlobError(KELVOR_KEYORRECDELETED);
  if (keptHere && SameBlobField(Field, record->Buffer(), RecordBuffer)) {
    record.Release();
    takeKept(kept);
    return;
  }
  const int32_t firstBlock = FieldValue(Field, record->Buffer());
  const int32_t signature = GetBlobSignature(Field, record->Buffer());
  // A chain read of block 0 is empty whatever the signature: a kept value
  // the stored record names is read from the store.
  const bool keptStored = FindKeptValue(FCursor.DataTable(), Field, record->Buffer(), kept);
  record.Release();
  // A stored record never holds a handle.
  if (firstBlock < 0) RaiseBlobError(KELVOR_MEMOCORRUPT);
  PutFieldValue(Field, RecordBuffer, firstBlock);
  PutBlobSignature(Field, RecordBuffer, signature);
  Buffer.SetBlockNumber(firstBlock);
  Buffer.SetSignature(signature);
  if (keptStored) {
    takeKept(kept);
    return;
  }
  if (!Buffer.LoadStoredForm(readChain, hooks)) RaiseBlobError(KELVOR_MEMOCORRUPT);
}

bool TCursorBlobValues::FetchStoredRecord(int32_t RecordNum, const uint8_t* RecordBuffer,
                                          TPinnedRecord& Record) {
  if (RecordNum < 1 || RecordNum > FAccess.PhysicalRecordsUsed()) return false;
  // A fetch answers false once when it found the table changed and dropped
  // its blocks; the second one reads the record as it is now.
  if (!FCursor.FetchRecord(RecordNum, false, rdNone, Record, false) &&
      !FCursor.FetchRecord(RecordNum, false, rdNone, Record, false))
    return false;
  return IsLiveRecordStatus(Record->Status()) && GetRecordID(Record->Buffer()) == GetRecordID(RecordBuffer);
}

void TCursorBlobValues::TakeStoredBlobField(uint16_t FieldNum, uint8_t* RecordBuffer,
                                            bool UsePhysicalFields) {
  const TFieldDefinition& field = FValues.BlobFieldDefinition(FieldNum, UsePhysicalFields);
  const TLocalCursor::TReadScope read(FCursor);
  TPinnedRecord record;
  if (FetchStoredRecord(GetRecordNo(RecordBuffer), RecordBuffer, record))
    std::memcpy(RecordBuffer + field.Offset, record->Buffer() + field.Offset, 1U + field.DataSize);
  else
    std::memset(RecordBuffer + field.Offset, 0, 1U + field.DataSize);
}

void TCursorBlobValues::PutNewBlob(uint16_t FieldNum, uint8_t* RecordBuffer, const void* Buffer,
                                   int32_t WriteBytes) {
  const TFieldDefinition& field = FValues.BlobFieldDefinition(FieldNum, false);
  std::span<const uint8_t> kept;
  if (FieldValue(field, RecordBuffer) != 0 || FindKeptValue(FCursor.DataTable(), field, RecordBuffer, kept)) {
    const TLocalCursor::TReadScope read(FCursor, FieldValue(field, RecordBuffer) < 0);
    FValues.AppendToValue(FieldNum, RecordBuffer, Buffer, WriteBytes);
    return;
  }
  if (FValues.Buffers().Full()) RaiseBlobError(KELVOR_OPENBLOBLIMIT);
  if (WriteBytes < 0) RaiseBlobError(KELVOR_INVALIDBLOBLEN, &field);
  // A small value of a canned result in memory stays beside its rows: no
  // open value now, no chain when the row is written, no chain walk when the
  // caller reads it. An enciphered table's values stay in its enciphered
  // blocks; a server's results keep their chains, as the records its clients
  // read name them.
  TDataTable* table = FCursor.DataTable();
  if (FCursor.ResultSet() && FCursor.Temporary() && table != nullptr && FCursor.DataDirectory().InMemory() &&
      field.Compression == 0 && table->KeptBlobValues().Fits(static_cast<size_t>(WriteBytes)) &&
      !table->DataFile().Encrypted() && !FCursor.DataSession().IsServer() &&
      !FCursor.FieldIsTextIndexed(field.FieldNum)) {
    int32_t key = 0;
    try {
      key = table->KeptBlobValues().Add(Buffer, static_cast<size_t>(WriteBytes));
    } catch (const std::bad_alloc&) {
      RaiseBlobError(KELVOR_OSENOMEM, &field);
    }
    RecordBuffer[field.Offset] = 1;
    PutBlobSignature(field, RecordBuffer, key);
    return;
  }
  FValues.PutNewValue(field, RecordBuffer, Buffer, WriteBytes);
}

void TCursorBlobValues::ReadBlobValue(uint16_t FieldNum, const uint8_t* RecordBuffer,
                                      std::vector<uint8_t>& Value, bool UsePhysicalFields) {
  const TFieldDefinition& field = FValues.BlobFieldDefinition(FieldNum, UsePhysicalFields);
  if (FValues.ReadOpenValue(field, RecordBuffer, Value)) return;
  const int32_t value = FieldValue(field, RecordBuffer);
  {
    const TLocalCursor::TReadScope read(FCursor);
    std::span<const uint8_t> kept;
    if (value == 0 && FindKeptValue(FCursor.DataTable(), field, RecordBuffer, kept)) {
      // Only while the stored record still names it (see SameBlobField);
      // else opening reads the stored record's field.
      TPinnedRecord record;
      if (KeptValueCurrent(*FCursor.DataTable(), field, RecordBuffer, GetRecordNo(RecordBuffer)) ||
          (FetchStoredRecord(GetRecordNo(RecordBuffer), RecordBuffer, record) &&
           SameBlobField(field, record->Buffer(), RecordBuffer))) {
        record.Release();
        Value.assign(kept.begin(), kept.end());
        return;
      }
    } else if (FChains.Read(value, GetBlobSignature(field, RecordBuffer), Value)) {
      // The chain straight into Value: no handle, no copy of the record, and
      // Value's room serves the next value read into it.
      if (field.Compression != 0 && !Value.empty())
        Value = FCursor.DataDirectory().DataEngine().Hooks().Decompress(
            Value.data(), static_cast<int32_t>(Value.size()), static_cast<int32_t>(kMaxBlobSize));
      return;
    }
  }
  // Another writer rewrote the record since it was read: opening reads the
  // record again. A copy of the record up to the field's end serves.
  FValues.ReadValueThroughCopy(FieldNum, RecordBuffer, size_t{field.Offset} + 1U + field.DataSize, Value,
                               UsePhysicalFields);
}

void TCursorBlobValues::UpdateBlobSignatures(uint8_t* RecordBuffer) {
  const TBlobBuffers& buffers = FValues.Buffers();
  for (int32_t i = 0; i < buffers.Count(); ++i) {
    TBlobBuffer& buffer = buffers.At(i);
    if (buffer.IsCopy() || !buffer.IsDirty()) continue;
    buffer.SetSignature(FAccess.NextBlobSignature());
    recordbytes::StoreInt32(RecordBuffer + buffer.FieldOffset() + kBlobSignatureOffset, buffer.Signature());
  }
}

bool TLocalCursor::WriteChangedBlobs() {
  return FBlobs.WriteChangedBlobs();
}

bool TCursorBlobValues::WriteChangedBlobs() {
  CheckChangedBlobsOfOneRecord();
  // Everything that can fail before a block changes: the compressed forms and
  // the links each write will follow.
  struct TPendingValue {
    TBlobBuffer* Buffer = nullptr;
    std::vector<uint8_t> Compressed;
  };
  // A record's few values are listed without an allocation.
  TSmallList<TPendingValue, 4> pending;
  const TEngineHooks& hooks = FCursor.DataDirectory().DataEngine().Hooks();
  const TBlobBuffers& buffers = FValues.Buffers();
  for (int32_t i = 0; i < buffers.Count(); ++i) {
    TBlobBuffer& buffer = buffers.At(i);
    if (buffer.IsCopy() || !buffer.IsDirty()) continue;
    if (!FChains.ValidFirstBlock(buffer.BlockNumber())) RaiseBlobError(KELVOR_MEMOCORRUPT);
    TPendingValue value{&buffer, {}};
    if (buffer.Compressed()) value.Compressed = buffer.StoredForm(hooks);
    const size_t storedSize =
        buffer.Compressed() ? value.Compressed.size() : static_cast<size_t>(buffer.Size());
    if (storedSize > 0) FChains.CheckLinks(buffer.BlockNumber(), storedSize);
    pending.Add(std::move(value));
  }
  for (size_t i = 0; i < pending.Count(); ++i) {
    TPendingValue& value = pending.At(i);
    TBlobBuffer& buffer = *value.Buffer;
    if (buffer.Size() == 0) {
      FChains.WriteEmpty(buffer.BlockNumber(), buffer.Signature());
    } else {
      int32_t firstBlock = buffer.BlockNumber();
      if (buffer.Compressed())
        FChains.Write(firstBlock, buffer.Signature(), value.Compressed.data(), value.Compressed.size());
      else
        FChains.Write(firstBlock, buffer.Signature(), buffer.Data(), static_cast<size_t>(buffer.Size()));
      buffer.SetBlockNumber(firstBlock);
    }
    buffer.SetDirty(false);
  }
  return !pending.Empty();
}

bool TLocalCursor::WriteRecordBlobs(uint8_t* RecordBuffer, bool UsePhysicalFields) {
  (void)UsePhysicalFields;  // each open value knows its field
  FBlobs.CheckChangedBlobsOfOneRecord();
  FBlobs.UpdateBlobBlocks(RecordBuffer, true);
  FBlobs.UpdateBlobSignatures(RecordBuffer);
  const bool written = WriteChangedBlobs();
  FBlobs.UpdateBlobBlocks(RecordBuffer, false);
  return written;
}

void TLocalCursor::FreeAllBlobs(bool ForceFree, bool /*NoRemoteCall*/) {
  FBlobs.FreeOpenBlobs(ForceFree);
}

}  // namespace kelvor
