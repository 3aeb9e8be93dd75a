// The engine dataset's answers to the form library's provider interface:
// update errors with the engine's code, SQL support, the reset, and the
// update of one record by OnUpdateRecord.
#include "components/dataset/provider.h"

#include "components/base/engineerror.h"
#include "components/dataset/kelvordataset.h"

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

}  // namespace kelvor::components
