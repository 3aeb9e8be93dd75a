// Packing and reading the full-text parameters.
#include "foundation/protocol/tabledefwire.h"

namespace kelvor {

// Sends and reads the full-text parameters in one fixed order: a stop-word count, the words, then
// the space and include sets as texts of their members. Requests and replies share all that
// follows the count, so Read and ReadReply differ in how they get and check it before
// ReadWordsAndSets does the rest. A null StopWords goes out as -1 with no words, which is distinct
// from an empty list, sent as 0.
void TWireTextParams::Pack(TParamWriter& Writer, const TLocaleStringList* StopWords, const TCharSet& SpaceChars,
                           const TCharSet& IncludeChars) {
  wirestream::PutValue<int32_t>(Writer, StopWords != nullptr ? static_cast<int32_t>(StopWords->Count()) : -1);
  if (StopWords != nullptr)
    for (size_t i = 0; i < StopWords->Count(); ++i) wirestream::PutText(Writer, StopWords->Strings(i));
  for (const TCharSet* set : {&SpaceChars, &IncludeChars}) {
    AnsiString members;
    // Walking the codes upward makes the text independent of how the set was filled: one given 'b'
    // and then 'a' is sent as "ab".
    for (int code = 1; code <= 255; ++code)
      if (set->Contains(static_cast<unsigned char>(code))) members += static_cast<char>(code);
    wirestream::PutText(Writer, members);
  }
}

namespace {

// The stop words after their count, and the two sets.
void ReadWordsAndSets(TParamReader& Reader, int32_t Count, TLocaleStringList& StopWords, TCharSet& SpaceChars,
                      TCharSet& IncludeChars) {
  // A count of -1 runs this loop zero times, so the default list needs no branch of its own.
  for (int32_t i = 0; i < Count; ++i) StopWords.Add(Reader.UnpackString());
  for (TCharSet* set : {&SpaceChars, &IncludeChars})
    for (const char member : Reader.UnpackString()) set->Include(static_cast<unsigned char>(member));
}

}  // namespace

TWireTextParams TWireTextParams::Read(TParamReader& Reader) {
  TWireTextParams params;
  const auto count = wirestream::GetValue<int32_t>(Reader);
  // The limit counts at least 4 bytes for each word: with 40 bytes left, a count of 11 is refused
  // before any word is read.
  if (count < -1 || count > Reader.RemainingSize() / 4) Reader.DataEngine().RaiseError(KELVOR_REMOTEINVREQUEST);
  params.DefaultStopWords = count == -1;
  ReadWordsAndSets(Reader, count, params.StopWords, params.SpaceChars, params.IncludeChars);
  return params;
}

void TWireTextParams::ReadReply(TParamReader& Reader, TLocaleStringList& StopWords, TCharSet& SpaceChars,
                                TCharSet& IncludeChars) {
  // Nothing is cleared first: words and members are added to what the caller's list and sets
  // already hold.
  ReadWordsAndSets(Reader, wirestream::GetCount(Reader), StopWords, SpaceChars, IncludeChars);
}

}  // namespace kelvor
