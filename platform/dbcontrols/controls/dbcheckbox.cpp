// The data-aware check box.
#include "platform/dbcontrols/controls/dbcheckbox.h"

#include <QFocusEvent>

#include "platform/data/core/texts.h"
#include "platform/data/db/field.h"

namespace kelvor::platform {

namespace {

// Keeps a check box and its field in step through two callbacks set in the constructor: DataChange
// derives the state from the field, UpdateData writes it back. A click first asks for edit state
// and then marks the link modified, and losing the focus starts the write. All entries of a value
// list count when showing, but only the first is written: with "Ja;J" a field holding "j" shows
// checked, and a write stores "Ja".
bool InList(const QString& Text, const QString& List) {
  for (const QString& entry : List.split(u';'))
    if (entry.trimmed().compare(Text.trimmed(), Qt::CaseInsensitive) == 0) return true;
  return false;
}

QString FirstOf(const QString& List) { return List.section(u';', 0, 0).trimmed(); }

}  // namespace

TDBCheckBox::TDBCheckBox(const QString& Text, QWidget* Parent)
    : QCheckBox(Text, Parent),
      TDBControlLink(this),
      FValueChecked(QString::fromUtf8(STextTrue)),
      FValueUnchecked(QString::fromUtf8(STextFalse)) {
  FDataLink.OnDataChange = [this] { DataChange(); };
  FDataLink.OnUpdateData = [this] { UpdateData(); };
}

void TDBCheckBox::SetValueChecked(const QString& Value) {
  FValueChecked = Value;
  DataChange();
}

void TDBCheckBox::SetValueUnchecked(const QString& Value) {
  FValueUnchecked = Value;
  DataChange();
}

void TDBCheckBox::SetAllowGrayed(bool Value) {
  setTristate(Value);
  DataChange();
}

// A boolean field ignores both lists. For other fields the checked list is searched first, so a
// text found in both shows checked.
Qt::CheckState TDBCheckBox::FieldState() const {
  const TField* field = Field();
  const Qt::CheckState unknown = AllowGrayed() ? Qt::PartiallyChecked : Qt::Unchecked;
  if (field == nullptr || field->IsNull()) return unknown;
  if (field->DataType() == TFieldType::ftBoolean) return field->AsBoolean() ? Qt::Checked : Qt::Unchecked;
  const QString text = field->Text();
  if (InList(text, FValueChecked)) return Qt::Checked;
  if (InList(text, FValueUnchecked)) return Qt::Unchecked;
  return unknown;
}

void TDBCheckBox::DataChange() { setCheckState(FieldState()); }

void TDBCheckBox::UpdateData() {
  TField* field = Field();
  // Half checked must be tested first, since isChecked() is true for that state as well.
  if (checkState() == Qt::PartiallyChecked) field->Clear();
  else if (field->DataType() == TFieldType::ftBoolean) field->SetAsBoolean(isChecked());
  else field->SetText(FirstOf(isChecked() ? FValueChecked : FValueUnchecked));
}

void TDBCheckBox::nextCheckState() {
  // A refusal returns before the box changes, so it keeps showing the field's state.
  if (!EditGuarded()) return;
  QCheckBox::nextCheckState();
  FDataLink.SetModified();
}

void TDBCheckBox::focusOutEvent(QFocusEvent* Event) {
  QCheckBox::focusOutEvent(Event);
  UpdateRecordOnExit(*this, *Event);
}

}  // namespace kelvor::platform
