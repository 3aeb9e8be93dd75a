// One index slot's own tree parts: its key definition and comparison, a
// descent path, and the lookups and edits over them. A record change keeps
// every index in step through these, so the cursor's active index, with its
// position, range and filters, stays as it is while the keys of the other
// slots change.
#pragma once

#include <cstdint>

#include "cursor/btree/keydelete.h"
#include "cursor/btree/keyinsert.h"
#include "cursor/btree/treesearch.h"

namespace kelvor {

// Replaces a record's key in the tree the three work on; KELVOR_INDEXCORRUPT
// when OldKey is not in it.
void ReplaceTreeKey(TTreeSearch& Search, TKeyRemover& Remover, TKeyInserter& Inserter, const uint8_t* OldKey,
                    const uint8_t* NewKey, int32_t RecordNumber);

class TSlotTree {
 public:
  TSlotTree(TTableAccess& Access, TFreeChains& FreeChains)
      : FTree{Access, FreeChains, FKey, FComparer, FPath},
        FInserter(FTree),
        FRemover(FTree),
        FSearch(FTree) {}
  TSlotTree(const TSlotTree&) = delete;
  TSlotTree& operator=(const TSlotTree&) = delete;

  // The slot's key definition (its owner loads it).
  TKeyDefinition& Key() { return FKey; }
  const TKeyDefinition& Key() const { return FKey; }
  uint16_t KeySize() const { return FKey.KeySize; }

  // The whole key is in the tree.
  bool HasKey(const uint8_t* Key) { return FSearch.FindKeyInTree(Key); }
  // The tree holds Key for RecordNumber.
  bool HasKeyForRecord(const uint8_t* Key, int32_t RecordNumber) {
    return FSearch.FindKeyForRecord(Key, RecordNumber);
  }
  void AddKey(const uint8_t* Key, int32_t RecordNumber) { FInserter.AddIndexKey(Key, RecordNumber); }
  // AddKey unless the tree holds the key already: then false, nothing added.
  [[nodiscard]] bool AddUniqueKey(const uint8_t* Key, int32_t RecordNumber) {
    return FInserter.AddUniqueKey(Key, RecordNumber);
  }
  // KELVOR_INDEXCORRUPT when the tree does not hold the key.
  void RemoveKey(const uint8_t* Key) { FRemover.RemoveIndexKey(Key); }
  void ChangeKey(const uint8_t* OldKey, const uint8_t* NewKey, int32_t RecordNumber) {
    ReplaceTreeKey(FSearch, FRemover, FInserter, OldKey, NewKey, RecordNumber);
  }

 private:
  TKeyDefinition FKey;
  TKeyComparer FComparer{FKey};
  TDescentPath FPath;
  TTreeContext FTree;
  TKeyInserter FInserter;
  TKeyRemover FRemover;
  TTreeSearch FSearch;
};

}  // namespace kelvor
