// The message layout of the client/server protocol, one format for both
// directions and both ports:
//
//   header (27 bytes, packed, little-endian)
//     offset  0  16  Signature   MD5 digest of the sender's engine signature text
//     offset 16   4  TotalSize   signed: bytes of the whole message on the wire,
//                                header and padding included; a multiple of 8
//     offset 20   1  Compression the compression byte (below)
//     offset 21   2  Code        request code (requests), result code (replies:
//                                0 success, KELVOR_REMOTECALLBACK a callback
//                                message, else an engine error code)
//     offset 23   4  ParamSize   signed: bytes of the parameter area as sent
//   parameter area: parameters back to back, each a signed 32-bit length N and
//     N bytes; no tags, no count (both sides know the order per request)
//   padding to the next multiple of 8 (never read)
//
// On an encrypted connection the bytes from offset 20 to the end are
// enciphered in whole 8-byte blocks: total - 20 leaves 4 bytes over, so the
// signature, the total size and the last 4 bytes always travel plain.
//
// Compression byte: U, the level used, when it equals L, the sender's own
// level; else U + 10 * L (60: plain, sender's level 6; 61: level 1 used,
// sender's level 6). The receiver takes the used level as b when b < 10, else
// b mod 10, and the sender's level as b when b < 10, else b div 10.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>

#include "foundation/base/md5.h"
#include "foundation/engine/wireversions.h"

namespace kelvor {

static_assert(std::endian::native == std::endian::little, "the wire and this code are little-endian");

#pragma pack(push, 1)
struct TMessageHeader {
  TMD5Digest Signature;
  int32_t TotalSize;
  uint8_t Compression;
  uint16_t Code;
  int32_t ParamSize;
};
#pragma pack(pop)
static_assert(sizeof(TMessageHeader) == 27);
static_assert(offsetof(TMessageHeader, TotalSize) == 16);
static_assert(offsetof(TMessageHeader, Compression) == 20);
static_assert(offsetof(TMessageHeader, Code) == 21);
static_assert(offsetof(TMessageHeader, ParamSize) == 23);

// A request's header (Code the request code, ParamSize the parameter bytes)
// and a reply's (Code the result code, ParamSize the result bytes): one layout.
using TRequestHeader = TMessageHeader;
using TReplyHeader = TMessageHeader;

namespace wire {

inline constexpr int32_t HeaderSize = 27;
// Messages are padded to a multiple of this.
inline constexpr int32_t Alignment = 8;
// The smallest message: a header without parameters, padded.
inline constexpr int32_t MinimumTotalSize = 32;
// Enciphering starts here and runs in whole blocks to the end.
inline constexpr int32_t CipherOffset = 20;
// Buffers grow in these steps and shrink back to one step after each request;
// socket reads and writes move at most this much per call.
inline constexpr int32_t BufferStep = 65536;
// Adaptive compression sends at most this many parameter bytes plain, and at
// most LevelOneLimit bytes at level 1 (peers from 4.11).
inline constexpr int32_t PlainLimit = 16;
inline constexpr int32_t LevelOneLimit = 1024;
inline constexpr uint8_t MaxLevel = 9;

// The total size of a message with ParamBytes parameter bytes.
constexpr int32_t TotalSizeFor(int32_t ParamBytes) {
  const int64_t raw = int64_t{HeaderSize} + ParamBytes;
  return static_cast<int32_t>((raw + Alignment - 1) / Alignment * Alignment);
}

// The level U used for ParamBytes parameter bytes by a sender of level
// SenderLevel talking to a peer of PeerVersion.
constexpr uint8_t ChooseLevel(uint8_t SenderLevel, int32_t ParamBytes, int64_t PeerVersion) {
  if (SenderLevel == 0 || !PeerHas(PeerVersion, wireversion::AdaptiveCompression)) return SenderLevel;
  if (ParamBytes <= PlainLimit) return 0;
  if (ParamBytes <= LevelOneLimit) return 1;
  return SenderLevel;
}

constexpr uint8_t CompressionByte(uint8_t UsedLevel, uint8_t SenderLevel) {
  return UsedLevel == SenderLevel ? UsedLevel : static_cast<uint8_t>(UsedLevel + 10 * SenderLevel);
}
constexpr uint8_t UsedLevelOf(uint8_t CompressionByte) {
  return CompressionByte < 10 ? CompressionByte : static_cast<uint8_t>(CompressionByte % 10);
}
constexpr uint8_t SenderLevelOf(uint8_t CompressionByte) {
  return CompressionByte < 10 ? CompressionByte : static_cast<uint8_t>(CompressionByte / 10);
}

static_assert(CompressionByte(0, 6) == 60 && CompressionByte(1, 6) == 61 && CompressionByte(6, 6) == 6);
static_assert(UsedLevelOf(61) == 1 && SenderLevelOf(61) == 6 && SenderLevelOf(60) == 6);
static_assert(TotalSizeFor(0) == 32 && TotalSizeFor(5) == 32 && TotalSizeFor(6) == 40);

}  // namespace wire

}  // namespace kelvor
