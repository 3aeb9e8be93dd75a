// What a shared table needs of the session it is opened in: the engine, the
// session's lock and flush settings and its table passwords. The session
// implements it; the table knows nothing else of the session, so the table
// does not include the session (which makes the tables of its databases).
#pragma once

#include <cstddef>
#include <cstdint>

#include "foundation/base/codepage.h"
#include "foundation/base/md5.h"

namespace kelvor {

class TDataEngine;
class TDataPassword;

class TTableSession {
 public:
  virtual TDataEngine& DataEngine() const = 0;

  // The session's flush and change-detection settings.
  virtual bool ForceBufferFlush() const = 0;
  virtual bool StrictChangeDetection() const = 0;
  // Retries of record and table locks and the milliseconds between them.
  virtual uint8_t LockRetries() const = 0;
  virtual uint16_t LockWait() const = 0;

  // The session's table passwords (see TDataSession for their list).
  virtual void AddPassword(const AnsiString& Value) = 0;
  virtual TDataPassword* GetDataPassword(const AnsiString& Value) const = 0;
  virtual TDataPassword* GetDataPasswordByDigest(const TMD5Digest& Digest) const = 0;
  virtual size_t PasswordCount() const = 0;
  // The password callback's answer; false without one.
  virtual bool AskForPassword() = 0;

 protected:
  ~TTableSession() = default;
};

}  // namespace kelvor
