// TRemoteCursor: the cursor of a remote database. The table lives on the
// server; each operation here is one request to the server's cursor, named
// by the handle the server gave when this cursor was made. What works on
// record buffers alone (fields, definitions, keys, bookmarks) stays the
// TDataCursor's own, on the table definitions the server sent when the
// table was first opened.
//
// Position: most replies end with the server cursor's state (record number,
// physical record number, count, table values, bookmark, BOF, EOF), which
// becomes this cursor's. Requests that depend on the position send it back
// (the bookmark as last received, BOF, EOF), so the server first returns to
// it: the server may stand elsewhere after a read-ahead.
//
// Callbacks: while a request runs the server may ask this cursor (a
// callback filter, a data loss, a cached update that failed) or report to it
// (progress, stepped progress, log lines); each is answered through this
// cursor's own callbacks before the reply arrives.
//
// Read-ahead: with RecordsToRead above 1, next and prior record ask for that
// many records in one request and serve the following calls from the kept
// reply, until any request that moves the server cursor sends a new one.
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

#include "foundation/database/remotelink.h"
#include "cursor/facade/datacursor.h"

namespace kelvor {

class TDataTable;

class TRemoteCursor final : public TDataCursor, private TRemoteCallbackHandler {
 public:
  // Asks the server for a cursor on the database.
  explicit TRemoteCursor(TDataDirectory& Owner);
  // A statement's result cursor: made without a request, for the server's
  // statement owns the cursor it names (OpenResult); closing and freeing it
  // here send nothing.
  struct TStatementResult {};
  TRemoteCursor(TDataDirectory& Owner, TStatementResult);
  // Frees the server's cursor (failures swallowed).
  ~TRemoteCursor() override;

  void Reset() override;
  void OpenCursor(bool NoRemoteCall = false, bool InitializeOnly = false) override;
  void CloseCursor(bool FreeIfTemporary = true) override;

  // By the slot's index name.
  void SetIndexPos(uint8_t Value) override;
  void SetToBegin() override;
  void SetToEnd() override;
  bool SetToRecordNumber(int32_t Value) override;
  uint16_t GetNextRecord(uint8_t* RecordBuffer) override;
  uint16_t GetPriorRecord(uint8_t* RecordBuffer) override;
  uint16_t GetCurrentRecord(uint8_t* RecordBuffer, bool LockIt) override;
  void GetBookmark(uint8_t* BookmarkBuffer) const override;
  bool SetToBookmark(const uint8_t* BookmarkBuffer, bool NearSet, bool SuppressChangeDetection) override;
  // Source must be a remote cursor of the same session (8710 otherwise): the
  // server positions its cursor on the record current in the source's.
  void SetToDataCursor(TDataCursor& Source) override;
  uint16_t CloneCurrentRecord(uint8_t* RecordBuffer) override;
  int32_t RecordCount() const override { return FRecordCount; }
  int32_t RecordNumber() const override { return FRecordNumber; }
  // As the server's cursor last reported it, in any order.
  int32_t PhysicalRecordNumber() const override { return FPhysicalNumber; }

  void AppendRecord(uint8_t* RecordBuffer, bool RefreshFilter, bool SetRecordHash, bool SkipKeyChecks,
                    bool SkipAutoInc, bool CopyRecordNo) override;
  void ModifyRecord(uint8_t* RecordBuffer, bool UnlockIt, bool RefreshFilter, bool SkipKeyChecks) override;
  void DeleteRecord(uint8_t* RecordBuffer, bool RefreshFilter) override;
  void CancelRecord() override;

  void LockTable() override;
  void UnlockTable() override;
  void UnlockRecord(int32_t RecordToUnlock, bool NoRemoteCall = false) override;
  bool LockSemaphore(int32_t SemaphoreToLock) override;
  bool UnlockSemaphore(int32_t SemaphoreToUnlock) override;

  uint16_t ReadFirstRecordBlock(int32_t& NumRecords, uint8_t* RecordsBuffer, uint8_t* BookmarksBuffer) override;
  uint16_t ReadNextRecordBlock(int32_t& NumRecords, uint8_t* RecordsBuffer, uint8_t* BookmarksBuffer) override;
  uint16_t ReadPriorRecordBlock(int32_t& NumRecords, uint8_t* RecordsBuffer, uint8_t* BookmarksBuffer) override;
  uint16_t ReadLastRecordBlock(int32_t& NumRecords, uint8_t* RecordsBuffer, uint8_t* BookmarksBuffer) override;

  uint16_t ReadAbsoluteRecordBlock(int32_t ReadOffset, int32_t& NumRecords, uint8_t* RecordsBuffer,
                                   uint8_t* BookmarksBuffer) override;
  uint16_t ReadBookmarkRecordBlock(int32_t ReadOffset, const uint8_t* BookmarkBuffer, bool ResetPosition,
                                   int32_t& NumRecords, uint8_t* RecordsBuffer, uint8_t* BookmarksBuffer) override;
  void RefreshRecordBlock(int32_t NumRecords, uint8_t* RecordsBuffer, uint8_t* BookmarksBuffer) override;
  void AddRecordBlock(int32_t& RecordsAdded, const TBlockFieldValues& Values, uint8_t* RecordBuffer,
                      uint8_t* BookmarkBuffer) override;
  void UpdateRecordBlock(int32_t& RecordsUpdated, const TBlockFieldValues& Values, uint8_t* RecordBuffer,
                         uint8_t* BookmarkBuffer) override;
  void DeleteRecordBlock(int32_t NumRecords, int32_t& RecordsDeleted, uint8_t* RecordsBuffer,
                         uint8_t* BookmarksBuffer) override;

  // ---- A statement's result, read from the statement's reply ----------------------------

  // The result description (the server's cursor handle, table name,
  // exclusive, temporary, result-set and source-table flags), then the open:
  // table information on the table's first use here, cursor information and
  // the active index slot.
  void OpenResult(TRemoteRequest& Request);
  // A live result's own field list: count (2), then per field its
  // definition and, for a computed field, its packed expression (size 4 and bytes).
  void ReadResultFields(TRemoteRequest& Request);
  // After the statement ran again: this side's BLOB buffers and filters go,
  // then the cursor information of the reply.
  void RefreshResult(TRemoteRequest& Request);

  // Requests sent since the cursor was made (tests and benchmarks count them).
  int64_t RequestCount() const { return FRequestCount; }

 private:
  TRemoteCallbackAnswer ServeCallback(const TRemoteCallback& Callback) override;
  // A request of this cursor: counted, and it ends a kept read-ahead unless
  // it leaves the server cursor where it is.
  void Started(uint16_t Code);
  void PutPosition(TRemoteRequest& Request);
  // The changed BLOB values of the record (count, then per value its handle,
  // engine-allocated flag, size and bytes).
  void PutBlobList(TRemoteRequest& Request, const uint8_t* RecordBuffer);
  // The cursor information from Source(Buffer, Size), which fills one value.
  template <class TSource>
  void ReadCursorInfo(TSource& Source);
  // The cursor information from the reply of Request.
  void ReadCursorInfo(TRemoteRequest& Request);
  void ReadStaticInfo(TRemoteRequest& Request);
  // The open's reply: table information on the table's first use, cursor
  // information and the active index slot.
  void ReadOpenInfo(TRemoteRequest& Request, TDataTable& Table);
  // A request with the cursor's handle alone, or its position block, and the
  // cursor information in the reply.
  void Move(uint16_t Code, bool WithPosition);
  uint16_t ReadRecord(uint16_t Code, uint8_t* RecordBuffer);
  // A read block request: the handle, what PutParams adds, the count; the
  // reply's records and bookmarks into the buffers.
  uint16_t ReadRecordBlock(uint16_t Code, int32_t& NumRecords, uint8_t* RecordsBuffer, uint8_t* BookmarksBuffer,
                           const std::function<void(TRemoteRequest&)>& PutParams = {});
  // The add and update blocks: one record, its bookmark and the field values.
  void ChangeRecordBlock(uint16_t Code, int32_t& Count, const TBlockFieldValues& Values, uint8_t* RecordBuffer,
                         uint8_t* BookmarkBuffer);
  // A reply value of exactly Size bytes (KELVOR_UNCOMPRESS otherwise).
  void GetExact(TRemoteRequest& Request, void* Buffer, size_t Size);
  // One value of the kept reply; KELVOR_UNCOMPRESS past its end.
  void Kept(void* Buffer, size_t Size);
  // Whether next or prior record calls are being served from a kept reply.
  bool ReadingAhead() const;

  std::vector<uint8_t> FBookmark;
  int32_t FRecordNumber = 0;
  int32_t FPhysicalNumber = 0;
  int32_t FRecordCount = 0;
  int64_t FRequestCount = 0;
  uint16_t FLastCode = 0;
  std::vector<uint8_t> FKeptReply;
  size_t FKeptPos = 0;
  bool FStatementResult = false;
  // While OpenResult opens: the reply that describes the table.
  TRemoteRequest* FResultReply = nullptr;
};

}  // namespace kelvor
