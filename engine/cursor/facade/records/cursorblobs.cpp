// BLOB values of the cursor's record buffers (TCursorBlobValues): opening a
// field's value into an in-memory buffer, reading and changing its bytes,
// closing it, and storing changed values into their block chains when a
// record is written.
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

// The field holds the value's handle; it has a value exactly when not empty.
void PutHandle(const TFieldDefinition& Field, uint8_t* Record, const TBlobBuffer& Buffer) {
  PutFieldValue(Field, Record, Buffer.Handle());
  Record[Field.Offset] = Buffer.Size() != 0 ? 1 : 0;
}

// Gives back one use of the open value listed at Position, which Record's
// Field names; the last use takes it off the list and puts its first block
// back into the field.
void DropBlobUse(TBlobBuffers& Buffers, int32_t Position, const TFieldDefinition& Field, uint8_t* Record) {
  TBlobBuffer& buffer = Buffers.At(Position);
  buffer.DecUseCount();
  if (buffer.UseCount() > 0) return;
  PutFieldValue(Field, Record, buffer.BlockNumber());
  Buffers.RemoveAt(Position);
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

// Calls Action(number, definition) for each BLOB field of a record's layout,
// with the number the field operations take for it.
template <class TAction>
void ForEachBlobField(const TLocalCursor& Cursor, bool UsePhysicalFields, TAction&& Action) {
  const int32_t count = UsePhysicalFields ? Cursor.PhysicalFieldCount() : Cursor.FieldCount();
  for (int32_t position = 1; position <= count; ++position) {
    const TFieldDefinition* field = UsePhysicalFields
                                        ? Cursor.DataTable()->DataFile().GetFieldDefinitionByPos(position)
                                        : Cursor.LogicalFieldDefinition(position);
    if (field == nullptr || field->DataType != fldBlob) continue;
    Action(Cursor.AlteringStructure() ? field->FieldNum : static_cast<uint16_t>(position), *field);
  }
}

}  // namespace

TCursorBlobValues::TCursorBlobValues(TLocalCursor& Cursor, TTableAccess& Access, TFreeChains& FreeChains)
    : FCursor(Cursor), FAccess(Access), FChains(Access, FreeChains, Cursor) {}

// ---- Fields and handles ----------------------------------------------------------------------

void TCursorBlobValues::RaiseBlobError(uint16_t ErrorCode, const TFieldDefinition* Field) const {
  TErrorContext context = FCursor.ErrorContext();
  if (Field != nullptr) context.WithField(Field->FieldName.View());
  FCursor.DataDirectory().DataEngine().RaiseError(ErrorCode, context);
}

const TFieldDefinition& TCursorBlobValues::BlobFieldDefinition(uint16_t FieldNum,
                                                               bool UsePhysicalFields) const {
  const TFieldDefinition& field =
      UsePhysicalFields ? FCursor.PhysicalField(FieldNum) : FCursor.GetFieldDefinition(FieldNum);
  if (field.DataType != fldBlob) RaiseBlobError(KELVOR_NOTABLOB, &field);
  return field;
}

TBlobBuffer& TCursorBlobValues::CheckBlobHandle(const TFieldDefinition& Field,
                                                const uint8_t* RecordBuffer) const {
  TBlobBuffer* buffer = FBuffers.FromFieldValue(FieldValue(Field, RecordBuffer));
  if (buffer == nullptr) RaiseBlobError(KELVOR_INVALIDBLOBHANDLE, &Field);
  return *buffer;
}

bool TCursorBlobValues::ValidBlobHandle(uint16_t FieldNum, const uint8_t* RecordBuffer,
                                        bool UsePhysicalFields) const {
  const TFieldDefinition* field = FindField(FCursor, FieldNum, UsePhysicalFields);
  return field != nullptr && field->DataType == fldBlob &&
         FBuffers.FromFieldValue(FieldValue(*field, RecordBuffer)) != nullptr;
}

// ---- Open, read, write, close ----------------------------------------------------------------

void TCursorBlobValues::OpenBlob(uint16_t FieldNum, uint8_t* RecordBuffer, uint8_t Mode, int32_t& NewSize,
                                 const TBlobOpenOptions& Options) {
  NewSize = 0;
  const TFieldDefinition& field = BlobFieldDefinition(FieldNum, Options.UsePhysicalFields);
  const int32_t value = FieldValue(field, RecordBuffer);
  // A value kept beside a result's rows that the buffer's record still holds
  // is copied from the store: no chain is read, so no read scope is needed.
  std::span<const uint8_t> kept;
  const bool keptCurrent =
      value == 0 && !FCursor.IsRemote() && FindKeptValue(FCursor.DataTable(), field, RecordBuffer, kept) &&
      KeptValueCurrent(*FCursor.DataTable(), field, RecordBuffer, GetRecordNo(RecordBuffer));
  // A remote cursor holds the values it makes (they travel with the record
  // it writes) and reads nothing here; a value stored on the server is read
  // through the server.
  TLocalCursor::TReadScope read(FCursor, !FCursor.IsRemote() && !keptCurrent);
  if (value < 0) {
    TBlobBuffer* open = FBuffers.FromFieldValue(value);
    if (open == nullptr) RaiseBlobError(KELVOR_INVALIDBLOBOFFSET, &field);
    // A caller asking to write takes over a value the engine opened for itself.
    if (Mode == bmReadWrite && open->EngineAllocated() && !Options.SystemBlob)
      open->SetEngineAllocated(false);
    else
      open->IncUseCount();
    NewSize = open->Size();
    return;
  }
  if (FBuffers.Full()) RaiseBlobError(KELVOR_OPENBLOBLIMIT);
  // Owned here until it is on the list, so a failed read frees it.
  std::unique_ptr<TBlobBuffer> buffer = FBuffers.Make(FBuffers.NextID(), field, Mode, Options.SystemBlob);
  buffer->SetBlockNumber(value);
  buffer->SetRecordNumber(GetRecordNo(RecordBuffer));
  buffer->SetSignature(GetBlobSignature(field, RecordBuffer));
  if (keptCurrent) {
    buffer->Write(0, kept.data(), static_cast<int64_t>(kept.size()));
    buffer->SetDirty(false);
  } else if (!FCursor.IsRemote()) {
    ReadBlobChain(*buffer, field, RecordBuffer);
  } else if (value > 0) {
    // (A remote cursor's new value, with no block yet, is empty without asking.)
    FCursor.ReadServerBlob(*buffer, FieldNum, RecordBuffer, Options.UsePhysicalFields);
  }
  buffer->IncUseCount();
  if (FCursor.FieldIsTextIndexed(field.FieldNum)) buffer->SaveBuffer();
  TBlobBuffer& added = FBuffers.Add(std::move(buffer));
  NewSize = added.Size();
  PutHandle(field, RecordBuffer, added);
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

void TLocalCursor::ReadServerBlob(TBlobBuffer& /*Buffer*/, uint16_t /*FieldNum*/,
                                  const uint8_t* /*RecordBuffer*/, bool /*UsePhysicalFields*/) {
  RaiseRemote();
}

void TLocalCursor::FreeServerBlobs(bool /*ForceFree*/) { RaiseRemote(); }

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
  const TFieldDefinition& field = BlobFieldDefinition(FieldNum, UsePhysicalFields);
  const TLocalCursor::TReadScope read(FCursor);
  TPinnedRecord record;
  if (FetchStoredRecord(GetRecordNo(RecordBuffer), RecordBuffer, record))
    std::memcpy(RecordBuffer + field.Offset, record->Buffer() + field.Offset, 1U + field.DataSize);
  else
    std::memset(RecordBuffer + field.Offset, 0, 1U + field.DataSize);
}

void TCursorBlobValues::GetBlob(uint16_t FieldNum, const uint8_t* RecordBuffer, int32_t Offset, void* Buffer,
                                int32_t ReadBytes, int32_t& ActualBytes, bool UsePhysicalFields) {
  ActualBytes = 0;
  const TFieldDefinition& field = BlobFieldDefinition(FieldNum, UsePhysicalFields);
  const TBlobBuffer& buffer = CheckBlobHandle(field, RecordBuffer);
  if (Offset < 0) RaiseBlobError(KELVOR_INVALIDBLOBOFFSET, &field);
  if (ReadBytes < 0) RaiseBlobError(KELVOR_INVALIDBLOBLEN, &field);
  ActualBytes = buffer.Read(Offset, Buffer, ReadBytes);
}

void TCursorBlobValues::PutBlob(uint16_t FieldNum, uint8_t* RecordBuffer, int32_t Offset, const void* Buffer,
                                int32_t WriteBytes, bool UsePhysicalFields) {
  const TFieldDefinition& field = BlobFieldDefinition(FieldNum, UsePhysicalFields);
  TBlobBuffer& buffer = CheckBlobHandle(field, RecordBuffer);
  // A value opened for reading, or a private copy, is never changed: saying
  // so beats dropping the caller's bytes without a word.
  if (!buffer.Writable()) RaiseBlobError(KELVOR_INVALIDBLOBHANDLE, &field);
  if (Offset < 0) RaiseBlobError(KELVOR_INVALIDBLOBOFFSET, &field);
  if (WriteBytes < 0 || static_cast<int64_t>(Offset) + WriteBytes > kMaxBlobSize)
    RaiseBlobError(KELVOR_INVALIDBLOBLEN, &field);
  try {
    buffer.Write(Offset, Buffer, WriteBytes);
  } catch (const std::bad_alloc&) {
    RaiseBlobError(KELVOR_OSENOMEM, &field);
  }
  PutHandle(field, RecordBuffer, buffer);
}

void TCursorBlobValues::PutNewBlob(uint16_t FieldNum, uint8_t* RecordBuffer, const void* Buffer,
                                   int32_t WriteBytes) {
  const TFieldDefinition& field = BlobFieldDefinition(FieldNum, false);
  std::span<const uint8_t> kept;
  if (FieldValue(field, RecordBuffer) != 0 || FCursor.IsRemote() ||
      FindKeptValue(FCursor.DataTable(), field, RecordBuffer, kept)) {
    int32_t size = 0;
    OpenBlob(FieldNum, RecordBuffer, bmReadWrite, size, {.SystemBlob = true});
    if (WriteBytes > 0) PutBlob(FieldNum, RecordBuffer, size, Buffer, WriteBytes, false);
    return;
  }
  if (FBuffers.Full()) RaiseBlobError(KELVOR_OPENBLOBLIMIT);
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
  // Owned here until it is on the list, so a failed write frees it. Empty and
  // clean as a value read from no chain; the saved copy a text index compares
  // with is that empty value.
  std::unique_ptr<TBlobBuffer> buffer = FBuffers.Make(FBuffers.NextID(), field, bmReadWrite, true);
  buffer->SetRecordNumber(GetRecordNo(RecordBuffer));
  buffer->SetSignature(GetBlobSignature(field, RecordBuffer));
  buffer->IncUseCount();
  if (WriteBytes > 0) {
    try {
      buffer->Write(0, Buffer, WriteBytes);
    } catch (const std::bad_alloc&) {
      RaiseBlobError(KELVOR_OSENOMEM, &field);
    }
  }
  PutHandle(field, RecordBuffer, FBuffers.Add(std::move(buffer)));
}

void TCursorBlobValues::TruncateBlob(uint16_t FieldNum, uint8_t* RecordBuffer, int32_t NewBytes,
                                     bool UsePhysicalFields) {
  const TFieldDefinition& field = BlobFieldDefinition(FieldNum, UsePhysicalFields);
  TBlobBuffer& buffer = CheckBlobHandle(field, RecordBuffer);
  if (!buffer.Writable()) RaiseBlobError(KELVOR_INVALIDBLOBHANDLE, &field);
  if (NewBytes < 0) RaiseBlobError(KELVOR_INVALIDBLOBLEN, &field);
  try {
    buffer.SetSize(NewBytes);
  } catch (const std::bad_alloc&) {
    RaiseBlobError(KELVOR_OSENOMEM, &field);
  }
  buffer.SetDirty(true);
  PutHandle(field, RecordBuffer, buffer);
}

void TCursorBlobValues::GetBlobSize(uint16_t FieldNum, const uint8_t* RecordBuffer, int32_t& Size,
                                    bool UsePhysicalFields) {
  Size = 0;
  const TFieldDefinition& field = BlobFieldDefinition(FieldNum, UsePhysicalFields);
  Size = CheckBlobHandle(field, RecordBuffer).Size();
}

void TCursorBlobValues::ReadBlobValue(uint16_t FieldNum, const uint8_t* RecordBuffer,
                                      std::vector<uint8_t>& Value, bool UsePhysicalFields) {
  Value.clear();
  const TFieldDefinition& field = BlobFieldDefinition(FieldNum, UsePhysicalFields);
  const int32_t value = FieldValue(field, RecordBuffer);
  if (value < 0) {
    const TBlobBuffer& buffer = CheckBlobHandle(field, RecordBuffer);
    Value.assign(buffer.Data(), buffer.Data() + buffer.Size());
    return;
  }
  if (!FCursor.IsRemote()) {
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
  // Another writer rewrote the record since it was read (opening reads the
  // record again), or the value lives on a server. Opening writes the handle
  // into the field: a copy of the record up to the field's end serves (a
  // server is sent the whole record).
  const size_t bytes = FCursor.IsRemote() ? FCursor.RecordSize() : size_t{field.Offset} + 1U + field.DataSize;
  std::vector<uint8_t> record(RecordBuffer, RecordBuffer + bytes);
  const TBlobOpenOptions options{.UsePhysicalFields = UsePhysicalFields, .SystemBlob = true};
  int32_t size = 0;
  OpenBlob(FieldNum, record.data(), bmRead, size, options);
  TScopedRelease close([&] { FreeBlob(FieldNum, record.data(), options); });
  Value.assign(static_cast<size_t>(size), 0);
  int32_t read = 0;
  if (size > 0) GetBlob(FieldNum, record.data(), 0, Value.data(), size, read, UsePhysicalFields);
  Value.resize(static_cast<size_t>(read));
  close.Release();
}

// Options.SystemBlob plays no part: a remote cursor frees the values it holds itself.
void TCursorBlobValues::FreeBlob(uint16_t FieldNum, uint8_t* RecordBuffer, const TBlobOpenOptions& Options) {
  const TFieldDefinition& field = BlobFieldDefinition(FieldNum, Options.UsePhysicalFields);
  // One look-up finds the value and where it is listed.
  const int32_t position = FBuffers.FindFieldValue(FieldValue(field, RecordBuffer));
  if (position < 0) RaiseBlobError(KELVOR_INVALIDBLOBHANDLE, &field);
  DropBlobUse(FBuffers, position, field, RecordBuffer);
}

// ---- The values of a record --------------------------------------------------------------------

void TCursorBlobValues::DeleteAllBlobs(uint8_t* RecordBuffer) {
  ForEachBlobField(FCursor, true, [&](uint16_t Number, const TFieldDefinition& Field) {
    int32_t size = 0;
    OpenBlob(Number, RecordBuffer, bmReadWrite, size, {.UsePhysicalFields = true, .SystemBlob = true});
    // Emptied also when a caller holds the value open for reading: the
    // record's values go with it.
    TBlobBuffer& buffer = CheckBlobHandle(Field, RecordBuffer);
    if (buffer.IsCopy()) return;
    buffer.SetSize(0);
    buffer.SetDirty(true);
    PutHandle(Field, RecordBuffer, buffer);
  });
}

void TCursorBlobValues::CopyBlobBlocks(const uint8_t* SourceRecordBuffer, uint8_t* DestRecordBuffer,
                                       bool UsePhysicalFields) {
  ForEachBlobField(FCursor, UsePhysicalFields, [&](uint16_t, const TFieldDefinition& Field) {
    const int32_t value = FieldValue(Field, SourceRecordBuffer);
    PutFieldValue(Field, DestRecordBuffer, value);
    PutBlobSignature(Field, DestRecordBuffer, GetBlobSignature(Field, SourceRecordBuffer));
    if (value < 0) DestRecordBuffer[Field.Offset] = 0;
  });
}

// Each value knows the definition it was opened through, so the numbering
// of the fields is not needed to find its field.
void TCursorBlobValues::UpdateBlobBlocks(uint8_t* RecordBuffer, bool ReuseBlockNumbers) {
  for (int32_t i = 0; i < FBuffers.Count(); ++i) {
    TBlobBuffer& buffer = FBuffers.At(i);
    if (buffer.IsCopy()) continue;
    uint8_t* value = RecordBuffer + buffer.FieldOffset() + 1;
    const int32_t current = recordbytes::LoadInt32(value);
    // Only the values of this record: the changed ones (all of one record,
    // see WriteChangedBlobs) and those whose handle the record holds. An
    // unchanged value of another record never lends its chain to this one.
    if (!buffer.IsDirty() && current != buffer.Handle()) continue;
    if (!ReuseBlockNumbers || buffer.BlockNumber() != 0)
      recordbytes::StoreInt32(value, buffer.BlockNumber());
    else if (current > 0)
      buffer.SetBlockNumber(current);  // the chain the record slot already had is written over
  }
}

void TCursorBlobValues::UpdateBlobSignatures(uint8_t* RecordBuffer) {
  for (int32_t i = 0; i < FBuffers.Count(); ++i) {
    TBlobBuffer& buffer = FBuffers.At(i);
    if (buffer.IsCopy() || !buffer.IsDirty()) continue;
    buffer.SetSignature(FAccess.NextBlobSignature());
    recordbytes::StoreInt32(RecordBuffer + buffer.FieldOffset() + kBlobSignatureOffset, buffer.Signature());
  }
}

void TCursorBlobValues::CheckChangedBlobsOfOneRecord() const {
  const TBlobBuffer* first = nullptr;
  for (int32_t i = 0; i < FBuffers.Count(); ++i) {
    const TBlobBuffer& buffer = FBuffers.At(i);
    if (buffer.IsCopy() || !buffer.IsDirty()) continue;
    if (first != nullptr && buffer.RecordNumber() != first->RecordNumber())
      RaiseBlobError(KELVOR_MEMOCORRUPT);
    if (first == nullptr) first = &buffer;
  }
}

bool TLocalCursor::WriteChangedBlobs() {
  if (IsRemote()) RaiseRemote();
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
  for (int32_t i = 0; i < FBuffers.Count(); ++i) {
    TBlobBuffer& buffer = FBuffers.At(i);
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

void TCursorBlobValues::CancelAllBlobs(uint8_t* RecordBuffer) {
  ForEachBlobField(FCursor, false, [&](uint16_t Number, const TFieldDefinition& Field) {
    if (RecordBuffer[Field.Offset] == 0) return;
    const TBlobBuffer* buffer = FBuffers.FromFieldValue(FieldValue(Field, RecordBuffer));
    if (buffer == nullptr || (buffer->IsDirty() && !buffer->EngineAllocated())) return;
    FreeBlob(Number, RecordBuffer, {.SystemBlob = true});
  });
}

void TLocalCursor::FreeAllBlobs(bool ForceFree, bool NoRemoteCall) {
  if (IsRemote() && !NoRemoteCall) FreeServerBlobs(ForceFree);
  FBlobs.FreeOpenBlobs(ForceFree);
}

void TCursorBlobValues::FreeOpenBlobs(bool ForceFree) {
  for (int32_t i = FBuffers.Count() - 1; i >= 0; --i)
    if (ForceFree || FBuffers.At(i).EngineAllocated()) FBuffers.RemoveAt(i);
}

void TCursorBlobValues::CreateBlobCopies(uint8_t* RecordBuffer, bool UsePhysicalFields) {
  ForEachBlobField(FCursor, UsePhysicalFields, [&](uint16_t Number, const TFieldDefinition&) {
    int32_t size = 0;
    OpenBlob(Number, RecordBuffer, bmPrivateCopy, size,
             {.UsePhysicalFields = UsePhysicalFields, .NoRemoteCall = true});
  });
}

void TCursorBlobValues::ReleaseRecordBlobs(uint8_t* RecordBuffer, bool UsePhysicalFields) noexcept {
  ForEachBlobField(FCursor, UsePhysicalFields, [&](uint16_t, const TFieldDefinition& Field) {
    const int32_t position = FBuffers.FindFieldValue(FieldValue(Field, RecordBuffer));
    if (position >= 0) DropBlobUse(FBuffers, position, Field, RecordBuffer);
  });
}

}  // namespace kelvor
