// The cursor's names for blocks held in a table file's block cache: each is a
// THeldBlock (foundation/files/bufferedfile.h), which gives the block back
// when released or destroyed, so no page, record or BLOB block stays in use
// when an error or a restart leaves the scope.
#pragma once

#include "foundation/files/bufferedfile.h"
#include "foundation/tables/blobfile.h"
#include "foundation/tables/datafile.h"
#include "foundation/tables/indexfile.h"

namespace kelvor {

template <class TBlockKind>
using TPinned = THeldBlock<TBlockKind>;

using TPinnedPage = TPinned<TPage>;
using TPinnedRecord = TPinned<TRecord>;
using TPinnedBlock = TPinned<TBlock>;

}  // namespace kelvor
