// Packing, finishing and sending messages.
#include "clientserver/wire/messagewriter.h"

#include <algorithm>
#include <cassert>
#include <limits>
#include <stdexcept>

#include "foundation/base/unaligned.h"
#include "foundation/engine/dataengine.h"

namespace kelvor {

TMessageWriter::TMessageWriter(TDataEngine& Engine) : FEngine(&Engine) {}

// Needed is 64-bit so that a caller's sum cannot overflow before this check, and the limit stays
// one step below the 32-bit maximum so that rounding up still fits: 65537 becomes 131072.
void TMessageWriter::Reserve(int64_t Needed) {
  // A message's sizes are signed 32-bit on the wire.
  if (Needed > std::numeric_limits<int32_t>::max() - wire::BufferStep)
    throw std::length_error("message larger than the wire format allows");
  if (Needed <= FBuffer.Size()) return;
  FBuffer.Resize(RoundUpToMultiple(static_cast<int32_t>(Needed), wire::BufferStep));
}

// Packing starts at offset 27, leaving the header's room blank until Finish knows the sizes.
void TMessageWriter::Begin(uint16_t Code) {
  FCode = Code;
  FPackPos = wire::HeaderSize;
  FTotalSize = 0;
  FFinished = false;
  FHeader = {};
  Reserve(wire::BufferStep);
}

void TMessageWriter::Pack(const void* Bytes, int32_t Count) {
  assert(!FFinished && Count >= 0);
  // Reserve comes before the write pointer is taken, since growing may move the storage.
  Reserve(int64_t{FPackPos} + 4 + Count);
  uint8_t* at = FBuffer.Data() + FPackPos;
  StoreUnaligned<int32_t>(at, Count);
  if (Count > 0) std::memcpy(at + 4, Bytes, static_cast<size_t>(Count));
  FPackPos += 4 + Count;
}

void TMessageWriter::Finish(const TFinishOptions& Options) {
  assert(!FFinished);
  const uint8_t senderLevel = std::min(Options.SenderLevel, wire::MaxLevel);
  int32_t paramSize = ParamBytes();
  // The level depends on the size before compression: 500 bytes at sender level 6 to an adaptive
  // peer use level 1, giving compression byte 61.
  const uint8_t used = wire::ChooseLevel(senderLevel, paramSize, Options.PeerVersion);
  if (used != 0) {
    const std::vector<uint8_t> compressed =
        FEngine->Hooks().Compress(FBuffer.Data() + wire::HeaderSize, paramSize, used);
    paramSize = static_cast<int32_t>(compressed.size());
    // Data that compresses badly can come out larger than it went in, so room is checked again.
    Reserve(int64_t{wire::HeaderSize} + paramSize);
    std::memcpy(FBuffer.Data() + wire::HeaderSize, compressed.data(), compressed.size());
  }
  FTotalSize = wire::TotalSizeFor(paramSize);
  Reserve(FTotalSize);
  // Padding is zero: the bytes after the parameters may hold an earlier,
  // longer parameter area.
  std::memset(FBuffer.Data() + wire::HeaderSize + paramSize, 0,
              static_cast<size_t>(FTotalSize - wire::HeaderSize - paramSize));
  FHeader.Signature = FEngine->SignatureDigest();
  FHeader.TotalSize = FTotalSize;
  FHeader.Compression = wire::CompressionByte(used, senderLevel);
  FHeader.Code = FCode;
  FHeader.ParamSize = paramSize;
  std::memcpy(FBuffer.Data(), &FHeader, sizeof FHeader);
  // Enciphering comes last because its range covers the header's compression byte, code and
  // parameter size as well as the padding.
  if (Options.Cipher != nullptr)
    FEngine->Hooks().Encrypt(*Options.Cipher, FBuffer.Data() + wire::CipherOffset,
                             static_cast<size_t>(FTotalSize - wire::CipherOffset));
  FFinished = true;
}

// A total of 70000 goes out as 65536 and then 4464 bytes. On false, part of the message may
// already have been written.
bool TMessageWriter::Send(TByteChannel& Channel, const TTransferProgress& Progress) const {
  assert(FFinished);
  int32_t sent = 0;
  while (sent < FTotalSize) {
    if (!Channel.Connected()) return false;
    const int32_t piece = std::min(FTotalSize - sent, wire::BufferStep);
    if (!Channel.Write(FBuffer.Data() + sent, piece)) return false;
    sent += piece;
    if (Progress) Progress(sent, FTotalSize);
  }
  return true;
}

// Call this only after Send: a finished message longer than one step no longer fits the buffer,
// while FTotalSize keeps its old value.
void TMessageWriter::Shrink() {
  if (FBuffer.Size() > wire::BufferStep) FBuffer.Resize(wire::BufferStep, true);
}

}  // namespace kelvor
