// The engine's operating-system layer: the only place that calls the system.
// Files by handle with 64-bit positions and non-blocking byte-range locks that
// behave as the engine's lock protocol expects (exclusive, never merged, refused
// even within one process), share modes, files by name with case-insensitive
// resolution, events, tick counts, clocks, GUIDs and the
// facts of the machine. Nothing here raises an engine error: every routine
// reports failure by its result and leaves the reason, as a Windows error number
// (the numbers the engine's messages quote), for LastOSError on this thread.
//
// Names arrive as engine text (Windows-1252) and cross to UTF-8 only in here.
// The path delimiter is '/'; a '\' in a name is taken as '/'. Names resolve
// without regard to case: the exact name when it exists, else the single entry
// of the folder that matches it ignoring case; new files get the case given.
//
// Tests reach the layer's clock, sleeps and file transfers through TOSHooks.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "foundation/base/codepage.h"
#include "foundation/base/memory.h"

namespace kelvor {

// ---------------------------------------------------------------------------
// Errors
// ---------------------------------------------------------------------------

// Windows error numbers the layer reports (the subset the engine's messages use).
namespace oserr {
inline constexpr int32_t FileNotFound = 2;
inline constexpr int32_t PathNotFound = 3;
inline constexpr int32_t TooManyOpenFiles = 4;
inline constexpr int32_t AccessDenied = 5;
inline constexpr int32_t InvalidHandle = 6;
inline constexpr int32_t NotEnoughMemory = 8;
inline constexpr int32_t NotSameDevice = 17;
inline constexpr int32_t GeneralFailure = 31;
inline constexpr int32_t SharingViolation = 32;
inline constexpr int32_t InvalidParameter = 87;
inline constexpr int32_t DiskFull = 112;
inline constexpr int32_t InvalidName = 123;
inline constexpr int32_t NegativeSeek = 131;
inline constexpr int32_t NotLocked = 158;
inline constexpr int32_t AlreadyExists = 183;
inline constexpr int32_t FileNameTooLong = 206;
inline constexpr int32_t IoDevice = 1117;
}  // namespace oserr

// The calling thread's last system error as a Windows error number.
int32_t LastOSError();
// Sets it (the layer itself, the socket layer and tests).
void SetLastOSError(int32_t Error);
// The calling thread's last system error mapped to the engine's error code:
// 2, 3 -> KELVOR_OSENOENT; 4 -> KELVOR_OSEMFILE; 5, 32, 65, 183 ->
// KELVOR_OSEACCES; 6 -> KELVOR_OSEBADF; 8, 14 -> KELVOR_OSENOMEM; 15 ->
// KELVOR_OSENODEV; 17 -> KELVOR_OSENOTSAM; any other -> KELVOR_OSUNKNOWN.
int32_t LastOSErrorCode();
// The same map for a given number.
int32_t EngineCodeOfOSError(int32_t Error);
// The Windows error number that stands for a POSIX errno value.
int32_t OSErrorOfErrno(int ErrnoValue);

// ---------------------------------------------------------------------------
// Test seam
// ---------------------------------------------------------------------------

enum class TFileTransfer { Read, Write, Flush, Unlock };

// What a fault hook decides for one read, write, flush or byte-range unlock:
// with Error not 0 the operation fails with that Windows error number (an
// unlock that fails leaves the range locked); otherwise at most MaxCount bytes
// move (-1: all that were asked for), so a test can make a transfer come back
// short. A flush is offered with the handle's position and a count of 0, an
// unlock with the range's first byte and a count of 0.
struct TFileFault {
  int32_t Error = 0;
  int32_t MaxCount = -1;
};

// The changes of a file's name a fault hook is offered, before they happen.
enum class TNameChange { Rename, Remove };

// Replacements the layer consults instead of the system; an empty member means
// the system's own behaviour. Installed process-wide; tests use TOSHooksScope.
struct TOSHooks {
  std::function<uint32_t()> TickCount{};                // CurrentTickCount
  std::function<void(uint32_t Milliseconds)> Sleep{};  // SleepMilliseconds
  std::function<TFileFault(TFileTransfer Transfer, int32_t Handle, int64_t Position,
                           int32_t Count)>
      FileFault{};  // Read/Write/FlushFileHandle, UnlockFileRange
  // A Windows error number makes the rename or removal of `Name` fail with it
  // (nothing changes); 0 lets it happen.
  std::function<int32_t(TNameChange Change, const AnsiString& Name)> NameFault{};  // RenameFilePath, RemoveFile
  // True makes the handle's file count as not local, whatever its file
  // system (asked at each call, before the answer kept with the handle).
  std::function<bool(int32_t Handle)> RemoteFile{};  // FileHandleIsLocal
};

void SetOSHooks(TOSHooks Hooks);
void ClearOSHooks();

// Installs hooks for its lifetime and restores the system's behaviour after.
class TOSHooksScope {
 public:
  explicit TOSHooksScope(TOSHooks Hooks) { SetOSHooks(std::move(Hooks)); }
  ~TOSHooksScope() { ClearOSHooks(); }
  TOSHooksScope(const TOSHooksScope&) = delete;
  TOSHooksScope& operator=(const TOSHooksScope&) = delete;
};

// ---------------------------------------------------------------------------
// Synchronisation
// ---------------------------------------------------------------------------

// An auto-reset event, initially not signalled.
struct TEvent;
using TEventHandle = TEvent*;

inline constexpr uint32_t InfiniteWait = 0xFFFFFFFFu;

enum : int32_t {
  WaitAbandoned = 0,
  WaitSignalled = 1,
  WaitTimedOut = 2,
  WaitFailed = 3,
};

TEventHandle NewEvent();
// Sets the event: one wait returns WaitSignalled and resets it.
void SignalEvent(TEventHandle Event);
// Waits up to `Milliseconds` (InfiniteWait: without end). WaitSignalled,
// WaitTimedOut, or WaitFailed for a nullptr event.
int32_t WaitForEvent(TEventHandle Event, uint32_t Milliseconds);
// Closes the event and sets the reference to nullptr (nullptr stays nullptr).
void CloseAndNilHandle(TEventHandle& Event);

// Suspends the calling thread (through the Sleep hook when one is installed).
void SleepMilliseconds(uint32_t Milliseconds);

// ---------------------------------------------------------------------------
// Locale and language identifiers
// ---------------------------------------------------------------------------

constexpr uint32_t MakeLocaleID(uint16_t LanguageID, uint16_t SortID) {
  return (static_cast<uint32_t>(SortID) << 16) | LanguageID;
}
constexpr uint16_t MakeLanguageID(uint8_t PrimaryLanguage, uint8_t SubLanguage) {
  return static_cast<uint16_t>((static_cast<uint32_t>(SubLanguage) << 10) | PrimaryLanguage);
}
constexpr uint16_t PrimaryLanguageOf(uint16_t LanguageID) { return LanguageID & 0x3FF; }
constexpr uint16_t SubLanguageOf(uint16_t LanguageID) { return LanguageID >> 10; }

// True for the locales the engine can collate under.
bool IsInstalledLocale(uint32_t LocaleID);

// ---------------------------------------------------------------------------
// Names, folders, process, machine
// ---------------------------------------------------------------------------

// The path delimiter ("/": the original platform's backslash stands for it).
inline const AnsiString& BackslashString() { static const AnsiString s = "/"; return s; }
// The alternative delimiter, taken as the path delimiter wherever it arrives.
inline const AnsiString& SlashString() { static const AnsiString s = "\\"; return s; }
inline const AnsiString& ColonString() { static const AnsiString s = ":"; return s; }
inline const AnsiString& DotString() { static const AnsiString s = "."; return s; }

inline constexpr char PathDelimiter = '/';
inline constexpr int32_t MaxPathLength = 260;

// The process's current folder (at most 260 characters); empty on failure.
AnsiString CurrentDirectoryText();
// The process's private temporary folder, with its trailing '/': made on
// first use with mode 0700; empty on failure.
AnsiString TempDirectoryText();
// Keeps the process's temporary folder while it lives (the engine object
// holds one). When the last hold goes, or at exit while none is held, the
// folder is removed with the files the engine left in it, if this process
// made it; asked for again, or a new hold taken, it is made anew on the same
// path where that is free. A process killed hard leaves its folder behind:
// the next process of the user to make one removes it (a folder's owner file
// stays locked while its process lives, so running processes keep theirs).
class TTempFolderHold {
 public:
  TTempFolderHold();
  ~TTempFolderHold();
  TTempFolderHold(const TTempFolderHold&) = delete;
  TTempFolderHold& operator=(const TTempFolderHold&) = delete;
};
// The host name, at most 15 characters.
AnsiString ComputerNameText();
uint32_t CurrentProcessID();
uint32_t CurrentThreadID();

// ---------------------------------------------------------------------------
// Files by name
// ---------------------------------------------------------------------------

// 1 when the file's mode has no write bit, 0 when it has one; -1 when it cannot
// be read (the last error is then 2 whatever the cause).
int32_t FileIsReadOnly(const AnsiString& Name);
// Last write of the first entry matching `Name` (wildcards allowed) as a DOS
// date-time in local time (date in the high 16 bits); -1 when nothing matches,
// when the entry is a folder, or when the time has no DOS form.
int32_t FileAgeDos(const AnsiString& Name);
// True when a file (not a folder) of that name exists.
bool FileIsPresent(const AnsiString& Name);
// Deletes a file; refused (32) while any handle has it open exclusively or
// shared, and (5) when the file is read-only.
bool RemoveFile(const AnsiString& Name);
// Moves a file; never replaces an existing one (183). A change of case alone
// is allowed.
bool RenameFilePath(const AnsiString& OldName, const AnsiString& NewName);
// Clears `List` and adds the names of the plain files matching `Pattern` (a folder
// and a mask with '*' and '?', matched ignoring case), sorted ignoring case;
// without their extensions unless `IncludeExtensions`.
void ListMatchingFiles(std::vector<AnsiString>& List, const AnsiString& Pattern,
                       bool IncludeExtensions);

// ---------------------------------------------------------------------------
// Files by handle
// ---------------------------------------------------------------------------

// A file handle of this layer (not a system descriptor): numbers are never reused
// within a process, so a stale handle fails with 6 instead of reaching another file.
using TFileHandle = int32_t;
inline constexpr TFileHandle InvalidFileHandle = -1;

enum : int32_t { SeekFromStart = 0, SeekFromCurrent = 1, SeekFromEnd = 2 };

// How OpenFileHandle opens a file.
struct TFileOpenMode {
  // Reading only; a read-write open of a read-only file fails (5).
  bool ReadOnly = false;
  // Every other handle, in this process or another, is kept from opening the
  // file; a shared open admits other shared opens (32 on a conflict).
  bool Exclusive = false;
  // Attributes the original platform kept; here they change nothing.
  bool Temporary = false;
  bool Hidden = false;
};

// Opens an existing file as Mode asks.
TFileHandle OpenFileHandle(const AnsiString& Name, const TFileOpenMode& Mode);
// Creates a file, or empties an existing one that nobody has open; opened read-write
// and exclusively.
TFileHandle CreateFileHandle(const AnsiString& Name, bool Temporary = false,
                             bool Hidden = false);
// Creates a file that must not exist yet (183 when it does; a symbolic link in its
// place counts as existing); opened read-write and exclusively. For temporary
// files: take the next name on 183.
TFileHandle CreateNewFileHandle(const AnsiString& Name);
// CreateNewFileHandle for a name nobody else chooses (a new GUID's digits):
// only its folder is matched without regard to case, so a name that differs
// from an existing one in case alone is no clash, and the folder is not read.
TFileHandle CreateUniqueFileHandle(const AnsiString& Name);
// A file opened where its name finally leads, for a caller that must judge
// the real file rather than the name it was given: every symbolic link
// followed (a link to a link, and a dangling one to the file a create would
// make there), names matched ignoring case as everywhere in this layer.
// Allowed is asked about the final path (absolute, no link left in it) before
// anything is made or emptied, and again about what was actually opened;
// when it refuses, Refused is set, nothing is created or changed (a file made
// meanwhile is removed again) and the result is InvalidFileHandle with 5. Only
// plain files are opened; one with a second (hard) name is refused. With Create: read-write and exclusively, made when
// missing and emptied once judged; else read-only and exclusively.
struct TJudgedOpen {
  TFileHandle Handle = InvalidFileHandle;
  bool Refused = false;
  // Refused because the final file has a second (hard) name: FinalPath is
  // where the name led (empty when that cannot be told).
  bool SecondName = false;
  AnsiString FinalPath;
};
TJudgedOpen OpenJudgedFile(const AnsiString& Name, bool Create,
                           const std::function<bool(const AnsiString& FinalPath)>& Allowed);
// Deletes the file Name that Handle has open exclusively (its share lock
// keeps every other handle off it), without opening it again; the handle
// stays open. Refused (2) when Name is not the handle's file. Offered to the
// fault hook as RemoveFile.
bool RemoveHeldFile(TFileHandle Handle, const AnsiString& Name);
bool CloseFileHandle(TFileHandle Handle);
// Moves the handle's position; the new position, or -1 on failure.
int64_t SeekFileHandle(TFileHandle Handle, int32_t Origin, int64_t Distance);
// Reads from the position on: the bytes read (fewer at end of file), -1 on failure.
int32_t ReadFileHandle(TFileHandle Handle, void* Buffer, int32_t Count);
// Reads from Position on, as a seek there and ReadFileHandle would, but
// leaves the handle's position where it was: one look-up of the handle for
// callers that keep positions of their own.
int32_t ReadFileHandleAt(TFileHandle Handle, int64_t Position, void* Buffer, int32_t Count);
// Writes at the position: the bytes written, -1 on failure.
int32_t WriteFileHandle(TFileHandle Handle, const void* Buffer, int32_t Count);
// Ends the file at the handle's position.
bool TruncateFileHandle(TFileHandle Handle);
bool FlushFileHandle(TFileHandle Handle);
// FlushFileHandle of each of the Count handles, the system's flushes under
// way together so that the device can complete them at once; returns when
// every one has ended. The fault hook is offered the handles in order, and a
// stale handle or a fault stops the list there, as flushing one after the
// other would. The position of the first handle whose flush failed (the
// thread's last OS error says why), or Count when all succeeded.
size_t FlushFileHandles(const TFileHandle* Handles, size_t Count);
// Puts the folder's entries on disk (a file just created or deleted in it
// survives a power cut only then). Offered to the fault hook as a flush of
// handle InvalidFileHandle.
bool FlushFolder(const AnsiString& Folder);
// The file's size, or -1.
int64_t FileHandleSize(TFileHandle Handle);
// Whether the handle's file lies on a file system of this machine, whose one
// page cache serves every process: a read then sees every write another
// process has made, with or without a byte-range lock. On a network share or
// a file system in user space the lock is what makes the client's cached
// bytes valid again, so those, any type not known as local, a stale handle
// and a failure to ask count as not local. Asked of the system once per
// handle (through the RemoteFile hook when one is installed).
bool FileHandleIsLocal(TFileHandle Handle);
// FileHandleIsLocal in its two parts, for a caller that keeps the system's
// answer with its open handle: whether the RemoteFile hook marks the file
// as not local (false at once while no hook is installed), and the system's
// answer alone (false for a stale handle).
bool FileHandleMarkedRemote(TFileHandle Handle);
bool FileHandleOnLocalFileSystem(TFileHandle Handle);

// How a byte-range lock is taken.
enum class TRangeLock {
  // Keeps every other handle out of the range; on a read-only handle it fails at
  // once (5).
  Exclusive,
  // Keeps out handles that lock the range Exclusive; on a writable handle it is
  // Exclusive, on a read-only handle a shared lock (others may take it shared too).
  KeepWritersOut,
};

// Locks [offset, offset + length) without waiting: false (32) when any byte of it is
// locked through any handle, this one included. Ranges may lie beyond the end of
// the file and reach up to 2^63 - 1; the byte at 2^62 is reserved (87).
bool LockFileRange(TFileHandle Handle, int64_t Offset, int64_t Length,
                   TRangeLock Kind = TRangeLock::Exclusive);
// Unlocks exactly one range locked earlier through this handle; false (158) for any
// range that was not locked as such.
bool UnlockFileRange(TFileHandle Handle, int64_t Offset, int64_t Length);

// Owns one handle of this layer and closes it.
class TFile {
 public:
  TFile() = default;
  explicit TFile(TFileHandle NewHandle) : FHandle(NewHandle) {}
  ~TFile() { Close(); }
  TFile(TFile&& Other) noexcept : FHandle(Other.Release()) {}
  TFile& operator=(TFile&& Other) noexcept {
    if (this != &Other) Reset(Other.Release());
    return *this;
  }
  TFile(const TFile&) = delete;
  TFile& operator=(const TFile&) = delete;

  bool IsOpen() const { return FHandle != InvalidFileHandle; }
  TFileHandle Handle() const { return FHandle; }
  TFileHandle Release() {
    const TFileHandle h = FHandle;
    FHandle = InvalidFileHandle;
    return h;
  }
  void Reset(TFileHandle AHandle = InvalidFileHandle) {
    Close();
    FHandle = AHandle;
  }
  bool Close() {
    if (FHandle == InvalidFileHandle) return true;
    const bool ok = CloseFileHandle(FHandle);
    FHandle = InvalidFileHandle;
    return ok;
  }

 private:
  TFileHandle FHandle = InvalidFileHandle;
};

// ---------------------------------------------------------------------------
// System facts, time, identity
// ---------------------------------------------------------------------------

// Fixed NT-family values: version 10.0 (100000), platform 2.
int32_t WindowsVersionNumber();
int32_t WindowsPlatformID();

// Milliseconds of a monotonic clock, wrapping at 2^32 (through the TickCount hook
// when one is installed).
uint32_t CurrentTickCount();
// stop - start in wrapping 32-bit arithmetic.
constexpr uint32_t TicksElapsed(uint32_t Start, uint32_t Stop) { return Stop - Start; }
// The current UTC date and time as a day count (day 0 is 30 December 1899).
double UTCNow();
// The current local (wall-clock) date and time as a day count.
double LocalNow();
// A new random (version 4) GUID as "{XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}".
AnsiString NewGUIDText();

// ---------------------------------------------------------------------------
// Memory
// ---------------------------------------------------------------------------

// Grows (zero-filling) or frees a buffer; shrinks only with `Shrink` (TBuffer rules).
inline void ResizeBuffer(int32_t NewSize, TBuffer& Buffer, bool Shrink = false) {
  Buffer.Resize(NewSize, Shrink);
}

}  // namespace kelvor
