// The open BLOB values of one cursor and the numbers that name them. A record
// buffer's BLOB field holds the negated number of an open buffer; numbers come
// from a counter of the cursor, so a handle left behind in some record buffer
// after its value was freed names nothing (until the counter has gone round
// all 2^31 - 1 numbers) instead of another value. A handle is never a list
// position or an address.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "cursor/blobs/blobbuffer.h"

namespace kelvor {

class TBlobBuffers {
 public:
  // At most this many values are open at once.
  static constexpr int32_t kMaxOpen = 128;

  TBlobBuffers() = default;
  TBlobBuffers(const TBlobBuffers&) = delete;
  TBlobBuffers& operator=(const TBlobBuffers&) = delete;

  int32_t Count() const { return static_cast<int32_t>(FBuffers.size()); }
  bool Full() const { return Count() >= kMaxOpen; }
  TBlobBuffer& At(int32_t Position) const { return *FBuffers[static_cast<size_t>(Position)]; }

  // The list position of the buffer numbered ID (positive), else -1.
  int32_t Find(int64_t ID) const;
  // The list position of the buffer a field value names: a negative value
  // whose negation is the number of an open buffer; -1 for anything else.
  int32_t FindFieldValue(int32_t Value) const {
    // In 64 bits: the negation of the smallest 32-bit value does not fit.
    return Value < 0 ? Find(-static_cast<int64_t>(Value)) : -1;
  }
  // The buffer a field value names (as FindFieldValue); nullptr for anything else.
  TBlobBuffer* FromFieldValue(int32_t Value) const;

  // The next free number (skipping those in use, wrapping to 1).
  int32_t NextID();
  // A new open value numbered ID, not yet on the list: a buffer freed before
  // when one is kept (its memory serves the new value), else a new one.
  std::unique_ptr<TBlobBuffer> Make(int32_t ID, const TFieldDefinition& Field, uint8_t OpenMode,
                                    bool EngineAllocated);
  // Takes the buffer over at the end of the list.
  TBlobBuffer& Add(std::unique_ptr<TBlobBuffer> Buffer);
  // Takes the buffer off the list; its number names nothing from now on.
  void Remove(const TBlobBuffer& Buffer);
  void RemoveAt(int32_t Position);
  void Clear();
  // Clear, and the numbers start from 1 again, as a new list's.
  void Restart() {
    Clear();
    FLastID = 0;
  }

  // A freed buffer keeps at most this much memory for the next value.
  static constexpr size_t kKeptBytes = 64 * 1024;
  // At most this many freed buffers are kept.
  static constexpr size_t kKeptBuffers = 4;

 private:
  // Keeps a buffer taken off the list for Make, while fewer than
  // kKeptBuffers are kept.
  void Keep(std::unique_ptr<TBlobBuffer> Buffer);

  std::vector<std::unique_ptr<TBlobBuffer>> FBuffers;
  // Buffers freed before: a reader opening and freeing one value per record,
  // and a writer whose record's few values are freed together after its
  // write, reuse them (and their memory) instead of making new ones.
  std::array<std::unique_ptr<TBlobBuffer>, kKeptBuffers> FSpares;
  size_t FSpareCount = 0;
  int32_t FLastID = 0;
};

}  // namespace kelvor
