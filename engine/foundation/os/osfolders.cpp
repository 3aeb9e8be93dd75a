// Folders, atomic replacement and link-following path checks over POSIX.
#include <fcntl.h>
#include <limits.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "foundation/os/folders.h"
#include "foundation/os/os.h"
#include "foundation/os/osinternal.h"

namespace kelvor {

std::string SystemPath(const AnsiString& Name) {
  AnsiString slashed = Name;
  std::replace(slashed.begin(), slashed.end(), '\\', '/');
  return AnsiToUtf8(slashed);
}

namespace {

std::vector<std::string> Components(const std::string& Path) {
  std::vector<std::string> parts;
  size_t pos = 0;
  while (pos <= Path.size()) {
    size_t next = Path.find('/', pos);
    if (next == std::string::npos) next = Path.size();
    if (next > pos) parts.push_back(Path.substr(pos, next - pos));
    pos = next + 1;
  }
  return parts;
}

std::string AbsoluteSystemPath(const AnsiString& Path) {
  std::string path = SystemPath(Path);
  if (path.empty() || path[0] != '/') path = SystemPath(CurrentDirectoryText()) + "/" + path;
  return path;
}

}  // namespace

std::string CanonicalPath(const std::string& Path) {
  std::unique_ptr<char, decltype(&std::free)> resolved(realpath(Path.c_str(), nullptr), &std::free);
  return resolved ? std::string(resolved.get()) : std::string();
}

bool FolderExists(const AnsiString& Path) {
  struct stat st{};
  if (Path.empty() || stat(SystemPath(Path).c_str(), &st) != 0) return false;
  return S_ISDIR(st.st_mode);
}

bool ForceFolders(const AnsiString& Path) {
  if (Path.empty()) {
    SetLastOSError(oserr::PathNotFound);
    return false;
  }
  const std::string path = AbsoluteSystemPath(Path);
  std::string built;
  for (const std::string& part : Components(path)) {
    built += "/" + part;
    if (mkdir(built.c_str(), 0777) != 0 && errno != EEXIST) {
      SetLastOSErrorFromErrno(errno);
      return false;
    }
  }
  if (!FolderExists(Path)) {
    SetLastOSError(oserr::PathNotFound);
    return false;
  }
  return true;
}

AnsiString AbsolutePath(const AnsiString& Path) {
  if (Path.empty()) return {};
  std::vector<std::string> kept;
  for (const std::string& part : Components(AbsoluteSystemPath(Path))) {
    if (part == ".") continue;
    if (part == "..") {
      if (!kept.empty()) kept.pop_back();
      continue;
    }
    kept.push_back(part);
  }
  std::string joined;
  for (const std::string& part : kept) joined += "/" + part;
  if (joined.empty()) joined = "/";
  return Utf8ToAnsi(joined);
}

bool ReplaceFileAtomically(const AnsiString& Source, const AnsiString& Target) {
  const std::string target = SystemPath(Target);
  if (rename(SystemPath(Source).c_str(), target.c_str()) != 0) {
    SetLastOSErrorFromErrno(errno);
    return false;
  }
  // The new name reaches the disk with its folder.
  const size_t slash = target.rfind('/');
  const std::string folder = slash == std::string::npos ? "." : (slash == 0 ? "/" : target.substr(0, slash));
  const int descriptor = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (descriptor >= 0) {
    fsync(descriptor);
    close(descriptor);
  }
  return true;
}

namespace {

// Where an absolute path finally leads, as an open or a create of it would
// go: names matched ignoring case as the layer's opens match them, links
// along its existing part followed (a dangling one to the name it holds, as a
// create would follow it), the part that does not exist yet kept as written;
// that part may hold no "..". Empty when that cannot be told.
std::string FinalPath(std::string Path) {
  for (int hop = 0; hop <= kMaxLinkHops; ++hop) {
    std::string existing = "/";
    std::string rest;
    for (const std::string& part : Components(ResolveCase(Path))) {
      if (part == ".") continue;
      if (!rest.empty()) {
        if (part == "..") return {};
        rest += "/" + part;
        continue;
      }
      const std::string next = existing == "/" ? "/" + part : existing + "/" + part;
      struct stat st{};
      if (lstat(next.c_str(), &st) != 0) {
        if (part == "..") return {};
        rest = "/" + part;
        continue;
      }
      existing = next;
    }
    const std::string resolved = CanonicalPath(existing);
    if (!resolved.empty()) return (resolved == "/" ? std::string() : resolved) + rest;
    // The existing part ends in a dangling link: on to the name it holds.
    std::string target;
    if (!LinkTarget(existing, target)) return {};
    Path = target + rest;
  }
  return {};
}

}  // namespace

bool PathStaysInsideFolder(const AnsiString& Folder, const AnsiString& Path) {
  const std::string folder = CanonicalPath(AbsoluteSystemPath(Folder));
  if (folder.empty()) return false;
  const std::string resolved = FinalPath(AbsoluteSystemPath(Path));
  if (resolved.empty()) return false;
  return resolved == folder || (resolved.size() > folder.size() && resolved.compare(0, folder.size(), folder) == 0 &&
                                (folder == "/" || resolved[folder.size()] == '/'));
}

}  // namespace kelvor
