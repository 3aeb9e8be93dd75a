// The index file of an old table into the current layout: the header and
// the index definitions (the trees are not copied: the upgrade builds them
// anew), and, from version 5, the chain of full-text parameter pages, copied
// page by page after a check that it stays inside the file and never loops.
#pragma once

#include <cstdint>
#include <vector>

#include "cursor/upgrade/rawfiles.h"
#include "foundation/base/md5.h"
#include "foundation/tables/fielddefs.h"

namespace kelvor {

// Reads Old (of table version Version) and writes the new index file to
// Target; Fields are the table's new field definitions (the key sizes are
// computed from them). Raises KELVOR_INDEXCORRUPT (index pages corrupt) naming the table
// for a header or chain that does not hold.
void UpgradeIndexFile(TOldTableFile& Old, uint8_t Version, const std::vector<TFieldDefinition>& Fields,
                      TNewTableFile& Target, const TMD5Digest& Signature);

}  // namespace kelvor
