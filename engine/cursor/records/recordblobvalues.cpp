// TRecordBlobValues: the BLOB values open in memory for a cursor's record
// buffers.
//
// A BLOB field's bytes in a record: a presence byte at the field's Offset,
// then 4 bytes holding the first block of the value's chain (0: none) or,
// while the value is open in this cursor, the value's handle (a negative
// number), then the 4-byte signature that ties the chain to the record.
#include "cursor/records/recordblobvalues.h"

#include <cstring>
#include <memory>
#include <new>
#include <utility>

#include "cursor/base/recordbytes.h"
#include "foundation/base/fieldtypes.h"
#include "foundation/base/scopedrelease.h"
#include "foundation/engine/errors.h"

namespace kelvor {

namespace {

int32_t BlobFieldValue(const TFieldDefinition& Field, const uint8_t* Record) {
  return recordbytes::LoadInt32(Record + Field.Offset + 1);
}

void PutBlobFieldValue(const TFieldDefinition& Field, uint8_t* Record, int32_t Value) {
  recordbytes::StoreInt32(Record + Field.Offset + 1, Value);
}

// The field holds the value's handle; it has a value exactly when not empty.
void PutHandle(const TFieldDefinition& Field, uint8_t* Record, const TBlobBuffer& Buffer) {
  PutBlobFieldValue(Field, Record, Buffer.Handle());
  Record[Field.Offset] = Buffer.Size() != 0 ? 1 : 0;
}

// Gives back one use of the open value listed at Position, which Record's
// Field names; the last use takes it off the list and puts its first block
// back into the field.
void DropBlobUse(TBlobBuffers& Buffers, int32_t Position, const TFieldDefinition& Field, uint8_t* Record) {
  TBlobBuffer& buffer = Buffers.At(Position);
  buffer.DecUseCount();
  if (buffer.UseCount() > 0) return;
  PutBlobFieldValue(Field, Record, buffer.BlockNumber());
  Buffers.RemoveAt(Position);
}

}  // namespace

template <class TAction>
void TRecordBlobValues::ForEachBlobField(bool UsePhysicalFields, TAction&& Action) const {
  const int32_t count = FSite.LayoutFieldCount(UsePhysicalFields);
  for (int32_t position = 1; position <= count; ++position) {
    const TFieldDefinition* field = FSite.LayoutField(position, UsePhysicalFields);
    if (field == nullptr || field->DataType != fldBlob) continue;
    Action(FSite.LayoutFieldNumber(position, *field), *field);
  }
}

// ---- Fields and handles ----------------------------------------------------------------------

const TFieldDefinition& TRecordBlobValues::BlobFieldDefinition(uint16_t FieldNum, bool UsePhysicalFields) const {
  const TFieldDefinition& field = FSite.BlobField(FieldNum, UsePhysicalFields);
  if (field.DataType != fldBlob) FSite.RaiseBlobError(KELVOR_NOTABLOB, &field);
  return field;
}

TBlobBuffer& TRecordBlobValues::CheckBlobHandle(const TFieldDefinition& Field, const uint8_t* RecordBuffer) const {
  TBlobBuffer* buffer = FBuffers.FromFieldValue(BlobFieldValue(Field, RecordBuffer));
  if (buffer == nullptr) FSite.RaiseBlobError(KELVOR_INVALIDBLOBHANDLE, &Field);
  return *buffer;
}

bool TRecordBlobValues::ValidBlobHandle(uint16_t FieldNum, const uint8_t* RecordBuffer,
                                        bool UsePhysicalFields) const {
  const TFieldDefinition* field = FSite.FindBlobField(FieldNum, UsePhysicalFields);
  return field != nullptr && field->DataType == fldBlob &&
         FBuffers.FromFieldValue(BlobFieldValue(*field, RecordBuffer)) != nullptr;
}

// ---- Open, read, write, close ----------------------------------------------------------------

void TRecordBlobValues::OpenBlob(uint16_t FieldNum, uint8_t* RecordBuffer, uint8_t Mode, int32_t& NewSize,
                                 bool UsePhysicalFields, bool SystemBlob) {
  NewSize = 0;
  const TFieldDefinition& field = BlobFieldDefinition(FieldNum, UsePhysicalFields);
  const int32_t value = BlobFieldValue(field, RecordBuffer);
  if (value < 0) {
    TBlobBuffer* open = FBuffers.FromFieldValue(value);
    if (open == nullptr) FSite.RaiseBlobError(KELVOR_INVALIDBLOBOFFSET, &field);
    // A caller asking to write takes over a value the engine opened for itself.
    if (Mode == bmReadWrite && open->EngineAllocated() && !SystemBlob)
      open->SetEngineAllocated(false);
    else
      open->IncUseCount();
    NewSize = open->Size();
    return;
  }
  if (FBuffers.Full()) FSite.RaiseBlobError(KELVOR_OPENBLOBLIMIT, nullptr);
  // Owned here until it is on the list, so a failed read frees it.
  std::unique_ptr<TBlobBuffer> buffer = FBuffers.Make(FBuffers.NextID(), field, Mode, SystemBlob);
  buffer->SetBlockNumber(value);
  buffer->SetRecordNumber(GetRecordNo(RecordBuffer));
  buffer->SetSignature(GetBlobSignature(field, RecordBuffer));
  FSite.LoadStoredValue(*buffer, field, FieldNum, RecordBuffer, UsePhysicalFields);
  buffer->IncUseCount();
  if (FSite.KeepsOpenedBytes(field)) buffer->SaveBuffer();
  TBlobBuffer& added = FBuffers.Add(std::move(buffer));
  NewSize = added.Size();
  PutHandle(field, RecordBuffer, added);
}

void TRecordBlobValues::GetBlob(uint16_t FieldNum, const uint8_t* RecordBuffer, int32_t Offset, void* Buffer,
                                int32_t ReadBytes, int32_t& ActualBytes, bool UsePhysicalFields) {
  ActualBytes = 0;
  const TFieldDefinition& field = BlobFieldDefinition(FieldNum, UsePhysicalFields);
  const TBlobBuffer& buffer = CheckBlobHandle(field, RecordBuffer);
  if (Offset < 0) FSite.RaiseBlobError(KELVOR_INVALIDBLOBOFFSET, &field);
  if (ReadBytes < 0) FSite.RaiseBlobError(KELVOR_INVALIDBLOBLEN, &field);
  ActualBytes = buffer.Read(Offset, Buffer, ReadBytes);
}

void TRecordBlobValues::PutBlob(uint16_t FieldNum, uint8_t* RecordBuffer, int32_t Offset, const void* Buffer,
                                int32_t WriteBytes, bool UsePhysicalFields) {
  const TFieldDefinition& field = BlobFieldDefinition(FieldNum, UsePhysicalFields);
  TBlobBuffer& buffer = CheckBlobHandle(field, RecordBuffer);
  // A value opened for reading, or a private copy, is never changed: saying
  // so beats dropping the caller's bytes without a word.
  if (!buffer.Writable()) FSite.RaiseBlobError(KELVOR_INVALIDBLOBHANDLE, &field);
  if (Offset < 0) FSite.RaiseBlobError(KELVOR_INVALIDBLOBOFFSET, &field);
  if (WriteBytes < 0 || static_cast<int64_t>(Offset) + WriteBytes > kMaxBlobSize)
    FSite.RaiseBlobError(KELVOR_INVALIDBLOBLEN, &field);
  try {
    buffer.Write(Offset, Buffer, WriteBytes);
  } catch (const std::bad_alloc&) {
    FSite.RaiseBlobError(KELVOR_OSENOMEM, &field);
  }
  PutHandle(field, RecordBuffer, buffer);
}

void TRecordBlobValues::AppendToValue(uint16_t FieldNum, uint8_t* RecordBuffer, const void* Buffer,
                                      int32_t WriteBytes) {
  int32_t size = 0;
  OpenBlob(FieldNum, RecordBuffer, bmReadWrite, size, false, true);
  if (WriteBytes > 0) PutBlob(FieldNum, RecordBuffer, size, Buffer, WriteBytes, false);
}

void TRecordBlobValues::PutNewValue(const TFieldDefinition& Field, uint8_t* RecordBuffer, const void* Buffer,
                                    int32_t WriteBytes) {
  if (FBuffers.Full()) FSite.RaiseBlobError(KELVOR_OPENBLOBLIMIT, nullptr);
  if (WriteBytes < 0) FSite.RaiseBlobError(KELVOR_INVALIDBLOBLEN, &Field);
  // Owned here until it is on the list, so a failed write frees it. Empty and
  // clean as a value read from no chain; the saved copy a text index compares
  // with is that empty value.
  std::unique_ptr<TBlobBuffer> buffer = FBuffers.Make(FBuffers.NextID(), Field, bmReadWrite, true);
  buffer->SetRecordNumber(GetRecordNo(RecordBuffer));
  buffer->SetSignature(GetBlobSignature(Field, RecordBuffer));
  buffer->IncUseCount();
  if (WriteBytes > 0) {
    try {
      buffer->Write(0, Buffer, WriteBytes);
    } catch (const std::bad_alloc&) {
      FSite.RaiseBlobError(KELVOR_OSENOMEM, &Field);
    }
  }
  PutHandle(Field, RecordBuffer, FBuffers.Add(std::move(buffer)));
}

void TRecordBlobValues::TruncateBlob(uint16_t FieldNum, uint8_t* RecordBuffer, int32_t NewBytes,
                                     bool UsePhysicalFields) {
  const TFieldDefinition& field = BlobFieldDefinition(FieldNum, UsePhysicalFields);
  TBlobBuffer& buffer = CheckBlobHandle(field, RecordBuffer);
  if (!buffer.Writable()) FSite.RaiseBlobError(KELVOR_INVALIDBLOBHANDLE, &field);
  if (NewBytes < 0) FSite.RaiseBlobError(KELVOR_INVALIDBLOBLEN, &field);
  try {
    buffer.SetSize(NewBytes);
  } catch (const std::bad_alloc&) {
    FSite.RaiseBlobError(KELVOR_OSENOMEM, &field);
  }
  buffer.SetDirty(true);
  PutHandle(field, RecordBuffer, buffer);
}

void TRecordBlobValues::GetBlobSize(uint16_t FieldNum, const uint8_t* RecordBuffer, int32_t& Size,
                                    bool UsePhysicalFields) {
  Size = 0;
  const TFieldDefinition& field = BlobFieldDefinition(FieldNum, UsePhysicalFields);
  Size = CheckBlobHandle(field, RecordBuffer).Size();
}

bool TRecordBlobValues::ReadOpenValue(const TFieldDefinition& Field, const uint8_t* RecordBuffer,
                                      std::vector<uint8_t>& Value) const {
  Value.clear();
  if (BlobFieldValue(Field, RecordBuffer) >= 0) return false;
  const TBlobBuffer& buffer = CheckBlobHandle(Field, RecordBuffer);
  Value.assign(buffer.Data(), buffer.Data() + buffer.Size());
  return true;
}

void TRecordBlobValues::ReadValueThroughCopy(uint16_t FieldNum, const uint8_t* RecordBuffer, size_t RecordBytes,
                                             std::vector<uint8_t>& Value, bool UsePhysicalFields) {
  // Opening writes the handle into the field: the copy takes it.
  std::vector<uint8_t> record(RecordBuffer, RecordBuffer + RecordBytes);
  int32_t size = 0;
  OpenBlob(FieldNum, record.data(), bmRead, size, UsePhysicalFields, true);
  TScopedRelease close([&] { FreeBlob(FieldNum, record.data(), UsePhysicalFields); });
  Value.assign(static_cast<size_t>(size), 0);
  int32_t read = 0;
  if (size > 0) GetBlob(FieldNum, record.data(), 0, Value.data(), size, read, UsePhysicalFields);
  Value.resize(static_cast<size_t>(read));
  close.Release();
}

void TRecordBlobValues::FreeBlob(uint16_t FieldNum, uint8_t* RecordBuffer, bool UsePhysicalFields) {
  const TFieldDefinition& field = BlobFieldDefinition(FieldNum, UsePhysicalFields);
  // One look-up finds the value and where it is listed.
  const int32_t position = FBuffers.FindFieldValue(BlobFieldValue(field, RecordBuffer));
  if (position < 0) FSite.RaiseBlobError(KELVOR_INVALIDBLOBHANDLE, &field);
  DropBlobUse(FBuffers, position, field, RecordBuffer);
}

// ---- The values of a record --------------------------------------------------------------------

void TRecordBlobValues::DeleteAllBlobs(uint8_t* RecordBuffer) {
  ForEachBlobField(true, [&](uint16_t Number, const TFieldDefinition& Field) {
    int32_t size = 0;
    OpenBlob(Number, RecordBuffer, bmReadWrite, size, true, true);
    // Emptied also when a caller holds the value open for reading: the
    // record's values go with it.
    TBlobBuffer& buffer = CheckBlobHandle(Field, RecordBuffer);
    if (buffer.IsCopy()) return;
    buffer.SetSize(0);
    buffer.SetDirty(true);
    PutHandle(Field, RecordBuffer, buffer);
  });
}

void TRecordBlobValues::CopyBlobBlocks(const uint8_t* SourceRecordBuffer, uint8_t* DestRecordBuffer,
                                       bool UsePhysicalFields) {
  ForEachBlobField(UsePhysicalFields, [&](uint16_t, const TFieldDefinition& Field) {
    const int32_t value = BlobFieldValue(Field, SourceRecordBuffer);
    PutBlobFieldValue(Field, DestRecordBuffer, value);
    PutBlobSignature(Field, DestRecordBuffer, GetBlobSignature(Field, SourceRecordBuffer));
    if (value < 0) DestRecordBuffer[Field.Offset] = 0;
  });
}

// Each value knows the definition it was opened through, so the numbering
// of the fields is not needed to find its field.
void TRecordBlobValues::UpdateBlobBlocks(uint8_t* RecordBuffer, bool ReuseBlockNumbers) {
  for (int32_t i = 0; i < FBuffers.Count(); ++i) {
    TBlobBuffer& buffer = FBuffers.At(i);
    if (buffer.IsCopy()) continue;
    uint8_t* value = RecordBuffer + buffer.FieldOffset() + 1;
    const int32_t current = recordbytes::LoadInt32(value);
    // Only the values of this record: the changed ones (all of one record,
    // see CheckChangedBlobsOfOneRecord) and those whose handle the record
    // holds. An unchanged value of another record never lends its chain to
    // this one.
    if (!buffer.IsDirty() && current != buffer.Handle()) continue;
    if (!ReuseBlockNumbers || buffer.BlockNumber() != 0)
      recordbytes::StoreInt32(value, buffer.BlockNumber());
    else if (current > 0)
      buffer.SetBlockNumber(current);  // the chain the record slot already had is written over
  }
}

void TRecordBlobValues::CheckChangedBlobsOfOneRecord() const {
  const TBlobBuffer* first = nullptr;
  for (int32_t i = 0; i < FBuffers.Count(); ++i) {
    const TBlobBuffer& buffer = FBuffers.At(i);
    if (buffer.IsCopy() || !buffer.IsDirty()) continue;
    if (first != nullptr && buffer.RecordNumber() != first->RecordNumber())
      FSite.RaiseBlobError(KELVOR_MEMOCORRUPT, nullptr);
    if (first == nullptr) first = &buffer;
  }
}

void TRecordBlobValues::CancelAllBlobs(uint8_t* RecordBuffer) {
  ForEachBlobField(false, [&](uint16_t Number, const TFieldDefinition& Field) {
    if (RecordBuffer[Field.Offset] == 0) return;
    const TBlobBuffer* buffer = FBuffers.FromFieldValue(BlobFieldValue(Field, RecordBuffer));
    if (buffer == nullptr || (buffer->IsDirty() && !buffer->EngineAllocated())) return;
    FreeBlob(Number, RecordBuffer, false);
  });
}

void TRecordBlobValues::FreeOpenBlobs(bool ForceFree) {
  for (int32_t i = FBuffers.Count() - 1; i >= 0; --i)
    if (ForceFree || FBuffers.At(i).EngineAllocated()) FBuffers.RemoveAt(i);
}

void TRecordBlobValues::CreateBlobCopies(uint8_t* RecordBuffer, bool UsePhysicalFields) {
  ForEachBlobField(UsePhysicalFields, [&](uint16_t Number, const TFieldDefinition&) {
    int32_t size = 0;
    OpenBlob(Number, RecordBuffer, bmPrivateCopy, size, UsePhysicalFields, false);
  });
}

void TRecordBlobValues::ReleaseRecordBlobs(uint8_t* RecordBuffer, bool UsePhysicalFields) noexcept {
  ForEachBlobField(UsePhysicalFields, [&](uint16_t, const TFieldDefinition& Field) {
    const int32_t position = FBuffers.FindFieldValue(BlobFieldValue(Field, RecordBuffer));
    if (position >= 0) DropBlobUse(FBuffers, position, Field, RecordBuffer);
  });
}

}  // namespace kelvor
