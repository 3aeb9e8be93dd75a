// The engine's word splitter for the full-text index and the default text
// parameters every new table starts with: the stop words (words never
// indexed), the space characters (which end a word) and the include
// characters (which are kept inside one). Characters in neither set are
// dropped without ending the word.
//
// A word list is a TLocaleStringList under the table's locale (sorted,
// duplicates ignored, case ignored); each item carries a 32-bit number in its
// object slot: the word's occurrence count (1 to 65535) or the position of its
// first kept character in the text, as the caller asks.
#pragma once

#include <array>
#include <cstdint>
#include <string_view>

#include "foundation/base/charset.h"
#include "foundation/base/codepage.h"
#include "foundation/text/localestringlist.h"

namespace kelvor {

class TEngineHooks;

// The longest word kept: further characters of the same word are dropped.
inline constexpr int32_t kMaxTextWordLength = 61;
inline constexpr uint32_t kMaxWordOccurrences = 65535;
// The character that, in a search text, marks a word as a prefix.
inline constexpr char kTextWildcard = '*';

// The 22 default stop words, in their defined order.
inline constexpr std::array<std::string_view, 22> kDefaultTextStopWords = {
    "A",  "AN", "AND", "BE",   "FOR", "HOW", "IN",   "IS",   "IT",    "OF",  "ON",
    "OR", "THAT", "THE", "THIS", "TO", "WAS", "WHAT", "WHEN", "WHICH", "WHY", "WILL"};

// Codes 1 to 32 and the space punctuation characters.
TCharSet GetDefaultTextIndexSpaceChars();
// Codes 33 to 255 that may stand in an identifier: letters, digits, '_' and
// codes 128 to 254.
TCharSet GetDefaultTextIndexIncludeChars();
// Appends the default stop words to StopWords (callers clear it first) and
// sets both character sets to their defaults.
void GetDefaultTextIndexParams(TLocaleStringList& StopWords, TCharSet& SpaceChars, TCharSet& IncludeChars);

// Fills WordList (cleared first) with the words of Buffer. Every finished
// word is offered to the engine's word filter hook with TableName and
// FieldName and left out when the hook drops it. Occurrences: each item
// counts its word (case ignored, the first spelling kept, at most 65535);
// else each item holds the position of its word's first occurrence.
// PartialWords keeps '*' inside words even where it is a space character
// (search texts). Stop words are not applied here.
void BuildWordList(const TEngineHooks& Hooks, const AnsiString& TableName, const AnsiString& FieldName,
                   std::string_view Buffer, TLocaleStringList& WordList, const TCharSet& SpaceChars,
                   const TCharSet& IncludeChars, bool Occurrences, bool PartialWords);

// The number an item of a word list carries (count or position).
uint32_t WordListNumber(const TLocaleStringList& WordList, size_t Index);

}  // namespace kelvor
