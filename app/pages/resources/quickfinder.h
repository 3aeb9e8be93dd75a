// TQuickFinder: the search box above a page's list. What is typed filters
// the list as it is typed; the box carries the name of the field it searches
// (its Hint, set by a click on a column title) and shows the column's title
// as its grey text hint. Escape or the clear button at its right end empties
// it, which shows the whole list again.
#pragma once

#include <QLineEdit>
#include <QString>

class QAction;

namespace quib {

class TQuickFinder : public QLineEdit {
 public:
  explicit TQuickFinder(QWidget* parent = nullptr);

  // The field the box searches.
  const QString& Hint() const { return FHint; }
  void SetHint(const QString& Value) { FHint = Value; }
  // The grey text shown while the box is empty.
  void SetTextHint(const QString& Value) { setPlaceholderText(Value); }
  QString TextHint() const { return placeholderText(); }

  // The clear button (hint "Eintrag löschen (ESC)").
  QAction* ClearButton() const { return FClearButton; }

 protected:
  void keyPressEvent(QKeyEvent* event) override;

 private:
  QString FHint;
  QAction* FClearButton;
};

}  // namespace quib
