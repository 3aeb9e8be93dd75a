// The full-text parameters through the cursor: loaded once from the table's
// page chain, replaced by creates and restructures, written back when the
// cursor closes.
#include "cursor/facade/datacursor.h"

#include "foundation/base/scopedrelease.h"
#include "foundation/engine/dataengine.h"

namespace kelvor {

// The flag is set only after the read returns, so a read that raises leaves it clear and the next
// call loads again.
void TDataCursor::GetTextIndexParams() {
  if (FTextParamsRead) return;
  if (IsRemote()) RaiseRemote();
  ReadTextIndexParams();
  FTextParamsRead = true;
}

void TDataCursor::ReadTextIndexParams() {
  FTextParams.StopWords.SetLocaleID(FLocaleID);
  // Without an open table there is no page chain to read, so the defaults stand in.
  if (FDataTable == nullptr) {
    FTextParams.StopWords.Clear();
    GetDefaultTextIndexParams(FTextParams.StopWords, FTextParams.SpaceChars, FTextParams.IncludeChars);
    return;
  }
  TTextParamChain chain(FAccess, FFreeChains);
  for (int32_t attempt = 0;; ++attempt) {
    // The scope ends with each pass, so every retry reads under a fresh one.
    TReadScope read(*this);
    if (chain.Read(FTextParams)) return;
    // Another process changed the table under the read: read it again.
    if (attempt >= 64) FAccess.RaiseIndexCorrupt();
  }
}

const TLocaleStringList& TDataCursor::TextStopWords() {
  GetTextIndexParams();
  return FTextParams.StopWords;
}

TCharSet TDataCursor::TextSpaceChars() {
  GetTextIndexParams();
  return FTextParams.SpaceChars;
}

TCharSet TDataCursor::TextIncludeChars() {
  GetTextIndexParams();
  return FTextParams.IncludeChars;
}

void TDataCursor::SetTextIndexParams(const TLocaleStringList* StopWords, const TCharSet& SpaceChars,
                                     const TCharSet& IncludeChars) {
  // Built aside first: StopWords may be the list TextStopWords returned, which is FTextParams'
  // own, and a failed copy leaves the current parameters whole.
  TTextIndexParams params;
  params.StopWords.SetLocaleID(FLocaleID);
  if (StopWords != nullptr)
    for (size_t i = 0; i < StopWords->Count(); ++i) params.StopWords.Add(StopWords->Strings(i));
  params.SpaceChars = SpaceChars;
  params.IncludeChars = IncludeChars;
  FTextParams = std::move(params);
  // Counts as read, or the next getter would load the stored parameters over these.
  FTextParamsRead = true;
  FTextParamsDirty = true;
}

void TDataCursor::WriteTextIndexParams() {
  if (!FTextParamsDirty || FDataTable == nullptr || FReadOnly) return;
  if (IsRemote()) RaiseRemote();
  WriteLockTable();
  TScopedRelease unlock([this] { WriteUnlockTable(); });
  TTextParamChain(FAccess, FFreeChains).Write(FTextParams);
  // Cleared only after the write, so parameters whose write raised stay marked for another call.
  FTextParamsDirty = false;
  if (LocksApply()) FlushBuffers(true, false, false, true, false);
  unlock.Release();
}

}  // namespace kelvor
