// TCursorTransfer: the local cursor's part that moves a table's records in
// and out as a whole: table streams (cursorstreams.cpp), delimited text files
// (cursortextfiles.cpp) and the cached-updates copy a stream fills and applies
// back (cursorcache.cpp). It works through the cursor's record interface
// (reads, appends, BLOB values) and owns the cache's private session,
// database and cursor, and the callback asked about records that fail.
#pragma once

#include <cstdint>
#include <exception>
#include <memory>
#include <span>
#include <vector>

#include "cursor/facade/datacursor.h"

namespace kelvor {

class TJudgedFile;
class TLocalCursor;
class TTableStreamReader;
class TTableStreamWriter;
struct TStreamRecordHeader;
struct TTableCreateParams;

class TCursorTransfer {
 public:
  explicit TCursorTransfer(TLocalCursor& Cursor) : FCursor(Cursor) {}
  ~TCursorTransfer();
  TCursorTransfer(const TCursorTransfer&) = delete;
  TCursorTransfer& operator=(const TCursorTransfer&) = delete;

  // ---- Table streams (layout in cursor/transfer/tablestream.h) -----------------------------

  void SaveToStream(std::vector<uint8_t>& DestBuffer, uint8_t Mode, bool SendProgress);
  void LoadFromStream(std::span<const uint8_t> Source, uint8_t Mode, bool SendProgress);

  // ---- Cached updates ----------------------------------------------------------------------------

  TLocalCursor& GetCachedUpdatesCursor();
  TLocalCursor* CacheDataCursor() const { return FCacheDataCursor.get(); }
  void PopulateCachedUpdates();
  void ApplyCachedUpdatesToCursor(TDataCursor& DestCursor);
  void FreeCachedUpdatesCursor() noexcept;
  void SetCacheErrorCallback(void* ClientData, pCacheErrorCallback Routine) {
    FCacheErrorCallback = Routine;
    FCacheErrorClientData = ClientData;
  }
  // Asks the callback about a failed record (Response erFail without one),
  // then releases the BLOB values the old record holds.
  void CacheError(int32_t RecordNumber, uint8_t* RecordBuffer, uint8_t* OldRecordBuffer,
                  const std::exception& E, uint8_t OperationType, bool Retrying, uint8_t& Response);

  // ---- Text export and import --------------------------------------------------------------------

  int32_t ExportTable(const AnsiString& ExportToFile, uint16_t Delimiter,
                      std::span<const TFieldDefinition> FieldDefinitions, const AnsiString& DateFormat,
                      const AnsiString& TimeFormat, uint16_t DecSeparator, bool WriteHeaders);
  int32_t ImportTable(const AnsiString& FileToImport, uint16_t Delimiter,
                      std::span<const TFieldDefinition> FieldDefinitions, const AnsiString& DateFormat,
                      const AnsiString& TimeFormat, uint16_t DecSeparator, bool ReadHeaders);

 private:
  // One record's values into a stream; KELVOR_LOADSTREAMERROR with the
  // fault's text; one record's values from the stream (skipped, or with NULL
  // BLOBs cleared for an update); one record of the apply mode with its
  // cache-error rounds.
  void WriteStreamValues(TTableStreamWriter& Writer, uint8_t* RecordBuffer, bool BlobsAsNull);
  [[noreturn]] void RaiseStreamFault(std::string_view Message, std::string_view FieldName) const;
  void ReadStreamValues(TTableStreamReader& Reader, std::span<const uint16_t> Positions,
                        uint8_t* RecordBuffer, bool Skip, bool ClearBlobs);
  void ApplyStreamRecord(const TStreamRecordHeader& Header, uint8_t* RecordBuffer);
  // The cache table's definitions.
  TTableCreateParams CacheTableParams() const;
  // On a server a text transfer's rights on the cursor's database, the one
  // check every road passes (the cursor's requests, SQL statements): an
  // export makes a file in the server's folder, so it takes the create right
  // besides the read right; an import takes the insert right.
  // KELVOR_REMOTENOTAUTH otherwise. Other sessions pass.
  void CheckTransferRights(bool Export) const;
  // A text transfer never writes or reads one of the engine's own files,
  // judged by the name given (CheckTransferFile, before any work) and by the
  // file that name finally leads to through symbolic links (OpenTransferFile,
  // which opens it: read-only, or created or emptied for an export); on a
  // server that file must also lie inside the database's folder.
  // KELVOR_REMOTENOTAUTH on a server, else ErrorCode (the export's or the
  // import's error).
  void CheckTransferFile(const AnsiString& FileName, uint16_t ErrorCode) const;
  void OpenTransferFile(TJudgedFile& File, bool Create, uint16_t ErrorCode) const;
  [[noreturn]] void RaiseTransferFileRefused(const AnsiString& Message, uint16_t ErrorCode) const;

  TLocalCursor& FCursor;
  // The cache's private session, database and cursor (all set or none).
  TDataSession* FCacheDataSession = nullptr;
  TDataDirectory* FCacheDataDirectory = nullptr;
  std::unique_ptr<TLocalCursor> FCacheDataCursor;
  pCacheErrorCallback FCacheErrorCallback = nullptr;
  void* FCacheErrorClientData = nullptr;
};

}  // namespace kelvor
