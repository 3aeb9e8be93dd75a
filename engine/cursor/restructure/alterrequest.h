// What AlterTable takes: the table's new header values, field and index
// definitions and full-text parameters, and how the old files are treated.
// Fields map to the table's old fields by FieldNum: an equal number carries
// the old field's values over (converted when the type changed), a number no
// old field has starts empty, an old number that no definition names is
// dropped. The fields are numbered 1 to n by position afterwards, and the
// index key fields follow them.
#pragma once

#include "foundation/base/charset.h"
#include "foundation/database/datatable.h"
#include "foundation/text/localestringlist.h"

namespace kelvor {

struct TAlterTableRequest {
  TAlterTableRequest() { Table.LastAutoIncID = -1; }

  // Header values, sizes (rounded up to multiples of 8) and definitions as a
  // create takes them: slot 0, slots 1 to IndexCount and, when present, the
  // full-text slot 31. LastAutoIncID -1 keeps the table's counter. The
  // temporary and result-set flags are not used.
  TTableCreateParams Table;
  // nullptr keeps the table's stop words; a list (also an empty one) gives
  // exactly its words. The caller keeps the list alive for the call.
  const TLocaleStringList* TextStopWords = nullptr;
  // An empty set keeps the table's set.
  TCharSet TextSpaceChars{};
  TCharSet TextIncludeChars{};
  // The replaced files are deleted instead of kept under the backup
  // extensions (a table of the in-memory database never keeps them).
  bool SuppressBackups = false;
  // Ask a server to pass its progress and data-lost reports back; a local
  // cursor reports through its own callbacks either way.
  bool SendProgress = false;
  bool SendDataLost = false;
};

}  // namespace kelvor
