// The operating-system layer over Linux: names, files by name, files by handle,
// share modes and byte-range locks.
//
// Byte-range locks follow the engine's lock protocol rather than POSIX: a lock is
// exclusive and never waits, any overlap with a held range fails (also through the
// same handle or another handle of this process), an unlock frees exactly one
// earlier range, ranges never merge or split. Between processes this rests on
// open-file-description locks (F_OFD_SETLK), which belong to one handle and vanish
// only when that handle closes; within the process a table of held ranges per file
// identity (device, inode) refuses the overlaps the kernel would merge.
//
// Share modes: every handle holds an OFD lock on one reserved byte (offset 2^62) that
// the lock protocol never uses: a read lock for a shared open, a write lock for an
// exclusive open, a create, a rename or a delete. A conflict is the sharing
// violation (32).
#include <dirent.h>
#include <fcntl.h>
#include <linux/magic.h>
#include <sys/stat.h>
#include <sys/vfs.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "foundation/base/smallarray.h"
#include "foundation/os/fewflushes.h"
#include "foundation/os/heldranges.h"
#include "foundation/os/os.h"
#include "foundation/os/osinternal.h"

namespace kelvor {

namespace {

// ---------------------------------------------------------------------------
// Names
// ---------------------------------------------------------------------------

// Engine name -> system name: checks it, takes '\' as '/', converts to UTF-8.
bool SystemName(const AnsiString& Name, std::string& Out) {
  if (Name.empty()) {
    SetLastOSError(oserr::PathNotFound);
    return false;
  }
  if (Name.find('\0') != AnsiString::npos) {
    SetLastOSError(oserr::InvalidName);
    return false;
  }
  if (Name.size() > static_cast<size_t>(MaxPathLength)) {
    SetLastOSError(oserr::FileNameTooLong);
    return false;
  }
  AnsiString slashed = Name;
  std::replace(slashed.begin(), slashed.end(), '\\', '/');
  Out = AnsiToUtf8(slashed);
  return true;
}

// The engine-text form of a directory entry, or nothing when the entry's name has
// characters outside the code page (such a name is never the one asked for).
std::optional<AnsiString> AnsiEntryName(const char* Utf8) {
  AnsiString ansi = Utf8ToAnsi(Utf8);
  if (AnsiToUtf8(ansi) != Utf8) return std::nullopt;
  return ansi;
}

// A cheap first test of an entry name against the name looked for.
bool MayMatchIgnoringCase(std::string_view Entry, std::string_view Wanted) {
  if (Entry.size() != Wanted.size()) return false;
  const auto lower = [](unsigned char C) { return C >= 'A' && C <= 'Z' ? C + ('a' - 'A') : C; };
  for (size_t i = 0; i < Entry.size(); ++i) {
    const auto a = static_cast<unsigned char>(Entry[i]);
    const auto b = static_cast<unsigned char>(Wanted[i]);
    if (a < 0x80 && b < 0x80 && lower(a) != lower(b)) return false;
  }
  return true;
}

// The single entry of the open folder `Dir` whose name equals `Wanted`
// ignoring case; closes `Dir`.
std::optional<std::string> MatchIgnoringCase(DIR* Dir, const std::string& Wanted) {
  if (Dir == nullptr) return std::nullopt;
  const AnsiString wantedAnsi = Utf8ToAnsi(Wanted);
  std::optional<std::string> match;
  int matches = 0;
  while (const dirent* entry = readdir(Dir)) {
    // Case variants of a name have its length (the code page's letters and
    // their other cases take as many bytes), and their ASCII letters differ
    // only in case: other entries are passed over before any conversion.
    if (!MayMatchIgnoringCase(entry->d_name, Wanted)) continue;
    const auto ansi = AnsiEntryName(entry->d_name);
    if (ansi && SameTextAnsiCase(*ansi, wantedAnsi)) {
      if (++matches > 1) break;
      match = entry->d_name;
    }
  }
  closedir(Dir);
  return matches == 1 ? match : std::nullopt;
}

// The single entry of `Folder` whose name equals `Wanted` ignoring case.
std::optional<std::string> FindIgnoringCase(const std::string& Folder, const std::string& Wanted) {
  return MatchIgnoringCase(opendir(Folder.c_str()), Wanted);
}

}  // namespace

bool HasWriteBit(const struct stat& St) { return (St.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) != 0; }

std::optional<std::string> FindIgnoringCaseAt(int FolderFd, const std::string& Wanted) {
  // The listing reads through a descriptor of its own, which it closes.
  const int listing = openat(FolderFd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (listing < 0) return std::nullopt;
  DIR* dir = fdopendir(listing);
  if (dir == nullptr) close(listing);
  return MatchIgnoringCase(dir, Wanted);
}

std::string ResolveCase(const std::string& Path) {
  struct stat st{};
  if (lstat(Path.c_str(), &st) == 0) return Path;
  std::string result;
  size_t pos = 0;
  if (!Path.empty() && Path[0] == '/') {
    result = "/";
    pos = 1;
  }
  bool missing = false;
  while (pos < Path.size()) {
    size_t next = Path.find('/', pos);
    if (next == std::string::npos) next = Path.size();
    std::string component = Path.substr(pos, next - pos);
    if (!missing && !component.empty() && component != "." && component != "..") {
      if (lstat((result + component).c_str(), &st) != 0) {
        if (auto match = FindIgnoringCase(result.empty() ? "." : result, component)) {
          component = *match;
        } else {
          missing = true;
        }
      }
    }
    result += component;
    if (next < Path.size()) result += '/';
    pos = next + 1;
  }
  return result;
}

namespace {

// Engine name -> resolved system name.
bool ResolvedName(const AnsiString& Name, std::string& Out) {
  if (!SystemName(Name, Out)) return false;
  Out = ResolveCase(Out);
  return true;
}

// Splits a system name at its last '/' into folder (with the '/') and entry.
void SplitPath(const std::string& Path, std::string& Folder, std::string& Entry) {
  const size_t slash = Path.rfind('/');
  if (slash == std::string::npos) {
    Folder.clear();
    Entry = Path;
  } else {
    Folder = Path.substr(0, slash + 1);
    Entry = Path.substr(slash + 1);
  }
}

// Matches `Name` against a mask of '*' (any run) and '?' (one character), ignoring
// case. A mask ending in ".*" also matches names without an extension, and "*.*"
// matches every name, as on the original platform.
bool MaskMatches(std::string_view Mask, std::string_view Name) {
  size_t m = 0, n = 0, starM = std::string_view::npos, starN = 0;
  while (n < Name.size()) {
    if (m < Mask.size() && Mask[m] == '*') {
      starM = m++;
      starN = n;
    } else if (m < Mask.size() &&
               (Mask[m] == '?' || AnsiUpperChar(static_cast<unsigned char>(Mask[m])) ==
                                      AnsiUpperChar(static_cast<unsigned char>(Name[n])))) {
      ++m;
      ++n;
    } else if (starM != std::string_view::npos) {
      m = starM + 1;
      n = ++starN;
    } else {
      return false;
    }
  }
  while (m < Mask.size() && Mask[m] == '*') ++m;
  if (m == Mask.size()) return true;
  return Mask.size() >= 2 && Mask.substr(Mask.size() - 2) == ".*" &&
         MaskMatches(Mask.substr(0, Mask.size() - 2), Name);
}

bool HasWildcards(std::string_view Text) { return Text.find_first_of("*?") != std::string_view::npos; }

struct TMatch {
  AnsiString Name;    // engine text
  std::string Path;   // system name
  struct stat Stat;
};

// The entries of the folder of `Pattern` that match its mask, sorted ignoring case.
// `FilesOnly` keeps plain files (symbolic links count as what they point at).
std::vector<TMatch> MatchingEntries(const std::string& Pattern, bool FilesOnly) {
  std::vector<TMatch> matches;
  std::string folder, mask;
  SplitPath(Pattern, folder, mask);
  const std::string resolvedFolder = folder.empty() ? std::string() : ResolveCase(folder);
  DIR* dir = opendir(resolvedFolder.empty() ? "." : resolvedFolder.c_str());
  if (dir == nullptr) {
    SetLastOSErrorFromErrno(errno);
    return matches;
  }
  const AnsiString maskAnsi = Utf8ToAnsi(mask);
  while (const dirent* entry = readdir(dir)) {
    if (std::string_view(entry->d_name) == "." || std::string_view(entry->d_name) == "..") continue;
    const auto ansi = AnsiEntryName(entry->d_name);
    if (!ansi || !MaskMatches(maskAnsi, *ansi)) continue;
    TMatch match{*ansi, resolvedFolder + entry->d_name, {}};
    if (fstatat(dirfd(dir), entry->d_name, &match.Stat, 0) != 0) continue;
    if (FilesOnly && !S_ISREG(match.Stat.st_mode)) continue;
    matches.push_back(std::move(match));
  }
  closedir(dir);
  std::sort(matches.begin(), matches.end(), [](const TMatch& A, const TMatch& B) {
    return AnsiUpperCase(A.Name) < AnsiUpperCase(B.Name);
  });
  if (matches.empty()) SetLastOSError(oserr::FileNotFound);
  return matches;
}

// ---------------------------------------------------------------------------
// OFD locks
// ---------------------------------------------------------------------------

constexpr int64_t kShareByte = int64_t{1} << 62;

// 0, or the errno of a failed non-blocking OFD lock request.
int OfdLock(int Fd, short Type, int64_t Offset, int64_t Length) {
  struct flock request{};
  request.l_type = Type;
  request.l_whence = SEEK_SET;
  request.l_start = Offset;
  request.l_len = Length;
  request.l_pid = 0;
  while (fcntl(Fd, F_OFD_SETLK, &request) != 0) {
    if (errno != EINTR) return errno;
  }
  return 0;
}

// True when another handle holds a lock that conflicts with a write lock on the byte.
bool ShareByteTaken(int Fd) {
  struct flock probe{};
  probe.l_type = F_WRLCK;
  probe.l_whence = SEEK_SET;
  probe.l_start = kShareByte;
  probe.l_len = 1;
  return fcntl(Fd, F_OFD_GETLK, &probe) == 0 && probe.l_type != F_UNLCK;
}

// Takes the share-mode lock of a newly opened descriptor. A descriptor that cannot
// take a write lock (opened read-only) makes sure nobody holds the byte, then keeps
// exclusive holders out with a read lock.
bool TakeShareLock(int Fd, bool Writable, bool Exclusive) {
  int error;
  if (!Exclusive) {
    error = OfdLock(Fd, F_RDLCK, kShareByte, 1);
  } else if (Writable) {
    error = OfdLock(Fd, F_WRLCK, kShareByte, 1);
  } else {
    error = ShareByteTaken(Fd) ? EAGAIN : OfdLock(Fd, F_RDLCK, kShareByte, 1);
  }
  if (error == 0) return true;
  SetLastOSError((error == EAGAIN || error == EACCES) ? oserr::SharingViolation
                                                      : OSErrorOfErrno(error));
  return false;
}

}  // namespace

int OpenForMoveAt(int FolderFd, const std::string& Entry) {
  int fd = openat(FolderFd, Entry.c_str(), O_RDWR | O_CLOEXEC | O_NOFOLLOW);
  bool writable = true;
  if (fd < 0 && (errno == EACCES || errno == EROFS)) {
    fd = openat(FolderFd, Entry.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    writable = false;
  }
  if (fd < 0) {
    SetLastOSErrorFromErrno(errno);
    return -1;
  }
  if (!TakeShareLock(fd, writable, true)) {
    close(fd);
    return -1;
  }
  return fd;
}

namespace {

// Opens a file for a rename or a delete and holds it exclusively meanwhile; -1 on
// failure with the last error set.
int OpenForMove(const std::string& Path) { return OpenForMoveAt(AT_FDCWD, Path); }

// ---------------------------------------------------------------------------
// Handles and the table of held ranges
// ---------------------------------------------------------------------------

struct TFileIdentity {
  dev_t Dev;
  ino_t Ino;
  bool operator<(const TFileIdentity& Other) const {
    return Dev != Other.Dev ? Dev < Other.Dev : Ino < Other.Ino;
  }
};

// The descriptors of one handle. A transfer holds the state while it runs, and the
// descriptors close with the last holder, so a handle closed by one thread while
// another is reading or writing through it never lets the descriptor's number be
// reused for another file under that transfer.
struct THandleState {
  int Fd = -1;
  int ShareFd = -1;  // a second, writable descriptor holding the share lock, or -1
  bool ReadOnly = false;
  TFileIdentity Identity{};
  std::atomic<int64_t> Position{0};
  // Whether the file lies on a local file system: -1 until first asked.
  std::atomic<int8_t> Local{-1};

  THandleState() = default;
  THandleState(const THandleState&) = delete;
  THandleState& operator=(const THandleState&) = delete;
  ~THandleState() {
    if (ShareFd >= 0) close(ShareFd);
    if (Fd >= 0) close(Fd);
  }
};

// Guards gHandles and gNextHandle (a handle's state is shared out and used
// without it).
std::mutex gHandlesMutex;
std::unordered_map<TFileHandle, std::shared_ptr<THandleState>> gHandles;
TFileHandle gNextHandle = 1;

// Guards gLocks, and makes a range's check, its system lock or unlock and
// its entry one step. Taken after gHandlesMutex when both are needed.
std::mutex gLocksMutex;
std::map<TFileIdentity, THeldRanges> gLocks;

std::shared_ptr<THandleState> FindHandle(TFileHandle Handle) {
  std::lock_guard<std::mutex> lock(gHandlesMutex);
  const auto found = gHandles.find(Handle);
  if (found == gHandles.end()) {
    SetLastOSError(oserr::InvalidHandle);
    return nullptr;
  }
  return found->second;
}

TFileHandle RegisterHandle(int AFd, int AShareFd, bool AReadOnly, const struct stat& St) {
  auto state = std::make_shared<THandleState>();
  state->Fd = AFd;
  state->ShareFd = AShareFd;
  state->ReadOnly = AReadOnly;
  state->Identity = {St.st_dev, St.st_ino};
  std::lock_guard<std::mutex> lock(gHandlesMutex);
  if (gNextHandle == INT32_MAX) {  // the state closes both descriptors
    SetLastOSError(oserr::TooManyOpenFiles);
    return InvalidFileHandle;
  }
  const TFileHandle handle = gNextHandle++;
  gHandles.emplace(handle, std::move(state));
  return handle;
}

}  // namespace

TFileHandle FinishOpenedFile(int Fd, bool ReadOnly, bool Exclusive,
                             const std::function<int()>& OpenWritable) {
  struct stat st{};
  int32_t error = 0;
  if (fstat(Fd, &st) != 0) {
    error = OSErrorOfErrno(errno);
  } else if (S_ISDIR(st.st_mode) || (!ReadOnly && !HasWriteBit(st))) {
    error = oserr::AccessDenied;
  }
  if (error != 0) {
    close(Fd);
    SetLastOSError(error);
    return InvalidFileHandle;
  }
  // An exclusive read-only open holds its write lock on the share byte through a
  // second, writable descriptor where the process may have one; else it can only
  // make sure nobody holds the file and keep exclusive opens out.
  int shareFd = -1;
  if (ReadOnly && Exclusive) shareFd = OpenWritable();
  const bool shared = shareFd >= 0 ? TakeShareLock(shareFd, true, true)
                                   : TakeShareLock(Fd, !ReadOnly, Exclusive);
  if (!shared) {
    close(Fd);
    if (shareFd >= 0) close(shareFd);
    return InvalidFileHandle;
  }
  return RegisterHandle(Fd, shareFd, ReadOnly, st);
}

namespace {

// Finishes an open of `Path` (FinishOpenedFile), the share lock of an
// exclusive read-only open held through the file opened again by that name.
TFileHandle FinishOpen(const std::string& Path, int Fd, bool ReadOnly, bool Exclusive) {
  return FinishOpenedFile(Fd, ReadOnly, Exclusive,
                          [&Path] { return open(Path.c_str(), O_RDWR | O_CLOEXEC); });
}

int32_t ApplyFault(TFileTransfer Transfer, TFileHandle Handle, int64_t Position, int32_t& Count) {
  const auto hooks = CurrentOSHooks();
  if (!hooks || !hooks->FileFault) return 0;
  const TFileFault fault = hooks->FileFault(Transfer, Handle, Position, Count);
  if (fault.Error != 0) return fault.Error;
  if (fault.MaxCount >= 0 && fault.MaxCount < Count) Count = fault.MaxCount;
  return 0;
}

// File systems whose one page cache serves every process of the machine:
// what one process wrote, another reads without a lock. The types of a
// network share (SMB/CIFS, NFS, ...) or of a file system in user space are
// left out, as is every type not named here. The system's number is 32 bits
// wide whatever the width of the field that carries it.
bool IsLocalFileSystemType(uint32_t Type) {
  // Local file systems whose numbers <linux/magic.h> does not carry.
  constexpr uint32_t kJfsMagic = 0x3153464a;
  constexpr uint32_t kZfsMagic = 0x2fc12fc1;
  constexpr uint32_t kBcachefsMagic = 0xca451a4e;
  switch (Type) {
    case EXT4_SUPER_MAGIC:  // ext2 and ext3 share it
    case XFS_SUPER_MAGIC:
    case BTRFS_SUPER_MAGIC:
    case TMPFS_MAGIC:
    case RAMFS_MAGIC:
    case F2FS_SUPER_MAGIC:
    case OVERLAYFS_SUPER_MAGIC:
    case REISERFS_SUPER_MAGIC:
    case NILFS_SUPER_MAGIC:
    case EXFAT_SUPER_MAGIC:
    case MSDOS_SUPER_MAGIC:
    case kJfsMagic:
    case kZfsMagic:
    case kBcachefsMagic: return true;
    default: return false;
  }
}

// Reads Count bytes from Position on through the state's descriptor: the
// bytes read (fewer at end of file), -1 on failure with the error set.
int32_t ReadAtPosition(const THandleState& State, TFileHandle Handle, int64_t Position, void* Buffer,
                       int32_t Count) {
  if (Count < 0 || Position < 0 || Position > INT64_MAX - Count || (Buffer == nullptr && Count > 0)) {
    SetLastOSError(oserr::InvalidParameter);
    return -1;
  }
  if (const int32_t fault = ApplyFault(TFileTransfer::Read, Handle, Position, Count)) {
    SetLastOSError(fault);
    return -1;
  }
  auto* bytes = static_cast<uint8_t*>(Buffer);
  int32_t done = 0;
  while (done < Count) {
    const ssize_t got = pread(State.Fd, bytes + done, static_cast<size_t>(Count - done), Position + done);
    if (got < 0) {
      if (errno == EINTR) continue;
      SetLastOSErrorFromErrno(errno);
      return -1;
    }
    if (got == 0) break;  // end of file
    done += static_cast<int32_t>(got);
  }
  return done;
}

}  // namespace

int32_t ApplyNameFault(TNameChange Change, const AnsiString& Name) {
  const auto hooks = CurrentOSHooks();
  if (!hooks || !hooks->NameFault) return 0;
  return hooks->NameFault(Change, Name);
}

// ---------------------------------------------------------------------------
// Files by name
// ---------------------------------------------------------------------------

int32_t FileIsReadOnly(const AnsiString& Name) {
  std::string path;
  struct stat st{};
  if (!ResolvedName(Name, path) || stat(path.c_str(), &st) != 0) {
    SetLastOSError(oserr::FileNotFound);
    return -1;
  }
  return HasWriteBit(st) ? 0 : 1;
}

int32_t FileAgeDos(const AnsiString& Name) {
  std::string path;
  if (!SystemName(Name, path)) return -1;
  struct stat st{};
  std::string folder, entry;
  SplitPath(path, folder, entry);
  if (HasWildcards(entry)) {
    const auto matches = MatchingEntries(path, false);
    if (matches.empty()) return -1;
    st = matches.front().Stat;
  } else if (stat(ResolveCase(path).c_str(), &st) != 0) {
    SetLastOSErrorFromErrno(errno);
    return -1;
  }
  if (S_ISDIR(st.st_mode)) return -1;
  struct tm local{};
  const time_t written = st.st_mtime;
  if (localtime_r(&written, &local) == nullptr) return -1;
  const int year = local.tm_year + 1900;
  if (year < 1980 || year > 2107) return -1;  // outside what a DOS date can hold
  const uint32_t date = (static_cast<uint32_t>(year - 1980) << 9) |
                        (static_cast<uint32_t>(local.tm_mon + 1) << 5) |
                        static_cast<uint32_t>(local.tm_mday);
  const uint32_t time = (static_cast<uint32_t>(local.tm_hour) << 11) |
                        (static_cast<uint32_t>(local.tm_min) << 5) |
                        static_cast<uint32_t>(std::min(local.tm_sec, 59) / 2);
  return static_cast<int32_t>((date << 16) | time);
}

bool FileIsPresent(const AnsiString& Name) { return FileAgeDos(Name) != -1; }

namespace {

// The first steps of a removal: the fault hook, the name resolved, the entry
// looked at (not followed). False with the error set when one fails.
bool FindForRemoval(const AnsiString& Name, std::string& Path, struct stat& Entry) {
  if (const int32_t fault = ApplyNameFault(TNameChange::Remove, Name)) {
    SetLastOSError(fault);
    return false;
  }
  if (!ResolvedName(Name, Path)) return false;
  if (lstat(Path.c_str(), &Entry) != 0) {
    SetLastOSErrorFromErrno(errno);
    return false;
  }
  return true;
}

}  // namespace

bool RemoveFile(const AnsiString& Name) {
  std::string path;
  struct stat st{};
  if (!FindForRemoval(Name, path, st)) return false;
  if (S_ISDIR(st.st_mode) || (S_ISREG(st.st_mode) && !HasWriteBit(st))) {
    SetLastOSError(oserr::AccessDenied);
    return false;
  }
  int fd = -1;
  if (S_ISREG(st.st_mode) && (fd = OpenForMove(path)) < 0) return false;
  const bool removed = unlink(path.c_str()) == 0;
  if (!removed) SetLastOSErrorFromErrno(errno);
  if (fd >= 0) close(fd);
  return removed;
}

bool RemoveHeldFile(TFileHandle Handle, const AnsiString& Name) {
  std::string path;
  struct stat st{};
  if (!FindForRemoval(Name, path, st)) return false;
  const auto state = FindHandle(Handle);
  if (!state) return false;
  if (st.st_dev != state->Identity.Dev || st.st_ino != state->Identity.Ino) {
    SetLastOSError(oserr::FileNotFound);
    return false;
  }
  if (unlink(path.c_str()) != 0) {
    SetLastOSErrorFromErrno(errno);
    return false;
  }
  return true;
}

bool RenameFilePath(const AnsiString& OldName, const AnsiString& NewName) {
  if (const int32_t fault = ApplyNameFault(TNameChange::Rename, OldName)) {
    SetLastOSError(fault);
    return false;
  }
  std::string oldPath, newPath;
  if (!ResolvedName(OldName, oldPath) || !SystemName(NewName, newPath)) return false;
  struct stat oldStat{};
  if (lstat(oldPath.c_str(), &oldStat) != 0) {
    SetLastOSErrorFromErrno(errno);
    return false;
  }
  // The target keeps the case its caller gave; its folder resolves as usual.
  std::string folder, entry;
  SplitPath(newPath, folder, entry);
  const std::string target = (folder.empty() ? std::string() : ResolveCase(folder)) + entry;
  const std::string existing = ResolveCase(newPath);
  struct stat st{};
  if (lstat(existing.c_str(), &st) == 0 && existing != oldPath) {
    SetLastOSError(oserr::AlreadyExists);  // never replace another file
    return false;
  }
  if (target == oldPath) return true;
  int fd = -1;
  if (S_ISREG(oldStat.st_mode) && (fd = OpenForMove(oldPath)) < 0) return false;
  int result = renameat2(AT_FDCWD, oldPath.c_str(), AT_FDCWD, target.c_str(), RENAME_NOREPLACE);
  if (result != 0 && (errno == EINVAL || errno == ENOSYS) && !S_ISDIR(oldStat.st_mode)) {
    // A file system without no-replace renames: a hard link refuses an existing
    // target just the same.
    result = link(oldPath.c_str(), target.c_str());
    if (result == 0) unlink(oldPath.c_str());
  }
  if (result != 0) SetLastOSErrorFromErrno(errno);
  if (fd >= 0) close(fd);
  return result == 0;
}

void ListMatchingFiles(std::vector<AnsiString>& List, const AnsiString& Pattern,
                       bool IncludeExtensions) {
  List.clear();
  std::string path;
  if (!SystemName(Pattern, path)) return;
  for (TMatch& match : MatchingEntries(path, true)) {
    if (!IncludeExtensions) {
      const size_t dot = match.Name.rfind('.');
      if (dot != AnsiString::npos) match.Name.erase(dot);
    }
    List.push_back(std::move(match.Name));
  }
}

// ---------------------------------------------------------------------------
// Files by handle
// ---------------------------------------------------------------------------

TFileHandle OpenFileHandle(const AnsiString& Name, const TFileOpenMode& Mode) {
  std::string path;
  if (!ResolvedName(Name, path)) return InvalidFileHandle;
  const int fd = open(path.c_str(), (Mode.ReadOnly ? O_RDONLY : O_RDWR) | O_CLOEXEC);
  if (fd < 0) {
    SetLastOSErrorFromErrno(errno);
    return InvalidFileHandle;
  }
  const TFileHandle handle = FinishOpen(path, fd, Mode.ReadOnly, Mode.Exclusive);
  if (handle != InvalidFileHandle) posix_fadvise(fd, 0, 0, POSIX_FADV_SEQUENTIAL);
  return handle;
}

TFileHandle CreateFileHandle(const AnsiString& Name, bool /*temporary*/, bool /*hidden*/) {
  std::string path;
  if (!ResolvedName(Name, path)) return InvalidFileHandle;
  const int fd = open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0666);
  if (fd < 0) {
    SetLastOSErrorFromErrno(errno);
    return InvalidFileHandle;
  }
  // Empty the file only once nobody else has it open.
  const TFileHandle handle = FinishOpen(path, fd, false, true);
  if (handle != InvalidFileHandle && ftruncate(fd, 0) != 0) {
    const int error = errno;
    CloseFileHandle(handle);
    SetLastOSErrorFromErrno(error);
    return InvalidFileHandle;
  }
  return handle;
}

namespace {

// Creates Path, which must not exist yet, opened read-write and exclusively.
TFileHandle CreateAbsentFile(const std::string& Path) {
  const int fd = open(Path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
  if (fd < 0) {
    SetLastOSErrorFromErrno(errno);
    return InvalidFileHandle;
  }
  return FinishOpen(Path, fd, false, true);
}

}  // namespace

TFileHandle CreateNewFileHandle(const AnsiString& Name) {
  std::string path;
  if (!ResolvedName(Name, path)) return InvalidFileHandle;
  return CreateAbsentFile(path);
}

TFileHandle CreateUniqueFileHandle(const AnsiString& Name) {
  std::string path;
  if (!SystemName(Name, path)) return InvalidFileHandle;
  std::string folder, entry;
  SplitPath(path, folder, entry);
  if (!folder.empty()) path = ResolveCase(folder) + entry;
  return CreateAbsentFile(path);
}

std::string DescriptorPath(int Fd) {
  char link[64];
  std::snprintf(link, sizeof link, "/proc/self/fd/%d", Fd);
  std::string path(PATH_MAX, '\0');
  const ssize_t length = readlink(link, path.data(), path.size());
  if (length <= 0 || static_cast<size_t>(length) >= path.size() || path[0] != '/') return {};
  path.resize(static_cast<size_t>(length));
  return path;
}

bool LinkTarget(const std::string& Path, std::string& Target) {
  std::string text(PATH_MAX, '\0');
  const ssize_t length = readlink(Path.c_str(), text.data(), text.size());
  if (length <= 0 || static_cast<size_t>(length) >= text.size()) {
    SetLastOSErrorFromErrno(length < 0 ? errno : ENAMETOOLONG);
    return false;
  }
  text.resize(static_cast<size_t>(length));
  std::string folder, entry;
  SplitPath(Path, folder, entry);
  Target = text[0] == '/' ? text : folder + text;
  return true;
}

TJudgedOpen OpenJudgedFile(const AnsiString& Name, bool Create,
                           const std::function<bool(const AnsiString& FinalPath)>& Allowed) {
  TJudgedOpen result;
  std::string path;
  if (!ResolvedName(Name, path)) return result;
  const auto judged = [&Allowed](const std::string& Final) { return !Final.empty() && Allowed(Utf8ToAnsi(Final)); };
  const auto refuse = [&result] {
    result.Refused = true;
    SetLastOSError(oserr::AccessDenied);
    return result;
  };
  for (int hop = 0; hop <= kMaxLinkHops; ++hop) {
    // An existing file: opened first (a FIFO does not wait for a writer),
    // judged by where the descriptor really is, emptied only then.
    TDescriptor existing(open(path.c_str(), (Create ? O_RDWR : O_RDONLY) | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
    if (existing.Get() >= 0) {
      struct stat st{};
      if (fstat(existing.Get(), &st) != 0 || !S_ISREG(st.st_mode)) {
        SetLastOSError(oserr::AccessDenied);
        return result;
      }
      // A file with a second name may be one of the engine's own under a
      // harmless one: no path tells what it finally is, so it is refused.
      const std::string final = DescriptorPath(existing.Get());
      if (st.st_nlink > 1) {
        result.SecondName = true;
        result.FinalPath = Utf8ToAnsi(final);
        return refuse();
      }
      if (!judged(final)) return refuse();
      const int fd = existing.Release();
      fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK);
      result.Handle = FinishOpen(final, fd, !Create, true);
      if (result.Handle != InvalidFileHandle && Create && ftruncate(fd, 0) != 0) {
        const int error = errno;
        CloseFileHandle(std::exchange(result.Handle, InvalidFileHandle));
        SetLastOSErrorFromErrno(error);
      }
      return result;
    }
    if (errno != ENOENT) {
      SetLastOSErrorFromErrno(errno);
      return result;
    }
    struct stat entryStat{};
    if (lstat(path.c_str(), &entryStat) == 0) {
      // A dangling link: a create would make the file it names.
      std::string target;
      if (!S_ISLNK(entryStat.st_mode)) {
        SetLastOSErrorFromErrno(ENOENT);
        return result;
      }
      if (!LinkTarget(path, target)) return result;
      path = std::move(target);
      continue;
    }
    // Nothing there: a create makes the file in the real folder the name leads to.
    std::string folder, entry;
    SplitPath(path, folder, entry);
    const std::string realFolder = CanonicalPath(folder.empty() ? "." : folder);
    if (realFolder.empty() || entry.empty()) {
      SetLastOSError(oserr::PathNotFound);
      return result;
    }
    // Judged also when only read: a missing file is named by what it would be.
    const std::string made = (realFolder == "/" ? std::string() : realFolder) + "/" + entry;
    if (!judged(made)) return refuse();
    if (!Create) {
      SetLastOSError(oserr::FileNotFound);
      return result;
    }
    TDescriptor created(open(made.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666));
    if (created.Get() < 0) {
      if (errno != EEXIST) {
        SetLastOSErrorFromErrno(errno);
        return result;
      }
      path = made;  // made by someone else meanwhile: judge what is there now
      continue;
    }
    // A folder swapped for a link meanwhile shows in where the file landed.
    if (!judged(DescriptorPath(created.Get()))) {
      struct stat madeStat{}, there{};
      if (fstat(created.Get(), &madeStat) == 0 && lstat(made.c_str(), &there) == 0 &&
          madeStat.st_dev == there.st_dev && madeStat.st_ino == there.st_ino)
        unlink(made.c_str());
      return refuse();
    }
    result.Handle = FinishOpen(made, created.Release(), false, true);
    return result;
  }
  SetLastOSErrorFromErrno(ELOOP);
  return result;
}

bool CloseFileHandle(TFileHandle Handle) {
  std::shared_ptr<THandleState> state;
  {
    std::lock_guard<std::mutex> lock(gHandlesMutex);
    const auto found = gHandles.find(Handle);
    if (found == gHandles.end()) {
      SetLastOSError(oserr::InvalidHandle);
      return false;
    }
    state = std::move(found->second);
    gHandles.erase(found);
  }
  std::lock_guard<std::mutex> lock(gLocksMutex);
  // Closing the descriptor drops its kernel locks; drop the table's record with them.
  const auto held = gLocks.find(state->Identity);
  if (held != gLocks.end()) {
    held->second.RemoveHandle(Handle);
    if (held->second.Empty()) gLocks.erase(held);
  }
  if (state->ShareFd >= 0) {
    close(state->ShareFd);
    state->ShareFd = -1;
  }
  // Unregistered, the state gains no new holders: when this is the last one the
  // descriptor closes here and its result is reported, else with the transfer
  // still running.
  if (state.use_count() == 1) {
    const int fd = std::exchange(state->Fd, -1);
    if (close(fd) != 0 && errno != EINTR) {
      SetLastOSErrorFromErrno(errno);
      return false;
    }
  }
  return true;
}

int64_t SeekFileHandle(TFileHandle Handle, int32_t Origin, int64_t Distance) {
  const auto state = FindHandle(Handle);
  if (!state) return -1;
  int64_t base;
  switch (Origin) {
    case SeekFromStart: base = 0; break;
    case SeekFromCurrent: base = state->Position.load(); break;
    case SeekFromEnd: {
      struct stat st{};
      if (fstat(state->Fd, &st) != 0) {
        SetLastOSErrorFromErrno(errno);
        return -1;
      }
      base = st.st_size;
      break;
    }
    default:
      SetLastOSError(oserr::InvalidParameter);
      return -1;
  }
  int64_t position;
  if (__builtin_add_overflow(base, Distance, &position) || position < 0) {
    SetLastOSError(oserr::NegativeSeek);
    return -1;
  }
  state->Position.store(position);
  return position;
}

int32_t ReadFileHandle(TFileHandle Handle, void* Buffer, int32_t Count) {
  const auto state = FindHandle(Handle);
  if (!state) return -1;
  const int64_t position = state->Position.load();
  const int32_t done = ReadAtPosition(*state, Handle, position, Buffer, Count);
  if (done >= 0) state->Position.store(position + done);
  return done;
}

int32_t ReadFileHandleAt(TFileHandle Handle, int64_t Position, void* Buffer, int32_t Count) {
  const auto state = FindHandle(Handle);
  if (!state) return -1;
  return ReadAtPosition(*state, Handle, Position, Buffer, Count);
}

int32_t WriteFileHandle(TFileHandle Handle, const void* Buffer, int32_t Count) {
  const auto state = FindHandle(Handle);
  if (!state) return -1;
  if (Count < 0 || (Buffer == nullptr && Count > 0)) {
    SetLastOSError(oserr::InvalidParameter);
    return -1;
  }
  if (state->ReadOnly) {
    SetLastOSError(oserr::AccessDenied);
    return -1;
  }
  const int64_t position = state->Position.load();
  if (position > INT64_MAX - Count) {
    SetLastOSError(oserr::InvalidParameter);
    return -1;
  }
  if (const int32_t fault = ApplyFault(TFileTransfer::Write, Handle, position, Count)) {
    SetLastOSError(fault);
    return -1;
  }
  const auto* bytes = static_cast<const uint8_t*>(Buffer);
  int32_t done = 0;
  while (done < Count) {
    const ssize_t put = pwrite(state->Fd, bytes + done, static_cast<size_t>(Count - done),
                               position + done);
    if (put < 0) {
      if (errno == EINTR) continue;
      SetLastOSErrorFromErrno(errno);
      if (done == 0) return -1;
      break;  // the caller sees the short count
    }
    done += static_cast<int32_t>(put);
  }
  state->Position.store(position + done);
  return done;
}

bool TruncateFileHandle(TFileHandle Handle) {
  const auto state = FindHandle(Handle);
  if (!state) return false;
  if (state->ReadOnly) {
    SetLastOSError(oserr::AccessDenied);
    return false;
  }
  if (ftruncate(state->Fd, state->Position.load()) != 0) {
    SetLastOSErrorFromErrno(errno);
    return false;
  }
  return true;
}

// The file's bytes and its size reach the disk, not its times: nothing reads
// a time back to find data, and the time alone would cost the file system a
// journal entry on every flush of a file that changed only in place.
bool FlushFileHandle(TFileHandle Handle) {
  const auto state = FindHandle(Handle);
  if (!state) return false;
  int32_t none = 0;
  if (const int32_t fault = ApplyFault(TFileTransfer::Flush, Handle, state->Position.load(), none)) {
    SetLastOSError(fault);
    return false;
  }
  if (fdatasync(state->Fd) != 0) {
    SetLastOSErrorFromErrno(errno);
    return false;
  }
  return true;
}

size_t FlushFileHandles(const TFileHandle* Handles, size_t Count) {
  // The states stay held until the flushes end: a handle closed meanwhile
  // keeps its descriptor until then.
  struct TFlush {
    std::shared_ptr<THandleState> State;
    int Errno = 0;
  };
  TSmallArray<TFlush, kFewFlushes> flushes(Count);
  size_t failed = Count;
  int32_t error = 0;
  for (size_t i = 0; i < Count; ++i) {
    auto state = FindHandle(Handles[i]);
    int32_t none = 0;
    error =
        state ? ApplyFault(TFileTransfer::Flush, Handles[i], state->Position.load(), none) : LastOSError();
    if (error != 0) {
      failed = i;
      break;
    }
    flushes.Add({std::move(state)});
  }
  RunTogether(
      flushes.Count(),
      [](void* Context, size_t Job) {
        TFlush& flush = static_cast<TFlush*>(Context)[Job];
        if (fdatasync(flush.State->Fd) != 0) flush.Errno = errno;
      },
      flushes.Data());
  for (size_t i = 0; i < flushes.Count(); ++i) {
    if (flushes[i].Errno != 0) {
      SetLastOSErrorFromErrno(flushes[i].Errno);
      return i;
    }
  }
  if (failed < Count) SetLastOSError(error);
  return failed;
}

bool FlushFolder(const AnsiString& Folder) {
  int32_t none = 0;
  if (const int32_t fault = ApplyFault(TFileTransfer::Flush, InvalidFileHandle, 0, none)) {
    SetLastOSError(fault);
    return false;
  }
  std::string path;
  if (!ResolvedName(Folder.empty() ? AnsiString(".") : Folder, path)) return false;
  const int fd = open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) {
    SetLastOSErrorFromErrno(errno);
    return false;
  }
  const bool flushed = fsync(fd) == 0;
  if (!flushed) SetLastOSErrorFromErrno(errno);
  close(fd);
  return flushed;
}

int64_t FileHandleSize(TFileHandle Handle) {
  const auto state = FindHandle(Handle);
  if (!state) return -1;
  struct stat st{};
  if (fstat(state->Fd, &st) != 0) {
    SetLastOSErrorFromErrno(errno);
    return -1;
  }
  return st.st_size;
}

bool FileHandleIsLocal(TFileHandle Handle) {
  if (!FindHandle(Handle)) return false;
  return !FileHandleMarkedRemote(Handle) && FileHandleOnLocalFileSystem(Handle);
}

bool FileHandleMarkedRemote(TFileHandle Handle) {
  const auto hooks = CurrentOSHooks();
  return hooks && hooks->RemoteFile && hooks->RemoteFile(Handle);
}

bool FileHandleOnLocalFileSystem(TFileHandle Handle) {
  const auto state = FindHandle(Handle);
  if (!state) return false;
  int8_t local = state->Local.load(std::memory_order_relaxed);
  if (local < 0) {
    struct statfs st {};
    local = fstatfs(state->Fd, &st) == 0 && IsLocalFileSystemType(static_cast<uint32_t>(st.f_type)) ? 1 : 0;
    state->Local.store(local, std::memory_order_relaxed);
  }
  return local == 1;
}

bool LockFileRange(TFileHandle Handle, int64_t Offset, int64_t Length, TRangeLock Kind) {
  const auto state = FindHandle(Handle);
  if (!state) return false;
  if (Length <= 0 || Offset < 0 || Offset > INT64_MAX - (Length - 1) ||
      (Offset <= kShareByte && kShareByte - Offset < Length)) {
    SetLastOSError(oserr::InvalidParameter);
    return false;
  }
  const int64_t last = Offset + (Length - 1);
  bool shared = false;
  if (state->ReadOnly) {
    if (Kind == TRangeLock::Exclusive) {
      SetLastOSError(oserr::AccessDenied);
      return false;
    }
    shared = true;
  }
  std::lock_guard<std::mutex> lock(gLocksMutex);
  auto& held = gLocks[state->Identity];
  if (held.Conflicts(Handle, Offset, last, shared)) {
    if (held.Empty()) gLocks.erase(state->Identity);
    SetLastOSError(oserr::SharingViolation);
    return false;
  }
  const int error = OfdLock(state->Fd, shared ? F_RDLCK : F_WRLCK, Offset, Length);
  if (error != 0) {
    if (held.Empty()) gLocks.erase(state->Identity);
    SetLastOSError((error == EAGAIN || error == EACCES) ? oserr::SharingViolation
                                                        : OSErrorOfErrno(error));
    return false;
  }
  held.Add(Handle, Offset, last, shared);
  return true;
}

bool UnlockFileRange(TFileHandle Handle, int64_t Offset, int64_t Length) {
  const auto state = FindHandle(Handle);
  if (!state) return false;
  std::lock_guard<std::mutex> lock(gLocksMutex);
  const auto held = gLocks.find(state->Identity);
  if (held != gLocks.end() && Length > 0 && Offset >= 0 && Offset <= INT64_MAX - (Length - 1)) {
    const int64_t last = Offset + (Length - 1);
    if (held->second.Holds(Handle, Offset, last)) {
      int32_t count = 0;
      if (const int32_t fault = ApplyFault(TFileTransfer::Unlock, Handle, Offset, count)) {
        SetLastOSError(fault);
        return false;
      }
      if (const int error = OfdLock(state->Fd, F_UNLCK, Offset, Length)) {
        SetLastOSErrorFromErrno(error);
        return false;
      }
      // The file's entry stays until its handles close (CloseFileHandle):
      // the next lock of the range takes it up again without allocating.
      held->second.Remove(Handle, Offset, last);
      return true;
    }
  }
  SetLastOSError(oserr::NotLocked);
  return false;
}

}  // namespace kelvor
