// TKELVORQuery: the dataset that runs SQL. It holds an SQL text of one
// statement or a script of statements separated by ";", the parameters of
// the statement it stands on, and the engine statement (TQueryStatement) of
// that statement. ExecSQL runs the whole script, one statement at a time:
// each is cut out of the text by the parameter scanner (its markers turned
// into "?"), prepared, given the parameter values in the engine parameter
// block, executed and, unless it is the last, unprepared again. A SELECT as
// the last statement leaves its result open as the dataset's rows; opening
// the dataset runs the script the same way. The result is the table's own
// cursor (live, editable) when RequestLive asks for it and the engine can
// give it, else a result table of its own, which the dataset does not let
// anyone edit.
//
// Prepare keeps the statement prepared (and the database held) between runs,
// so that a statement is parsed and bound once and run many times with new
// parameter values. OnQueryError decides what a failed statement does to the
// rest of the run: continue with the next, retry it, or abort; without a
// handler the error passes on. A transaction that the script started itself
// and had not ended is rolled back when the run fails.
//
// TKELVORQueryDataLink ties the query to a master data source: parameters
// not bound by hand take the values of the master's fields of the same name,
// and the query runs again whenever the master's current row changes.
#pragma once

#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <vector>

#include <QObject>
#include <QString>

#include "components/dataset/dbdataset.h"
#include "components/params/kelvorparams.h"
#include "platform/data/core/stream.h"
#include "platform/data/core/strings.h"
#include "platform/data/db/datasource.h"
#include "platform/data/db/params.h"

namespace kelvor {
class TQueryStatement;
}

namespace kelvor::components {

// What a statement is, by the engine's statement kinds 1 to 20 (21 and 22
// are named only: no statement text makes them).
enum class TSQLStatementType : uint8_t {
  stUnknown,
  stSelect,
  stInsert,
  stUpdate,
  stDelete,
  stCreateTable,
  stAlterTable,
  stEmptyTable,
  stOptimizeTable,
  stExportTable,
  stImportTable,
  stVerifyTable,
  stRepairTable,
  stUpgradeTable,
  stDropTable,
  stRenameTable,
  stCreateIndex,
  stDropIndex,
  stStartTransaction,
  stRollbackTransaction,
  stCommitTransaction,
  stBackup,
  stRestore,
};

// The answer to a failed statement of a run: go on with the next statement,
// run the failed one again from its own start, or end the run silently.
enum class TAbortAction : uint8_t { aaContinue, aaRetry, aaAbort };

// Progress of a SELECT, INSERT, UPDATE or DELETE; setting Abort stops it.
using TAbortProgressEvent = std::function<void(QObject* Sender, uint16_t PercentDone, bool& Abort)>;
// A statement of a run failed with E; Action starts as aaContinue on each call.
using TAbortErrorEvent = std::function<void(QObject* Sender, const std::exception& E, TAbortAction& Action)>;

class TKELVORQuery;

class TKELVORQueryDataLink : public platform::TDetailDataLink {
 public:
  explicit TKELVORQueryDataLink(TKELVORQuery& Query) : FQuery(Query) {}
  platform::TDataSet* GetDetailDataSet() const override;

 protected:
  // The master opened or closed: an open query runs again.
  void ActiveChanged() override;
  // The master moved to another row (no particular field): an open query
  // runs again.
  void RecordChanged(platform::TField* Field) override;
  void CheckBrowseMode() override;

 private:
  TKELVORQuery& FQuery;
};

class TKELVORQuery : public TKELVORDBDataSet, public platform::IStreamPersist {
 public:
  explicit TKELVORQuery(platform::TComponent* AOwner);
  // Closes the dataset and unprepares.
  ~TKELVORQuery() override;

  // ---- The SQL text ------------------------------------------------------------------------
  // Changing the text (through the list or SetSQL) closes and unprepares the
  // query and scans its first statement again: with ParamCheck the
  // parameters are made anew from its markers, keeping the values of those
  // whose names stay.
  platform::TStrings& SQL() { return *FSQL; }
  void SetSQL(const platform::TStrings& Value);
  void SetSQLText(const QString& Value);
  // The current statement as the engine gets it (markers as "?").
  const QString& Text() const { return FText; }
  bool ParamCheck() const { return FParamCheck; }
  void SetParamCheck(bool Value) { FParamCheck = Value; }

  // ---- Parameters --------------------------------------------------------------------------
  // The parameters of the current statement (of the first one after a run).
  TKELVORParams& Params() { return *FParams; }
  // Takes the values of Value's parameters by name.
  void SetParams(const TKELVORParams& Value) { FParams->AssignValues(Value); }
  int ParamCount() const { return FParams->Count(); }
  TKELVORParam* ParamByName(const QString& Value) const { return FParams->ParamByName(Value); }

  // ---- Preparing and running ---------------------------------------------------------------
  // Prepares the current statement and holds the database until UnPrepare.
  // The dataset must be closed; an empty text raises "No SQL statement
  // available".
  void Prepare();
  void UnPrepare();
  bool Prepared() const { return FPrepared; }
  void SetPrepared(bool Value);
  // Runs the whole script; a SELECT as its last statement opens the dataset
  // over its result. The dataset must be closed.
  void ExecSQL();
  // Copies the open result into a new table (its progress to OnSaveProgress).
  void SaveToTable(const QString& NewDatabaseName, const QString& NewTableName);

  // ---- Settings ----------------------------------------------------------------------------
  // A change unprepares (the statement is prepared for one kind of result).
  bool RequestLive() const { return FRequestLive; }
  void SetRequestLive(bool Value);
  // Most rows of a SELECT result (-1: no limit); reaches a prepared statement at once.
  int32_t MaxRowCount() const { return FMaxRowCount; }
  void SetMaxRowCount(int32_t Value);
  // Set also by a run whose result cursor is read-only or a copied result
  // table, and not cleared by a later live result. A change needs the
  // dataset closed.
  bool ReadOnly() const { return FReadOnly; }
  void SetReadOnly(bool Value);
  bool GeneratePlan() const { return FGeneratePlan; }
  void SetGeneratePlan(bool Value) { FGeneratePlan = Value; }
  QString EngineVersion() const;
  void SetEngineVersion(const QString&) {}

  // ---- What the statement answers ------------------------------------------------------------
  // The plan of the last statement run with GeneratePlan.
  const platform::TStrings& Plan() const { return *FPlan; }
  TQueryStatement* StmtHandle() const { return FStmtHandle.get(); }
  bool ResultIsLive() const;
  TSQLStatementType SQLStatementType() const;
  QString TableName() const;
  int32_t LocaleID() const;
  // Summed over the statements of the last run; a result still being made
  // as it is read is made whole to be counted.
  int32_t RowsAffected() const;
  double ExecutionTime() const { return FExecutionTime; }

  // ---- Transfers (queryprovider.cpp) ----------------------------------------------------------
  // The dataset's transfers on the open result's cursor; the query must be
  // open.
  void ImportTable(const QString& FileToImport, QChar Delimiter, bool ReadHeaders,
                   const platform::TStrings* FieldsToImport, const QString& DateFormat, const QString& TimeFormat,
                   QChar DecSeparator);
  void ExportTable(const QString& FileName, QChar Delimiter, bool WriteHeaders,
                   const platform::TStrings* FieldsToExport, const QString& DateFormat, const QString& TimeFormat,
                   QChar DecSeparator);
  // Also how a parameter takes the rows as a BLOB and gives them back.
  void LoadFromStream(platform::TStream& SourceStream) override;
  void SaveToStream(platform::TStream& DestStream) override;

  // ---- Provider support (queryprovider.cpp) --------------------------------------------------
  // A copy of the parameters, taken afresh on each call.
  const platform::TParams& PSGetParams();
  // Parameters (when any) take the values of Params by name; the query
  // closes either way.
  void PSSetParams(const platform::TParams& Params);
  // The first table the SQL text names after FROM, INTO or UPDATE, outside
  // literals and comments (empty when there is none).
  QString PSGetTableName() const;
  // The fields of the text's last ORDER BY (those with DESC as descending
  // fields) as one index definition in Result (emptied first); false when
  // the text orders by no field names.
  bool PSGetDefaultOrder(platform::TIndexDefs& Result);
  // A non-empty text becomes the SQL text.
  void PSSetCommandText(const QString& CommandText);
  void PSExecute() { ExecSQL(); }

  // ---- The master --------------------------------------------------------------------------
  platform::TDataSource* DataSource() const { return FDataLink->DataSource(); }
  // "Circular data links are not allowed" when Value depends on this query.
  void SetDataSource(platform::TDataSource* Value);
  platform::TDataSource* GetDataSource() const override { return DataSource(); }
  // For each parameter named after a master field: that field, and the
  // query's field of the same name when there is one.
  void GetDetailLinkFields(std::vector<platform::TField*>& MasterFields,
                           std::vector<platform::TField*>& DetailFields) override;

  // ---- Events ------------------------------------------------------------------------------
  TAbortProgressEvent OnQueryProgress;
  TProgressEvent OnSaveProgress;
  platform::TNotifyEvent OnGetParams;
  platform::TNotifyEvent BeforeExecute, AfterExecute;
  TAbortErrorEvent OnQueryError;

  // The database held open for the reason; releasing the last one
  // unprepares the query first.
  bool HoldDatabase(TDatabaseHold Reason, bool Hold) override;
  // Closes the dataset and unprepares.
  void CloseForDatabase() override;

 protected:
  TDataCursor* CreateCursorHandle() override;
  // Notes the statement the field definitions were read from.
  void InternalOpen() override;
  bool FieldDefsStillCurrent() const override;
  void DefChanged(platform::TObject* Sender) override;
  bool GetCanModify() const override;
  void UnprepareForNameChange() override;

 private:
  friend class TKELVORQueryDataLink;
  // Where the scanner stands in the SQL text and where the current
  // statement began there.
  struct TScriptPosition {
    TSQLScanPosition Next;
    int LastLine = 1;
    int LastColumn = 1;
  };
  // Which engine callbacks a statement kind routes to assigned events.
  struct TSendFlags {
    bool Progress = false;
    bool DataLost = false;
    bool Log = false;
  };

  // The SQL list's change: back to the first statement, scanned anew.
  void SQLChanged();
  // The SQL lines as one text, joined once per change of the list.
  const QString& SQLText() const;
  // Cuts the next statement out of the text into FText (Rebuild: the
  // parameters are made anew from its markers).
  void ScanNextStatement(bool Rebuild);
  // Rescans from the first statement.
  void RestartScript();
  void SetPreparedState(bool Value);
  // Frees the engine statement (with it its result and source cursors).
  void FreeStatement();
  void PrepareStatementText(const QString& Text);
  // The script run: every statement from the current one on; the last
  // SELECT's result cursor (nullptr: none).
  TDataCursor* RunSQL();
  TDataCursor* ExecuteStatements();
  // The engine callbacks of the prepared statement's kind, with this query
  // as client data; the Send flags of its execution.
  TSendFlags InstallCallbacks(bool& Transaction);
  void ClearCallbacks() noexcept;
  // Closes and runs again while the master's row stands.
  void RefreshFromMaster();
  // Unbound parameters take the master's field values (and stay unbound).
  void AssignMasterParams();

  std::unique_ptr<TQueryStatement> FStmtHandle;
  // Statements prepared so far; the one (and its parameters' types) the
  // field definitions were read from (0: none, or changed since).
  uint64_t FPrepareCount = 0;
  uint64_t FDefsStatement = 0;
  std::vector<platform::TFieldType> FDefsParamTypes;
  std::unique_ptr<platform::TStringList> FPlan;
  std::unique_ptr<platform::TStringList> FSQL;
  // FSQL's lines joined, while FSQLTextCurrent (cleared as the list starts
  // to change).
  mutable QString FSQLText;
  mutable bool FSQLTextCurrent = false;
  bool FGeneratePlan = false;
  bool FPrepared = false;
  std::unique_ptr<TKELVORParams> FParams;
  // The parameters' values of the last run, filled again for each run.
  TEngineParamBlock FParamBlock;
  std::unique_ptr<platform::TParams> FPSParams;
  QString FText;
  TScriptPosition FScan;
  TScriptPosition FSaveScan;
  std::unique_ptr<TKELVORQueryDataLink> FDataLink;
  bool FRequestLive = false;
  int32_t FMaxRowCount = -1;
  int32_t FRowsAffected = 0;
  // The last statement's result is made as read: its rows count when asked.
  bool FRowsCountedWhenAsked = false;
  double FExecutionTime = 0;
  bool FParamCheck = true;
  bool FReadOnly = false;
  // Set while ExecSQL opens the dataset over the result it already has.
  TDataCursor* FExistingHandle = nullptr;
};

}  // namespace kelvor::components
