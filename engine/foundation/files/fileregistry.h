// The engine's file registries: exactly one shared file object per file name,
// disk files in one registry and memory files in another, each sorted by name
// (compared without regard to case) and guarded by its own section. Every open,
// create, close, rename and delete of an engine file goes through here, so that
// all handles on one name share one object, and a file in use can be neither
// deleted, re-created nor renamed.
//
// Results follow the file layer: a handle number (> 0) or 0 on success, the
// negated engine code on failure: -KELVOR_OSENOENT (not there / not registered), -KELVOR_OSEACCES
// (in use, exists, access denied) or the negated code of the system error.
//
// Lock order: a registry's section is taken before any shared file's section,
// never the other way round; no operation holds both registries.
//
// The registry is a part of the engine object (FileRegistryOf): made on first
// use, freed with the engine, closing the files still registered.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

#include "foundation/base/codepage.h"
#include "foundation/engine/dataengine.h"
#include "foundation/files/sharedfile.h"

namespace kelvor {

// One sorted list of shared files of one kind.
class TFileList {
 public:
  TFileList() = default;
  TFileList(const TFileList&) = delete;
  TFileList& operator=(const TFileList&) = delete;

  std::recursive_mutex& Section() { return FSection; }
  // Binary search by name; IndexPos is the entry, or the insert position.
  // Called under the section.
  bool Find(const AnsiString& Value, size_t& IndexPos) const;
  // The entry of an object, found by identity (a stale pointer is never followed).
  bool IndexOf(const TBaseFile* File, size_t& IndexPos) const;
  TBaseFile* At(size_t Index) const { return FFiles[Index].get(); }
  size_t Count() const { return FFiles.size(); }
  void Insert(size_t Index, std::unique_ptr<TBaseFile> File);
  std::unique_ptr<TBaseFile> Remove(size_t Index);

 private:
  std::vector<std::unique_ptr<TBaseFile>> FFiles;
  // Guards FFiles and the use counts of the files on it. Recursive: the
  // creation of a temporary file and of a memory lock file hold it around
  // the registry's own calls (FileExists, CreateFile, CloseFile), which take
  // it again.
  std::recursive_mutex FSection;
};

// The order of file names: upper-cased, '\' taken as '/', byte order.
int CompareFileNames(const AnsiString& A, const AnsiString& B);

// A temporary file name: TempDirectory with a trailing '/', the first five digits
// of the thread id's absolute value, Counter, Extension.
AnsiString TempFileNameCandidate(const AnsiString& TempDirectory, int64_t ThreadID,
                                 uint32_t Counter, const AnsiString& Extension);

// How TFileRegistry::CreateFile makes a file.
struct TFileCreateOptions {
  // The file lives in the engine's memory, not on disk.
  bool IsMemory = false;
  // The file is deleted and unregistered when its last handle closes.
  bool IsTemporary = false;
  // A hidden file (kept as the file's attribute; a disk file's name is
  // unaffected).
  bool IsHidden = false;
};

// How TFileRegistry::OpenFile opens a file.
struct TFileOpenOptions {
  bool IsMemory = false;
  // No other handle may share the file while this one is open.
  bool IsExclusive = false;
  bool IsTemporary = false;
  bool IsHidden = false;
};

// Which files TFileRegistry::GetFileNames lists and how it writes their names.
struct TFileNameOptions {
  // The memory files; otherwise those on disk.
  bool IsMemory = false;
  // Memory files' names keep their folder (with its trailing '/').
  bool IncludePath = false;
  // The names keep their extensions.
  bool IncludeExtensions = false;
};

class TFileRegistry : public TEnginePart {
 public:
  explicit TFileRegistry(TDataEngine& Engine);
  ~TFileRegistry() override;
  TFileRegistry(const TFileRegistry&) = delete;
  TFileRegistry& operator=(const TFileRegistry&) = delete;

  // The registry of one kind (its section guards every look-up).
  TFileList& List(bool IsMemory) { return IsMemory ? FMemoryFileList : FPhysicalFileList; }

  // Binary search; the caller holds the registry's section.
  bool FindFile(const AnsiString& Value, bool IsMemory, size_t& IndexPos);
  // Memory: registered. Disk: registered, or a plain file of that name exists.
  bool FileExists(const AnsiString& Value, bool IsMemory, bool IsHidden);
  // Clears List and adds the names matching DirMask (plain wildcards, ignoring case).
  // Disk: names without path, with extensions when IncludeExtensions. Memory:
  // with the folder (and its trailing '/') when IncludePath.
  void GetFileNames(const AnsiString& DirMask, std::vector<AnsiString>& List,
                    const TFileNameOptions& Options);
  // TempDirectory + '/' + the first five digits of the thread id + a counter
  // from 0 + Extension: the first such name that does not exist.
  AnsiString GetTempFileName(const AnsiString& TempDirectory, const AnsiString& Extension,
                             bool IsMemory, bool IsHidden);
  // Creates a new temporary file under a name made as GetTempFileName makes it,
  // taking the next name whenever one turns out to exist at creation (a disk
  // temporary file never replaces a file). Name receives the name.
  int32_t CreateTempFile(const AnsiString& TempDirectory, const AnsiString& Extension,
                         bool IsMemory, bool IsHidden, AnsiString& Name, TBaseFile*& NewFile);

  // Creates (or empties) a file, always exclusive. -KELVOR_OSEACCES while it is in use
  // (NewFile is then the object in use).
  int32_t CreateFile(const AnsiString& Value, TBaseFile*& NewFile, const TFileCreateOptions& Options);
  // Registers under Value a disk file that the caller opened itself (a file
  // below a held folder), as OpenFile registers one it opens: exclusively,
  // read-only with IsReadOnly. Handle passes to the shared file, also on
  // failure (it is then closed); -KELVOR_OSEACCES while Value is in use.
  int32_t AdoptFile(const AnsiString& Value, TFileHandle Handle, bool IsReadOnly, TBaseFile*& NewFile);
  // Opens a handle. -KELVOR_OSEACCES when the file is in use and it or the request is
  // exclusive. IsReadOnly is the request before and the handle's mode after;
  // a further handle on a file opened read-only is read-only too.
  int32_t OpenFile(const AnsiString& Value, TBaseFile*& NewFile, bool& IsMarkedReadOnly, bool& IsReadOnly,
                   const TFileOpenOptions& Options);
  // Closes a handle. After the last one a temporary file is deleted and
  // unregistered, a disk file unregistered; a memory file keeps its contents.
  int32_t CloseFile(TBaseFile* ExistingFile, bool IsMemory, int32_t FileHandle);
  // Refused (-KELVOR_OSEACCES) while the file is in use or NewName is registered.
  int32_t RenameFile(const AnsiString& Value, bool IsMemory, const AnsiString& NewName);
  // Refused (-KELVOR_OSEACCES) while the file is in use.
  int32_t DeleteFile(const AnsiString& Value, bool IsMemory);

  TDataEngine& DataEngine() const { return FDataEngine; }

 private:
  std::unique_ptr<TBaseFile> NewSharedFile(bool IsMemory, const AnsiString& Name);
  // Enters a new shared file at Pos of List once its first open or create
  // gave Result (nothing is entered for a failure); NewFile names what was
  // entered. Called under the list's section; returns Result.
  static int32_t Register(TFileList& List, size_t Pos, std::unique_ptr<TBaseFile> File, int32_t Result,
                          TBaseFile*& NewFile);

  TDataEngine& FDataEngine;
  TFileList FPhysicalFileList;
  TFileList FMemoryFileList;
};

// The engine's registries: one shared file per name.
inline TFileRegistry& FileRegistryOf(TDataEngine& Engine) { return Engine.Part<TFileRegistry>(); }

}  // namespace kelvor
