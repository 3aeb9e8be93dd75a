#include "cursor/repair/tablerepair.h"

#include <cstdint>
#include <exception>
#include <string>

#include "cursor/repair/indexrepair.h"
#include "cursor/repair/recordwalk.h"
#include "cursor/repair/storedrecord.h"
#include "foundation/tables/repairlog.h"

namespace kelvor {

namespace {

// The header checks of the three files log through the host.
class THostLog final : public TRepairLog {
 public:
  explicit THostLog(TRepairHost& Host) : FHost(Host) {}
  void DoLog(const AnsiString& Message) override { FHost.Log(Message); }

 private:
  TRepairHost& FHost;
};

}  // namespace

TTableRepair::TTableRepair(TRepairHost& Host, const TRepairOptions& Options)
    : FHost(Host), FOptions(Options), FReport(Host, Options.VerifyOnly) {
  if (FOptions.RecoverDeletedRecords) FOptions.ForceIndexRebuild = true;
}

bool TTableRepair::Run() {
  TDataFile& data = FHost.Access().DataFile();
  FReport.TableLine("started");
  // The header repair empties the chain of deleted records (the record walk
  // chains them again): the chain is checked as it stood.
  const int32_t freeHead = data.Header().NextFreeRecord;
  CheckHeaders();
  if (!data.LayoutTrusted()) {
    // A verification reads no record whose fields it cannot place.
    FReport.Fault();
    FReport.Line("Field definitions do not describe the records, records not verified");
    FReport.TableLine("completed");
    return false;
  }
  CheckFreeChain(freeHead);
  // From here on a repair cut short leaves the mark on disk.
  if (!FOptions.VerifyOnly) data.HoldRepairMark(true);
  LoadTextParams();
  FCounts.NextID = FHost.Access().LastRecordID();
  TRecordWalk(FHost, FReport, FOptions, FCounts).Run();
  TIndexRepair indexes(FHost, FReport, FCounts);
  if (!FOptions.ForceIndexRebuild) indexes.VerifyTrees();
  if (FOptions.ForceIndexRebuild || !FCounts.IndexesValid) indexes.Rebuild(FOptions.ForceIndexRebuild);
  CheckCounters();
  if (!FOptions.VerifyOnly) {
    FHost.Flush();
    data.HoldRepairMark(false);
    FHost.Flush();
  }
  FReport.TableLine("completed");
  return FReport.Result();
}

void TTableRepair::CheckHeaders() {
  FReport.Progress("Verifying headers", "Repairing headers", 0);
  THostLog log(FHost);
  bool dataValid = true;
  bool indexValid = true;
  bool blobValid = true;
  FHost.Access().Table().RepairHeaders(&log, FOptions.VerifyOnly, dataValid, indexValid, blobValid);
  if (!dataValid || !indexValid || !blobValid) FReport.Fault();
  FCounts.IndexesValid = indexValid;
}

void TTableRepair::CheckFreeChain(int32_t Head) {
  TTableAccess& access = FHost.Access();
  const int32_t used = access.PhysicalRecordsUsed();
  int32_t number = Head;
  // A head outside the file is the header check's finding.
  if (number < 1 || number > used) return;
  // Every link names a deleted record of the file, and the chain ends.
  for (int32_t links = 0; number != 0; ++links) {
    bool sound = number >= 1 && number <= used && links < used;
    if (sound) {
      try {
        TPinnedRecord record;
        FetchStoredRecord(access, number, record);
        sound = record->Status() == rsDeleted;
        number = record->NextFreeNumber();
      } catch (const std::exception&) {
        sound = false;
      }
    }
    if (!sound) {
      FReport.Fixed("Invalid next free record pointer");
      return;
    }
  }
}

void TTableRepair::LoadTextParams() {
  try {
    FHost.ReadTextParams();
  } catch (const std::exception&) {
    FReport.Fixed("Invalid or corrupt text indexing parameters in index");
    if (!FOptions.VerifyOnly) FHost.UseDefaultTextParams();
    FCounts.IndexesValid = false;
  }
  FReport.Progress("Verifying headers", "Repairing headers", 100);
}

void TTableRepair::CheckCounters() {
  TTableAccess& access = FHost.Access();
  const bool repairing = !FOptions.VerifyOnly;
  const int32_t lastID = access.LastRecordID();
  if (lastID < FCounts.LargestID || lastID == INT32_MAX) {
    FReport.Fixed("Invalid next available record ID of " + std::to_string(lastID));
    if (repairing) access.SetLastRecordID(FCounts.LargestID);
  }
  const int32_t lastAutoInc = access.LastAutoIncID();
  if (lastAutoInc < FCounts.LargestAutoInc || lastAutoInc == INT32_MAX) {
    FReport.Fixed("Invalid next available auto-increment value of " + std::to_string(lastAutoInc));
    if (repairing) access.SetLastAutoIncID(FCounts.LargestAutoInc);
  }
  const int32_t count = access.TotalRecordCount();
  if (count != FCounts.LiveRecords) {
    if (FOptions.RecoverDeletedRecords) {
      FReport.Fault();
      FReport.Line("Record count adjusted to reflect undeleted records");
    } else {
      FReport.Fixed("Invalid total record count of " + std::to_string(count));
    }
    if (repairing) access.SetTotalRecordCount(static_cast<int32_t>(FCounts.LiveRecords));
  }
}

}  // namespace kelvor
