// The engine's handle on one file: the lock file, backup files and (through the
// block cache, which extends it) the data, index and BLOB files of a table. It
// names the file, carries the open flags, opens and creates the file through
// the engine's file registry, which hands back the shared file and a handle
// number, and turns every failure of the file layer into an engine error that
// names the file by its ProperFileName.
//
// One owner uses a handle from one thread at a time. A caller that seeks and
// then transfers holds LockFile around both steps; Read, Write and Seek alone
// each hold the shared file's section only for their own step. The registry's
// section comes before a file's section: while holding LockFile, call none of
// the operations that go through the registry (open, create, close, rename,
// delete, Exists, the copies by name).
#pragma once

#include <cstdint>

#include "foundation/base/codepage.h"
#include "foundation/files/sharedfile.h"

namespace kelvor {

class TDataEngine;

class TEngineFile {
 public:
  explicit TEngineFile(TDataEngine& Engine);
  TEngineFile();  // on GetDataEngine()
  // Closes the handle when open. A subclass that overrides CloseFile closes
  // its own state in its own destructor.
  virtual ~TEngineFile();
  TEngineFile(const TEngineFile&) = delete;
  TEngineFile& operator=(const TEngineFile&) = delete;

  // The name errors are reported under: here FileName; table files return
  // their table's name.
  virtual AnsiString ProperFileName() const;

  // Opens FileName (KELVOR_OSENOENT when it does not exist); a handle this object held
  // before is closed once the new one is open (CreateFile alike). ReadOnly is the requested
  // mode before and the actual mode after; MarkedReadOnly tells whether the file
  // carries the read-only attribute.
  virtual void OpenFile();
  // Takes a system handle the caller opened itself (a file below a held
  // folder) as this file's, registered under FileName as OpenFile would: read-only
  // with ReadOnly, exclusively. The handle passes to the file, also when that
  // fails (KELVOR_OSEACCES while FileName is in use).
  void AdoptFile(TFileHandle Handle, bool ReadOnly);
  // Closes the handle; on a closed handle only clears IsOpen.
  virtual void CloseFile();
  // Creates (or empties) FileName, exclusively.
  virtual void CreateFile();
  // Deletes FileName (refused while any handle has it open).
  virtual void DeleteFile();
  // Renames FileName to NewName (refused while open or when NewName is in use);
  // on success FileName becomes NewName.
  virtual void RenameFile(const AnsiString& NewName);

  // Copies: Compression 0 is a plain copy, 1 to 9 a compressed copy at that zlib
  // level. Progress goes to CopyFileCallback (optional) every ProgressPercent.
  // The whole file into a new file NewName (a memory file when this one is).
  virtual void CopyToFile(const AnsiString& NewName, uint8_t Compression, void* ClientData,
                          pCopyFileCallback CopyFileCallback, uint16_t ProgressPercent);
  // The whole file FromName (plain or compressed copy) into this one from its start.
  virtual void CopyFromFile(const AnsiString& FromName, void* ClientData,
                            pCopyFileCallback CopyFileCallback, uint16_t ProgressPercent);
  // The whole file to EngineFile's current position.
  virtual void CopyTo(TEngineFile& EngineFile, uint8_t Compression, void* ClientData,
                      pCopyFileCallback CopyFileCallback, uint16_t ProgressPercent);
  // The copy embedded at EngineFile's position, TotalBytes uncompressed, into
  // this file from its start.
  virtual void CopyFrom(TEngineFile& EngineFile, int64_t TotalBytes, void* ClientData,
                        pCopyFileCallback CopyFileCallback, uint16_t ProgressPercent);
  // Moves EngineFile past the copy embedded at its position.
  virtual void SkipFrom(TEngineFile& EngineFile, int64_t TotalBytes);

  // Reads NumBytes at the position; fewer raise KELVOR_READERR unless IgnoreLessBytes.
  virtual int32_t Read(void* Buffer, int32_t NumBytes, bool IgnoreLessBytes);
  // Reads NumBytes from Position (from the start) as Seek then Read would, in
  // one step of the shared file; a refused position raises KELVOR_READERR.
  int32_t ReadAt(int64_t Position, void* Buffer, int32_t NumBytes, bool IgnoreLessBytes);
  // Reads a length byte and that many characters; returns the characters read.
  virtual int32_t ReadString(AnsiString& Buffer, bool IgnoreLessBytes);
  // Writes NumBytes at the position; fewer raise KELVOR_WRITEERR. 0 bytes ends the file at
  // the position.
  virtual void Write(const void* Buffer, int32_t NumBytes);
  // Asks the system to put the file's written bytes on disk; a failed flush
  // raises KELVOR_WRITEERR, since what was written may not be durable.
  virtual void Flush();
  // Flush of each of the Count files, their system flushes under way
  // together; the first file whose flush failed raises as its Flush would.
  static void FlushTogether(TEngineFile* const* Files, size_t Count);

  // A length byte and at most 255 characters (longer texts are cut).
  void WriteString(const AnsiString& Buffer);
  // From 0 start, 1 current, 2 end; the new position (0 while closed), or -1
  // when the position asked for lies before the start: check it.
  [[nodiscard]] int64_t Seek(int64_t Position, int32_t From);
  int64_t GetPos();
  // The size; the position stays where it was.
  int64_t GetSize();
  // Lock (LockIt) or unlock a byte range of the shared file; false while closed.
  [[nodiscard]] bool LockRegion(int64_t Offset, int64_t LockLength, bool LockIt);
  bool Exists();
  // Enter and leave the shared file's section (no effect while closed).
  void LockFile();
  void UnlockFile();

  bool InMemory() const { return FInMemory; }
  void SetInMemory(bool Value) { FInMemory = Value; }
  bool Exclusive() const { return FExclusive; }
  void SetExclusive(bool Value) { FExclusive = Value; }
  bool ReadOnly() const { return FReadOnly; }
  void SetReadOnly(bool Value) { FReadOnly = Value; }
  const AnsiString& FileName() const { return FFileName; }
  void SetFileName(const AnsiString& Value) { FFileName = Value; }
  bool Temporary() const { return FTemporary; }
  void SetTemporary(bool Value) { FTemporary = Value; }
  bool Hidden() const { return FHidden; }
  void SetHidden(bool Value) { FHidden = Value; }
  TBaseFile* BaseFile() const { return FBaseFile; }
  // Open, and what other processes write reads through it without a lock
  // (TBaseFile::IsLocal).
  bool IsLocal() const { return FBaseFile != nullptr && FBaseFile->IsLocal(); }
  int32_t Handle() const { return FHandle; }
  bool MarkedReadOnly() const { return FMarkedReadOnly; }
  bool IsOpen() const { return FIsOpen; }
  TDataEngine& DataEngine() const { return FDataEngine; }

  // Raises ErrorCode naming ProperFileName.
  [[noreturn]] void RaiseFileError(uint16_t ErrorCode) const;

 protected:
  // Raises the negation of a negative file-layer result naming ProperFileName.
  void CheckResult(int32_t Result) const;

 private:
  // Closes a handle held before OpenFile or CreateFile took another, which
  // would otherwise stay counted in the registry for good.
  void ReleaseHandle(TBaseFile* File, int32_t Handle);
  // Takes the handle the registry gave (Result, raised when negative) on
  // File in place of the one held before, which is closed.
  void TakeHandle(TBaseFile* File, int32_t Result);

  TDataEngine& FDataEngine;
  bool FInMemory = false;
  TBaseFile* FBaseFile = nullptr;
  AnsiString FFileName;
  int32_t FHandle = 0;
  bool FExclusive = false;
  bool FReadOnly = false;
  bool FMarkedReadOnly = false;
  bool FIsOpen = false;
  bool FTemporary = false;
  bool FHidden = false;
};

// Holds an engine file's LockFile for a scope, around a seek and a transfer
// (no effect while the file is closed). Close nothing within the scope.
class TEngineFileLock {
 public:
  explicit TEngineFileLock(TEngineFile& File) : FFile(File.BaseFile()) {
    if (FFile != nullptr) FFile->LockFileSection();
  }
  ~TEngineFileLock() {
    if (FFile != nullptr) FFile->UnlockFileSection();
  }
  TEngineFileLock(const TEngineFileLock&) = delete;
  TEngineFileLock& operator=(const TEngineFileLock&) = delete;

 private:
  TBaseFile* FFile;
};

}  // namespace kelvor
