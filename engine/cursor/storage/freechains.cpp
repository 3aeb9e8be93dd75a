// Taking from and giving back to the free chains of records, pages and blocks.
#include "cursor/storage/freechains.h"

namespace kelvor {

// ---- Records ------------------------------------------------------------------------

void TFreeChains::NewRecordSlot(TPinnedRecord& Record) {
  Record.Release();
  TDataFile& file = FAccess.DataFile();
  const int32_t number = FAccess.NextFreeRecordNumber();
  const bool fromChain = number <= file.IOBlocksUsed();
  // The never-used slot is appended by the cache; a chain head must lie in the
  // file (GetNextFreeRecordNumber refuses a head beyond it).
  TPinnedRecord held;
  if (!FAccess.Table().GetRecord(nullptr, number, false, rdNone, held)) FAccess.RaiseError(KELVOR_FILECORRUPT);
  if (fromChain) file.PopFreeRecord(*held);
  held->SetOriginalNumber(number);
  Record = std::move(held);
}

void TFreeChains::FreeRecordSlot(TRecord& Record, bool CachedUpdates) {
  if (CachedUpdates) {
    Record.SetStatus(rsDeleted);
    return;
  }
  FAccess.DataFile().PushFreeRecord(Record);
}

// ---- Index pages ----------------------------------------------------------------------

bool TFreeChains::IsRootOfAnySlot(int32_t PageNumber) const {
  const TIndexHeader& header = FAccess.IndexFile().Header();
  for (int32_t slot = 0; slot < kIndexSlotCount; ++slot) {
    if (header.RootPages[slot] == PageNumber || header.DataRootPages[slot] == PageNumber) return true;
  }
  return false;
}

void TFreeChains::TakeIndexPage(uint8_t InitSlot, TPinnedPage& Page) {
  Page.Release();
  TIndexFile& file = FAccess.IndexFile();
  const int32_t used = file.IOBlocksUsed();
  const int32_t head = FAccess.FreePageHead();
  TPinnedPage held;
  if (head == used + 1) {
    // The chain is empty: a new page at the end, which the cache hands out
    // initialised for InitSlot.
    if (!file.GetBuffer(nullptr, InitSlot, head, false, rdNone, held)) FAccess.RaiseIndexCorrupt();
  } else {
    if (!FAccess.FetchRawPage(head, held, false)) FAccess.RaiseIndexCorrupt();
    const int32_t next = held->RightNumber();
    const bool looksFree = held->NumberOfKeys() == 0 && !held->IsRaw() && !IsRootOfAnySlot(head);
    if (!looksFree || held->UseCount() > 1 || next < 0 || next > used || next == head) {
      FAccess.RaiseIndexCorrupt();
    }
    FAccess.SetFreePageHead(next);
    held->Initialize(InitSlot);
  }
  // Changed, so that the fresh page (and a grown file) reaches the disk.
  held->SetIsDirty(true);
  Page = std::move(held);
}

void TFreeChains::NewIndexPage(uint8_t Slot, TPinnedPage& Page) { TakeIndexPage(Slot, Page); }

void TFreeChains::NewRawPage(TPinnedPage& Page) {
  TakeIndexPage(kTextIndexSlot, Page);
  Page->SetPageType(ptRaw);
  Page->AllocateBuffer();
}

void TFreeChains::FreeIndexPage(TPage& Page) {
  const int32_t head = FAccess.FreePageHead();
  const int32_t used = FAccess.PhysicalPagesUsed();
  if (Page.Number() < 1 || Page.Number() > used || head == Page.Number()) FAccess.RaiseIndexCorrupt();
  Page.SetRightNumber(head == used + 1 ? 0 : head);
  Page.SetNumberOfKeys(0);
  Page.SetCompressedSize(0);
  FAccess.SetFreePageHead(Page.Number());
}

// ---- BLOB blocks ----------------------------------------------------------------------

void TFreeChains::NewBlobBlock(TPinnedBlock& Block) {
  Block.Release();
  if (!FAccess.BlobFile().NewBlock(nullptr, Block)) FAccess.RaiseError(KELVOR_MEMOCORRUPT);
}

}  // namespace kelvor
