// Building the active index's tree bottom-up from keys that arrive in
// ascending order: each leaf is filled as far as the page takes (entry count,
// or compressed bytes for compressed leaves), then the next one is started
// and linked to it; once every key is in, each level above is built the same
// way from the first keys, page numbers and key counts of the level below,
// until one page is left, which becomes the root. The pages have the format
// and obey the limits of pages an insert builds; only the tree's shape
// differs (full pages instead of pages split in halves).
//
// The slot's tree must be empty when the build starts. A build that fails
// half-way leaves pages that no root names: the caller puts the index file
// back from its backup, as it does for any failed build.
#pragma once

#include <cstdint>
#include <vector>

#include "cursor/btree/treecontext.h"
#include "cursor/storage/pinned.h"

namespace kelvor {

class TTreeBuilder {
 public:
  explicit TTreeBuilder(TTreeContext& Context);
  TTreeBuilder(const TTreeBuilder&) = delete;
  TTreeBuilder& operator=(const TTreeBuilder&) = delete;

  // Appends Key (KeySize bytes) for RecordNumber; keys must not descend.
  void Add(const uint8_t* Key, int32_t RecordNumber);
  // Builds the levels above the leaves and stores the root; an empty build
  // leaves the tree empty.
  void Finish();

 private:
  // One finished page as its parent's entry sees it.
  struct TLevelEntry {
    int32_t Page;
    int64_t Keys;  // keys below (a leaf's entries)
  };
  // The pages of one level being filled.
  struct TLevel {
    std::vector<TLevelEntry> Entries;  // the finished pages, left to right
    std::vector<uint8_t> FirstKeys;    // their first keys, KeySize bytes each
    TPinnedPage Open;                  // the page being filled
    int64_t OpenKeys = 0;
  };

  // Puts an entry at the end of Level's open page, starting the next page
  // when it is full; Child and Keys are the record number and 0 on leaves.
  void Append(TLevel& Level, bool Leaf, const uint8_t* Key, int32_t Child, int64_t Keys);
  // The open page of Level becomes one of its finished pages.
  void Close(TLevel& Level);
  // A fresh page of the level's type, linked after the level's last page.
  void Start(TLevel& Level, bool Leaf);

  TTreeContext& FContext;
  TLevel FLeaves;
};

}  // namespace kelvor
