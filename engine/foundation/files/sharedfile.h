// Shared files: the one object per file name that every engine handle on that
// name uses. It numbers the handles, keeps each handle's position, serialises
// their transfers under its file section and, for memory files, keeps the
// byte-range locks. Disk files sit on one operating-system handle; memory files
// keep their bytes in 64 KB chunks (in-memory databases, temporary files).
//
// This layer never raises: operations return a handle number, a count or 0 on
// success and the negated engine error code on failure. The engine handle
// (enginefile.h) turns failures into engine errors naming the file.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

#include "foundation/base/codepage.h"
#include "foundation/os/os.h"

namespace kelvor {

// Progress of a file copy in whole percent, with the file's name. The copy
// calls it while it holds the file sections of both files (other handles of
// those files wait for the whole copy), so the callback must not open, create,
// close, rename or delete engine files, nor wait for a thread that does: the
// registries are always taken before a file section, never inside one.
using pCopyFileCallback = void (*)(void* ClientData, const AnsiString& FileName,
                                   uint16_t PercentDone);

// The state and behaviour common to both kinds: handle bookkeeping with a
// position per handle, the logical size, and the lock list of memory files.
class TBaseFile {
 public:
  TBaseFile();
  virtual ~TBaseFile();
  TBaseFile(const TBaseFile&) = delete;
  TBaseFile& operator=(const TBaseFile&) = delete;

  // The logical size.
  virtual int64_t FileSize();
  // Create (or empty) the file and give a first handle: its number or a negated code.
  virtual int32_t CreateNew();
  // Open the file for one more handle: its number or a negated code.
  virtual int32_t Open();
  // Close one handle; an unknown handle is ignored.
  virtual void Close(int32_t FileHandle);
  virtual int32_t Rename(const AnsiString& NewName);
  virtual int32_t Delete();
  // Transfers at the handle's position, which advances by the count. Read gives
  // fewer bytes at the end of the file; Write of 0 bytes ends the file at the
  // position. -1 on a system failure; 0 for an unknown handle.
  virtual int32_t Read(int32_t FileHandle, void* Buffer, int32_t NumBytes);
  virtual int32_t Write(int32_t FileHandle, const void* Buffer, int32_t NumBytes);
  // Read from Position (from the start), the seek and the transfer in one
  // step under the file section; the position ends after the bytes read, as
  // after Seek and Read. -1 when the position is refused.
  virtual int32_t ReadAt(int32_t FileHandle, int64_t Position, void* Buffer, int32_t NumBytes);
  virtual bool Flush(int32_t FileHandle);
  // The system handle Flush puts on disk; InvalidFileHandle when Flush
  // itself must be called (memory files, a disk file not open).
  virtual TFileHandle FlushHandle() { return InvalidFileHandle; }
  // From 0 start, 1 current, 2 end. The new position; -1 (position unchanged)
  // when it would fall before the start or the system seek fails; 0 for an
  // unknown handle.
  virtual int64_t Seek(int32_t FileHandle, int64_t Position, int32_t From);
  // Non-blocking exclusive byte-range lock of [Offset, Offset + LockLength).
  virtual bool Lock(int64_t Offset, int64_t LockLength);
  // Frees the range that starts at Offset.
  virtual bool Unlock(int64_t Offset, int64_t LockLength);

  // The file section: held by every transfer, and by callers around a seek
  // followed by a transfer. Recursive.
  void LockFileSection() { FFileSection.lock(); }
  void UnlockFileSection() { FFileSection.unlock(); }

  bool Exclusive() const { return FExclusive; }
  void SetExclusive(bool Value) { FExclusive = Value; }
  bool ReadOnly() const { return FReadOnly; }
  void SetReadOnly(bool Value) { FReadOnly = Value; }
  bool Temporary() const { return FTemporary; }
  void SetTemporary(bool Value) { FTemporary = Value; }
  bool Hidden() const { return FHidden; }
  void SetHidden(bool Value) { FHidden = Value; }
  const AnsiString& FileName() const { return FFileName; }
  void SetFileName(const AnsiString& Value) { FFileName = Value; }
  bool MarkedReadOnly() const { return FMarkedReadOnly; }
  uint16_t UseCount() const { return FUseCount; }
  virtual bool IsMemory() const = 0;
  // Whether every write another process or thread has made reads through
  // this file without a byte-range lock: a memory file lives in this
  // process; a disk file asks the system (FileHandleIsLocal).
  virtual bool IsLocal() { return true; }

 protected:
  struct THandleEntry {
    int32_t Handle;
    int64_t Position;
  };
  struct TLockEntry {
    int64_t Start;
    int64_t End;  // Start + Length - 1
    int64_t Length;
  };

  // The entry of a handle, or nullptr. Called under the file section.
  THandleEntry* FindHandle(int32_t FileHandle);

  // Guards FLocksList (the byte-range locks of memory files): Lock and
  // Unlock only, which call nothing under it.
  std::mutex FLockSection;
  // The file section: guards the handles, their positions, the size and the
  // bytes (or the system handle). Recursive: callers hold it around a seek
  // and a transfer, which take it again.
  std::recursive_mutex FFileSection;
  bool FExclusive = false;
  bool FReadOnly = false;
  bool FMarkedReadOnly = false;
  bool FTemporary = false;
  bool FHidden = false;
  AnsiString FFileName;
  int64_t FFileSize = 0;
  // Sorted by start, never overlapping; reserved by the first lock.
  std::vector<TLockEntry> FLocksList;
  uint16_t FUseCount = 0;
  std::vector<THandleEntry> FHandlesList;
  int32_t FLastHandle = 0;
};

// One file of FlushTogether: the shared file and the handle number.
struct TFlushItem {
  TBaseFile* File;
  int32_t FileHandle;
};
// Flush of each of the Count items, the system flushes of disk files under
// way together (FlushFileHandles). The position of the first item whose
// flush failed (the thread's last OS error says why), or Count.
size_t FlushTogether(const TFlushItem* Items, size_t Count);

// Holds a shared file's file section for a scope.
class TFileSectionGuard {
 public:
  explicit TFileSectionGuard(TBaseFile& File) : FFile(File) { FFile.LockFileSection(); }
  ~TFileSectionGuard() { FFile.UnlockFileSection(); }
  TFileSectionGuard(const TFileSectionGuard&) = delete;
  TFileSectionGuard& operator=(const TFileSectionGuard&) = delete;

 private:
  TBaseFile& FFile;
};

// A file whose bytes live in the process: byte p is byte p mod 65536 of chunk
// p div 65536. Chunks are never copied; truncation keeps them, and bytes that a
// later growth exposes again read as zeros.
//
// A temporary memory file (a statement's result table) keeps at most
// SpillBytes in the process: a write beyond moves its bytes to a new file in
// the process's temporary folder (its name unique, made exclusively), which
// then holds them until the memory file is deleted or freed. Handles,
// positions, the size and the byte-range locks stay the memory file's, so
// nobody using it sees the move. When the folder cannot take the bytes they
// stay in memory.
class TMemoryFile : public TBaseFile {
 public:
  static constexpr int32_t ChunkSize = 65536;
  static constexpr int64_t SpillBytes = int64_t{16} << 20;

  TMemoryFile() = default;
  ~TMemoryFile() override;

  int32_t CreateNew() override;
  int32_t Delete() override;
  int32_t Read(int32_t FileHandle, void* Buffer, int32_t NumBytes) override;
  int32_t Write(int32_t FileHandle, const void* Buffer, int32_t NumBytes) override;
  bool IsMemory() const override { return true; }

  // Bytes allocated: a multiple of 65536.
  int64_t FileBufferSize() const { return FFileBufferSize; }
  // NewSize > 0: grow to NewSize rounded up to whole chunks, never shrinking
  // (new chunks are not cleared: Write zero-fills what a growth exposes);
  // NewSize <= 0: free every chunk.
  void ResizeFileBuffer(int64_t NewSize);
  // The bytes moved to a file of the temporary folder (its name).
  bool Spilled() const { return FSpill.IsOpen(); }
  const AnsiString& SpillName() const { return FSpillName; }

 private:
  void CopyOut(int64_t Position, void* Buffer, int32_t Count) const;
  void CopyIn(int64_t Position, const void* Buffer, int32_t Count);
  void ZeroFill(int64_t From, int64_t To);
  // Zero-fills the pending gap's bytes in the chunks and forgets the gap.
  void FillGap();
  // Moves the bytes to a new temporary file; false (nothing changed) when it
  // cannot be made or written.
  bool Spill();
  // Closes and removes the temporary file.
  void DropSpill();
  // Transfers at a position of the temporary file: the bytes moved, -1 on failure.
  int32_t SpillRead(int64_t Position, void* Buffer, int32_t Count);
  int32_t SpillWrite(int64_t Position, const void* Buffer, int32_t Count);
  int32_t SpilledWrite(int32_t FileHandle, const void* Buffer, int32_t NumBytes);

  std::vector<std::unique_ptr<uint8_t[]>> FFileBuffers;
  int64_t FFileBufferSize = 0;
  // Bytes [FGapStart, FGapEnd) below the file size that a write past the end
  // left behind read as zeros without being filled (an index file's unused
  // definition slots at create); empty when FGapStart == FGapEnd.
  int64_t FGapStart = 0;
  int64_t FGapEnd = 0;
  TFile FSpill;
  AnsiString FSpillName;
  bool FSpillFailed = false;
};

// A disk file on one operating-system handle shared by all its handles; each
// handle still keeps its own position. Byte-range locks are the system's, seen
// by every process.
class TPhysicalFile : public TBaseFile {
 public:
  TPhysicalFile() = default;
  ~TPhysicalFile() override;

  int64_t FileSize() override;
  int32_t CreateNew() override;
  int32_t Open() override;
  // Takes a system handle the caller opened, exclusively, as this file's
  // first handle: its number, or a negated code (Handle is then closed)
  // while the file has handles open.
  int32_t Adopt(TFile Handle, bool IsReadOnly);
  void Close(int32_t FileHandle) override;
  int32_t Rename(const AnsiString& NewName) override;
  int32_t Delete() override;
  int32_t Read(int32_t FileHandle, void* Buffer, int32_t NumBytes) override;
  int32_t Write(int32_t FileHandle, const void* Buffer, int32_t NumBytes) override;
  int32_t ReadAt(int32_t FileHandle, int64_t Position, void* Buffer, int32_t NumBytes) override;
  bool Flush(int32_t FileHandle) override;
  TFileHandle FlushHandle() override;
  int64_t Seek(int32_t FileHandle, int64_t Position, int32_t From) override;
  bool Lock(int64_t Offset, int64_t LockLength) override;
  bool Unlock(int64_t Offset, int64_t LockLength) override;
  bool IsMemory() const override { return false; }
  bool IsLocal() override;

 private:
  // Negated engine code of the last system error (noted for the next raise).
  int32_t NegatedOSError() const;
  // Read at the entry's position, which advances by the count. Called under
  // the file section with the system handle open.
  int32_t ReadAtEntry(THandleEntry& Entry, void* Buffer, int32_t NumBytes);

  TFile FPhysicalHandle;
  // The system's answer whether FPhysicalHandle's file lies on a local file
  // system, kept once asked: -1 until then (set again with the handle).
  std::atomic<int8_t> FOnLocalFileSystem{-1};
};

}  // namespace kelvor
