#include "cursor/repair/tablerepair.h"

#include <algorithm>
#include <cstdint>
#include <exception>
#include <string>
#include <vector>

#include "cursor/repair/indexrepair.h"
#include "cursor/repair/recordwalk.h"
#include "cursor/repair/storedrecord.h"
#include "foundation/engine/errors.h"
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
  const int32_t locale = data.LocaleID();
  CheckHeaders();
  if (!data.LayoutTrusted()) {
    // No record is read whose fields cannot be placed in it: a verification
    // says so, a repair is refused (and leaves the files as it found them).
    FReport.Fault();
    if (!FOptions.VerifyOnly) {
      FReport.Line("Field definitions cannot be fixed, records left unchanged");
      data.RaiseTableError(KELVOR_HEADERCORRUPT);
    }
    FReport.Line("Field definitions do not describe the records, records not verified");
    FReport.TableLine("completed");
    return false;
  }
  if (!FOptions.VerifyOnly) FHost.TakeRepairedHeaders();
  // Keys ordered under a locale that is not there are ordered again under
  // the one the header repair gave the table.
  if (data.LocaleID() != locale) FOptions.ForceIndexRebuild = true;
  CheckFreeChain(freeHead);
  if (FCounts.IndexesValid) CheckFreePages();
  // From here on a repair cut short leaves the mark on disk.
  if (!FOptions.VerifyOnly) data.HoldRepairMark(true);
  LoadTextParams();
  FCounts.NextID = FHost.Access().LastRecordID();
  TRecordWalk(FHost, FReport, FOptions, FCounts).Run();
  CheckFreeBlocks();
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

namespace {

// A chain of free records, pages or blocks from Head among the Used ones of
// a file: it stays in the file, meets no item twice and ends, and Link
// accepts every item it names (answering whether the item may be free and
// setting Number to the next one). A head of 0 is an empty chain.
template <class TLink>
bool FreeChainSound(int32_t Head, int32_t Used, TLink Link) {
  std::vector<bool> seen(static_cast<size_t>(std::max(Used, 0)) + 1, false);
  for (int32_t number = Head; number != 0;) {
    if (number < 1 || number > Used || seen[static_cast<size_t>(number)]) return false;
    seen[static_cast<size_t>(number)] = true;
    try {
      if (!Link(number)) return false;
    } catch (const std::exception&) {
      return false;
    }
  }
  return true;
}

}  // namespace

void TTableRepair::CheckFreeChain(int32_t Head) {
  TTableAccess& access = FHost.Access();
  const int32_t used = StoredRecordCount(access);
  // A head outside the file is the header check's finding.
  if (Head < 1 || Head > used) return;
  const bool sound = FreeChainSound(Head, used, [&](int32_t& Number) {
    TPinnedRecord record;
    FetchStoredRecord(access, Number, record);
    Number = record->NextFreeNumber();
    return record->Status() == rsDeleted;
  });
  if (!sound) FReport.Fixed("Invalid next free record pointer");
}

void TTableRepair::CheckFreePages() {
  TTableAccess& access = FHost.Access();
  const TIndexHeader& header = access.IndexFile().Header();
  const int32_t used = access.IndexFile().BlocksPresent();
  const int32_t head = header.NextFreePage;
  if (head < 1 || head > used) return;  // none, or the header check's finding
  // A free page holds no keys, is no raw page and roots no tree.
  const auto isRoot = [&](int32_t Page) {
    for (int32_t slot = 0; slot < kIndexSlotCount; ++slot) {
      // Read by value: the header is packed.
      const int32_t root = header.RootPages[slot];
      const int32_t dataRoot = header.DataRootPages[slot];
      if (root == Page || dataRoot == Page) return true;
    }
    return false;
  };
  const bool sound = FreeChainSound(head, used, [&](int32_t& Number) {
    TPinnedPage page;
    if (isRoot(Number) || !access.FetchRawPage(Number, page, false)) return false;
    Number = page->RightNumber();
    return page->NumberOfKeys() == 0 && !page->IsRaw();
  });
  if (sound) return;
  FReport.Fixed("Invalid free index page pointer");
  // The pages on the chain stay unused.
  if (!FOptions.VerifyOnly) access.SetFreePageHead(0);
}

void TTableRepair::CheckFreeBlocks() {
  TTableAccess& access = FHost.Access();
  if (access.DataFile().BlobFieldCount() == 0) return;
  TBlobHeader header{};
  access.BlobFile().GetHeader(header);
  const int32_t used = StoredBlockCount(access);
  const int32_t head = header.NextFreeBlock;
  if (head < 1 || head > used) return;  // none, or the header check's finding
  // No block of a value the record walk met.
  const std::vector<bool>& values = FCounts.ChainBlocks;
  const bool sound = FreeChainSound(head, used, [&](int32_t& Number) {
    TPinnedBlock block;
    if ((static_cast<size_t>(Number) < values.size() && values[static_cast<size_t>(Number)]) ||
        !access.FetchBlock(Number, false, 1, block, false)) {
      return false;
    }
    Number = block->NextNumber();
    return true;
  });
  if (sound) return;
  // Taking a value's block for a new value would overwrite the old one.
  FReport.Fixed("Invalid free BLOB block pointer in header");
  if (!FOptions.VerifyOnly) access.BlobFile().SetNextFreeBlockNumber(0);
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
