// Shared files: handle bookkeeping, memory-file chunks and lock list, and disk
// files over the operating-system layer.
#include "foundation/files/sharedfile.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "foundation/base/smallarray.h"
#include "foundation/engine/errorrecord.h"
#include "foundation/engine/errors.h"
#include "foundation/os/fewflushes.h"
#include "foundation/text/stringroutines.h"

namespace kelvor {

namespace {
constexpr size_t InitialLockCapacity = 8192;
constexpr size_t LockCapacityStep = 1024;
constexpr size_t InitialHandleCapacity = 64;
}  // namespace

// ---------------------------------------------------------------------------
// TBaseFile
// ---------------------------------------------------------------------------

TBaseFile::TBaseFile() {
  // The lock list is reserved by the first lock: only memory files keep one,
  // and every open disk file would otherwise carry its 192 KB.
  FHandlesList.reserve(InitialHandleCapacity);
}

TBaseFile::~TBaseFile() = default;

int64_t TBaseFile::FileSize() {
  std::lock_guard guard(FFileSection);
  return FFileSize;
}

TBaseFile::THandleEntry* TBaseFile::FindHandle(int32_t FileHandle) {
  for (auto& entry : FHandlesList)
    if (entry.Handle == FileHandle) return &entry;
  return nullptr;
}

int32_t TBaseFile::Open() {
  std::lock_guard guard(FFileSection);
  // The use count is 16 bits: one more handle than it can count is refused.
  if (FUseCount == UINT16_MAX) return -static_cast<int32_t>(KELVOR_OSEMFILE);
  ++FUseCount;
  FHandlesList.push_back({++FLastHandle, 0});
  return FLastHandle;
}

int32_t TBaseFile::CreateNew() {
  std::lock_guard guard(FFileSection);
  FFileSize = 0;
  return TBaseFile::Open();
}

void TBaseFile::Close(int32_t FileHandle) {
  std::lock_guard guard(FFileSection);
  if (FUseCount == 0) return;
  auto it = std::find_if(FHandlesList.begin(), FHandlesList.end(),
                         [FileHandle](const THandleEntry& E) { return E.Handle == FileHandle; });
  if (it == FHandlesList.end()) return;
  FHandlesList.erase(it);
  --FUseCount;
}

int32_t TBaseFile::Rename(const AnsiString& NewName) {
  FFileName = NewName;
  return 0;
}

int32_t TBaseFile::Delete() { return 0; }

int32_t TBaseFile::Read(int32_t FileHandle, void* /*Buffer*/, int32_t NumBytes) {
  std::lock_guard guard(FFileSection);
  THandleEntry* entry = FindHandle(FileHandle);
  if (entry == nullptr || NumBytes <= 0 || entry->Position < 0 || entry->Position > FFileSize)
    return 0;
  const int64_t count = std::min<int64_t>(NumBytes, FFileSize - entry->Position);
  entry->Position += count;
  return static_cast<int32_t>(count);
}

int32_t TBaseFile::ReadAt(int32_t FileHandle, int64_t Position, void* Buffer, int32_t NumBytes) {
  std::lock_guard guard(FFileSection);
  if (Position < 0 || Seek(FileHandle, Position, SeekFromStart) != Position) return -1;
  return Read(FileHandle, Buffer, NumBytes);
}

int32_t TBaseFile::Write(int32_t FileHandle, const void* /*Buffer*/, int32_t NumBytes) {
  std::lock_guard guard(FFileSection);
  THandleEntry* entry = FindHandle(FileHandle);
  if (entry == nullptr || NumBytes < 0) return 0;
  if (NumBytes == 0) {
    FFileSize = entry->Position;
    return 0;
  }
  entry->Position += NumBytes;
  FFileSize = std::max(FFileSize, entry->Position);
  return NumBytes;
}

bool TBaseFile::Flush(int32_t /*FileHandle*/) { return true; }

int64_t TBaseFile::Seek(int32_t FileHandle, int64_t Position, int32_t From) {
  std::lock_guard guard(FFileSection);
  THandleEntry* entry = FindHandle(FileHandle);
  if (entry == nullptr) return 0;
  int64_t base = 0;
  switch (From) {
    case SeekFromStart: base = 0; break;
    case SeekFromCurrent: base = entry->Position; break;
    case SeekFromEnd: base = FileSize(); break;
    default: return -1;
  }
  int64_t target = 0;
  if (__builtin_add_overflow(base, Position, &target) || target < 0) return -1;
  entry->Position = target;
  return target;
}

bool TBaseFile::Lock(int64_t Offset, int64_t LockLength) {
  if (Offset < 0 || LockLength <= 0 || Offset > INT64_MAX - LockLength) return false;
  std::lock_guard guard(FLockSection);
  const int64_t end = Offset + LockLength - 1;
  const auto pos = std::lower_bound(FLocksList.begin(), FLocksList.end(), Offset,
                                    [](const TLockEntry& E, int64_t V) { return E.Start < V; });
  if (pos != FLocksList.end() && pos->Start <= end) return false;  // also one starting at Offset
  if (pos != FLocksList.begin() && std::prev(pos)->End >= Offset) return false;
  // The place is taken as an index: growing the list moves its entries.
  const auto index = pos - FLocksList.begin();
  if (FLocksList.capacity() == 0) {
    FLocksList.reserve(InitialLockCapacity);
  } else if (FLocksList.size() == FLocksList.capacity()) {
    FLocksList.reserve(FLocksList.capacity() + LockCapacityStep);
  }
  FLocksList.insert(FLocksList.begin() + index, TLockEntry{Offset, end, LockLength});
  return true;
}

bool TBaseFile::Unlock(int64_t Offset, int64_t /*LockLength*/) {
  std::lock_guard guard(FLockSection);
  const auto pos = std::lower_bound(FLocksList.begin(), FLocksList.end(), Offset,
                                    [](const TLockEntry& E, int64_t V) { return E.Start < V; });
  if (pos == FLocksList.end() || pos->Start != Offset) return false;
  FLocksList.erase(pos);
  return true;
}

// ---------------------------------------------------------------------------
// TMemoryFile
// ---------------------------------------------------------------------------

void TMemoryFile::ResizeFileBuffer(int64_t NewSize) {
  if (NewSize <= 0) {
    FFileBuffers.clear();
    FFileBufferSize = 0;
    FGapStart = FGapEnd = 0;
    return;
  }
  // A chunk's bytes are left as they come: no byte below the file size is
  // read before Write copied or zero-filled it, and a fresh chunk lies at or
  // beyond the size (a result table's three files would zero 192 KiB each time).
  while (FFileBufferSize < NewSize) {
    FFileBuffers.emplace_back(new uint8_t[ChunkSize]);
    FFileBufferSize += ChunkSize;
  }
}

void TMemoryFile::CopyOut(int64_t Position, void* Buffer, int32_t Count) const {
  auto* out = static_cast<uint8_t*>(Buffer);
  while (Count > 0) {
    const auto chunk = static_cast<size_t>(Position / ChunkSize);
    const auto offset = static_cast<int32_t>(Position % ChunkSize);
    int32_t part = std::min(Count, ChunkSize - offset);
    if (Position >= FGapStart && Position < FGapEnd) {
      // The gap reads as zeros.
      part = static_cast<int32_t>(std::min<int64_t>(part, FGapEnd - Position));
      std::memset(out, 0, static_cast<size_t>(part));
      out += part;
      Position += part;
      Count -= part;
      continue;
    }
    if (Position < FGapStart) part = static_cast<int32_t>(std::min<int64_t>(part, FGapStart - Position));
    std::memcpy(out, FFileBuffers[chunk].get() + offset, static_cast<size_t>(part));
    out += part;
    Position += part;
    Count -= part;
  }
}

void TMemoryFile::CopyIn(int64_t Position, const void* Buffer, int32_t Count) {
  const auto* in = static_cast<const uint8_t*>(Buffer);
  while (Count > 0) {
    const auto chunk = static_cast<size_t>(Position / ChunkSize);
    const auto offset = static_cast<int32_t>(Position % ChunkSize);
    const int32_t part = std::min(Count, ChunkSize - offset);
    std::memcpy(FFileBuffers[chunk].get() + offset, in, static_cast<size_t>(part));
    in += part;
    Position += part;
    Count -= part;
  }
}

// Zeros [From, To) of the allocated chunks (bytes a truncation left behind).
void TMemoryFile::ZeroFill(int64_t From, int64_t To) {
  To = std::min(To, FFileBufferSize);
  while (From < To) {
    const auto chunk = static_cast<size_t>(From / ChunkSize);
    const int64_t offset = From % ChunkSize;
    const int64_t part = std::min<int64_t>(To - From, ChunkSize - offset);
    std::memset(FFileBuffers[chunk].get() + offset, 0, static_cast<size_t>(part));
    From += part;
  }
}

void TMemoryFile::FillGap() {
  if (FGapStart < FGapEnd) ZeroFill(FGapStart, FGapEnd);
  FGapStart = FGapEnd = 0;
}

TMemoryFile::~TMemoryFile() { DropSpill(); }

int32_t TMemoryFile::CreateNew() {
  std::lock_guard guard(FFileSection);
  ResizeFileBuffer(0);
  DropSpill();
  return TBaseFile::CreateNew();
}

int32_t TMemoryFile::Delete() {
  std::lock_guard guard(FFileSection);
  ResizeFileBuffer(0);
  DropSpill();
  return TBaseFile::Delete();
}

bool TMemoryFile::Spill() {
  // The process's own temporary folder (made private to the user).
  const AnsiString folder = TempDirectoryText();
  if (folder.empty()) return false;
  const AnsiString name = AppendBackslash(folder) + "spill-" + NewGUIDText() + ".tmp";
  TFile file(CreateNewFileHandle(name));
  if (!file.IsOpen()) return false;
  FillGap();
  bool written = SeekFileHandle(file.Handle(), SeekFromStart, 0) == 0;
  for (int64_t at = 0; written && at < FFileSize; at += ChunkSize) {
    const auto count = static_cast<int32_t>(std::min<int64_t>(ChunkSize, FFileSize - at));
    written = WriteFileHandle(file.Handle(), FFileBuffers[static_cast<size_t>(at / ChunkSize)].get(), count) == count;
  }
  if (!written) {
    file.Close();
    RemoveFile(name);
    return false;
  }
  FSpill = std::move(file);
  FSpillName = name;
  ResizeFileBuffer(0);
  return true;
}

void TMemoryFile::DropSpill() {
  if (!FSpill.IsOpen()) return;
  FSpill.Close();
  RemoveFile(FSpillName);
  FSpillName.clear();
}

int32_t TMemoryFile::SpillRead(int64_t Position, void* Buffer, int32_t Count) {
  if (SeekFileHandle(FSpill.Handle(), SeekFromStart, Position) != Position) return -1;
  return ReadFileHandle(FSpill.Handle(), Buffer, Count);
}

int32_t TMemoryFile::SpillWrite(int64_t Position, const void* Buffer, int32_t Count) {
  if (SeekFileHandle(FSpill.Handle(), SeekFromStart, Position) != Position) return -1;
  return WriteFileHandle(FSpill.Handle(), Buffer, Count);
}

int32_t TMemoryFile::Read(int32_t FileHandle, void* Buffer, int32_t NumBytes) {
  std::lock_guard guard(FFileSection);
  THandleEntry* entry = FindHandle(FileHandle);
  const int64_t start = entry != nullptr ? entry->Position : 0;
  const int32_t count = TBaseFile::Read(FileHandle, Buffer, NumBytes);
  if (count <= 0) return count;
  if (Spilled()) {
    if (SpillRead(start, Buffer, count) != count) {
      entry->Position = start;
      return -1;
    }
    return count;
  }
  CopyOut(start, Buffer, count);
  return count;
}

int32_t TMemoryFile::SpilledWrite(int32_t FileHandle, const void* Buffer, int32_t NumBytes) {
  THandleEntry* entry = FindHandle(FileHandle);
  if (entry == nullptr || NumBytes < 0) return 0;
  if (NumBytes == 0) {
    // Ends the file at the position; bytes a later growth exposes read as zeros.
    if (SeekFileHandle(FSpill.Handle(), SeekFromStart, entry->Position) != entry->Position ||
        !TruncateFileHandle(FSpill.Handle()))
      return -1;
    return TBaseFile::Write(FileHandle, Buffer, 0);
  }
  if (SpillWrite(entry->Position, Buffer, NumBytes) != NumBytes) return -1;
  return TBaseFile::Write(FileHandle, Buffer, NumBytes);
}

int32_t TMemoryFile::Write(int32_t FileHandle, const void* Buffer, int32_t NumBytes) {
  std::lock_guard guard(FFileSection);
  if (Spilled()) return SpilledWrite(FileHandle, Buffer, NumBytes);
  const THandleEntry* entry = FindHandle(FileHandle);
  if (entry == nullptr || NumBytes < 0) return 0;
  const int64_t oldSize = FFileSize;
  const int64_t start = entry->Position;
  int64_t end = 0;
  if (__builtin_add_overflow(start, int64_t{NumBytes}, &end)) return -1;
  // A temporary file that outgrows its share of memory moves to the disk first.
  if (Temporary() && !FSpillFailed && end > SpillBytes && NumBytes > 0) {
    if (Spill()) return SpilledWrite(FileHandle, Buffer, NumBytes);
    FSpillFailed = true;
  }
  // Grow the chunks first, so that a failed allocation changes nothing else.
  try {
    if (NumBytes > 0 || end > 0) ResizeFileBuffer(end);
  } catch (const std::bad_alloc&) {
    return -1;
  }
  if (NumBytes == 0) {
    // Truncation keeps the chunks (and frees them all at 0); an extension must
    // not expose bytes of an earlier, longer life of the file.
    if (end == 0) ResizeFileBuffer(0);
    FGapEnd = std::min(FGapEnd, end);
    if (FGapEnd <= FGapStart) FGapStart = FGapEnd = 0;
    if (end > oldSize) ZeroFill(oldSize, end);
    return TBaseFile::Write(FileHandle, Buffer, 0);
  }
  // A write into the gap fills it first; a write past the end leaves the
  // bytes between as the gap (one gap at a time: an earlier one is filled).
  if (start < FGapEnd && end > FGapStart) FillGap();
  if (start > oldSize) {
    FillGap();
    FGapStart = oldSize;
    FGapEnd = start;
  }
  CopyIn(start, Buffer, NumBytes);
  return TBaseFile::Write(FileHandle, Buffer, NumBytes);
}

// ---------------------------------------------------------------------------
// TPhysicalFile
// ---------------------------------------------------------------------------

TPhysicalFile::~TPhysicalFile() = default;

int32_t TPhysicalFile::NegatedOSError() const {
  return -NoteOSError();
}

int64_t TPhysicalFile::FileSize() {
  std::lock_guard guard(FFileSection);
  if (!FPhysicalHandle.IsOpen()) return 0;
  return FileHandleSize(FPhysicalHandle.Handle());
}

int32_t TPhysicalFile::Open() {
  std::lock_guard guard(FFileSection);
  if (FUseCount == 0) {
    FMarkedReadOnly = false;
    const int32_t readOnly = FileIsReadOnly(FFileName);
    if (readOnly < 0) return NegatedOSError();
    if (readOnly == 1) {
      FReadOnly = true;
      FMarkedReadOnly = true;
    }
    TFileHandle handle = OpenFileHandle(
        FFileName,
        {.ReadOnly = FReadOnly, .Exclusive = FExclusive, .Temporary = FTemporary, .Hidden = FHidden});
    if (handle == InvalidFileHandle) {
      if (FReadOnly) return NegatedOSError();
      const int32_t pending = NegatedOSError();
      handle = OpenFileHandle(
          FFileName, {.ReadOnly = true, .Exclusive = FExclusive, .Temporary = FTemporary, .Hidden = FHidden});
      if (handle == InvalidFileHandle) return pending;
      FReadOnly = true;
    }
    FPhysicalHandle.Reset(handle);
    FOnLocalFileSystem.store(-1, std::memory_order_relaxed);
  }
  return TBaseFile::Open();
}

int32_t TPhysicalFile::CreateNew() {
  std::lock_guard guard(FFileSection);
  // Temporary files never replace an existing file: the caller takes another name.
  const TFileHandle handle = FTemporary ? CreateNewFileHandle(FFileName)
                                        : CreateFileHandle(FFileName, FTemporary, FHidden);
  if (handle == InvalidFileHandle) return NegatedOSError();
  FPhysicalHandle.Reset(handle);
  FOnLocalFileSystem.store(-1, std::memory_order_relaxed);
  FReadOnly = false;
  FMarkedReadOnly = false;
  return TBaseFile::CreateNew();
}

int32_t TPhysicalFile::Adopt(TFile Handle, bool IsReadOnly) {
  std::lock_guard guard(FFileSection);
  if (FUseCount > 0) return -static_cast<int32_t>(KELVOR_OSEACCES);
  FPhysicalHandle = std::move(Handle);
  FOnLocalFileSystem.store(-1, std::memory_order_relaxed);
  FExclusive = true;
  FReadOnly = IsReadOnly;
  FMarkedReadOnly = false;
  return TBaseFile::Open();
}

void TPhysicalFile::Close(int32_t FileHandle) {
  std::lock_guard guard(FFileSection);
  TBaseFile::Close(FileHandle);
  if (FUseCount == 0) {
    FPhysicalHandle.Close();
    FOnLocalFileSystem.store(-1, std::memory_order_relaxed);
  }
}

int32_t TPhysicalFile::Rename(const AnsiString& NewName) {
  std::lock_guard guard(FFileSection);
  if (!RenameFilePath(FFileName, NewName)) return NegatedOSError();
  FFileName = NewName;
  return 0;
}

int32_t TPhysicalFile::Delete() {
  std::lock_guard guard(FFileSection);
  if (!RemoveFile(FFileName)) return NegatedOSError();
  return 0;
}

int32_t TPhysicalFile::Read(int32_t FileHandle, void* Buffer, int32_t NumBytes) {
  std::lock_guard guard(FFileSection);
  THandleEntry* entry = FindHandle(FileHandle);
  if (entry == nullptr || !FPhysicalHandle.IsOpen()) return 0;
  return ReadAtEntry(*entry, Buffer, NumBytes);
}

int32_t TPhysicalFile::ReadAt(int32_t FileHandle, int64_t Position, void* Buffer, int32_t NumBytes) {
  std::lock_guard guard(FFileSection);
  THandleEntry* entry = FindHandle(FileHandle);
  // An unknown handle seeks nowhere (Seek answers 0 for it).
  if (entry == nullptr || !FPhysicalHandle.IsOpen()) return Position == 0 ? 0 : -1;
  if (Position < 0) return -1;
  entry->Position = Position;
  return ReadAtEntry(*entry, Buffer, NumBytes);
}

int32_t TPhysicalFile::ReadAtEntry(THandleEntry& Entry, void* Buffer, int32_t NumBytes) {
  if (NumBytes <= 0) return 0;
  const TFileHandle handle = FPhysicalHandle.Handle();
  // Every transfer starts at the entry's position: the system handle's own
  // position is neither needed nor moved.
  const int32_t count = ReadFileHandleAt(handle, Entry.Position, Buffer, NumBytes);
  if (count < 0) {
    // A position the system cannot read at but that lies past the end reads
    // nothing, as in a memory file.
    const int64_t size = FileHandleSize(handle);
    if (size >= 0 && Entry.Position >= size) return 0;
    return -1;
  }
  if (count > 0) Entry.Position += count;
  return count;
}

int32_t TPhysicalFile::Write(int32_t FileHandle, const void* Buffer, int32_t NumBytes) {
  std::lock_guard guard(FFileSection);
  THandleEntry* entry = FindHandle(FileHandle);
  if (entry == nullptr || !FPhysicalHandle.IsOpen() || NumBytes < 0) return 0;
  if (SeekFileHandle(FPhysicalHandle.Handle(), SeekFromStart, entry->Position) < 0) return -1;
  if (NumBytes == 0) return TruncateFileHandle(FPhysicalHandle.Handle()) ? 0 : -1;
  const int32_t count = WriteFileHandle(FPhysicalHandle.Handle(), Buffer, NumBytes);
  if (count > 0) entry->Position += count;
  return count;
}

bool TPhysicalFile::Flush(int32_t /*FileHandle*/) {
  std::lock_guard guard(FFileSection);
  return FPhysicalHandle.IsOpen() && FlushFileHandle(FPhysicalHandle.Handle());
}

// The handle stays the same while this file has handles open: the caller's
// keeps it.
TFileHandle TPhysicalFile::FlushHandle() {
  std::lock_guard guard(FFileSection);
  return FPhysicalHandle.IsOpen() ? FPhysicalHandle.Handle() : InvalidFileHandle;
}

size_t FlushTogether(const TFlushItem* Items, size_t Count) {
  // Files without a system handle flush at once, in order; the others go
  // together, and the failure that comes first in Items is the one reported.
  TSmallArray<TFileHandle, kFewFlushes> handles(Count);
  TSmallArray<size_t, kFewFlushes> positions(Count);
  size_t failed = Count;
  int32_t error = 0;
  for (size_t i = 0; i < Count; ++i) {
    const TFileHandle handle = Items[i].File->FlushHandle();
    if (handle != InvalidFileHandle) {
      handles.Add(handle);
      positions.Add(i);
    } else if (!Items[i].File->Flush(Items[i].FileHandle)) {
      failed = i;
      error = LastOSError();
      break;
    }
  }
  const size_t first = FlushFileHandles(handles.Data(), handles.Count());
  if (first < handles.Count() && positions[first] < failed) return positions[first];
  if (failed < Count) SetLastOSError(error);
  return failed;
}

int64_t TPhysicalFile::Seek(int32_t FileHandle, int64_t Position, int32_t From) {
  std::lock_guard guard(FFileSection);
  if (FindHandle(FileHandle) == nullptr || !FPhysicalHandle.IsOpen()) return 0;
  if (From != SeekFromEnd) return TBaseFile::Seek(FileHandle, Position, From);
  // The size is asked of the system once.
  const int64_t size = FileHandleSize(FPhysicalHandle.Handle());
  int64_t target = 0;
  if (size < 0 || __builtin_add_overflow(size, Position, &target)) return -1;
  return TBaseFile::Seek(FileHandle, target, SeekFromStart);
}

// The caller holds a handle of this file: the system handle stays as it is
// meanwhile (only the first open and the last close set it), and the
// system's answer is kept with it; the test hook is asked at every call.
bool TPhysicalFile::IsLocal() {
  if (!FPhysicalHandle.IsOpen()) return false;
  const TFileHandle handle = FPhysicalHandle.Handle();
  if (FileHandleMarkedRemote(handle)) return false;
  int8_t local = FOnLocalFileSystem.load(std::memory_order_relaxed);
  if (local < 0) {
    local = FileHandleOnLocalFileSystem(handle) ? 1 : 0;
    FOnLocalFileSystem.store(local, std::memory_order_relaxed);
  }
  return local == 1;
}

bool TPhysicalFile::Lock(int64_t Offset, int64_t LockLength) {
  return FPhysicalHandle.IsOpen() &&
         LockFileRange(FPhysicalHandle.Handle(), Offset, LockLength, TRangeLock::Exclusive);
}

bool TPhysicalFile::Unlock(int64_t Offset, int64_t LockLength) {
  return FPhysicalHandle.IsOpen() && UnlockFileRange(FPhysicalHandle.Handle(), Offset, LockLength);
}

}  // namespace kelvor
