// A block of a table file held in its block cache: the holder gives it back
// (PutBuffer) when released or destroyed, so no page, record or BLOB block
// stays in use when an error or a restart leaves the scope.
#pragma once

#include <utility>

#include "foundation/tables/blobfile.h"
#include "foundation/files/bufferedfile.h"
#include "foundation/tables/datafile.h"
#include "foundation/tables/indexfile.h"

namespace kelvor {

template <class TBlockKind>
class TPinned {
 public:
  TPinned() = default;
  ~TPinned() {
    try {
      Release();
    } catch (...) {
      // An error already on its way wins; the release itself cannot lose data.
    }
  }
  TPinned(TPinned&& Other) noexcept : FFile(Other.FFile), FBlock(std::exchange(Other.FBlock, nullptr)) {}
  TPinned& operator=(TPinned&& Other) noexcept {
    if (this != &Other) {
      Release();
      FFile = Other.FFile;
      FBlock = std::exchange(Other.FBlock, nullptr);
    }
    return *this;
  }
  TPinned(const TPinned&) = delete;
  TPinned& operator=(const TPinned&) = delete;

  // Takes over a block got from File (nullptr holds nothing), releasing the
  // one held before.
  void Hold(TBufferedFile& File, TBlockKind* Block) {
    Release();
    FFile = &File;
    FBlock = Block;
  }
  // Gives the block back now.
  void Release() {
    if (FBlock == nullptr) return;
    TBlockKind* block = std::exchange(FBlock, nullptr);
    FFile->PutBuffer(block);
  }

  TBlockKind* Get() const { return FBlock; }
  TBlockKind* operator->() const { return FBlock; }
  TBlockKind& operator*() const { return *FBlock; }
  explicit operator bool() const { return FBlock != nullptr; }

 private:
  TBufferedFile* FFile = nullptr;
  TBlockKind* FBlock = nullptr;
};

using TPinnedPage = TPinned<TPage>;
using TPinnedRecord = TPinned<TRecord>;
using TPinnedBlock = TPinned<TBlock>;

}  // namespace kelvor
