// The engine datasets' answers to the form library's provider interface:
// update errors with the engine's code, SQL support, the reset, the update
// of one record by OnUpdateRecord, and on a database dataset the
// transactions and statements of its database.
#include "components/dataset/provider.h"

#include "components/base/engineerror.h"
#include "components/base/texts.h"
#include "components/dataset/dbdataset.h"
#include "components/dataset/kelvordataset.h"
#include "components/engine/engineinstance.h"
#include "components/params/kelvorparams.h"
#include "components/session/database.h"
#include "components/session/session.h"
#include "foundation/base/scopedrelease.h"

namespace kelvor::components {

platform::EUpdateError TKELVORDataSet::PSGetUpdateException(const std::exception_ptr& E,
                                                            const platform::EUpdateError* Prior) const {
  const int previous = Prior != nullptr ? Prior->ErrorCode() : 0;
  try {
    std::rethrow_exception(E);
  } catch (const EKELVOREngineError& Error) {
    return {Error.Message(), {}, Error.ErrorCode(), previous, E};
  } catch (const platform::Exception& Error) {
    return {Error.Message(), {}, 0, previous, E};
  } catch (const std::exception& Error) {
    return {QString::fromUtf8(Error.what()), {}, 0, previous, E};
  }
}

void TKELVORDataSet::PSReset() {
  if (FHandle != nullptr) FHandle->Refresh();
}

bool TKELVORDataSet::PSUpdateRecord(platform::TUpdateKind UpdateKind, platform::TDataSet& Delta) {
  if (!OnUpdateRecord) return false;
  platform::TUpdateAction action = platform::TUpdateAction::uaFail;
  OnUpdateRecord(Delta, UpdateKind, action);
  return action == platform::TUpdateAction::uaApplied;
}

void FillParamsFromDelta(platform::TDataSet& Delta, platform::TParams& Params) {
  static const QString kOldPrefix = QStringLiteral("OLD_");
  for (int i = 0; i < Params.Count(); ++i) {
    platform::TParam& param = *Params.Items(i);
    const bool old = param.Name().startsWith(kOldPrefix, Qt::CaseInsensitive);
    platform::TField* field = Delta.FindField(old ? param.Name().mid(kOldPrefix.size()) : param.Name());
    if (field == nullptr) continue;
    if (old) {
      param.SetValue(field->OldValue());
    } else {
      const platform::TVariant value = field->NewValue();
      param.SetValue(value.IsEmpty() ? field->OldValue() : value);
    }
  }
}

// ---- The database dataset ----------------------------------------------------------------------------

bool TKELVORDBDataSet::PSInTransaction() const {
  auto* session = dynamic_cast<TKELVORSession*>(EngineInstance().GetSession(SessionName()));
  const TKELVORDatabase* database = session != nullptr ? session->FindDatabase(DatabaseName()) : nullptr;
  return database != nullptr && database->InTransaction();
}

void TKELVORDBDataSet::PSStartTransaction() {
  // The transaction keeps the hold until PSEndTransaction.
  const bool heldBefore = HoldDatabase(TDatabaseHold::dhProvider, true);
  TScopedRelease release([this] { HoldDatabase(TDatabaseHold::dhProvider, false); }, !heldBefore);
  Database()->StartTransaction();
  release.Keep();
}

void TKELVORDBDataSet::PSEndTransaction(bool Commit) {
  TScopedRelease release([this] { HoldDatabase(TDatabaseHold::dhProvider, false); });
  TKELVORDatabase* database = Database();
  if (database == nullptr) platform::DatabaseErrorFmt(QString::fromUtf8(SNoTransaction), {DatabaseName()}, this);
  database->EndTransaction(Commit, true);
  release.Release();
}

int32_t TKELVORDBDataSet::PSExecuteStatement(const QString& SQL, const platform::TParams* Params) {
  return ExecuteForProvider(SQL, Params, nullptr);
}

int32_t TKELVORDBDataSet::ExecuteForProvider(const QString& SQL, const platform::TParams* Params,
                                             TKELVORQuery* Query) {
  THoldScope hold(*this, TDatabaseHold::dhProvider);
  if (Params == nullptr || Params->Count() == 0) return Database()->Execute(SQL, nullptr, Query);
  TKELVORParams params;
  for (int i = 0; i < Params->Count(); ++i) params.CreateParam(Params->Items(i)->DataType(), Params->Items(i)->Name());
  params.AssignValues(*Params);
  return Database()->Execute(SQL, &params, Query);
}

}  // namespace kelvor::components
