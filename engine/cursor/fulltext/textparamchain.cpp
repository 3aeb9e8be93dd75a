// Reading and writing the chain of raw pages that holds a table's full-text
// parameters.
#include "cursor/fulltext/textparamchain.h"

#include <cstring>

#include "foundation/engine/textwords.h"

namespace kelvor {

namespace {

// Restarts of a read that found the table changed under it.
constexpr int32_t kMaxReadRestarts = 64;

// Walks the chain's items for reading. Fetch answers false when the table
// changed on the way (the read starts again).
class TChainReader {
 public:
  explicit TChainReader(TTableAccess& Access) : FAccess(Access), FWalk(Access.IndexFile()) {}

  bool Start() {
    if (!FAccess.FetchTextParamPage(FPage)) return false;
    FWalk.Step(FPage->Number());
    FArea = FAccess.IndexFile().BufferSize();
    FOffset = 0;
    return true;
  }
  // Copies Length bytes of the next item; false when the table changed.
  bool Item(void* Target, int32_t Length) {
    if (!Place(Length)) return false;
    if (Length > 0) std::memcpy(Target, FPage->RawData() + FOffset, static_cast<size_t>(Length));
    FOffset += Length;
    return true;
  }
  bool Integer(int32_t& Value) { return Item(&Value, 4); }
  // A stored length, then that many bytes. The length is bounded by the
  // page before the text is sized by it: a damaged length costs nothing.
  bool Text(AnsiString& Value) {
    int32_t length = 0;
    if (!Integer(length) || !Place(length)) return false;
    const char* bytes = reinterpret_cast<const char*>(FPage->RawData()) + FOffset;
    Value.assign(bytes, bytes + length);
    FOffset += length;
    return true;
  }

 private:
  // Makes the next Length bytes of the chain the current page's from
  // FOffset on: a length outside the data area is corrupt, an item that
  // does not fit into the rest of the page starts the next one. False when
  // the table changed.
  bool Place(int32_t Length) {
    if (Length < 0 || Length > FArea) FAccess.RaiseIndexCorrupt();
    if (FOffset + Length > FArea) {
      const int32_t next = FPage->RightNumber();
      if (next == 0) FAccess.RaiseIndexCorrupt();
      FWalk.Step(next);
      TPinnedPage following;
      if (!FAccess.FetchRawPage(next, following, true)) return false;
      if (!following->IsRaw()) FAccess.RaiseIndexCorrupt();
      FPage = std::move(following);
      FOffset = 0;
    }
    if (FPage->Size() < FOffset + Length) FAccess.RaiseIndexCorrupt();
    return true;
  }

  TTableAccess& FAccess;
  TPageWalk FWalk;
  TPinnedPage FPage;
  int32_t FArea = 0;
  int32_t FOffset = 0;
};

// One attempt; false when the table changed on the way.
bool ReadOnce(TTableAccess& Access, TTextIndexParams& Params) {
  Params.StopWords.Clear();
  Params.SpaceChars.Clear();
  Params.IncludeChars.Clear();
  TChainReader reader(Access);
  if (Access.TextParamRootPage() == 0) {
    GetDefaultTextIndexParams(Params.StopWords, Params.SpaceChars, Params.IncludeChars);
    return true;
  }
  if (!reader.Start()) return Access.TextParamRootPage() == 0 ? ReadOnce(Access, Params) : false;
  int32_t count = 0;
  if (!reader.Integer(count)) return false;
  if (count < 0) Access.RaiseIndexCorrupt();
  AnsiString word;
  for (int32_t i = 0; i < count; ++i) {
    if (!reader.Text(word)) return false;
    Params.StopWords.Add(word);
  }
  for (TCharSet* set : {&Params.SpaceChars, &Params.IncludeChars}) {
    int32_t length = 0;
    if (!reader.Integer(length)) return false;
    // Only the set's own size is sound: a longer one would overrun it.
    if (length != kTextCharSetLength) Access.RaiseIndexCorrupt();
    if (!reader.Item(set->Bits.data(), length)) return false;
  }
  return true;
}

}  // namespace

void TTextParamChain::Read(TTextIndexParams& Params) {
  for (int32_t attempt = 0; attempt < kMaxReadRestarts; ++attempt) {
    if (ReadOnce(FAccess, Params)) return;
  }
  FAccess.RaiseIndexCorrupt();
}

void TTextParamChain::Write(const TTextIndexParams& Params) {
  const int32_t area = FAccess.IndexFile().BufferSize();
  TPageWalk walk(FAccess.IndexFile());
  TPinnedPage page;
  const int32_t first = FAccess.TextParamRootPage();
  if (first == 0) {
    FFreeChains.NewRawPage(page);
    FAccess.StoreTextParamRootPage(page->Number());
  } else {
    if (!FAccess.FetchRawPage(first, page, false) || !page->IsRaw()) FAccess.RaiseIndexCorrupt();
  }
  walk.Step(page->Number());
  page->AllocateBuffer();
  int32_t offset = 0;
  const auto item = [&](const void* Source, int32_t Length) {
    if (Length > area) FAccess.RaiseIndexCorrupt();
    if (offset + Length > area) {
      TPinnedPage next;
      const int32_t right = page->RightNumber();
      if (right != 0) {
        // A page of an earlier, longer chain.
        walk.Step(right);
        if (!FAccess.FetchRawPage(right, next, false) || !next->IsRaw()) FAccess.RaiseIndexCorrupt();
        next->AllocateBuffer();
      } else {
        FFreeChains.NewRawPage(next);
        page->SetRightNumber(next->Number());
      }
      page = std::move(next);
      offset = 0;
    }
    if (Length > 0) std::memcpy(page->RawData() + offset, Source, static_cast<size_t>(Length));
    page->SetIsDirty(true);
    offset += Length;
  };
  const auto integer = [&](int32_t Value) { item(&Value, 4); };
  integer(static_cast<int32_t>(Params.StopWords.Count()));
  for (size_t i = 0; i < Params.StopWords.Count(); ++i) {
    const AnsiString& word = Params.StopWords.Strings(i);
    integer(static_cast<int32_t>(word.size()));
    item(word.data(), static_cast<int32_t>(word.size()));
  }
  for (const TCharSet* set : {&Params.SpaceChars, &Params.IncludeChars}) {
    integer(kTextCharSetLength);
    item(set->Bits.data(), kTextCharSetLength);
  }
}

}  // namespace kelvor
