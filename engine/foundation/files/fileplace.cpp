// A whole file's place: its folder held open, its file made, replaced,
// removed and read through that folder (see fileplace.h).
#include "foundation/files/fileplace.h"

#include <optional>

#include "foundation/engine/dataengine.h"
#include "foundation/engine/errorrecord.h"
#include "foundation/files/enginefile.h"
#include "foundation/files/fileregistry.h"
#include "foundation/text/stringroutines.h"

namespace kelvor {

namespace {

// Splits a name after its last delimiter.
void SplitAtLastDelimiter(const AnsiString& Name, AnsiString& Folder, AnsiString& Entry) {
  // Folder and Entry joined always give Name back, which NameOf relies on: "bak/x.dat" gives
  // "bak/" and "x.dat". A name ending in a delimiter gives an empty Entry, which CheckHeld later
  // turns down.
  const size_t slash = Name.find_last_of("/\\");
  Folder = slash == AnsiString::npos ? AnsiString() : Name.substr(0, slash + 1);
  Entry = slash == AnsiString::npos ? Name : Name.substr(slash + 1);
}

}  // namespace

TFilePlace TFilePlace::OfPath(const AnsiString& Path) {
  TFilePlace place;
  place.FName = Path;
  place.FFollowLink = true;
  SplitAtLastDelimiter(Path, place.FNamedFolder, place.FEntry);
  // No engine is at hand to raise with, so the error number is kept and CheckHeld raises it at the
  // first operation.
  if (!place.FFolder.Open(place.FNamedFolder)) place.FFolderError = LastOSError();
  return place;
}

TFilePlace TFilePlace::Inside(const AnsiString& Folder, const AnsiString& Name) {
  TFilePlace place;
  const std::optional<AnsiString> path = PathInsideFolder(Folder, Name);
  if (!path) {
    place.FName = Name;
    place.FRefused = true;
    return place;
  }
  place.FName = *path;
  SplitAtLastDelimiter(*path, place.FNamedFolder, place.FEntry);
  AnsiString relativeFolder, entry;
  SplitAtLastDelimiter(BackslashPath(Name), relativeFolder, entry);
  THeldFolder base;
  // The rest of Name is opened starting from the held base, not through the joined path. For
  // "sub\x.bak" that is "sub\" below Folder, while FEntry is "x.bak".
  if (!base.Open(Folder) || !place.FFolder.OpenBelow(base, relativeFolder)) {
    // Nothing there to judge: the first operation fails with the reason.
    place.FFolderError = LastOSError();
    return place;
  }
  place.FRefused = !place.FFolder.LiesInside(base) || place.FFolder.EntryIsLink(place.FEntry);
  return place;
}

AnsiString TFilePlace::NameOf(const AnsiString& Entry) const { return FNamedFolder + Entry; }

void TFilePlace::RaiseOSError(TDataEngine& Engine) const {
  Engine.RaiseError(static_cast<uint16_t>(NoteOSError()), TErrorContext().WithTable(FName));
}

void TFilePlace::CheckHeld(TDataEngine& Engine) const {
  // Refusal is tested first: a place refused for its name never opened a folder and has no error
  // number in FFolderError to report.
  if (FRefused) {
    SetLastOSError(oserr::AccessDenied);
    RaiseOSError(Engine);
  }
  if (!FFolder.IsOpen()) {
    SetLastOSError(FFolderError);
    RaiseOSError(Engine);
  }
  // A name that ends in a delimiter names no file (123).
  if (FFolder.EntryName(FEntry).empty()) RaiseOSError(Engine);
}

void TFilePlace::OpenForReading(TEngineFile& File) const {
  TDataEngine& engine = File.DataEngine();
  CheckHeld(engine);
  const TFileHandle handle = FFolder.OpenForReading(FEntry, FFollowLink);
  if (handle == InvalidFileHandle) RaiseOSError(engine);
  File.SetFileName(FName);
  File.AdoptFile(handle, true);
}

AnsiString TFilePlace::CreateBeside(TEngineFile& File, const AnsiString& Extension) const {
  TDataEngine& engine = File.DataEngine();
  CheckHeld(engine);
  // The creation itself is the test for a free name, so there is no gap between test and use. Only
  // "already exists" moves on to the next counter; another error would come back for each name.
  for (uint32_t counter = 0;; ++counter) {
    const AnsiString entry = TempFileNameCandidate(AnsiString(), CurrentThreadID(), counter, Extension);
    const TFileHandle handle = FFolder.CreateNewFile(entry);
    if (handle == InvalidFileHandle) {
      if (LastOSError() == oserr::AlreadyExists) continue;
      RaiseOSError(engine);
    }
    File.SetFileName(NameOf(entry));
    try {
      File.AdoptFile(handle, false);
    } catch (...) {
      // The caller has not received the name yet, so nobody else could remove the new file.
      Remove(entry);
      throw;
    }
    return entry;
  }
}

void TFilePlace::ReplaceWith(TDataEngine& Engine, const AnsiString& Entry) const {
  CheckHeld(Engine);
  if (!FFolder.ReplaceFile(Entry, FEntry)) RaiseOSError(Engine);
}

// Tests the state itself instead of calling CheckHeld, which raises; that keeps it usable inside a
// catch block, as in CreateBeside.
bool TFilePlace::Remove(const AnsiString& Entry) const noexcept {
  return !FRefused && FFolder.IsOpen() && FFolder.RemoveFile(Entry);
}

}  // namespace kelvor
