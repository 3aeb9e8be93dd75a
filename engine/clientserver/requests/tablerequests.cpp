// The main server's requests on whole tables and on a cursor's searches,
// indexes, BLOB values, filters and transfers: flushes and refreshes, key
// and field searches, ranges, closed-table headers and existence, create,
// alter, repair, upgrade, empty, delete, rename, optimise and copy,
// delimited text import and export, table streams, index add and delete,
// BLOB access, the full-text parameters and filters.
//
// Every request checks the right its work needs before it starts. Names of
// tables and of files a client gives stay inside the database's folder
// (links followed); record images a client sends name only BLOB values of
// their own record. Flags in a request install the connection's callback
// messages on the cursor for the operation; they are taken off again after.
#include <algorithm>
#include <array>
#include <cstring>
#include <exception>
#include <memory>
#include <optional>
#include <span>
#include <utility>
#include <vector>

#include "foundation/base/fieldtypes.h"
#include "foundation/database/datadirectory.h"
#include "foundation/database/datasession.h"
#include "foundation/database/datatable.h"
#include "foundation/engine/dataengine.h"
#include "foundation/engine/engineerror.h"
#include "foundation/engine/requestcodes.h"
#include "foundation/protocol/blobwire.h"
#include "foundation/protocol/replywire.h"
#include "foundation/protocol/tabledefwire.h"
#include "foundation/protocol/tablewire.h"
#include "foundation/tables/datafile.h"
#include "foundation/tables/indexfile.h"
#include "foundation/text/localestringlist.h"
#include "foundation/text/stringroutines.h"
#include "foundation/text/textlib.h"
#include "cursor/base/recordbytes.h"
#include "cursor/facade/datacursor.h"
#include "cursor/maintenance/createrequest.h"
#include "cursor/restructure/alterrequest.h"
#include "cursor/transfer/tablestream.h"
#include "expressions/exppack.h"
#include "clientserver/requests/serverconnection.h"
#include "clientserver/wire/errorreply.h"

namespace kelvor {

namespace {

// Semaphores a client may name.
constexpr int32_t kMaxSemaphore = 1024;

// Carries out the requests that work on whole tables and on a cursor's position, indexes, BLOB
// values and filters. RunTableHandler groups the codes, and each handler resolves its cursor or
// database, reads the rest of the request in order, checks rights, calls the cursor and packs the
// reply. Requests that can move an open cursor first put it where the client believes it to be,
// and afterwards mark it as in step and send its new state back. Progress, data-loss and error
// callbacks reach the client through static relays, and a guard object takes them off when the
// operation ends.
TServerConnection& Relay(void* ClientData) { return *static_cast<TServerConnection*>(ClientData); }

// The callbacks one request installs on its cursor, taken off at its end.
class TCursorReports {
 public:
  explicit TCursorReports(TDataCursor& Cursor) : FCursor(Cursor) {}
  // Clears all five kinds without asking which were installed, also when the operation throws. The
  // cursor outlives the request, so a callback left on it would fire in a later operation that
  // asked for none.
  ~TCursorReports() {
    FCursor.SetProgressCallback(nullptr, nullptr);
    FCursor.SetDataLostCallback(nullptr, nullptr);
    FCursor.SetSteppedProgressCallback(nullptr, nullptr);
    FCursor.SetLogCallback(nullptr, nullptr);
    FCursor.SetCacheErrorCallback(nullptr, nullptr);
  }
  // A copy would clear the callbacks at its own end, while the original's operation still needed
  // them.
  TCursorReports(const TCursorReports&) = delete;
  TCursorReports& operator=(const TCursorReports&) = delete;

 private:
  TDataCursor& FCursor;
};

}  // namespace

// Grouped codes are told apart again inside their handler, and several handlers serve the last of
// them in an else or default branch. A code added to a group here without a branch of its own
// there would run as that last one: in ClosedTable, for instance, as an optimise.
bool TServerConnection::RunTableHandler(uint16_t Code) {
  switch (Code) {
    case REQUEST_FLUSHBUFFERS:
    case REQUEST_FLUSHOSBUFFERS:
    case REQUEST_REFRESH:
    case REQUEST_RESETRANGE:
    case REQUEST_TABLESIZE:
    case REQUEST_TEXTINDEXPARAMS: CursorUpkeep(Code); return true;
    case REQUEST_FIND:
    case REQUEST_LOCATE: Search(Code); return true;
    case REQUEST_SETRANGE: SetRange(); return true;
    case REQUEST_TABLEEXISTS: TableExists(); return true;
    case REQUEST_GETDATAHEADER:
    case REQUEST_CREATETABLE:
    case REQUEST_ALTERTABLE:
    case REQUEST_REPAIRTABLE:
    case REQUEST_UPGRADETABLE:
    case REQUEST_DELETETABLE:
    case REQUEST_RENAMETABLE:
    case REQUEST_OPTIMIZETABLE: ClosedTable(Code); return true;
    case REQUEST_EMPTYTABLE:
    case REQUEST_COPYTABLE: OpenTable(Code); return true;
    case REQUEST_IMPORTTABLE:
    case REQUEST_EXPORTTABLE: TextTransfer(Code); return true;
    case REQUEST_LOADFROMSTREAM:
    case REQUEST_SAVETOSTREAM: StreamTransfer(Code); return true;
    case REQUEST_ADDPRIMARYINDEX:
    case REQUEST_ADDSECONDARYINDEX:
    case REQUEST_DELETEINDEX:
    case REQUEST_DELETEALLINDEXES: Indexes(Code); return true;
    case REQUEST_OPENBLOB:
    case REQUEST_FREEBLOB:
    case REQUEST_FREEALLBLOBS:
    case REQUEST_GETBLOB:
    case REQUEST_PUTBLOB:
    case REQUEST_TRUNCATEBLOB:
    case REQUEST_GETBLOBSIZE: Blobs(Code); return true;
    case REQUEST_ADDEXPRFILTER:
    case REQUEST_ADDCALLBACKFILTER:
    case REQUEST_DROPFILTER:
    case REQUEST_ACTIVATEFILTER:
    case REQUEST_DEACTIVATEFILTER: Filters(Code); return true;
    default: return false;
  }
}

// ---- Rights, names and callbacks --------------------------------------------------------

void TServerConnection::CheckRight(TDataCursor& Cursor, uint8_t Right) {
  // Nothing is returned, so a missing right has to come back as an exception. Callers place this
  // line before the work and go on without testing anything.
  ServerSession().DataSession().DoCheckRights(Cursor.DataDirectory(), Right);
}

// Reads the next text of the request, so its place among a handler's other reads matters: a rename
// calls it twice, for the old name and then the new one.
AnsiString TServerConnection::TableNameParam(TDataDirectory& Database) {
  return CheckedTableName(Database, Request().UnpackString());
}

AnsiString TServerConnection::CheckedTableName(TDataDirectory& Database, const AnsiString& Name) {
  // The name rule refuses folders and ".."; a link in the folder must not
  // lead a table's files elsewhere either (refused before any work starts).
  Database.CheckTableFilesInside(Name);
  // The name comes back unchanged; the check above either passes or throws, which lets callers use
  // the result directly as an argument.
  return Name;
}

// A report not asked for is left as it is, not cleared. The handler therefore needs a
// TCursorReports on the same cursor, made before this call, to take off what is installed here.
void TServerConnection::InstallReports(TDataCursor& Cursor, const TRelayedReports& Reports) {
  if (Reports.Progress) Cursor.SetProgressCallback(this, &RelayProgress);
  if (Reports.DataLost) Cursor.SetDataLostCallback(this, &RelayDataLost);
  if (Reports.SteppedProgress) Cursor.SetSteppedProgressCallback(this, &RelaySteppedProgress);
  if (Reports.Log) Cursor.SetLogCallback(this, &RelayLog);
}

void TServerConnection::RelayProgress(void* ClientData, uint16_t PercentDone) {
  TRemoteCallback message;
  message.Type = ctProgress;
  message.PercentDone = PercentDone;
  // The answer is dropped: a client can watch the progress of a table operation but cannot stop it
  // from here.
  Relay(ClientData).SendCallback(message);
}

void TServerConnection::RelayDataLost(void* ClientData, uint8_t Cause, const AnsiString& ContextInfo,
                                      bool& Continue, bool& StopAsking) {
  TRemoteCallback message;
  message.Type = ctDataLost;
  message.Cause = Cause;
  message.Text = ContextInfo;
  // Both answers go out with their present values and are overwritten by the client's, so the
  // engine resumes with exactly what the client replied. Continue and StopAsking are independent:
  // a client may go on and also ask for no more questions.
  message.Continue = Continue;
  message.StopAsking = StopAsking;
  const TRemoteCallbackAnswer answer = Relay(ClientData).SendCallback(message);
  Continue = answer.Value != 0;
  StopAsking = answer.StopAsking != 0;
}

void TServerConnection::RelayCacheError(void* ClientData, int32_t RecordNumber, uint16_t RecordSize,
                                        uint8_t* RecordBuffer, const uint8_t* OldRecordBuffer, const std::exception& E,
                                        uint8_t OperationType, bool Retrying, uint8_t& Response) {
  TServerConnection& connection = Relay(ClientData);
  TRemoteCallback message;
  message.Type = ctCachedUpdateError;
  // Both images are copied into the message with the same length, so each buffer has to hold
  // RecordSize bytes.
  message.RecordImage.assign(RecordBuffer, RecordBuffer + RecordSize);
  message.OldRecordImage.assign(OldRecordBuffer, OldRecordBuffer + RecordSize);
  message.RecordNumber = RecordNumber;
  message.Operation = OperationType;
  message.Retrying = Retrying;
  // The exception is turned into the same fields an error reply carries, so the client can show
  // the cause although the request itself has not failed.
  message.Error = ErrorReplyOf(E, connection.Core().Engine().DataExtension()).Fields;
  // The client's choice goes back to the engine as it is, without a check of its value here.
  Response = connection.SendCallback(message).Value;
}

// Each record put to a callback filter costs one message to the client and a wait for its answer.
// Any value but 0 lets the record through.
bool TServerConnection::RelayFilter(void* ClientData, int32_t RecordSize, const uint8_t* RecordBuffer,
                                    int32_t RecordNum) {
  TRemoteCallback message;
  message.Type = ctFilter;
  message.RecordImage.assign(RecordBuffer, RecordBuffer + RecordSize);
  message.RecordNumber = RecordNum;
  return Relay(ClientData).SendCallback(message).Value != 0;
}

// ---- Upkeep, searches and ranges ----------------------------------------------------------

void TServerConnection::CursorUpkeep(uint16_t Code) {
  TDataCursor& cursor = CursorParam();
  // The reply is begun before the work because the table size and text parameter cases pack
  // straight into it. The flush cases add nothing, and the client gets an empty reply.
  BeginReply();
  switch (Code) {
    case REQUEST_FLUSHBUFFERS: {
      const TWireFlush flush = TWireFlush::Read(Request());
      cursor.FlushBuffers({.ForceFlush = flush.ForceFlush,
                           .AdjustBuffers = flush.AdjustBuffers,
                           .ForceDataHeader = flush.ForceDataHeader,
                           .ForceIndexHeader = flush.ForceIndexHeader,
                           .ForceBlobHeader = flush.ForceBlobHeader});
      break;
    }
    case REQUEST_FLUSHOSBUFFERS: cursor.FlushOSBuffers(); break;
    case REQUEST_TABLESIZE: Reply().PackValue<int64_t>(cursor.TableSize()); break;
    case REQUEST_TEXTINDEXPARAMS: {
      CheckRight(cursor, drRead);
      // Loads the parameters into the cursor; the three values packed next are read from there, so
      // this call has to come first.
      cursor.GetTextIndexParams();
      TWireTextParams::Pack(Reply(), &cursor.TextStopWords(), cursor.TextSpaceChars(), cursor.TextIncludeChars());
      break;
    }
    default:
      // Refresh and range reset share this branch because both can move the cursor. They alone
      // carry a position block, which has to be applied before the operation.
      PositionParam(cursor);
      if (Code == REQUEST_REFRESH)
        cursor.Refresh();
      else
        cursor.ResetRange();
      // The reply brings the cursor's full state, after which client and server agree on its
      // position again.
      cursor.SetServerSynched(true);
      PackCursorInfo(cursor);
      break;
  }
  EndReply();
}

void TServerConnection::Search(uint16_t Code) {
  TDataCursor& cursor = CursorParam();
  // The position block stands before the search values in the request, and a search may start from
  // where the cursor is, so it is both read and applied first.
  PositionParam(cursor);
  bool found = false;
  bool returnRecord = false;
  // Allocated at full size even when no record is wanted, as the flag that tells is read only
  // later.
  std::vector<uint8_t> record(cursor.RecordSize());
  if (Code == REQUEST_FIND) {
    TKeyBuffer key{};
    // The buffer is passed with the length of the cursor's present key, so the read cannot fill
    // more than the active index uses.
    const TWireFind find = TWireFind::Read(Request(), {key.data(), cursor.KeySize()});
    returnRecord = find.ReturnRecord;
    // A null pointer tells the cursor that the client did not ask for the found record.
    found = cursor.Find(true, key.data(), find.FieldCount, find.SoftSeek, find.PartialLength,
                        returnRecord ? record.data() : nullptr);
  } else {
    // The values to look for arrive laid out like a record, so the buffer takes a full record's
    // size.
    std::vector<uint8_t> values(cursor.RecordSize());
    const TWireLocate locate = TWireLocate::Read(Request(), values);
    // The count comes from the client and tells the search how many entries of Fields to use, so
    // it is held to the limit before the call. Exactly kMaxKeyFields is still allowed.
    if (locate.FieldCount > kMaxKeyFields) RaiseInvalidRequest();
    returnRecord = locate.ReturnRecord;
    found = cursor.Locate(locate.FieldCount, locate.Fields, values.data(), locate.CaseInsensitive,
                          locate.LastPartialLength, returnRecord ? record.data() : nullptr);
  }
  cursor.SetServerSynched(true);
  TKeyBuffer bookmark{};
  const TWireCursorInfo info = CursorInfo(cursor, bookmark);
  BeginReply();
  // Whether a record goes along depends on what the client asked for, not on whether one was
  // found. Without the request an empty span is packed.
  TWireSearchResult::Pack(Reply(), found, info, {bookmark.data(), cursor.BookmarkSize()},
                          returnRecord ? std::span<const uint8_t>(record) : std::span<const uint8_t>());
  EndReply();
}

void TServerConnection::SetRange() {
  TDataCursor& cursor = CursorParam();
  PositionParam(cursor);
  TKeyBuffer begin{};
  TKeyBuffer end{};
  // Both bounds are read against the same key size, the lower one first. Each has its own field
  // count, so a range may fix two fields at its start and only one at its end.
  const TWireRange range = TWireRange::Read(Request(), {begin.data(), cursor.KeySize()}, {end.data(), cursor.KeySize()});
  cursor.SetRange(true, begin.data(), range.BeginFieldCount, end.data(), range.EndFieldCount);
  cursor.SetServerSynched(true);
  BeginReply();
  PackCursorInfo(cursor);
  EndReply();
}

// ---- Whole tables -------------------------------------------------------------------------

void TServerConnection::TableExists() {
  TDataDirectory& database = DatabaseParam();
  // Checked before the name is looked at, so a user who may not read the database does not learn
  // which tables it has.
  ServerSession().DataSession().DoCheckRights(database, drRead);
  const AnsiString name = TableNameParam(database);
  const bool exists = database.DataTableExists(name, false, false);
  BeginReply();
  Reply().PackValue<uint8_t>(exists ? 1 : 0);
  EndReply();
}

void TServerConnection::ClosedTable(uint16_t Code) {
  TDataCursor& cursor = CursorParam();
  // The cursor only serves as the means to reach a table by name. An open one is refused, since
  // the lines below would change its name and its open mode under it.
  if (cursor.IsOpen()) RaiseInvalidRequest();
  TDataDirectory& database = cursor.DataDirectory();
  cursor.SetTableName(TableNameParam(database));
  // Reading a header leaves the cursor's mode alone. The other requests rewrite or remove files,
  // so they need the table exclusively and writable whatever the client had set.
  if (Code != REQUEST_GETDATAHEADER) {
    cursor.SetExclusive(true);
    cursor.SetReadOnly(false);
  }
  // Made ahead of the switch, so one guard covers every case, the early return of the header
  // request and exceptions.
  const TCursorReports reports(cursor);
  bool success = true;
  switch (Code) {
    case REQUEST_GETDATAHEADER: {
      CheckRight(cursor, drRead);
      TDataHeader header{};
      AnsiString password;
      // The password is filled into a local that is not packed; only the header goes to the
      // client.
      cursor.GetDataHeader(header, password);
      BeginReply();
      TWireDataHeader::Pack(Reply(), header);
      EndReply();
      return;
    }
    case REQUEST_CREATETABLE: {
      TCreateTableRequest create;
      TWireTextParams text;
      // The temporary flag is part of the request and has to be on the cursor before the overwrite
      // test, which uses it to look for the existing table in the right place.
      cursor.SetTemporary(wiretabledef::ReadCreate(Request(), create, text));
      CheckRight(cursor, drCreate);
      // Replacing a table drops it.
      if (create.Overwrite && database.DataTableExists(cursor.TableName(), false, cursor.Temporary()))
        CheckRight(cursor, drDrop);
      cursor.CreateTable(create);
      break;
    }
    case REQUEST_ALTERTABLE: {
      TAlterTableRequest alter;
      TWireTextParams text;
      wiretabledef::ReadAlter(Request(), alter, text);
      CheckRight(cursor, drAlter);
      InstallReports(cursor, {.Progress = alter.SendProgress, .DataLost = alter.SendDataLost});
      cursor.AlterTable(alter);
      break;
    }
    case REQUEST_REPAIRTABLE: {
      const TWireRepair repair = TWireRepair::Read(Request());
      CheckRight(cursor, drMaintain);
      InstallReports(cursor, {.SteppedProgress = repair.SendProgress, .Log = repair.SendLog});
      // A table that fails its check or repair gives false, not an exception. The value is kept
      // for the reply, where a verify reports it in the same way.
      success = cursor.RepairTable({.VerifyOnly = repair.VerifyOnly,
                                    .FixBlobSignatures = repair.FixBlobSignatures,
                                    .SendProgress = repair.SendProgress,
                                    .SendLog = repair.SendLog,
                                    .ForceIndexRebuild = repair.ForceIndexRebuild});
      break;
    }
    case REQUEST_UPGRADETABLE: {
      const TWireUpgrade upgrade = TWireUpgrade::Read(Request());
      CheckRight(cursor, drMaintain);
      InstallReports(cursor, {.SteppedProgress = upgrade.SendProgress, .Log = upgrade.SendLog});
      cursor.UpgradeTable(upgrade.SendProgress, upgrade.SendLog);
      break;
    }
    case REQUEST_DELETETABLE:
      CheckRight(cursor, drDrop);
      cursor.DeleteTable();
      break;
    case REQUEST_RENAMETABLE: {
      // The new name passes the same check as the old one, so a rename cannot take the table's
      // files out of the database's folder.
      const AnsiString newName = TableNameParam(database);
      CheckRight(cursor, drRename);
      cursor.RenameTable(newName);
      break;
    }
    default: {
      const TWireOptimize optimize = TWireOptimize::Read(Request());
      CheckRight(cursor, drMaintain);
      InstallReports(cursor, {.Progress = optimize.SendProgress});
      cursor.OptimizeTable(optimize.IndexName, optimize.SuppressBackups, optimize.SendProgress);
      break;
    }
  }
  BeginReply();
  // Repair alone has a result to send. For the other codes an empty reply means success, because a
  // failure would have thrown before this point.
  if (Code == REQUEST_REPAIRTABLE) Reply().PackValue<uint8_t>(success ? 1 : 0);
  EndReply();
}

void TServerConnection::OpenTable(uint16_t Code) {
  TDataCursor& cursor = CursorParam();
  const TCursorReports reports(cursor);
  if (Code == REQUEST_EMPTYTABLE) {
    // Emptying a table counts as deleting its records, so it takes the delete right and not the
    // right to drop the table.
    CheckRight(cursor, drDelete);
    cursor.EmptyTable();
  } else {
    const TWireCopyTable copy = TWireCopyTable::Read(Request());
    // The copy checks the target database's rights (create, and drop where
    // it replaces a table) and keeps the target's files inside its folder.
    CheckRight(cursor, drRead);
    InstallReports(cursor, {.Progress = copy.SendProgress});
    cursor.CopyTable(copy.DatabaseName, copy.TableName, copy.CopyIndexes, copy.SendProgress);
  }
  // Both operations can leave the cursor elsewhere, so the new state is sent even after a copy,
  // which leaves the source's records as they are.
  cursor.SetServerSynched(true);
  BeginReply();
  PackCursorInfo(cursor);
  EndReply();
}

// ---- Transfers ------------------------------------------------------------------------------

void TServerConnection::TextTransfer(uint16_t Code) {
  TDataCursor& cursor = CursorParam();
  // An export starts from the cursor's state on the server, so the client's position is put in
  // place before the rest of the request is read.
  PositionParam(cursor);
  // The table's name is given to the reader as error context, so a fault in the request's values
  // can be reported against that table.
  const TWireTextTransfer text =
      TWireTextTransfer::Read(Request(), Code, TErrorContext().WithTable(cursor.ProperTableName()));
  // The file stays inside the folder; the cursor's transfer checks the rights
  // (as for SQL) and refuses the engine's own files, also through links.
  const AnsiString path = BackupPath(cursor.DataDirectory(), text.FileName);
  {
    // The guard lives in a block of its own, so the progress callback is off before the cursor's
    // state is packed.
    const TCursorReports reports(cursor);
    InstallReports(cursor, {.Progress = text.SendProgress});
    if (Code == REQUEST_IMPORTTABLE)
      cursor.ImportTable(path, text.Delimiter, text.Fields, text.DateFormat, text.TimeFormat, text.DecimalSeparator,
                         text.Headers, text.SendProgress);
    else
      cursor.ExportTable(path, text.Delimiter, text.Fields, text.DateFormat, text.TimeFormat, text.DecimalSeparator,
                         text.Headers, text.SendProgress);
  }
  cursor.SetServerSynched(true);
  BeginReply();
  PackCursorInfo(cursor);
  EndReply();
}

void TServerConnection::StreamTransfer(uint16_t Code) {
  TDataCursor& cursor = CursorParam();
  PositionParam(cursor);
  TWireStreamTransfer transfer = TWireStreamTransfer::Read(Request(), Code, Client().Version);
  const TCursorReports reports(cursor);
  // One buffer serves both directions: a load reads what the client sent, a save fills it for the
  // reply. Moving it out avoids a second copy of what may be a whole table.
  std::vector<uint8_t> stream = std::move(transfer.Stream);
  const uint8_t mode = transfer.Mode;
  const bool progress = transfer.SendProgress;
  if (Code == REQUEST_LOADFROMSTREAM) {
    const bool sendErrors = transfer.SendErrors;
    // Every load adds records, so insert is always needed. In mode smApply three rights have to be
    // held, and a user lacking any of them is refused before the first change.
    CheckRight(cursor, drInsert);
    // Applying cached updates changes and deletes records too.
    if (mode == smApply) {
      CheckRight(cursor, drUpdate);
      CheckRight(cursor, drDelete);
    }
    InstallReports(cursor, {.Progress = progress});
    // Questions about failed updates arise only while cached updates are applied, so in another
    // mode the client's wish for them installs nothing.
    if (mode == smApply && sendErrors) cursor.SetCacheErrorCallback(this, &RelayCacheError);
    cursor.LoadFromStream(stream, mode, progress, sendErrors);
  } else {
    CheckRight(cursor, drRead);
    InstallReports(cursor, {.Progress = progress});
    cursor.SaveToStream(stream, mode, progress);
  }
  cursor.SetServerSynched(true);
  BeginReply();
  // Only a save returns data. The stream goes first with its length, so the client knows where the
  // cursor information after it begins.
  if (Code == REQUEST_SAVETOSTREAM) wirestream::PutSized(Reply(), stream);
  PackCursorInfo(cursor);
  EndReply();
}

// ---- Indexes --------------------------------------------------------------------------------

void TServerConnection::Indexes(uint16_t Code) {
  TDataCursor& cursor = CursorParam();
  PositionParam(cursor);
  const TCursorReports reports(cursor);
  if (Code == REQUEST_ADDPRIMARYINDEX || Code == REQUEST_ADDSECONDARYINDEX) {
    // The layout depends on the client's version, which is why the reader is given it. The
    // definition is held by reference, so add has to live until the index is built.
    TWireAddIndex add = TWireAddIndex::Read(Request(), Client().Version);
    TIndexDefinition& definition = add.Definition;
    const bool progress = add.SendProgress;
    const bool dataLost = add.SendDataLost;
    CheckRight(cursor, drCreate);
    // Adding an index can report lost data as well as progress. The same two flags are also passed
    // to the cursor with the call.
    InstallReports(cursor, {.Progress = progress, .DataLost = dataLost});
    if (Code == REQUEST_ADDPRIMARYINDEX)
      cursor.AddPrimaryIndex(definition, {.SendProgress = progress, .SendDataLost = dataLost});
    else
      cursor.AddSecondaryIndex(definition, {.SendProgress = progress, .SendDataLost = dataLost});
  } else if (Code == REQUEST_DELETEINDEX) {
    // The name is read before the right is checked. Deleting one index and deleting all of them
    // need the same right.
    const AnsiString name = Request().UnpackString();
    CheckRight(cursor, drDrop);
    cursor.DeleteIndex(name);
  } else {
    CheckRight(cursor, drDrop);
    cursor.DeleteAllIndexes();
  }
  // An index added or removed can change the cursor's active order and bookmark, so the client
  // gets the state anew after all four requests.
  cursor.SetServerSynched(true);
  BeginReply();
  PackCursorInfo(cursor);
  EndReply();
}

// ---- BLOB values ----------------------------------------------------------------------------

void TServerConnection::ClientRecordBlob(TDataCursor& Cursor, uint16_t FieldNum, uint8_t* Record,
                                         bool UsePhysicalFields) {
  // A handle of a value open here names what this connection opened; a
  // block number is taken from the stored record the image names.
  if (!Cursor.ValidBlobHandle(FieldNum, Record, UsePhysicalFields))
    Cursor.TakeStoredBlobField(FieldNum, Record, UsePhysicalFields);
}

void TServerConnection::Blobs(uint16_t Code) {
  TDataCursor& cursor = CursorParam();
  // Freeing all values concerns the cursor and not one record, so that request carries no record
  // image and the buffer stays empty.
  std::vector<uint8_t> record(Code == REQUEST_FREEALLBLOBS ? 0 : cursor.RecordSize());
  const TWireBlobRequest blob = TWireBlobRequest::Read(Request(), Code, record);
  if (Code == REQUEST_FREEALLBLOBS) {
    // Handled apart because the steps below need a field number and a record image, which this
    // request does not have.
    cursor.FreeAllBlobs(blob.ForceFree);
    BeginReply();
    EndReply();
    return;
  }
  const uint16_t fieldNum = blob.FieldNum;
  const bool physical = blob.UsePhysicalFields;
  CheckRight(cursor, drRead);
  BeginReply();
  switch (Code) {
    case REQUEST_OPENBLOB: {
      // The image comes from the client, so its BLOB field is settled first. Only then may the
      // cursor follow the handle or block number in it.
      ClientRecordBlob(cursor, fieldNum, record.data(), physical);
      int32_t size = 0;
      cursor.OpenBlob(fieldNum, record.data(), blob.OpenMode, size, {.UsePhysicalFields = physical});
      std::vector<uint8_t> bytes(static_cast<size_t>(size));
      int32_t read = 0;
      // The whole value is read at once from offset 0 and sent with the open, which spares the
      // client a second request. The reply is cut to the bytes really read, should they be fewer
      // than the size given.
      cursor.GetBlob(fieldNum, record.data(), 0, bytes.data(), size, read, physical);
      TWireBlobRequest::PackOpened(Reply(), record, std::span<const uint8_t>(bytes).first(static_cast<size_t>(read)));
      break;
    }
    case REQUEST_FREEBLOB:
      // A handle that is no longer open is passed over and still answered with an empty reply, so
      // freeing a value twice is no error.
      if (cursor.ValidBlobHandle(fieldNum, record.data(), physical))
        cursor.FreeBlob(fieldNum, record.data(), {.UsePhysicalFields = physical});
      break;
    case REQUEST_GETBLOB: {
      // Tested before the buffer is made: a length of -1 would turn into an enormous size in the
      // cast, and one above the message limit could not be sent back anyway.
      if (blob.Length < 0 || blob.Length > Request().Limits().MaxMessageSize) RaiseInvalidRequest();
      ClientRecordBlob(cursor, fieldNum, record.data(), physical);
      std::vector<uint8_t> bytes(static_cast<size_t>(blob.Length));
      int32_t read = 0;
      cursor.GetBlob(fieldNum, record.data(), blob.Offset, bytes.data(), blob.Length, read, physical);
      // Only the bytes read are sent, so a request reaching past the end of the value, say 100
      // bytes where 40 remain, gets the shorter piece with its true length.
      wirestream::PutSized(Reply(), std::span<const uint8_t>(bytes).first(static_cast<size_t>(read)));
      break;
    }
    case REQUEST_PUTBLOB:
      ClientRecordBlob(cursor, fieldNum, record.data(), physical);
      cursor.PutBlob(fieldNum, record.data(), blob.Offset, blob.Bytes.data(), blob.Length, physical);
      // The write works on the server's copy of the record image, including its BLOB field, so the
      // image is returned for the client to take over.
      Reply().Pack(record.data(), cursor.RecordSize());
      break;
    case REQUEST_TRUNCATEBLOB:
      ClientRecordBlob(cursor, fieldNum, record.data(), physical);
      cursor.TruncateBlob(fieldNum, record.data(), blob.Length, physical);
      Reply().Pack(record.data(), cursor.RecordSize());
      break;
    // The size request is the remaining code. It sends no image back, only the number.
    default: {
      ClientRecordBlob(cursor, fieldNum, record.data(), physical);
      int32_t size = 0;
      cursor.GetBlobSize(fieldNum, record.data(), size, physical);
      Reply().PackValue<int32_t>(size);
      break;
    }
  }
  EndReply();
}

// ---- Filters --------------------------------------------------------------------------------

void TServerConnection::Filters(uint16_t Code) {
  TDataCursor& cursor = CursorParam();
  if (Code == REQUEST_ADDEXPRFILTER || Code == REQUEST_ADDCALLBACKFILTER) {
    const TWireAddFilter add = TWireAddFilter::Read(Request(), Code, Client().Version);
    TExpTokenPtr tree;
    if (Code == REQUEST_ADDEXPRFILTER) {
      // An older client's tree comes back in the current numbering.
      UnpackExpression(add.Tree.data(), add.Tree.size(), tree, static_cast<uint32_t>(Client().Version));
      // Unpacking can end without a tree, for instance from empty data, and a filter needs one.
      if (!tree) RaiseInvalidRequest();
    }
    const bool useExisting = add.UseExisting;
    const bool calculateCosts = add.CalculateCosts;
    TFilterHandle handle = 0;
    if (Code == REQUEST_ADDEXPRFILTER) {
      // The filter takes the tree over when it is made; the client's choice
      // of freeing it means nothing on this side.
      handle = cursor.AddFilter(
          nullptr, std::nullopt, tree.get(), nullptr,
          {.FreeTokens = true, .UseExisting = useExisting, .CalculateCosts = calculateCosts});
      (void)tree.release();
    } else {
      // Unlike the reports, this callback stays on the cursor after the request ends. It is called
      // during later requests, whenever a record has to be tested.
      handle = cursor.AddFilter(this, std::nullopt, nullptr, &RelayFilter,
                                {.UseExisting = useExisting, .CalculateCosts = calculateCosts});
    }
    // Adding returns only the handle, so the optimisation level is looked up in the cursor's
    // filter list. It stays olNone if the list has no such handle.
    uint8_t level = olNone;
    for (int32_t i = 0; i < cursor.Filters().Count(); ++i)
      if (cursor.Filters().At(i).Handle() == handle) level = cursor.Filters().At(i).OptimizeLevel();
    BeginReply();
    TWireFilterReply::PackAdded(Reply(), Code, static_cast<int32_t>(handle), level);
    EndReply();
    return;
  }
  // Reached only by drop, activate and deactivate, which can change the records the cursor sees.
  // Their requests carry a position block before the handle; those that add a filter do not.
  PositionParam(cursor);
  const auto handle = static_cast<TFilterHandle>(Request().UnpackValue<int32_t>());
  switch (Code) {
    case REQUEST_DROPFILTER: cursor.DropFilter(handle); break;
    case REQUEST_ACTIVATEFILTER: cursor.ActivateFilter(handle); break;
    default: cursor.DeactivateFilter(handle); break;
  }
  cursor.SetServerSynched(true);
  TKeyBuffer bookmark{};
  const TWireCursorInfo info = CursorInfo(cursor, bookmark);
  BeginReply();
  // The execution time means something only for an activation, so the other two requests pass 0.
  // The code and version let the packer choose the layout this client expects.
  TWireFilterReply::PackChanged(Reply(), Code, Client().Version,
                                Code == REQUEST_ACTIVATEFILTER ? cursor.FilterExecutionTime() : 0, info,
                                {bookmark.data(), cursor.BookmarkSize()});
  EndReply();
}

}  // namespace kelvor
