// One open BLOB value of a cursor: the whole value in memory, its place in the
// BLOB file (first block, signature, record) and how it was opened. While a
// value is open, its field in the record buffer holds the buffer's handle
// instead of the first block number; reads and writes of bytes go to this
// buffer, and the record write stores it back into its block chain.
//
// The buffer always holds the plain value. A compressed field's stored form
// is made into a separate buffer when the value is written (StoredForm) and
// unpacked when it is read (TakeStoredForm), so an open value reads the same
// bytes before and after its record is written.
#pragma once

#include <cstdint>
#include <limits>
#include <vector>

#include "foundation/engine/hooks.h"
#include "foundation/tables/fielddefs.h"

namespace kelvor {

// How a value was opened.
enum TBlobOpenMode : uint8_t {
  bmRead = 1,
  bmReadWrite = 2,
  // A private copy: never written back, never given a signature or blocks.
  bmPrivateCopy = 3,
};

// The largest value a BLOB can hold: its sizes and offsets are 32-bit.
inline constexpr int64_t kMaxBlobSize = std::numeric_limits<int32_t>::max();

class TBlobBuffer {
 public:
  // ID: the positive number the cursor gave the buffer; the field holds -ID.
  TBlobBuffer(int32_t ID, const TFieldDefinition& Field, uint8_t OpenMode, bool EngineAllocated);
  TBlobBuffer(const TBlobBuffer&) = delete;
  TBlobBuffer& operator=(const TBlobBuffer&) = delete;

  // Makes a freed buffer a new open value, as the constructor does: empty,
  // clean, unused, without place or saved copy. The memory the value had is
  // kept for the next one (TBlobBuffers keeps a freed buffer for this).
  void Reopen(int32_t ID, const TFieldDefinition& Field, uint8_t OpenMode, bool EngineAllocated);
  // Lets go of memory beyond Bytes that the value and its saved copy hold.
  void Trim(size_t Bytes);

  int32_t ID() const { return FID; }
  // The negative number a record buffer's field holds while the value is open.
  int32_t Handle() const { return -FID; }
  // The field the value was opened through (its physical or logical
  // definition): its number and where it lies in a record buffer.
  uint16_t FieldNum() const { return FField.FieldNum; }
  uint16_t FieldOffset() const { return FField.Offset; }

  bool IsDirty() const { return FIsDirty; }
  void SetDirty(bool Value) { FIsDirty = Value; }
  int32_t Signature() const { return FSignature; }
  void SetSignature(int32_t Value) { FSignature = Value; }
  // First block of the value's chain, 0 when it has none yet.
  int32_t BlockNumber() const { return FBlockNumber; }
  void SetBlockNumber(int32_t Value) { FBlockNumber = Value; }
  // Physical number of the record the value belongs to.
  int32_t RecordNumber() const { return FRecordNumber; }
  void SetRecordNumber(int32_t Value) { FRecordNumber = Value; }
  uint8_t OpenMode() const { return FOpenMode; }
  bool IsCopy() const { return FOpenMode == bmPrivateCopy; }
  bool Writable() const { return FOpenMode == bmReadWrite; }
  // Opened by the engine itself (freed after each record write).
  bool EngineAllocated() const { return FEngineAllocated; }
  void SetEngineAllocated(bool Value) { FEngineAllocated = Value; }
  uint16_t UseCount() const { return FUseCount; }
  void IncUseCount();
  // Not below 0.
  void DecUseCount();

  // ---- The value ------------------------------------------------------------------

  int32_t Size() const { return static_cast<int32_t>(FBuffer.size()); }
  const uint8_t* Data() const { return FBuffer.data(); }
  // Resizes exactly (new bytes zero); a different size makes the buffer dirty.
  void SetSize(int32_t NewSize);
  // Up to Count bytes from Offset (both checked by the caller, not negative);
  // answers the bytes copied: none at or past the end.
  int32_t Read(int64_t Offset, void* Target, int64_t Count) const;
  // Count bytes to Offset, growing the value as needed (gap zero); dirty.
  // Offset + Count must not exceed kMaxBlobSize (the caller checks).
  void Write(int64_t Offset, const void* Source, int64_t Count);

  // The value as it was opened, for the full-text index's comparison.
  void SaveBuffer() { FOldBuffer = FBuffer; }
  const std::vector<uint8_t>& OldBuffer() const { return FOldBuffer; }

  // The value is stored compressed: its field has a compression level and it
  // is not empty.
  bool Compressed() const { return FField.Compression != 0 && !FBuffer.empty(); }
  // The bytes to store: the value compressed at the field's level when it has
  // one and the value is not empty, else the value itself.
  std::vector<uint8_t> StoredForm(const TEngineHooks& Hooks) const;
  // Takes the stored bytes as the value, unpacked for a compressed field; the
  // buffer is clean.
  void TakeStoredForm(std::vector<uint8_t>&& Stored, const TEngineHooks& Hooks);
  // The stored bytes as Read(Bytes) fills them (answering false when it
  // found none), taken as TakeStoredForm takes them; a plain value is read
  // straight into the buffer's own memory. False (the value empty and clean)
  // when Read answers false.
  template <class TRead>
  bool LoadStoredForm(TRead&& Read, const TEngineHooks& Hooks) {
    FIsDirty = false;
    if (FField.Compression != 0) {
      std::vector<uint8_t> stored;
      if (!Read(stored)) {
        FBuffer.clear();
        return false;
      }
      TakeStoredForm(std::move(stored), Hooks);
      return true;
    }
    if (!Read(FBuffer)) {
      FBuffer.clear();
      return false;
    }
    return true;
  }

 private:
  // What the value needs of its field's definition (a whole definition is
  // 768 bytes, copied for every value opened).
  struct TField {
    uint16_t FieldNum = 0;
    uint16_t Offset = 0;
    uint8_t Compression = 0;
  };
  void TakeField(const TFieldDefinition& Field) {
    FField = {Field.FieldNum, Field.Offset, Field.Compression};
  }

  int32_t FID;
  TField FField;
  bool FIsDirty = false;
  int32_t FSignature = 0;
  int32_t FBlockNumber = 0;
  int32_t FRecordNumber = 0;
  std::vector<uint8_t> FBuffer;
  std::vector<uint8_t> FOldBuffer;
  uint8_t FOpenMode;
  uint16_t FUseCount = 0;
  bool FEngineAllocated;
};

}  // namespace kelvor
