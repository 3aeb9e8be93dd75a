// The full-text parameters: the engine's defaults and the page chain that
// keeps a table's own (layout in textindexparams.h).
#include "cursor/fulltext/textindexparams.h"

#include <array>
#include <cstring>
#include <string_view>
#include <vector>

#include "foundation/text/textlib.h"

namespace kelvor {
namespace {

// Supplies the default word-splitting parameters and moves a table's own to and from its page
// chain. Reading copies items out one by one through a cursor and passes a table change up as
// false; writing frees the old chain, then fills newly taken pages. Both sides break pages by the
// same fit test, so the reader looks for an item where the writer put it. They must also keep the
// same item order: words, space set, include set.
constexpr std::array<std::string_view, 22> kDefaultStopWords = {
    "A",  "AN", "AND", "BE", "FOR", "HOW",  "IN",  "IS",   "IT",    "OF",  "ON",
    "OR", "THAT", "THE", "THIS", "TO", "WAS", "WHAT", "WHEN", "WHICH", "WHY", "WILL"};

constexpr int32_t kSetLength = static_cast<int32_t>(sizeof(TCharSet));

// The pages of a chain as a run of data areas; an item that does not fit the
// rest of an area moves to the start of the next page.
class TChainCursor {
 public:
  explicit TChainCursor(TTableAccess& Access) : FAccess(Access), FArea(Access.IndexFile().BufferSize()) {
    // One extra entry lets page numbers, which start at 1, index the vector directly.
    FVisited.assign(static_cast<size_t>(Access.PhysicalPagesUsed()) + 1, false);
  }

  // Starts at the chain's first page; false without a chain.
  [[nodiscard]] bool Start(bool& Changed) {
    Changed = false;
    if (!FAccess.FetchTextParamPage(FPage)) {
      // A nonzero root means a chain exists although its page was not fetched, so Read reports a
      // change instead of falling back to the defaults.
      Changed = FAccess.TextParamRootPage() != 0;
      return false;
    }
    Visit(FPage->Number());
    FOffset = 0;
    return true;
  }

  // Size bytes at the read position (moving on to the next page when they do
  // not fit); false when the table changed on the way.
  [[nodiscard]] bool Take(void* Into, int32_t Size) {
    if (Size < 0 || Size > FArea) FAccess.RaiseIndexCorrupt();
    // With an area of 1000 and the offset at 990, a 20-byte item is read from offset 0 of the next
    // page and the last 10 bytes are skipped.
    if (FOffset + Size > FArea) {
      const int32_t next = FPage->RightNumber();
      if (next <= 0 || next > FAccess.PhysicalPagesUsed()) FAccess.RaiseIndexCorrupt();
      Visit(next);
      if (!FAccess.FetchRawPage(next, FPage, true)) return false;
      if (!FPage->IsRaw()) FAccess.RaiseIndexCorrupt();
      FOffset = 0;
    }
    std::memcpy(Into, FPage->RawData() + FOffset, static_cast<size_t>(Size));
    FOffset += Size;
    return true;
  }

  [[nodiscard]] bool TakeInt(int32_t& Value) { return Take(&Value, sizeof Value); }

 private:
  void Visit(int32_t Page) {
    // The test for numbers below 1 comes first, so no negative number reaches the cast. Since a
    // page may be visited once only, a looping chain ends in an error.
    if (Page < 1 || static_cast<size_t>(Page) >= FVisited.size() || FVisited[static_cast<size_t>(Page)])
      FAccess.RaiseIndexCorrupt();
    FVisited[static_cast<size_t>(Page)] = true;
  }

  TTableAccess& FAccess;
  const int32_t FArea;
  TPinnedPage FPage;
  int32_t FOffset = 0;
  std::vector<bool> FVisited;
};

// Writes items into newly taken raw pages, linking each to the next.
class TChainWriter {
 public:
  TChainWriter(TTableAccess& Access, TFreeChains& FreeChains)
      : FAccess(Access), FFreeChains(FreeChains), FArea(Access.IndexFile().BufferSize()) {
    FFreeChains.NewRawPage(FPage);
    FAccess.StoreTextParamRootPage(FPage->Number());
  }

  void Put(const void* From, int32_t Size) {
    // An item no larger than the area can only overflow a page that already holds something, so no
    // page in the chain is left without data.
    if (Size > FArea) FAccess.RaiseIndexCorrupt();
    if (FOffset + Size > FArea) {
      TPinnedPage next;
      FFreeChains.NewRawPage(next);
      // The link goes into the old page while FPage still pins it; after the move the writer has
      // no hold on that page.
      FPage->SetRightNumber(next->Number());
      FPage = std::move(next);
      FOffset = 0;
    }
    std::memcpy(FPage->RawData() + FOffset, From, static_cast<size_t>(Size));
    FPage->SetIsDirty(true);
    FOffset += Size;
  }
  void PutInt(int32_t Value) { Put(&Value, sizeof Value); }

 private:
  TTableAccess& FAccess;
  TFreeChains& FFreeChains;
  const int32_t FArea;
  TPinnedPage FPage;
  int32_t FOffset = 0;
};

}  // namespace

TCharSet DefaultTextIndexSpaceChars() {
  TCharSet set;
  for (int c = 1; c <= 32; ++c) set.Include(static_cast<unsigned char>(c));
  // The counter is an int because an unsigned char would wrap from 255 to 0 and the loop would
  // never end.
  for (int c = 33; c <= 255; ++c)
    if (IsSpacePunctuation(static_cast<unsigned char>(c))) set.Include(static_cast<unsigned char>(c));
  return set;
}

TCharSet DefaultTextIndexIncludeChars() {
  TCharSet set;
  for (int c = 33; c <= 255; ++c)
    if (IsIdentChar(static_cast<unsigned char>(c))) set.Include(static_cast<unsigned char>(c));
  return set;
}

void GetDefaultTextIndexParams(TLocaleStringList& StopWords, TCharSet& SpaceChars, TCharSet& IncludeChars) {
  for (std::string_view word : kDefaultStopWords) StopWords.Add(word);
  SpaceChars = DefaultTextIndexSpaceChars();
  IncludeChars = DefaultTextIndexIncludeChars();
}

bool TTextParamChain::Read(TTextIndexParams& Params) {
  // A read that returned false may have left some words in the list, so a repeat has to start from
  // an empty one.
  Params.StopWords.Clear();
  TChainCursor chain(FAccess);
  bool changed = false;
  if (!chain.Start(changed)) {
    if (changed) return false;
    GetDefaultTextIndexParams(Params.StopWords, Params.SpaceChars, Params.IncludeChars);
    return true;
  }
  int32_t count = 0;
  if (!chain.TakeInt(count)) return false;
  if (count < 0) FAccess.RaiseIndexCorrupt();
  AnsiString word;
  for (int32_t i = 0; i < count; ++i) {
    int32_t length = 0;
    if (!chain.TakeInt(length)) return false;
    if (length < 0) FAccess.RaiseIndexCorrupt();
    word.assign(static_cast<size_t>(length), '\0');
    if (!chain.Take(word.data(), length)) return false;
    Params.StopWords.Add(word);
  }
  for (TCharSet* set : {&Params.SpaceChars, &Params.IncludeChars}) {
    int32_t length = 0;
    if (!chain.TakeInt(length)) return false;
    // The set is a fixed-size buffer, so any other stored length would overrun it or leave the
    // following items misaligned.
    if (length != kSetLength) FAccess.RaiseIndexCorrupt();
    if (!chain.Take(set->Bits.data(), kSetLength)) return false;
  }
  return true;
}

void TTextParamChain::FreeChain() {
  std::vector<bool> visited(static_cast<size_t>(FAccess.PhysicalPagesUsed()) + 1, false);
  int32_t number = FAccess.TextParamRootPage();
  // The root is read first and then cleared, so the header no longer names pages that are about to
  // be freed.
  FAccess.StoreTextParamRootPage(0);
  while (number != 0) {
    if (number < 1 || static_cast<size_t>(number) >= visited.size() || visited[static_cast<size_t>(number)])
      FAccess.RaiseIndexCorrupt();
    visited[static_cast<size_t>(number)] = true;
    TPinnedPage page;
    // Read returns false here for a retry; under the write lock a failed fetch counts as
    // corruption instead.
    if (!FAccess.FetchRawPage(number, page, false)) FAccess.RaiseIndexCorrupt();
    if (!page->IsRaw()) FAccess.RaiseIndexCorrupt();
    // Taken before the page is reinitialised and freed, after which its link may no longer lead
    // along this chain.
    const int32_t next = page->RightNumber();
    // A free page is recognised by its type: it must not stay raw.
    page->Initialize(kNoIndexSlot);
    page->SetPageType(ptLeaf);
    page->SetIsDirty(true);
    FFreeChains.FreeIndexPage(*page);
    number = next;
  }
}

void TTextParamChain::Write(const TTextIndexParams& Params) {
  FreeChain();
  TChainWriter chain(FAccess, FFreeChains);
  chain.PutInt(static_cast<int32_t>(Params.StopWords.Count()));
  for (size_t i = 0; i < Params.StopWords.Count(); ++i) {
    const AnsiString& word = Params.StopWords.Strings(i);
    // The length precedes the bytes because words have no terminator: "AND" takes 4 + 3 bytes, and
    // the two may fall on different pages.
    chain.PutInt(static_cast<int32_t>(word.size()));
    chain.Put(word.data(), static_cast<int32_t>(word.size()));
  }
  for (const TCharSet* set : {&Params.SpaceChars, &Params.IncludeChars}) {
    chain.PutInt(kSetLength);
    chain.Put(set->Bits.data(), kSetLength);
  }
}

}  // namespace kelvor
