// The reader of messages, one for both halves: a server connection reads its
// requests with it, a remote session its replies and callback messages.
//
// Receive takes one message off a channel: the signature (this engine's
// digest or the default signature's), the total size, then the rest in reads
// of at most 65536 bytes. Only the wait for the first byte may end in a
// time-out that leaves the stream in step; a stall after it either ends the
// receive (a server drops the peer) or is waited out (a client). A server
// also gives each message a deadline (TMessageDeadline): a message whose
// last byte has not come by then ends the receive as a stall does, however
// its bytes trickle. Open deciphers, copies the header and decompresses;
// from then on every parameter read is bounded by the opened size (27 + the
// parameter bytes; padding is dropped).
//
// Everything a peer states is bounded before it is used: the total size and
// the decompressed size by the limits, the parameter size by the message,
// each parameter length by the bytes left and by the destination, each count
// by the bytes left. A violation raises KELVOR_UNCOMPRESS (15002) and leaves
// the read position where it was. The buffer grows only as bytes arrive, so
// a peer that announces a large message and sends nothing costs nothing.
//
// A reader given a byte budget (a server's connections share one) takes its
// buffer and its inflated parameter area from it, for the budget's holder
// the reader is given (a server's connection names its user once logged in), all but one buffer step of
// each (those are bounded by the connection threads, and keep small requests
// served while large ones fill the budget): a message that finds no
// room there within the budget's wait raises KELVOR_OSENOMEM (while
// receiving, the stream is then out of step; while opening, it is not).
#pragma once

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <functional>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "foundation/base/codepage.h"
#include "foundation/base/memory.h"
#include "foundation/database/paramlist.h"
#include "foundation/engine/hooks.h"
#include "clientserver/wire/bytebudget.h"
#include "clientserver/wire/bytechannel.h"
#include "clientserver/wire/messageheader.h"
#include "clientserver/wire/messagewriter.h"

namespace kelvor {

class TDataEngine;

// Bounds on what a peer may send.
struct TWireLimits {
  // The largest message on the wire, and the largest parameter area after
  // decompression (a decompression bomb stops here).
  int32_t MaxMessageSize = 256 << 20;
};

// The time a whole message may take once its first byte has come: Floor,
// plus its announced total size at MinBytesPerSecond. A peer that stops
// inside a message, or sends it a byte now and then, cannot keep the
// message's buffer longer; a slow link still sends the largest message.
struct TMessageDeadline {
  std::chrono::milliseconds Floor{0};  // 0: no deadline
  int64_t MinBytesPerSecond = 1;
  // The whole time a message of Total bytes may take.
  std::chrono::milliseconds For(int32_t Total) const {
    return Floor + std::chrono::milliseconds(int64_t{Total} * 1000 / std::max<int64_t>(MinBytesPerSecond, 1));
  }
};

enum class TReceiveResult : uint8_t {
  Received,  // a whole message is in the buffer
  TimedOut,  // nothing arrived within the wait
  Bad,       // a foreign signature, a short read, a closed or failed stream
};

struct TReceiveOptions {
  // The wait for each piece, in milliseconds.
  uint32_t TimeoutMs = 300000;
  // A wait that times out after the message has begun ends the receive as a
  // time-out (a server drops a peer that stops mid-message); otherwise it
  // waits again.
  bool StallEndsReceive = false;
  // Asked when a wait inside a message times out and StallEndsReceive is
  // not set: false ends the receive as a time-out (the client's time-out
  // callback has its say); without it the receive waits again.
  std::function<bool()> KeepWaiting{};
  // A deadline for each message (none by default): when it passes, the
  // receive ends as a time-out.
  TMessageDeadline MessageDeadline{};
  // Asked before each wait: true ends the receive as bad (a server thread
  // that is terminating).
  std::function<bool()> Terminated{};
  // Called after each piece read: bytes so far and the total (0 before the
  // total size is known).
  TTransferProgress Progress{};
};

class TMessageReader final : public TParamReader {
 public:
  explicit TMessageReader(TDataEngine& Engine, TWireLimits Limits = {}, TByteBudget* Budget = nullptr,
                          const std::string& BudgetHolder = {});
  TMessageReader(TMessageReader&&) noexcept = default;
  TMessageReader& operator=(TMessageReader&&) noexcept = default;

  TDataEngine& DataEngine() const override { return *FEngine; }
  const TWireLimits& Limits() const { return FLimits; }
  void SetLimits(const TWireLimits& Limits) { FLimits = Limits; }
  TByteBudget* Budget() const { return FShare.Budget(); }
  // The budget's holder of what this reader takes (empty: no one's).
  const std::string& BudgetHolder() const { return FShare.Holder(); }
  void SetBudgetHolder(const std::string& Holder) { FShare.SetHolder(Holder); }

  // Takes one message off the channel. A total size that is not a multiple of
  // 8 from 32 to the limit raises KELVOR_UNCOMPRESS; the stream is then out of step and
  // must be closed.
  TReceiveResult Receive(TByteChannel& Channel, const TReceiveOptions& Options);
  // The received total size.
  int32_t ReceivedSize() const { return FReceivedSize; }

  // Opens the received message: deciphers from offset 20 when Cipher is set,
  // copies the header, decompresses the parameter area. KELVOR_UNCOMPRESS when the parameter
  // size does not fit the message or the area does not inflate within the
  // limit.
  void Open(TCipherState* Cipher);
  bool Opened() const { return FOpened; }
  const TMessageHeader& Header() const { return FHeader; }
  uint16_t Code() const { return FHeader.Code; }
  // The sender's compression level from the compression byte (at most 9).
  uint8_t SenderLevel() const;
  // 27 + the parameter bytes after decompression.
  int32_t OpenedSize() const { return FOpenedSize; }
  // The opened message: the header, then the parameters.
  const uint8_t* Data() const { return FBuffer.Data(); }

  // ---- Parameters --------------------------------------------------------------

  // Reads the next parameter into Buffer, which holds Capacity bytes; returns
  // its length. A length past the end or above Capacity: KELVOR_UNCOMPRESS.
  int32_t Unpack(void* Buffer, int32_t Capacity) override;
  // Reads a value sent in at most its own width; a shorter one is
  // zero-extended.
  template <class T>
  T UnpackValue() {
    static_assert(std::is_trivially_copyable_v<T>);
    T value{};
    Unpack(&value, static_cast<int32_t>(sizeof(T)));
    return value;
  }
  template <class T>
  void UnpackValue(T& Value) {
    Value = UnpackValue<T>();
  }
  AnsiString UnpackString() override;
  void UnpackString(AnsiString& Text) { Text = UnpackString(); }
  // The next parameter whole (bounded only by the message).
  std::vector<uint8_t> UnpackBytes() override;
  // Steps over the next parameter; returns its length.
  int32_t SkipUnpack();
  // Reads a 4-byte count of items that follow as parameters of at least
  // ItemBytes bytes each (length prefix included): a negative count, or one
  // that the bytes left cannot hold, is KELVOR_UNCOMPRESS.
  int32_t UnpackCount(int32_t ItemBytes = 4);
  // Bytes between the read position and the opened size.
  int32_t RemainingSize() const override { return FOpenedSize - FUnpackPos; }
  int32_t UnpackPosition() const { return FUnpackPos; }

  // Back to one buffer step.
  void Shrink();
  int32_t BufferSize() const { return FBuffer.Size(); }

 private:
  [[noreturn]] void RaiseUncompress() const;
  // The next parameter's length, checked against the bytes left.
  int32_t PeekLength() const;
  // Reads until Count bytes are in the buffer (from FReceivedSize on). The
  // first byte of a message starts its deadline (FDeadline).
  TReceiveResult ReadUpTo(TByteChannel& Channel, const TReceiveOptions& Options, int32_t Count, bool Started);
  void Reserve(int64_t Needed);
  // Takes Bytes for Share from the budget; KELVOR_OSENOMEM when they do not fit.
  void TakeFromBudget(TBudgetShare& Share, int64_t Bytes) const;
  // The parameter area inflated, its room taken from the budget.
  std::vector<uint8_t> Inflate(int32_t ParamSize, TBudgetShare& Share) const;

  TDataEngine* FEngine;
  TWireLimits FLimits;
  // The budget's bytes of FBuffer.
  TBudgetShare FShare;
  TBuffer FBuffer;
  int32_t FReceivedSize = 0;
  // The message's first byte came at FBegan; its deadline (max: none yet).
  std::chrono::steady_clock::time_point FBegan{};
  std::chrono::steady_clock::time_point FDeadline = std::chrono::steady_clock::time_point::max();
  int32_t FOpenedSize = 0;
  int32_t FUnpackPos = 0;
  bool FOpened = false;
  TMessageHeader FHeader{};
};

}  // namespace kelvor
