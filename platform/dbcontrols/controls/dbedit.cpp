// The data-aware one-line edit.
#include "platform/dbcontrols/controls/dbedit.h"

#include <QFocusEvent>
#include <QKeyEvent>

#include "platform/data/db/field.h"

namespace kelvor::platform {

TDBEdit::TDBEdit(QWidget* Parent) : QLineEdit(Parent), TDBControlLink(this) {
  FDataLink.OnDataChange = [this] { DataChange(); };
  FDataLink.OnEditingChange = [this] { EditingChange(); };
  FDataLink.OnUpdateData = [this] { UpdateData(); };
  connect(this, &QLineEdit::textEdited, this, [this] { FDataLink.SetModified(); });
  EditingChange();
}

void TDBEdit::DataChange() {
  const TField* field = Field();
  // Text is only replaced when it differs, so the cursor stays where it is
  // when a key puts the dataset into edit state.
  if (field == nullptr) {
    if (!text().isEmpty()) setText(QString());
    LimitEditToField(*this, nullptr);
  } else {
    const Qt::Alignment alignment = ToQtAlignment(field->Alignment()) | Qt::AlignVCenter;
    if (alignment != this->alignment()) setAlignment(alignment);
    LimitEditToField(*this, field);
    const QString shown = FFocused && FDataLink.CanModify() ? field->Text() : field->DisplayText();
    if (shown != text()) setText(shown);
  }
  setModified(false);
}

void TDBEdit::EditingChange() { QLineEdit::setReadOnly(!FDataLink.Editing()); }

void TDBEdit::UpdateData() { Field()->SetText(text()); }

void TDBEdit::SetFocused(bool Value) {
  if (Value == FFocused) return;
  FFocused = Value;
  FDataLink.Reset();  // the edit text while focused, the display text after
}

void TDBEdit::keyPressEvent(QKeyEvent* Event) {
  if (EscapeResets(*Event)) {
    selectAll();
    Event->accept();
    return;
  }
  if (!EditBeforeKey(*Event)) {
    Event->accept();
    return;
  }
  QLineEdit::keyPressEvent(Event);
}

void TDBEdit::focusInEvent(QFocusEvent* Event) {
  SetFocused(true);
  QLineEdit::focusInEvent(Event);
}

void TDBEdit::focusOutEvent(QFocusEvent* Event) {
  QLineEdit::focusOutEvent(Event);
  // The typed text stays as it is while the focus is elsewhere.
  if (FocusLeftPage(*this, *Event)) return;
  if (!UpdateRecordOnExit(*this, *Event)) {
    selectAll();
    return;
  }
  SetFocused(false);
}

}  // namespace kelvor::platform
