// The plain file access of the upgrade: an old table file read only in
// ranges that lie inside it (every offset and length the old file gives is
// checked before a byte is read), and a new table file written front to back
// through a buffer. Both go through the engine's file handles, so the
// operating-system layer's fault hook reaches them, and both close on scope
// exit.
#pragma once

#include <cstdint>
#include <vector>

#include "foundation/base/codepage.h"
#include "foundation/engine/errors.h"
#include "foundation/files/enginefile.h"

namespace kelvor {

class TDataEngine;

class TOldTableFile {
 public:
  // Context names the table in errors.
  TOldTableFile(TDataEngine& Engine, const TErrorContext& Context);
  ~TOldTableFile();
  TOldTableFile(const TOldTableFile&) = delete;
  TOldTableFile& operator=(const TOldTableFile&) = delete;

  // Opens FileName for reading, exclusively unless Shared; the open's error
  // when it fails.
  void Open(const AnsiString& FileName, bool InMemory, bool Shared = false);
  // Without raising: false when no file of that name exists.
  static bool Exists(TDataEngine& Engine, const AnsiString& FileName, bool InMemory);
  void Close();
  bool IsOpen() const { return FFile.IsOpen(); }
  int64_t Size() const { return FSize; }

  // Count bytes at Offset; a range not wholly inside the file raises
  // CorruptCode naming the table, before anything is read.
  void ReadAt(int64_t Offset, void* Buffer, int64_t Count, uint16_t CorruptCode);
  // The range lies inside the file.
  bool Holds(int64_t Offset, int64_t Count) const {
    return Offset >= 0 && Count >= 0 && Offset <= FSize && Count <= FSize - Offset;
  }
  [[noreturn]] void Raise(uint16_t Code) const;

 private:
  TDataEngine& FEngine;
  TErrorContext FContext;
  TEngineFile FFile;
  int64_t FSize = 0;
};

class TNewTableFile {
 public:
  TNewTableFile(TDataEngine& Engine, const AnsiString& ProperName);
  // Closes without raising (a file left behind is deleted by its owner).
  ~TNewTableFile();
  TNewTableFile(const TNewTableFile&) = delete;
  TNewTableFile& operator=(const TNewTableFile&) = delete;

  // Creates FileName exclusively; the position is its start.
  void Create(const AnsiString& FileName, bool InMemory);
  void Append(const void* Buffer, size_t Count);
  // Appends Count zero bytes.
  void AppendZeros(size_t Count);
  int64_t Position() const { return FWritten + static_cast<int64_t>(FBuffer.size()); }
  // Writes Count bytes over what was appended at Offset (a header whose
  // values are known only at the end).
  void Rewrite(int64_t Offset, const void* Buffer, size_t Count);
  // Writes what is buffered, asks the system to put the file on disk, and
  // closes; raises on failure.
  void Finish();

 private:
  class TNamedFile : public TEngineFile {
   public:
    TNamedFile(TDataEngine& Engine, const AnsiString& ProperName) : TEngineFile(Engine), FProperName(ProperName) {}
    AnsiString ProperFileName() const override { return FProperName; }

   private:
    AnsiString FProperName;
  };
  void WriteBuffer();

  TNamedFile FFile;
  std::vector<uint8_t> FBuffer;
  int64_t FWritten = 0;
};

}  // namespace kelvor
