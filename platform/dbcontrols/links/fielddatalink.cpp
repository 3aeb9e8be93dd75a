// The field data link.
#include "platform/dbcontrols/links/fielddatalink.h"

#include <QWidget>

#include "platform/data/db/dataset.h"
#include "platform/data/db/field.h"

namespace kelvor::platform {

// Ties one control to one named field of a dataset. Link events lead to UpdateField or
// EditingChanged, which keep FField and FFieldEditing current and tell the control through its
// callbacks. FModified marks unsaved input, and UpdateData hands it over only while it is set.
TFieldDataLink::TFieldDataLink(QWidget* Control) : FControl(Control) {}

void TFieldDataLink::SetFieldName(const QString& Value) {
  if (Value == FFieldName) return;
  FFieldName = Value;
  UpdateField();
}

bool TFieldDataLink::CanModify() const { return !ReadOnly() && (FField == nullptr || FField->CanModify()); }

bool TFieldDataLink::Edit() {
  if (CanModify()) TDataLink::Edit();
  // The answer is the state reached, not the request: FFieldEditing changes only through
  // EditingChanged.
  return FFieldEditing;
}

void TFieldDataLink::UpdateField() {
  if (Active() && !FFieldName.isEmpty()) {
    // Cleared first so that SetField sees a change and refreshes the control even when the lookup
    // returns the same pointer; if the lookup raises, no old field stays behind.
    FField = nullptr;
    SetField(DataSet()->FieldByName(FFieldName));
  } else {
    SetField(nullptr);
  }
}

void TFieldDataLink::SetField(TField* Value) {
  if (Value == FField) return;
  FField = Value;
  EditingChanged();
  RecordChanged(nullptr);
}

void TFieldDataLink::SetFieldEditing(bool Value) {
  if (Value == FFieldEditing) return;
  FFieldEditing = Value;
  FModified = false;
  if (OnEditingChange) OnEditingChange();
}

void TFieldDataLink::ActiveChanged() {
  UpdateField();
  if (OnActiveChange) OnActiveChange();
}

void TFieldDataLink::EditingChanged() { SetFieldEditing(TDataLink::Editing() && CanModify()); }

void TFieldDataLink::FocusControl(TField** Field) {
  if (*Field == nullptr || *Field != FField || FControl.isNull()) return;
  QWidget* control = FControl.data();
  if (!control->isEnabled() || !control->isVisible()) return;
  *Field = nullptr;
  control->setFocus(Qt::OtherFocusReason);
}

void TFieldDataLink::LayoutChanged() { UpdateField(); }

void TFieldDataLink::RecordChanged(TField* Field) {
  if (Field != nullptr && Field != FField) return;
  if (OnDataChange) OnDataChange();
  // Cleared after the callback, because loading the control may itself mark it as modified.
  FModified = false;
}

void TFieldDataLink::UpdateData() {
  if (!FModified) return;
  if (FField != nullptr && OnUpdateData) OnUpdateData();
  // Not reached if OnUpdateData raises, so the input stays marked for the next attempt.
  FModified = false;
}

}  // namespace kelvor::platform
