// Search words of the text functions.
#include "cursor/fulltext/searchwords.h"

#include "foundation/engine/textwords.h"
#include "foundation/text/textlib.h"

namespace kelvor {

bool IsPrefixWord(const AnsiString& Word) { return !Word.empty() && Word.back() == kTextWildcard; }

int64_t CountPrefixMatches(const TLocaleStringList& Words, const AnsiString& SearchWord, bool Occurrences) {
  const size_t prefix = SearchWord.size() - 1;
  const auto locale = static_cast<uint32_t>(Words.LocaleID());
  int64_t total = 0;
  for (size_t i = 0; i < Words.Count(); ++i) {
    // The empty prefix ("*" alone) begins every word.
    if (prefix > 0 && LocaleCompare(locale, Words.Strings(i), SearchWord, true, prefix) != 0) continue;
    total += Occurrences ? WordListNumber(Words, i) : 1;
  }
  return total;
}

}  // namespace kelvor
