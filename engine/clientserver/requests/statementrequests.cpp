// The main server's statement requests: a client's SQL statement made on one
// of its databases, prepared, run with the client's parameter values, its
// result saved as a table, and freed; and server procedures. A SELECT's
// result cursor gets a cursor handle of the session, through which the
// client reads it with the cursor requests; it stays the statement's own.
#include <algorithm>
#include <memory>
#include <vector>

#include "foundation/base/scopedrelease.h"
#include "foundation/database/datadirectory.h"
#include "foundation/database/datasession.h"
#include "foundation/database/datatable.h"
#include "foundation/engine/dataengine.h"
#include "foundation/engine/requestcodes.h"
#include "foundation/protocol/databasewire.h"
#include "foundation/protocol/statementwire.h"
#include "foundation/text/stringroutines.h"
#include "expressions/exppack.h"
#include "cursor/facade/datacursor.h"
#include "sql/model/dataquery.h"
#include "sql/model/querytypes.h"
#include "sql/statement/querystatement.h"
#include "clientserver/requests/serverconnection.h"
#include "foundation/database/paramlist.h"
#include "foundation/engine/serverinterface.h"

namespace kelvor {

namespace {

// Serves the statement and procedure request codes by turning each into work on a TQueryStatement
// that the session's handle table owns. RunStatementHandler picks the handler, which resolves its
// handle first, then reads the remaining values in the order they were sent, does the work and
// packs one reply. A client creates a statement, prepares it and then runs it; the kind that
// preparation finds decides which callbacks a run gets and what its reply holds. While a statement
// runs, static relay functions get this connection back from their ClientData pointer and pass the
// engine's questions on to the client.
TServerConnection& StatementConnectionOf(void* ClientData) {
  return *static_cast<TServerConnection*>(ClientData);
}

}  // namespace

// The default branch reads nothing from the request, so a code refused here can still be offered
// to another handler with its values untouched. True only says that a handler ran; a failure
// leaves as an exception or as an error reply.
bool TServerConnection::RunStatementHandler(uint16_t Code) {
  switch (Code) {
    case REQUEST_CREATESTMT: CreateStatement(); return true;
    case REQUEST_PREPARESTMT: PrepareStatement(); return true;
    case REQUEST_EXECUTESTMT: ExecuteStatement(); return true;
    case REQUEST_FREESTMT: FreeStatement(); return true;
    case REQUEST_SAVERESULT: SaveResult(); return true;
    case REQUEST_PROCEDURE: RunProcedure(); return true;
    default: return false;
  }
}

// Takes the next 32-bit value of the request, so a handler has to call it before it reads anything
// that follows the handle.
TQueryStatement& TServerConnection::StatementParam() {
  const auto handle = Request().UnpackValue<int32_t>();
  auto* statement = static_cast<TQueryStatement*>(ServerSession().Handles().Find(THandleKind::Statement, handle));
  // A handle from the peer names a live statement only while one of the
  // session's databases still lists it (a statement outlives a database
  // that went).
  const auto& open = ServerSession().DataSession().DataDirectoryList();
  // The null test comes first, then the search compares addresses against every statement each
  // open database lists. One match in any of the databases is enough.
  const bool live = statement != nullptr && std::any_of(open.begin(), open.end(), [&](const auto& Database) {
    const auto& statements = Database->QueryStatementList();
    return std::find(statements.begin(), statements.end(), static_cast<TDirectoryStatement*>(statement)) !=
           statements.end();
  });
  // This call does not return, so the dereference below is reached only with a listed statement.
  if (!live) RaiseInvalidRequest();
  return *statement;
}

// Searches the statements of all the session's open databases and compares cursor addresses.
// Listed statements that are not a TQueryStatement are skipped by the cast.
bool TServerConnection::IsStatementResult(const TDataCursor& Cursor) {
  for (const auto& database : ServerSession().DataSession().DataDirectoryList())
    for (TDirectoryStatement* listed : database->QueryStatementList())
      if (auto* statement = dynamic_cast<TQueryStatement*>(listed); statement && statement->ResultTable() == &Cursor)
        return true;
  return false;
}

bool TServerConnection::FirstClientUse(TDataCursor& Cursor) {
  // The client keeps one table object per table it reads: it holds the
  // definitions when no other cursor of the client has the table open. The
  // server's own cursors (a statement's source tables) do not count.
  TSessionHandles& handles = ServerSession().Handles();
  for (const auto& database : ServerSession().DataSession().DataDirectoryList())
    for (TDirectoryCursor* listed : database->DataCursorList()) {
      // The cast gives null for a listed cursor of another class. Such entries, the cursor asked
      // about and closed cursors say nothing about what the client already holds.
      auto* cursor = dynamic_cast<TDataCursor*>(listed);
      if (cursor == nullptr || cursor == &Cursor || !cursor->IsOpen()) continue;
      // The handle table tells the client's cursors from the server's own. With the same table
      // open in a cursor that has a handle, the answer is false; with it open only in a cursor
      // without one, the search goes on and may end in true.
      if (cursor->DataTable() == Cursor.DataTable() && handles.Contains(THandleKind::Cursor, cursor)) return false;
    }
  return true;
}

void TServerConnection::CreateStatement() {
  TDataDirectory& database = DatabaseParam();
  // The session owns the statement from here; the handle names it.
  TSessionHandles& handles = ServerSession().Handles();
  auto statement = std::make_unique<TQueryStatement>(database);
  TQueryStatement* made = statement.get();
  // Ownership moves into the handle table here and the unique_ptr is left empty, which is why the
  // plain pointer was taken beforehand for the undo below.
  const int32_t handle = handles.Adopt(THandleKind::Statement, std::move(statement), &database);
  // If building the reply throws, the client never learns the handle and could not free the
  // statement. The undo then removes it again; Done, after the reply is complete, switches the
  // undo off.
  TUndoOnError forget([&] { handles.Forget(THandleKind::Statement, made); });
  BeginReply();
  Reply().PackValue<int32_t>(handle);
  EndReply();
  forget.Done();
}

// The rights go onto the database object the result belongs to, which for a copied result is not
// the one the statement was made on. Both preparation and execution call this before they describe
// the cursor to the client.
void TServerConnection::SetResultRights(TDataCursor& Result) {
  TDataDirectory& database = Result.DataDirectory();
  // A copied result and the in-memory database are the session's own.
  if (database.InMemory() || IsMemoryDatabaseName(database.Name()))
    database.SetServerRights(TConfiguration::GetAdminRights());
  else
    database.SetServerRights(Core().Configuration().GetDatabaseRights(SessionUserName(), database.Name()));
}

// Fields and Expressions grow together, one entry each per field, so that an index means the same
// field in both. A stored field gets an empty expression; a computed one gets its expression
// packed for the client's version.
void TServerConnection::PackResultFields(TDataCursor& Cursor) {
  // The version is brought into the unsigned range before the cast: a negative one becomes 0
  // instead of wrapping to a huge number.
  const uint32_t peer = static_cast<uint32_t>(std::clamp<int64_t>(Client().Version, 0, UINT32_MAX));
  TWireResultFields result;
  // Field positions count from 1, so three fields are visited as 1, 2 and 3.
  for (uint16_t position = 1; position <= Cursor.FieldCount(); ++position) {
    const TFieldDefinition& definition = result.Fields.emplace_back(Cursor.GetFieldDefinitionByPos(position));
    std::vector<uint8_t>& expression = result.Expressions.emplace_back();
    if (definition.ExpressionField != 0) expression = PackExpression(Cursor.FieldExpression(position), peer);
  }
  result.Pack(Reply());
}

// The request is read outside the try block, so a bad handle or a broken layout leaves as an
// exception. What fails later, from preparation to packing, becomes an error reply built with the
// SQL text.
void TServerConnection::PrepareStatement() {
  TQueryStatement& statement = StatementParam();
  const TWirePrepare prepare = TWirePrepare::Read(Request(), Client().Version);
  try {
    // The cursor of the last preparation's result goes with it.
    if (TDataCursor* old = statement.ResultTable()) ServerSession().Handles().Forget(THandleKind::Cursor, old);
    // Both settings have to be in place before the preparation below, which builds the result they
    // apply to.
    statement.SetWantLiveResult(prepare.WantLiveResult);
    statement.SetMaxNumOfRows(prepare.MaxNumOfRows);
    statement.PrepareStatement(prepare.SQL, prepare.LineOffset, prepare.ColumnOffset);
    BeginReply();
    TWirePrepared{.StatementType = static_cast<uint8_t>(statement.StatementType()),
                  .IsLiveResult = statement.IsLiveResult(),
                  .InPlaceResult = statement.InPlaceResult(),
                  .SelectAllColumns = statement.SelectAllColumns(),
                  .ParametersCount = statement.ParametersCount()}
        .Pack(Reply(), Client().Version);
    // Without a result cursor the reply ends after the table name, and no cursor handle is given
    // out.
    if (statement.StatementType() != qtSelect) {
      TWirePreparedTable{.TableName = statement.TableName()}.Pack(Reply(), Client().Version);
      EndReply();
      return;
    }
    TDataCursor* result = statement.ResultTable();
    // Raised inside the try block, so the client gets this as an error reply in place of the one
    // already begun.
    if (result == nullptr || !result->IsOpen()) RaiseInvalidRequest();
    SetResultRights(*result);
    TSessionHandles& handles = ServerSession().Handles();
    // A result that is not live is a table of its own whose definitions the client cannot have
    // yet, so they are sent. For a live result they go along only when no other client cursor has
    // that table open.
    const bool firstUse = !statement.IsLiveResult() || FirstClientUse(*result);
    const int32_t handle = handles.HandleOf(THandleKind::Cursor, result);
    // A live result reads a real table, so the client is told which database holds it, by name and
    // by handle, ahead of the cursor's own values.
    if (statement.IsLiveResult()) {
      TDataDirectory& database = result->DataDirectory();
      TWireResultDatabase{.Name = database.Name(), .Handle = handles.HandleOf(THandleKind::Database, &database)}
          .Pack(Reply(), Client().Version);
    }
    // The parts are packed in a fixed order: the database (live only), this block, the table
    // information (first use only), the cursor information, the index position and the field list.
    // The optional parts follow from flags sent earlier or from what the client has open.
    TWireResultCursor{.Handle = handle,
                      .TableName = result->TableName(),
                      .Exclusive = result->Exclusive(),
                      .Temporary = result->Temporary(),
                      .ResultSet = result->ResultSet(),
                      .SourceTable = result->SourceTable()}
        .Pack(Reply());
    if (firstUse) PackTableInfo(*result);
    PackCursorInfo(*result);
    Reply().PackValue<uint8_t>(result->IndexPos());
    // When all columns are selected the result's fields are those of the table, so the list is
    // needed only for a live result with chosen columns.
    if (statement.IsLiveResult() && !statement.SelectAllColumns()) PackResultFields(*result);
    EndReply();
  } catch (const std::exception& e) {
    BuildErrorReply(e, prepare.SQL);
  }
}

// ---- Execution and its reports ------------------------------------------------------------

void TServerConnection::RelayAbortProgress(void* ClientData, uint16_t PercentDone, bool& Abort) {
  TRemoteCallback message;
  message.Type = ctAbortProgress;
  message.PercentDone = PercentDone;
  // The engine's present answer travels with the question, and the client's reply then replaces
  // it: any value but 0 stops the run.
  message.Abort = Abort;
  Abort = StatementConnectionOf(ClientData).SendCallback(message).Value != 0;
}

// The kinds are tested as ranges, so this depends on the order of the qt constants: a kind added
// inside a range takes that group's callbacks, and one outside all of them gets none. Within its
// group a report not asked for is set to null, not skipped. An ALTER TABLE with Progress false and
// DataLost true thus has only the data-lost callback.
void TServerConnection::InstallStatementReports(TQueryStatement& Statement, const TRelayedReports& Reports) {
  const uint8_t kind = Statement.StatementType();
  if (kind >= qtSelect && kind <= qtDelete) {
    Statement.SetAbortProgressCallback(this, Reports.Progress ? &RelayAbortProgress : nullptr);
  } else if (kind == qtAlterTable || kind == qtCreateIndex) {
    Statement.SetProgressCallback(this, Reports.Progress ? &RelayProgress : nullptr);
    Statement.SetDataLostCallback(this, Reports.DataLost ? &RelayDataLost : nullptr);
  } else if (kind >= qtOptimizeTable && kind <= qtImportTable) {
    Statement.SetProgressCallback(this, Reports.Progress ? &RelayProgress : nullptr);
  } else if (kind >= qtVerifyTable && kind <= qtUpgradeTable) {
    Statement.SetSteppedProgressCallback(this, Reports.Progress ? &RelaySteppedProgress : nullptr);
    Statement.SetLogCallback(this, Reports.Log ? &RelayLog : nullptr);
  }
}

namespace {

// Switches a statement's callbacks off again when its run ends.
class TReportsOff {
 public:
  explicit TReportsOff(TQueryStatement& Statement) : FStatement(Statement) {}
  // Clears all five kinds whatever was installed, and runs when an exception ends the work too.
  // The statement lives on after the request and must not keep calling a relay nobody asked for in
  // a later run.
  ~TReportsOff() {
    FStatement.SetAbortProgressCallback(nullptr, nullptr);
    FStatement.SetProgressCallback(nullptr, nullptr);
    FStatement.SetSteppedProgressCallback(nullptr, nullptr);
    FStatement.SetDataLostCallback(nullptr, nullptr);
    FStatement.SetLogCallback(nullptr, nullptr);
  }
  // A copy's destructor would take the callbacks off while the original's run was still going on.
  TReportsOff(const TReportsOff&) = delete;
  TReportsOff& operator=(const TReportsOff&) = delete;

 private:
  TQueryStatement& FStatement;
};

}  // namespace

void TServerConnection::ExecuteStatement() {
  TQueryStatement& statement = StatementParam();
  TWireParamList params;
  params.Unpack(Request());
  // The flags follow the parameters in the request, so the list above has to be unpacked
  // completely before they are read.
  const TWireExecuteFlags flags = TWireExecuteFlags::Read(Request(), Client().Version);
  const bool generatePlan = flags.GeneratePlan;
  const bool progress = flags.SendProgress;
  const bool dataLost = flags.SendDataLost;
  const bool log = flags.SendLog;
  // These are pointers, not copies, so params has to stay alive and unchanged until the run has
  // ended.
  const std::vector<const TFieldDefinition*> definitions = params.DefinitionPointers();
  TDataCursor* result = nullptr;
  AnsiString plan;
  {
    // The client's choice of reports for this run, by the statement's kind.
    const TReportsOff off(statement);
    // The guard is made before the callbacks are installed, so a failure at any later point in
    // this block still takes them off. The block ends before the reply is built.
    InstallStatementReports(statement, {.Progress = progress, .DataLost = dataLost, .Log = log});
    statement.ExecuteStatement(result, params.Count(), definitions, params.Buffer(), plan,
                               {.GeneratePlan = generatePlan,
                                .SendProgress = progress,
                                .SendDataLost = dataLost,
                                .SendLog = log,
                                .StoreRowHashes = true});
  }
  // Begun only after the run, so a statement that fails leaves no partly filled reply.
  BeginReply();
  TWireExecuted{.ExecutionTime = statement.ExecutionTime(), .RowsAffected = statement.RowsAffected(), .Plan = plan}
      .Pack(Reply(), flags.WithPlan(Client().Version));
  if (statement.StatementType() == qtSelect && result != nullptr) {
    // Looked up again at each run, so the result works under the rights the configuration gives
    // now and not those of its preparation.
    SetResultRights(*result);
    PackCursorInfo(*result);
  } else if (statement.StatementType() == qtStartTransaction) {
    const TDataQuery* query = statement.DataQuery();
    // A transaction that names no tables, or a statement without a parsed query, packs an empty
    // list, so this part of the reply is present either way.
    wiretransaction::PackTables(Reply(), Client().Version,
                                query != nullptr && query->Parsed.TransactionTables ? *query->Parsed.TransactionTables
                                                                                    : std::vector<AnsiString>{});
  }
  EndReply();
}

void TServerConnection::FreeStatement() {
  TQueryStatement& statement = StatementParam();
  TSessionHandles& handles = ServerSession().Handles();
  // The result's handle goes first, while the statement can still name its cursor. Afterwards the
  // handle would refer to a cursor that went with its statement.
  if (TDataCursor* result = statement.ResultTable()) handles.Forget(THandleKind::Cursor, result);
  handles.Forget(THandleKind::Statement, &statement);  // frees it
  BeginReply();
  EndReply();
}

void TServerConnection::SaveResult() {
  TQueryStatement& statement = StatementParam();
  const TWireSaveResult save = TWireSaveResult::Read(Request());
  ServerSession().DataSession().DoCheckRights(statement.DataDirectory(), drCreate);
  // Made after the rights check and before the callback is set, so the callback is gone again
  // whether the save succeeds or throws.
  const TReportsOff off(statement);
  statement.SetProgressCallback(this, save.SendProgress ? &RelayProgress : nullptr);
  statement.SaveResultToTable(save.DatabaseName, save.TableName, save.SendProgress);
  BeginReply();
  EndReply();
}

void TServerConnection::RunProcedure() {
  const AnsiString name = Request().UnpackString();
  // The user's right to the procedure is settled before its parameters are unpacked. A refusal
  // names both the procedure and the user.
  if (!Core().Configuration().CheckForProcedure(SessionUserName(), name))
    Core().Engine().RaiseError(KELVOR_REMOTENOPROC,
                               TErrorContext().WithProcedure(name).WithUser(SessionUserName()));
  TWireParamList params;
  params.Unpack(Request());
  TWireParamList result;
  // Without a procedure hook the result list stays empty, and the client gets a normal reply with
  // no values.
  if (Core().Hooks().Procedure) {
    // The host's engine calls on the session run as its own, not as the server's.
    TDataSession& session = ServerSession().DataSession();
    const TInsideEngineScope inside(session);
    Core().Hooks().Procedure(session, name, params, result);
  }
  BeginReply();
  result.Pack(Reply());
  EndReply();
}

}  // namespace kelvor
