// TRecordBlobValues: the BLOB values a cursor holds open in memory for its
// record buffers: their handles, bytes, use counts and changed state, and
// the operations on them (open, read, write, truncate, close, copies). It
// works on record buffers and definitions alone; where a value stored before
// comes from (a table's block chains, a server) and how fields are found is
// its site's (TBlobValueSite), so that every kind of cursor holds one.
//
// FieldNum counts logical fields, or physical ones with UsePhysicalFields.
// While a value is open its field in RecordBuffer holds the value's handle
// (a negative number) instead of its first block; the value's bytes are read
// and changed in memory and stored when the record is written. A field that
// is no BLOB field raises KELVOR_NOTABLOB; a negative offset
// KELVOR_INVALIDBLOBOFFSET, a negative or too large count
// KELVOR_INVALIDBLOBLEN; a field without a handle of this cursor
// KELVOR_INVALIDBLOBHANDLE.
#pragma once

#include <cstdint>
#include <vector>

#include "cursor/blobs/blobbuffers.h"
#include "foundation/tables/fielddefs.h"

namespace kelvor {

// What the values ask of the cursor that holds them.
class TBlobValueSite {
 public:
  // A field by number (physical with UsePhysicalFields), raising the
  // cursor's error for none; the same without raising (nullptr).
  virtual const TFieldDefinition& BlobField(uint16_t FieldNum, bool UsePhysicalFields) const = 0;
  virtual const TFieldDefinition* FindBlobField(uint16_t FieldNum, bool UsePhysicalFields) const = 0;
  // The fields of a record's layout by position (1 to the count), and the
  // number the field operations take for the field at a position.
  virtual int32_t LayoutFieldCount(bool UsePhysicalFields) const = 0;
  virtual const TFieldDefinition* LayoutField(int32_t Position, bool UsePhysicalFields) const = 0;
  virtual uint16_t LayoutFieldNumber(int32_t Position, const TFieldDefinition& Field) const = 0;
  // Raises Code naming the cursor's table and, when given, the field.
  [[noreturn]] virtual void RaiseBlobError(uint16_t Code, const TFieldDefinition* Field) const = 0;
  // The stored value the field of RecordBuffer names (Buffer's block
  // number, 0 for none, or a value kept elsewhere) into Buffer, unchanged;
  // the site may correct the field's bytes in RecordBuffer to the stored
  // record's.
  virtual void LoadStoredValue(TBlobBuffer& Buffer, const TFieldDefinition& Field, uint16_t FieldNum,
                               uint8_t* RecordBuffer, bool UsePhysicalFields) = 0;
  // A value of this field keeps its bytes as opened (a full-text index
  // compares old and new words).
  virtual bool KeepsOpenedBytes(const TFieldDefinition& Field) const = 0;

 protected:
  ~TBlobValueSite() = default;
};

class TRecordBlobValues {
 public:
  explicit TRecordBlobValues(TBlobValueSite& Site) : FSite(Site) {}
  TRecordBlobValues(const TRecordBlobValues&) = delete;
  TRecordBlobValues& operator=(const TRecordBlobValues&) = delete;

  // ---- One value ---------------------------------------------------------------------------------

  // Opens the field's value in Mode (TBlobOpenMode) and answers its size; the
  // field then holds the handle. A field that already holds a handle opens
  // that value once more (a caller asking to write takes over a value the
  // engine opened for itself, SystemBlob); else the site loads the value the
  // field names. At most TBlobBuffers::kMaxOpen values are open
  // (KELVOR_OPENBLOBLIMIT).
  void OpenBlob(uint16_t FieldNum, uint8_t* RecordBuffer, uint8_t Mode, int32_t& NewSize,
                bool UsePhysicalFields, bool SystemBlob);
  void FreeBlob(uint16_t FieldNum, uint8_t* RecordBuffer, bool UsePhysicalFields);
  void GetBlob(uint16_t FieldNum, const uint8_t* RecordBuffer, int32_t Offset, void* Buffer,
               int32_t ReadBytes, int32_t& ActualBytes, bool UsePhysicalFields);
  void PutBlob(uint16_t FieldNum, uint8_t* RecordBuffer, int32_t Offset, const void* Buffer,
               int32_t WriteBytes, bool UsePhysicalFields);
  // A field without a value yet given WriteBytes bytes, as OpenBlob with
  // bmReadWrite and SystemBlob then PutBlob at 0 leave it, without a look
  // for a stored value (the caller knows there is none).
  void PutNewValue(const TFieldDefinition& Field, uint8_t* RecordBuffer, const void* Buffer, int32_t WriteBytes);
  // OpenBlob (bmReadWrite, SystemBlob) and PutBlob of WriteBytes bytes at its end.
  void AppendToValue(uint16_t FieldNum, uint8_t* RecordBuffer, const void* Buffer, int32_t WriteBytes);
  void TruncateBlob(uint16_t FieldNum, uint8_t* RecordBuffer, int32_t NewBytes, bool UsePhysicalFields);
  void GetBlobSize(uint16_t FieldNum, const uint8_t* RecordBuffer, int32_t& Size, bool UsePhysicalFields);
  // The bytes of the value open in the field (true), else false and Value
  // empty.
  bool ReadOpenValue(const TFieldDefinition& Field, const uint8_t* RecordBuffer, std::vector<uint8_t>& Value) const;
  // The whole value, opened for the engine on a copy of the record's first
  // RecordBytes bytes and closed again (RecordBuffer unchanged).
  void ReadValueThroughCopy(uint16_t FieldNum, const uint8_t* RecordBuffer, size_t RecordBytes,
                            std::vector<uint8_t>& Value, bool UsePhysicalFields);
  bool ValidBlobHandle(uint16_t FieldNum, const uint8_t* RecordBuffer, bool UsePhysicalFields) const;
  // BlobHandle (positive) names an open value: its list position, else -1.
  bool ValidBlobBufferHandle(int32_t BlobHandle, int32_t& BlobBufferPos) const {
    BlobBufferPos = FBuffers.Find(BlobHandle);
    return BlobBufferPos >= 0;
  }
  // The field's definition (KELVOR_NOTABLOB for another type).
  const TFieldDefinition& BlobFieldDefinition(uint16_t FieldNum, bool UsePhysicalFields) const;
  // The open values, in the order they were opened.
  const TBlobBuffers& Buffers() const { return FBuffers; }
  TBlobBuffers& Buffers() { return FBuffers; }

  // ---- The values of a record --------------------------------------------------------------------

  // Empties every BLOB field of the record (values opened by the engine).
  void DeleteAllBlobs(uint8_t* RecordBuffer);
  // Each BLOB field's first block (or handle) and signature from Source to
  // Dest; a copied handle clears Dest's presence byte.
  void CopyBlobBlocks(const uint8_t* SourceRecordBuffer, uint8_t* DestRecordBuffer, bool UsePhysicalFields);
  // Exchanges first block numbers between the open values of the record and
  // the record: with ReuseBlockNumbers a changed value without a chain takes
  // over the chain the record's field names; otherwise each value's first
  // block goes into its field.
  void UpdateBlobBlocks(uint8_t* RecordBuffer, bool ReuseBlockNumbers);
  // The changed values all belong to one record (KELVOR_MEMOCORRUPT otherwise).
  void CheckChangedBlobsOfOneRecord() const;
  // Closes the record's values that are unchanged or were opened by the engine.
  void CancelAllBlobs(uint8_t* RecordBuffer);
  // The values the engine opened for itself, or every one with ForceFree.
  void FreeOpenBlobs(bool ForceFree);
  // Opens a private copy of every BLOB value of the record.
  void CreateBlobCopies(uint8_t* RecordBuffer, bool UsePhysicalFields);
  // Closes every value the record's fields hold handles of, without errors.
  void ReleaseRecordBlobs(uint8_t* RecordBuffer, bool UsePhysicalFields) noexcept;

 private:
  // The open value the field holds (KELVOR_INVALIDBLOBHANDLE for none).
  TBlobBuffer& CheckBlobHandle(const TFieldDefinition& Field, const uint8_t* RecordBuffer) const;
  // Calls Action(number, definition) for each BLOB field of a record's layout.
  template <class TAction>
  void ForEachBlobField(bool UsePhysicalFields, TAction&& Action) const;

  TBlobValueSite& FSite;
  TBlobBuffers FBuffers;
};

}  // namespace kelvor
