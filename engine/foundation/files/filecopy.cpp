// Whole-file copies, plain and compressed (layout in filecopy.h).
#include "foundation/files/filecopy.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "foundation/engine/dataengine.h"
#include "foundation/engine/engineerror.h"
#include "foundation/engine/errors.h"
#include "foundation/files/fileregistry.h"

namespace kelvor {

namespace {

// Copies files through two loops: CopyOut writes a source plain or compressed, and CopyIn restores
// either form, telling them apart by a marker at the start. A compressed copy is the marker, a
// level byte, then chunks that each follow their own 4-byte size. The functions at the end check
// arguments, open a named file through the registry where one is needed, take the file sections
// and run one of the loops. Failures travel as negative codes, and exceptions from the compression
// hooks are turned into such codes on the way.
constexpr int32_t ReadError = -static_cast<int32_t>(KELVOR_READERR);
constexpr int32_t WriteError = -static_cast<int32_t>(KELVOR_WRITEERR);
constexpr int32_t CompressError = -static_cast<int32_t>(KELVOR_COMPRESS);
constexpr int32_t UncompressError = -static_cast<int32_t>(KELVOR_UNCOMPRESS);

bool ValidCompression(uint8_t Compression) {
  return Compression == 0 ||
         (Compression >= MinCompressionLevel && Compression <= MaxCompressionLevel);
}

// Progress in whole percent: 0 first, then whenever the last value reported
// plus the step is reached (every chunk with step 0), and 100 last.
class TCopyProgress {
 public:
  TCopyProgress(void* ClientData, pCopyFileCallback Callback, const AnsiString& FileName,
                uint16_t Step)
      : FClientData(ClientData), FCallback(Callback), FFileName(FileName), FStep(Step) {}

  void SetTotal(int64_t Total) { FTotal = Total; }
  void Start() { Report(0); }
  void Update(int64_t Copied) {
    if (FCallback == nullptr) return;
    // An empty file counts as complete, which also avoids dividing by zero. The cap keeps the
    // value at 100 should more be copied than the total announced.
    const int64_t percent = FTotal > 0 ? std::min<int64_t>(100, Copied * 100 / FTotal) : 100;
    // The next report is measured from the last value sent, not from multiples of the step. With
    // step 10, a report at 17 percent is followed by one at 27 or later.
    if (FStep == 0 || percent >= FLast + FStep) Report(static_cast<uint16_t>(percent));
  }
  // Sent regardless of the step, so a callback may receive 100 twice when Update has already
  // reached it.
  void Finish() { Report(100); }

 private:
  void Report(uint16_t Percent) {
    FLast = Percent;
    if (FCallback != nullptr) FCallback(FClientData, FFileName, Percent);
  }

  void* FClientData;
  pCopyFileCallback FCallback;
  AnsiString FFileName;
  uint16_t FStep;
  int64_t FTotal = 0;
  int64_t FLast = 0;
};

bool WriteAll(TBaseFile& File, int32_t Handle, const void* Buffer, int32_t Count) {
  // A short write counts as a failure just like a negative result, so callers need not continue a
  // partial one.
  return File.Write(Handle, Buffer, Count) == Count;
}

void PutInt32LE(uint8_t* Out, int32_t Value) {
  const auto v = static_cast<uint32_t>(Value);
  // The lowest byte goes first on any machine, so copies can move between systems: 0x1234 is
  // stored as 34 12 00 00.
  for (int i = 0; i < 4; ++i) Out[i] = static_cast<uint8_t>(v >> (8 * i));
}

int32_t GetInt32LE(const uint8_t* In) {
  uint32_t v = 0;
  // Assembled unsigned so that the top byte does not shift into a sign bit. A stored value with
  // its highest bit set comes back negative, which CopyIn refuses as a size.
  for (int i = 0; i < 4; ++i) v |= static_cast<uint32_t>(In[i]) << (8 * i);
  return static_cast<int32_t>(v);
}

// Copying out, under both file sections: the source from its start to its end,
// written at the destination's position.
int32_t CopyOut(TDataEngine& Engine, TBaseFile& From, int32_t FromHandle, TBaseFile& To,
                int32_t ToHandle, uint8_t Compression, TCopyProgress& Progress) {
  Progress.Start();
  if (Compression != 0) {
    uint8_t header[CompressedHeaderSize];
    std::memcpy(header, &CompressedCopyMarker(), sizeof(TMD5Digest));
    // The level sits directly behind the 16 bytes of the marker.
    header[16] = Compression;
    if (!WriteAll(To, ToHandle, header, CompressedHeaderSize)) return WriteError;
  }
  const int64_t total = From.Seek(FromHandle, 0, SeekFromEnd);
  // Seek returns the new position, so anything but 0 means the rewind failed. The size taken here
  // is what the bytes read are checked against at the end.
  if (total < 0 || From.Seek(FromHandle, 0, SeekFromStart) != 0) return ReadError;
  Progress.SetTotal(total);

  std::vector<uint8_t> buffer(CopyChunkSize);
  int64_t copied = 0;
  for (;;) {
    const int32_t count = From.Read(FromHandle, buffer.data(), CopyChunkSize);
    if (count < 0) return ReadError;
    // An empty read must not reach Write, since writing 0 bytes would cut the destination at its
    // current position.
    if (count > 0) {
      if (Compression == 0) {
        if (!WriteAll(To, ToHandle, buffer.data(), count)) return WriteError;
      } else {
        // The engine's compression (its hook, or zlib); a failure becomes this
        // copy's error, raised naming the file.
        std::vector<uint8_t> packed;
        try {
          packed = Engine.Hooks().Compress(buffer.data(), count, Compression);
        } catch (const EKELVOREngineError&) {
          return CompressError;
        }
        // Readers refuse larger chunks: never write one.
        if (packed.empty() || packed.size() > static_cast<size_t>(MaxCompressedChunkSize))
          return CompressError;
        uint8_t sizeField[4];
        // The size goes ahead of the data because packed chunks vary in length and the reader has
        // no other way to find where the next one starts.
        PutInt32LE(sizeField, static_cast<int32_t>(packed.size()));
        if (!WriteAll(To, ToHandle, sizeField, 4) ||
            !WriteAll(To, ToHandle, packed.data(), static_cast<int32_t>(packed.size())))
          return WriteError;
      }
      // Counts source bytes before compression, so progress and the final check compare with the
      // source's size in both modes.
      copied += count;
      Progress.Update(copied);
    }
    // A short read marks the end. A source of exactly two full chunks therefore takes a third
    // read, which returns 0 and leaves the loop.
    if (count < CopyChunkSize) break;
  }
  // A read that ended before the size the source reported is a failed read.
  if (copied != total) return ReadError;
  Progress.Finish();
  return 0;
}

// Copying in, under both file sections (or the source's alone when To is
// nullptr: skipping). Embedded copies end after TotalBytes uncompressed bytes;
// whole files at the end of the source.
int32_t CopyIn(TDataEngine& Engine, TBaseFile* To, int32_t ToHandle, TBaseFile& From,
               int32_t FromHandle, bool Embedded, int64_t TotalBytes, TCopyProgress* Progress) {
  if (Progress != nullptr) Progress->Start();
  int64_t total = TotalBytes;
  int64_t start = 0;
  if (Embedded) {
    if (TotalBytes < 0) return ReadError;
    // An embedded copy starts wherever the source stands, so the caller must have positioned it; a
    // whole file is sized and read from 0.
    start = From.Seek(FromHandle, 0, SeekFromCurrent);
  } else {
    total = From.Seek(FromHandle, 0, SeekFromEnd);
    if (total < 0) return ReadError;
    start = From.Seek(FromHandle, 0, SeekFromStart);
  }
  if (start < 0) return ReadError;

  bool compressed = false;
  TMD5Digest marker{};
  // The form is recognised from the data alone. A source with fewer bytes left than the marker is
  // taken as plain.
  const int32_t markerCount = From.Read(FromHandle, &marker, sizeof(marker));
  if (markerCount < 0) return ReadError;
  if (markerCount == static_cast<int32_t>(sizeof(marker)) &&
      std::memcmp(&marker, &CompressedCopyMarker(), sizeof(marker)) == 0) {
    uint8_t level = 0;
    // Read to step past the level byte; restoring a chunk does not need the level.
    if (From.Read(FromHandle, &level, 1) != 1) return ReadError;
    compressed = true;
    // For whole files progress counts chunk bytes of the copy, so the header is taken out of the
    // total.
    if (!Embedded) total -= CompressedHeaderSize;
  } else if (From.Seek(FromHandle, start, SeekFromStart) != start) {
    return ReadError;
  }
  if (Progress != nullptr) Progress->SetTotal(total);
  if (To != nullptr && To->Seek(ToHandle, 0, SeekFromStart) != 0) return WriteError;

  // Shared by both branches. Plain reads fill up to CopyChunkSize of it, so MaxCompressedChunkSize
  // must not become smaller than that.
  std::vector<uint8_t> input(MaxCompressedChunkSize);
  int64_t produced = 0;  // bytes of the file restored
  int64_t consumed = 0;  // bytes of the copy read
  if (compressed) {
    for (;;) {
      // Stopping on the restored length leaves the source right behind the last chunk, which is
      // what lets SkipFromHandle move past an embedded copy.
      if (Embedded && produced >= TotalBytes) break;
      uint8_t sizeField[4];
      const int32_t sizeCount = From.Read(FromHandle, sizeField, 4);
      // A whole file may end only between chunks; 1 to 3 bytes of a size field mean a cut copy and
      // give a read error.
      if (sizeCount == 0 && !Embedded) break;
      if (sizeCount != 4) return ReadError;
      const int32_t size = GetInt32LE(sizeField);
      if (size == 0 && !Embedded) break;
      // The size comes from the file, so it is checked before the read that fills input. A zero
      // size gets here only for embedded copies, where data is still due.
      if (size <= 0 || size > MaxCompressedChunkSize) return UncompressError;
      if (From.Read(FromHandle, input.data(), size) != size) return ReadError;
      // A chunk restores at most one chunk of the file, and an embedded copy
      // never more than what remains of it.
      const int64_t room = Embedded ? std::min<int64_t>(CopyChunkSize, TotalBytes - produced)
                                    : CopyChunkSize;
      std::vector<uint8_t> output;
      try {
        // The room is handed over as the limit for the restored chunk: with 500 bytes of an
        // embedded copy outstanding it is 500 at most.
        output = Engine.Hooks().Decompress(input.data(), size, static_cast<int32_t>(room));
      } catch (const EKELVOREngineError&) {
        return UncompressError;
      }
      const auto outSize = static_cast<int32_t>(output.size());
      // When skipping there is no destination, yet the chunk is still restored, because its
      // restored length decides when an embedded copy is over.
      if (To != nullptr && outSize > 0 && !WriteAll(*To, ToHandle, output.data(), outSize))
        return WriteError;
      produced += outSize;
      // Includes the 4-byte size field: a chunk of 996 bytes moves consumed on by 1000.
      consumed += size + 4;
      // Each count matches its total: restored bytes for embedded copies, whose TotalBytes is
      // uncompressed, and bytes of the copy for whole files.
      if (Progress != nullptr) Progress->Update(Embedded ? produced : consumed);
    }
  } else {
    for (;;) {
      const int64_t want =
          Embedded ? std::min<int64_t>(CopyChunkSize, TotalBytes - produced) : CopyChunkSize;
      // Ends an embedded copy once everything has been read, and at once when TotalBytes is 0.
      if (want <= 0) break;
      const int32_t count = From.Read(FromHandle, input.data(), static_cast<int32_t>(want));
      // An embedded copy knows its length, so a short read is an error here, whereas for a whole
      // file it marks the end.
      if (count < 0 || (Embedded && count != want)) return ReadError;
      if (To != nullptr && count > 0 && !WriteAll(*To, ToHandle, input.data(), count))
        return WriteError;
      produced += count;
      if (Progress != nullptr) Progress->Update(produced);
      if (count < want) break;
    }
    if (produced != total) return ReadError;
  }
  // The destination is the copy and nothing after it.
  if (To != nullptr && To->Write(ToHandle, nullptr, 0) != 0) return WriteError;
  if (Progress != nullptr) Progress->Finish();
  return 0;
}

// A handle taken from the registry for the length of a copy.
class TRegistryHandle {
 public:
  TRegistryHandle(TFileRegistry& Registry, bool IsMemory) : FRegistry(Registry), FIsMemory(IsMemory) {}
  // Covers the ways out that skip Finish, such as an exception during the copy; the result of the
  // close is lost then.
  ~TRegistryHandle() { Close(); }
  TRegistryHandle(const TRegistryHandle&) = delete;
  TRegistryHandle& operator=(const TRegistryHandle&) = delete;

  TBaseFile* File = nullptr;
  // 0 means nothing is held, so Close does nothing before a successful Hold.
  int32_t Handle = 0;

  // Keeps the handle an open or create gave; false for a failure (not kept).
  bool Hold(int32_t Result) {
    if (Result < 0) return false;
    Handle = Result;
    return true;
  }
  int32_t Close() {
    if (Handle <= 0) return 0;
    const int32_t result = FRegistry.CloseFile(File, FIsMemory, Handle);
    // Reset so that the destructor does not close the same handle again after Finish.
    Handle = 0;
    return result;
  }
  // Closes after the copy, whose failure comes first.
  int32_t Finish(int32_t CopyResult) {
    // The close runs whatever the copy returned. A failed close is reported only when the copy
    // itself succeeded.
    const int32_t closed = Close();
    return CopyResult < 0 ? CopyResult : closed;
  }

 private:
  TFileRegistry& FRegistry;
  bool FIsMemory;
};

}  // namespace

const TMD5Digest& CompressedCopyMarker() {
  // Computed on the first call and kept; C++ makes the initialisation of a local static safe
  // between threads.
  static const TMD5Digest digest = [] {
    TMD5Digest d{};
    // The size less one leaves out the terminating zero. Changing the text would make existing
    // compressed copies read as plain files.
    MD5Buffer(KELVOR_COMPRESSED_MARKER_TEXT, sizeof(KELVOR_COMPRESSED_MARKER_TEXT) - 1, d);
    return d;
  }();
  return digest;
}

int32_t CopyToFile(TFileRegistry& Registry, TBaseFile& FromFile, int32_t FromHandle,
                   bool ToIsMemory, const AnsiString& ToName, uint8_t Compression,
                   void* ClientData, pCopyFileCallback CopyFileCallback, uint16_t ProgressPercent) {
  // Checked before the target is created, so a wrong level does not empty an existing file of that
  // name.
  if (!ValidCompression(Compression)) return CompressError;
  // The registry step comes before any file section is held.
  TRegistryHandle target(Registry, ToIsMemory);
  const int32_t created = Registry.CreateFile(ToName, target.File, {.IsMemory = ToIsMemory});
  if (!target.Hold(created)) return created;
  TCopyProgress progress(ClientData, CopyFileCallback, FromFile.FileName(), ProgressPercent);
  int32_t result = 0;
  {
    // The inner scope ends both sections before Finish calls the registry, whose own section has
    // to be taken ahead of any file's.
    TFileSectionGuard source(FromFile);
    TFileSectionGuard destination(*target.File);
    result = CopyOut(Registry.DataEngine(), FromFile, FromHandle, *target.File, target.Handle, Compression, progress);
  }
  return target.Finish(result);
}

int32_t CopyFromFile(TFileRegistry& Registry, TBaseFile& ToFile, int32_t ToHandle,
                     bool FromIsMemory, const AnsiString& FromName, void* ClientData,
                     pCopyFileCallback CopyFileCallback, uint16_t ProgressPercent) {
  TRegistryHandle source(Registry, FromIsMemory);
  bool markedReadOnly = false;
  bool readOnly = true;
  // Opened before the sections are taken, for the same order as in CopyToFile. The source is
  // requested read-only and exclusively.
  const int32_t opened = Registry.OpenFile(FromName, source.File, markedReadOnly, readOnly,
                                           {.IsMemory = FromIsMemory, .IsExclusive = true});
  if (!source.Hold(opened)) return opened;
  TCopyProgress progress(ClientData, CopyFileCallback, ToFile.FileName(), ProgressPercent);
  int32_t result = 0;
  {
    TFileSectionGuard destination(ToFile);
    TFileSectionGuard from(*source.File);
    result = CopyIn(Registry.DataEngine(), &ToFile, ToHandle, *source.File, source.Handle, false, 0, &progress);
  }
  return source.Finish(result);
}

int32_t CopyToHandle(TDataEngine& Engine, TBaseFile& FromFile, int32_t FromHandle, TBaseFile& ToFile, int32_t ToHandle,
                     uint8_t Compression, void* ClientData, pCopyFileCallback CopyFileCallback,
                     uint16_t ProgressPercent) {
  if (!ValidCompression(Compression)) return CompressError;
  TCopyProgress progress(ClientData, CopyFileCallback, FromFile.FileName(), ProgressPercent);
  // Both files are already open, so no registry step is needed. The section of the file the copy
  // is called on comes first here and in CopyFromHandle, though there it is the destination.
  TFileSectionGuard source(FromFile);
  TFileSectionGuard destination(ToFile);
  return CopyOut(Engine, FromFile, FromHandle, ToFile, ToHandle, Compression, progress);
}

int32_t CopyFromHandle(TDataEngine& Engine, TBaseFile& ToFile, int32_t ToHandle, TBaseFile& FromFile,
                       int32_t FromHandle, int64_t TotalBytes, void* ClientData,
                       pCopyFileCallback CopyFileCallback, uint16_t ProgressPercent) {
  TCopyProgress progress(ClientData, CopyFileCallback, ToFile.FileName(), ProgressPercent);
  TFileSectionGuard destination(ToFile);
  TFileSectionGuard source(FromFile);
  return CopyIn(Engine, &ToFile, ToHandle, FromFile, FromHandle, true, TotalBytes, &progress);
}

int32_t SkipFromHandle(TDataEngine& Engine, TBaseFile& FromFile, int32_t FromHandle, int64_t TotalBytes) {
  TFileSectionGuard source(FromFile);
  // With no destination, CopyIn reads its way through the copy without writing; the 0 handle goes
  // unused.
  return CopyIn(Engine, nullptr, 0, FromFile, FromHandle, true, TotalBytes, nullptr);
}

}  // namespace kelvor
