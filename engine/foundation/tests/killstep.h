// The death of a test's helper process at a file-system step: it dies (exit
// status 9, no clean-up, as a killed process) just before its step number
// Kill among the kinds counted, writes and renames with deletions; 0 lets
// every step through. Steps after Done (the database closing once the work
// is complete) are not the work's.
#pragma once

#include <unistd.h>

#include "foundation/os/os.h"

namespace kelvor::testing {

class TKillAtStep {
 public:
  TKillAtStep(int Kill, bool CountWrites, bool CountNames)
      : FKill(Kill),
        FHooks(TOSHooks{
            .FileFault =
                [this, CountWrites](TFileTransfer Transfer, int32_t, int64_t, int32_t) {
                  if (CountWrites && Transfer == TFileTransfer::Write) Step();
                  return TFileFault{};
                },
            .NameFault =
                [this, CountNames](TNameChange, const AnsiString&) {
                  if (CountNames) Step();
                  return 0;
                },
        }) {}
  TKillAtStep(const TKillAtStep&) = delete;
  TKillAtStep& operator=(const TKillAtStep&) = delete;

  void Done() { FDone = true; }

 private:
  void Step() {
    if (!FDone && ++FSteps == FKill) _exit(9);
  }

  int FKill;
  int FSteps = 0;
  bool FDone = false;
  TOSHooksScope FHooks;
};

}  // namespace kelvor::testing
