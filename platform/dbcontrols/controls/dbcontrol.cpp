// The link every data-aware edit control shares.
#include "platform/dbcontrols/controls/dbcontrol.h"

#include <QApplication>
#include <QFocusEvent>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMdiSubWindow>
#include <QWidget>

#include "platform/data/core/exceptions.h"

namespace kelvor::platform {

namespace {

bool ChangesText(const QKeyEvent& Event) {
  if (Event.matches(QKeySequence::Paste) || Event.matches(QKeySequence::Cut) || Event.matches(QKeySequence::Undo) ||
      Event.matches(QKeySequence::Redo) || Event.matches(QKeySequence::DeleteStartOfWord) ||
      Event.matches(QKeySequence::DeleteEndOfWord) || Event.matches(QKeySequence::DeleteEndOfLine) ||
      Event.matches(QKeySequence::DeleteCompleteLine))
    return true;
  switch (Event.key()) {
    case Qt::Key_Backspace:
    case Qt::Key_Delete: return true;
    default: break;
  }
  const QString text = Event.text();
  return !text.isEmpty() && text.at(0).isPrint() && (Event.modifiers() & Qt::ControlModifier) == 0;
}

// The form a widget belongs to: its window, or the page of the main window
// (an MDI child) that holds it.
const QWidget* PageOf(const QWidget& Widget) {
  const QWidget* page = &Widget;
  while (!page->isWindow() && qobject_cast<const QMdiSubWindow*>(page) == nullptr)
    page = page->parentWidget();
  return page;
}

}  // namespace

void LimitEditToField(QLineEdit& Edit, const TField* Field) {
  // QLineEdit's own default: no limit of the field's.
  constexpr int kNoLimit = 32767;
  const int limit = FieldTextLimit(Field);
  const int length = limit > 0 ? limit : kNoLimit;
  // Setting it puts the text in afresh, which drops the selection.
  if (length != Edit.maxLength()) Edit.setMaxLength(length);
}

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

bool FocusLeftPage(const QWidget& Editor, const QFocusEvent& Event) {
  // Hidden: the page is closing, or another page taking the front hides it.
  if (Event.reason() == Qt::PopupFocusReason || !Editor.isVisible()) return true;
  const QWidget* now = QApplication::focusWidget();
  return now == nullptr || PageOf(*now) != PageOf(Editor);
}

void TDBControlLink::WritePendingValue() {
  if (FDataLink.Modified() && !RunGuarded([&] { FDataLink.UpdateRecord(); })) FDataLink.Reset();
}

void WritePendingValues(QWidget& Page) {
  for (QWidget* child : Page.findChildren<QWidget*>())
    if (auto* control = dynamic_cast<TDBControlLink*>(child)) control->WritePendingValue();
}

bool TDBControlLink::UpdateRecordOnExit(QWidget& Control, const QFocusEvent& Event) {
  if (FocusLeftPage(Control, Event) || RunGuarded([&] { FDataLink.UpdateRecord(); })) return true;
  Control.setFocus(Qt::OtherFocusReason);
  return false;
}

}  // namespace kelvor::platform
