// Bounded reads of old table files and buffered writes of new ones.
#include "cursor/upgrade/rawfiles.h"

#include <cstring>

#include "foundation/engine/dataengine.h"
#include "foundation/files/fileregistry.h"

namespace kelvor {

namespace {
constexpr size_t kWriteBufferSize = 64 * 1024;
}

// ---- Old files ---------------------------------------------------------------------------

TOldTableFile::TOldTableFile(TDataEngine& Engine, const TErrorContext& Context)
    : FEngine(Engine), FContext(Context), FFile(Engine) {}

// A destructor must not let an exception out, least of all while another error is unwinding the
// stack, so a failed close is swallowed.
TOldTableFile::~TOldTableFile() {
  try {
    Close();
  } catch (...) {
  }
}

void TOldTableFile::Open(const AnsiString& FileName, bool InMemory, bool Shared) {
  FFile.SetFileName(FileName);
  FFile.SetInMemory(InMemory);
  FFile.SetExclusive(!Shared);
  FFile.SetReadOnly(true);
  FFile.OpenFile();
  // The size is taken once, at opening; Holds checks later ranges against this value.
  FSize = FFile.GetSize();
}

bool TOldTableFile::Exists(TDataEngine& Engine, const AnsiString& FileName, bool InMemory) {
  return FileRegistryOf(Engine).FileExists(FileName, InMemory, false);
}

void TOldTableFile::Close() {
  if (FFile.IsOpen()) FFile.CloseFile();
  // With the size at 0, a later ReadAt of one byte or more raises its CorruptCode instead of
  // reaching the closed handle.
  FSize = 0;
}

void TOldTableFile::ReadAt(int64_t Offset, void* Buffer, int64_t Count, uint16_t CorruptCode) {
  // The handle's read takes a 32-bit count, so a larger one is refused before the cast below could
  // cut it.
  if (!Holds(Offset, Count) || Count > INT32_MAX) Raise(CorruptCode);
  if (Count == 0) return;
  // The lock spans the seek and the read, because the read depends on the position the seek has
  // just set.
  TEngineFileLock section(FFile);
  if (FFile.Seek(Offset, 0) != Offset) FEngine.RaiseError(KELVOR_READERR, FContext);
  FFile.Read(Buffer, static_cast<int32_t>(Count), false);
}

void TOldTableFile::Raise(uint16_t Code) const { FEngine.RaiseError(Code, FContext); }

// ---- New files ---------------------------------------------------------------------------

TNewTableFile::TNewTableFile(TDataEngine& Engine, const AnsiString& ProperName) : FFile(Engine, ProperName) {
  FBuffer.reserve(kWriteBufferSize);
}

// Bytes still in FBuffer are dropped, not written; a complete file needs Finish.
TNewTableFile::~TNewTableFile() {
  try {
    if (FFile.IsOpen()) FFile.CloseFile();
  } catch (...) {
  }
}

void TNewTableFile::Create(const AnsiString& FileName, bool InMemory) {
  FFile.SetFileName(FileName);
  FFile.SetInMemory(InMemory);
  FFile.SetExclusive(true);
  FFile.CreateFile();
  FBuffer.clear();
  FWritten = 0;
}

// Fills the buffer piece by piece and writes it out the moment it is full, so there is room at the
// start of each round and the loop moves on. Appending 70000 bytes to an empty buffer writes 65536
// and leaves 4464 waiting.
void TNewTableFile::Append(const void* Buffer, size_t Count) {
  const auto* bytes = static_cast<const uint8_t*>(Buffer);
  while (Count > 0) {
    const size_t room = kWriteBufferSize - FBuffer.size();
    const size_t part = Count < room ? Count : room;
    FBuffer.insert(FBuffer.end(), bytes, bytes + part);
    bytes += part;
    Count -= part;
    if (FBuffer.size() == kWriteBufferSize) WriteBuffer();
  }
}

void TNewTableFile::AppendZeros(size_t Count) {
  static const uint8_t zeros[4096] = {};
  while (Count > 0) {
    const size_t part = Count < sizeof zeros ? Count : sizeof zeros;
    Append(zeros, part);
    Count -= part;
  }
}

void TNewTableFile::WriteBuffer() {
  if (FBuffer.empty()) return;
  {
    TEngineFileLock section(FFile);
    if (FFile.Seek(FWritten, 0) != FWritten) FFile.RaiseFileError(KELVOR_WRITEERR);
    FFile.Write(FBuffer.data(), static_cast<int32_t>(FBuffer.size()));
  }
  // FWritten moves on only after the write has returned, so Position stays right if the write
  // raises.
  FWritten += static_cast<int64_t>(FBuffer.size());
  FBuffer.clear();
}

// The buffer goes out first, since the range to overwrite may still be in it. FWritten is left
// alone, and WriteBuffer seeks to it again, so appending can continue afterwards.
void TNewTableFile::Rewrite(int64_t Offset, const void* Buffer, size_t Count) {
  WriteBuffer();
  TEngineFileLock section(FFile);
  if (FFile.Seek(Offset, 0) != Offset) FFile.RaiseFileError(KELVOR_WRITEERR);
  FFile.Write(Buffer, static_cast<int32_t>(Count));
}

void TNewTableFile::Finish() {
  WriteBuffer();
  if (!FFile.InMemory()) FFile.Flush();
  FFile.CloseFile();
}

}  // namespace kelvor
