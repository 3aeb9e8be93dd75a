// The cursor's filters: adding, dropping, activating and resetting them, the
// refresh of the visible records after filters, ranges or records changed,
// and what the filter code reads of the cursor.
#include <chrono>

#include "cursor/base/recordbytes.h"
#include "cursor/facade/localcursor.h"
#include "cursor/filters/bitmapbuilder.h"
#include "cursor/filters/filteroptimizer.h"
#include "cursor/fulltext/searchwords.h"
#include "foundation/engine/dataengine.h"

namespace kelvor {

namespace {

// Seconds since Start (0 when the clock did not move).
double SecondsSince(std::chrono::steady_clock::time_point Start) {
  const auto elapsed = std::chrono::steady_clock::now() - Start;
  const auto milliseconds = std::chrono::duration_cast<std::chrono::milliseconds>(elapsed).count();
  return milliseconds > 0 ? static_cast<double>(milliseconds) / 1000.0 : 0.0;
}

}  // namespace

// ---- Filter operations --------------------------------------------------------------------------

TFilterHandle TLocalCursor::AddFilter(void* ClientData, std::optional<std::string_view> FilterExpr,
                                      TExpToken* NextToken, pFilterFunction FilterCallBack,
                                      const TAddFilterOptions& Options) {
  // The optimiser counts keys in the indexes.
  TReadScope read(*this);
  const TFilterHandle handle = FFilters.Add(ClientData, FilterExpr, NextToken, FilterCallBack, Options);
  // A chain range kept with the filter holds while the index definitions
  // it was found under stand.
  if (TFilter* filter = FFilters.Find(handle); filter != nullptr && filter->WeighedChain() != nullptr) {
    if (FDataTable == nullptr) {
      filter->SetWeighedChain(nullptr);
    } else {
      const TIndexFile& file = std::as_const(FDataTable->IndexFile());
      filter->WeighedChain()->Definitions = &file;
      filter->WeighedChain()->Stamp = file.DefinitionsStamp();
    }
  }
  return handle;
}

void TLocalCursor::ShowFilteredRecords() {
  FFilters.CombineFilterBitmaps();
  FFilters.BuildFilterKeyList();
  // Other records are visible now: a crack at either end stays at that end
  // (a read from it finds the edge as it is now), and is no longer known to
  // lie beside the edge record, which may have others before it now.
  FNavigation.ForgetEdgeCrack();
  RepositionKeepingCrack();
}

void TLocalCursor::DropFilter(TFilterHandle FilterHandle, bool /*NoRemoteCall*/) {
  TFilter* filter = FilterHandle != 0 ? FFilters.Find(FilterHandle) : nullptr;
  if (FilterHandle == 0) {
    FFilters.FreeAll();
  } else if (filter != nullptr) {
    filter->Deactivate();
  }
  UpdateFiltersInEffect();
  if (FilterHandle != 0 && filter == nullptr) FilterRaise(KELVOR_NOSUCHFILTER, {});
  TReadScope read(*this);
  FRangeBounds.RefreshRangeBounds();
  if (filter != nullptr) {
    // Filters that started from its records start again without them.
    FFilters.RebuildFiltersAfter(*filter);
    FFilters.Drop(FilterHandle);
  }
  ShowFilteredRecords();
}

TFilter* TLocalCursor::SetFiltersActive(TFilterHandle FilterHandle, bool Active) {
  TFilter* filter = nullptr;
  if (FilterHandle == 0) {
    for (int32_t i = 0; i < FFilters.Count(); ++i) {
      TFilter& each = FFilters.At(i);
      Active ? each.Activate() : each.Deactivate();
    }
  } else {
    filter = FFilters.Find(FilterHandle);
    if (filter != nullptr) Active ? filter->Activate() : filter->Deactivate();
  }
  UpdateFiltersInEffect();
  if (FilterHandle != 0 && filter == nullptr) FilterRaise(KELVOR_NOSUCHFILTER, {});
  return filter;
}

void TLocalCursor::ActivateFilter(TFilterHandle FilterHandle) {
  TFilter* filter = SetFiltersActive(FilterHandle, true);
  TReadScope read(*this);
  FRangeBounds.RefreshRangeBounds();
  const auto start = std::chrono::steady_clock::now();
  if (filter == nullptr) {
    FFilters.RebuildAllFilterBitmaps();
  } else {
    FFilters.RebuildFilterBitmap(*filter);
    FFilters.RebuildFiltersAfter(*filter);
  }
  FFilters.SetExecutionTime(SecondsSince(start));
  ShowFilteredRecords();
}

void TLocalCursor::DeactivateFilter(TFilterHandle FilterHandle) {
  TFilter* filter = SetFiltersActive(FilterHandle, false);
  TReadScope read(*this);
  FRangeBounds.RefreshRangeBounds();
  if (filter != nullptr) FFilters.RebuildFiltersAfter(*filter);
  ShowFilteredRecords();
}

bool TLocalCursor::RecordPassesFilter(TFilterHandle FilterHandle, const uint8_t* RecordBuffer) {
  TFilter& filter = FFilters.Get(FilterHandle);
  // A BLOB or text-search term reads the table.
  TReadScope read(*this);
  return TBitmapBuilder(*this, FFilters.Fields(), filter).EvaluateFilterRecord(RecordBuffer, GetRecordNo(RecordBuffer));
}

void TLocalCursor::ResetFilter(TFilterHandle FilterHandle, void* ClientData, TExpFieldSource* FieldCallback,
                               uint32_t LocaleID, bool Reposition) {
  TFilter& filter = FFilters.Get(FilterHandle);
  TReadScope read(*this);
  // The same values again (a join's next outer row with the same key): the
  // bits, kept current as records change, still hold.
  if (!FFilters.ResetFilterExpression(filter, ClientData, FieldCallback, LocaleID)) return;
  FFilters.RebuildFilterBitmap(filter);
  FFilters.RebuildFiltersAfter(filter);
  if (Reposition) {
    ShowFilteredRecords();
    return;
  }
  // The position stays among records now visible or not: a crack there is
  // no longer known to be the edge.
  FNavigation.ForgetEdgeCrack();
  FFilters.CombineFilterBitmaps();
  FFilters.BuildFilterKeyList();
}

TOptimizeLevel TLocalCursor::GetExpressionOptimizeLevel(TExpToken& NextToken, bool CalculateCosts,
                                                        TFilterKeyCounts* Counts) {
  TReadScope read(*this);
  return TFilterOptimizer(*this, Counts).GetExpressionOptimizeLevel(NextToken, CalculateCosts);
}

bool TLocalCursor::RewriteExpression(TExpToken& NextToken, bool UseCosts) {
  return TFilterOptimizer(*this).RewriteExpression(NextToken, UseCosts);
}

bool TLocalCursor::ChangeToIndexForFields(uint16_t FieldNum, bool IsCaseInsensitive, bool AnyIndex) {
  return TFilterOptimizer(*this).ChangeToIndexForFields(FieldNum, IsCaseInsensitive, AnyIndex);
}

// ---- Refresh --------------------------------------------------------------------------------------

void TLocalCursor::UpdateFiltersInEffect() {
  FFilter.InEffect = IsPhysicalNavigation() || FFilters.AnyActive();
  if (FFilter.InEffect) return;
  FFilter.DropKeyList();
}

void TLocalCursor::RefreshRangeAndFilters() {
  if (!FIsOpen) return;
  // Asked for from outside, at any moment: under a read of its own, as every
  // other step that reads the table, so no lock a cache miss takes on the way
  // stays behind.
  TReadScope read(*this);
  RebuildRangeAndFilters();
}

void TLocalCursor::RebuildRangeAndFilters(bool KeepSetsBuiltOverAll) {
  if (!FIsOpen) return;
  FRangeBounds.RefreshRangeBounds();
  if (!FFilter.InEffect) return;
  if (KeepSetsBuiltOverAll)
    FFilters.RebuildFilterBitmapsForView();
  else
    FFilters.RebuildAllFilterBitmaps();
  // The position stays among records now visible or not: a crack there is
  // no longer known to be the edge.
  FNavigation.ForgetEdgeCrack();
  FFilters.CombineFilterBitmaps();
  FFilters.BuildFilterKeyList();
}

void TLocalCursor::RebuildRangeAndFiltersForView() {
  // Others' changes not yet taken in: every set is built again, as the
  // refresh that takes them in would.
  RebuildRangeAndFilters(FIsOpen && !PerformChangeDetection());
}

void TLocalCursor::RefreshRangeAndFilterUpdate(bool RecordUpdated, const uint8_t* RecordBuffer,
                                               const uint8_t* OldRecordBuffer) {
  FRangeBounds.RefreshRangeBounds();
  if (!RecordUpdated || RecordBuffer == nullptr || !FFilter.InEffect) return;
  FFilters.UpdateForRecord(GetRecordNo(RecordBuffer), RecordBuffer, OldRecordBuffer);
}

void TLocalCursor::RefreshRangeAndFilterDelete(bool RecordDeleted, const uint8_t* RecordBuffer) {
  FRangeBounds.RefreshRangeBounds();
  if (!RecordDeleted || RecordBuffer == nullptr || !FFilter.InEffect) return;
  FFilters.RemoveRecord(GetRecordNo(RecordBuffer), RecordBuffer);
}

// ---- What the filters read of the cursor ------------------------------------------------------------

int32_t TLocalCursor::FilterRecordsUsed() { return FAccess.PhysicalRecordsUsed(); }
int32_t TLocalCursor::FilterLiveRecords() { return FAccess.TotalRecordCount(); }
uint16_t TLocalCursor::FilterRecordSize() { return PhysicalRecordSize(); }

bool TLocalCursor::FilterFetchRecord(int32_t Number, TPinnedRecord& Record) {
  return FetchRecord(Number, true, rdForward, Record, false);
}

void TLocalCursor::FilterReadUnlock() {
  ReadUnlockTable();
  // Under strict change detection the reads go on under the operation's own
  // lock: it is taken again at once (a change others made meanwhile drops
  // the cached blocks; the next read of the cursor refreshes it).
  if (FReadScopeLock) (void)ReadLockTableQuiet();
}

bool TLocalCursor::FilterYieldReadLock() {
  ReadUnlockTable();
  return ReadLockTableQuiet();
}

bool TLocalCursor::FilterHoldsReadLock() { return HoldsReadLock() && !FReadScopeLock; }
void TLocalCursor::FilterPassProgress(uint16_t PercentDone) { DoAbortProgress(PercentDone); }
uint32_t TLocalCursor::FilterLocaleID() { return static_cast<uint32_t>(FLocaleID); }
const TLocaleCharMap& TLocalCursor::FilterCharMap() { return *FCharMap; }

const TFieldDefinition* TLocalCursor::FilterFieldByName(std::string_view Name) {
  return FValues.PhysicalFieldForName(Name);
}

const TFieldDefinition* TLocalCursor::FilterFieldByNumber(uint16_t FieldNum) {
  return GetPhysicalFieldDefinition(FieldNum);
}

void TLocalCursor::FilterReadBlob(const TFieldDefinition& Field, const uint8_t* Record,
                                  std::vector<uint8_t>& Value) {
  ReadBlobValue(Field.FieldNum, Record, Value, true);
}

bool TLocalCursor::FilterSearchWords(std::string_view FieldName, std::string_view SearchText,
                                     std::vector<AnsiString>& Words) {
  // As TextSearch reads them: prefixes stay, whole stop words go.
  TLocaleStringList list;
  BuildTextWordList(AnsiString(FieldName), SearchText, list, false, true);
  const TLocaleStringList& stopWords = TextStopWords();
  Words.clear();
  bool indexed = true;
  size_t found = 0;
  for (size_t i = 0; i < list.Count(); ++i) {
    const AnsiString& word = list.Strings(i);
    if (!IsPrefixWord(word)) {
      if (stopWords.Find(word, found)) continue;
    } else if (CountPrefixMatches(stopWords, word, false) > 0) {
      // The index keeps no stop words, which a value may hold: "th*" finds
      // "the" in a value only by reading it.
      indexed = false;
    }
    Words.push_back(word);
  }
  return indexed;
}

uint8_t TLocalCursor::FilterIndexThreshold() { return FDataDirectory.DataEngine().FilterIndexThreshhold(); }
uint16_t TLocalCursor::FilterMaxReadLockCount() { return FDataDirectory.DataEngine().MaxReadLockCount(); }

void TLocalCursor::FilterRaise(uint16_t Code, std::string_view Message) { RaiseForTable(Code, Message); }

}  // namespace kelvor
