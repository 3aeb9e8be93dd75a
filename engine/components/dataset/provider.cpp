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
#include "platform/data/core/texts.h"
#include "platform/data/db/updateobject.h"

namespace kelvor::components {

// Lets a provider apply changed records through an engine dataset. An OnUpdateRecord handler
// decides first; without one, a database dataset runs its update object's statement, with
// parameters filled by name from the delta. Statements and transactions hold the database under
// dhProvider: a statement for its own duration, a transaction from PSStartTransaction to
// PSEndTransaction, so those two must be paired. Failures become update errors that also carry the
// code of the error before them.
platform::EUpdateError TKELVORDataSet::PSGetUpdateException(const std::exception_ptr& E,
                                                            const platform::EUpdateError* Prior) const {
  const int previous = Prior != nullptr ? Prior->ErrorCode() : 0;
  try {
    // Rethrowing recovers the type held in E, so E must not be null. The engine's error is caught
    // first because it alone supplies a code; the other two report 0.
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
  // Starts as a failure, so a handler that leaves the action alone makes this return false; only
  // uaApplied counts as done.
  platform::TUpdateAction action = platform::TUpdateAction::uaFail;
  OnUpdateRecord(Delta, UpdateKind, action);
  return action == platform::TUpdateAction::uaApplied;
}

namespace {

// The delta's field a parameter of that name stands for (nullptr: none), and
// whether it asks for the old value.
platform::TField* DeltaFieldOfParam(platform::TDataSet& Delta, const QString& ParamName, bool& Old) {
  static const QString kOldPrefix = QStringLiteral("OLD_");
  // For OLD_Qty the lookup drops the prefix and searches Qty with Old set; plain Qty finds the
  // same field with Old clear.
  Old = ParamName.startsWith(kOldPrefix, Qt::CaseInsensitive);
  return Delta.FindField(Old ? ParamName.mid(kOldPrefix.size()) : ParamName);
}

// The old value, or the new one falling back to the old one when none was given.
platform::TVariant DeltaValue(const platform::TField& Field, bool Old) {
  if (Old) return Field.OldValue();
  const platform::TVariant value = Field.NewValue();
  // With old value 5 and no new value, a plain parameter gets 5, so an update statement writes an
  // unchanged column back as it was.
  return value.IsEmpty() ? Field.OldValue() : value;
}

}  // namespace

void FillParamsFromDelta(platform::TDataSet& Delta, platform::TParams& Params) {
  for (int i = 0; i < Params.Count(); ++i) {
    platform::TParam& param = *Params.Items(i);
    bool old = false;
    if (const platform::TField* field = DeltaFieldOfParam(Delta, param.Name(), old))
      param.SetValue(DeltaValue(*field, old));
  }
}

void FillParamsFromDelta(platform::TDataSet& Delta, TKELVORParams& Params) {
  for (int i = 0; i < Params.Count(); ++i) {
    TKELVORParam& param = *Params.Items(i);
    bool old = false;
    if (const platform::TField* field = DeltaFieldOfParam(Delta, param.Name(), old))
      param.AssignFieldValue(*field, DeltaValue(*field, old));
  }
}

// ---- The database dataset ----------------------------------------------------------------------------

bool TKELVORDBDataSet::PSInTransaction() const {
  auto* session = dynamic_cast<TKELVORSession*>(EngineInstance().GetSession(SessionName()));
  // A session or database that is not found counts as no transaction, and no hold is taken just to
  // ask.
  const TKELVORDatabase* database = session != nullptr ? session->FindDatabase(DatabaseName()) : nullptr;
  return database != nullptr && database->InTransaction();
}

void TKELVORDBDataSet::PSStartTransaction() {
  // The transaction keeps the hold until PSEndTransaction.
  const bool heldBefore = HoldDatabase(TDatabaseHold::dhProvider, true);
  // Undoes the hold if StartTransaction throws, but only when this call took it; one that was
  // already there must survive the failure.
  TScopedRelease release([this] { HoldDatabase(TDatabaseHold::dhProvider, false); }, !heldBefore);
  Database()->StartTransaction();
  release.Keep();
}

void TKELVORDBDataSet::PSEndTransaction(bool Commit) {
  // Set up before anything can throw, so the hold is dropped even when there is no database or
  // EndTransaction fails.
  TScopedRelease release([this] { HoldDatabase(TDatabaseHold::dhProvider, false); });
  TKELVORDatabase* database = Database();
  if (database == nullptr) platform::DatabaseErrorFmt(QString::fromUtf8(SNoTransaction), {DatabaseName()}, this);
  database->EndTransaction(Commit, true);
  release.Release();
}

bool TKELVORDBDataSet::PSUpdateRecord(platform::TUpdateKind UpdateKind, platform::TDataSet& Delta) {
  // The handler's answer is final: when it does not apply the record, the update object's SQL is
  // not tried.
  if (OnUpdateRecord) return TKELVORDataSet::PSUpdateRecord(UpdateKind, Delta);
  const auto* updateSQL = dynamic_cast<const platform::TUpdateSQL*>(UpdateObject());
  if (updateSQL == nullptr) return false;
  const QString text = updateSQL->SQL(UpdateKind).Text();
  if (text.trimmed().isEmpty()) return false;
  TKELVORParams params;
  TSQLScanPosition start;
  params.ScanSQLParams(text, start, true);
  FillParamsFromDelta(Delta, params);
  THoldScope hold(*this, TDatabaseHold::dhProvider);
  // No row: the record is gone or its old values no longer match.
  if (Database()->Execute(text, params.Count() > 0 ? &params : nullptr) == 0)
    platform::DatabaseError(QString::fromUtf8(platform::SRecordChanged));
  return true;
}

int32_t TKELVORDBDataSet::PSExecuteStatement(const QString& SQL, const platform::TParams* Params) {
  return ExecuteForProvider(SQL, Params, nullptr);
}

int32_t TKELVORDBDataSet::ExecuteForProvider(const QString& SQL, const platform::TParams* Params,
                                             TKELVORQuery* Query) {
  THoldScope hold(*this, TDatabaseHold::dhProvider);
  if (Params == nullptr || Params->Count() == 0) return Database()->Execute(SQL, nullptr, Query);
  // Execute takes the engine's own parameter list, so one is built here: each parameter is created
  // with its type and name first, and the values follow from Params.
  TKELVORParams params;
  for (int i = 0; i < Params->Count(); ++i) params.CreateParam(Params->Items(i)->DataType(), Params->Items(i)->Name());
  params.AssignValues(*Params);
  return Database()->Execute(SQL, &params, Query);
}

}  // namespace kelvor::components
