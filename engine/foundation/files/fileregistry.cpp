// The engine's disk-file and memory-file registries.
#include "foundation/files/fileregistry.h"

#include <algorithm>
#include <cstdlib>
#include <string>

#include "foundation/base/sortedsearch.h"
#include "foundation/engine/dataengine.h"
#include "foundation/engine/errors.h"
#include "foundation/os/os.h"
#include "foundation/text/textlib.h"

namespace kelvor {

namespace {

// The form names are compared in: upper case, '\' taken as '/'. Keys compare
// byte by byte: a collation would make names equal that the file system keeps
// apart (ignorable characters), and two files would share one object.
AnsiString FileNameKey(const AnsiString& Name) {
  AnsiString key = AnsiUpperCase(Name);
  std::replace(key.begin(), key.end(), '\\', '/');
  return key;
}

// Splits a name into folder (with its trailing '/', may be empty), base name
// and extension (with its dot, may be empty).
void SplitName(const AnsiString& Name, AnsiString& Folder, AnsiString& Base, AnsiString& Ext) {
  const size_t slash = Name.find_last_of("/\\");
  const size_t nameStart = slash == AnsiString::npos ? 0 : slash + 1;
  Folder = Name.substr(0, nameStart);
  if (!Folder.empty()) Folder.back() = PathDelimiter;
  const size_t dot = Name.find_last_of('.');
  // A dot before the last delimiter belongs to a folder. In "dir.d/orders" the name starts at 6
  // and the dot is at 3, so the extension is empty. A name such as ".cfg" is all extension, with
  // an empty base.
  const size_t extStart = (dot == AnsiString::npos || dot < nameStart) ? Name.size() : dot;
  Base = Name.substr(nameStart, extStart - nameStart);
  Ext = Name.substr(extStart);
}

}  // namespace

// Orders names by the same key as TFileList, so 0 here means that both names lead to the same
// registered object.
int CompareFileNames(const AnsiString& A, const AnsiString& B) {
  return FileNameKey(A).compare(FileNameKey(B));
}

// ---------------------------------------------------------------------------
// TFileList
// ---------------------------------------------------------------------------

bool TFileList::Find(const AnsiString& Value, size_t& IndexPos) const {
  // The list must be sorted by this key. On a miss IndexPos is the place where Value belongs, and
  // callers pass it straight to Insert; it holds only while the list's section stays taken.
  const AnsiString key = FileNameKey(Value);
  return SortedSearch(
      0, FFiles.size(), [&](size_t I) { return FileNameKey(FFiles[I]->FileName()).compare(key); }, IndexPos, false);
}

// Compares addresses and never reads through File, so CloseFile can use it to check a pointer
// before touching the object. IndexPos is left as it was on a miss.
bool TFileList::IndexOf(const TBaseFile* File, size_t& IndexPos) const {
  for (size_t i = 0; i < FFiles.size(); ++i)
    if (FFiles[i].get() == File) {
      IndexPos = i;
      return true;
    }
  return false;
}

// Does not check the order: Index must come from a Find that missed, with no change to the list
// since.
void TFileList::Insert(size_t Index, std::unique_ptr<TBaseFile> File) {
  FFiles.insert(FFiles.begin() + static_cast<std::ptrdiff_t>(Index), std::move(File));
}

// Ownership passes to the caller, so ignoring the result destroys the file object. Every index
// behind Index moves down by one.
std::unique_ptr<TBaseFile> TFileList::Remove(size_t Index) {
  std::unique_ptr<TBaseFile> file = std::move(FFiles[Index]);
  FFiles.erase(FFiles.begin() + static_cast<std::ptrdiff_t>(Index));
  return file;
}

// ---------------------------------------------------------------------------
// TFileRegistry
// ---------------------------------------------------------------------------

TFileRegistry::TFileRegistry(TDataEngine& Engine) : FDataEngine(Engine) {}

TFileRegistry::~TFileRegistry() = default;

std::unique_ptr<TBaseFile> TFileRegistry::NewSharedFile(bool IsMemory, const AnsiString& Name) {
  std::unique_ptr<TBaseFile> file;
  if (IsMemory)
    file = std::make_unique<TMemoryFile>();
  else
    file = std::make_unique<TPhysicalFile>();
  file->SetFileName(Name);
  return file;
}

// Takes over a file that was already created, opened or adopted with the given Result. On a
// negative Result the object is destroyed on return and the list stays unchanged, so a failed file
// is never found by name.
int32_t TFileRegistry::Register(TFileList& List, size_t Pos, std::unique_ptr<TBaseFile> File, int32_t Result,
                                TBaseFile*& NewFile) {
  if (Result < 0) {
    NewFile = nullptr;
    return Result;
  }
  NewFile = File.get();
  List.Insert(Pos, std::move(File));
  return Result;
}

// Unlike FileExists this does not take the section: the caller must hold it for as long as it uses
// IndexPos.
bool TFileRegistry::FindFile(const AnsiString& Value, bool IsMemory, size_t& IndexPos) {
  return List(IsMemory).Find(Value, IndexPos);
}

// A registered file counts as existing even when no handle is open on it, which is the normal
// state of a closed memory file. Only disk names are then looked up on the disk as well.
bool TFileRegistry::FileExists(const AnsiString& Value, bool IsMemory, bool /*IsHidden*/) {
  TFileList& list = List(IsMemory);
  std::lock_guard guard(list.Section());
  size_t pos = 0;
  if (list.Find(Value, pos)) return true;
  return !IsMemory && FileIsPresent(Value);
}

void TFileRegistry::GetFileNames(const AnsiString& DirMask, std::vector<AnsiString>& List,
                                 const TFileNameOptions& Options) {
  List.clear();
  if (!Options.IsMemory) {
    ListMatchingFiles(List, DirMask, Options.IncludeExtensions);
    return;
  }
  // The parameter List hides the member function of that name, hence this->.
  TFileList& list = this->List(true);
  std::lock_guard guard(list.Section());
  const AnsiString mask = FileNameKey(DirMask);
  for (size_t i = 0; i < list.Count(); ++i) {
    const AnsiString& name = list.At(i)->FileName();
    if (!MatchWildcard(FileNameKey(name), mask, false, false)) continue;
    AnsiString folder, base, ext;
    SplitName(name, folder, base, ext);
    List.push_back((Options.IncludePath ? folder : AnsiString()) + base +
                   (Options.IncludeExtensions ? ext : AnsiString()));
  }
}

// Gives a candidate only, not a unique name: thread 1234567 with counter 3 and thread 1234 with
// counter 53 both give "123453". Callers must therefore test the name or create it exclusively. An
// empty TempDirectory adds no delimiter, so the result is a bare entry name, as TFilePlace needs
// it.
AnsiString TempFileNameCandidate(const AnsiString& TempDirectory, int64_t ThreadID,
                                 uint32_t Counter, const AnsiString& Extension) {
  AnsiString name = TempDirectory;
  if (!name.empty() && name.back() != '/' && name.back() != '\\') name += PathDelimiter;
  const std::string id = std::to_string(ThreadID < 0 ? -ThreadID : ThreadID);
  return name + id.substr(0, 5) + std::to_string(Counter) + Extension;
}

// The name is free only at the moment of the test, and nothing reserves it. CreateTempFile is the
// way to get the name and the file together.
AnsiString TFileRegistry::GetTempFileName(const AnsiString& TempDirectory,
                                          const AnsiString& Extension, bool IsMemory,
                                          bool IsHidden) {
  for (uint32_t counter = 0;; ++counter) {
    AnsiString name = TempFileNameCandidate(TempDirectory, CurrentThreadID(), counter, Extension);
    if (!FileExists(name, IsMemory, IsHidden)) return name;
  }
}

// The section is held over the whole search, so no other thread can register the name between
// FileExists and CreateFile. Both take the same section again, so it has to allow re-entry by its
// own thread.
int32_t TFileRegistry::CreateTempFile(const AnsiString& TempDirectory, const AnsiString& Extension,
                                      bool IsMemory, bool IsHidden, AnsiString& Name,
                                      TBaseFile*& NewFile) {
  // Another process may take a name between the test and the creation: the
  // exclusive creation then fails as "exists" and the next name is tried.
  std::lock_guard guard(List(IsMemory).Section());
  for (uint32_t counter = 0;; ++counter) {
    Name = TempFileNameCandidate(TempDirectory, CurrentThreadID(), counter, Extension);
    if (FileExists(Name, IsMemory, IsHidden)) continue;
    const int32_t result =
        CreateFile(Name, NewFile, {.IsMemory = IsMemory, .IsTemporary = true, .IsHidden = IsHidden});
    // The engine code alone is not enough to decide on a retry: access refused for another reason
    // would fail for each name and the loop would not end. The OS error must be read before
    // another call can change it.
    if (result != -KELVOR_OSEACCES || LastOSError() != oserr::AlreadyExists) return result;
  }
}

int32_t TFileRegistry::CreateFile(const AnsiString& Value, TBaseFile*& NewFile,
                                  const TFileCreateOptions& Options) {
  TFileList& list = List(Options.IsMemory);
  std::lock_guard guard(list.Section());
  size_t pos = 0;
  if (list.Find(Value, pos)) {
    TBaseFile* file = list.At(pos);
    // Set even when the call is refused below, so callers must go by the result and not by
    // NewFile.
    NewFile = file;
    if (file->UseCount() > 0) return -KELVOR_OSEACCES;
    // The object may still carry the settings of its last use, as a closed memory file stays
    // registered, so each one is set anew. The object also stays in the list when CreateNew fails.
    file->SetExclusive(true);
    file->SetTemporary(Options.IsTemporary);
    file->SetHidden(Options.IsHidden);
    file->SetReadOnly(false);
    return file->CreateNew();
  }
  std::unique_ptr<TBaseFile> file = NewSharedFile(Options.IsMemory, Value);
  file->SetExclusive(true);
  file->SetTemporary(Options.IsTemporary);
  file->SetHidden(Options.IsHidden);
  const int32_t result = file->CreateNew();
  return Register(list, pos, std::move(file), result, NewFile);
}

int32_t TFileRegistry::AdoptFile(const AnsiString& Value, TFileHandle Handle, bool IsReadOnly,
                                 TBaseFile*& NewFile) {
  // The handle gets an owner before the first return, so that it is not left without one when the
  // name turns out to be in use.
  TFile handle(Handle);
  TFileList& list = List(false);
  std::lock_guard guard(list.Section());
  size_t pos = 0;
  if (list.Find(Value, pos)) {
    NewFile = list.At(pos);
    if (NewFile->UseCount() > 0) return -KELVOR_OSEACCES;
    // The cast holds because the registry puts only TPhysicalFile objects into the disk list.
    return static_cast<TPhysicalFile*>(NewFile)->Adopt(std::move(handle), IsReadOnly);
  }
  auto file = std::make_unique<TPhysicalFile>();
  file->SetFileName(Value);
  const int32_t result = file->Adopt(std::move(handle), IsReadOnly);
  return Register(list, pos, std::move(file), result, NewFile);
}

// IsReadOnly goes in as the access wanted and comes out as the access obtained. Both flags are
// written only on success; after an error they keep the caller's values.
int32_t TFileRegistry::OpenFile(const AnsiString& Value, TBaseFile*& NewFile, bool& IsMarkedReadOnly,
                                bool& IsReadOnly, const TFileOpenOptions& Options) {
  TFileList& list = List(Options.IsMemory);
  std::lock_guard guard(list.Section());
  size_t pos = 0;
  int32_t result = 0;
  TBaseFile* file = nullptr;
  if (list.Find(Value, pos)) {
    file = list.At(pos);
    NewFile = file;
    if (file->UseCount() > 0) {
      // Exclusive use works both ways: neither can a second handle join an exclusive file, nor can
      // an exclusive request join a file in use.
      if (file->Exclusive() || Options.IsExclusive) return -KELVOR_OSEACCES;
      // A further handle shares the object as it was opened: it never gets
      // write access that the first open did not get.
      result = file->Open();
      if (result < 0) return result;
      IsMarkedReadOnly = file->MarkedReadOnly();
      // The stricter side wins: a caller that asked for read-only access stays read-only even when
      // the shared object is writable.
      IsReadOnly = file->ReadOnly() || IsReadOnly;
      return result;
    }
    file->SetExclusive(Options.IsExclusive);
    file->SetTemporary(Options.IsTemporary);
    file->SetHidden(Options.IsHidden);
    file->SetReadOnly(IsReadOnly);
    result = file->Open();
    if (result < 0) return result;
  } else {
    // A memory file exists only as its entry in the list, so a miss means that there is no such
    // file.
    if (Options.IsMemory) {
      NewFile = nullptr;
      return -KELVOR_OSENOENT;
    }
    std::unique_ptr<TBaseFile> created = NewSharedFile(false, Value);
    created->SetExclusive(Options.IsExclusive);
    created->SetTemporary(Options.IsTemporary);
    created->SetHidden(Options.IsHidden);
    created->SetReadOnly(IsReadOnly);
    result = created->Open();
    // The object has been moved from here on, so it is reached through NewFile, which Register
    // set.
    if (Register(list, pos, std::move(created), result, NewFile) < 0) return result;
    file = NewFile;
  }
  IsMarkedReadOnly = file->MarkedReadOnly();
  IsReadOnly = file->ReadOnly();
  return result;
}

int32_t TFileRegistry::CloseFile(TBaseFile* ExistingFile, bool IsMemory, int32_t FileHandle) {
  TFileList& list = List(IsMemory);
  std::lock_guard guard(list.Section());
  size_t pos = 0;
  // The list is searched first, so that UseCount is read only from an object the registry still
  // owns.
  if (!list.IndexOf(ExistingFile, pos) || ExistingFile->UseCount() == 0)
    return -KELVOR_OSENOENT;
  ExistingFile->Close(FileHandle);
  if (ExistingFile->UseCount() > 0) return 0;
  // After the last close a temporary file is deleted along with its object, and a disk file loses
  // only its object. Any other memory file stays registered, because the object is its content.
  // Where Remove is called the object is destroyed, so ExistingFile must not be used afterwards.
  if (ExistingFile->Temporary()) {
    ExistingFile->Delete();
    list.Remove(pos);
  } else if (!IsMemory) {
    list.Remove(pos);
  }
  return 0;
}

int32_t TFileRegistry::RenameFile(const AnsiString& Value, bool IsMemory,
                                  const AnsiString& NewName) {
  TFileList& list = List(IsMemory);
  std::lock_guard guard(list.Section());
  size_t pos = 0;
  size_t newPos = 0;
  const bool found = list.Find(Value, pos);
  // A name registered under NewName is in the way, unless it is this very file
  // (a change of case only).
  if (list.Find(NewName, newPos) && !(found && newPos == pos)) return -KELVOR_OSEACCES;
  if (found) {
    TBaseFile* file = list.At(pos);
    if (file->UseCount() > 0) return -KELVOR_OSEACCES;
    const int32_t result = file->Rename(NewName);
    if (result < 0) return result;
    std::unique_ptr<TBaseFile> moved = list.Remove(pos);
    // Looked up again because the removal shifted the indices. With a.dat, c.dat and e.dat,
    // renaming a.dat to d.dat first finds place 2; once a.dat is out, the right place is 1.
    list.Find(NewName, newPos);
    list.Insert(newPos, std::move(moved));
    return 0;
  }
  if (IsMemory) return -KELVOR_OSENOENT;
  // A disk file that is not registered is renamed through a passing object that never enters the
  // list. The section is still held, so no thread can open either name through this registry
  // meanwhile.
  TPhysicalFile transient;
  transient.SetFileName(Value);
  return transient.Rename(NewName);
}

int32_t TFileRegistry::DeleteFile(const AnsiString& Value, bool IsMemory) {
  TFileList& list = List(IsMemory);
  std::lock_guard guard(list.Section());
  size_t pos = 0;
  if (list.Find(Value, pos)) {
    TBaseFile* file = list.At(pos);
    if (file->UseCount() > 0) return -KELVOR_OSEACCES;
    // The object leaves the list only after the deletion worked; on failure the file stays
    // registered and can still be found.
    const int32_t result = file->Delete();
    if (result < 0) return result;
    list.Remove(pos);
    return 0;
  }
  if (IsMemory) return -KELVOR_OSENOENT;
  TPhysicalFile transient;
  transient.SetFileName(Value);
  return transient.Delete();
}

}  // namespace kelvor
