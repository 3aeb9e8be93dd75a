// Coverage-guided fuzzing of the lock file's table list as another
// workstation may have left it: reading the list when the database opens,
// finding tables in it and entering a new one. Any input must end in success
// or an engine error, never in a crash or a sanitizer report.
//
// Input: the lock file's bytes, XORed over a valid list of three tables so
// that short inputs change a list that reads; bytes past its end grow it.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "foundation/engine/dataengine.h"
#include "foundation/engine/engineerror.h"
#include "foundation/engine/engineinstance.h"
#include "foundation/files/enginefile.h"
#include "foundation/tables/lockfile.h"
#include "fuzzsupport.h"

namespace {

using namespace kelvor;
using namespace kelvor::fuzzing;

constexpr const char* kLockFileName = "kelvor.lck";

struct TFuzzState {
  TFuzzState() {
    if (!GetDataEngine().Initialized()) GetDataEngine().Initialize(kLockFileName);
    // One try for every lock: nobody else holds any, and a failure shows at once.
    GetDataEngine().SetReadLockRetries(0);
    GetDataEngine().SetWriteLockRetries(0);
    GetDataEngine().SetTransLockRetries(0);
    // Update count 1, list of 4 + 3 names.
    const uint8_t valid[] = {1, 0, 0, 0, 21, 0, 0, 0, 5, 'A', 'l', 'p', 'h',
                             'a', 4, 'B', 'e', 't', 'a', 5, 'G', 'a', 'm', 'm', 'a'};
    Image.assign(std::begin(valid), std::end(valid));
  }
  TEngineInstanceUser User;
  // A damaged list is rebuilt and read by one more attempt: without a pause
  // before it, for the pause (100 ms) made most inputs take that long.
  TLockFileHooksScope Hooks{TLockFileHooks{
      .ReadSlot = [] { return 7u; }, .TableListRetries = 0, .OpenAttempts = 1, .OpenRetryPause = 0}};
  std::vector<uint8_t> Image;
};

void Fuzz(TFuzzState& State, const uint8_t* Data, size_t Size) {
  PutMemoryFile(kLockFileName, Mutated(State.Image, Data, Size));
  try {
    TDataDirectoryLocks locks(GetDataEngine(), nullptr, "", true, "Fuzz");
    locks.Open([](std::vector<AnsiString>& List) { List = {"Alpha"}; });
    locks.FindDataTable("Beta");
    TDataTableLocks& table = locks.AddDataTable("Neu");
    if (table.ReadLock()) table.ReadUnlock();
  } catch (const EKELVOREngineError&) {
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size) {
  static TFuzzState* state = new TFuzzState;  // lives for the whole run
  Fuzz(*state, Data, Size);
  return 0;
}
