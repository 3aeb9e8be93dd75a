// The full-text parameters of a table (stop words, space and include
// characters) as stored in the index file: a chain of raw pages (type 4)
// starting at slot 31's data root page and linked by their right numbers.
//
// Chain layout, items one after another in the pages' data areas (the page
// size less the 13-byte page header), all integers 32-bit little-endian:
//   word count n (>= 0)                        4 bytes, at offset 0 of page 1
//   n times: length L, then L bytes of a stop word (no terminator)
//   space-set length (always 32), then the 32 bytes of the set
//   include-set length (always 32), then the 32 bytes of the set
// An item (a 4-byte integer or a block of bytes) never straddles two pages:
// one that does not fit into the rest of a page starts at offset 0 of the
// next, and the rest of the page is left as it is. Stop words are written in
// the sorted list's order. Without a chain the engine's defaults apply.
#pragma once

#include <cstdint>

#include "cursor/storage/freechains.h"
#include "cursor/storage/tableaccess.h"
#include "foundation/base/charset.h"
#include "foundation/text/localestringlist.h"

namespace kelvor {

// A table's text parameters as a cursor holds them.
struct TTextIndexParams {
  TLocaleStringList StopWords;
  TCharSet SpaceChars;
  TCharSet IncludeChars;
};

inline constexpr int32_t kTextCharSetLength = static_cast<int32_t>(sizeof(TCharSet));

class TTextParamChain {
 public:
  TTextParamChain(TTableAccess& Access, TFreeChains& FreeChains) : FAccess(Access), FFreeChains(FreeChains) {}

  // Loads the parameters (the stop-word list keeps its locale and is cleared
  // first); the engine's defaults when the table has no chain. A page that is
  // not raw, a negative count, an item length outside 0 to the data-area
  // size, a set length other than 32 or a chain that ends or loops before its
  // items do raises KELVOR_INDEXCORRUPT. The caller holds the table's read lock; a read that
  // finds the table changed starts again.
  void Read(TTextIndexParams& Params);
  // Writes the parameters into the chain (its pages reused, new raw pages
  // taken from the free chain as needed). The caller holds the write lock.
  void Write(const TTextIndexParams& Params);

 private:
  TTableAccess& FAccess;
  TFreeChains& FFreeChains;
};

}  // namespace kelvor
