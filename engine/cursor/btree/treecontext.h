// What the B-tree code works on: the table's storage with its free chains,
// one index's key definition and comparison, and the descent path of the
// edits. The tree knows pages and keys only; what a cursor sees of it (its
// position, range and filters) is in TCursorView.
#pragma once

#include "cursor/base/descentpath.h"
#include "cursor/keys/keycompare.h"
#include "cursor/keys/keydefinition.h"
#include "cursor/storage/freechains.h"
#include "cursor/storage/tableaccess.h"

namespace kelvor {

struct TTreeContext {
  TTableAccess& Access;
  TFreeChains& FreeChains;
  const TKeyDefinition& Key;
  const TKeyComparer& Comparer;
  TDescentPath& Path;

  uint8_t Slot() const { return Key.IndexPos; }
  uint16_t KeySize() const { return Key.KeySize; }
  bool PhysicalOrder() const { return Key.IndexPos == kNoIndexSlot; }
};

}  // namespace kelvor
