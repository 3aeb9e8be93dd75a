// Shared plumbing of the operating-system layer's sources, defined in os.cpp;
// not for other modules.
#pragma once

#include <memory>

namespace kelvor {

struct TOSHooks;

// The installed test hooks, or nullptr (the common case, without taking a lock).
std::shared_ptr<const TOSHooks> CurrentOSHooks();

// Records errno, mapped to its Windows number, as the thread's last error.
void SetLastOSErrorFromErrno(int ErrnoValue);

}  // namespace kelvor
