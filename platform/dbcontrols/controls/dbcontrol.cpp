// The link every data-aware edit control shares.
#include "platform/dbcontrols/controls/dbcontrol.h"

#include <QFocusEvent>
#include <QKeyEvent>
#include <QWidget>

#include "platform/data/core/exceptions.h"

namespace kelvor::platform {

namespace {

bool ChangesText(const QKeyEvent& event) {
  if (event.matches(QKeySequence::Paste) || event.matches(QKeySequence::Cut) || event.matches(QKeySequence::Undo) ||
      event.matches(QKeySequence::Redo) || event.matches(QKeySequence::DeleteStartOfWord) ||
      event.matches(QKeySequence::DeleteEndOfWord) || event.matches(QKeySequence::DeleteEndOfLine) ||
      event.matches(QKeySequence::DeleteCompleteLine))
    return true;
  switch (event.key()) {
    case Qt::Key_Backspace:
    case Qt::Key_Delete: return true;
    default: break;
  }
  const QString text = event.text();
  return !text.isEmpty() && text.at(0).isPrint() && (event.modifiers() & Qt::ControlModifier) == 0;
}

}  // namespace

bool TDBControlLink::EditGuarded() {
  bool editing = false;
  RunGuarded([&] { editing = FDataLink.Edit(); });
  return editing;
}

bool TDBControlLink::EditBeforeKey(const QKeyEvent& Event) { return !ChangesText(Event) || EditGuarded(); }

bool TDBControlLink::EscapeResets(const QKeyEvent& Event) {
  if (Event.key() != Qt::Key_Escape || !FDataLink.Modified()) return false;
  FDataLink.Reset();
  return true;
}

bool TDBControlLink::UpdateRecordOnExit(QWidget& Control, const QFocusEvent& Event) {
  if (Event.reason() == Qt::PopupFocusReason || RunGuarded([&] { FDataLink.UpdateRecord(); })) return true;
  Control.setFocus(Qt::OtherFocusReason);
  return false;
}

}  // namespace kelvor::platform
