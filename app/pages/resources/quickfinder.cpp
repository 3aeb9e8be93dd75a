// The quick finder box: its clear button and the Escape key.
#include "app/pages/resources/quickfinder.h"

#include <QAction>
#include <QKeyEvent>
#include <QStyle>

namespace quib {

// Both ways of emptying the box, the trailing action and a plain Escape, end in clear(), so
// listeners to textChanged see them alike.
TQuickFinder::TQuickFinder(QWidget* parent) : QLineEdit(parent) {
  FClearButton = addAction(style()->standardIcon(QStyle::SP_LineEditClearButton), QLineEdit::TrailingPosition);
  FClearButton->setObjectName(QStringLiteral("ClearButton"));
  FClearButton->setToolTip(QStringLiteral("Eintrag löschen (ESC)"));
  connect(FClearButton, &QAction::triggered, this, [this] { clear(); });
}

void TQuickFinder::keyPressEvent(QKeyEvent* event) {
  // Escape with a modifier goes on to QLineEdit; plain Escape is consumed here even when the box
  // is already empty.
  if (event->key() == Qt::Key_Escape && event->modifiers() == Qt::NoModifier) {
    clear();
    event->accept();
    return;
  }
  QLineEdit::keyPressEvent(event);
}

}  // namespace quib
