// A slot's own tree parts.
#include "cursor/btree/slottree.h"

namespace kelvor {

// Replaces a record's key by removal, then insertion; the lookup comes first, so a missing OldKey
// raises before any edit.
void ReplaceTreeKey(TTreeSearch& Search, TKeyRemover& Remover, TKeyInserter& Inserter, const uint8_t* OldKey,
                    const uint8_t* NewKey, int32_t RecordNumber) {
  if (!Search.FindKeyInTree(OldKey)) Search.Corrupt();
  Remover.RemoveKeyFromPage(OldKey);
  Inserter.AddIndexKey(NewKey, RecordNumber);
}

}  // namespace kelvor
