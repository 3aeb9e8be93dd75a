// The three free chains of a table as the cursor takes from and gives back to
// them: deleted record slots (data file), free index pages (index file) and
// free BLOB blocks (BLOB file). Each is headed by its file header and linked
// through its members (a record's bytes 1 to 4, a page's right link, a
// block's next link); taking an entry moves the head to its link, giving one
// back pushes it on the head. An empty chain hands out the file's next
// never-used slot, which grows the file.
//
// A damaged chain never hands out a slot in use: the head must be marked free
// (a deleted record; a page without keys that is neither raw nor any index's
// root) and its link must lie in the file and not point back at itself, else
// the file's corruption error is raised (KELVOR_FILECORRUPT records,
// KELVOR_INDEXCORRUPT pages, KELVOR_MEMOCORRUPT blocks) and nothing has
// changed. A loop is caught at the latest when it
// leads back to a slot in use. BLOB blocks carry no free mark, so their chain
// is walked and checked once for bad links and loops before its first block
// is reused, and a block someone holds is refused.
//
// The caller holds the table's write lock (or the table alone).
#pragma once

#include <cstdint>

#include "cursor/storage/tableaccess.h"

namespace kelvor {

class TFreeChains {
 public:
  explicit TFreeChains(TTableAccess& Access) : FAccess(Access) {}

  // ---- Records --------------------------------------------------------------------

  // Takes the head slot (or the never-used one): its number becomes the
  // record's OriginalNumber (bytes 1 to 4) without marking it changed.
  void NewRecordSlot(TPinnedRecord& Record);
  // Marks the record deleted and, unless the cursor is a cached-updates
  // cursor (whose slots are never reused), pushes it on the chain.
  void FreeRecordSlot(TRecord& Record, bool CachedUpdates);

  // ---- Index pages ----------------------------------------------------------------

  // The head page (or a new one at the end), initialised for Slot.
  void NewIndexPage(uint8_t Slot, TPinnedPage& Page);
  // The same, initialised as a raw page of the full-text parameter chain.
  void NewRawPage(TPinnedPage& Page);
  // Empties the page and pushes it on the chain (it keeps its type).
  void FreeIndexPage(TPage& Page);

  // ---- BLOB blocks ----------------------------------------------------------------

  // The head block (or a new one at the end), zeroed and marked changed.
  void NewBlobBlock(TPinnedBlock& Block);

 private:
  // Takes the head page off the chain after the checks above.
  void TakeIndexPage(uint8_t InitSlot, TPinnedPage& Page);
  bool IsRootOfAnySlot(int32_t PageNumber) const;

  TTableAccess& FAccess;
};

}  // namespace kelvor
