// The report of one verify or repair run: its log lines in the two forms the
// run knows (a verify tells what it found; a repair adds what it did), the
// stepped progress under the step names of either form, and the run's result,
// which turns false with the first fault found or fixed.
#pragma once

#include <cstdint>

#include "cursor/repair/repairhost.h"
#include "foundation/base/codepage.h"

namespace kelvor {

class TRepairReport {
 public:
  TRepairReport(TRepairHost& Host, bool VerifyOnly) : FHost(Host), FVerifyOnly(VerifyOnly) {}

  bool VerifyOnly() const { return FVerifyOnly; }
  bool Result() const { return FResult; }
  // A fault was found (and, repairing, fixed).
  void Fault() { FResult = false; }

  // "Verification of table <name> started at <now>" ("Repair of table ...");
  // Event is "started" or "completed".
  void TableLine(const char* Event);
  // Text as it stands.
  void Line(const AnsiString& Text) { FHost.Log(Text); }
  // Text, then ", error fixed" when repairing; a fault either way.
  void Fixed(const AnsiString& Text);
  // Text + Number + " (logical record ID of " + ID + ")", then ", error
  // fixed" when repairing; a fault either way.
  void RecordFault(const AnsiString& Text, int32_t Number, int32_t ID);
  // "Unexpected error '<message>' during verification for physical record #
  // ..., continuing with verification" (repair: during repair, continuing
  // with repair); a fault. Context "" is the record walk, else e.g. "rebuild
  // of index keys" (always a repair).
  void UnexpectedError(const char* Message, const char* Context, int32_t Number, int32_t ID);

  // Stepped progress under VerifyStep or RepairStep.
  void Progress(const char* VerifyStep, const char* RepairStep, uint16_t PercentDone) {
    FHost.SteppedProgress(FVerifyOnly ? VerifyStep : RepairStep, PercentDone);
  }

 private:
  TRepairHost& FHost;
  bool FVerifyOnly;
  bool FResult = true;
};

// Whole-percent steps of a walk over Total items: a percent is reported when
// it reaches the last reported one plus the session's step, and 100 at the
// end unless reported already.
class TRepairProgress {
 public:
  TRepairProgress(TRepairReport& Report, uint16_t Step, const char* VerifyStep, const char* RepairStep)
      : FReport(Report), FStep(Step), FVerifyStep(VerifyStep), FRepairStep(RepairStep) {}

  void Start() { Send(0); }
  void Report(int64_t Done, int64_t Total);
  void Finish() {
    if (FLast != 100) Send(100);
  }

 private:
  void Send(int32_t Percent) {
    FLast = Percent;
    FReport.Progress(FVerifyStep, FRepairStep, static_cast<uint16_t>(Percent));
  }

  TRepairReport& FReport;
  int32_t FStep;
  const char* FVerifyStep;
  const char* FRepairStep;
  int32_t FLast = 0;
};

}  // namespace kelvor
