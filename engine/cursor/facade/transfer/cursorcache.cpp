// Cached updates: a dataset that caches its changes edits a private copy of
// its records in a temporary table of an in-memory database of a private
// session (the cached-updates cursor), and applies the changed records back
// to the real table through a table stream in apply mode, asking a callback
// about each record that fails.
//
// In the cache table a record's number field holds the physical number of
// the record in the real table (0 for a record inserted into the cache) and
// its status 0 (unchanged), 3 (inserted or modified) or 1 (deleted: the
// record keeps its slot).
#include <memory>
#include <utility>
#include <vector>

#include "cursor/facade/localcursor.h"
#include "cursor/maintenance/createrequest.h"
#include "cursor/transfer/tablestream.h"
#include "foundation/base/scopedrelease.h"
#include "foundation/database/datatable.h"
#include "foundation/engine/dataengine.h"
#include "foundation/text/stringroutines.h"

namespace kelvor {

void TLocalCursor::SetCacheErrorCallback(void* ClientData, pCacheErrorCallback Routine) {
  FCacheErrorCallback = Routine;
  FCacheErrorClientData = ClientData;
}

void TLocalCursor::CacheError(int32_t RecordNumber, uint8_t* RecordBuffer, uint8_t* OldRecordBuffer,
                              const std::exception& E, uint8_t OperationType, bool Retrying,
                              uint8_t& Response) {
  Response = erFail;
  if (FCacheErrorCallback != nullptr) {
    FCacheErrorCallback(FCacheErrorClientData, RecordNumber, FFields.RecordSize(), RecordBuffer,
                        OldRecordBuffer, E, OperationType, Retrying, Response);
  }
  if (BlobFieldCount() > 0 && OldRecordBuffer != nullptr) ReleaseRecordBlobs(OldRecordBuffer, false);
}

TTableCreateParams TLocalCursor::CacheTableParams() const {
  TTableCreateParams params;
  params.LocaleID = LocaleID();
  params.UserMajorVersion = UserMajorVersion();
  params.UserMinorVersion = UserMinorVersion();
  params.Description = Description();
  params.IndexPageSize = IndexPageSize();
  params.BlobBlockSize = BlobBlockSize();
  params.LastAutoIncID = LastAutoIncID();
  params.UseTemporaryFlag = true;
  // The physical fields without the hidden ones, packed in their order.
  for (uint16_t position = 1; position <= PhysicalFieldCount(); ++position) {
    TFieldDefinition field = GetPhysicalFieldDefinitionByPos(position);
    if (field.Hidden != 0) continue;
    field.FieldNum = static_cast<uint16_t>(params.FieldDefinitions.size() + 1);
    field.Offset = 0;
    params.FieldDefinitions.push_back(field);
  }
  const auto fieldCount = static_cast<uint16_t>(params.FieldDefinitions.size());
  // The indexes whose key fields all remain (pseudo-fields always do).
  const auto fits = [&](const TIndexDefinition& Index) {
    for (int32_t i = 0; i < Index.KeyFieldCount; ++i) {
      const uint16_t number = Index.KeyFields[i];
      if (number != kRecordIDFieldNum && number != kRecordHashFieldNum && (number == 0 || number > fieldCount))
        return false;
    }
    return true;
  };
  for (int32_t slot = 0; slot <= IndexCount(); ++slot) {
    const TIndexDefinition& index = GetIndexDefinition(static_cast<uint8_t>(slot));
    if (fits(index)) {
      params.IndexDefinitions.push_back(index);
    } else if (slot == 0) {
      TIndexDefinition primary{};
      MakeAutoPrimaryIndex(primary);
      params.IndexDefinitions.push_back(primary);
    }
  }
  params.IndexCount = static_cast<int32_t>(params.IndexDefinitions.size()) - 1;
  const TIndexDefinition& text = GetIndexDefinition(kTextIndexSlot);
  if (fits(text)) {
    params.IndexDefinitions.resize(kTextIndexSlot + 1);
    params.IndexDefinitions[kTextIndexSlot] = text;
  }
  return params;
}

TLocalCursor& TLocalCursor::GetCachedUpdatesCursor() {
  if (FCacheDataCursor == nullptr) {
    TUndoOnError undo([&] { FreeCachedUpdatesCursor(); });
    TDataEngine& engine = FDataDirectory.DataEngine();
    FCacheDataSession = &StartDataSession(engine);
    FCacheDataDirectory = &FCacheDataSession->OpenDataDirectory("Memory", "Temp");
    FCacheDataCursor = std::make_unique<TLocalCursor>(*FCacheDataDirectory);
    const AnsiString name = RemoveFileExtension(FCacheDataDirectory->GetTempDataTableName(),
                                                std::string_view(engine.DataExtension()));
    TLocalCursor& cache = *FCacheDataCursor;
    cache.SetTableName(name);
    cache.SetErrorTableName(ProperTableName());
    cache.SetTemporary(true);
    cache.SetExclusive(true);
    cache.SetSuppressTriggers(true);
    TCreateTableRequest request;
    request.Table = CacheTableParams();
    // The full-text parameters of this table.
    const TLocaleStringList& stopWords = TextStopWords();
    request.TextStopWords = &stopWords;
    request.TextSpaceChars = TextSpaceChars();
    request.TextIncludeChars = TextIncludeChars();
    request.Overwrite = true;
    request.OpenAfterCreate = true;
    cache.CreateTable(request);
    if (!IsPhysicalNavigation()) cache.SetIndexName(IndexName());
    if (FResultSet) {
      std::vector<TFieldDefinition> mapping(FFields.Definitions().begin(), FFields.Definitions().end());
      cache.SetFieldMapping(mapping);
    }
    cache.SetCachedUpdates(true);
    undo.Done();
  }
  PopulateCachedUpdates();
  return *FCacheDataCursor;
}

void TLocalCursor::PopulateCachedUpdates() {
  if (FCacheDataCursor == nullptr) return;
  TLocalCursor& cache = *FCacheDataCursor;
  cache.SetCachedUpdates(false);
  TScopedRelease cached([&] { cache.SetCachedUpdates(true); });
  std::vector<uint8_t> stream;
  SaveToStream(stream, smPopulate, false);
  cache.EmptyTable();
  cache.LoadFromStream(stream, smPopulate, false, false);
  cache.SetLastAutoIncID(LastAutoIncID());
  cached.Release();
  cache.ForceRefresh();
}

void TLocalCursor::ApplyCachedUpdatesToCursor(TDataCursor& DestCursor, bool SendErrors) {
  // Errors go to the callback of the real table's cursor; a server passes
  // them to its client by its own road, so the flag stays there.
  (void)SendErrors;
  if (!FCachedUpdates) return;
  std::vector<uint8_t> stream;
  SaveToStream(stream, smApply, false);
  DestCursor.LoadFromStream(stream, smApply, false, false);
}

void TLocalCursor::FreeCachedUpdatesCursor() noexcept {
  TDataSession* session = std::exchange(FCacheDataSession, nullptr);
  TDataDirectory* database = std::exchange(FCacheDataDirectory, nullptr);
  std::unique_ptr<TLocalCursor> cursor = std::move(FCacheDataCursor);
  // The engine frees its sessions when it is reset, the cache's perhaps
  // before this cursor's: the cache cursor then heard that its database went,
  // and the session went with it. Only the cursor object is left to free.
  if (cursor != nullptr && cursor->DataDirectoryGone()) return;
  if (cursor != nullptr) {
    try {
      cursor->CloseCursor(true);
      // The cache table's files live in memory until deleted.
      database->DeleteDataTable(cursor->TableName());
    } catch (...) {
      // Freeing goes on.
    }
    cursor.reset();
  }
  try {
    if (database != nullptr) session->CloseDataDirectory(database, true);
    if (session != nullptr) CloseDataSession(session->DataEngine(), session);
  } catch (...) {
    // Nothing is left to report to.
  }
}

}  // namespace kelvor
