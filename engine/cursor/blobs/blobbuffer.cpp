// The in-memory BLOB value of a cursor and its stored form.
#include "cursor/blobs/blobbuffer.h"

#include <algorithm>
#include <cassert>
#include <cstring>
#include <utility>

namespace kelvor {

// Keeps one open value as a plain byte vector that reads, writes and resizes work on directly; the
// bytes are packed in StoredForm and unpacked in TakeStoredForm. Changing the value marks it
// dirty, and taking a stored form marks it clean again. A freed object may be trimmed and reopened
// for another value, so Reopen has to reset each field that a constructor call would set.
TBlobBuffer::TBlobBuffer(int32_t ID, const TFieldDefinition& Field, uint8_t OpenMode, bool EngineAllocated)
    : FID(ID), FOpenMode(OpenMode), FEngineAllocated(EngineAllocated) {
  assert(ID > 0);
  TakeField(Field);
}

void TBlobBuffer::Reopen(int32_t ID, const TFieldDefinition& Field, uint8_t OpenMode, bool EngineAllocated) {
  assert(ID > 0);
  FID = ID;
  TakeField(Field);
  FIsDirty = false;
  FSignature = 0;
  FBlockNumber = 0;
  FRecordNumber = 0;
  FBuffer.clear();
  FOldBuffer.clear();
  FOpenMode = OpenMode;
  FUseCount = 0;
  FEngineAllocated = EngineAllocated;
}

void TBlobBuffer::Trim(size_t Bytes) {
  // clear() would leave the capacity in place, so the vector is swapped with an empty one. The
  // contents go with it: at a limit of 65536, a capacity of 70000 is given up whole, not cut down
  // to the limit.
  if (FBuffer.capacity() > Bytes) std::vector<uint8_t>().swap(FBuffer);
  if (FOldBuffer.capacity() > Bytes) std::vector<uint8_t>().swap(FOldBuffer);
}

void TBlobBuffer::IncUseCount() {
  // Stops at 65535, since wrapping to 0 would make a value in use look unused.
  if (FUseCount < std::numeric_limits<uint16_t>::max()) ++FUseCount;
}

void TBlobBuffer::DecUseCount() {
  if (FUseCount > 0) --FUseCount;
}

void TBlobBuffer::SetSize(int32_t NewSize) {
  assert(NewSize >= 0);
  if (NewSize == Size()) return;
  FBuffer.resize(static_cast<size_t>(NewSize), 0);
  FIsDirty = true;
}

int32_t TBlobBuffer::Read(int64_t Offset, void* Target, int64_t Count) const {
  assert(Offset >= 0 && Count >= 0);
  const int64_t size = Size();
  if (Offset >= size) return 0;
  // With 10 bytes held, Offset 8 and Count 5 copy 2.
  const int64_t actual = std::min(Count, size - Offset);
  if (actual > 0) std::memcpy(Target, FBuffer.data() + Offset, static_cast<size_t>(actual));
  return static_cast<int32_t>(actual);
}

void TBlobBuffer::Write(int64_t Offset, const void* Source, int64_t Count) {
  assert(Offset >= 0 && Count >= 0 && Offset + Count <= kMaxBlobSize);
  FIsDirty = true;
  // Only growth resizes: 4 bytes written at Offset 12 of a 10-byte value make it 16 long, with
  // bytes 10 and 11 zero.
  if (Offset + Count > Size()) FBuffer.resize(static_cast<size_t>(Offset + Count), 0);
  if (Count > 0) std::memcpy(FBuffer.data() + Offset, Source, static_cast<size_t>(Count));
}

std::vector<uint8_t> TBlobBuffer::StoredForm(const TEngineHooks& Hooks) const {
  if (FField.Compression == 0 || FBuffer.empty()) return FBuffer;
  return Hooks.Compress(FBuffer.data(), Size(), FField.Compression);
}

void TBlobBuffer::TakeStoredForm(std::vector<uint8_t>&& Stored, const TEngineHooks& Hooks) {
  // Empty input skips Decompress, because StoredForm leaves an empty value unpacked even for a
  // compressed field.
  if (FField.Compression != 0 && !Stored.empty())
    FBuffer = Hooks.Decompress(Stored.data(), static_cast<int32_t>(Stored.size()), static_cast<int32_t>(kMaxBlobSize));
  else
    FBuffer = std::move(Stored);
  FIsDirty = false;
}

}  // namespace kelvor
