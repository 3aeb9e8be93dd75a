// The password a shared table is enciphered with. An encrypted table's data
// header holds the MD5 digest of its password, enciphered with the key made
// from that password; the table finds the session password that fits (asking
// the session's password callback when none does) and keeps a copy of it,
// whose cipher state enciphers the table's records, definitions and blocks.
#pragma once

#include <cstddef>

#include "foundation/base/codepage.h"
#include "foundation/base/md5.h"
#include "foundation/database/datapassword.h"
#include "foundation/database/tablesession.h"
#include "foundation/engine/errors.h"

namespace kelvor {

class TTablePassword {
 public:
  explicit TTablePassword(TTableSession& Session) : FSession(Session), FDataPassword(Session.DataEngine()) {}
  TTablePassword(const TTablePassword&) = delete;
  TTablePassword& operator=(const TTablePassword&) = delete;

  // The digest a new header stores for Value: the session's password of that
  // text (case-sensitive) becomes the table's, and its digest enciphered with
  // its own key is answered. When the session does not know the text the
  // password callback is asked; KELVOR_NOTSUFFTABLERIGHTS (naming the table from Context) when it
  // declines or supplies no new password.
  TMD5Digest GetDigestForPassword(const AnsiString& Value, const TErrorContext& Context);
  // Finds the session password whose key deciphers Value to its own digest and
  // makes it the table's; asks and raises as above.
  void VerifyDigest(const TMD5Digest& Value, const TErrorContext& Context);
  // The session password that opens a header holding Value, or nullptr.
  TDataPassword* CheckForDigest(const TMD5Digest& Value) const { return FSession.GetDataPasswordByDigest(Value); }

  // The engine's block cipher with the table password's key (KELVOR_NOTSUFFTABLERIGHTS naming
  // Context's table when the table has no password yet).
  void Encrypt(void* Buffer, size_t BufferSize, const TErrorContext& Context);
  void Decrypt(void* Buffer, size_t BufferSize, const TErrorContext& Context);

  // The text in use (empty when none).
  const AnsiString& Password() const { return FDataPassword.Password(); }
  bool HasPassword() const { return FDataPassword.Data() != nullptr; }
  TDataPassword& DataPassword() { return FDataPassword; }
  TCipherState& Cipher(const TErrorContext& Context);

 private:
  // The callback's answer, true only when it added a password: a callback
  // that says "try again" without supplying anything would loop for ever.
  bool AskForPassword();
  [[noreturn]] void RaiseNoPassword(const TErrorContext& Context) const;

  TTableSession& FSession;
  TDataPassword FDataPassword;
};

}  // namespace kelvor
