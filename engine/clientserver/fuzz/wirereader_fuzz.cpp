// Fuzz target of the message reader: whatever bytes a peer sends are received,
// opened (plain or deciphered) and read as every kind of parameter, error
// reply and callback message; each ends as a message, a refusal
// (KELVOR_UNCOMPRESS) or a bad message, never as a crash or a read beyond a
// buffer.
//
// Input: a mode byte (bit 0: put the default signature in front of the rest,
// so that the fuzzer need not find the digest; bit 1: decipher; bits 2-3: the
// size of the pieces the channel hands out), then the bytes on the wire.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "foundation/base/md5.h"
#include "foundation/engine/dataengine.h"
#include "foundation/engine/engineerror.h"
#include "foundation/engine/engineinstance.h"
#include "clientserver/wire/bytechannel.h"
#include "clientserver/wire/callbacks.h"
#include "clientserver/wire/errorreply.h"
#include "clientserver/wire/messagereader.h"

namespace {

using namespace kelvor;

// Reads parameters in an order chosen by the message's own bytes until the
// message is used up or a read is refused.
void ReadEverything(TMessageReader& Reader) {
  const uint8_t* seed = Reader.Data() + wire::HeaderSize;
  for (int step = 0; step < 256 && Reader.RemainingSize() > 0; ++step) {
    switch ((Reader.RemainingSize() > 0 ? seed[step % 8] : 0) % 9) {
      case 0: Reader.UnpackString(); break;
      case 1: Reader.UnpackValue<int32_t>(); break;
      case 2: Reader.UnpackValue<int64_t>(); break;
      case 3: Reader.UnpackCount(); break;
      case 4: {
        uint8_t record[64];
        Reader.Unpack(record, sizeof record);
        break;
      }
      case 5: Reader.SkipUnpack(); break;
      case 6: UnpackCallback(Reader, KELVOR_ENGINE_VERSION); break;
      case 7: UnpackErrorFields(Reader, step % 2 == 0 ? 40800 : KELVOR_ENGINE_VERSION); break;
      default: Reader.UnpackBytes(); break;
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size) {
  static TEngineInstanceUser user;
  static TCipherState cipher = [] {
    TMD5Digest digest;
    MD5String(user.Engine().DefaultPassword(), digest);
    return user.Engine().Hooks().CryptoInit(&digest, sizeof digest);
  }();
  if (Size < 1) return 0;
  const uint8_t mode = Data[0];
  std::vector<uint8_t> wire;
  if ((mode & 1) != 0) {
    const TMD5Digest& digest = TDataEngine::DefaultSignatureDigest();
    const auto* bytes = reinterpret_cast<const uint8_t*>(&digest);
    wire.assign(bytes, bytes + sizeof digest);
  }
  wire.insert(wire.end(), Data + 1, Data + Size);
  static constexpr int32_t kPieces[] = {1 << 30, 1, 7, 4096};
  TMemoryChannel channel(std::move(wire), kPieces[(mode >> 2) & 3], true);

  TMessageReader reader(user.Engine(), TWireLimits{.MaxMessageSize = 1 << 20});
  try {
    for (int message = 0; message < 4; ++message) {
      if (reader.Receive(channel, {.TimeoutMs = 0, .StallEndsReceive = true}) != TReceiveResult::Received) break;
      try {
        reader.Open((mode & 2) != 0 ? &cipher : nullptr);
        ReadEverything(reader);
      } catch (const EKELVOREngineError&) {
        // A refused parameter ends this message; the stream is still in step.
      }
      reader.Shrink();
    }
  } catch (const EKELVOREngineError&) {
    // A refused total size ends the stream.
  }
  return 0;
}
