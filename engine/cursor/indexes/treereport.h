// The diagnostic reports on one index slot's tree: a text dump of every page
// with its entries, and the space its pages use and leave free. Both walk the
// tree from the root, children in entry order, guarded against page numbers
// outside the file, cycles and descents deeper than a tree can be.
//
// Dump text of one page, appended in this order:
//   "\r\n\r\nRoot Page # " (type 0), "...Internal Page # " (1),
//   "...External Page # " (2) or "...Root/External Page # " (3), then the
//   page number; nothing for a raw page
//   "\r\n", 30 '=', "\r\nKey Count: " n, "\r\nTotal Page Size: " the page's
//   compressed size, "\r\n", 30 '=', "\r\n"
//   per entry: the key bytes up to the first zero byte, "\r\n",
//   "\r\nRow/Page Pointer: " the record or child number, "\r\n\r\n"
//   then, for root and internal pages, the dumps of the children.
// A failure while dumping a page keeps what that page's dump had gathered
// and goes on with the rest of the tree.
#pragma once

#include <cstdint>

#include "cursor/storage/tableaccess.h"
#include "foundation/base/codepage.h"

namespace kelvor {

struct TIndexSpaceStats {
  int32_t InternalCount = 0;
  int32_t InternalSpace = 0;
  int32_t ExternalCount = 0;
  int32_t ExternalSpace = 0;
  int32_t KeyCount = 0;
};

class TTreeReport {
 public:
  // The caller holds the table's read lock.
  TTreeReport(TTableAccess& Access, uint8_t Slot) : FAccess(Access), FSlot(Slot) {}

  AnsiString Dump();
  // Used: leaves count their stored bytes (the compressed size of a
  // compressed index, else entries x (KeySize + 4)) and keys; root and
  // internal pages entries x (KeySize + 8).
  TIndexSpaceStats UsedSpace();
  // Free: the page area less what the entries use, counted as above (a
  // compressed leaf by its compressed size only when it holds more entries
  // than uncompressed entries would fit).
  TIndexSpaceStats FreeSpace();

 private:
  void DumpPage(int32_t PageNumber, TPageWalk& Walk, AnsiString& Text);
  // Calls Visit(page) for every page of the tree, parents first; false when
  // the table changed on the way.
  template <class TVisit>
  bool WalkPages(int32_t PageNumber, TPageWalk& Walk, TVisit& Visit);
  template <class TVisit>
  TIndexSpaceStats Collect(TVisit&& Visit);

  TTableAccess& FAccess;
  const uint8_t FSlot;
};

}  // namespace kelvor
