// The query component: the SQL text and its statements, preparing, the
// script run with its error actions, the result as the dataset's rows, and
// the link to a master data source.
#include "components/query/query.h"

#include <utility>

#include "components/dataset/datasettexts.h"
#include "components/dataset/reportadapters.h"
#include "components/engine/engineinstance.h"
#include "components/query/querytexts.h"
#include "components/session/database.h"
#include "foundation/base/scopedrelease.h"
#include "platform/data/core/ansitext.h"
#include "platform/data/core/exceptions.h"
#include "platform/data/db/field.h"
#include "sql/model/querytypes.h"
#include "sql/model/resultcursor.h"
#include "sql/statement/querystatement.h"

namespace kelvor::components {

using platform::DatabaseError;
using platform::FromAnsi;
using platform::ToAnsi;

namespace {

// ---- Engine callbacks to the query's events (the client data is the query) ----------------------

TKELVORQuery& QueryOf(void* ClientData) { return *static_cast<TKELVORQuery*>(ClientData); }

void QueryProgress(void* ClientData, uint16_t PercentDone, bool& Abort) {
  TKELVORQuery& query = QueryOf(ClientData);
  if (query.OnQueryProgress) query.OnQueryProgress(&query, PercentDone, Abort);
}

void SaveProgress(void* ClientData, uint16_t PercentDone) {
  TKELVORQuery& query = QueryOf(ClientData);
  if (query.OnSaveProgress) query.OnSaveProgress(&query, PercentDone);
}

bool IsBlank(const QString& Text) { return Text.trimmed().isEmpty(); }

// Whether two parameter lists have the same names in the same order (the
// same statement scanned again).
bool SameShape(const TKELVORParams& A, const TKELVORParams& B) {
  if (A.Count() != B.Count()) return false;
  for (int i = 0; i < A.Count(); ++i) {
    const auto* a = static_cast<const TKELVORParam*>(A.Item(i));
    const auto* b = static_cast<const TKELVORParam*>(B.Item(i));
    if (a->Name().compare(b->Name(), Qt::CaseInsensitive) != 0) return false;
  }
  return true;
}

}  // namespace

// ---- The data link ----------------------------------------------------------------------------

platform::TDataSet* TKELVORQueryDataLink::GetDetailDataSet() const { return &FQuery; }

void TKELVORQueryDataLink::ActiveChanged() {
  if (FQuery.Active()) FQuery.RefreshFromMaster();
}

void TKELVORQueryDataLink::RecordChanged(platform::TField* Field) {
  if (Field == nullptr && FQuery.Active()) FQuery.RefreshFromMaster();
}

void TKELVORQueryDataLink::CheckBrowseMode() {
  if (FQuery.Active()) FQuery.CheckBrowseMode();
}

// ---- Life ---------------------------------------------------------------------------------------

TKELVORQuery::TKELVORQuery(platform::TComponent* AOwner)
    : TKELVORDBDataSet(AOwner),
      FPlan(std::make_unique<platform::TStringList>()),
      FSQL(std::make_unique<platform::TStringList>()),
      FParams(std::make_unique<TKELVORParams>(this)),
      FPSParams(std::make_unique<platform::TParams>()),
      FDataLink(std::make_unique<TKELVORQueryDataLink>(*this)) {
  FSQL->OnChanging = [this](QObject*) { FSQLTextCurrent = false; };
  FSQL->OnChange = [this](QObject*) { SQLChanged(); };
}

TKELVORQuery::~TKELVORQuery() {
  Destroying();
  FSQL->OnChanging = nullptr;
  FSQL->OnChange = nullptr;
  try {
    Close();
  } catch (...) {
    platform::ApplicationHandleCurrentException();
  }
  FreeStatement();
  try {
    HoldDatabase(TDatabaseHold::dhPrepared, false);
  } catch (...) {
    platform::ApplicationHandleCurrentException();
  }
}

QString TKELVORQuery::EngineVersion() const { return TKELVOREngineInstance::EngineVersion(); }

// ---- The SQL text -------------------------------------------------------------------------------

void TKELVORQuery::SetSQL(const platform::TStrings& Value) {
  if (SQLText() == Value.Text()) return;
  Close();
  UnPrepare();
  FSQL->BeginUpdate();
  TScopedRelease endUpdate([&] { FSQL->EndUpdate(); });
  FSQL->Assign(Value);
  endUpdate.Release();
}

void TKELVORQuery::SetSQLText(const QString& Value) {
  platform::TStringList lines;
  lines.SetText(Value);
  SetSQL(lines);
}

const QString& TKELVORQuery::SQLText() const {
  if (!FSQLTextCurrent) {
    FSQLText = FSQL->Text();
    // Inside an update bracket the list changes without a word.
    FSQLTextCurrent = FSQL->UpdateCount() == 0;
  }
  return FSQLText;
}

void TKELVORQuery::SQLChanged() {
  FScan = TScriptPosition();
  if (IsReading()) {
    ScanNextStatement(false);
    return;
  }
  Close();
  UnPrepare();
  ScanNextStatement(FParamCheck || IsDesigning());
  DataEvent(platform::TDataEvent::dePropertyChange, 0);
}

void TKELVORQuery::ScanNextStatement(bool Rebuild) {
  FSaveScan = FScan;
  const QString script = SQLText();
  TScannedStatement statement;
  if (Rebuild) {
    auto params = std::make_unique<TKELVORParams>(this);
    statement = params->ScanSQLParams(script, FScan.Next, true);
    // The same statement again keeps every value, "?" markers' too; another
    // one takes the values of the names it shares.
    if (SameShape(*params, *FParams)) {
      for (int i = 0; i < params->Count(); ++i) params->Item(i)->Assign(*FParams->Item(i));
    } else {
      params->AssignValues(*FParams);
    }
    FParams = std::move(params);
  } else {
    statement = FParams->ScanSQLParams(script, FScan.Next, false);
  }
  FText = std::move(statement.Text);
  FScan.LastLine = statement.StartLine;
  FScan.LastColumn = statement.StartColumn;
}

void TKELVORQuery::RestartScript() {
  FScan = TScriptPosition();
  ScanNextStatement(FParamCheck || IsDesigning());
}

// ---- Preparing --------------------------------------------------------------------------------

void TKELVORQuery::Prepare() {
  const bool held = HoldDatabase(TDatabaseHold::dhPrepared, true);
  // A statement that does not prepare holds nothing.
  TUndoOnError giveBack([&] {
    if (!held) HoldDatabase(TDatabaseHold::dhPrepared, false);
  });
  SetPreparedState(true);
  giveBack.Done();
}

void TKELVORQuery::UnPrepare() {
  SetPreparedState(false);
  HoldDatabase(TDatabaseHold::dhPrepared, false);
}

void TKELVORQuery::SetPrepared(bool Value) {
  if (Value) Prepare();
  else UnPrepare();
}

void TKELVORQuery::SetPreparedState(bool Value) {
  CheckInactive();
  if (Value == FPrepared) return;
  if (Value) {
    if (IsBlank(FText)) DatabaseError(QString::fromUtf8(SNoSQLStatement), this);
    PrepareStatementText(FText);
  } else {
    FreeStatement();
  }
  FPrepared = Value;
}

void TKELVORQuery::FreeStatement() {
  ClearCallbacks();
  FStmtHandle.reset();
  FPrepared = false;
}

void TKELVORQuery::PrepareStatementText(const QString& Text) {
  TDataDirectory* database = DBHandle();
  if (database == nullptr) DatabaseError(QString::fromUtf8(SHandleError), this);
  auto statement = std::make_unique<TQueryStatement>(*database);
  statement->SetWantLiveResult(FRequestLive);
  statement->SetMaxNumOfRows(FMaxRowCount);
  // The engine counts lines and columns of its messages from the
  // statement's own start inside the script.
  statement->PrepareStatement(ToAnsi(Text), FScan.LastLine - 1, FScan.LastColumn - 1);
  FStmtHandle = std::move(statement);
  ++FPrepareCount;
}

bool TKELVORQuery::HoldDatabase(TDatabaseHold Reason, bool Hold) {
  if (!Hold && HoldsDatabase(Reason)) {
    bool others = false;
    for (int reason = 0; reason <= 15; ++reason)
      if (reason != static_cast<int>(Reason) && HoldsDatabase(static_cast<TDatabaseHold>(reason))) others = true;
    // The statement lives on the database: it goes before the database may close.
    if (!others) FreeStatement();
  }
  return TKELVORDBDataSet::HoldDatabase(Reason, Hold);
}

void TKELVORQuery::CloseForDatabase() {
  // The dataset closes without asking the closing database to close again;
  // the statement goes before the database's handle does.
  TScopedRelease freeStatement([&] { FreeStatement(); });
  TKELVORDBDataSet::CloseForDatabase();
  freeStatement.Release();
}

void TKELVORQuery::UnprepareForNameChange() { UnPrepare(); }

// ---- Running ------------------------------------------------------------------------------------

void TKELVORQuery::ExecSQL() {
  CheckInactive();
  const bool held = HoldDatabase(TDatabaseHold::dhCursor, true);
  TUndoOnError giveBack([&] {
    if (!held && !Active()) HoldDatabase(TDatabaseHold::dhCursor, false);
  });
  if (TDataCursor* result = RunSQL()) {
    // The open takes the result the run left instead of running again;
    // the hold stays while the dataset is open.
    FExistingHandle = result;
    TScopedRelease forget([&] { FExistingHandle = nullptr; });
    Open();
    forget.Release();
    giveBack.Done();
    return;
  }
  giveBack.Done();
  if (!held) HoldDatabase(TDatabaseHold::dhCursor, false);
}

TDataCursor* TKELVORQuery::CreateCursorHandle() {
  if (FExistingHandle != nullptr) return FExistingHandle;
  return RunSQL();
}

// The result's fields are fixed when the statement is prepared, but for
// the types of its parameters: the same statement run again with parameters
// of the same types opens a result of the same fields.
void TKELVORQuery::InternalOpen() {
  TKELVORDBDataSet::InternalOpen();
  FDefsParamTypes.clear();
  for (int i = 0; i < FParams->Count(); ++i) FDefsParamTypes.push_back(FParams->Items(i)->DataType());
  FDefsStatement = FPrepareCount;
}

bool TKELVORQuery::FieldDefsStillCurrent() const {
  if (FDefsStatement == 0 || FDefsStatement != FPrepareCount || !FStmtHandle ||
      !const_cast<TKELVORQuery*>(this)->FieldDefs().Updated() ||
      static_cast<size_t>(FParams->Count()) != FDefsParamTypes.size())
    return false;
  for (int i = 0; i < FParams->Count(); ++i)
    if (FParams->Items(i)->DataType() != FDefsParamTypes[static_cast<size_t>(i)]) return false;
  return true;
}

void TKELVORQuery::DefChanged(platform::TObject* Sender) {
  // Definitions changed by anyone but the open are read again.
  if (Sender == &FieldDefs()) FDefsStatement = 0;
  TKELVORDBDataSet::DefChanged(Sender);
}

int32_t TKELVORQuery::RowsAffected() const {
  if (!FRowsCountedWhenAsked || !FStmtHandle) return FRowsAffected;
  return FRowsAffected + FStmtHandle->RowsAffected();
}

TDataCursor* TKELVORQuery::RunSQL() {
  if (FSQL->Count() == 0) DatabaseError(QString::fromUtf8(SNoSQLStatement), this);
  return ExecuteStatements();
}

TDataCursor* TKELVORQuery::ExecuteStatements() {
  const int length = static_cast<int>(SQLText().size());
  auto moreFollows = [&] { return FScan.Next.Pos <= length; };
  // A run that stopped inside the script left a later statement prepared.
  if (FPrepared && moreFollows()) SetPreparedState(false);
  TDataCursor* result = nullptr;
  FRowsAffected = 0;
  FRowsCountedWhenAsked = false;
  FExecutionTime = 0;
  bool script = false;
  bool transaction = false;
  // A script starts again from its first statement however the run ends;
  // a failed restart after a failed run is dropped for the run's error.
  TScopedRelease restart([&] {
    if (script) RestartScript();
  });
  for (;;) {
    try {
      {
        TScopedRelease noteScript([&] { script = script || moreFollows(); });
        SetPreparedState(true);
        noteScript.Release();
      }
      const TSendFlags send = InstallCallbacks(transaction);
      if (BeforeExecute) BeforeExecute(this);
      FPlan->Clear();
      FParams->ToEngineValues(FParamBlock);
      const TEngineParamBlock& block = FParamBlock;
      AnsiString plan;
      FStmtHandle->ExecuteStatement(result, block.Count(), block.Definitions(), block.Buffer(), plan,
                                    {.GeneratePlan = FGeneratePlan,
                                     .SendProgress = send.Progress,
                                     .SendDataLost = send.DataLost,
                                     .SendLog = send.Log,
                                     // The last statement's result is read
                                     // through this dataset: its rows may be
                                     // made as they are read.
                                     .RowsAsRead = !moreFollows()});
      if (RowsPending(result)) {
        FRowsCountedWhenAsked = true;
      } else {
        FRowsAffected += FStmtHandle->RowsAffected();
      }
      FExecutionTime += FStmtHandle->ExecutionTime();
      FPlan->SetText(FromAnsi(plan));
      ClearCallbacks();
    } catch (const std::exception& E) {
      ClearCallbacks();
      result = nullptr;
      TAbortAction action = TAbortAction::aaContinue;
      const bool asked = OnQueryError && !IsDesigning();
      if (asked) OnQueryError(this, E, action);
      if (!asked || action == TAbortAction::aaAbort) {
        // Only a transaction this script started and did not end goes back.
        TKELVORDatabase* database = Database();
        if (transaction && database != nullptr && database->InTransaction()) {
          try {
            database->Rollback();
          } catch (...) {
            // The statement's error is the one reported.
          }
        }
        if (!asked) throw;
        platform::Abort();
      }
      if (action == TAbortAction::aaRetry) FScan = FSaveScan;
    }
    if (AfterExecute) AfterExecute(this);
    if (!moreFollows()) break;
    ScanNextStatement(FParamCheck || IsDesigning());
    if (IsBlank(FText)) break;
    SetPreparedState(false);
  }
  // A copied result is no table of the database: edits would reach nothing
  // (a later live result does not make the query writable again).
  if (result != nullptr && (result->ReadOnly() || !ResultIsLive())) FReadOnly = true;
  restart.Release();
  return result;
}

TKELVORQuery::TSendFlags TKELVORQuery::InstallCallbacks(bool& Transaction) {
  TQueryStatement& statement = *FStmtHandle;
  TSendFlags send;
  switch (statement.StatementType()) {
    case qtSelect:
    case qtInsert:
    case qtUpdate:
    case qtDelete:
      statement.SetAbortProgressCallback(this, &QueryProgress);
      send.Progress = static_cast<bool>(OnQueryProgress);
      if (FParams->Count() > 0 && OnGetParams) OnGetParams(this);
      if (DataSource() != nullptr) AssignMasterParams();
      break;
    case qtAlterTable:
      send.Progress = RouteProgress<&TKELVORDataSet::OnAlterProgress>(statement, *this);
      send.DataLost = RouteDataLost(statement, *this);
      break;
    case qtCreateIndex:
      send.Progress = RouteProgress<&TKELVORDataSet::OnIndexProgress>(statement, *this);
      send.DataLost = RouteDataLost(statement, *this);
      break;
    case qtOptimizeTable: send.Progress = RouteProgress<&TKELVORDataSet::OnOptimizeProgress>(statement, *this); break;
    case qtExportTable: send.Progress = RouteProgress<&TKELVORDataSet::OnExportProgress>(statement, *this); break;
    case qtImportTable: send.Progress = RouteProgress<&TKELVORDataSet::OnImportProgress>(statement, *this); break;
    case qtVerifyTable:
      send.Progress = RouteSteppedProgress<&TKELVORDataSet::OnVerifyProgress>(statement, *this);
      send.Log = RouteLog<&TKELVORDataSet::OnVerifyLog>(statement, *this);
      break;
    case qtRepairTable:
      send.Progress = RouteSteppedProgress<&TKELVORDataSet::OnRepairProgress>(statement, *this);
      send.Log = RouteLog<&TKELVORDataSet::OnRepairLog>(statement, *this);
      break;
    case qtUpgradeTable:
      send.Progress = RouteSteppedProgress<&TKELVORDataSet::OnUpgradeProgress>(statement, *this);
      send.Log = RouteLog<&TKELVORDataSet::OnUpgradeLog>(statement, *this);
      break;
    case qtStartTransaction: Transaction = true; break;
    case qtRollback:
    case qtCommit: Transaction = false; break;
    default: break;
  }
  return send;
}

void TKELVORQuery::ClearCallbacks() noexcept {
  if (!FStmtHandle) return;
  FStmtHandle->SetAbortProgressCallback(nullptr, nullptr);
  FStmtHandle->SetProgressCallback(nullptr, nullptr);
  FStmtHandle->SetSteppedProgressCallback(nullptr, nullptr);
  FStmtHandle->SetDataLostCallback(nullptr, nullptr);
  FStmtHandle->SetLogCallback(nullptr, nullptr);
}

void TKELVORQuery::SaveToTable(const QString& NewDatabaseName, const QString& NewTableName) {
  if (!FStmtHandle || Handle() == nullptr) return;
  FStmtHandle->SetProgressCallback(this, &SaveProgress);
  TScopedRelease unhook([&] { FStmtHandle->SetProgressCallback(nullptr, nullptr); });
  FStmtHandle->SaveResultToTable(ToAnsi(NewDatabaseName), ToAnsi(NewTableName), static_cast<bool>(OnSaveProgress));
  unhook.Release();
}

// ---- Settings and answers -------------------------------------------------------------------------

void TKELVORQuery::SetRequestLive(bool Value) {
  if (Value == FRequestLive) return;
  CheckInactive();
  FRequestLive = Value;
  // A prepared statement was prepared for the other kind of result.
  if (FPrepared) {
    SetPreparedState(false);
    SetPreparedState(true);
  }
}

void TKELVORQuery::SetMaxRowCount(int32_t Value) {
  if (Value == FMaxRowCount) return;
  FMaxRowCount = Value;
  if (FStmtHandle) FStmtHandle->SetMaxNumOfRows(Value);
}

void TKELVORQuery::SetReadOnly(bool Value) {
  if (Value == FReadOnly) return;
  CheckInactive();
  FReadOnly = Value;
}

bool TKELVORQuery::GetCanModify() const {
  // A result table of its own is a copy: edits would reach no table.
  return TKELVORDBDataSet::GetCanModify() && !FReadOnly && ResultIsLive();
}

bool TKELVORQuery::ResultIsLive() const { return FStmtHandle && FStmtHandle->IsLiveResult(); }

TSQLStatementType TKELVORQuery::SQLStatementType() const {
  const int kind = FStmtHandle ? FStmtHandle->StatementType() : 0;
  if (kind < static_cast<int>(TSQLStatementType::stSelect) || kind > static_cast<int>(TSQLStatementType::stRestore))
    return TSQLStatementType::stUnknown;
  return static_cast<TSQLStatementType>(kind);
}

QString TKELVORQuery::TableName() const { return FStmtHandle ? FromAnsi(FStmtHandle->TableName()) : QString(); }

int32_t TKELVORQuery::LocaleID() const { return FStmtHandle ? FStmtHandle->LocaleID() : 0; }

// ---- The master ------------------------------------------------------------------------------------

void TKELVORQuery::SetDataSource(platform::TDataSource* Value) {
  if (Value != nullptr && IsLinkedTo(Value)) DatabaseError(QString::fromUtf8(SCircularDataLink), this);
  FDataLink->SetDataSource(Value);
}

void TKELVORQuery::GetDetailLinkFields(std::vector<platform::TField*>& MasterFields,
                                       std::vector<platform::TField*>& DetailFields) {
  MasterFields.clear();
  DetailFields.clear();
  platform::TDataSet* master = DataSource() != nullptr ? DataSource()->DataSet() : nullptr;
  if (master == nullptr) return;
  for (int i = 0; i < FParams->Count(); ++i) {
    platform::TField* field = master->FindField(FParams->Items(i)->Name());
    if (field == nullptr) continue;
    MasterFields.push_back(field);
    if (platform::TField* own = FindField(field->FieldName())) DetailFields.push_back(own);
  }
}

void TKELVORQuery::RefreshFromMaster() {
  DisableControls();
  TScopedRelease enable([&] { EnableControls(); });
  platform::TDataSet* master = DataSource() != nullptr ? DataSource()->DataSet() : nullptr;
  if (master != nullptr && master->Active() && master->State() != platform::TDataSetState::dsSetKey) {
    Close();
    Open();
  }
  enable.Release();
}

void TKELVORQuery::AssignMasterParams() {
  platform::TDataSet* master = DataSource()->DataSet();
  if (master == nullptr) return;
  for (int i = 0; i < FParams->Count(); ++i) {
    auto* param = static_cast<TKELVORParam*>(FParams->Item(i));
    if (param->Bound()) continue;
    if (platform::TField* field = master->FindField(param->Name())) {
      param->AssignFieldValue(*field, field->Value());
      param->SetBound(false);
    }
  }
}

}  // namespace kelvor::components
