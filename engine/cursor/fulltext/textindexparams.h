// The three parameters that govern how the full-text index cuts text into
// words: the stop words (never indexed), the space characters (which end a
// word) and the include characters (which are kept inside one). The engine's
// defaults live here, and the chain of raw index pages that stores a table's
// own parameters.
//
// The chain (file format). The index header's data root of the full-text slot
// names the first page (0: no chain, the defaults apply). Every page is a raw
// index page; its data area (the page size less the 13-byte page header)
// holds the items below one after the other, and its right link names the
// next page. An item never straddles two pages: one that does not fit into
// the rest of a data area starts at offset 0 of the next page, the rest of
// the area left as it is. All integers are 32-bit little-endian signed.
//
//   item                  content
//   word count            n, 0 or more (always at offset 0 of the first page)
//   n times: length       L, 1 up to the data-area size
//            text         L bytes of the word, 8-bit, no terminator
//   space-set length      32
//   space set             the 32 bytes of the character set
//   include-set length    32
//   include set           the 32 bytes of the character set
//
// Words are written in the order of the sorted list.
#pragma once

#include <cstdint>

#include "cursor/storage/freechains.h"
#include "cursor/storage/tableaccess.h"
#include "foundation/base/charset.h"
#include "foundation/text/localestringlist.h"

namespace kelvor {

struct TTextIndexParams {
  // Sorted, duplicates ignored, compared under the table's locale.
  TLocaleStringList StopWords;
  TCharSet SpaceChars;
  TCharSet IncludeChars;
};

// Codes 1 to 32 and the space punctuation characters.
TCharSet DefaultTextIndexSpaceChars();
// Codes 33 to 255 that may stand in an identifier: letters, digits, the
// underscore and codes 128 to 254.
TCharSet DefaultTextIndexIncludeChars();
// Adds the 22 default stop words (A, AN, AND, ... WILL) to the list's own
// content and sets both character sets to their defaults.
void GetDefaultTextIndexParams(TLocaleStringList& StopWords, TCharSet& SpaceChars, TCharSet& IncludeChars);

// Reads and writes a table's chain through the cursor's storage access.
class TTextParamChain {
 public:
  TTextParamChain(TTableAccess& Access, TFreeChains& FreeChains) : FAccess(Access), FFreeChains(FreeChains) {}

  // The stored parameters into Params (whose stop-word list carries the
  // locale); without a chain the defaults. A chain that loops, links out of
  // the file, holds a page that is not raw, a negative count, a length
  // beyond a data area or a set length other than 32 raises 8965. The caller
  // reads under its read scope; false when the table changed under the read
  // (read again).
  [[nodiscard]] bool Read(TTextIndexParams& Params);
  // Gives the old chain's pages back to the free chain and writes Params as
  // a new one. The caller holds the write lock (or the table alone).
  void Write(const TTextIndexParams& Params);

 private:
  // The pages of the current chain, checked for loops and bad links.
  void FreeChain();

  TTableAccess& FAccess;
  TFreeChains& FFreeChains;
};

}  // namespace kelvor
