// What a new table is made of, as a cursor's CreateTable takes it: the
// table's own creation parameters (header values, sizes, field and index
// definitions), its full-text parameters, and how an existing table and the
// cursor afterwards are treated. The definitions are checked and completed
// (offsets, key sizes) on copies; the request stays as the caller gave it.
#pragma once

#include "foundation/base/charset.h"
#include "foundation/database/datatable.h"
#include "foundation/text/localestringlist.h"

namespace kelvor {

struct TCreateTableRequest {
  // Page and block sizes are rounded up to multiples of 8 before the checks;
  // the index definitions hold slot 0 (an empty one becomes the automatic
  // record-ID index), slots 1 to IndexCount and, when present, the full-text
  // slot 31. The temporary and result-set flags are the cursor's.
  TTableCreateParams Table;
  // nullptr: the engine's default stop words; a list (also an empty one):
  // exactly its words. The caller keeps the list alive for the call.
  const TLocaleStringList* TextStopWords = nullptr;
  // An empty set keeps the engine's default set.
  TCharSet TextSpaceChars{};
  TCharSet TextIncludeChars{};
  // Replace a table of that name instead of refusing with KELVOR_TABLEEXISTS.
  bool Overwrite = false;
  // Leave the cursor open on the new table, else closed.
  bool OpenAfterCreate = false;
};

}  // namespace kelvor
