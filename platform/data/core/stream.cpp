// Memory and file streams.
#include "platform/data/core/stream.h"

#include <algorithm>
#include <cstring>
#include <limits>

#include "platform/data/core/exceptions.h"
#include "platform/data/core/texts.h"

namespace kelvor::platform {

// Implements byte streams over a memory buffer and over a file, plus the helpers built on their
// Read, Write and Seek. Read and Write may return a short count, down to 0 at the end or on a file
// error; ReadBuffer and WriteBuffer turn a short count into an exception, and CopyFrom and ReadAll
// rely on them. Calls share the stream's position, so each transfer goes on where the last one
// ended. Size finds the length by seeking to the end and then puts the position back.
int64_t TStream::Size() {
  const int64_t position = Seek(0, TSeekOrigin::soCurrent);
  const int64_t size = Seek(0, TSeekOrigin::soEnd);
  Seek(position, TSeekOrigin::soBeginning);
  return size;
}

void TStream::ReadBuffer(void* Buffer, int64_t Count) {
  if (Count != 0 && Read(Buffer, Count) != Count) throw EReadError(QString::fromUtf8(SReadError));
}

void TStream::WriteBuffer(const void* Buffer, int64_t Count) {
  if (Count != 0 && Write(Buffer, Count) != Count) throw EWriteError(QString::fromUtf8(SWriteError));
}

int64_t TStream::CopyFrom(TStream& Source, int64_t Count) {
  if (Count == 0) {
    Source.SetPosition(0);
    Count = Source.Size();
  }
  constexpr int64_t kChunk = 64 * 1024;
  // The buffer never exceeds one chunk: 150000 bytes go as 65536, 65536 and 18928.
  QByteArray buffer(static_cast<qsizetype>(std::min(Count, kChunk)), '\0');
  int64_t done = 0;
  while (done < Count) {
    const int64_t n = std::min(Count - done, kChunk);
    // A source that ends early raises here; chunks already written stay in this stream.
    Source.ReadBuffer(buffer.data(), n);
    WriteBuffer(buffer.constData(), n);
    done += n;
  }
  return done;
}

QByteArray TStream::ReadAll() {
  SetPosition(0);
  const int64_t size = Size();
  if (size > std::numeric_limits<qsizetype>::max()) throw EReadError(QString::fromUtf8(SReadError));
  QByteArray bytes(static_cast<qsizetype>(size), '\0');
  ReadBuffer(bytes.data(), size);
  return bytes;
}

int64_t TMemoryStream::Read(void* Buffer, int64_t Count) {
  // Seek may have left the position beyond the end, which reads as the end.
  if (Count <= 0 || FPosition >= FBytes.size()) return 0;
  const int64_t n = std::min<int64_t>(Count, FBytes.size() - FPosition);
  std::memcpy(Buffer, FBytes.constData() + FPosition, static_cast<size_t>(n));
  FPosition += n;
  return n;
}

int64_t TMemoryStream::Write(const void* Buffer, int64_t Count) {
  if (Count <= 0) return 0;
  const int64_t end = FPosition + Count;
  // A write beyond the end fills the gap with zeros: with 3 bytes and position 5, writing 2 gives
  // 7 bytes.
  if (end > FBytes.size()) FBytes.resize(static_cast<qsizetype>(end), '\0');
  std::memcpy(FBytes.data() + FPosition, Buffer, static_cast<size_t>(Count));
  FPosition = end;
  return Count;
}

int64_t TMemoryStream::Seek(int64_t Offset, TSeekOrigin Origin) {
  int64_t base = 0;
  if (Origin == TSeekOrigin::soCurrent) base = FPosition;
  else if (Origin == TSeekOrigin::soEnd) base = FBytes.size();
  // A position before the start is refused; beyond the end is allowed.
  if (Offset < -base) throw EStreamError(QString::fromUtf8(SReadError));
  FPosition = base + Offset;
  return FPosition;
}

void TMemoryStream::SetSize(int64_t NewSize) {
  if (NewSize < 0) throw EWriteError(QString::fromUtf8(SWriteError));
  FBytes.resize(static_cast<qsizetype>(NewSize), '\0');
  // Shrinking pulls the position back to the new end.
  if (FPosition > NewSize) FPosition = NewSize;
}

void TMemoryStream::Clear() {
  FBytes.clear();
  FPosition = 0;
}

TFileStream::TFileStream(const QString& FileName, TFileMode Mode) : FFile(FileName) {
  switch (Mode) {
    case TFileMode::fmOpenRead:
      if (!FFile.open(QIODevice::ReadOnly)) throw EFOpenError(FormatText(SFOpenError, {FileName}));
      break;
    case TFileMode::fmOpenReadWrite:
      if (!FFile.open(QIODevice::ReadWrite)) throw EFOpenError(FormatText(SFOpenError, {FileName}));
      break;
    case TFileMode::fmCreate:
      // ReadWrite lets the new file be read back through the same stream.
      if (!FFile.open(QIODevice::ReadWrite | QIODevice::Truncate)) throw EFCreateError(FormatText(SFCreateError, {FileName}));
      break;
  }
}

int64_t TFileStream::Read(void* Buffer, int64_t Count) {
  if (Count <= 0) return 0;
  const qint64 n = FFile.read(static_cast<char*>(Buffer), Count);
  // QFile reports an error as -1; as 0 it becomes a short count that ReadBuffer raises.
  return n < 0 ? 0 : n;
}

int64_t TFileStream::Write(const void* Buffer, int64_t Count) {
  if (Count <= 0) return 0;
  const qint64 n = FFile.write(static_cast<const char*>(Buffer), Count);
  return n < 0 ? 0 : n;
}

int64_t TFileStream::Seek(int64_t Offset, TSeekOrigin Origin) {
  int64_t base = 0;
  if (Origin == TSeekOrigin::soCurrent) base = FFile.pos();
  else if (Origin == TSeekOrigin::soEnd) base = FFile.size();
  // An Offset below -base means a target before the start: at position 10, -10 is accepted and -11
  // refused.
  if (Offset < -base || !FFile.seek(base + Offset)) throw EStreamError(QString::fromUtf8(SReadError));
  return FFile.pos();
}

void TFileStream::SetSize(int64_t NewSize) {
  if (NewSize < 0 || !FFile.resize(NewSize)) throw EWriteError(QString::fromUtf8(SWriteError));
}

}  // namespace kelvor::platform
