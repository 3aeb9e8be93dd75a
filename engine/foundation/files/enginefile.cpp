// The engine's file handle: registry calls and transfers, failures raised as
// engine errors naming the file.
#include "foundation/files/enginefile.h"

#include <algorithm>
#include <cassert>
#include <utility>
#include <vector>

#include "foundation/base/smallarray.h"
#include "foundation/engine/dataengine.h"
#include "foundation/engine/errorrecord.h"
#include "foundation/engine/errors.h"
#include "foundation/files/filecopy.h"
#include "foundation/files/fileregistry.h"
#include "foundation/os/fewflushes.h"
#include "foundation/os/os.h"

namespace kelvor {

// Obtains a shared file and a handle number from the registry and runs transfers on that pair.
// Opening, creating and adopting all end in TakeHandle, which stores the two in FBaseFile and
// FHandle; a null FBaseFile then stands for closed. Registry and copy calls report failure as a
// negative code that is negated and raised, while Read and Write compare byte counts instead.
// CloseFile clears the pair, so a file has to be opened again before its next transfer.
TEngineFile::TEngineFile(TDataEngine& Engine) : FDataEngine(Engine) {}

TEngineFile::TEngineFile() : TEngineFile(GetDataEngine()) {}

TEngineFile::~TEngineFile() {
  if (FIsOpen) {
    try {
      // The qualified name states what a destructor call does anyway: a subclass part is already
      // gone, so no override of CloseFile can run here.
      TEngineFile::CloseFile();
    } catch (...) {
      // Closing never raises here; nothing may leave a destructor.
    }
  }
}

AnsiString TEngineFile::ProperFileName() const { return FFileName; }

void TEngineFile::RaiseFileError(uint16_t ErrorCode) const {
  // ProperFileName is virtual, so the error carries whatever name the subclass reports, not
  // necessarily FFileName.
  FDataEngine.RaiseError(ErrorCode, TErrorContext().WithTable(ProperFileName()));
}

void TEngineFile::CheckResult(int32_t Result) const {
  // File-layer errors arrive negated: a result of -KELVOR_READERR raises KELVOR_READERR. Zero and
  // positive results pass, since they can be handle numbers.
  if (Result < 0) RaiseFileError(static_cast<uint16_t>(-Result));
}

void TEngineFile::ReleaseHandle(TBaseFile* File, int32_t Handle) {
  // The memory flag comes from the file itself because FInMemory may already describe the file
  // that replaces it.
  if (File != nullptr && Handle > 0)
    FileRegistryOf(FDataEngine).CloseFile(File, File->IsMemory(), Handle);
}

void TEngineFile::TakeHandle(TBaseFile* File, int32_t Result) {
  // Raising before any member changes leaves the earlier handle in place and usable when the new
  // open fails.
  CheckResult(Result);
  // The new pair is installed before the old one is closed. With handle 3 held and Result 5,
  // FHandle becomes 5 and handle 3 then goes back to the registry.
  TBaseFile* const held = std::exchange(FBaseFile, File);
  const int32_t heldHandle = std::exchange(FHandle, Result);
  FIsOpen = true;
  ReleaseHandle(held, heldHandle);
}

void TEngineFile::OpenFile() {
  if (!Exists()) RaiseFileError(KELVOR_OSENOENT);
  // Cleared first so that the attribute of a file opened earlier does not carry over into this
  // open.
  FMarkedReadOnly = false;
  TBaseFile* file = nullptr;
  const int32_t result = FileRegistryOf(FDataEngine)
                             .OpenFile(FFileName, file, FMarkedReadOnly, FReadOnly,
                                       {.IsMemory = FInMemory,
                                        .IsExclusive = FExclusive,
                                        .IsTemporary = FTemporary,
                                        .IsHidden = FHidden});
  TakeHandle(file, result);
}

void TEngineFile::CreateFile() {
  TBaseFile* file = nullptr;
  const int32_t result =
      FileRegistryOf(FDataEngine)
          .CreateFile(FFileName, file,
                      {.IsMemory = FInMemory, .IsTemporary = FTemporary, .IsHidden = FHidden});
  TakeHandle(file, result);
  // Reached only on success, because TakeHandle raises otherwise; a file just created is writable
  // whatever mode was requested before.
  FReadOnly = false;
  FMarkedReadOnly = false;
}

void TEngineFile::AdoptFile(TFileHandle Handle, bool ReadOnly) {
  TBaseFile* file = nullptr;
  const int32_t result = FileRegistryOf(FDataEngine).AdoptFile(FFileName, Handle, ReadOnly, file);
  TakeHandle(file, result);
  // The flags change after TakeHandle, so a refused adoption leaves them alone. FInMemory has to
  // be false because CloseFile passes it to the registry along with the handle.
  FInMemory = false;
  FExclusive = true;
  FReadOnly = ReadOnly;
  FMarkedReadOnly = false;
}

void TEngineFile::CloseFile() {
  // The test makes a second call harmless, which the destructor relies on after an explicit close.
  // The registry's result is dropped, so closing raises no file error.
  if (FHandle > 0 && FBaseFile != nullptr) {
    FileRegistryOf(FDataEngine).CloseFile(FBaseFile, FInMemory, FHandle);
    FBaseFile = nullptr;
    FHandle = 0;
  }
  FIsOpen = false;
}

void TEngineFile::DeleteFile() {
  CheckResult(FileRegistryOf(FDataEngine).DeleteFile(FFileName, FInMemory));
}

void TEngineFile::RenameFile(const AnsiString& NewName) {
  CheckResult(FileRegistryOf(FDataEngine).RenameFile(FFileName, FInMemory, NewName));
  // Changed only once the rename has succeeded; after a failure the object still names the
  // existing file.
  FFileName = NewName;
}

void TEngineFile::CopyToFile(const AnsiString& NewName, uint8_t Compression, void* ClientData,
                             pCopyFileCallback CopyFileCallback, uint16_t ProgressPercent) {
  // This file is the source, so being closed counts as a read error; in CopyFromFile it is the
  // destination and gives a write error.
  if (FBaseFile == nullptr) RaiseFileError(KELVOR_READERR);
  // The namespace is spelled out because the member of the same name hides the free function.
  CheckResult(kelvor::CopyToFile(FileRegistryOf(FDataEngine), *FBaseFile, FHandle, FInMemory,
                                 NewName, Compression, ClientData, CopyFileCallback,
                                 ProgressPercent));
}

void TEngineFile::CopyFromFile(const AnsiString& FromName, void* ClientData,
                               pCopyFileCallback CopyFileCallback, uint16_t ProgressPercent) {
  // Errors of this copy name the file itself, not the table it belongs to.
  const int32_t result =
      FBaseFile == nullptr
          ? -static_cast<int32_t>(KELVOR_WRITEERR)
          : kelvor::CopyFromFile(FileRegistryOf(FDataEngine), *FBaseFile, FHandle, FInMemory,
                                 FromName, ClientData, CopyFileCallback, ProgressPercent);
  if (result < 0)
    FDataEngine.RaiseError(static_cast<uint16_t>(-result), TErrorContext().WithTable(FFileName));
}

void TEngineFile::CopyTo(TEngineFile& EngineFile, uint8_t Compression, void* ClientData,
                         pCopyFileCallback CopyFileCallback, uint16_t ProgressPercent) {
  if (FBaseFile == nullptr) RaiseFileError(KELVOR_READERR);
  // The code tells which side is closed, but the name in the error is this file's in both cases.
  if (EngineFile.FBaseFile == nullptr) RaiseFileError(KELVOR_WRITEERR);
  CheckResult(CopyToHandle(FDataEngine, *FBaseFile, FHandle, *EngineFile.FBaseFile, EngineFile.FHandle,
                           Compression, ClientData, CopyFileCallback, ProgressPercent));
}

void TEngineFile::CopyFrom(TEngineFile& EngineFile, int64_t TotalBytes, void* ClientData,
                           pCopyFileCallback CopyFileCallback, uint16_t ProgressPercent) {
  if (FBaseFile == nullptr) RaiseFileError(KELVOR_WRITEERR);
  if (EngineFile.FBaseFile == nullptr) RaiseFileError(KELVOR_READERR);
  CheckResult(CopyFromHandle(FDataEngine, *FBaseFile, FHandle, *EngineFile.FBaseFile, EngineFile.FHandle,
                             TotalBytes, ClientData, CopyFileCallback, ProgressPercent));
}

void TEngineFile::SkipFrom(TEngineFile& EngineFile, int64_t TotalBytes) {
  // This object need not be open: it lends only its engine and its name for errors, while
  // EngineFile is the one that moves.
  if (EngineFile.FBaseFile == nullptr) RaiseFileError(KELVOR_READERR);
  CheckResult(SkipFromHandle(FDataEngine, *EngineFile.FBaseFile, EngineFile.FHandle, TotalBytes));
}

int32_t TEngineFile::Read(void* Buffer, int32_t NumBytes, bool IgnoreLessBytes) {
  if (FBaseFile == nullptr) RaiseFileError(KELVOR_READERR);
  const int32_t count = FBaseFile->Read(FHandle, Buffer, NumBytes);
  // Asking for 100 bytes and getting 60 raises unless IgnoreLessBytes is set, in which case 60 is
  // returned. A negative count raises either way.
  if (count < 0 || (count != NumBytes && !IgnoreLessBytes)) RaiseFileError(KELVOR_READERR);
  return count;
}

int32_t TEngineFile::ReadAt(int64_t Position, void* Buffer, int32_t NumBytes, bool IgnoreLessBytes) {
  if (FBaseFile == nullptr) RaiseFileError(KELVOR_READERR);
  const int32_t count = FBaseFile->ReadAt(FHandle, Position, Buffer, NumBytes);
  if (count < 0 || (count != NumBytes && !IgnoreLessBytes)) RaiseFileError(KELVOR_READERR);
  return count;
}

int32_t TEngineFile::ReadString(AnsiString& Buffer, bool IgnoreLessBytes) {
  uint8_t length = 0;
  // The length byte is required even with IgnoreLessBytes, so reading at the end of the file
  // raises instead of giving an empty string.
  Read(&length, 1, false);
  Buffer.assign(length, '\0');
  const int32_t count = length == 0 ? 0 : Read(Buffer.data(), length, IgnoreLessBytes);
  // Trims the buffer, sized in advance, to what arrived: a length byte of 10 with 6 bytes left in
  // the file gives 6 characters when IgnoreLessBytes is set.
  Buffer.resize(static_cast<size_t>(std::max(count, 0)));
  return count;
}

void TEngineFile::Write(const void* Buffer, int32_t NumBytes) {
  if (FBaseFile == nullptr) RaiseFileError(KELVOR_WRITEERR);
  // Cleared so that a system error found after a failed write stems from this write and not from
  // an earlier call.
  SetLastOSError(0);
  if (FBaseFile->Write(FHandle, Buffer, NumBytes) != NumBytes) RaiseFileError(NoteWriteFailure());
}

void TEngineFile::WriteString(const AnsiString& Buffer) {
  // The length must fit one byte. A text of 300 characters is cut to 255; without the limit the
  // cast would store 44.
  const auto length = static_cast<uint8_t>(std::min<size_t>(Buffer.size(), 255));
  Write(&length, 1);
  // An empty text must stop at its length byte, because a Write of 0 bytes would end the file at
  // this position.
  if (length > 0) Write(Buffer.data(), length);
}

void TEngineFile::Flush() {
  if (FBaseFile == nullptr) return;
  SetLastOSError(0);
  if (!FBaseFile->Flush(FHandle)) RaiseFileError(NoteWriteFailure());
}

void TEngineFile::FlushTogether(TEngineFile* const* Files, size_t Count) {
  TSmallArray<TFlushItem, kFewFlushes> items(Count);
  // Closed files are skipped, so indexes into items differ from those into Files; owners runs
  // parallel to items. For open A, closed B and open C, a failure at index 1 belongs to C.
  TSmallArray<const TEngineFile*, kFewFlushes> owners(Count);
  for (size_t i = 0; i < Count; ++i) {
    if (Files[i]->FBaseFile == nullptr) continue;
    items.Add({Files[i]->FBaseFile, Files[i]->FHandle});
    owners.Add(Files[i]);
  }
  SetLastOSError(0);
  const size_t failed = kelvor::FlushTogether(items.Data(), items.Count());
  // An index equal to the item count means that no flush failed.
  if (failed < items.Count()) owners[failed]->RaiseFileError(NoteWriteFailure());
}

int64_t TEngineFile::Seek(int64_t Position, int32_t From) {
  if (FBaseFile == nullptr) return 0;
  return FBaseFile->Seek(FHandle, Position, From);
}

int64_t TEngineFile::GetPos() { return Seek(0, SeekFromCurrent); }

int64_t TEngineFile::GetSize() {
  // The size is found by moving to the end and back, so the position must be noted first. While
  // closed, each Seek gives 0 and so does the size.
  const int64_t position = GetPos();
  const int64_t size = Seek(0, SeekFromEnd);
  // A position the file reported is never refused.
  [[maybe_unused]] const int64_t restored = Seek(position, SeekFromStart);
  assert(restored == position);
  return size;
}

bool TEngineFile::LockRegion(int64_t Offset, int64_t LockLength, bool LockIt) {
  if (FBaseFile == nullptr) return false;
  // No handle number is passed: the range is locked on the shared file, not on this handle.
  return LockIt ? FBaseFile->Lock(Offset, LockLength) : FBaseFile->Unlock(Offset, LockLength);
}

bool TEngineFile::Exists() {
  return FileRegistryOf(FDataEngine).FileExists(FFileName, FInMemory, FHidden);
}

void TEngineFile::LockFile() {
  // Locking and unlocking each test FBaseFile afresh, so opening or closing between the two would
  // leave them unpaired.
  if (FBaseFile != nullptr) FBaseFile->LockFileSection();
}

void TEngineFile::UnlockFile() {
  if (FBaseFile != nullptr) FBaseFile->UnlockFileSection();
}

}  // namespace kelvor
