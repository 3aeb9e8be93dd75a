// The open BLOB values of a cursor and their numbers.
#include "cursor/blobs/blobbuffers.h"

#include <cassert>
#include <limits>

namespace kelvor {

// Keeps the open values in a list searched by number and passes freed ones through a small stack
// of spares. NextID picks a number, Make builds or reuses a buffer under it, and Add puts that
// buffer on the list. Removing or clearing hands buffers to Keep, where a later Make finds them.
// Removal shifts the positions behind it, so a position found earlier must be looked up again.
int32_t TBlobBuffers::Find(int64_t ID) const {
  if (ID <= 0) return -1;
  for (size_t i = 0; i < FBuffers.size(); ++i)
    if (FBuffers[i]->ID() == ID) return static_cast<int32_t>(i);
  return -1;
}

TBlobBuffer* TBlobBuffers::FromFieldValue(int32_t Value) const {
  const int32_t position = FindFieldValue(Value);
  return position < 0 ? nullptr : FBuffers[static_cast<size_t>(position)].get();
}

int32_t TBlobBuffers::NextID() {
  // At most kMaxOpen numbers are in use, so this ends within kMaxOpen + 1 steps.
  do {
    // Tested before adding, since 2147483647 + 1 would overflow. Counting resumes at 1 because
    // Find accepts positive numbers only.
    FLastID = FLastID == std::numeric_limits<int32_t>::max() ? 1 : FLastID + 1;
  } while (Find(FLastID) >= 0);
  return FLastID;
}

std::unique_ptr<TBlobBuffer> TBlobBuffers::Make(int32_t ID, const TFieldDefinition& Field, uint8_t OpenMode,
                                                bool EngineAllocated) {
  if (FSpareCount == 0) return std::make_unique<TBlobBuffer>(ID, Field, OpenMode, EngineAllocated);
  std::unique_ptr<TBlobBuffer> buffer = std::move(FSpares[--FSpareCount]);
  buffer->Reopen(ID, Field, OpenMode, EngineAllocated);
  return buffer;
}

TBlobBuffer& TBlobBuffers::Add(std::unique_ptr<TBlobBuffer> Buffer) {
  assert(Buffer && Find(Buffer->ID()) < 0);
  FBuffers.push_back(std::move(Buffer));
  return *FBuffers.back();
}

void TBlobBuffers::Remove(const TBlobBuffer& Buffer) {
  const int32_t position = Find(Buffer.ID());
  assert(position >= 0);
  if (position >= 0) RemoveAt(position);
}

void TBlobBuffers::RemoveAt(int32_t Position) {
  // Moved out first, as erase would otherwise destroy the buffer together with its entry.
  std::unique_ptr<TBlobBuffer> removed = std::move(FBuffers[static_cast<size_t>(Position)]);
  FBuffers.erase(FBuffers.begin() + Position);
  Keep(std::move(removed));
}

void TBlobBuffers::Clear() {
  for (std::unique_ptr<TBlobBuffer>& buffer : FBuffers) Keep(std::move(buffer));
  FBuffers.clear();
}

void TBlobBuffers::Keep(std::unique_ptr<TBlobBuffer> Buffer) {
  // With 4 spares already kept, Buffer is destroyed on return.
  if (FSpareCount == kKeptBuffers) return;
  Buffer->Trim(kKeptBytes);
  FSpares[FSpareCount++] = std::move(Buffer);
}

}  // namespace kelvor
