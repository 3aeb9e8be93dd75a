// The statement object: its life on its database, preparation (parse, then
// the preparation of the query model) and the parameter values of the ?
// markers. Each operation turns to the remote road (remotestatement.cpp) on
// a remote session.
#include "sql/statement/querystatement.h"

#include <cstring>

#include "cursor/facade/datacursor.h"
#include "expressions/evalcast.h"
#include "expressions/exprparser.h"
#include "expressions/expverify.h"
#include "expressions/functioncatalog.h"
#include "foundation/base/fieldtypes.h"
#include "foundation/base/scopedrelease.h"
#include "foundation/database/datasession.h"
#include "foundation/engine/dataengine.h"
#include "foundation/engine/errors.h"
#include "sql/model/dataquery.h"
#include "sql/model/resultcursor.h"
#include "sql/statement/keptparses.h"

namespace kelvor {

TQueryStatement::TQueryStatement(TDataDirectory& Owner) : FDataDirectory(Owner) {
  if (IsRemote())
    RemoteCreate();
  else
    FFunctionCatalog = std::make_unique<TEngineFunctionCatalog>(FDataDirectory.DataEngine());
  FDataDirectory.AddQueryStatement(this);
}

TQueryStatement::~TQueryStatement() {
  if (!FDataDirectoryGone) FDataDirectory.RemoveQueryStatement(this);
  Reset();
}

void TQueryStatement::DataDirectoryClosed() noexcept {
  Reset();
  FDataDirectoryGone = true;
}

void TQueryStatement::Reset() noexcept {
  RemoteFree();
  // The query's trees hold the parameter nodes: the list goes first.
  FConstantParameters.clear();
  FDataQuery.reset();
  FExpressionParser.reset();
  FExpressionVerifier.reset();
  FPlan.clear();
  FReset = true;
}

void TQueryStatement::CheckCallbacks(void* NewClientData) {
  if (FCallbacks.AbortProgress != nullptr) FCallbacks.AbortProgressClientData = NewClientData;
  if (FCallbacks.Progress != nullptr) FCallbacks.ProgressClientData = NewClientData;
  if (FCallbacks.SteppedProgress != nullptr) FCallbacks.SteppedProgressClientData = NewClientData;
  if (FCallbacks.DataLost != nullptr) FCallbacks.DataLostClientData = NewClientData;
  if (FCallbacks.Log != nullptr) FCallbacks.LogClientData = NewClientData;
}

void TQueryStatement::SetAbortProgressCallback(void* ClientData, pAbortProgressCallback Callback) {
  FCallbacks.AbortProgressClientData = ClientData;
  FCallbacks.AbortProgress = Callback;
}

void TQueryStatement::SetProgressCallback(void* ClientData, pProgressCallback Callback) {
  FCallbacks.ProgressClientData = ClientData;
  FCallbacks.Progress = Callback;
}

void TQueryStatement::SetSteppedProgressCallback(void* ClientData, pSteppedProgressCallback Callback) {
  FCallbacks.SteppedProgressClientData = ClientData;
  FCallbacks.SteppedProgress = Callback;
}

void TQueryStatement::SetDataLostCallback(void* ClientData, pDataLostCallback Callback) {
  FCallbacks.DataLostClientData = ClientData;
  FCallbacks.DataLost = Callback;
}

void TQueryStatement::SetLogCallback(void* ClientData, pLogCallback Callback) {
  FCallbacks.LogClientData = ClientData;
  FCallbacks.Log = Callback;
}

// ---- Properties ------------------------------------------------------------------------------

TDataSession& TQueryStatement::DataSession() const { return FDataDirectory.DataSession(); }
// Of its database's kind, as the database's cursors are: the session may have
// changed kind since the database was made.
bool TQueryStatement::IsRemote() const { return FDataDirectory.IsRemote(); }
bool TQueryStatement::IsEncrypted() const { return DataSession().IsEncrypted(); }
bool TQueryStatement::Connected() const { return DataSession().Connected(); }
uint16_t TQueryStatement::ProgressPercent() const { return DataSession().ProgressPercent(); }
int64_t TQueryStatement::RemoteEngineVersion() const { return DataSession().RemoteEngineVersion(); }

void TQueryStatement::SetMaxNumOfRows(int32_t Value) {
  if (Value == FMaxNumOfRows) return;
  FMaxNumOfRows = Value;
  if (FDataQuery) FDataQuery->MaxNumOfRows = Value;
}

void TQueryStatement::ExecuteError(const AnsiString& ErrorMessage) const {
  FDataDirectory.DataEngine().RaiseError(
      KELVOR_SQLEXEC, TErrorContext().WithMessage(ErrorMessage).WithDatabase(ProperDataDirectoryName()));
}

void TQueryStatement::CheckNotReset() const {
  if (FReset) ExecuteError("The statement has been reset and can only be freed");
}

// ---- Preparation ---------------------------------------------------------------------------------

void TQueryStatement::SetErrorContexts() {
  const AnsiString database = ProperDataDirectoryName();
  for (TExpressionErrorSettings* settings :
       {static_cast<TExpressionErrorSettings*>(FExpressionParser.get()),
        static_cast<TExpressionErrorSettings*>(FExpressionVerifier.get())}) {
    settings->SetErrorCode(KELVOR_SQLPARSE);
    settings->SetErrorDBName(database);
    settings->SetErrorTableName("");
    settings->SetErrorContext("SQL statement");
  }
}

void TQueryStatement::PrepareStatement(std::string_view SQLText, int32_t SQLLineOffset,
                                       int32_t SQLColumnOffset) {
  if (IsRemote()) {
    CheckNotReset();
    RemotePrepare(SQLText, SQLLineOffset, SQLColumnOffset);
    return;
  }
  ParseStatement(SQLText, SQLLineOffset, SQLColumnOffset);
  TDataQuery& query = *FDataQuery;
  const uint8_t kind = query.Parsed.QueryType;
  FStatementType = 0;  // until the preparation succeeds
  query.PrepareQuery();
  FIsLiveResult = query.Prepared.LiveResult;
  FInPlaceResult = query.Prepared.InPlaceResult;
  FSelectAllColumns = query.Parsed.SelectAllColumns;
  FParametersCount = static_cast<int32_t>(FConstantParameters.size());
  if (kind >= qtInsert && kind <= qtDelete) {
    FTableName = query.MasterSourceTable()->TableName();
  } else if (kind >= qtCreateTable && kind <= qtDropIndex && query.ResultTable() != nullptr) {
    // The table as the cursor the statement works on names it (no folder, no extension).
    FTableName = query.ResultTable()->TableName();
  }
  FStatementType = kind;
  FPrepared = true;
}

void TQueryStatement::ParseStatement(std::string_view SQLText, int32_t SQLLineOffset,
                                     int32_t SQLColumnOffset) {
  CheckNotReset();
  if (IsRemote()) DataSession().RaiseRemoteUnavailable();
  // A statement prepares one text: a new preparation starts from a new model.
  FPrepared = false;
  FStatementType = 0;
  FParametersCount = 0;
  FTableName.clear();
  FIsLiveResult = FInPlaceResult = FSelectAllColumns = false;
  FConstantParameters.clear();
  FDataQuery.reset();
  FExpressionParser.reset(TRecycledBlock<TExpressionParser>::Make(this));
  FExpressionParser->SetStatement(this);
  FExpressionParser->SetCustomFunctions(FFunctionCatalog.get());
  FExpressionVerifier.reset(TRecycledBlock<TExpressionVerifier>::Make(this));
  FDataQuery.reset(TRecycledBlock<TDataQuery>::Make(*this));
  FPlan.clear();
  SetErrorContexts();

  TDataQuery& query = *FDataQuery;
  FExpressionParser->SetObjectContext(&query);
  TDataEngine& engine = FDataDirectory.DataEngine();
  const TKeptParseKey key{SQLText, SQLLineOffset, SQLColumnOffset, engine.Hooks().FunctionsStamp(),
                          engine.DataExtension()};
  TKeptParses& keptParses = TKeptParses::Of(FDataDirectory);
  {
    // Nodes of the trees given up on the way may be on the list.
    TUndoOnError forget([&] { FConstantParameters.clear(); });
    if (const TKeptParse* kept = keptParses.Find(key)) {
      kept->CopyTo(query, FConstantParameters);
      FExpressionParser->SetErrorContext(kept->ParserContext());
      FExpressionVerifier->SetErrorContext(kept->VerifierContext());
    } else {
      FExpressionParser->SetExpression(SQLText, SQLLineOffset + 1, SQLColumnOffset + 1);
      FExpressionParser->NextToken();
      query.ParseQuery(nullptr);
      KeepParse(keptParses, key);
    }
    forget.Done();
  }

  const uint8_t kind = query.Parsed.QueryType;
  if (kind == qtSelect) {
    query.WantLiveResult = FWantLiveResult;
    query.MaxNumOfRows = FMaxNumOfRows;
  } else {
    query.WantLiveResult = true;
    query.MaxNumOfRows = -1;
  }
  FSelectAllColumns = query.Parsed.SelectAllColumns;
  FParametersCount = static_cast<int32_t>(FConstantParameters.size());
  FStatementType = kind;
}

void TQueryStatement::KeepParse(TKeptParses& KeptParses, const TKeptParseKey& Key) noexcept {
  // Keeping only saves later parses: a copy that fails leaves nothing kept
  // and the statement as it is.
  try {
    KeptParses.Keep(FDataDirectory, Key, *FDataQuery, FConstantParameters, FExpressionParser->ErrorContext(),
                    FExpressionVerifier->ErrorContext());
  } catch (...) {
  }
}

// ---- Execution ---------------------------------------------------------------------------------------

void TQueryStatement::ExecuteStatement(TDataCursor*& ResultSet, uint16_t ParamCount,
                                       std::span<const TFieldDefinition* const> ParamDefinitions,
                                       const uint8_t* ParamBuffer, AnsiString& Plan,
                                       const TExecuteOptions& Options) {
  ResultSet = nullptr;
  Plan.clear();
  CheckNotReset();
  if (!FPrepared) ExecuteError("The statement has not been prepared");
  if (IsRemote()) {
    RemoteExecute(ResultSet, ParamCount, ParamDefinitions, ParamBuffer, Plan, Options);
    return;
  }
  FGeneratePlan = Options.GeneratePlan;
  FStoreRowHashes = Options.StoreRowHashes;
  FRowsAsRead = Options.RowsAsRead;
  FPlan.clear();
  // A new run: the rows the last one left to make are not made.
  if (FDataQuery != nullptr) FDataQuery->Run.SetRowSupply(nullptr);
  if (ParamCount > 0) SetStatementParameters(ParamCount, ParamDefinitions, ParamBuffer);
  TDataQuery& query = *FDataQuery;
  FAborted = false;
  FRowsAffected = 0;
  FMadeAsRead = false;
  {
    // A failed change keeps the rows of its interim commits: they count.
    TUndoOnError count([&] { FRowsAffected = query.Run.RowsAffected; });
    FAborted = !query.ExecuteQuery(ResultSet);
    count.Done();
  }
  FExecutionTime = query.Run.ExecutionTime;
  FRowsAffected = query.Run.RowsAffected;
  FMadeAsRead = RowsPending(ResultSet);
  if (!Options.GeneratePlan) return;
  for (size_t line = 0; line < FPlan.size(); ++line) {
    if (line > 0) Plan += "\r\n";
    Plan += FPlan[line];
  }
}

void TQueryStatement::SaveResultToTable(const AnsiString& NewDataDirectoryName,
                                        const AnsiString& NewTableName, bool SendProgress) {
  CheckNotReset();
  if (IsRemote()) {
    RemoteSaveResult(NewDataDirectoryName, NewTableName, SendProgress);
    return;
  }
  if (FDataQuery) FDataQuery->SaveResultToTable(NewDataDirectoryName, NewTableName, false);
}

TDataQuery* TQueryStatement::DataQuery() const {
  if (FDataQuery) FDataQuery->Run.ResultEmptied = false;
  return FDataQuery.get();
}

TDataCursor* TQueryStatement::ResultTable() const {
  if (IsRemote()) return FRemoteResultTable.get();
  if (!FDataQuery) return nullptr;
  // The caller may write to the table before the next run: that run empties it.
  FDataQuery->Run.ResultEmptied = false;
  return FDataQuery->ResultTable();
}

int32_t TQueryStatement::RowsAffected() const {
  if (!FMadeAsRead || FDataQuery == nullptr) return FRowsAffected;
  const TDataQuery& query = *FDataQuery;
  // The rows still to come are made to be counted: the supply counts every
  // row it made into the run's RowsAffected as it finishes.
  TDataCursor* result = query.ResultTable();
  if (RowsPending(result)) result->RecordCount();
  return query.Run.RowsAffected;
}

int32_t TQueryStatement::LocaleID() const {
  TDataCursor* result = FStatementType == qtSelect ? ResultTable() : nullptr;
  return result != nullptr ? result->LocaleID() : 0;
}

// ---- The grammar's side --------------------------------------------------------------------------

void TQueryStatement::AddConstantParameter(TExpToken* Parameter) { FConstantParameters.push_back(Parameter); }

void* TQueryStatement::CreateSubQuery(void* CallingQuery) {
  auto subQuery = std::make_unique<TDataQuery>(*this);
  TDataQuery* query = subQuery.get();
  query->Parsed.SubSelectType = stSubSelect;
  query->WantLiveResult = true;
  static_cast<TDataQuery*>(CallingQuery)->AddSubQuery(std::move(subQuery));
  return query;
}

AnsiString TQueryStatement::ParseSubQuery(void* SubQuery, void* CallingQuery, TExpressionParser&) {
  TDataQuery& query = *static_cast<TDataQuery*>(SubQuery);
  query.ParseQuery(static_cast<TDataQuery*>(CallingQuery));
  return query.Parsed.StatementText;
}

// ---- Parameters -------------------------------------------------------------------------------------

uint16_t TQueryStatement::SetStatementParameters(uint16_t ParamCount,
                                                 std::span<const TFieldDefinition* const> ParamDefinitions,
                                                 const uint8_t* ParamBuffer) {
  // The rows the last result still lacks are made with the values they
  // were asked with.
  if (FDataQuery != nullptr && RowsPending(FDataQuery->ResultTable())) {
    FDataQuery->ResultTable()->RecordCount();
  }
  const size_t count = std::min<size_t>({ParamCount, ParamDefinitions.size(), FConstantParameters.size()});
  for (size_t index = 0; index < count; ++index) {
    const TFieldDefinition& definition = *ParamDefinitions[index];
    TExpToken& parameter = *FConstantParameters[index];
    const uint8_t* slot = ParamBuffer + definition.Offset;
    parameter.DataType = definition.DataType;
    parameter.SubType = definition.SubType;
    parameter.IsNull = slot[0] == 0;
    if (definition.DataType != fldBlob) {
      parameter.DataDecimals = definition.DataDecimals;
      parameter.SetDataSize(definition.DataSize);
      std::memcpy(parameter.Value(), slot + 1, definition.DataSize);
      continue;
    }
    // A BLOB value: its length and the address of its bytes.
    int32_t length = 0;
    const uint8_t* bytes = nullptr;
    std::memcpy(&length, slot + 1, sizeof(length));
    std::memcpy(&bytes, slot + 1 + sizeof(length), sizeof(bytes));
    if (length < 0 || length == INT32_MAX || (length > 0 && bytes == nullptr)) {
      ExecuteError("Invalid BLOB value for parameter " + std::to_string(index + 1));
    }
    const bool memo = definition.SubType == fstMemo;
    parameter.DataDecimals = 0;
    // A memo keeps room for its closing zero byte.
    parameter.SetDataSize(memo ? length + 1 : length);
    if (length > 0) std::memcpy(parameter.Value(), bytes, static_cast<size_t>(length));
    if (memo) parameter.Value()[length] = 0;
  }
  // A marker inside arithmetic or a function was typed without its value:
  // what stands above it takes the type of the value it holds now.
  if (FExpressionVerifier) {
    for (size_t index = 0; index < count; ++index)
      FExpressionVerifier->RetypeAbove(*FConstantParameters[index]);
  }
  return 0;
}

}  // namespace kelvor
