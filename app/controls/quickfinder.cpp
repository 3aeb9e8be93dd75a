// The search box above a list.
#include "app/controls/quickfinder.h"

#include <QAction>
#include <QKeyEvent>
#include <QPainter>
#include <QPixmap>

#include "platform/base/controls.h"

namespace quib {

namespace {

// A small grey cross: the clear button's picture.
QIcon ClearIcon() {
  QPixmap pixmap(16, 16);
  // A new pixmap has undefined contents, so it must be filled before only the two strokes are
  // drawn.
  pixmap.fill(Qt::transparent);
  QPainter painter(&pixmap);
  painter.setRenderHint(QPainter::Antialiasing);
  painter.setPen(QPen(QColor(0x70, 0x70, 0x70), 2, Qt::SolidLine, Qt::RoundCap));
  painter.drawLine(QPointF(4.5, 4.5), QPointF(11.5, 11.5));
  painter.drawLine(QPointF(11.5, 4.5), QPointF(4.5, 11.5));
  return QIcon(pixmap);
}

}  // namespace

// The finder is the action's parent and deletes it, so FRightButton needs no clean-up.
TQuickFinder::TQuickFinder(QWidget* Parent) : QLineEdit(Parent), FRightButton(new QAction(ClearIcon(), QString(), this)) {
  addAction(FRightButton, QLineEdit::TrailingPosition);
  connect(FRightButton, &QAction::triggered, this, &TQuickFinder::rightButtonClicked);
}

void TQuickFinder::SetFinderField(const QString& Value) {
  FFinderField = Value;
  setToolTip(Value);
}

void TQuickFinder::SetButtonHint(const QString& Value) { FRightButton->setToolTip(Value); }

void TQuickFinder::keyPressEvent(QKeyEvent* Event) {
  // The edit handles the key before the signal goes out, so a slot that changes the text has the
  // last word. The finder itself clears nothing here; that is left to whoever is connected.
  QLineEdit::keyPressEvent(Event);
  if (Event->key() == Qt::Key_Escape) emit escapeDown();
}

void TQuickFinder::keyReleaseEvent(QKeyEvent* Event) {
  QLineEdit::keyReleaseEvent(Event);
  if (Event->key() == Qt::Key_Escape) emit escapeUp();
}

}  // namespace quib
