// Coverage-guided fuzzing of what the BLOB file reads from disk: the header
// (open, check, repair), block images read through the cache, value chains
// walked as a reader walks them and the free chain reused. Any input must end
// in success or an engine error, never in a crash or a sanitizer report.
//
// Input: byte 0 chooses the block size (64, 100 or 512); the rest is XORed
// over a valid file of four blocks (a value of three linked blocks, one free
// block), so that short inputs change a file that opens; bytes past the
// file's end grow it.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "foundation/engine/dataengine.h"
#include "foundation/engine/engineerror.h"
#include "foundation/engine/engineinstance.h"
#include "foundation/os/os.h"
#include "foundation/tables/blobfile.h"
#include "fuzzsupport.h"

namespace {

using namespace kelvor;
using namespace kelvor::fuzzing;

class TFuzzBlobTable : public TFuzzTable<TBlobFileTable> {
 public:
  int32_t BlobBlockSize() const override { return BlockSize; }
  bool Encrypted() const override { return false; }
  TCipherState& PasswordCipher() override { return FCipher; }
  TRepairLog* RepairLog(TDataCursor*) override { return &FLog; }

  int32_t BlockSize = 512;

 private:
  TNoRepairLog FLog;
  TCipherState FCipher{};
};

constexpr int32_t kBlockSizes[] = {64, 100, 512};

struct TFuzzState {
  TFuzzState() {
    if (!GetDataEngine().Initialized()) GetDataEngine().Initialize("kelvor.lck");
    Name = "/fuzz/blob" + std::to_string(CurrentProcessID()) + ".blb";
    for (const int32_t size : kBlockSizes) {
      Table.BlockSize = size;
      Images.push_back(MakeImage());
    }
  }
  // Blocks 1 -> 2 -> 4 hold one value; block 3 is free.
  std::vector<uint8_t> MakeImage() {
    TBlobFile file(Table);
    file.SetInMemory(true);
    file.SetFileName(Name);
    file.CreateFile();
    file.WriteHeader(true);
    file.InitializeBuffers();
    const int32_t links[] = {2, 4, 0, 0};
    for (int32_t n = 1; n <= 4; ++n) {
      THeldBlock<TBlock> block;
      if (!file.NewBlock(nullptr, block)) break;
      const std::vector<uint8_t> data(static_cast<size_t>(n) * 7, static_cast<uint8_t>(n));
      block->PutBlockData(0, static_cast<int32_t>(data.size()), data.data());
      block->SetNextNumber(links[n - 1]);
    }
    file.SetNextFreeBlockNumber(3);
    file.FlushBuffers();
    file.WriteHeader(false);
    std::vector<uint8_t> image = FileImage(file);
    file.CloseFile();
    return image;
  }
  TEngineInstanceUser User;
  TFuzzBlobTable Table;
  AnsiString Name;
  std::vector<std::vector<uint8_t>> Images;
};

void Fuzz(TFuzzState& State, const uint8_t* Data, size_t Size) {
  if (Size < 1) return;
  const size_t choice = Data[0] % std::size(kBlockSizes);
  State.Table.BlockSize = kBlockSizes[choice];
  const std::vector<uint8_t> image = Mutated(State.Images[choice], Data + 1, Size - 1);
  TBlobFile file(State.Table);
  FuzzOpenedFile(file, State.Name, image, State.Table.RepairLog(nullptr), [&] {
    std::vector<uint8_t> out(static_cast<size_t>(file.BufferSize()));
    const int32_t last = std::min(file.IOBlocksUsed() + 1, 8);
    for (int32_t n = -1; n <= last; ++n) {
      Try([&] {
        THeldBlock<TBlock> block;
        if (!file.GetBlock(nullptr, n, false, block)) return;
        block->GetBlockData(0, std::min<int32_t>(block->Length(), file.BufferSize()), out.data());
      });
      // The value's chain from here, as a reader of values walks it.
      Try([&] {
        TBlockChainGuard guard(file);
        for (int32_t number = n; number != 0;) {
          guard.Step(number);
          THeldBlock<TBlock> block;
          if (!file.GetBlock(nullptr, number, false, block)) return;
          number = block->NextNumber();
        }
      });
    }
    for (int i = 0; i < 3; ++i) {
      Try([&] {
        THeldBlock<TBlock> block;
        if (file.NewBlock(nullptr, block)) block->SetIsDirty(true);
      });
    }
  });
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size) {
  static TFuzzState* state = new TFuzzState;  // lives for the whole run
  Fuzz(*state, Data, Size);
  return 0;
}
