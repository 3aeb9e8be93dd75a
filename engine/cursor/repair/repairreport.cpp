/*
 * Builds the log lines of a run and thins out its progress calls. Each fault logged here also
 * clears the result, which no method sets back to true.
 */
#include "cursor/repair/repairreport.h"

#include <string>

namespace kelvor {

void TRepairReport::TableLine(const char* Event) {
  const AnsiString opening = FVerifyOnly ? "Verification of table " : "Repair of table ";
  FHost.Log(opening + FHost.TableName() + " " + Event + " at " + FHost.NowText());
}

void TRepairReport::Fixed(const AnsiString& Text) {
  FResult = false;
  FHost.Log(FVerifyOnly ? Text : Text + ", error fixed");
}

void TRepairReport::RecordFault(const AnsiString& Text, int32_t Number, int32_t ID) {
  Fixed(Text + std::to_string(Number) + " (logical record ID of " + std::to_string(ID) + ")");
}

void TRepairReport::UnexpectedError(const char* Message, const char* Context, int32_t Number, int32_t ID) {
  FResult = false;
  // An empty Context must still be a valid string, since its first character is read; the phase is
  // then named after the run's mode.
  const bool walk = Context[0] == '\0';
  const AnsiString during = walk ? (FVerifyOnly ? "verification" : "repair") : AnsiString(Context);
  FHost.Log(AnsiString("Unexpected error '") + Message + "'" + " during " + during + " for physical record # " +
            std::to_string(Number) + " (logical record ID of " + std::to_string(ID) + "), " + "continuing with " +
            (FVerifyOnly ? "verification" : "repair"));
}

void TRepairProgress::Report(int64_t Done, int64_t Total) {
  if (Total <= 0) return;
  const auto percent = static_cast<int32_t>(Done * 100 / Total);
  // With FStep 5 and FLast 10, item 29 of 200 gives 14 and is held back, while item 30 gives 15
  // and is sent.
  if (percent >= FLast + FStep) Send(percent);
}

}  // namespace kelvor
