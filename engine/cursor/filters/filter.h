// TFilter: one filter of a cursor. Either an expression (a filter text
// parsed, type-checked and folded by the cursor, or a tree the SQL engine
// hands in) or a callback of the host that is asked record by record. A local
// cursor's filter keeps a bit set with one bit per physical record: bit n set
// means record n passes. Filters are created inactive; only active ones take
// part in what the cursor shows.
//
// Handles: the cursor hands out a number of its own for each filter (never
// an address or a list position), so a handle of a dropped filter is refused
// rather than taken for another one.
#pragma once

#include <cstdint>
#include <map>
#include <memory>

#include "expressions/compiledexpr.h"
#include "expressions/exptoken.h"
#include "foundation/base/codepage.h"
#include "foundation/base/databitmap.h"

namespace kelvor {

// A host's filter callback: true keeps the record.
using pFilterFunction = bool (*)(void* ClientData, int32_t RecordSize, const uint8_t* RecordBuffer, int32_t RecordNum);

using TFilterHandle = uint32_t;

struct TKeptChainRange;

class TFilter {
 public:
  // A callback filter.
  TFilter(TFilterHandle Handle, void* ClientData, pFilterFunction Callback, bool UseExisting);
  // An expression filter over Tree; the filter owns it when FreeTokens (a
  // folded tree is always handed over owned).
  TFilter(TFilterHandle Handle, const AnsiString& Expression, TExpToken* Tree, bool FreeTokens, bool UseExisting);
  ~TFilter();
  TFilter(const TFilter&) = delete;
  TFilter& operator=(const TFilter&) = delete;

  TFilterHandle Handle() const { return FHandle; }
  bool IsCallbackFilter() const { return FIsCallbackFilter; }
  bool IsActive() const { return FIsActive; }
  void Activate() { FIsActive = true; }
  // An inactive filter's set does not follow the records.
  void Deactivate() {
    FIsActive = false;
    FBuiltOverAll = false;
  }
  bool UseExistingBitmaps() const { return FUseExistingBitmaps; }
  const AnsiString& FilterExpr() const { return FFilterExpr; }
  TExpToken* FilterTokens() const { return FFilterTokens; }
  bool FreeFilterTokens() const { return FOwnedTokens != nullptr; }
  TDataBitmap& FilterBitmap() { return FFilterBitmap; }
  const TDataBitmap& FilterBitmap() const { return FFilterBitmap; }
  // The bit set was last built over every record (no range, and no set of
  // an earlier filter built under one, narrowed it): kept current as records
  // change, it serves under any range and index.
  bool BuiltOverAll() const { return FBuiltOverAll; }
  void SetBuiltOverAll(bool Value) { FBuiltOverAll = Value; }
  bool Rewritten() const { return FRewritten; }
  void SetRewritten(bool Value) { FRewritten = Value; }
  pFilterFunction CallbackFunction() const { return FCallbackFunction; }
  void* ClientData() const { return FClientData; }
  void SetClientData(void* Value) { FClientData = Value; }
  TOptimizeLevel OptimizeLevel() const { return FOptimizeLevel; }
  void SetOptimizeLevel(TOptimizeLevel Value) { FOptimizeLevel = Value; }
  int32_t RemoteID() const { return FRemoteID; }
  void SetRemoteID(int32_t Value) { FRemoteID = Value; }

  // The prepared form of a node of the filter's tree for evaluation record
  // by record, made on first use and kept while the tree keeps its shape.
  TCompiledExpression& Prepared(TExpToken& Node, const TEvaluationContext& Context);
  // The tree changed shape (rewritten): prepared forms go.
  void DropPrepared() { FPrepared.clear(); }
  // Constants changed their values: prepared forms read them again.
  void RefreshPrepared();

  // The compound range of the filter's AND chain as the weighing that made
  // the filter found it (see TKeptChainRange), for the filter's first key
  // range read or count, which then does not look for it again; nullptr
  // when none was kept, once it was taken, and after the constants were
  // refreshed.
  TKeptChainRange* WeighedChain() const { return FWeighedChain.get(); }
  std::unique_ptr<TKeptChainRange> TakeWeighedChain() { return std::move(FWeighedChain); }
  void SetWeighedChain(std::unique_ptr<TKeptChainRange> Chain);

 private:
  TFilterHandle FHandle;
  AnsiString FFilterExpr;
  TExpToken* FFilterTokens = nullptr;
  TExpTokenPtr FOwnedTokens;
  void* FClientData = nullptr;
  pFilterFunction FCallbackFunction = nullptr;
  TDataBitmap FFilterBitmap;
  bool FIsActive = false;
  bool FBuiltOverAll = false;
  bool FIsCallbackFilter = false;
  TOptimizeLevel FOptimizeLevel = olNone;
  bool FUseExistingBitmaps = false;
  int32_t FRemoteID = 0;
  bool FRewritten = false;
  std::map<const TExpToken*, std::unique_ptr<TCompiledExpression>> FPrepared;
  std::unique_ptr<TKeptChainRange> FWeighedChain;
};

}  // namespace kelvor
