// A table password's digest and cipher state.
#include "foundation/database/datapassword.h"

#include <utility>

#include "foundation/engine/dataengine.h"

namespace kelvor {

void TDataPassword::Initialize(const AnsiString& Password) {
  TMD5Digest digest{};
  MD5String(Password, digest);
  // Make the state first, so that a failing hook leaves the object unchanged.
  TCipherState state = FDataEngine.Hooks().CryptoInit(&digest, sizeof(digest));
  FPassword = Password;
  FDigest = digest;
  FOwnData = std::move(state);
  FData = &FOwnData;
}

void TDataPassword::Copy(const TDataPassword& Value) {
  FPassword = Value.FPassword;
  FDigest = Value.FDigest;
  FOwnData = TCipherState();
  FData = Value.FData;
}

bool TDataPassword::CompareDigest(const TMD5Digest& Value) {
  if (FData == nullptr) return false;
  TMD5Digest copy = Value;
  FDataEngine.Hooks().Decrypt(*FData, &copy, sizeof(copy));
  return MD5DigestEqual(copy, FDigest);
}

}  // namespace kelvor
