// Streams: a position in a sequence of bytes that can be read, written and
// resized. TStream is the interface (BLOB values and parameter values come as
// streams); TMemoryStream holds its bytes in memory and TFileStream reads or
// writes a file. IStreamPersist is implemented by objects that can write
// themselves to a stream and read themselves back.
#pragma once

#include <cstdint>
#include <memory>

#include <QByteArray>
#include <QFile>
#include <QString>

#include "platform/data/core/object.h"

namespace kelvor::platform {

enum class TSeekOrigin { soBeginning, soCurrent, soEnd };

class TStream : public TObject {
 public:
  // Reads up to Count bytes; the number read (0 at the end).
  virtual int64_t Read(void* Buffer, int64_t Count) = 0;
  // Writes Count bytes; the number written.
  virtual int64_t Write(const void* Buffer, int64_t Count) = 0;
  // The new position.
  virtual int64_t Seek(int64_t Offset, TSeekOrigin Origin) = 0;
  virtual void SetSize(int64_t NewSize) = 0;

  int64_t Position() { return Seek(0, TSeekOrigin::soCurrent); }
  void SetPosition(int64_t Value) { Seek(Value, TSeekOrigin::soBeginning); }
  virtual int64_t Size();

  // Whole reads and writes: a short count raises "Stream-Lesefehler" or
  // "Stream-Schreibfehler".
  void ReadBuffer(void* Buffer, int64_t Count);
  void WriteBuffer(const void* Buffer, int64_t Count);
  // Copies Count bytes of Source from its position (0: all of Source from its
  // start) to this stream; the number copied.
  int64_t CopyFrom(TStream& Source, int64_t Count);
  // Everything from the start, and the position left at the end.
  QByteArray ReadAll();
};

enum class TBlobStreamMode { bmRead, bmWrite, bmReadWrite };

class TMemoryStream : public TStream {
 public:
  TMemoryStream() = default;
  explicit TMemoryStream(QByteArray Bytes) : FBytes(std::move(Bytes)) {}

  int64_t Read(void* Buffer, int64_t Count) override;
  int64_t Write(const void* Buffer, int64_t Count) override;
  int64_t Seek(int64_t Offset, TSeekOrigin Origin) override;
  void SetSize(int64_t NewSize) override;
  int64_t Size() override { return FBytes.size(); }

  const QByteArray& Bytes() const { return FBytes; }
  void Clear();

 private:
  QByteArray FBytes;
  int64_t FPosition = 0;
};

// Opening a file: for reading (others may read, not write), for reading and
// writing, or created anew (emptied when it exists).
enum class TFileMode { fmOpenRead, fmOpenReadWrite, fmCreate };

class TFileStream : public TStream {
 public:
  // Raises "Datei %s kann nicht geöffnet werden" or "... erstellt werden".
  TFileStream(const QString& FileName, TFileMode Mode);

  int64_t Read(void* Buffer, int64_t Count) override;
  int64_t Write(const void* Buffer, int64_t Count) override;
  int64_t Seek(int64_t Offset, TSeekOrigin Origin) override;
  void SetSize(int64_t NewSize) override;
  int64_t Size() override { return FFile.size(); }

 private:
  QFile FFile;
};

// An object that saves its whole contents to a stream and loads them back
// (a table's rows, a picture): others take or give its contents as bytes
// without knowing its class.
class IStreamPersist {
 public:
  virtual ~IStreamPersist() = default;
  virtual void LoadFromStream(TStream& Stream) = 0;
  virtual void SaveToStream(TStream& Stream) = 0;

 protected:
  IStreamPersist() = default;
  IStreamPersist(const IStreamPersist&) = default;
  IStreamPersist& operator=(const IStreamPersist&) = default;
};

}  // namespace kelvor::platform
