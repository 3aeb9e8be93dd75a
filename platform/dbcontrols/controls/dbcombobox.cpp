// The data-aware combo box.
#include "platform/dbcontrols/controls/dbcombobox.h"

#include <QFocusEvent>
#include <QKeyEvent>
#include <QLineEdit>

#include "platform/data/db/field.h"

namespace kelvor::platform {

// Shows a field's text in a combo box and writes the chosen or typed text back. DataChange and
// ShowText bring the field's value in, with FShowing set so that the box's own updates are not
// taken for input. Chosen, typing and the key handler mark the link modified, and UpdateData later
// stores the current text. Choices and keys that change the value ask for edit state first.
TDBComboBox::TDBComboBox(TComboBoxStyle Style, QWidget* Parent)
    : QComboBox(Parent), TDBControlLink(this), FStyle(Style) {
  setInsertPolicy(QComboBox::NoInsert);
  SetStyle(Style);
  FDataLink.OnDataChange = [this] { DataChange(); };
  FDataLink.OnEditingChange = [this] { EditingChange(); };
  FDataLink.OnUpdateData = [this] { UpdateData(); };
  connect(this, &QComboBox::activated, this, [this](int Index) { Chosen(Index); });
}

void TDBComboBox::SetStyle(TComboBoxStyle Value) {
  FStyle = Value;
  const bool editable = Value == TComboBoxStyle::csDropDown;
  if (editable == isEditable()) return;
  setEditable(editable);
  if (editable) {
    // setEditable(true) creates a new line edit, so the connection is made again at each switch to
    // the typed style.
    connect(lineEdit(), &QLineEdit::textEdited, this, [this] {
      if (!FShowing) FDataLink.SetModified();
    });
    EditingChange();
  }
  DataChange();
}

void TDBComboBox::SetSorted(bool Value) {
  FSorted = Value;
  // Switching sorting off leaves the items in their present order.
  if (Value) SetItems(Items());
}

QStringList TDBComboBox::Items() const {
  QStringList items;
  for (int i = 0; i < count(); ++i) items.append(itemText(i));
  return items;
}

void TDBComboBox::SetItems(const QStringList& Items) {
  QStringList items = Items;
  if (FSorted) items.sort(Qt::CaseInsensitive);
  FShowing = true;
  clear();
  addItems(items);
  FShowing = false;
  // Refilling loses the selection, so the field's value is shown again.
  DataChange();
}

void TDBComboBox::ShowText(const QString& Text) {
  FShowing = true;
  // Without a match the index is -1, and a list then shows no entry.
  const int index = findText(Text, Qt::MatchFixedString);  // exact, letter case ignored
  if (index != currentIndex()) setCurrentIndex(index);
  // A match may differ in letter case: for the text "abc" the item "ABC" is selected, and this
  // puts the field's spelling back.
  if (isEditable() && currentText() != Text) setEditText(Text);
  FShowing = false;
}

void TDBComboBox::DataChange() {
  const TField* field = Field();
  if (isEditable()) LimitEditToField(*lineEdit(), field);
  ShowText(field == nullptr ? QString() : field->Text());
}

void TDBComboBox::EditingChange() {
  if (isEditable()) lineEdit()->setReadOnly(!FDataLink.Editing());
}

void TDBComboBox::UpdateData() { Field()->SetText(currentText()); }

void TDBComboBox::Chosen(int Index) {
  if (FShowing) return;
  // The text is taken before asking for edit state, because that can show the field's old value
  // again; ShowText below then restores the choice.
  const QString chosen = itemText(Index);
  if (!EditGuarded()) {  // shows the field's value again
    DataChange();
    return;
  }
  ShowText(chosen);
  FDataLink.SetModified();
}

void TDBComboBox::showPopup() {
  const QString shown = currentText();
  emit dropDown();
  if (FDataLink.Modified()) ShowText(shown);  // the items may be new; keep the pending value
  QComboBox::showPopup();
}

void TDBComboBox::keyPressEvent(QKeyEvent* Event) {
  if (EscapeResets(*Event)) {
    Event->accept();
    return;
  }
  // In a list every selecting key changes the value.
  bool changes = false;
  switch (Event->key()) {
    case Qt::Key_Up:
    case Qt::Key_Down:
    case Qt::Key_PageUp:
    case Qt::Key_PageDown:
    case Qt::Key_Home:
    // Keys with Alt are left out, as Alt+Down opens the list without changing the value.
    case Qt::Key_End: changes = !isEditable() && (Event->modifiers() & Qt::AltModifier) == 0; break;
    default: break;
  }
  // A refused key is accepted here, so that neither the box nor its parent acts on it.
  if (changes ? !EditGuarded() : !EditBeforeKey(*Event)) {
    Event->accept();
    return;
  }
  QComboBox::keyPressEvent(Event);
}

void TDBComboBox::focusOutEvent(QFocusEvent* Event) {
  QComboBox::focusOutEvent(Event);
  UpdateRecordOnExit(*this, *Event);
}

}  // namespace kelvor::platform
