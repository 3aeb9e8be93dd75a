// The data-aware multi-line edit.
#include "platform/dbcontrols/controls/dbmemo.h"

#include <QFocusEvent>
#include <QKeyEvent>

#include "platform/data/db/field.h"

namespace kelvor::platform {

namespace {

QString StoredToShown(QString text) {
  text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
  text.replace(u'\r', u'\n');
  return text;
}

QString ShownToStored(QString text) { return text.replace(u'\n', QStringLiteral("\r\n")); }

}  // namespace

TDBMemo::TDBMemo(QWidget* parent) : QPlainTextEdit(parent), TDBControlLink(this) {
  setTabChangesFocus(true);
  FDataLink.OnDataChange = [this] { DataChange(); };
  FDataLink.OnEditingChange = [this] { EditingChange(); };
  FDataLink.OnUpdateData = [this] { UpdateData(); };
  connect(this, &QPlainTextEdit::textChanged, this, [this] {
    if (!FShowing) FDataLink.SetModified();
  });
  EditingChange();
}

void TDBMemo::DataChange() {
  const TField* field = Field();
  const QString shown = field == nullptr ? QString() : StoredToShown(field->IsBlob() ? field->AsString() : field->Text());
  if (shown == toPlainText()) return;  // the cursor stays where it is
  FShowing = true;
  setPlainText(shown);
  FShowing = false;
}

void TDBMemo::EditingChange() {
  setReadOnly(!FDataLink.Editing());
  // Read-only text still takes the keyboard's cursor and selection.
  setTextInteractionFlags(isReadOnly() ? Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard
                                       : Qt::TextEditorInteraction);
}

void TDBMemo::UpdateData() {
  TField* field = Field();
  const QString text = ShownToStored(toPlainText());
  if (field->IsBlob()) field->SetAsString(text);
  else field->SetText(text);
}

void TDBMemo::keyPressEvent(QKeyEvent* event) {
  if (EscapeResets(*event)) {
    selectAll();
    event->accept();
    return;
  }
  const bool newLine = event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter;
  if (newLine ? !EditGuarded() : !EditBeforeKey(*event)) {
    event->accept();
    return;
  }
  QPlainTextEdit::keyPressEvent(event);
}

void TDBMemo::insertFromMimeData(const QMimeData* source) {
  if (EditGuarded()) QPlainTextEdit::insertFromMimeData(source);
}

void TDBMemo::focusOutEvent(QFocusEvent* event) {
  QPlainTextEdit::focusOutEvent(event);
  if (!UpdateRecordOnExit(*this, *event)) selectAll();
}

}  // namespace kelvor::platform
