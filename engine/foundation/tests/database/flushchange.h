// A change that makes one flush write into all three files of a table made
// by BookingTable(): a new BLOB block, a new index page and a new record
// "Neu". Used by the flush tests and by their helper, so both change alike.
#pragma once

#include <stdexcept>

#include "foundation/database/datatable.h"
#include "tablewriter.h"

namespace kelvor::testing {

inline void ChangeAllThreeFiles(TDataTable& Table) {
  THeldBlock<TBlock> block;
  if (!Table.BlobFile().NewBlock(nullptr, block)) throw std::logic_error("block not got");
  block->PutBlockData(0, 4, "Memo");
  block.Release();
  THeldBlock<TPage> page;
  if (!Table.GetPage(nullptr, 0, Table.IndexFile().IOBlocksUsed() + 1, page)) throw std::logic_error("page not got");
  page->SetIsDirty(true);
  page.Release();
  PutName(Table, Table.DataFile().GetNextFreeRecordNumber(), "Neu");
  Table.DataFile().IncRecordCount();
}

}  // namespace kelvor::testing
