// A BLOB value's chain of blocks in the table's BLOB file, read and written
// whole. The first block carries the value's signature and its stored length;
// each block holds up to D = block size - 18 bytes, all but the last full;
// the blocks are linked both ways (the layout is the BLOB file's,
// foundation/tables/blobfile.h).
//
// Rewriting a value reuses its chain block by block from its first block; a
// chain longer than the new value keeps its tail linked behind the last block
// written, so the value can grow again without new blocks (the blocks of a
// record's values stay with the record). New blocks come from the BLOB file's
// free chain or its end.
//
// Nothing read from the file is trusted: a stored length that the file could
// not hold, a link outside the file and a chain that comes back to a block it
// visited raise KELVOR_MEMOCORRUPT; a chain that ends before its stored length raises KELVOR_ENDOFBLOB.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "cursor/storage/freechains.h"
#include "cursor/storage/tableaccess.h"

namespace kelvor {

class TBlobChains {
 public:
  // Reading asks Cursor for the table's read lock when a chain no longer
  // matches its record.
  TBlobChains(TTableAccess& Access, TFreeChains& FreeChains, TBlockCacheCursor& Cursor)
      : FAccess(Access), FFreeChains(FreeChains), FCursor(Cursor) {}
  TBlobChains(const TBlobChains&) = delete;
  TBlobChains& operator=(const TBlobChains&) = delete;

  // The stored bytes of the value whose chain starts at FirstBlock (0: empty)
  // under Signature. False, with Stored empty, when the first block carries
  // another signature (another writer rewrote the record: the cursor's read
  // lock is taken so that reading the record again sees the change) or when
  // change detection dropped the table's blocks on the way.
  [[nodiscard]] bool Read(int32_t FirstBlock, int32_t Signature, std::vector<uint8_t>& Stored);

  // Writes the Size stored bytes (at least 1) into the chain starting at
  // FirstBlock, or into a new chain whose first block FirstBlock then names.
  // The caller holds the table's write lock.
  void Write(int32_t& FirstBlock, int32_t Signature, const uint8_t* Stored, size_t Size);
  // An empty value: the first block (when there is one) gets length 0 and the
  // signature; its chain stays with it.
  void WriteEmpty(int32_t FirstBlock, int32_t Signature);

  // Walks the links a write of StoredSize bytes from FirstBlock will follow,
  // so that a broken chain is refused (KELVOR_MEMOCORRUPT) before anything is written.
  void CheckLinks(int32_t FirstBlock, size_t StoredSize);

  // FirstBlock may name a chain: 0 or a block of the file.
  bool ValidFirstBlock(int32_t FirstBlock) const;

 private:
  int32_t DataSize() const { return FAccess.BlobFile().BufferSize(); }
  // A stored length the file could hold (0 to the bytes of all its blocks).
  bool PlausibleLength(int64_t Length) const;
  void FetchForWrite(int32_t BlockNum, TPinnedBlock& Block);

  TTableAccess& FAccess;
  TFreeChains& FFreeChains;
  TBlockCacheCursor& FCursor;
};

}  // namespace kelvor
