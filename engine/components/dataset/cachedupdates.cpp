// Cached updates of the engine dataset: while they run, the dataset works on
// the table cursor's cached-updates cursor (a private copy of the records)
// and keeps the table's cursor aside with its filters, range and key
// buffers; applying writes the copy's changes to the table, a failing record
// going to OnCachedUpdateError; cancelling drops them. Either way the
// dataset returns to the table's cursor and its view as it was.
#include "components/dataset/cachedupdates.h"

#include <cassert>
#include <cstring>

#include "components/dataset/kelvordataset.h"
#include "components/dataset/kelvorrecord.h"
#include "foundation/base/scopedrelease.h"
#include "foundation/engine/hooks.h"

namespace kelvor::components {

using platform::TDataSetState;
using platform::TUpdateAction;

namespace {

// The wrapper of the failing records, made on first use and kept on the
// table's cursor.
TKELVORRecord& CacheErrorRecord(TDataCursor& Cursor) {
  if (auto* record = dynamic_cast<TKELVORRecord*>(Cursor.CacheCallbackRecordObject())) return *record;
  auto record = std::make_unique<TKELVORRecord>();
  TKELVORRecord& result = *record;
  Cursor.SetCacheCallbackRecordObject(std::move(record));
  return result;
}

// Ends the wrapper's edit without checks: the handler's changes are in the
// cursor's record buffer already, and only a retry writes them.
void DropRecordEdit(TKELVORRecord& Record) {
  if (IsRecordEditing(Record)) Record.DataSet().Cancel();
}

uint8_t ResponseOf(TUpdateAction Action) {
  switch (Action) {
    case TUpdateAction::uaFail: return erFail;
    case TUpdateAction::uaAbort: return erAbort;
    case TUpdateAction::uaRetry: return erRetry;
    case TUpdateAction::uaSkip:
    case TUpdateAction::uaApplied: return erSkip;
  }
  return erFail;
}

}  // namespace

void CachedUpdateErrorCallback(void* ClientData, int32_t RecordNumber, uint16_t /*RecordSize*/,
                               uint8_t* RecordBuffer, const uint8_t* OldRecordBuffer, const std::exception& E,
                               uint8_t OperationType, bool Retrying, uint8_t& Response) {
  auto& dataset = *static_cast<TKELVORDataSet*>(ClientData);
  TDataCursor& cursor = *dataset.Handle();
  TKELVORRecord& record = CacheErrorRecord(cursor);
  // The cursor owns the old record's buffer; the wrapper only reads it.
  auto* oldRecord = const_cast<uint8_t*>(OldRecordBuffer);
  // Private copies of the stored record's BLOB values for the handler to
  // read; the cursor releases them after every call, a retry's too.
  if (cursor.BlobFieldCount() > 0) cursor.CreateBlobCopies(oldRecord, false);
  // A retry shows the record as the handler left it.
  if (!Retrying || !IsRecordEditing(record)) {
    DropRecordEdit(record);
    BindRecord(record, &cursor, RecordNumber, RecordBuffer, oldRecord, false);
    BeginRecordEdit(record);
  }
  TUpdateAction action = TUpdateAction::uaFail;
  if (dataset.OnCachedUpdateError)
    dataset.OnCachedUpdateError(&dataset, record, E, static_cast<TUpdateType>(OperationType), action);
  Response = ResponseOf(action);
  if (Response != erRetry) DropRecordEdit(record);
}

void TKELVORDataSet::BeginCachedUpdates() {
  CheckActive();
  if (FCachingUpdates) return;
  FCachedHandle = FHandle;
  TUndoOnError restore([&] {
    FHandle = FCachedHandle;
    FCachedHandle = nullptr;
    FCachingUpdates = false;
  });
  FHandle = &FCachedHandle->GetCachedUpdatesCursor();
  // The copy has the table's record layout, so the record and key buffers serve both.
  assert(FHandle->RecordSize() == FCachedHandle->RecordSize());
  FCachingUpdates = true;
  SaveViewState();
  FollowCursor(true);
  restore.Done();
}

void TKELVORDataSet::ApplyCachedUpdates() {
  if (!FCachingUpdates) return;
  // A record that cannot be posted keeps the cache as it is.
  CheckBrowseMode();
  TDataCursor* cache = FHandle;
  // Whatever the apply does, cached-update mode ends, from the cache's view.
  TScopedRelease leave([this, cache] {
    FHandle = cache;
    CancelCachedUpdates();
  });
  FHandle = FCachedHandle;
  if (OnCachedUpdateError) FHandle->SetCacheErrorCallback(this, &CachedUpdateErrorCallback);
  TScopedRelease callback([this] {
    FHandle->SetCacheErrorCallback(nullptr, nullptr);
    // The wrapper's buffers were the apply's: it lets go of them.
    if (auto* record = dynamic_cast<TKELVORRecord*>(FHandle->CacheCallbackRecordObject()))
      record->DataSet().Close();
  });
  cache->ApplyCachedUpdatesToCursor(*FHandle, false);
  callback.Release();
  leave.Release();
}

void TKELVORDataSet::CancelCachedUpdates() {
  if (!FCachingUpdates) return;
  const TDataSetState state = State();
  if (state == TDataSetState::dsEdit || state == TDataSetState::dsInsert || state == TDataSetState::dsSetKey) Cancel();
  // The filters and range set while caching belong to the cache's cursor.
  ClearViewState();
  FHandle = FCachedHandle;
  FCachedHandle = nullptr;
  FCachingUpdates = false;
  RestoreViewState();
  FHandle->Refresh();
  FollowCursor(true);
}

// ---- The view of the table's cursor --------------------------------------------------------------------

void TKELVORDataSet::SaveViewState() {
  FSavedViewState = {Filtered(),         FInternalFiltered, Filter(), FilterOptions(), OnFilterRecord(),
                     FExprFilter,        FFuncFilter,       FFilterExecutionTime};
  FExprFilter = 0;
  FFuncFilter = 0;
  // The cache's cursor has no filters; the restore decides anew how the
  // saved ones are asked.
  FFilterOnRead = false;
  FFilterExecutionTime = 0;
  FInternalFiltered = false;
  StoreFiltered(false);
  StoreFilterText({});
  StoreFilterOptions({});
  const size_t size = sizeof(TKeyBufferHeader) + static_cast<size_t>(Layout().RecordSize);
  for (int i = 0; i < kKeyBufferCount; ++i) {
    std::memcpy(SavedKeyBuffer(i), KeyBuffer(i), size);
    ClearKeyBuffer(i);
  }
}

void TKELVORDataSet::ClearViewState() {
  SetFiltered(false);
  FInternalFiltered = false;
  SetOnFilterRecord({});
  SetFilterText({});
  SetFilterOptions({});
  ResetCursorRange();
}

void TKELVORDataSet::RestoreViewState() {
  FExprFilter = FSavedViewState.ExprFilter;
  FFuncFilter = FSavedViewState.FuncFilter;
  FInternalFiltered = FSavedViewState.InternalFiltered;
  FFilterExecutionTime = FSavedViewState.FilterExecutionTime;
  StoreFilterText(FSavedViewState.Filter);
  StoreFilterOptions(FSavedViewState.FilterOptions);
  StoreFiltered(FSavedViewState.Filtered);
  // Stored as it was: the table's cursor still runs the saved filters.
  platform::TDataSet::SetOnFilterRecord(FSavedViewState.OnFilterRecord);
  // The table's cursor kept its range all along: every buffer, those last
  // given to the cursor too, comes back as it was.
  const size_t size = sizeof(TKeyBufferHeader) + static_cast<size_t>(Layout().RecordSize);
  for (int i = 0; i < kKeyBufferCount; ++i)
    std::memcpy(KeyBuffer(i), SavedKeyBuffer(i), size);
  FSavedViewState = {};
}

}  // namespace kelvor::components
