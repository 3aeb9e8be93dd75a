// Search words of the text functions (TEXTSEARCH, TEXTOCCURS): a search word
// ending in '*' stands for every word it begins, "*" alone for every word.
#pragma once

#include <cstdint>

#include "foundation/base/codepage.h"
#include "foundation/text/localestringlist.h"

namespace kelvor {

bool IsPrefixWord(const AnsiString& Word);

// The words of Words (a word list of the full-text rules) that begin with
// the characters of SearchWord before its '*', compared as the list compares
// (case ignored, under its locale): their occurrence counts summed
// (Occurrences), else their number. Every word is looked at, so each one
// with the prefix counts wherever the locale's order has put it.
int64_t CountPrefixMatches(const TLocaleStringList& Words, const AnsiString& SearchWord, bool Occurrences);

}  // namespace kelvor
