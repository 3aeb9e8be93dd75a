// The filters of one cursor and what they make of the table: the list of
// filters (at most 64, in evaluation order), the bit set of the records the
// range and the active filters let through, their count, and the sorted key
// list navigation walks when few records pass. Filter texts are parsed,
// type-checked and folded here; the bit sets are built through the optimiser
// and kept current record by record as the cursor changes records.
//
// The cursor's facade calls these in its own order (read lock, range bounds,
// finding the current record again); the state they fill is the cursor's
// TFilterState, which navigation reads.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string_view>
#include <vector>

#include "cursor/filters/filter.h"
#include "cursor/filters/filterfields.h"
#include "cursor/filters/filterhost.h"

namespace kelvor {

class TFilterKeyCounts;

// How a filter is made (TDataCursor::AddFilter).
struct TAddFilterOptions {
  // The tree handed in becomes the filter's once the filter exists.
  bool FreeTokens = false;
  // The filter starts from the bit sets of the filters before it.
  bool UseExisting = false;
  // The optimiser weighs the index terms by the keys they count.
  bool CalculateCosts = true;
  // The tree handed in was weighed a moment ago on this cursor
  // (GetExpressionOptimizeLevel with the same CalculateCosts): its levels and
  // costs stand, and the add does not count the keys again.
  bool TreeWeighed = false;
  // Key counts made on this cursor a moment ago (by the weighing of
  // TreeWeighed): the add's own weighing takes them instead of counting the
  // keys again (see TFilterKeyCounts).
  TFilterKeyCounts* Counts = nullptr;
  // The compound range the weighing found for the tree's AND chain is kept
  // with the filter for its first key range read or count (see
  // TFilter::WeighedChain).
  bool KeepChainRange = false;
  // A filter text compares strings ignoring case.
  bool CaseInsensitive = false;
  // A filter text keeps a trailing "*" literal instead of matching a prefix.
  bool NoPartialMatch = false;
};

// A filter text parsed, type-checked and folded for Host's fields
// (KELVOR_INVALIDFILTER for a faulty one); Fields, when given, hands the
// folding the columns' cursor.
TExpTokenPtr ParseFilterText(TFilterTextHost& Host, std::string_view Text, bool CaseInsensitive,
                             bool NoPartialMatch, TExpFieldSource* Fields = nullptr);

class TCursorFilters {
 public:
  static constexpr int32_t kMaxFilters = 64;

  explicit TCursorFilters(TFilterHost& Host) : FHost(Host), FFields(Host) {}
  ~TCursorFilters();
  TCursorFilters(const TCursorFilters&) = delete;
  TCursorFilters& operator=(const TCursorFilters&) = delete;

  // ---- The list ----------------------------------------------------------------------------

  // A new inactive filter (see TDataCursor::AddFilter); nothing changes on failure.
  TFilterHandle Add(void* ClientData, std::optional<std::string_view> FilterExpr, TExpToken* NextToken,
                    pFilterFunction FilterCallBack, const TAddFilterOptions& Options);
  // A filter text parsed, type-checked and folded (KELVOR_INVALIDFILTER for a faulty one).
  TExpTokenPtr ParseFilterText(std::string_view Text, bool CaseInsensitive, bool NoPartialMatch);
  // The filter of a handle; KELVOR_NOSUCHFILTER when there is none.
  TFilter& Get(TFilterHandle Handle);
  TFilter* Find(TFilterHandle Handle);
  void Drop(TFilterHandle Handle);
  void FreeAll() { FFilters.clear(); }
  // As a new cursor's: no filter, handles from 1 again, no time, no live
  // records kept.
  void Restart() {
    FFilters.clear();
    FLastHandle = 0;
    FExecutionTime = 0;
    FLiveRecords.SetBitCount(0);
    FLiveRecordsStamp = 0;
  }
  int32_t Count() const { return static_cast<int32_t>(FFilters.size()); }
  const TFilter& At(int32_t Index) const { return *FFilters[static_cast<size_t>(Index)]; }
  TFilter& At(int32_t Index) { return *FFilters[static_cast<size_t>(Index)]; }
  bool AnyActive() const;
  // An active callback filter exists (its answers may change at any time).
  bool NeedRefresh() const;
  // The levels of every filter combined as by AND (olNone without filters).
  TOptimizeLevel OptimizeLevel() const;
  double ExecutionTime() const { return FExecutionTime; }
  void SetExecutionTime(double Value) { FExecutionTime = Value; }
  TFilterFieldSource& Fields() { return FFields; }

  // ---- Bit sets ----------------------------------------------------------------------------

  // One active filter's bit set from the range and, when it uses them, the
  // filters before it.
  void RebuildFilterBitmap(TFilter& Filter);
  void RebuildAllFilterBitmaps();
  // After the active index or the range changed, no record with them: the
  // range's set is built again, and only those filters' sets that depend on
  // the old range (or the table grew since) or that a callback answers, with
  // every set built on one of them.
  void RebuildFilterBitmapsForView();
  // Active filters that start from the bit set of Filter, rebuilt after it
  // changed or stopped taking part.
  void RebuildFiltersAfter(const TFilter& Filter);
  // The cursor's bit set and count from the range and the active filters
  // (without either, in physical order, the live records are left pending).
  void CombineFilterBitmaps();
  // Fills the live records left pending.
  void FillLiveRecords();
  // The sorted key list of the visible records, when they are few enough:
  // chosen here and left pending, its keys read by FillFilterKeyList.
  void BuildFilterKeyList();
  // Reads the keys of a list left pending, from the visible records as they
  // are now.
  void FillFilterKeyList();
  // Rebuilds the list when one exists for the active index (navigation asks
  // after the table changed under a walk).
  void RebuildFilterKeyListIfUsed();

  // The first record in the active index's order, inside the range and the
  // active filters, that Filter (not active) lets through, found by walking
  // the index and asking Filter record by record; 0 when none does. Locate
  // stops there, where building Filter's bit set would read every record.
  // Not for physical order. Unless the caller holds the read lock, the walk
  // gives it back after as many records as a record-by-record pass reads
  // under one hold of it, and goes on where it stopped; nothing when the
  // table changed meanwhile: the bit set answers then.
  std::optional<int32_t> FirstPassingInIndexOrder(TFilter& Filter);

  // ---- Record upkeep -----------------------------------------------------------------------

  // After an insert or update of record Number: range bit and every active
  // filter's bit; then the cursor's set, count and key list.
  void UpdateForRecord(int32_t Number, const uint8_t* RecordBuffer, const uint8_t* OldRecordBuffer);
  // After a delete.
  void RemoveRecord(int32_t Number, const uint8_t* RecordBuffer);
  // The record the cursor stands on (Number, its bytes in RecordBuffer), as
  // it is now: inside the range by its key, and passing every active filter
  // evaluated afresh (a callback's answer may have changed since the bits
  // were built). Its range and filter bits and the cursor's bit and count
  // follow the answer; true when it is visible.
  bool VerifyRecord(int32_t Number, const uint8_t* RecordBuffer);

  // The filter's constants that carry a parameter expression are computed
  // again (see TDataCursor::ResetFilter); true when the filter's bit set must
  // be built again: one of them took another value, or a callback answers.
  bool ResetFilterExpression(TFilter& Filter, void* ClientData, TExpFieldSource* FieldCallback, uint32_t LocaleID);

 private:
  bool RangeInEffect();
  void BuildRangeBitmap();
  // The records inside the range (a range in effect), built again when the
  // table's size changed since.
  const TDataBitmap& RangeRecords();
  void SizeBitmaps();
  void StartFilterBitmap(TFilter& Filter, bool RangeBuilt);
  void SetRangeBit(int32_t Number, const uint8_t* RecordBuffer);
  // Range bit and every active filter's bit of record Number asked afresh
  // (after the first one that fails, with StopAtFirstFailure, the filters
  // keep their bits), then the cursor's bit and count; true when visible.
  bool ReevaluateRecord(int32_t Number, const uint8_t* RecordBuffer, bool StopAtFirstFailure);
  // The cursor's bit and count for one record from the range and filter bits.
  void CombineRecord(int32_t Number, bool Live);
  // The live records into Bitmap: the primary index walked again only when
  // the index file's cache changed since the last walk, or the record slots
  // in use did (dropping the filters before new ones are set, as a query
  // does on every run, costs a copy instead of a walk of the whole index).
  void CopyLiveRecords(TDataBitmap& Bitmap);

  TFilterHost& FHost;
  TFilterFieldSource FFields;
  std::vector<std::unique_ptr<TFilter>> FFilters;
  TFilterHandle FLastHandle = 0;
  double FExecutionTime = 0;
  TDataBitmap FLiveRecords;
  uint64_t FLiveRecordsStamp = 0;  // the index file's cache stamp of the walk; 0: none kept
};

}  // namespace kelvor
