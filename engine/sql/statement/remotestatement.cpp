// The statement object's remote road: the server makes a statement of its
// own (request 790), prepares it (800), runs it (810), saves its result (830)
// and frees it (820). A SELECT's result stays on the server; this side reads
// it through a remote cursor on the server's result cursor, in a database
// object of this session opened without a request ("Remote_Query" for a
// copied result, the result's own database for a live one).
//
// Request 810 carries the parameters as a parameter list (paramlist.h): a
// BLOB area's reference travels as the BLOB's slot, never as an address of
// this process.

#include <utility>

#include "cursor/facade/remote/remotecursor.h"
#include "foundation/database/datasession.h"
#include "foundation/database/paramlist.h"
#include "foundation/engine/dataengine.h"
#include "foundation/engine/errors.h"
#include "foundation/engine/requestcodes.h"
#include "foundation/protocol/databasewire.h"
#include "foundation/protocol/statementwire.h"
#include "sql/model/querytypes.h"
#include "sql/statement/querystatement.h"

namespace kelvor {

void TQueryStatement::RemoteCreate() {
  TRemoteRequest request(DataSession(), REQUEST_CREATESTMT);
  request.Put(FDataDirectory.RemoteID()).Exchange(this);
  FRemoteID = request.Get<int32_t>();
}

void TQueryStatement::CloseRemoteResult() noexcept {
  try {
    FRemoteResultTable.reset();
  } catch (...) {
  }
  if (FRemoteResultDataDirectory != nullptr) {
    try {
      DataSession().CloseDataDirectory(FRemoteResultDataDirectory, true);
    } catch (...) {
    }
  }
  FRemoteResultDataDirectory = nullptr;
  FRemoteResultDataDirectoryName.clear();
}

void TQueryStatement::RemoteFree() noexcept {
  if (FRemoteID == 0) return;
  // Freeing never fails for the caller: a free lost with the connection goes
  // before the session's next request. What this side holds of the result
  // goes either way.
  ReleaseRemoteObject(DataSession(), REQUEST_FREESTMT, FRemoteID);
  FRemoteID = 0;
  CloseRemoteResult();
}

void TQueryStatement::RemotePrepare(std::string_view SQLText, int32_t SQLLineOffset, int32_t SQLColumnOffset) {
  FPrepared = false;
  FStatementType = 0;
  FParametersCount = 0;
  FTableName.clear();
  FIsLiveResult = FInPlaceResult = FSelectAllColumns = false;
  const int64_t version = RemoteEngineVersion();
  TRemoteRequest request(DataSession(), REQUEST_PREPARESTMT);
  request.Put(FRemoteID);
  TWirePrepare{.SQL = AnsiString(SQLText),
               .WantLiveResult = FWantLiveResult,
               .MaxNumOfRows = FMaxNumOfRows,
               .LineOffset = SQLLineOffset,
               .ColumnOffset = SQLColumnOffset}
      .Pack(request, version);
  request.Exchange(this);
  const TWirePrepared prepared = TWirePrepared::Read(request, version);
  const uint8_t kind = prepared.StatementType;
  FIsLiveResult = prepared.IsLiveResult;
  FInPlaceResult = prepared.InPlaceResult;
  FSelectAllColumns = prepared.SelectAllColumns;
  FParametersCount = prepared.ParametersCount;
  if (kind != qtSelect) {
    FTableName = TWirePreparedTable::Read(request, version).TableName;
    FStatementType = kind;
    FPrepared = true;
    return;
  }
  // The result of the last preparation goes; the new one is described next.
  CloseRemoteResult();
  TDataSession& session = DataSession();
  const TWireResultDatabase database =
      FIsLiveResult ? TWireResultDatabase::Read(request, version) : TWireResultDatabase{.Name = "Remote_Query"};
  FRemoteResultDataDirectoryName = database.Name;
  FRemoteResultDataDirectory =
      &session.OpenDataDirectory(FRemoteResultDataDirectoryName, AnsiString(), {.NoRemoteCall = true});
  // An older server sends no handle (0); one this side knows stays.
  if (database.Handle != 0 && FRemoteResultDataDirectory->RemoteID() == 0)
    FRemoteResultDataDirectory->SetRemoteID(database.Handle);
  auto cursor = std::make_unique<TRemoteCursor>(*FRemoteResultDataDirectory, TRemoteCursor::TStatementResult{});
  TRemoteCursor& result = *cursor;
  FRemoteResultTable = std::move(cursor);
  result.OpenResult(request);
  if (FIsLiveResult) {
    if (FSelectAllColumns)
      result.SetDefaultFieldMapping();
    else
      result.ReadResultFields(request);
  }
  FStatementType = kind;
  FPrepared = true;
}

void TQueryStatement::RemoteExecute(TDataCursor*& ResultSet, uint16_t ParamCount,
                                    std::span<const TFieldDefinition* const> ParamDefinitions,
                                    const uint8_t* ParamBuffer, AnsiString& Plan,
                                    const TExecuteOptions& Options) {
  // The value areas, checked before anything is sent.
  if (const AnsiString problem = CheckParameterBlock(ParamCount, ParamDefinitions, ParamBuffer); !problem.empty())
    ExecuteError(problem);

  const int64_t version = RemoteEngineVersion();
  FGeneratePlan = Options.GeneratePlan;
  FAborted = false;
  TRemoteRequest request(DataSession(), REQUEST_EXECUTESTMT);
  request.Put(FRemoteID);
  PackParameterBlock(request, ParamCount, ParamDefinitions, ParamBuffer);
  const TWireExecuteFlags flags{.GeneratePlan = Options.GeneratePlan,
                                .SendProgress = Options.SendProgress,
                                .SendDataLost = Options.SendDataLost,
                                .SendLog = Options.SendLog};
  flags.Pack(request, version);
  request.Exchange(this);
  const bool withPlan = flags.WithPlan(version);
  TWireExecuted executed = TWireExecuted::Read(request, withPlan);
  FExecutionTime = executed.ExecutionTime;
  FRowsAffected = executed.RowsAffected;
  if (withPlan) Plan = std::move(executed.Plan);
  switch (FStatementType) {
    case qtSelect:
      if (auto* result = dynamic_cast<TRemoteCursor*>(FRemoteResultTable.get())) {
        result->RefreshResult(request);
        ResultSet = result;
      }
      break;
    case qtStartTransaction: {
      const std::vector<AnsiString> tables = wiretransaction::ReadTables(request, version);
      // The server's transaction, mirrored in this side's database object.
      if (!FDataDirectory.InTransaction()) FDataDirectory.StartTransaction(true, tables);
      break;
    }
    case qtRollback:
      if (FDataDirectory.InTransaction()) FDataDirectory.RollbackTransaction(true);
      break;
    case qtCommit:
      if (FDataDirectory.InTransaction()) FDataDirectory.CommitTransaction({.NoRemoteCall = true});
      break;
    default:
      break;
  }
}

void TQueryStatement::RemoteSaveResult(const AnsiString& NewDataDirectoryName, const AnsiString& NewTableName,
                                       bool SendProgress) {
  TRemoteRequest request(DataSession(), REQUEST_SAVERESULT);
  request.Put(FRemoteID);
  TWireSaveResult{.DatabaseName = NewDataDirectoryName, .TableName = NewTableName, .SendProgress = SendProgress}
      .Pack(request);
  request.Exchange(this);
}

TRemoteCallbackAnswer TQueryStatement::ServeCallback(const TRemoteCallback& Callback) {
  TRemoteCallbackAnswer answer;
  switch (Callback.Type) {
    case ctProgress:
      if (FCallbacks.Progress != nullptr) FCallbacks.Progress(FCallbacks.ProgressClientData, Callback.PercentDone);
      break;
    case ctAbortProgress: {
      bool abort = Callback.Abort;
      if (FCallbacks.AbortProgress != nullptr)
        FCallbacks.AbortProgress(FCallbacks.AbortProgressClientData, Callback.PercentDone, abort);
      answer.Value = abort ? 1 : 0;
      break;
    }
    case ctSteppedProgress:
      if (FCallbacks.SteppedProgress != nullptr)
        FCallbacks.SteppedProgress(FCallbacks.SteppedProgressClientData, Callback.Text, Callback.PercentDone);
      break;
    case ctLog:
      if (FCallbacks.Log != nullptr) FCallbacks.Log(FCallbacks.LogClientData, Callback.Text);
      break;
    case ctDataLost: {
      bool proceed = Callback.Continue;
      bool stopAsking = Callback.StopAsking;
      if (FCallbacks.DataLost != nullptr)
        FCallbacks.DataLost(FCallbacks.DataLostClientData, Callback.Cause, Callback.Text, proceed, stopAsking);
      answer.Value = proceed ? 1 : 0;
      answer.StopAsking = stopAsking ? 1 : 0;
      break;
    }
    default:
      break;
  }
  return answer;
}

}  // namespace kelvor
