// Finding, verifying and using a shared table's password.
#include "foundation/database/tablepassword.h"

#include "foundation/engine/dataengine.h"

namespace kelvor {

// Ties a table to one of the session's passwords, looked up by text or by digest, asking the
// callback after each miss until a lookup succeeds or no password is added. The match is copied
// into FDataPassword, whose cipher state Encrypt and Decrypt use.
bool TTablePassword::AskForPassword() {
  // Counted before the callback runs: with 2 passwords known, a true answer that leaves 2 counts
  // as a refusal.
  const size_t known = FSession.PasswordCount();
  return FSession.AskForPassword() && FSession.PasswordCount() > known;
}

void TTablePassword::RaiseNoPassword(const TErrorContext& Context) const {
  FSession.DataEngine().RaiseError(KELVOR_NOTSUFFTABLERIGHTS, Context);
}

TMD5Digest TTablePassword::GetDigestForPassword(const AnsiString& Value, const TErrorContext& Context) {
  for (;;) {
    if (TDataPassword* password = FSession.GetDataPassword(Value)) {
      FDataPassword.Copy(*password);
      // Enciphered in this local copy, so the session's password keeps its plain digest.
      TMD5Digest digest = password->Digest();
      FSession.DataEngine().Hooks().Encrypt(*password->Data(), &digest, sizeof digest);
      return digest;
    }
    if (!AskForPassword()) RaiseNoPassword(Context);
  }
}

void TTablePassword::VerifyDigest(const TMD5Digest& Value, const TErrorContext& Context) {
  for (;;) {
    if (TDataPassword* password = CheckForDigest(Value)) {
      FDataPassword.Copy(*password);
      return;
    }
    // An added password may still not fit, so the loop searches again.
    if (!AskForPassword()) RaiseNoPassword(Context);
  }
}

TCipherState& TTablePassword::Cipher(const TErrorContext& Context) {
  if (FDataPassword.Data() == nullptr) RaiseNoPassword(Context);
  return *FDataPassword.Data();
}

void TTablePassword::Encrypt(void* Buffer, size_t BufferSize, const TErrorContext& Context) {
  FSession.DataEngine().Hooks().Encrypt(Cipher(Context), Buffer, BufferSize);
}

void TTablePassword::Decrypt(void* Buffer, size_t BufferSize, const TErrorContext& Context) {
  FSession.DataEngine().Hooks().Decrypt(Cipher(Context), Buffer, BufferSize);
}

}  // namespace kelvor
