// Receiving, opening and reading messages.
#include "clientserver/wire/messagereader.h"

#include <algorithm>
#include <cassert>

#include "foundation/base/unaligned.h"
#include "foundation/engine/dataengine.h"
#include "foundation/engine/engineerror.h"
#include "foundation/engine/errors.h"

namespace kelvor {

namespace {

// The room a parameter area first gets to inflate in is this many times its
// packed size (at least one buffer step); an area that does not fit gets
// kRetryRatio times more room each try, up to the per-message limit (a few
// tries at most). Each try takes only its own room from the budget, so
// an ordinary request that inflates beyond its first room never needs the
// limit's worth of budget, which others' large messages may hold.
constexpr int32_t kInflateRatio = 4;
constexpr int32_t kRetryRatio = 16;

// The bytes of a buffer or an inflater's output of Size that count against
// the budget: one buffer step of each is outside it, so a connection can
// always take a small request (plain or compressed) while large ones wait.
// Those steps are bounded by the connection threads, not by the budget.
int64_t BeyondFirstStep(int64_t Size) { return std::max<int64_t>(Size - wire::BufferStep, 0); }

}  // namespace

TMessageReader::TMessageReader(TDataEngine& Engine, TWireLimits Limits, TByteBudget* Budget,
                               const std::string& BudgetHolder)
    : FEngine(&Engine), FLimits(Limits), FShare(Budget, BudgetHolder) {}

void TMessageReader::TakeFromBudget(TBudgetShare& Share, int64_t Bytes) const {
  if (!Share.Resize(Bytes)) FEngine->RaiseError(KELVOR_OSENOMEM);
}

void TMessageReader::RaiseUncompress() const { FEngine->RaiseError(KELVOR_UNCOMPRESS); }

void TMessageReader::Reserve(int64_t Needed) {
  if (Needed <= FBuffer.Size()) return;
  assert(Needed <= int64_t{FLimits.MaxMessageSize} + wire::BufferStep);
  const int32_t size = RoundUpToMultiple(static_cast<int32_t>(Needed), wire::BufferStep);
  TakeFromBudget(FShare, BeyondFirstStep(size));
  try {
    FBuffer.Resize(size);
  } catch (...) {
    FShare.Resize(BeyondFirstStep(FBuffer.Size()));
    throw;
  }
}

TReceiveResult TMessageReader::ReadUpTo(TByteChannel& Channel, const TReceiveOptions& Options, int32_t Count,
                                        bool Started) {
  using TSteady = std::chrono::steady_clock;
  while (FReceivedSize < Count) {
    if (!Channel.Connected()) return TReceiveResult::Bad;
    if (Options.Terminated && Options.Terminated()) return TReceiveResult::Bad;
    uint32_t wait = Options.TimeoutMs;
    if (Started && FDeadline != TSteady::time_point::max()) {
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(FDeadline - TSteady::now()).count();
      if (left <= 0) return TReceiveResult::TimedOut;
      wait = static_cast<uint32_t>(std::min<int64_t>(wait, left));
    }
    switch (Channel.WaitForData(wait)) {
      case TSocketWait::Failed:
        return TReceiveResult::Bad;
      case TSocketWait::TimedOut:
        if (!Started || Options.StallEndsReceive) return TReceiveResult::TimedOut;
        if (TSteady::now() >= FDeadline) return TReceiveResult::TimedOut;
        if (Options.KeepWaiting && !Options.KeepWaiting()) return TReceiveResult::TimedOut;
        continue;
      case TSocketWait::Ready:
        break;
    }
    if (!Started && Options.MessageDeadline.Floor.count() > 0) {
      FBegan = TSteady::now();
      FDeadline = FBegan + Options.MessageDeadline.Floor;
    }
    Started = true;
    // Grow a step at a time as bytes arrive, never ahead of them.
    if (FReceivedSize == FBuffer.Size()) Reserve(int64_t{FReceivedSize} + 1);
    const int32_t piece = std::min({Count - FReceivedSize, wire::BufferStep, FBuffer.Size() - FReceivedSize});
    const int32_t got = Channel.Read(FBuffer.Data() + FReceivedSize, piece);
    if (got <= 0) return TReceiveResult::Bad;
    FReceivedSize += got;
    if (Options.Progress) Options.Progress(FReceivedSize, Count > 20 ? Count : 0);
  }
  return TReceiveResult::Received;
}

TReceiveResult TMessageReader::Receive(TByteChannel& Channel, const TReceiveOptions& Options) {
  FReceivedSize = 0;
  FDeadline = std::chrono::steady_clock::time_point::max();
  FOpenedSize = 0;
  FUnpackPos = 0;
  FOpened = false;
  FHeader = {};
  // The signature: the first wait decides between a message and a time-out.
  TReceiveResult result = ReadUpTo(Channel, Options, sizeof(TMD5Digest), false);
  if (result != TReceiveResult::Received) return result;
  if (!FEngine->AcceptsSignature(LoadUnaligned<TMD5Digest>(FBuffer.Data()))) return TReceiveResult::Bad;
  // The total size. The message has begun: a stall from here on is a stall
  // inside it (a time-out now would leave the stream out of step).
  result = ReadUpTo(Channel, Options, wire::CipherOffset, true);
  if (result != TReceiveResult::Received) return result;
  const int32_t total = LoadUnaligned<int32_t>(FBuffer.Data() + sizeof(TMD5Digest));
  if (total < wire::MinimumTotalSize || total % wire::Alignment != 0 || total > FLimits.MaxMessageSize)
    RaiseUncompress();
  if (FDeadline != std::chrono::steady_clock::time_point::max())
    FDeadline = FBegan + Options.MessageDeadline.For(total);
  return ReadUpTo(Channel, Options, total, true);
}

void TMessageReader::Open(TCipherState* Cipher) {
  assert(!FOpened && FReceivedSize >= wire::CipherOffset);
  const int32_t total = LoadUnaligned<int32_t>(FBuffer.Data() + sizeof(TMD5Digest));
  assert(total == FReceivedSize);
  if (Cipher != nullptr)
    FEngine->Hooks().Decrypt(*Cipher, FBuffer.Data() + wire::CipherOffset,
                             static_cast<size_t>(total - wire::CipherOffset));
  std::memcpy(&FHeader, FBuffer.Data(), sizeof FHeader);
  if (FHeader.ParamSize < 0 || FHeader.ParamSize > total - wire::HeaderSize) RaiseUncompress();
  int32_t paramSize = FHeader.ParamSize;
  if (wire::UsedLevelOf(FHeader.Compression) != 0) {
    TBudgetShare inflating = FShare.Sibling();
    const std::vector<uint8_t> inflated = Inflate(paramSize, inflating);
    paramSize = static_cast<int32_t>(inflated.size());
    // The copy's room was taken with the inflation's: the buffer takes it over.
    const int32_t size = RoundUpToMultiple(wire::HeaderSize + paramSize, wire::BufferStep);
    const int64_t growth = std::max<int64_t>(BeyondFirstStep(size) - FShare.Bytes(), 0);
    assert(FShare.Budget() == nullptr || growth <= inflating.Bytes());
    inflating.PassTo(FShare, growth);
    Reserve(int64_t{wire::HeaderSize} + paramSize);
    std::memcpy(FBuffer.Data() + wire::HeaderSize, inflated.data(), inflated.size());
    FHeader.ParamSize = paramSize;
    std::memcpy(FBuffer.Data(), &FHeader, sizeof FHeader);
  }
  FOpenedSize = wire::HeaderSize + paramSize;
  FUnpackPos = wire::HeaderSize;
  FOpened = true;
}

std::vector<uint8_t> TMessageReader::Inflate(int32_t ParamSize, TBudgetShare& Share) const {
  const uint8_t* packed = FBuffer.Data() + wire::HeaderSize;
  const int32_t limit = FLimits.MaxMessageSize - wire::HeaderSize;
  // What inflating into Room needs, taken in one step (a reader never waits
  // for more while it holds part of a message's need): the inflater's output,
  // at most one byte beyond the room, and the copy in the message's buffer.
  const auto take = [&](int32_t Room) {
    const int64_t bytes = BeyondFirstStep(int64_t{Room} + 1) +
                          BeyondFirstStep(RoundUpToMultiple(wire::HeaderSize + Room, wire::BufferStep));
    if (bytes > 0) TakeFromBudget(Share, bytes);
  };
  int32_t room = static_cast<int32_t>(std::min<int64_t>(
      std::max<int64_t>(int64_t{ParamSize} * kInflateRatio, wire::BufferStep - wire::HeaderSize), limit));
  for (;;) {
    take(room);
    try {
      return FEngine->Hooks().Decompress(packed, ParamSize, room);
    } catch (const EKELVOREngineError&) {
      // Larger than the room (or damaged: the try at the limit tells).
      if (room >= limit) throw;
      Share.Resize(0);
    }
    room = static_cast<int32_t>(std::min<int64_t>(int64_t{room} * kRetryRatio, limit));
  }
}

uint8_t TMessageReader::SenderLevel() const {
  return std::min(wire::SenderLevelOf(FHeader.Compression), wire::MaxLevel);
}

int32_t TMessageReader::PeekLength() const {
  assert(FOpened);
  if (RemainingSize() < 4) RaiseUncompress();
  const int32_t length = LoadUnaligned<int32_t>(FBuffer.Data() + FUnpackPos);
  if (length < 0 || length > RemainingSize() - 4) RaiseUncompress();
  return length;
}

int32_t TMessageReader::Unpack(void* Buffer, int32_t Capacity) {
  const int32_t length = PeekLength();
  if (length > Capacity) RaiseUncompress();
  if (length > 0) std::memcpy(Buffer, FBuffer.Data() + FUnpackPos + 4, static_cast<size_t>(length));
  FUnpackPos += 4 + length;
  return length;
}

AnsiString TMessageReader::UnpackString() {
  const int32_t length = PeekLength();
  AnsiString text(reinterpret_cast<const char*>(FBuffer.Data() + FUnpackPos + 4), static_cast<size_t>(length));
  FUnpackPos += 4 + length;
  return text;
}

std::vector<uint8_t> TMessageReader::UnpackBytes() {
  const int32_t length = PeekLength();
  const uint8_t* at = FBuffer.Data() + FUnpackPos + 4;
  std::vector<uint8_t> bytes(at, at + length);
  FUnpackPos += 4 + length;
  return bytes;
}

int32_t TMessageReader::SkipUnpack() {
  const int32_t length = PeekLength();
  FUnpackPos += 4 + length;
  return length;
}

int32_t TMessageReader::UnpackCount(int32_t ItemBytes) {
  assert(ItemBytes >= 4);
  const int32_t start = FUnpackPos;
  const auto count = UnpackValue<int32_t>();
  if (count < 0 || count > RemainingSize() / ItemBytes) {
    FUnpackPos = start;
    RaiseUncompress();
  }
  return count;
}

void TMessageReader::Shrink() {
  if (FBuffer.Size() > wire::BufferStep) FBuffer.Resize(wire::BufferStep, true);
  FShare.Resize(BeyondFirstStep(FBuffer.Size()));
}

}  // namespace kelvor
