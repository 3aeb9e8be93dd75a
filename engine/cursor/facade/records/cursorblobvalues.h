// TCursorBlobValues: the local cursor's part that keeps the BLOB values of
// its record buffers: the values open in memory (TRecordBlobValues, see
// there for the errors) and the table's block chains and kept values they
// are read from and stored into (cursorblobs.cpp).
#pragma once

#include <cstdint>
#include <vector>

#include "cursor/blobs/blobbuffers.h"
#include "cursor/blobs/blobchain.h"
#include "cursor/facade/cursoroptions.h"
#include "cursor/storage/freechains.h"
#include "cursor/storage/pinned.h"
#include "cursor/storage/tableaccess.h"
#include "cursor/records/recordblobvalues.h"

namespace kelvor {

class TLocalCursor;

class TCursorBlobValues final : private TBlobValueSite {
 public:
  // The chains are read and written through the table's storage; reading
  // asks the cursor for the table's read lock when a chain no longer matches.
  TCursorBlobValues(TLocalCursor& Cursor, TTableAccess& Access, TFreeChains& FreeChains);
  TCursorBlobValues(const TCursorBlobValues&) = delete;
  TCursorBlobValues& operator=(const TCursorBlobValues&) = delete;

  // ---- One value ---------------------------------------------------------------------------------

  void OpenBlob(uint16_t FieldNum, uint8_t* RecordBuffer, uint8_t Mode, int32_t& NewSize,
                const TBlobOpenOptions& Options);
  void FreeBlob(uint16_t FieldNum, uint8_t* RecordBuffer, const TBlobOpenOptions& Options) {
    FValues.FreeBlob(FieldNum, RecordBuffer, Options.UsePhysicalFields);
  }
  void GetBlob(uint16_t FieldNum, const uint8_t* RecordBuffer, int32_t Offset, void* Buffer,
               int32_t ReadBytes, int32_t& ActualBytes, bool UsePhysicalFields) {
    FValues.GetBlob(FieldNum, RecordBuffer, Offset, Buffer, ReadBytes, ActualBytes, UsePhysicalFields);
  }
  void PutBlob(uint16_t FieldNum, uint8_t* RecordBuffer, int32_t Offset, const void* Buffer,
               int32_t WriteBytes, bool UsePhysicalFields) {
    FValues.PutBlob(FieldNum, RecordBuffer, Offset, Buffer, WriteBytes, UsePhysicalFields);
  }
  void PutNewBlob(uint16_t FieldNum, uint8_t* RecordBuffer, const void* Buffer, int32_t WriteBytes);
  void TruncateBlob(uint16_t FieldNum, uint8_t* RecordBuffer, int32_t NewBytes, bool UsePhysicalFields) {
    FValues.TruncateBlob(FieldNum, RecordBuffer, NewBytes, UsePhysicalFields);
  }
  void GetBlobSize(uint16_t FieldNum, const uint8_t* RecordBuffer, int32_t& Size, bool UsePhysicalFields) {
    FValues.GetBlobSize(FieldNum, RecordBuffer, Size, UsePhysicalFields);
  }
  void ReadBlobValue(uint16_t FieldNum, const uint8_t* RecordBuffer, std::vector<uint8_t>& Value,
                     bool UsePhysicalFields);
  void TakeStoredBlobField(uint16_t FieldNum, uint8_t* RecordBuffer, bool UsePhysicalFields);
  bool ValidBlobHandle(uint16_t FieldNum, const uint8_t* RecordBuffer, bool UsePhysicalFields) const {
    return FValues.ValidBlobHandle(FieldNum, RecordBuffer, UsePhysicalFields);
  }
  bool ValidBlobBufferHandle(int32_t BlobHandle, int32_t& BlobBufferPos) const {
    return FValues.ValidBlobBufferHandle(BlobHandle, BlobBufferPos);
  }
  // The open values, in the order they were opened.
  const TBlobBuffers& Buffers() const { return FValues.Buffers(); }
  TBlobBuffers& Buffers() { return FValues.Buffers(); }
  [[noreturn]] void RaiseBlobError(uint16_t ErrorCode, const TFieldDefinition* Field = nullptr) const override;

  // ---- The values of a record --------------------------------------------------------------------

  void DeleteAllBlobs(uint8_t* RecordBuffer) { FValues.DeleteAllBlobs(RecordBuffer); }
  void CopyBlobBlocks(const uint8_t* SourceRecordBuffer, uint8_t* DestRecordBuffer, bool UsePhysicalFields) {
    FValues.CopyBlobBlocks(SourceRecordBuffer, DestRecordBuffer, UsePhysicalFields);
  }
  void UpdateBlobBlocks(uint8_t* RecordBuffer, bool ReuseBlockNumbers) {
    FValues.UpdateBlobBlocks(RecordBuffer, ReuseBlockNumbers);
  }
  // A new signature of the table for every changed value, also into its field.
  void UpdateBlobSignatures(uint8_t* RecordBuffer);
  void CheckChangedBlobsOfOneRecord() const { FValues.CheckChangedBlobsOfOneRecord(); }
  // Stores every changed value (all of one record, else KELVOR_MEMOCORRUPT;
  // every chain is checked and every value compressed before anything is
  // written); true when any was written. The caller holds the write lock.
  bool WriteChangedBlobs();
  void CancelAllBlobs(uint8_t* RecordBuffer) { FValues.CancelAllBlobs(RecordBuffer); }
  void FreeOpenBlobs(bool ForceFree) { FValues.FreeOpenBlobs(ForceFree); }
  void CreateBlobCopies(uint8_t* RecordBuffer, bool UsePhysicalFields) {
    FValues.CreateBlobCopies(RecordBuffer, UsePhysicalFields);
  }
  void ReleaseRecordBlobs(uint8_t* RecordBuffer, bool UsePhysicalFields) noexcept {
    FValues.ReleaseRecordBlobs(RecordBuffer, UsePhysicalFields);
  }

 private:
  // What the values in memory ask of the local cursor: its fields, its
  // errors, and the stored values from the table's chains or kept values.
  const TFieldDefinition& BlobField(uint16_t FieldNum, bool UsePhysicalFields) const override;
  const TFieldDefinition* FindBlobField(uint16_t FieldNum, bool UsePhysicalFields) const override;
  int32_t LayoutFieldCount(bool UsePhysicalFields) const override;
  const TFieldDefinition* LayoutField(int32_t Position, bool UsePhysicalFields) const override;
  uint16_t LayoutFieldNumber(int32_t Position, const TFieldDefinition& Field) const override;
  void LoadStoredValue(TBlobBuffer& Buffer, const TFieldDefinition& Field, uint16_t FieldNum,
                       uint8_t* RecordBuffer, bool UsePhysicalFields) override;
  bool KeepsOpenedBytes(const TFieldDefinition& Field) const override;
  // The value's bytes from its chain; a chain that no longer matches is read
  // again from the stored record (KELVOR_KEYORRECDELETED when that is gone,
  // KELVOR_MEMOCORRUPT when it still does not match).
  void ReadBlobChain(TBlobBuffer& Buffer, const TFieldDefinition& Field, uint8_t* RecordBuffer);
  // The stored record RecordNum, when it is live and bears the record ID of
  // RecordBuffer. The caller reads under a read scope.
  bool FetchStoredRecord(int32_t RecordNum, const uint8_t* RecordBuffer, TPinnedRecord& Record);

  TLocalCursor& FCursor;
  TTableAccess& FAccess;
  TBlobChains FChains;
  TRecordBlobValues FValues{*this};
};

}  // namespace kelvor
