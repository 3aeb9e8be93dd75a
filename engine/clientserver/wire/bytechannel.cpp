// The socket and in-memory byte channels.
#include "clientserver/wire/bytechannel.h"

#include <algorithm>
#include <cstring>

namespace kelvor {

// Carries bytes over a socket or through vectors in memory behind one interface. In both channels
// a read that asks for bytes and gets none clears FConnected, and nothing sets it again, so the
// end is final. Bytes fed to the memory channel must therefore arrive before a read hits its end,
// as later reads return -1.
int32_t TSocketChannel::Read(void* Buffer, int32_t Count) {
  const int32_t got = FSocket.Receive(Buffer, Count);
  if (got <= 0 && Count > 0) FConnected = false;
  return got;
}

bool TSocketChannel::Write(const void* Buffer, int32_t Count) {
  if (FSocket.Send(Buffer, Count, FSendTimeoutMs, FKeepWaiting)) return true;
  FConnected = false;
  return false;
}

void TMemoryChannel::Feed(const void* Bytes, size_t Count) {
  const auto* bytes = static_cast<const uint8_t*>(Bytes);
  FInput.insert(FInput.end(), bytes, bytes + Count);
}

TSocketWait TMemoryChannel::WaitForData(uint32_t) {
  if (!FConnected) return TSocketWait::Failed;
  if (FPosition == FInput.size() && FStallAtEnd) return TSocketWait::TimedOut;
  return TSocketWait::Ready;
}

int32_t TMemoryChannel::Read(void* Buffer, int32_t Count) {
  if (!FConnected) return -1;
  // The smallest bound wins: with 10 bytes unread, a Count of 8 and a chunk size of 3, this read
  // yields 3.
  const size_t take = std::min<size_t>({FInput.size() - FPosition, static_cast<size_t>(std::max(Count, 0)),
                                        static_cast<size_t>(FChunkSize)});
  if (take == 0 && Count > 0) {
    FConnected = false;
    return 0;
  }
  std::memcpy(Buffer, FInput.data() + FPosition, take);
  FPosition += take;
  return static_cast<int32_t>(take);
}

bool TMemoryChannel::Write(const void* Buffer, int32_t Count) {
  if (!FConnected) return false;
  const auto* bytes = static_cast<const uint8_t*>(Buffer);
  FWritten.insert(FWritten.end(), bytes, bytes + Count);
  return true;
}

}  // namespace kelvor
