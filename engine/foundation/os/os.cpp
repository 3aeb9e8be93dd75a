// The operating-system layer over Linux: errors and the test seam. Files, locks
// and names live in osfiles.cpp; sections, events and time in ossystem.cpp.
#include "foundation/os/os.h"

#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <mutex>

#include "foundation/os/osinternal.h"

namespace kelvor {

namespace {
thread_local int32_t tLastOSError = 0;
}  // namespace

int32_t LastOSError() { return tLastOSError; }

void SetLastOSError(int32_t Error) { tLastOSError = Error; }

// Numbers without a case, such as 87 and 112, end in 11047, and so does 0: the result means
// something only after a failure.
int32_t EngineCodeOfOSError(int32_t Error) {
  switch (Error) {
    case 2: case 3: return 11010;
    case 4: return 11012;
    case 5: case 32: case 65: case 183: return 11013;
    case 6: return 11014;
    case 8: case 14: return 11016;
    case 15: return 11023;
    case 17: return 11025;
    default: return 11047;
  }
}

// A negative FFd means nothing is held. `Fd` must not be the descriptor already held, since that
// one is closed first. close may also change errno, so read it before calling this.
void TDescriptor::Reset(int Fd) {
  if (FFd >= 0) close(FFd);
  FFd = Fd;
}

void SetLastOSErrorFromErrno(int ErrnoValue) { tLastOSError = OSErrorOfErrno(ErrnoValue); }

int32_t LastOSErrorCode() { return EngineCodeOfOSError(tLastOSError); }

// EAGAIN, which a non-blocking lock reports when the range is taken, becomes 32 and through
// EngineCodeOfOSError 11013. An errno without a case becomes 31, hence 11047.
int32_t OSErrorOfErrno(int ErrnoValue) {
  switch (ErrnoValue) {
    case 0: return 0;
    case ENOENT: return oserr::FileNotFound;
    case ENOTDIR: return oserr::PathNotFound;
    case EMFILE: case ENFILE: return oserr::TooManyOpenFiles;
    case EACCES: case EPERM: case EROFS: case EISDIR: case ETXTBSY: return oserr::AccessDenied;
    case EBADF: return oserr::InvalidHandle;
    case ENOMEM: return oserr::NotEnoughMemory;
    case EXDEV: return oserr::NotSameDevice;
    case EAGAIN: return oserr::SharingViolation;
    case EEXIST: case ENOTEMPTY: return oserr::AlreadyExists;
    case ENOSPC: case EDQUOT: return oserr::DiskFull;
    case EINVAL: return oserr::InvalidParameter;
    case ENAMETOOLONG: return oserr::FileNameTooLong;
    case ELOOP: return oserr::InvalidName;
    case EIO: return oserr::IoDevice;
    default: return oserr::GeneralFailure;
  }
}

namespace {
// Guards gHooks (the pointer; the hooks it points to are never changed).
std::mutex gHooksMutex;
// Shared ownership lets a thread that is still calling a hook finish with its own copy after
// another thread replaces or clears the set.
std::shared_ptr<const TOSHooks> gHooks;
std::atomic<bool> gHooksInstalled{false};
}  // namespace

void SetOSHooks(TOSHooks Hooks) {
  // Built before the mutex is taken, so the allocation doesn't hold up other threads.
  auto installed = std::make_shared<const TOSHooks>(std::move(Hooks));
  std::lock_guard<std::mutex> lock(gHooksMutex);
  gHooks = std::move(installed);
  // Set after the pointer, so a reader that sees true finds the hooks in place.
  gHooksInstalled.store(true, std::memory_order_release);
}

void ClearOSHooks() {
  std::lock_guard<std::mutex> lock(gHooksMutex);
  gHooks.reset();
  gHooksInstalled.store(false, std::memory_order_release);
}

std::shared_ptr<const TOSHooks> CurrentOSHooks() {
  // With no hooks installed, a call costs one atomic load and no mutex. The hooks may be cleared
  // between this test and the lock, so callers must check the result for null even after the flag
  // read true.
  if (!gHooksInstalled.load(std::memory_order_acquire)) return nullptr;
  std::lock_guard<std::mutex> lock(gHooksMutex);
  return gHooks;
}

}  // namespace kelvor
