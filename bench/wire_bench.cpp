// The wire format's cost on its busiest reply: a block of 100 records (the
// reply of a record-block read: result, cursor state, count, the record images
// back to back, the bookmarks back to back), packed, finished, received off an
// in-memory channel, opened and read back into the caller's buffers. Three
// ways: plain, compressed (level 6 to a 4.31 peer) and enciphered, each beside
// a plain memcpy of the same parameter bytes, the limit any packing can reach.
// Bytes per second count the parameter bytes of one reply per iteration. Run
// by hand from a release build:
//   build/bench/wire_bench
#include <benchmark/benchmark.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "foundation/base/md5.h"
#include "foundation/engine/dataengine.h"
#include "foundation/engine/engineinstance.h"
#include "foundation/engine/requestcodes.h"
#include "clientserver/wire/bytechannel.h"
#include "clientserver/wire/messagereader.h"
#include "clientserver/wire/messagewriter.h"

namespace kelvor {
namespace {

constexpr int32_t kRecords = 100;
// A booking row: ids, times, a resource and user name, a title and a note.
constexpr int32_t kRecordSize = 240;
constexpr int32_t kBookmarkSize = 8;

struct TBlock {
  std::vector<uint8_t> Records;
  std::vector<uint8_t> Bookmarks;
  TBlock() : Records(kRecords * kRecordSize), Bookmarks(kRecords * kBookmarkSize) {
    std::mt19937 random(62);
    static const char* kRooms[] = {"Raum A", "Raum B", "Beamer 2", "Besprechung 3"};
    for (int32_t i = 0; i < kRecords; ++i) {
      uint8_t* record = Records.data() + i * kRecordSize;
      const int32_t id = 1000 + i;
      std::memcpy(record + 1, &id, 4);
      const double start = 45000.0 + random() % 1000 / 24.0;
      std::memcpy(record + 6, &start, 8);
      const std::string room = kRooms[random() % 4];
      std::memcpy(record + 20, room.data(), room.size());
      const std::string title = "Buchung " + std::to_string(random() % 5000) + " Team Planung";
      std::memcpy(record + 60, title.data(), title.size());
      const int32_t recordNumber = i + 1;
      std::memcpy(Bookmarks.data() + i * kBookmarkSize, &recordNumber, 4);
    }
  }
  int64_t ParamBytes() const {
    // result, seven state values, bookmark, BOF, EOF, count, records, bookmarks
    return (4 + 2) + 5 * (4 + 4) + (4 + 8) + (4 + 4) + (4 + kBookmarkSize) + 2 * (4 + 1) + (4 + 4) +
           (4 + static_cast<int64_t>(Records.size())) + (4 + static_cast<int64_t>(Bookmarks.size()));
  }
};

const TBlock& Block() {
  static const TBlock block;
  return block;
}

TEngineInstanceUser& Engine() {
  static TEngineInstanceUser user;
  return user;
}

// Reads straight out of the finished message.
class TViewChannel final : public TByteChannel {
 public:
  void Reset(const uint8_t* Bytes, int32_t Size) {
    FBytes = Bytes;
    FSize = Size;
    FPosition = 0;
  }
  TSocketWait WaitForData(uint32_t) override { return TSocketWait::Ready; }
  int32_t Read(void* Buffer, int32_t Count) override {
    const int32_t take = std::min(Count, FSize - FPosition);
    std::memcpy(Buffer, FBytes + FPosition, static_cast<size_t>(take));
    FPosition += take;
    return take;
  }
  bool Write(const void*, int32_t) override { return true; }
  bool Connected() const override { return true; }

 private:
  const uint8_t* FBytes = nullptr;
  int32_t FSize = 0;
  int32_t FPosition = 0;
};

enum TMode { mPlain = 0, mCompressed = 1, mEnciphered = 2 };

void BM_RecordBlockReply(benchmark::State& State) {
  const auto mode = static_cast<TMode>(State.range(0));
  TDataEngine& engine = Engine().Engine();
  const TBlock& block = Block();
  TMD5Digest digest;
  MD5String(engine.DefaultPassword(), digest);
  TCipherState writeCipher = engine.Hooks().CryptoInit(&digest, sizeof digest);
  TCipherState readCipher = engine.Hooks().CryptoInit(&digest, sizeof digest);
  const TFinishOptions finish{.SenderLevel = static_cast<uint8_t>(mode == mCompressed ? 6 : 0),
                              .PeerVersion = 43100,
                              .Cipher = mode == mEnciphered ? &writeCipher : nullptr};
  TMessageWriter writer(engine);
  TMessageReader reader(engine);
  TViewChannel channel;
  std::vector<uint8_t> records(block.Records.size());
  std::vector<uint8_t> bookmarks(block.Bookmarks.size());
  uint8_t bookmark[kBookmarkSize] = {};
  int64_t wireBytes = 0;
  for (auto _ : State) {
    writer.Begin(0);
    writer.PackValue<uint16_t>(0);
    for (int32_t v = 0; v < 5; ++v) writer.PackValue<int32_t>(v);
    writer.PackValue<double>(45321.5);
    writer.PackValue<int32_t>(kRecords);
    writer.Pack(block.Bookmarks.data(), kBookmarkSize);
    writer.PackValue<uint8_t>(0);
    writer.PackValue<uint8_t>(0);
    writer.PackValue<int32_t>(kRecords);
    writer.Pack(block.Records.data(), static_cast<int32_t>(block.Records.size()));
    writer.Pack(block.Bookmarks.data(), static_cast<int32_t>(block.Bookmarks.size()));
    writer.Finish(finish);
    wireBytes = writer.TotalSize();

    channel.Reset(writer.Data(), writer.TotalSize());
    if (reader.Receive(channel, {}) != TReceiveResult::Received) State.SkipWithError("not received");
    reader.Open(mode == mEnciphered ? &readCipher : nullptr);
    benchmark::DoNotOptimize(reader.UnpackValue<uint16_t>());
    for (int32_t v = 0; v < 5; ++v) benchmark::DoNotOptimize(reader.UnpackValue<int32_t>());
    benchmark::DoNotOptimize(reader.UnpackValue<double>());
    benchmark::DoNotOptimize(reader.UnpackValue<int32_t>());
    reader.Unpack(bookmark, sizeof bookmark);
    benchmark::DoNotOptimize(reader.UnpackValue<uint8_t>());
    benchmark::DoNotOptimize(reader.UnpackValue<uint8_t>());
    const int32_t count = reader.UnpackValue<int32_t>();
    reader.Unpack(records.data(), count * kRecordSize);
    reader.Unpack(bookmarks.data(), count * kBookmarkSize);
    benchmark::ClobberMemory();
  }
  if (records != block.Records) State.SkipWithError("records differ");
  State.SetBytesProcessed(State.iterations() * block.ParamBytes());
  State.counters["wire_bytes"] = static_cast<double>(wireBytes);
}
BENCHMARK(BM_RecordBlockReply)->ArgName("mode")->Arg(mPlain)->Arg(mCompressed)->Arg(mEnciphered);

// The limit: the same parameter bytes copied once.
void BM_MemcpyOfTheSameBytes(benchmark::State& State) {
  const TBlock& block = Block();
  const size_t size = static_cast<size_t>(block.ParamBytes());
  std::vector<uint8_t> source(size, 0x5A);
  std::memcpy(source.data(), block.Records.data(), block.Records.size());
  std::vector<uint8_t> target(size);
  for (auto _ : State) {
    std::memcpy(target.data(), source.data(), size);
    benchmark::ClobberMemory();
  }
  State.SetBytesProcessed(State.iterations() * block.ParamBytes());
}
BENCHMARK(BM_MemcpyOfTheSameBytes);

}  // namespace
}  // namespace kelvor
