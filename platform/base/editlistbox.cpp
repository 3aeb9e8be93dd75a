// The edit list box: entries, the in-place editor and the keys.
#include "platform/base/editlistbox.h"

#include <algorithm>
#include <utility>

#include <QApplication>
#include <QFocusEvent>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMouseEvent>
#include <QScopeGuard>

namespace kelvor::platform {

// Edits list entries through a line edit laid over the row. Keys and double clicks lead to
// OpenEditor; Return, Escape and loss of focus come back through the event filter to EndEdit,
// which asks the handler and then stores or drops the text. FEditor, FEdited and FEditedIsNew
// describe the one open edit and are set and cleared together. Sorting rebuilds the items, so an
// item pointer must not be used after a call that may sort.
TEditListBox::TEditListBox(QWidget* Parent) : QListWidget(Parent) {
  setSelectionMode(QAbstractItemView::SingleSelection);
  // The view's own editors stay off, since their edits would bypass EndEdit and the owner's
  // handler.
  setEditTriggers(QAbstractItemView::NoEditTriggers);
}

QStringList TEditListBox::Items() const {
  QStringList items;
  for (int row = 0; row < count(); ++row) items << item(row)->text();
  return items;
}

void TEditListBox::SetItems(const QStringList& Items) {
  // The edit must end before clear() deletes the item that FEdited points to.
  if (FEditor) EndEdit(false);
  clear();
  addItems(Items);
  if (FSorted) Resort(QString());
}

void TEditListBox::SetSorted(bool Value) {
  FSorted = Value;
  if (FSorted) Resort(currentItem() ? currentItem()->text() : QString());
}

void TEditListBox::SortEntries(QStringList& Entries) const {
  if (!FSorted) return;
  // A stable sort keeps the order of entries that differ just in letter case: "b", "B", "a"
  // becomes "a", "b", "B".
  std::stable_sort(Entries.begin(), Entries.end(), [](const QString& A, const QString& B) {
    return QString::compare(A, B, Qt::CaseInsensitive) < 0;
  });
}

QStringList TEditListBox::ItemsAfterEdit(const QString& NewValue) const {
  QStringList items = Items();
  // The new text goes in before sorting, while the row still matches the list. Outside OnEditDone,
  // FFinishing is null and NewValue is ignored.
  if (FFinishing) items[row(FFinishing)] = NewValue;
  SortEntries(items);
  return items;
}

void TEditListBox::Resort(const QString& Current) {
  if (!FSorted) return;
  QStringList items = Items();
  SortEntries(items);
  clear();
  addItems(items);
  // The old items are gone, so the current entry is found again by its text; among equal texts the
  // first becomes current.
  const int row = static_cast<int>(items.indexOf(Current));
  if (row >= 0) setCurrentRow(row);
}

void TEditListBox::InsertEntry() {
  if (FEditor) EndEdit(true);
  // A new entry goes above the current one; sorted lists place it when its edit ends.
  auto* entry = new QListWidgetItem;
  // Read after EndEdit, which may have moved or removed entries. Without a current entry the new
  // one goes to the end.
  const int row = currentRow() < 0 ? count() : currentRow();
  insertItem(row, entry);
  setCurrentItem(entry);
  OpenEditor(row, true);
}

void TEditListBox::BeginEdit(int Row) { OpenEditor(Row, false); }

void TEditListBox::OpenEditor(int Row, bool IsNew) {
  // Ending an open edit may sort the entries anew.
  if (FEditor) EndEdit(true);
  QListWidgetItem* entry = item(Row);
  if (!entry) return;
  FEditedIsNew = IsNew;
  FEdited = entry;
  scrollToItem(entry);
  // As a child of the viewport the editor shares the coordinates that visualItemRect returns.
  FEditor = new QLineEdit(entry->text(), viewport());
  FEditor->setObjectName(QStringLiteral("EditListEditor"));
  FEditor->setGeometry(visualItemRect(entry).adjusted(0, -1, 0, 1));
  FEditor->installEventFilter(this);
  FEditor->show();
  FEditor->selectAll();
  FEditor->setFocus();
}

void TEditListBox::EndEdit(bool Keep) {
  if (!FEditor) return;
  // The fields are emptied first, so a nested call, for instance from the handler, finds no editor
  // and returns.
  QLineEdit* editor = std::exchange(FEditor, nullptr);
  QListWidgetItem* entry = std::exchange(FEdited, nullptr);
  const bool isNew = std::exchange(FEditedIsNew, false);
  const QString value = editor->text();
  // Must be asked before hide(), which takes the focus away.
  const bool hadFocus = editor->hasFocus();
  editor->removeEventFilter(this);
  editor->hide();
  // Deletion waits for the event loop because this can run inside the editor's own key or focus
  // event.
  editor->deleteLater();
  // An empty text is dropped without asking the handler: an old entry keeps its text, a new one
  // goes.
  bool allow = Keep && !value.isEmpty();
  if (allow && OnEditDone) {
    FFinishing = entry;
    const auto finished = qScopeGuard([this] { FFinishing = nullptr; });
    OnEditDone(this, value, allow);
  }
  if (allow) {
    entry->setText(value);
    // This may delete the item behind `entry`, so it comes last.
    Resort(value);
  } else if (isNew) {
    delete takeItem(row(entry));
  }
  // Focus returns to the list just when the editor still held it; otherwise it would be pulled
  // back from the control the user moved to.
  if (hadFocus) setFocus();
}

void TEditListBox::DeleteCurrent() {
  QListWidgetItem* entry = currentItem();
  if (!entry) return;
  bool allow = true;
  if (OnAutoDelete) OnAutoDelete(this, entry->text(), allow);
  // takeItem hands the item over to the caller, hence the delete.
  if (allow) delete takeItem(row(entry));
}

void TEditListBox::keyPressEvent(QKeyEvent* Event) {
  switch (Event->key()) {
    case Qt::Key_Insert: InsertEntry(); return;
    case Qt::Key_Delete: DeleteCurrent(); return;
    case Qt::Key_F2:
    case Qt::Key_Return:
    case Qt::Key_Enter:
      if (currentRow() >= 0) BeginEdit(currentRow());
      return;
    default: QListWidget::keyPressEvent(Event);
  }
}

void TEditListBox::mouseDoubleClickEvent(QMouseEvent* Event) {
  if (QListWidgetItem* entry = itemAt(Event->position().toPoint())) {
    setCurrentItem(entry);
    BeginEdit(row(entry));
    return;
  }
  QListWidget::mouseDoubleClickEvent(Event);
}

bool TEditListBox::FocusInside() const {
  const QWidget* focus = QApplication::focusWidget();
  return focus && (focus == this || isAncestorOf(focus));
}

void TEditListBox::focusOutEvent(QFocusEvent* Event) {
  QListWidget::focusOutEvent(Event);
  // Opening the editor also takes the focus from the list, but to a child, which does not count as
  // leaving.
  if (!FocusInside() && OnExit) OnExit(this);
}

bool TEditListBox::eventFilter(QObject* Watched, QEvent* Event) {
  if (Watched == FEditor) {
    if (Event->type() == QEvent::KeyPress) {
      const int key = static_cast<QKeyEvent*>(Event)->key();
      if (key == Qt::Key_Return || key == Qt::Key_Enter || key == Qt::Key_Escape) {
        EndEdit(key != Qt::Key_Escape);
        // The key stops here, so it does not go on to the line edit or its parents.
        return true;
      }
    } else if (Event->type() == QEvent::FocusOut) {
      EndEdit(true);
      if (!FocusInside() && OnExit) OnExit(this);
    }
  }
  return QListWidget::eventFilter(Watched, Event);
}

}  // namespace kelvor::platform
