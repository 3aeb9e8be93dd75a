// TQueryStatement: the handle through which the query component and the
// database server run one SQL statement on an open database. It is prepared
// from text once and may then be executed any number of times.
//
// On a local session the statement owns the query model with its own
// expression parser and type checker and does the work in process. On a
// remote session it owns no model: the server makes, prepares, runs and
// frees a statement of its own, and a SELECT's result is read here through a
// remote cursor on the server's result cursor.
//
// A statement registers with its database, which resets it when the database
// is reset and when it goes; whoever makes the statement owns it, and
// destroying it unregisters it.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string_view>
#include <vector>

#include "cursor/base/reportcallbacks.h"
#include "expressions/parserservices.h"
#include "foundation/base/codepage.h"
#include "foundation/database/datadirectory.h"
#include "foundation/database/remotelink.h"
#include "foundation/tables/fielddefs.h"
#include "sql/model/recycledblock.h"
#include "sql/model/statementcontext.h"

namespace kelvor {

class TDataCursor;
class TDataQuery;
class TDataSession;
class TEngineFunctionCatalog;
class TExpToken;
class TExpressionParser;
class TExpressionVerifier;
class TKeptParses;
struct TKeptParseKey;

// How ExecuteStatement runs a prepared statement.
struct TExecuteOptions {
  // The plan's lines are returned, joined by line breaks.
  bool GeneratePlan = false;
  // A server forwards these callbacks to its client; the local road ignores
  // them.
  bool SendProgress = false;
  bool SendDataLost = false;
  bool SendLog = false;
  // The result's rows leave the engine as bytes (a server sends them to its
  // client): each row's hash is stored as the row is appended, never left
  // for a reader to compute.
  bool StoreRowHashes = false;
  // A plain result whose order an index gives may be made as it is read
  // (see TResultCursor): its count, RowsAffected among them, waits until
  // asked. For a caller that reads the result through its cursor, in the
  // statement's session, before anything else runs the statement.
  bool RowsAsRead = false;
};

class TQueryStatement final : public TDirectoryStatement,
                              public TStatementContext,
                              private TSqlParserServices,
                              private TRemoteCallbackHandler {
 public:
  // Registers the new statement with its database. On a remote session the
  // server is asked to create the statement.
  explicit TQueryStatement(TDataDirectory& Owner);
  // Unregisters from the database (unless it went first) and resets.
  ~TQueryStatement() override;
  TQueryStatement(const TQueryStatement&) = delete;
  TQueryStatement& operator=(const TQueryStatement&) = delete;

  // ---- Life -----------------------------------------------------------------------------

  // Frees the query model, the parameter list, the parser, the type checker
  // and the plan; the statement then serves only to be destroyed. Never raises.
  void Reset() noexcept override;
  // The database goes first: the statement is reset and never reaches it
  // again; only freeing it is left to its owner.
  void DataDirectoryClosed() noexcept override;
  // Every callback that is set gets NewClientData as its client data.
  void CheckCallbacks(void* NewClientData) override;

  // Parses and prepares one statement of SQLText (up to a ";" or the end).
  // The offsets are added to the line and column numbers of messages (the
  // statement's position inside a script). Parse and type errors are engine
  // error KELVOR_SQLPARSE; the statement then stays unprepared.
  void PrepareStatement(std::string_view SQLText, int32_t SQLLineOffset = 0, int32_t SQLColumnOffset = 0);
  // The first half of PrepareStatement: reads the statement into a new query
  // model and sets the statement kind, without opening any table (a syntax check).
  void ParseStatement(std::string_view SQLText, int32_t SQLLineOffset = 0, int32_t SQLColumnOffset = 0);

  // Runs the prepared statement, first copying the parameter values (as
  // SetStatementParameters). ResultSet receives the result cursor of a
  // SELECT and nullptr for every other kind. Plan receives the plan's lines
  // (with Options.GeneratePlan), else an empty text. Run-time errors are
  // engine error KELVOR_SQLEXEC.
  void ExecuteStatement(TDataCursor*& ResultSet, uint16_t ParamCount,
                        std::span<const TFieldDefinition* const> ParamDefinitions, const uint8_t* ParamBuffer,
                        AnsiString& Plan, const TExecuteOptions& Options = {});

  // Copies parameter values into the constant nodes the parser made for the
  // ? markers, in text order; surplus values are ignored and markers without
  // a value keep their NULL. ParamDefinitions describe the values in
  // ParamBuffer (type, subtype, size, decimals, and the offset of the value's
  // null-flag byte: 1 a value follows, 0 NULL). A BLOB value is a 32-bit
  // length and the 64-bit address of its bytes; a memo gets room for a
  // closing zero byte. Returns 0.
  uint16_t SetStatementParameters(uint16_t ParamCount,
                                  std::span<const TFieldDefinition* const> ParamDefinitions,
                                  const uint8_t* ParamBuffer);

  // Copies the current result of a SELECT into a new table (see
  // TDataQuery::SaveResultToTable); progress goes to the progress callback.
  // SendProgress only tells a server whether to forward it to its client.
  void SaveResultToTable(const AnsiString& NewDataDirectoryName, const AnsiString& NewTableName,
                         bool SendProgress = false);

  // Raises the run-time error KELVOR_SQLEXEC "SQL execution error - <message>" naming
  // the statement's database.
  [[noreturn]] void ExecuteError(const AnsiString& ErrorMessage) const override;

  // ---- Callbacks --------------------------------------------------------------------------

  // Each stores a client data and a routine; a nullptr routine switches it off.
  void SetAbortProgressCallback(void* ClientData, pAbortProgressCallback Callback);
  void SetProgressCallback(void* ClientData, pProgressCallback Callback);
  void SetSteppedProgressCallback(void* ClientData, pSteppedProgressCallback Callback);
  void SetDataLostCallback(void* ClientData, pDataLostCallback Callback);
  void SetLogCallback(void* ClientData, pLogCallback Callback);

  // ---- Properties -------------------------------------------------------------------------

  TDataDirectory& DataDirectory() const override { return FDataDirectory; }
  TDataSession& DataSession() const;
  AnsiString ProperDataDirectoryName() const { return FDataDirectory.ProperDataDirectoryName(); }
  bool IsRemote() const;
  bool IsEncrypted() const;
  bool Connected() const;
  uint16_t ProgressPercent() const override;
  int64_t RemoteEngineVersion() const;
  int32_t RemoteID() const { return FRemoteID; }

  // Local road only; nullptr on the remote road and after Reset.
  TExpressionParser* ExpressionParser() const override { return FExpressionParser.get(); }
  TExpressionVerifier* ExpressionVerifier() const override { return FExpressionVerifier.get(); }
  // Whoever has the query may change its result table before the next run.
  TDataQuery* DataQuery() const;

  // Of the last preparation.
  uint8_t StatementType() const { return FStatementType; }
  int32_t ParametersCount() const override { return FParametersCount; }
  const std::vector<TExpToken*>& ConstantParameters() const override { return FConstantParameters; }
  bool IsLiveResult() const { return FIsLiveResult; }
  bool InPlaceResult() const { return FInPlaceResult; }
  bool SelectAllColumns() const { return FSelectAllColumns; }
  // INSERT, UPDATE, DELETE: the changed table; definition and maintenance
  // statements: the table they work on; SELECT and transactions: empty.
  const AnsiString& TableName() const { return FTableName; }
  // The query's result cursor (nullptr without a query model); on the remote
  // road the cursor on the server's result.
  TDataCursor* ResultTable() const;
  // A SELECT's result cursor's locale; 0 for every other kind.
  int32_t LocaleID() const;

  // The caller's wish for a live SELECT result, and the most rows a SELECT
  // result may hold (-1 no limit); set before preparing.
  bool WantLiveResult() const { return FWantLiveResult; }
  void SetWantLiveResult(bool Value) { FWantLiveResult = Value; }
  int32_t MaxNumOfRows() const { return FMaxNumOfRows; }
  void SetMaxNumOfRows(int32_t Value);

  // Of the last execution.
  double ExecutionTime() const { return FExecutionTime; }
  // A result still being made as read (TExecuteOptions::RowsAsRead) is
  // made whole to be counted.
  int32_t RowsAffected() const;
  // The user stopped the last execution through the abort-progress callback:
  // a SELECT's result holds the rows made until then; an INSERT, UPDATE or
  // DELETE was not done (rolled back to its last interim commit, which
  // RowsAffected counts).
  bool Aborted() const { return FAborted; }
  bool GeneratePlan() const override { return FGeneratePlan; }
  bool StoreRowHashes() const override { return FStoreRowHashes; }
  bool RowsAsRead() const override { return FRowsAsRead; }
  // The plan lines the last execution wrote when a plan was asked for.
  const std::vector<AnsiString>& Plan() const { return FPlan; }
  std::vector<AnsiString>& Plan() { return FPlan; }
  std::vector<AnsiString>& PlanLines() override { return FPlan; }

  // The callbacks as set (the execution hands them to the cursors it works through).
  using TCallbacks = TStatementCallbacks;
  const TCallbacks& Callbacks() const override { return FCallbacks; }

 private:
  // The SQL engine's side of the expression grammar.
  void AddConstantParameter(TExpToken* Parameter) override;
  void* CreateSubQuery(void* CallingQuery) override;
  AnsiString ParseSubQuery(void* SubQuery, void* CallingQuery, TExpressionParser& Parser) override;

  // ---- The remote road (remotestatement.cpp) ----------------------------------------------

  void RemoteCreate();
  void RemotePrepare(std::string_view SQLText, int32_t SQLLineOffset, int32_t SQLColumnOffset);
  // The preparation's exchange and the reading of its reply.
  void PrepareOnServer(std::string_view SQLText, int32_t SQLLineOffset, int32_t SQLColumnOffset);
  void RemoteExecute(TDataCursor*& ResultSet, uint16_t ParamCount,
                     std::span<const TFieldDefinition* const> ParamDefinitions, const uint8_t* ParamBuffer,
                     AnsiString& Plan, const TExecuteOptions& Options);
  void RemoteSaveResult(const AnsiString& NewDataDirectoryName, const AnsiString& NewTableName, bool SendProgress);
  // Frees the server's statement, then the result cursor and its database here.
  void RemoteFree() noexcept;
  // Closes the result cursor and its database here, without a request.
  void CloseRemoteResult() noexcept;
  // The server's reports and questions while a request of this statement runs.
  TRemoteCallbackAnswer ServeCallback(const TRemoteCallback& Callback) override;

  // Raises when the statement was reset (nothing left to work with).
  void CheckNotReset() const;
  // Sets the error code, database and context of the parser and the type checker.
  void SetErrorContexts();
  // Keeps a copy of the parse just made for the next statement of an equal text.
  void KeepParse(TKeptParses& KeptParses, const TKeptParseKey& Key) noexcept;

  TDataDirectory& FDataDirectory;
  // Set when the database went first: FDataDirectory is not reached any more.
  bool FDataDirectoryGone = false;
  int32_t FRemoteID = 0;
  std::unique_ptr<TEngineFunctionCatalog> FFunctionCatalog;
  // Made anew for each preparation, in recycled blocks (see recycledblock.h).
  TRecycledBlock<TExpressionParser>::TPtr FExpressionParser;
  TRecycledBlock<TExpressionVerifier>::TPtr FExpressionVerifier;
  TRecycledBlock<TDataQuery>::TPtr FDataQuery;
  int32_t FParametersCount = 0;
  std::vector<TExpToken*> FConstantParameters;  // nodes of the query's trees, in text order
  TCallbacks FCallbacks;
  uint8_t FStatementType = 0;
  double FExecutionTime = 0;
  bool FWantLiveResult = false;
  bool FRowsAsRead = false;
  // The last execution's result was left to be made as read.
  bool FMadeAsRead = false;
  // No limit until a caller sets one: a default must not cut a result short.
  int32_t FMaxNumOfRows = -1;
  bool FIsLiveResult = false;
  bool FInPlaceResult = false;
  bool FSelectAllColumns = false;
  AnsiString FTableName;
  int32_t FRowsAffected = 0;
  bool FAborted = false;
  bool FGeneratePlan = false;
  bool FStoreRowHashes = false;
  std::vector<AnsiString> FPlan;
  bool FPrepared = false;
  bool FReset = false;
  // The remote road's result: its database here (opened without a request)
  // and the cursor on the server's result cursor.
  AnsiString FRemoteResultDataDirectoryName;
  TDataDirectory* FRemoteResultDataDirectory = nullptr;
  std::unique_ptr<TDataCursor> FRemoteResultTable;
};

}  // namespace kelvor
