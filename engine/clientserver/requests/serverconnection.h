// A connection of the main server: the dispatch over request codes with its
// session and login checks, and the requests that set up and end a remote
// session and work on whole databases (connect, reconnect, login, logout,
// session settings, in-memory tables, the user's own password, database and
// procedure lists, opening and closing databases, table passwords,
// transactions, backups), and the server information requests.
//
// Every request but connect, ping, reconnect and logout runs under its
// session's lock; nested requests (served while a callback message waits for
// its answer) run under the lock their outer request holds. A session's
// engine session asks this connection for table passwords (a callback
// message to the client), database folders and rights (the configuration).
//
// The user's connection count belongs to the connection that took it (by a
// login or a reconnect): that connection gives it back at its logout or end,
// whatever became of the session meanwhile.
#pragma once

#include <cstdint>
#include <exception>
#include <vector>

#include "foundation/base/codepage.h"
#include "foundation/files/fileplace.h"
#include "foundation/protocol/cursorwire.h"
#include "cursor/base/keybuffer.h"
#include "clientserver/connections/connection.h"

namespace kelvor {

class TDataCursor;
class TDataDirectory;
class TDataSession;
class TQueryStatement;

// The callbacks a request's flags ask the server to relay to its client.
struct TRelayedReports {
  bool Progress = false;
  bool DataLost = false;
  bool SteppedProgress = false;
  bool Log = false;
};

class TServerConnection final : public TConnection {
 public:
  explicit TServerConnection(TServerCore& Core);

  void BindEngineSession(TDataSession& Session) override;

 protected:
  void Initialize() override;
  void Reset() override;
  void HandleReceive(uint16_t Code, bool Callback) override;

 private:
  TServerSession& ServerSession() const { return *static_cast<TServerSession*>(Session()); }
  // Runs the handler of a request of a logged-in session; false for a code
  // without one here.
  bool RunHandler(uint16_t Code);

  // Connect and reconnect: false when refused (the connection then closes).
  bool Connect();
  bool Reconnect();
  // The checks connect and reconnect share; the refusal's code, or 0.
  uint16_t CheckNewConnection(bool IsReconnect);
  void RefuseConnection(uint16_t Code, TLogEventType EventType, const char* Text);
  void Login();
  void Logout();
  void SessionParams();
  void DeleteMemoryTables();
  void GetTableNames();
  void OpenDatabase();
  void CloseDatabase();
  void Passwords(uint16_t Code);
  void Transactions(uint16_t Code);
  void Backup();
  void BackupInfo();
  void Restore();
  void ChangeOwnPassword();
  void GetNames(uint16_t Code);
  void GetDatabaseUser();
  void ServerInformation(uint16_t Code);

  // ---- Cursors and records (cursorrequests.cpp) -----------------------------------
  // Runs a cursor request; false for a code without a handler here.
  bool RunCursorHandler(uint16_t Code);
  void CreateCursor();
  void OpenCursor();
  void ReleaseCursor(uint16_t Code);
  void MoveCursor(uint16_t Code);
  void ReadRecords(uint16_t Code);
  void CurrentRecord();
  // The current record's copy, with its BLOB values' bytes.
  void CloneRecord();
  // A BLOB value a client sends with a record it writes: its handle (the
  // record's field holds its negative) and its bytes.
  using TClientBlob = TWireBlobValue;
  // Each value into its field of Record as a changed value of Cursor, over
  // the field as the current record holds it (Modify) or empty.
  void TakeClientBlobs(TDataCursor& Cursor, uint8_t* Record, const std::vector<TClientBlob>& Blobs, bool Modify);
  // Each BLOB field of a client's record image that no value of Blobs
  // fills: as the current record holds it (Modify), else empty.
  void KeepOwnBlobs(TDataCursor& Cursor, uint8_t* Record, const std::vector<TClientBlob>& Blobs, bool Modify);
  void ChangeRecord(uint16_t Code);
  void CursorLocks(uint16_t Code);
  void ReadRecordBlock(uint16_t Code);
  // The refresh and delete blocks: records and bookmarks both ways.
  void RecordsBlock(uint16_t Code);
  // The add and update blocks: one record with its field values.
  void ChangeRecordBlock(uint16_t Code);
  // Marks every cursor of the session out of step with its client.
  void ResynchCursors();
  // A live cursor of this session by its handle; KELVOR_REMOTEINVREQUEST otherwise.
  TDataCursor& CursorParam();
  // The client's position block: the cursor returns to it first.
  void PositionParam(TDataCursor& Cursor);
  // The cursor's information as its replies carry it, its bookmark into Bookmark.
  static TWireCursorInfo CursorInfo(TDataCursor& Cursor, TKeyBuffer& Bookmark);
  void PackCursorInfo(TDataCursor& Cursor);
  void PackTableInfo(TDataCursor& Cursor);
  // The most records one block of the cursor may carry either way: at most
  // 65536, and no more than one message within the reader's limit holds.
  int32_t BlockRecordLimit(TDataCursor& Cursor);

  // ---- Tables, searches, indexes, BLOBs, filters, transfers (tablerequests.cpp) ----------
  // Runs a table request; false for a code without a handler here.
  bool RunTableHandler(uint16_t Code);
  // Flushes, refresh, range reset, table size, full-text parameters.
  void CursorUpkeep(uint16_t Code);
  void Search(uint16_t Code);
  void SetRange();
  void TableExists();
  // The requests on a closed table the request names.
  void ClosedTable(uint16_t Code);
  // Empty and copy: the cursor's open table.
  void OpenTable(uint16_t Code);
  void TextTransfer(uint16_t Code);
  void StreamTransfer(uint16_t Code);
  void Indexes(uint16_t Code);
  void Blobs(uint16_t Code);
  void Filters(uint16_t Code);
  // A table name inside the database's folder; KELVOR_REMOTENOTAUTH otherwise.
  AnsiString TableNameParam(TDataDirectory& Database);
  static AnsiString CheckedTableName(TDataDirectory& Database, const AnsiString& Name);
  void CheckRight(TDataCursor& Cursor, uint8_t Right);
  // A BLOB field of a client's record image: a value this cursor has open,
  // or the stored record's own value.
  static void ClientRecordBlob(TDataCursor& Cursor, uint16_t FieldNum, uint8_t* Record, bool UsePhysicalFields);
  // The callback messages the request's flags ask for, on the cursor.
  void InstallReports(TDataCursor& Cursor, const TRelayedReports& Reports);
  static void RelayProgress(void* ClientData, uint16_t PercentDone);
  static void RelayDataLost(void* ClientData, uint8_t Cause, const AnsiString& ContextInfo, bool& Continue,
                            bool& StopAsking);
  static void RelayCacheError(void* ClientData, int32_t RecordNumber, uint16_t RecordSize, uint8_t* RecordBuffer,
                              const uint8_t* OldRecordBuffer, const std::exception& E, uint8_t OperationType,
                              bool Retrying, uint8_t& Response);
  static bool RelayFilter(void* ClientData, int32_t RecordSize, const uint8_t* RecordBuffer, int32_t RecordNum);

  // ---- Statements and procedures (statementrequests.cpp) ---------------------------
  // Runs a statement or procedure request; false for a code without a handler here.
  bool RunStatementHandler(uint16_t Code);
  void CreateStatement();
  void PrepareStatement();
  void ExecuteStatement();
  void FreeStatement();
  void SaveResult();
  void RunProcedure();
  // A live statement of this session by its handle; KELVOR_REMOTEINVREQUEST otherwise.
  TQueryStatement& StatementParam();
  // Whether the cursor is the result of one of the session's statements.
  bool IsStatementResult(const TDataCursor& Cursor);
  // Whether no other cursor of the client has the cursor's table open: the
  // client then takes the table information with the open.
  bool FirstClientUse(TDataCursor& Cursor);
  // The server rights a statement's result works under: the user's on a
  // configured database, the administrator's on the session's own.
  void SetResultRights(TDataCursor& Result);
  // A live result's field list, computed fields with their packed expressions.
  void PackResultFields(TDataCursor& Cursor);
  // The callbacks a run of the statement relays to the client, as it asked
  // by its flags and as the statement's kind has them (Progress stands for
  // the stepped progress of a verify, repair or upgrade).
  void InstallStatementReports(TQueryStatement& Statement, const TRelayedReports& Reports);
  // A statement's abort question relayed to the client (its progress and
  // data-lost questions go through the table requests' relays).
  static void RelayAbortProgress(void* ClientData, uint16_t PercentDone, bool& Abort);

  // Reads a database handle of this session; KELVOR_REMOTEINVREQUEST when it names none.
  TDataDirectory& DatabaseParam();
  // Whether the session still has the database open.
  bool HasOpenDatabase(const TDataDirectory* Database);
  // A request whose values name nothing of this session, or break its layout.
  [[noreturn]] void RaiseInvalidRequest();
  // Packs a list of names into the reply: a count and that many texts.
  void PackNames(const std::vector<AnsiString>& Names);
  // The folder a client's file names stay in: the database's folder (the
  // session's temporary folder for its in-memory database).
  AnsiString ClientFileFolder(TDataDirectory& Database);
  // A client's file name inside that folder; KELVOR_REMOTENOTAUTH otherwise.
  AnsiString BackupPath(TDataDirectory& Database, const AnsiString& FileName);
  // The place of a backup file a client names: its folder held and judged
  // inside that folder once, as the request arrives (KELVOR_REMOTENOTAUTH
  // when it is not, or when the name ends in a link).
  TFilePlace BackupPlace(TDataDirectory& Database, const AnsiString& FileName);
  [[noreturn]] void RaiseFileNotAuthorized(TDataDirectory& Database);
  // Gives back the user connection this connection counted, if any.
  void ReleaseUserCount();
  // A database's stepped progress and log lines, relayed to the client as
  // one-way callback messages during a backup or restore.
  static void RelaySteppedProgress(void* ClientData, const AnsiString& StatusText, uint16_t PercentDone);
  static void RelayLog(void* ClientData, const AnsiString& LogText);

  bool FCountsUser = false;
  AnsiString FCountedUser;
  int32_t FInvalidLogins = 0;
  // Set by a reconnect: the first request after it resynchronises the cursors.
  bool FResynchCursors = false;
};

}  // namespace kelvor
