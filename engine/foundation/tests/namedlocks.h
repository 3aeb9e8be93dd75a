// The lock file's locks by the names the lock tests and their helper program
// use: read, write, writetrans, trans, dbtrans and dbwrite.
#pragma once

#include <string>

#include "foundation/tables/lockfile.h"

namespace kelvor::testing {

// Takes the named lock; false for an unknown name.
inline bool TakeNamedLock(TDataDirectoryLocks& Locks, TDataTableLocks& Table, const std::string& Lock) {
  if (Lock == "read") {
    Table.ReadLock();
  } else if (Lock == "write") {
    Table.WriteLock(false);
  } else if (Lock == "writetrans") {
    Table.WriteLock(true);
  } else if (Lock == "trans") {
    Table.TransLock();
  } else if (Lock == "dbtrans") {
    Locks.TransLockDataDirectory();
  } else if (Lock == "dbwrite") {
    Locks.TransWriteLockDataDirectory();
  } else {
    return false;
  }
  return true;
}

// Releases the named lock; an unknown name releases nothing.
inline void ReleaseNamedLock(TDataDirectoryLocks& Locks, TDataTableLocks& Table, const std::string& Lock) {
  if (Lock == "read") Table.ReadUnlock();
  if (Lock == "write") Table.WriteUnlock(false);
  if (Lock == "writetrans") Table.WriteUnlock(true);
  if (Lock == "trans") Table.TransUnlock();
  if (Lock == "dbtrans") Locks.TransUnlockDataDirectory();
  if (Lock == "dbwrite") Locks.TransWriteUnlockDataDirectory();
}

}  // namespace kelvor::testing
