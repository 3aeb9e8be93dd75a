// Blowfish, the engine's default cipher for encrypted tables and packets: the
// published 16-round cipher in CBC mode, and the buffer ciphering that the
// engine's default crypto hooks apply to records, pages, BLOB blocks and packets.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string_view>

#include "foundation/base/scopedrelease.h"

namespace kelvor {

// Key schedule and chaining state of one password (4184 bytes):
//   offset    0  InitVector   8 bytes          the vector each buffer starts from
//   offset    8  ChainVector  8 bytes          the previous ciphertext block
//   offset   16  SBox         4 x 256 uint32   the keyed S-boxes
//   offset 4112  PArray       18 uint32        the keyed subkeys
struct TBlowfishContext {
  uint8_t InitVector[8];
  uint8_t ChainVector[8];
  uint32_t SBox[4][256];
  uint32_t PArray[18];
};
static_assert(sizeof(TBlowfishContext) == 4184);
static_assert(offsetof(TBlowfishContext, PArray) == 4112);

constexpr size_t kBlowfishBlockSize = 8;

// Key schedule from `KeyLength` key bytes (taken cyclically; at most the first 72
// ever reach the subkeys). Sets both vectors to the 8 bytes at `AInitVector`, or to
// zeros when it is null. Throws std::invalid_argument when keyLength < 1.
void BlowfishInit(TBlowfishContext& Context, const void* Key, int KeyLength, const void* AInitVector = nullptr);

// One raw block operation on 8 bytes; source and destination may be the same.
void BlowfishEncryptBlock(const TBlowfishContext& Context, const void* Source, void* Destination);
void BlowfishDecryptBlock(const TBlowfishContext& Context, const void* Source, void* Destination);

// One CBC step on 8 bytes; works in place.
//   encrypt: destination := E(plaintext XOR chain); chain := destination
//   decrypt: destination := D(ciphertext) XOR chain; chain := ciphertext
void BlowfishCBCEncrypt(TBlowfishContext& Context, const void* Plaintext, void* Destination);
void BlowfishCBCDecrypt(TBlowfishContext& Context, const void* Ciphertext, void* Destination);

// Restarts the chain: chain := initial vector.
void BlowfishReset(TBlowfishContext& Context);

// destination[i] := source[i] XOR mask[i] for i < count (may overlap exactly).
void XorBytes(const void* Source, const void* Mask, void* Destination, size_t Count);

// Overwrites key material with zeros in a way the compiler cannot drop, so that
// it does not linger in freed memory.
void WipeBytes(void* Bytes, size_t Count);

// The engine's per-buffer rule, for any block cipher: the whole 8-byte blocks of
// the buffer are ciphered in place from the first to the last by
// `block(uint8_t* block)` (chained by the cipher within the call); the last
// count mod 8 bytes stay as they are; then `reset()` restarts the chain, also
// when a block call threw. Every buffer thus starts from the initial vector.
template <class TBlockRoutine, class TResetRoutine>
void CipherBufferBlocks(void* Buffer, size_t Count, TBlockRoutine&& Block, TResetRoutine&& Reset) {
  auto* bytes = static_cast<uint8_t*>(Buffer);
  TScopedRelease reset([&] { Reset(); });
  for (size_t at = 0; at + kBlowfishBlockSize <= Count; at += kBlowfishBlockSize) Block(bytes + at);
  reset.Release();
}

// The engine's buffer cipher for one password: the key is the MD5 digest of the
// password text used as a 16-byte key, the initial vector is zero. A buffer of n
// bytes is ciphered in place as n div 8 CBC blocks; the last n mod 8 bytes stay
// plain. Every buffer is chained on its own from the zero vector, so buffers can
// be read and written in any order. The key schedule is built once and wiped when
// the cipher goes; ciphering only reads it, so threads may share one cipher.
class TBlowfishCipher {
 public:
  explicit TBlowfishCipher(std::string_view Password);
  ~TBlowfishCipher();
  TBlowfishCipher(const TBlowfishCipher&) = delete;
  TBlowfishCipher& operator=(const TBlowfishCipher&) = delete;

  void EncipherBuffer(void* Buffer, size_t Count);
  void DecipherBuffer(void* Buffer, size_t Count);

 private:
  std::unique_ptr<TBlowfishContext> FContext;
};

}  // namespace kelvor
