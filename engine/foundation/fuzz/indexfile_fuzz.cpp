// Coverage-guided fuzzing of what the index file reads from disk: the page
// reader (every key setting, every page type) and the header and definition
// check and repair. Any input must end in success or an engine error, never
// in a crash or a sanitizer report.
//
// Input: byte 0 chooses the target (even: a page, odd: header and
// definitions); for pages, bytes 1 to 4 give key size, compression, unique
// and statistics flags, the rest is the page image (padded with zeros).
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "foundation/base/fieldtypes.h"
#include "foundation/engine/dataengine.h"
#include "foundation/engine/engineerror.h"
#include "foundation/engine/engineinstance.h"
#include "foundation/os/os.h"
#include "foundation/tables/fieldsizes.h"
#include "foundation/tables/indexfile.h"
#include "foundation/tests/testsupport.h"
#include "fuzzsupport.h"

namespace {

using namespace kelvor;

class TFuzzIndexTable : public fuzzing::TFuzzTable<TIndexFileTable> {
 public:
  TFuzzIndexTable() {
    AddField("Name", fldString, 20);
    AddField("Datum", fldDate);
    AddField("Notiz", fldBlob, fstMemo);
    AddField("Betrag", fldInteger);
  }
  int32_t IndexPageSize() const override { return 1024; }
  const TFieldDefinition* FieldByNumber(uint16_t FieldNum) const override {
    return FieldNum >= 1 && FieldNum <= FFields.size() ? &FFields[FieldNum - 1] : nullptr;
  }
  bool Encrypted() const override { return false; }
  void EncryptBuffer(void*, size_t) override {}
  void DecryptBuffer(void*, size_t) override {}
  TIndexRepairLog* RepairLog(TDataCursor*) override { return &FLog; }

 private:
  void AddField(const char* Name, uint8_t Type, uint8_t SubType = 0, uint16_t Length = 0) {
    TFieldDefinition field = MakeField(Name, Type, Length, SubType);
    field.FieldNum = static_cast<uint16_t>(FFields.size() + 1);
    CalcFieldDataSize(field);
    FFields.push_back(field);
  }
  std::vector<TFieldDefinition> FFields;
  fuzzing::TNoRepairLog FLog;
};

struct TFuzzState {
  TFuzzState() {
    if (!GetDataEngine().Initialized()) GetDataEngine().Initialize("kelvor.lck");
    File.SetInMemory(true);
    File.SetFileName("/fuzz/index" + std::to_string(CurrentProcessID()) + ".idx");
    File.CreateFile();
  }
  TEngineInstanceUser User;
  TFuzzIndexTable Table;
  TIndexFile File{Table};
};

void FuzzPage(TFuzzState& State, const uint8_t* Data, size_t Size) {
  if (Size < 5) return;
  TIndexDefinition definition{};
  definition.KeySize = static_cast<uint16_t>(Data[1] | (Data[2] & 0x1F) << 8);
  definition.KeyCompressionType = Data[3] & 7;
  definition.KeyUnique = Data[4] & 1;
  definition.NoKeyStatistics = (Data[4] >> 1) & 1;
  State.File.SetIndexDefinition(1, definition);
  std::vector<uint8_t> image(1024, 0);
  std::memcpy(image.data(), Data + 5, std::min<size_t>(Size - 5, image.size()));
  TPage page(State.File);
  page.Initialize(1);
  try {
    page.Read(image.data());
    std::vector<uint8_t> again(1024, 0);
    page.Write(again.data());
  } catch (const EKELVOREngineError&) {
  }
}

void FuzzHeader(TFuzzState& State, const uint8_t* Data, size_t Size) {
  std::vector<uint8_t> image(25088, 0);
  std::memcpy(image.data(), Data + 1, std::min<size_t>(Size - 1, image.size()));
  TIndexFile& file = State.File;
  if (file.Seek(0, 0) != 0) return;
  file.TEngineFile::Write(image.data(), static_cast<int32_t>(image.size()));
  try {
    file.ReadHeader();
    file.ReadIndexDefinitions();
    try {
      file.CheckHeader();
    } catch (const EKELVOREngineError&) {
    }
    file.RepairHeader(static_cast<TDataCursor*>(nullptr), true);
    file.RepairHeader(static_cast<TDataCursor*>(nullptr), false);
  } catch (const EKELVOREngineError&) {
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size) {
  static TFuzzState* state = new TFuzzState;  // lives for the whole run
  if (Size < 1) return 0;
  if ((Data[0] & 1) == 0) {
    FuzzPage(*state, Data, Size);
  } else {
    FuzzHeader(*state, Data, Size);
  }
  return 0;
}
