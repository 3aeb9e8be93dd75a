// TQuickFinder: the search box above a list. An edit with a clear button on
// its right; its text narrows the list as it is typed, and it remembers the
// field it searches (chosen by a click on a column title), shown as its
// tool tip. Escape and the clear button empty it.
#pragma once

#include <QLineEdit>
#include <QString>

class QAction;

namespace quib {

class TQuickFinder : public QLineEdit {
  Q_OBJECT

 public:
  explicit TQuickFinder(QWidget* Parent = nullptr);

  // The name of the field the finder searches.
  const QString& FinderField() const { return FFinderField; }
  void SetFinderField(const QString& Value);
  // The grey text shown while the finder is empty.
  void SetTextHint(const QString& Value) { setPlaceholderText(Value); }
  void SetButtonHint(const QString& Value);
  QAction* RightButton() const { return FRightButton; }

 signals:
  // The clear button on the right was clicked.
  void rightButtonClicked();
  // Escape was pressed (down) or released (up) in the finder.
  void escapeDown();
  void escapeUp();

 protected:
  void keyPressEvent(QKeyEvent* Event) override;
  void keyReleaseEvent(QKeyEvent* Event) override;

 private:
  QString FFinderField;
  QAction* FRightButton;
};

}  // namespace quib
