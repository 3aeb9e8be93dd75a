// Coverage-guided fuzzing of what the data file reads from disk: the header
// and field definitions (open, check, repair), records read through the
// cache and the free chain taken apart. Any input must end in success or an
// engine error, never in a crash or a sanitizer report.
//
// Input: XORed over a valid file of four records (one of them on the free
// chain), so that short inputs change a file that opens; bytes past the
// file's end grow it.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "foundation/base/fieldtypes.h"
#include "foundation/engine/dataengine.h"
#include "foundation/engine/engineerror.h"
#include "foundation/engine/engineinstance.h"
#include "foundation/engine/errors.h"
#include "foundation/os/os.h"
#include "foundation/tables/datafile.h"
#include "foundation/tests/testsupport.h"
#include "fuzzsupport.h"

namespace {

using namespace kelvor;
using namespace kelvor::fuzzing;

class TFuzzDataTable : public TFuzzTable<TDataFileTable> {
 public:
  // No password is known: an encrypted header is refused as it would be.
  void VerifyDigest(const TMD5Digest&) override {
    GetDataEngine().RaiseError(KELVOR_NOTSUFFTABLERIGHTS, TErrorContext().WithTable("Fuzz"));
  }
  TCipherState* DataCipher() override { return nullptr; }
  TDataRepairLog* RepairLog(TDataCursor*) override { return &FLog; }

 private:
  TNoRepairLog FLog;
};

struct TFuzzState {
  TFuzzState() {
    if (!GetDataEngine().Initialized()) GetDataEngine().Initialize("kelvor.lck");
    Name = "/fuzz/data" + std::to_string(CurrentProcessID()) + ".dat";
    TDataFile file(Table);
    file.SetInMemory(true);
    file.SetFileName(Name);
    file.SetExclusive(true);
    file.CreateFile();
    std::vector<TFieldDefinition> fields = {MakeField("Name", fldString, 20), MakeField("Datum", fldDate),
                                            MakeField("Betrag", fldBcd, 8),
                                            MakeField("Notiz", fldBlob, 0, fstMemo)};
    for (size_t i = 0; i < fields.size(); ++i) fields[i].FieldNum = static_cast<uint16_t>(i + 1);
    file.UpdateHeader(0, 1, 0, false, TMD5Digest{}, "Fuzz", 4096, 512, 0);
    file.SetFieldDefinitions(static_cast<int32_t>(fields.size()), fields.data());
    file.WriteHeader(true);
    file.WriteFieldDefinitions();
    file.InitializeBuffers();
    for (int32_t n = 1; n <= 4; ++n) {
      THeldBlock<TRecord> record;
      if (!file.GetRecord(nullptr, n, false, rdNone, record)) return;
      record->SetStatus(rsActive);
      record->SetOriginalNumber(n);
      record->SetID(file.GetNextRecordID());
      record->Buffer()[25] = 1;
      record->Buffer()[26] = static_cast<uint8_t>('A' + n);
      record->SetIsDirty(true);
      if (n == 3) file.PushFreeRecord(*record);
      record.Release();
      file.IncRecordCount();
    }
    file.FlushBuffers();
    file.WriteHeader(false);
    Image = FileImage(file);
    file.CloseFile();
  }
  TEngineInstanceUser User;
  TFuzzDataTable Table;
  AnsiString Name;
  std::vector<uint8_t> Image;
};

void Fuzz(TFuzzState& State, const uint8_t* Data, size_t Size) {
  TDataFile file(State.Table);
  FuzzOpenedFile(file, State.Name, Mutated(State.Image, Data, Size), State.Table.RepairLog(nullptr), [&] {
    const int32_t last = std::min(file.IOBlocksUsed() + 1, 8);
    for (int32_t n = -1; n <= last; ++n) {
      Try([&] {
        THeldBlock<TRecord> record;
        if (file.GetRecord(nullptr, n, false, rdNone, record)) record.Release();
      });
    }
    // Takes the free chain apart as inserts would.
    for (int i = 0; i < 3; ++i) {
      Try([&] {
        const int32_t number = file.GetNextFreeRecordNumber();
        const bool reused = number <= file.IOBlocksUsed();
        THeldBlock<TRecord> record;
        if (!file.GetRecord(nullptr, number, false, rdNone, record)) return;
        if (reused) file.PopFreeRecord(*record);
        record->SetStatus(rsActive);
        record->SetIsDirty(true);
        record.Release();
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
