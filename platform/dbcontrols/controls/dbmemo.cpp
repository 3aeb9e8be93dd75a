// The data-aware multi-line edit.
#include "platform/dbcontrols/controls/dbmemo.h"

#include <QFocusEvent>
#include <QKeyEvent>

#include "platform/data/db/field.h"

namespace kelvor::platform {

namespace {

// Pairs of CR LF go first, then lone CRs: "a\r\nb" becomes "a\nb". In the other order the pair
// would turn into two line breaks.
QString StoredToShown(QString Text) {
  Text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
  Text.replace(u'\r', u'\n');
  return Text;
}

// Expects text with bare LF line ends, as toPlainText() gives it. A CR LF already in the text
// would come out as CR CR LF.
QString ShownToStored(QString Text) { return Text.replace(u'\n', QStringLiteral("\r\n")); }

}  // namespace

TDBMemo::TDBMemo(QWidget* Parent) : QPlainTextEdit(Parent), TDBControlLink(this) {
  setTabChangesFocus(true);
  FDataLink.OnDataChange = [this] { DataChange(); };
  FDataLink.OnEditingChange = [this] { EditingChange(); };
  FDataLink.OnUpdateData = [this] { UpdateData(); };
  // textChanged also fires when DataChange() sets the text. FShowing tells the two apart, so
  // showing a record does not mark it as modified.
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

void TDBMemo::UpdateData() { Field()->SetText(ShownToStored(toPlainText())); }

void TDBMemo::keyPressEvent(QKeyEvent* Event) {
  if (EscapeResets(*Event)) {
    selectAll();
    Event->accept();
    return;
  }
  const bool newLine = Event->key() == Qt::Key_Return || Event->key() == Qt::Key_Enter;
  // A line break changes the text, so Return and Enter ask for edit state directly. A refused key
  // is accepted all the same, which keeps it from travelling on to the parent widget.
  if (newLine ? !EditGuarded() : !EditBeforeKey(*Event)) {
    Event->accept();
    return;
  }
  QPlainTextEdit::keyPressEvent(Event);
}

// A drop or a paste from the context menu comes without a key press, so edit state is asked for
// here as well.
void TDBMemo::insertFromMimeData(const QMimeData* Source) {
  if (EditGuarded()) QPlainTextEdit::insertFromMimeData(Source);
}

void TDBMemo::focusOutEvent(QFocusEvent* Event) {
  QPlainTextEdit::focusOutEvent(Event);
  if (!UpdateRecordOnExit(*this, *Event)) selectAll();
}

}  // namespace kelvor::platform
