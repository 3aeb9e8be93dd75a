// Fetches through the table's block caches, with the checks that keep a
// damaged number from reaching the cache.
#include "cursor/storage/tableaccess.h"

#include <cassert>
#include <utility>

#include "foundation/engine/dataengine.h"

namespace kelvor {

namespace {

// A detected change is answered at most this often in a row by the text
// parameters' fetch; a file that keeps changing under a reader is refused.
constexpr int32_t kMaxFetchRetries = 64;

}  // namespace

void TTableAccess::RaiseIndexCorrupt() const { RaiseError(KELVOR_INDEXCORRUPT); }

void TTableAccess::RaiseError(uint16_t ErrorCode) const {
  Table().LockEngine().RaiseError(ErrorCode, Table().TableErrorContext());
}

bool TTableAccess::FetchPage(uint8_t Slot, int32_t PageNum, TPinnedPage& Page, bool Reading) {
  Page.Release();
  TIndexFile& file = IndexFile();
  if (PageNum < 1 || PageNum > file.IOBlocksUsed()) RaiseIndexCorrupt();
  if (!Table().GetPage(ReadingCursor(Reading), Slot, PageNum, Page)) return false;
  // A cached page initialised for another slot reads its entries with the
  // wrong key size: a link from one tree into another.
  if (Slot < kIndexSlotCount && !Page->IsRaw() &&
      Page->KeySize() != std::as_const(file).GetIndexDefinition(Slot).KeySize) {
    RaiseIndexCorrupt();
  }
  return true;
}

bool TTableAccess::FetchRootPage(uint8_t Slot, TPinnedPage& Page, bool& Changed, bool Reading) {
  Changed = false;
  Page.Release();
  const int32_t root = RootPage(Slot);
  if (root == 0) return false;
  if (!FetchPage(Slot, root, Page, Reading)) {
    Changed = true;
    return false;
  }
  if ((Page->PageType() != ptRoot && Page->PageType() != ptRootLeaf) || Page->NumberOfKeys() == 0) {
    RaiseIndexCorrupt();
  }
  return true;
}

bool TTableAccess::FetchRawPage(int32_t PageNum, TPinnedPage& Page, bool Reading) {
  return FetchPage(kRawPageSlot, PageNum, Page, Reading);
}

bool TTableAccess::FetchTextParamPage(TPinnedPage& Page) {
  for (int32_t attempt = 0; attempt < kMaxFetchRetries; ++attempt) {
    const int32_t first = TextParamRootPage();
    if (first == 0) {
      Page.Release();
      return false;
    }
    if (!FetchRawPage(first, Page, true)) continue;
    if (!Page->IsRaw()) RaiseIndexCorrupt();
    return true;
  }
  RaiseIndexCorrupt();
}

bool TTableAccess::FetchRecord(int32_t RecordNum, TPinnedRecord& Record, const TRecordFetch& How) {
  Record.Release();
  TDataFile& file = DataFile();
  if (RecordNum < 1 || RecordNum > file.IOBlocksUsed()) file.BufferCorruptError();
  if (!Table().GetRecord(ReadingCursor(How.Reading), RecordNum, How.ReadAhead, How.Direction, Record))
    return false;
  if (How.KeepOriginalNumber && !How.CachedUpdates && Record->Status() != rsDeleted)
    Record->SetOriginalNumber(RecordNum);
  return true;
}

bool TTableAccess::FetchBlock(int32_t BlockNum, bool ReadAhead, int32_t BlocksToRead, TPinnedBlock& Block,
                              bool Reading) {
  Block.Release();
  FReadAheadBlocks = BlocksToRead;
  TBlobFile& file = BlobFile();
  if (BlockNum < 1 || BlockNum > file.IOBlocksUsed()) file.BufferCorruptError();
  return Table().GetBlock(ReadingCursor(Reading), BlockNum, ReadAhead, Block);
}

}  // namespace kelvor
