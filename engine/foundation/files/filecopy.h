// Whole-file copies between names and handles, plain or compressed, with
// progress reports. The compressed copy is also embedded in backup files.
//
// Compressed copy layout (numbers little-endian):
//   offset  size  content
//   0       16    MD5 digest of the 11 bytes "KELVOR_COMP" (the marker)
//   16      1     compression level, 1 to 9
//   17      ...   chunks to the end of the copy, each:
//                   4   signed compressed size n (0 < n <= 131072)
//                   n   the engine's compression (a zlib stream, RFC 1950, unless
//                       the host hooks in its own) of the next 65536 bytes of
//                       the file (fewer in the last chunk)
// There is no end marker: a reader stops at the end of the data, or, for a copy
// embedded in another file, when the inflated total reaches the size stored
// beside it. A plain copy is the file's bytes as they are, without a header; a
// reader tells the two apart only by the marker.
//
// Every copy returns 0 or a negated engine code (the handle layer raises it):
// KELVOR_READERR / KELVOR_WRITEERR for a read or write that falls short, KELVOR_COMPRESS for a refused level
// or a failed compression, KELVOR_UNCOMPRESS for a damaged compressed copy. A copy that
// opens or creates a file by name does so before it takes any file section.
#pragma once

#include <array>
#include <cstdint>

#include "foundation/base/codepage.h"
#include "foundation/base/md5.h"
#include "foundation/files/sharedfile.h"

namespace kelvor {

class TDataEngine;
class TFileRegistry;

inline constexpr char KELVOR_COMPRESSED_MARKER_TEXT[] = "KELVOR_COMP";
inline constexpr int32_t CompressedHeaderSize = 17;
static_assert(sizeof(TMD5Digest) + 1 == CompressedHeaderSize);
// Uncompressed bytes per chunk, and the largest compressed chunk accepted.
inline constexpr int32_t CopyChunkSize = 65536;
inline constexpr int32_t MaxCompressedChunkSize = 131072;
inline constexpr uint8_t MinCompressionLevel = 1;
inline constexpr uint8_t MaxCompressionLevel = 9;

// The marker digest that heads a compressed copy.
const TMD5Digest& CompressedCopyMarker();

// The whole source into a newly created file ToName.
int32_t CopyToFile(TFileRegistry& Registry, TBaseFile& FromFile, int32_t FromHandle,
                   bool ToIsMemory, const AnsiString& ToName, uint8_t Compression,
                   void* ClientData, pCopyFileCallback CopyFileCallback, uint16_t ProgressPercent);
// The whole file FromName (plain or compressed copy) into the handle from its start;
// the destination ends where the copy ends.
int32_t CopyFromFile(TFileRegistry& Registry, TBaseFile& ToFile, int32_t ToHandle,
                     bool FromIsMemory, const AnsiString& FromName, void* ClientData,
                     pCopyFileCallback CopyFileCallback, uint16_t ProgressPercent);
// The whole source to the destination handle's current position.
int32_t CopyToHandle(TDataEngine& Engine, TBaseFile& FromFile, int32_t FromHandle, TBaseFile& ToFile, int32_t ToHandle,
                     uint8_t Compression, void* ClientData, pCopyFileCallback CopyFileCallback,
                     uint16_t ProgressPercent);
// The copy embedded at the source handle's position, TotalBytes uncompressed,
// into the destination handle from its start; the destination ends there.
int32_t CopyFromHandle(TDataEngine& Engine, TBaseFile& ToFile, int32_t ToHandle, TBaseFile& FromFile,
                       int32_t FromHandle, int64_t TotalBytes, void* ClientData,
                       pCopyFileCallback CopyFileCallback, uint16_t ProgressPercent);
// Moves the source handle past the copy embedded at its position.
int32_t SkipFromHandle(TDataEngine& Engine, TBaseFile& FromFile, int32_t FromHandle, int64_t TotalBytes);

}  // namespace kelvor
