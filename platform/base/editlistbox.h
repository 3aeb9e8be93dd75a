// TEditListBox: a list of short texts a person maintains in place. The
// Insert key adds an entry and opens its editor, F2, Return or a double
// click edit the current entry, the Delete key removes it; Return or leaving
// the editor ends an edit, Escape drops it. Each finished edit and each
// deletion is offered to the owner's handler first, which may refuse it.
#pragma once

#include <functional>

#include <QListWidget>
#include <QString>
#include <QStringList>

class QLineEdit;

namespace kelvor::platform {

class TEditListBox : public QListWidget {
 public:
  // Allow starts true; false keeps the entry as it was (a new one goes).
  using TEditDoneEvent = std::function<void(TEditListBox* Sender, const QString& NewValue, bool& Allow)>;
  // AllowDelete starts true; false keeps the entry.
  using TAutoDeleteEvent = std::function<void(TEditListBox* Sender, const QString& Value, bool& AllowDelete)>;

  explicit TEditListBox(QWidget* Parent = nullptr);

  // The entries in their shown order.
  QStringList Items() const;
  void SetItems(const QStringList& Items);
  // Sorted lists keep their entries in alphabetical order, letter case aside.
  bool Sorted() const { return FSorted; }
  void SetSorted(bool Value);

  // While an edit ends (in OnEditDone): the entries as they will stand with
  // the edited one taking `NewValue`, in the list's order.
  QStringList ItemsAfterEdit(const QString& NewValue) const;

  // Opens the editor on the entry of `Row`.
  void BeginEdit(int Row);
  // The open editor, or none.
  QLineEdit* Editor() const { return FEditor; }
  // Ends the open edit: keeps the text (when the handler allows) or drops it.
  void EndEdit(bool Keep);

  TEditDoneEvent OnEditDone;
  TAutoDeleteEvent OnAutoDelete;
  // Focus left the list box and its editor.
  std::function<void(TEditListBox* Sender)> OnExit;

 protected:
  void keyPressEvent(QKeyEvent* Event) override;
  void mouseDoubleClickEvent(QMouseEvent* Event) override;
  void focusOutEvent(QFocusEvent* Event) override;
  bool eventFilter(QObject* Watched, QEvent* Event) override;

 private:
  void InsertEntry();
  void OpenEditor(int Row, bool IsNew);
  void DeleteCurrent();
  void Resort(const QString& Current);
  void SortEntries(QStringList& Entries) const;
  bool FocusInside() const;

  bool FSorted = false;
  QLineEdit* FEditor = nullptr;
  QListWidgetItem* FEdited = nullptr;
  QListWidgetItem* FFinishing = nullptr;  // the entry whose edit ends
  bool FEditedIsNew = false;
};

}  // namespace kelvor::platform
