// The byte stream that messages travel over: an abstract channel that the
// message reader and the sender use, a channel over a TCP socket, and an
// in-memory channel that reads bytes already at hand and keeps what is
// written (tests, the fuzz target and benchmarks need no socket).
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

#include "foundation/os/sockets.h"

namespace kelvor {

class TByteChannel {
 public:
  virtual ~TByteChannel() = default;
  // Waits up to TimeoutMs milliseconds until Read would not block (data, or
  // the end of the stream, is there).
  virtual TSocketWait WaitForData(uint32_t TimeoutMs) = 0;
  // Reads at most Count bytes: the count read, 0 at the end of the stream,
  // -1 on failure.
  virtual int32_t Read(void* Buffer, int32_t Count) = 0;
  // Writes all Count bytes; false on failure.
  virtual bool Write(const void* Buffer, int32_t Count) = 0;
  // False once the stream has ended or failed.
  virtual bool Connected() const = 0;
};

// A channel over a connected socket that it does not own. A write fails
// (and ends the channel) when the peer takes no byte for the send time-out,
// so a peer that stops reading cannot hold the writer for ever.
class TSocketChannel final : public TByteChannel {
 public:
  explicit TSocketChannel(TSocket& Socket) : FSocket(Socket) {}
  TSocketWait WaitForData(uint32_t TimeoutMs) override { return FSocket.WaitForData(TimeoutMs); }
  int32_t Read(void* Buffer, int32_t Count) override;
  bool Write(const void* Buffer, int32_t Count) override;
  bool Connected() const override { return FConnected && FSocket.IsOpen(); }
  // Milliseconds a write waits for the peer to take a byte, and what is
  // asked whether to wait again when that passes (nothing: the write fails).
  void SetSendTimeout(uint32_t TimeoutMs, std::function<bool()> KeepWaiting = nullptr) {
    FSendTimeoutMs = TimeoutMs;
    FKeepWaiting = std::move(KeepWaiting);
  }

 private:
  TSocket& FSocket;
  bool FConnected = true;
  uint32_t FSendTimeoutMs = TSocket::NoTimeout;
  std::function<bool()> FKeepWaiting;
};

// Reads the given bytes, at most ChunkSize per Read (so a test sees a message
// arrive in pieces), then reports the end of the stream, or, with
// StallAtEnd, a wait that times out as a peer that stopped sending would.
// Every write is appended to Written().
class TMemoryChannel final : public TByteChannel {
 public:
  explicit TMemoryChannel(std::vector<uint8_t> Input = {}, int32_t ChunkSize = 1 << 30, bool StallAtEnd = false)
      : FInput(std::move(Input)), FChunkSize(ChunkSize), FStallAtEnd(StallAtEnd) {}

  // Appends more bytes to read.
  void Feed(const void* Bytes, size_t Count);
  TSocketWait WaitForData(uint32_t TimeoutMs) override;
  int32_t Read(void* Buffer, int32_t Count) override;
  bool Write(const void* Buffer, int32_t Count) override;
  bool Connected() const override { return FConnected; }

  std::vector<uint8_t>& Written() { return FWritten; }
  size_t Unread() const { return FInput.size() - FPosition; }

 private:
  std::vector<uint8_t> FInput;
  size_t FPosition = 0;
  int32_t FChunkSize;
  bool FStallAtEnd;
  bool FConnected = true;
  std::vector<uint8_t> FWritten;
};

}  // namespace kelvor
