// One table password as a session knows it: its text, the MD5 digest of the
// text and a cipher state keyed with the digest. A session keeps the
// passwords it knows; a table keeps a copy of the one its header opens with.
#pragma once

#include "foundation/base/codepage.h"
#include "foundation/base/md5.h"
#include "foundation/engine/hooks.h"

namespace kelvor {

class TDataEngine;

// An object owns its cipher state when it made it; a copy (Copy) refers to
// another object's state and never frees it.
class TDataPassword {
 public:
  // Engine: whose cipher hooks make and use the state.
  explicit TDataPassword(TDataEngine& Engine) : FDataEngine(Engine) {}
  TDataPassword(const TDataPassword&) = delete;
  TDataPassword& operator=(const TDataPassword&) = delete;

  // Stores the text, its digest and a new cipher state (the engine's
  // CryptoInit over the 16 digest bytes).
  void Initialize(const AnsiString& Password);
  // Takes the other password's text, digest and cipher state by reference.
  // The other object must outlive this one's use of the state.
  void Copy(const TDataPassword& Value);

  // True when Value, deciphered with this password's cipher, is its digest: a
  // table header keeps its password's digest enciphered with that password.
  bool CompareDigest(const TMD5Digest& Value);
  // Equal texts, case-sensitive.
  bool ComparePassword(const AnsiString& Value) const { return FPassword == Value; }

  const AnsiString& Password() const { return FPassword; }
  const TMD5Digest& Digest() const { return FDigest; }
  // The cipher state in use: this object's own, or the one it copied; nullptr
  // before Initialize or Copy.
  TCipherState* Data() const { return FData; }
  // True when this object made (and will free) its cipher state.
  bool OwnsData() const { return static_cast<bool>(FOwnData); }

 private:
  TDataEngine& FDataEngine;
  AnsiString FPassword;
  TMD5Digest FDigest{};
  TCipherState FOwnData;
  TCipherState* FData = nullptr;
};

}  // namespace kelvor
