// The statement object's remote road: the server makes a statement of its
// own (request 790), prepares it (800), runs it (810), saves its result (830)
// and frees it (820). A SELECT's result stays on the server; this side reads
// it through a remote cursor on the server's result cursor, in a database
// object of this session opened without a request ("Remote_Query" for a
// copied result, the result's own database for a live one).
//
// Parameter list of request 810: the count (2), one 768-byte definition per
// parameter, then per parameter its value area (the flag byte and DataSize
// bytes) and, for a BLOB, one more value with the BLOB's bytes. A BLOB area's
// reference travels as the BLOB's slot (its ordinal among the parameter's
// BLOB values), never as an address of this process.
#include <algorithm>
#include <cstring>

#include "cursor/facade/remote/remotecursor.h"
#include "foundation/base/fieldtypes.h"
#include "foundation/database/datasession.h"
#include "foundation/engine/dataengine.h"
#include "foundation/engine/errors.h"
#include "foundation/engine/requestcodes.h"
#include "sql/model/querytypes.h"
#include "sql/statement/querystatement.h"

namespace kelvor {

namespace {

// Servers above this version reply the parameter count after preparing.
constexpr int64_t kParamCountAbove = 40300;
// From these versions: a non-SELECT's table name in the prepare reply; the
// table list of START TRANSACTION; the SQL line and column offsets; plans;
// the live result's database handle.
constexpr int64_t kTableNameVersion = 40100;
constexpr int64_t kTransactionTablesVersion = 40600;
constexpr int64_t kOffsetsVersion = 40900;
constexpr int64_t kPlanVersion = 41100;
constexpr int64_t kResultDatabaseHandleVersion = 42400;
// A block holds at most this many parameters and value bytes.
constexpr uint16_t kMaxParams = 1024;
constexpr int32_t kMaxParamBytes = 65535;

}  // namespace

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
  // Freeing never fails for the caller: the server frees what it keeps with
  // the session. What this side holds of the result goes either way.
  try {
    TRemoteRequest request(DataSession(), REQUEST_FREESTMT);
    request.Put(FRemoteID).Exchange(this);
  } catch (...) {
  }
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
  request.Put(FRemoteID).Put(static_cast<int32_t>(SQLText.size())).PutString(SQLText);
  request.Put<uint8_t>(FWantLiveResult ? 1 : 0).Put(FMaxNumOfRows);
  if (version >= kOffsetsVersion) request.Put(SQLLineOffset).Put(SQLColumnOffset);
  request.Exchange(this);
  const auto kind = request.Get<uint8_t>();
  FIsLiveResult = request.Get<uint8_t>() != 0;
  FInPlaceResult = request.Get<uint8_t>() != 0;
  FSelectAllColumns = request.Get<uint8_t>() != 0;
  if (version > kParamCountAbove) FParametersCount = request.Get<int32_t>();
  if (kind != qtSelect) {
    if (version >= kTableNameVersion) FTableName = request.GetString();
    FStatementType = kind;
    FPrepared = true;
    return;
  }
  // The result of the last preparation goes; the new one is described next.
  CloseRemoteResult();
  TDataSession& session = DataSession();
  FRemoteResultDataDirectoryName = FIsLiveResult ? request.GetString() : AnsiString("Remote_Query");
  FRemoteResultDataDirectory =
      &session.OpenDataDirectory(FRemoteResultDataDirectoryName, AnsiString(), {.NoRemoteCall = true});
  if (FIsLiveResult && version >= kResultDatabaseHandleVersion) {
    const auto handle = request.Get<int32_t>();
    if (FRemoteResultDataDirectory->RemoteID() == 0) FRemoteResultDataDirectory->SetRemoteID(handle);
  }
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
  TDataEngine& engine = FDataDirectory.DataEngine();
  const uint16_t count = static_cast<uint16_t>(std::min<size_t>(ParamCount, ParamDefinitions.size()));
  if (count > kMaxParams) ExecuteError("Too many parameters");
  // The value areas, checked before anything is sent.
  int64_t total = 0;
  for (uint16_t index = 0; index < count; ++index) {
    const TFieldDefinition* definition = ParamDefinitions[index];
    if (definition == nullptr || ParamBuffer == nullptr) ExecuteError("Invalid parameter " + std::to_string(index + 1));
    if (definition->DataType == fldBlob && definition->DataSize < 12)
      ExecuteError("Invalid BLOB value for parameter " + std::to_string(index + 1));
    total += 1 + int64_t{definition->DataSize};
  }
  if (total > kMaxParamBytes) ExecuteError("The parameter values are too large");

  const int64_t version = RemoteEngineVersion();
  FGeneratePlan = Options.GeneratePlan;
  FAborted = false;
  TRemoteRequest request(DataSession(), REQUEST_EXECUTESTMT);
  request.Put(FRemoteID).Put(count);
  for (uint16_t index = 0; index < count; ++index) request.Put(*ParamDefinitions[index]);
  std::vector<std::pair<const uint8_t*, int32_t>> blobs;
  int32_t slot = 0;
  for (uint16_t index = 0; index < count; ++index) {
    const TFieldDefinition& definition = *ParamDefinitions[index];
    const uint8_t* area = ParamBuffer + definition.Offset;
    const int32_t size = 1 + int32_t{definition.DataSize};
    if (definition.DataType != fldBlob) {
      request.Put(area, size);
      continue;
    }
    // The address of this process stays here: the area carries the slot.
    std::vector<uint8_t> copy(area, area + size);
    int32_t length = 0;
    const uint8_t* bytes = nullptr;
    std::memcpy(&length, area + 1, sizeof length);
    std::memcpy(&bytes, area + 1 + sizeof length, sizeof bytes);
    if (area[0] == 0) length = 0;
    if (length < 0 || (length > 0 && bytes == nullptr))
      ExecuteError("Invalid BLOB value for parameter " + std::to_string(index + 1));
    const int64_t reference = slot++;
    std::memcpy(copy.data() + 1 + sizeof length, &reference, sizeof reference);
    request.Put(copy.data(), size);
    request.Put(bytes, length);
  }
  if (version >= kPlanVersion) request.Put<uint8_t>(Options.GeneratePlan ? 1 : 0);
  request.Put<uint8_t>(Options.SendProgress ? 1 : 0)
      .Put<uint8_t>(Options.SendDataLost ? 1 : 0)
      .Put<uint8_t>(Options.SendLog ? 1 : 0);
  request.Exchange(this);
  FExecutionTime = request.Get<double>();
  FRowsAffected = request.Get<int32_t>();
  if (version >= kPlanVersion && Options.GeneratePlan) {
    const auto length = request.Get<int32_t>();
    Plan = request.GetString();
    if (length < 0 || static_cast<size_t>(length) != Plan.size()) engine.RaiseError(KELVOR_UNCOMPRESS);
  }
  switch (FStatementType) {
    case qtSelect:
      if (auto* result = dynamic_cast<TRemoteCursor*>(FRemoteResultTable.get())) {
        result->RefreshResult(request);
        ResultSet = result;
      }
      break;
    case qtStartTransaction: {
      std::vector<AnsiString> tables;
      if (version >= kTransactionTablesVersion) tables = request.GetNames();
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
  request.Put(FRemoteID).PutString(NewDataDirectoryName).PutString(NewTableName);
  request.Put<uint8_t>(SendProgress ? 1 : 0).Exchange(this);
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
