// Word splitting and the default parameters of the full-text index.
#include "foundation/engine/textwords.h"

#include "foundation/engine/hooks.h"
#include "foundation/text/textlib.h"

namespace kelvor {

namespace {

// The number is stored by value in the pointer-sized object slot, so the slot must never be
// dereferenced.
void SetWordListNumber(TLocaleStringList& WordList, size_t Index, uint32_t Value) {
  WordList.SetObject(Index, reinterpret_cast<void*>(static_cast<uintptr_t>(Value)));
}

}  // namespace

TCharSet GetDefaultTextIndexSpaceChars() {
  TCharSet set;
  // Code 0 is left out, and the include set starts at 33, so under the defaults a zero byte is
  // dropped without splitting the word around it.
  for (int c = 1; c <= 32; ++c) set.Include(static_cast<unsigned char>(c));
  for (int c = 33; c <= 255; ++c) {
    if (IsSpacePunctuation(static_cast<unsigned char>(c))) set.Include(static_cast<unsigned char>(c));
  }
  return set;
}

TCharSet GetDefaultTextIndexIncludeChars() {
  TCharSet set;
  for (int c = 33; c <= 255; ++c) {
    if (IsIdentChar(static_cast<unsigned char>(c))) set.Include(static_cast<unsigned char>(c));
  }
  return set;
}

void GetDefaultTextIndexParams(TLocaleStringList& StopWords, TCharSet& SpaceChars, TCharSet& IncludeChars) {
  for (std::string_view word : kDefaultTextStopWords) StopWords.Add(word);
  SpaceChars = GetDefaultTextIndexSpaceChars();
  IncludeChars = GetDefaultTextIndexIncludeChars();
}

uint32_t WordListNumber(const TLocaleStringList& WordList, size_t Index) {
  return static_cast<uint32_t>(reinterpret_cast<uintptr_t>(WordList.Objects(Index)));
}

void BuildWordList(const TEngineHooks& Hooks, const AnsiString& TableName, const AnsiString& FieldName,
                   std::string_view Buffer, TLocaleStringList& WordList, const TCharSet& SpaceChars,
                   const TCharSet& IncludeChars, bool Occurrences, bool PartialWords) {
  WordList.Clear();
  AnsiString word;
  word.reserve(kMaxTextWordLength);
  size_t wordStart = 0;
  // Runs at each space character and once after the loop; the empty check makes a run of spaces
  // yield nothing.
  const auto finish = [&] {
    if (word.empty()) return;
    bool include = true;
    Hooks.TextIndexTokenFilter(TableName, FieldName, word, include);
    if (include) {
      // Growth of the list tells a new word from a repeat, since Add yields an index in both
      // cases.
      const size_t before = WordList.Count();
      const size_t index = WordList.Add(word);
      const bool added = WordList.Count() > before;
      if (Occurrences) {
        // "The the" stores 1 for the new item, then reads 1 and stores 2; at 65535 the count stays
        // put.
        const uint32_t count = added ? 0 : WordListNumber(WordList, index);
        SetWordListNumber(WordList, index, count < kMaxWordOccurrences ? count + 1 : kMaxWordOccurrences);
      } else if (added) {
        // Only a new item gets its position, so a repeat cannot overwrite the first one.
        SetWordListNumber(WordList, index, static_cast<uint32_t>(wordStart));
      }
    }
    word.clear();
  };
  for (size_t i = 0; i < Buffer.size(); ++i) {
    const auto c = static_cast<unsigned char>(Buffer[i]);
    const bool wildcard = PartialWords && c == static_cast<unsigned char>(kTextWildcard);
    // Tested before the include set, so a character in both sets ends the word.
    if (SpaceChars.Contains(c) && !wildcard) {
      finish();
    } else if (IncludeChars.Contains(c) || wildcard) {
      if (word.empty()) wordStart = i;
      // Words that agree in their first 61 kept characters share one item.
      if (word.size() < static_cast<size_t>(kMaxTextWordLength)) word.push_back(static_cast<char>(c));
    }
  }
  // Text that does not end in a space character still has its last word pending here.
  finish();
}

}  // namespace kelvor
