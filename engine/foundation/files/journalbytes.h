// What the small journals kept beside a table's files (file moves, staged
// tables) share: little-endian integers in their bytes, and the whole file
// read back bounded by the size no such journal reaches.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "foundation/os/os.h"

namespace kelvor::journalbytes {

// A journal names a table's few files; anything far larger is no journal.
inline constexpr int32_t kMaxJournalSize = 1 << 20;

// Value's Width low bytes appended to Bytes, least significant first.
inline void PutLE(std::string& Bytes, uint32_t Value, size_t Width) {
  for (size_t i = 0; i < Width; ++i) Bytes.push_back(static_cast<char>((Value >> (8 * i)) & 0xFF));
}

// The Width bytes at Offset, least significant first (the caller bounds them).
inline uint32_t GetLE(std::string_view Bytes, size_t Offset, size_t Width) {
  uint32_t value = 0;
  for (size_t i = 0; i < Width; ++i) value |= static_cast<uint32_t>(static_cast<uint8_t>(Bytes[Offset + i])) << (8 * i);
  return value;
}

// Reads the whole file; false on a failed read. A file larger than any
// journal reads as empty (a damaged journal).
inline bool ReadAll(TFileHandle Handle, std::string& Bytes) {
  const int64_t size = FileHandleSize(Handle);
  if (size < 0 || size > kMaxJournalSize) return size > kMaxJournalSize;
  Bytes.resize(static_cast<size_t>(size));
  if (SeekFileHandle(Handle, SeekFromStart, 0) != 0) return false;
  return ReadFileHandle(Handle, Bytes.data(), static_cast<int32_t>(size)) == size;
}

// Writes Bytes at the handle's position and forces them to disk: a journal
// is whole on disk before the first step it guards. False on a failure, the
// thread's last error then the system's cause or 0 for a short count (what
// NoteWriteFailure reads).
inline bool WriteWhole(TFileHandle Handle, const std::string& Bytes) {
  const auto size = static_cast<int32_t>(Bytes.size());
  SetLastOSError(0);
  return WriteFileHandle(Handle, Bytes.data(), size) == size && FlushFileHandle(Handle);
}

}  // namespace kelvor::journalbytes
