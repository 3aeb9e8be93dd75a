// The rollback journal of a commit (layout in rollbackjournal.h).
#include "foundation/files/rollbackjournal.h"

#include <algorithm>
#include <cassert>
#include <cctype>
#include <cstring>
#include <string_view>
#include <utility>

#include "foundation/base/crc32.h"
#include "foundation/engine/dataengine.h"
#include "foundation/engine/errorrecord.h"
#include "foundation/files/enginefile.h"

namespace kelvor {
namespace {

constexpr char kMarker[4] = {'K', 'R', 'J', '1'};
constexpr char kTrailerMarker[4] = {'K', 'R', 'J', 'E'};
constexpr size_t kTrailerSize = 16;
constexpr uint32_t kMaxTables = 4096;
constexpr size_t kMaxFilesPerTable = 3;
// Pending bytes are written out in pieces of about this size.
constexpr size_t kWritePiece = size_t{1} << 20;
// The pending buffer's first size.
constexpr size_t kPendingStart = size_t{64} << 10;

// Value's Width low bytes at Bytes, least significant first.
void StoreLE(uint8_t* Bytes, uint64_t Value, size_t Width) {
  for (size_t i = 0; i < Width; ++i) Bytes[i] = static_cast<uint8_t>(Value >> (8 * i));
}

// The same appended to Bytes.
void PutLE(std::vector<uint8_t>& Bytes, uint64_t Value, size_t Width) {
  Bytes.resize(Bytes.size() + Width);
  StoreLE(Bytes.data() + Bytes.size() - Width, Value, Width);
}

// An old image's entry ahead of its bytes: file ordinal, position, length.
constexpr size_t kImageEntryHead = 2 + 8 + 4;
void StoreImageEntryHead(uint8_t* Entry, uint16_t File, int64_t Position, uint32_t Length) {
  StoreLE(Entry, File, 2);
  StoreLE(Entry + 2, static_cast<uint64_t>(Position), 8);
  StoreLE(Entry + 10, Length, 4);
}

void PutName(std::vector<uint8_t>& Bytes, const AnsiString& Name) {
  const size_t length = std::min<size_t>(Name.size(), 255);
  Bytes.push_back(static_cast<uint8_t>(length));
  Bytes.insert(Bytes.end(), Name.begin(), Name.begin() + static_cast<std::ptrdiff_t>(length));
}

// Sequential reading of a journal's bytes; every read is bounded.
class TCursor {
 public:
  TCursor(const uint8_t* Bytes, size_t End) : FBytes(Bytes), FEnd(End) {}
  bool Take(size_t Length, const uint8_t*& At) {
    if (Length > FEnd - FOffset) return false;
    At = FBytes + FOffset;
    FOffset += Length;
    return true;
  }
  bool Number(size_t Width, uint64_t& Value) {
    const uint8_t* at = nullptr;
    if (!Take(Width, at)) return false;
    Value = 0;
    for (size_t i = 0; i < Width; ++i) Value |= static_cast<uint64_t>(at[i]) << (8 * i);
    return true;
  }
  bool Name(AnsiString& Value) {
    uint64_t length = 0;
    const uint8_t* at = nullptr;
    if (!Number(1, length) || !Take(length, at)) return false;
    Value.assign(reinterpret_cast<const char*>(at), length);
    return true;
  }
  bool AtEnd() const { return FOffset == FEnd; }

 private:
  const uint8_t* FBytes;
  size_t FEnd;
  size_t FOffset = 0;
};

// A file name a journal may give: a name in the journal's folder, never a
// path that leads out of it.
bool PlainFileName(const AnsiString& Name) {
  return !Name.empty() && Name != "." && Name != ".." && Name.find_first_of("/\\") == AnsiString::npos;
}

// Deletes the journal, held exclusively, and closes it; one that cannot go
// is left for the next recovery.
void DeleteJournal(TFile& Journal, const AnsiString& Name) noexcept {
  RemoveHeldFile(Journal.Handle(), Name);
  Journal.Close();
}

// The commit point of a kept journal: its marker is cleared in place (with
// Durable on disk), so that it puts nothing back (it reads as torn) and the
// next commit writes it again over the same blocks; positioned at its start,
// still held. Four bytes cleared in place change neither the file's size nor
// its blocks, so its flush is the data alone, where emptying it would have
// the file system free and take its blocks again on every commit. False,
// with the last OS error saying why, when it could not be cleared.
bool VoidJournal(TFile& Journal, bool Durable) {
  static constexpr uint8_t kCleared[sizeof kMarker] = {};
  const TFileHandle handle = Journal.Handle();
  constexpr auto kLength = static_cast<int32_t>(sizeof kMarker);
  if (SeekFileHandle(handle, SeekFromStart, 0) != 0) return false;
  if (WriteFileHandle(handle, kCleared, kLength) != kLength) {
    // Part of the marker may be cleared: it is written back, so that the
    // commit that failed here can still put its tables back from the journal.
    const int32_t error = LastOSError();
    if (SeekFileHandle(handle, SeekFromStart, 0) == 0) WriteFileHandle(handle, kMarker, kLength);
    SetLastOSError(error);
    return false;
  }
  // A flush that fails leaves a journal that may come back whole after a
  // power cut: the marker goes back, so that the commit has not taken effect
  // and the tables can still be put back from the journal. When even that
  // write fails, every other process reads the journal void already: the
  // commit stands for them, and so it does here (not durable).
  if (Durable && !FlushFileHandle(handle)) {
    const int32_t error = LastOSError();
    if (SeekFileHandle(handle, SeekFromStart, 0) == 0 && WriteFileHandle(handle, kMarker, kLength) == kLength) {
      SetLastOSError(error);
      return false;
    }
  }
  return SeekFileHandle(handle, SeekFromStart, 0) == 0;
}

// A new journal name: 32 hexadecimal digits from a new GUID.
AnsiString NewJournalName(const AnsiString& Folder) {
  AnsiString digits;
  for (char c : NewGUIDText())
    if (std::isxdigit(static_cast<unsigned char>(c))) digits.push_back(c);
  return Folder + "journal-" + digits + kRollbackJournalExtension;
}

}  // namespace

// ---- Writing ------------------------------------------------------------------------------

TKeptJournal::~TKeptJournal() {
  if (FFile.IsOpen()) DeleteJournal(FFile, FName);
}

bool TKeptJournal::Take(TFile& File, AnsiString& Name) {
  const std::lock_guard<std::mutex> hold(FJournalMutex);
  if (!FFile.IsOpen()) return false;
  File = std::move(FFile);
  Name = std::move(FName);
  FName.clear();
  return true;
}

void TKeptJournal::Keep(TFile& File, AnsiString& Name) noexcept {
  const std::lock_guard<std::mutex> hold(FJournalMutex);
  if (FFile.IsOpen()) {
    DeleteJournal(File, Name);
  } else {
    FFile = std::move(File);
    FName = Name;
  }
  Name.clear();
}

TJournalWriter::TJournalWriter(TDataEngine& Engine, const AnsiString& Folder, TErrorContext Context,
                               TKeptJournal* Kept)
    : FEngine(Engine), FFolder(Folder), FContext(std::move(Context)), FKept(Kept) {}

TJournalWriter::~TJournalWriter() { Abandon(); }

void TJournalWriter::RaiseWriteFailure() { FEngine.RaiseError(NoteWriteFailure(), FContext); }

void TJournalWriter::Begin(const std::vector<TJournalTable>& Tables) {
  assert(!FFile.IsOpen() && FSize == 0);
  FEntryOnDisk = FKept != nullptr && FKept->Take(FFile, FName);
  // A name another process took at the same moment (or holds for a look, or
  // deleted as an empty journal) makes way for the next one.
  for (int attempt = 0; !FEntryOnDisk; ++attempt) {
    FName = NewJournalName(FFolder);
    FFile.Reset(CreateUniqueFileHandle(FName));
    int32_t error = LastOSError();
    if (FFile.IsOpen()) {
      // Held now, the name cannot go any more; a look at the empty new file
      // before it was held may have taken it away.
      if (FileIsPresent(FName)) break;
      FFile.Close();
      error = oserr::SharingViolation;
    }
    if (attempt >= 8 || (error != oserr::AlreadyExists && error != oserr::SharingViolation)) {
      FName.clear();
      SetLastOSError(error);
      FEngine.RaiseError(static_cast<uint16_t>(NoteOSError()), FContext);
    }
  }
  // Room for the usual commit's old images at once, so they are not copied
  // again each time the pending bytes outgrow their buffer.
  FPending.reserve(kPendingStart);
  std::vector<uint8_t> head(kMarker, kMarker + sizeof kMarker);
  PutLE(head, Tables.size(), 4);
  for (const TJournalTable& table : Tables) {
    PutName(head, table.Name);
    head.insert(head.end(), table.MarkedHeader.begin(), table.MarkedHeader.end());
    head.push_back(static_cast<uint8_t>(table.Files.size()));
    for (const TJournalFile& file : table.Files) {
      PutName(head, file.Name);
      PutLE(head, static_cast<uint64_t>(file.OldSize), 8);
    }
  }
  Put(head.data(), head.size());
}

void TJournalWriter::CheckImageRoom(uint32_t Length) {
  if (FSize + kImageEntryHead + Length + kTrailerSize > static_cast<uint64_t>(kMaxRollbackJournalSize))
    FEngine.RaiseError(KELVOR_INTERNALLIMIT, FContext);
}

void TJournalWriter::AddImage(uint16_t File, int64_t Position, const void* Bytes, uint32_t Length) {
  CheckImageRoom(Length);
  uint8_t entry[kImageEntryHead];
  StoreImageEntryHead(entry, File, Position, Length);
  Put(entry, sizeof entry);
  Put(Bytes, Length);
}

int32_t TJournalWriter::AddImageRead(uint16_t File, int64_t Position, uint32_t Length,
                                     const TImageReader& Read) {
  CheckImageRoom(Length);
  const size_t start = FPending.size();
  FPending.resize(start + kImageEntryHead + Length);
  int32_t got = 0;
  try {
    got = Read(FPending.data() + start + kImageEntryHead, static_cast<int32_t>(Length));
  } catch (...) {
    FPending.resize(start);
    throw;
  }
  if (got <= 0) {
    FPending.resize(start);
    return 0;
  }
  assert(static_cast<uint32_t>(got) <= Length);
  const size_t entryLength = kImageEntryHead + static_cast<size_t>(got);
  FPending.resize(start + entryLength);
  StoreImageEntryHead(FPending.data() + start, File, Position, static_cast<uint32_t>(got));
  FCrc = Crc32(FCrc, FPending.data() + start, entryLength);
  FSize += entryLength;
  if (FPending.size() >= kWritePiece) WriteOut();
  return got;
}

void TJournalWriter::Put(const void* Bytes, size_t Length) {
  const auto* bytes = static_cast<const uint8_t*>(Bytes);
  FCrc = Crc32(FCrc, bytes, Length);
  FSize += Length;
  FPending.insert(FPending.end(), bytes, bytes + Length);
  if (FPending.size() >= kWritePiece) WriteOut();
}

void TJournalWriter::WriteOut() {
  size_t done = 0;
  while (done < FPending.size()) {
    const int32_t piece = static_cast<int32_t>(std::min<size_t>(FPending.size() - done, size_t{1} << 30));
    SetLastOSError(0);
    if (WriteFileHandle(FFile.Handle(), FPending.data() + done, piece) != piece) RaiseWriteFailure();
    done += static_cast<size_t>(piece);
  }
  FPending.clear();
}

void TJournalWriter::Finish(bool Durable) {
  std::vector<uint8_t> trailer(kTrailerMarker, kTrailerMarker + sizeof kTrailerMarker);
  PutLE(trailer, FSize + kTrailerSize, 8);
  FCrc = Crc32(FCrc, trailer.data(), trailer.size());
  PutLE(trailer, FCrc, 4);
  FPending.insert(FPending.end(), trailer.begin(), trailer.end());
  FSize += kTrailerSize;
  WriteOut();
  // A kept journal still holds the last commit's bytes behind its cleared
  // marker: a longer one's rest goes, so that this one ends at its trailer
  // (the reader finds the trailer there).
  if (FEntryOnDisk) {
    SetLastOSError(0);
    const int64_t length = FileHandleSize(FFile.Handle());
    if (length < 0 || (static_cast<uint64_t>(length) > FSize && !TruncateFileHandle(FFile.Handle())))
      RaiseWriteFailure();
  }
  if (!Durable) return;
  // The journal, and its name in the folder, before any table is touched.
  // A file system that cannot flush a folder (a few refuse it as invalid)
  // keeps its entries with its files.
  SetLastOSError(0);
  if (!FlushFileHandle(FFile.Handle())) RaiseWriteFailure();
  if (FEntryOnDisk) return;
  if (!FlushFolder(FFolder) && LastOSError() != oserr::InvalidParameter) RaiseWriteFailure();
  FEntryOnDisk = true;
}

void TJournalWriter::Commit(bool Durable) {
  SetLastOSError(0);
  if (!VoidJournal(FFile, Durable)) RaiseWriteFailure();
  if (FKept != nullptr && FEntryOnDisk) {
    FKept->Keep(FFile, FName);
    return;
  }
  // Void, the journal puts nothing back any more: it goes (emptied first, so
  // that one that cannot be deleted is an empty journal).
  if (!EndJournal(FFile, FName, false)) DeleteJournal(FFile, FName);
  FName.clear();
}

void TJournalWriter::Discard() noexcept {
  if (!FFile.IsOpen()) return;
  DeleteJournal(FFile, FName);
  FName.clear();
}

void TJournalWriter::Abandon() noexcept { FFile.Close(); }

// ---- Reading ------------------------------------------------------------------------------

void TJournalContent::Clear() {
  FBytes.clear();
  FTables.clear();
  FFiles.clear();
  FImages.clear();
}

TJournalLoad TJournalContent::Load(TFileHandle Handle) {
  Clear();
  SetLastOSError(0);
  const int64_t size = FileHandleSize(Handle);
  if (size < 0) return TJournalLoad::Unreadable;
  if (size < static_cast<int64_t>(sizeof kMarker + kTrailerSize) || size > kMaxRollbackJournalSize)
    return TJournalLoad::Torn;
  FBytes.resize(static_cast<size_t>(size));
  if (SeekFileHandle(Handle, SeekFromStart, 0) != 0 ||
      ReadFileHandle(Handle, FBytes.data(), static_cast<int32_t>(size)) != size) {
    Clear();
    return TJournalLoad::Unreadable;
  }
  if (!Parse()) {
    Clear();
    return TJournalLoad::Torn;
  }
  return TJournalLoad::Loaded;
}

bool TJournalContent::Parse() {
  const size_t end = FBytes.size() - kTrailerSize;
  const uint8_t* trailer = FBytes.data() + end;
  if (std::memcmp(trailer, kTrailerMarker, sizeof kTrailerMarker) != 0) return false;
  uint64_t total = 0;
  uint64_t crc = 0;
  TCursor tail(trailer + sizeof kTrailerMarker, kTrailerSize - sizeof kTrailerMarker);
  if (!tail.Number(8, total) || !tail.Number(4, crc)) return false;
  if (total != FBytes.size() || crc != Crc32(0, FBytes.data(), FBytes.size() - 4)) return false;

  TCursor in(FBytes.data(), end);
  const uint8_t* at = nullptr;
  uint64_t count = 0;
  if (!in.Take(sizeof kMarker, at) || std::memcmp(at, kMarker, sizeof kMarker) != 0) return false;
  if (!in.Number(4, count) || count == 0 || count > kMaxTables) return false;
  for (uint64_t t = 0; t < count; ++t) {
    TJournalTable table;
    uint64_t files = 0;
    if (!in.Name(table.Name) || !in.Take(kJournalHeaderImageSize, at)) return false;
    std::memcpy(table.MarkedHeader.data(), at, kJournalHeaderImageSize);
    if (!in.Number(1, files) || files == 0 || files > kMaxFilesPerTable) return false;
    for (uint64_t f = 0; f < files; ++f) {
      TJournalFile file;
      uint64_t oldSize = 0;
      if (!in.Name(file.Name) || !PlainFileName(file.Name) || !in.Number(8, oldSize) ||
          static_cast<int64_t>(oldSize) < 0)
        return false;
      file.OldSize = static_cast<int64_t>(oldSize);
      table.Files.push_back(std::move(file));
      FFiles.emplace_back(FTables.size(), f);
    }
    FTables.push_back(std::move(table));
  }
  while (!in.AtEnd()) {
    uint64_t file = 0, position = 0, length = 0;
    if (!in.Number(2, file) || !in.Number(8, position) || !in.Number(4, length)) return false;
    if (file >= FFiles.size() || !in.Take(length, at)) return false;
    // An image lies within its file's old size: the commit journals only
    // bytes that were there, and a restore cuts the file to that size.
    const auto [table, index] = FFiles[file];
    const auto oldSize = static_cast<uint64_t>(FTables[table].Files[index].OldSize);
    if (position > oldSize || length > oldSize - position) return false;
    FImages.push_back({static_cast<uint16_t>(file), static_cast<int64_t>(position), at, static_cast<uint32_t>(length)});
  }
  return true;
}

bool TJournalContent::Owns(size_t Table, const TJournalHeaderImage& Header) const {
  if (Header == FTables[Table].MarkedHeader) return true;
  for (const TImage& image : FImages) {
    if (FFiles[image.File] != std::pair<size_t, size_t>{Table, 0} || image.Position != 0) continue;
    return image.Length == kJournalHeaderImageSize &&
           std::memcmp(image.Bytes, Header.data(), kJournalHeaderImageSize) == 0;
  }
  return false;
}

bool EmptyJournal(TFile& Journal, bool Durable) {
  if (SeekFileHandle(Journal.Handle(), SeekFromStart, 0) != 0 || !TruncateFileHandle(Journal.Handle())) return false;
  // A system that cannot make the empty journal durable loses durability
  // here, not wholeness.
  if (Durable) FlushFileHandle(Journal.Handle());
  return true;
}

bool EndJournal(TFile& Journal, const AnsiString& Name, bool Durable) {
  if (!EmptyJournal(Journal, Durable)) return false;
  DeleteJournal(Journal, Name);
  return true;
}

std::vector<AnsiString> ListJournals(const AnsiString& Folder) {
  std::vector<AnsiString> names;
  ListMatchingFiles(names, Folder + "*" + kRollbackJournalExtension, true);
  for (AnsiString& name : names) name = Folder + name;
  return names;
}

// ---- Restoring ----------------------------------------------------------------------------

namespace {

void WriteImage(TEngineFile& File, int64_t Position, const uint8_t* Bytes, uint32_t Length) {
  TEngineFileLock guard(File);
  if (File.Seek(Position, SeekFromStart) != Position) File.RaiseFileError(KELVOR_WRITEERR);
  File.Write(Bytes, static_cast<int32_t>(Length));
}

void CutTo(TEngineFile& File, int64_t Size) {
  TEngineFileLock guard(File);
  if (File.Seek(Size, SeekFromStart) != Size) File.RaiseFileError(KELVOR_WRITEERR);
  File.Write(nullptr, 0);  // ends the file at the position
}

bool Owned(const TJournalContent& Journal, size_t Table, TEngineFile& DataFile) {
  TJournalHeaderImage stored{};
  TEngineFileLock guard(DataFile);
  if (DataFile.Seek(0, SeekFromStart) != 0) return false;
  return DataFile.Read(stored.data(), kJournalHeaderImageSize, true) == kJournalHeaderImageSize &&
         Journal.Owns(Table, stored);
}

}  // namespace

size_t RestoreFromJournal(const TJournalContent& Journal, const TJournalFileSource& Files, bool Force,
                          bool Durable) {
  const std::vector<TJournalTable>& tables = Journal.Tables();
  size_t restored = 0;
  for (size_t t = 0; t < tables.size(); ++t) {
    const TJournalTable& table = tables[t];
    std::vector<TEngineFile*> files;
    for (size_t f = 0; f < table.Files.size(); ++f) files.push_back(Files(t, f));
    if (files[0] == nullptr) continue;
    if (!Force && !Owned(Journal, t, *files[0])) continue;
    const TJournalContent::TImage* header = nullptr;
    for (const TJournalContent::TImage& image : Journal.Images()) {
      const auto [imageTable, imageFile] = Journal.FileOf(image.File);
      if (imageTable != t || files[imageFile] == nullptr) continue;
      if (imageFile == 0 && image.Position == 0) {
        header = &image;  // last of all
        continue;
      }
      WriteImage(*files[imageFile], image.Position, image.Bytes, image.Length);
    }
    for (size_t f = 0; f < files.size(); ++f) {
      if (files[f] == nullptr) continue;
      if (files[f]->GetSize() != table.Files[f].OldSize) CutTo(*files[f], table.Files[f].OldSize);
      if (Durable) files[f]->Flush();
    }
    if (header != nullptr) {
      WriteImage(*files[0], 0, header->Bytes, header->Length);
      if (Durable) files[0]->Flush();
    }
    ++restored;
  }
  return restored;
}

}  // namespace kelvor
