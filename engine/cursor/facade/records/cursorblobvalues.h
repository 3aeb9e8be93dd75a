// TCursorBlobValues: the local cursor's part that keeps the BLOB values of
// its record buffers: the values open in memory (their handles, bytes, use
// counts and changed state) and the block chains they are read from and
// stored into (cursorblobs.cpp).
//
// FieldNum counts logical fields, or physical ones with UsePhysicalFields.
// While a value is open its field in RecordBuffer holds the value's handle
// (a negative number) instead of its first block; the value's bytes are read
// and changed in memory and stored when the record is written. A field that
// is no BLOB field raises KELVOR_NOTABLOB, one that does not exist
// KELVOR_OUTOFRANGE; a negative offset KELVOR_INVALIDBLOBOFFSET, a negative or
// too large count KELVOR_INVALIDBLOBLEN; a field without a handle of this
// cursor KELVOR_INVALIDBLOBHANDLE.
#pragma once

#include <cstdint>
#include <vector>

#include "cursor/blobs/blobbuffers.h"
#include "cursor/blobs/blobchain.h"
#include "cursor/facade/cursoroptions.h"
#include "cursor/storage/freechains.h"
#include "cursor/storage/pinned.h"
#include "cursor/storage/tableaccess.h"

namespace kelvor {

class TLocalCursor;

class TCursorBlobValues {
 public:
  // The chains are read and written through the table's storage; reading
  // asks the cursor for the table's read lock when a chain no longer matches.
  TCursorBlobValues(TLocalCursor& Cursor, TTableAccess& Access, TFreeChains& FreeChains);
  TCursorBlobValues(const TCursorBlobValues&) = delete;
  TCursorBlobValues& operator=(const TCursorBlobValues&) = delete;

  // ---- One value ---------------------------------------------------------------------------------

  void OpenBlob(uint16_t FieldNum, uint8_t* RecordBuffer, uint8_t Mode, int32_t& NewSize,
                const TBlobOpenOptions& Options);
  void FreeBlob(uint16_t FieldNum, uint8_t* RecordBuffer, const TBlobOpenOptions& Options);
  void GetBlob(uint16_t FieldNum, const uint8_t* RecordBuffer, int32_t Offset, void* Buffer,
               int32_t ReadBytes, int32_t& ActualBytes, bool UsePhysicalFields);
  void PutBlob(uint16_t FieldNum, uint8_t* RecordBuffer, int32_t Offset, const void* Buffer,
               int32_t WriteBytes, bool UsePhysicalFields);
  void PutNewBlob(uint16_t FieldNum, uint8_t* RecordBuffer, const void* Buffer, int32_t WriteBytes);
  void TruncateBlob(uint16_t FieldNum, uint8_t* RecordBuffer, int32_t NewBytes, bool UsePhysicalFields);
  void GetBlobSize(uint16_t FieldNum, const uint8_t* RecordBuffer, int32_t& Size, bool UsePhysicalFields);
  void ReadBlobValue(uint16_t FieldNum, const uint8_t* RecordBuffer, std::vector<uint8_t>& Value,
                     bool UsePhysicalFields);
  void TakeStoredBlobField(uint16_t FieldNum, uint8_t* RecordBuffer, bool UsePhysicalFields);
  bool ValidBlobHandle(uint16_t FieldNum, const uint8_t* RecordBuffer, bool UsePhysicalFields) const;
  // BlobHandle (positive) names an open value: its list position, else -1.
  bool ValidBlobBufferHandle(int32_t BlobHandle, int32_t& BlobBufferPos) const {
    BlobBufferPos = FBuffers.Find(BlobHandle);
    return BlobBufferPos >= 0;
  }
  // The open values, in the order they were opened.
  const TBlobBuffers& Buffers() const { return FBuffers; }
  TBlobBuffers& Buffers() { return FBuffers; }
  [[noreturn]] void RaiseBlobError(uint16_t ErrorCode, const TFieldDefinition* Field = nullptr) const;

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
  // A new signature of the table for every changed value, also into its field.
  void UpdateBlobSignatures(uint8_t* RecordBuffer);
  // The changed values all belong to one record (KELVOR_MEMOCORRUPT otherwise).
  void CheckChangedBlobsOfOneRecord() const;
  // Stores every changed value (all of one record, else KELVOR_MEMOCORRUPT;
  // every chain is checked and every value compressed before anything is
  // written); true when any was written. The caller holds the write lock.
  bool WriteChangedBlobs();
  void CancelAllBlobs(uint8_t* RecordBuffer);
  // The values the engine opened for itself, or every one with ForceFree.
  void FreeOpenBlobs(bool ForceFree);
  void CreateBlobCopies(uint8_t* RecordBuffer, bool UsePhysicalFields);
  void ReleaseRecordBlobs(uint8_t* RecordBuffer, bool UsePhysicalFields) noexcept;

 private:
  // The field's definition (KELVOR_OUTOFRANGE, KELVOR_NOTABLOB), its open
  // value (KELVOR_INVALIDBLOBHANDLE).
  const TFieldDefinition& BlobFieldDefinition(uint16_t FieldNum, bool UsePhysicalFields) const;
  TBlobBuffer& CheckBlobHandle(const TFieldDefinition& Field, const uint8_t* RecordBuffer) const;
  // The value's bytes from its chain; a chain that no longer matches is read
  // again from the stored record (KELVOR_KEYORRECDELETED when that is gone,
  // KELVOR_MEMOCORRUPT when it still does not match).
  void ReadBlobChain(TBlobBuffer& Buffer, const TFieldDefinition& Field, uint8_t* RecordBuffer);
  // The stored record RecordNum, when it is live and bears the record ID of
  // RecordBuffer. The caller reads under a read scope.
  bool FetchStoredRecord(int32_t RecordNum, const uint8_t* RecordBuffer, TPinnedRecord& Record);

  TLocalCursor& FCursor;
  TTableAccess& FAccess;
  TBlobBuffers FBuffers;
  TBlobChains FChains;
};

}  // namespace kelvor
