// The packer of messages, one for both halves: a remote session packs its
// requests with it, a server connection its replies and callback messages.
// Parameters are appended one by one; Finish chooses and applies compression,
// fills the header, pads to a multiple of 8 and enciphers; Send writes the
// finished message to a channel in pieces of at most 65536 bytes.
//
// The buffer grows in steps of 65536 bytes (new bytes zero-filled, so padding
// is zero) and shrinks back to one step only on Shrink, which the owner calls
// after each request cycle.
#pragma once

#include <cstdint>
#include <cstring>
#include <functional>
#include <string_view>
#include <type_traits>

#include "foundation/base/memory.h"
#include "foundation/database/paramlist.h"
#include "foundation/engine/hooks.h"
#include "clientserver/wire/bytechannel.h"
#include "clientserver/wire/messageheader.h"

namespace kelvor {

class TDataEngine;

// How a message is finished.
struct TFinishOptions {
  // The sender's compression level L (0 to 9; larger values count as 9).
  uint8_t SenderLevel = 0;
  // The peer's engine version (0 before the first connect reply): from 4.11
  // small parameter areas go plain or at level 1.
  int64_t PeerVersion = 0;
  // The connection's cipher state; nullptr when the message travels plain
  // (a connection that is not encrypted, or the first exchange of one).
  TCipherState* Cipher = nullptr;
};

// Called after each piece written: the bytes sent so far and the total.
using TTransferProgress = std::function<void(int32_t Done, int32_t Total)>;

class TMessageWriter final : public TParamWriter {
 public:
  explicit TMessageWriter(TDataEngine& Engine);
  TMessageWriter(TMessageWriter&&) noexcept = default;
  TMessageWriter& operator=(TMessageWriter&&) noexcept = default;

  TDataEngine& DataEngine() const { return *FEngine; }

  // Starts a message with the code: the pack position after the header, no
  // parameters, the buffer at least one step.
  void Begin(uint16_t Code);
  uint16_t Code() const { return FCode; }
  void SetCode(uint16_t Code) { FCode = Code; }

  // Appends one parameter: its length and its bytes.
  void Pack(const void* Bytes, int32_t Count) override;
  void PackString(std::string_view Text) { Pack(Text.data(), static_cast<int32_t>(Text.size())); }
  // Appends a value in its own width (integers, flags, doubles, fixed records).
  template <class T>
  void PackValue(const T& Value) {
    static_assert(std::is_trivially_copyable_v<T>);
    Pack(&Value, static_cast<int32_t>(sizeof(T)));
  }
  // Parameter bytes packed since Begin.
  int32_t ParamBytes() const { return FPackPos - wire::HeaderSize; }

  // Finishes the message (see the file's top). Compression failures raise
  // KELVOR_COMPRESS.
  void Finish(const TFinishOptions& Options);
  bool Finished() const { return FFinished; }
  // Forgets a finished message: there is nothing to send until the next one.
  void Discard() { FFinished = false; }
  // The finished message: TotalSize() bytes, enciphered when asked.
  const uint8_t* Data() const { return FBuffer.Data(); }
  int32_t TotalSize() const { return FTotalSize; }
  // The finished header as it was before enciphering (a session keeps it as
  // LastRequestHeader).
  const TMessageHeader& Header() const { return FHeader; }

  // Writes the finished message in pieces of at most 65536 bytes while the
  // channel stays connected, reporting each piece; false when a write fails.
  bool Send(TByteChannel& Channel, const TTransferProgress& Progress = {}) const;

  // Back to one buffer step.
  void Shrink();
  int32_t BufferSize() const { return FBuffer.Size(); }

 private:
  // Grows the buffer to hold Needed bytes, rounded up to a whole step.
  void Reserve(int64_t Needed);

  TDataEngine* FEngine;
  TBuffer FBuffer;
  uint16_t FCode = 0;
  int32_t FPackPos = wire::HeaderSize;
  int32_t FTotalSize = 0;
  bool FFinished = false;
  TMessageHeader FHeader{};
};

}  // namespace kelvor
