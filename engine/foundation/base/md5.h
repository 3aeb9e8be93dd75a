// MD5 message digest (RFC 1321): the engine's one digest, used for file and packet
// signatures, password digests, record hashes and the headers of copies, backups
// and table streams.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "foundation/base/codepage.h"

namespace kelvor {

// A 16-byte digest. Its bytes, in memory order, are the RFC 1321 digest bytes
// (the four state words stored little-endian); it is stored as is in file
// headers, backups, table streams and packets.
#pragma pack(push, 1)
struct TMD5Digest {
  uint32_t A;
  uint32_t B;
  uint32_t C;
  uint32_t D;
};
#pragma pack(pop)
static_assert(sizeof(TMD5Digest) == 16);

// Running state of one digest (88 bytes):
//   offset  0  State   4 x uint32   the four chaining words A, B, C, D
//   offset 16  Count   2 x uint32   message length in bits, low word first
//   offset 24  Buffer  64 bytes     the bytes of the block not yet transformed
struct TMD5Context {
  uint32_t State[4];
  uint32_t Count[2];
  uint8_t Buffer[64];
};
static_assert(sizeof(TMD5Context) == 88);

// Zero-fills the context and sets the initial state words of RFC 1321.
void MD5Init(TMD5Context& Context);
// Adds `ACount` bytes to the message.
void MD5Update(TMD5Context& Context, const void* Bytes, size_t ACount);
// Pads, appends the bit length, writes the digest, then zero-fills the context.
void MD5Final(TMD5Digest& Digest, TMD5Context& Context);
// The RFC 1321 compression of one 64-byte block into `State`.
void MD5Transform(uint32_t State[4], const uint8_t Block[64]);

// Digest of `Count` bytes at once.
void MD5Buffer(const void* Bytes, size_t Count, TMD5Digest& Digest);
// Digest of the text's bytes (no terminator; the empty text digests zero bytes).
void MD5String(std::string_view Text, TMD5Digest& Digest);

// True when all four words are equal.
bool MD5DigestEqual(const TMD5Digest& Left, const TMD5Digest& Right);
// 32 upper-case hexadecimal characters, two per byte, in byte order.
AnsiString MD5DigestToHex(const TMD5Digest& Digest);

}  // namespace kelvor
